// The device's command line: any list of words gives either a parse or one line of error, never
// a crash, and a parse keeps the device's settings inside their documented ranges.
#include <cstdint>

#include "device/options.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::vector<std::string> args = fuzz::Words(bytes, size);
    dev::ParseResult r = dev::ParseOptions(args);
    if (!r.ok) {
        FUZZ_CHECK(!r.error.empty());
        FUZZ_CHECK(r.error.rfind("murrelin: ", 0) == 0);
        // One line, unless a word that it quotes holds a line break itself.
        if (!fuzz::AnyLineBreak(args)) FUZZ_CHECK(r.error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(r.programArguments.size() <= args.size());
    std::u16string commandLine = dev::ProgramCommandLine(r.programArguments);
    (void)commandLine;
    FUZZ_CHECK(dev::WindowScale(r.host, 96) >= 1);
    FUZZ_CHECK(dev::WindowScale(r.host, 192) >= 1);
    return 0;
}
