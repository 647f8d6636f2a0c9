// The automation script: any bytes read line by line give commands, skipped lines or errors that
// say what is wrong; a command keeps the line it came from and its line number.
#include <cstdint>
#include <sstream>

#include "device/script.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(bytes), size));
    dev::ScriptReader reader(in);
    int lastLine = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        std::optional<dev::ScriptLine> line = reader.Next();
        if (!line) break;
        FUZZ_CHECK(reader.LineNumber() > lastLine);
        lastLine = reader.LineNumber();
        switch (line->kind) {
        case dev::ScriptLine::Kind::Error:
            FUZZ_CHECK(!line->error.empty());
            break;
        case dev::ScriptLine::Kind::Command:
            FUZZ_CHECK(line->command.line == lastLine);
            if (line->command.verb == dev::ScriptVerb::Answer) FUZZ_CHECK(dev::AnswerName(line->command.answer) != nullptr);
            break;
        case dev::ScriptLine::Kind::Skip:
            break;
        }
    }
    // One line on its own, as the reader hands lines to the parser.
    dev::ScriptLine single = dev::ParseScriptLine(std::string(reinterpret_cast<const char*>(bytes), size), 1);
    if (single.kind == dev::ScriptLine::Kind::Error) FUZZ_CHECK(!single.error.empty());
    return 0;
}
