// The store tool's command line: any list of words gives a command or one line of error.
#include <cstdint>

#include "fuzz_input.h"
#include "host/tool/store_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::vector<std::string> args = fuzz::Words(bytes, size);
    dev::ParsedStoreArguments parsed = dev::ParseStoreArguments(args);
    if (!parsed.ok) {
        FUZZ_CHECK(!parsed.error.empty());
        // One line, unless a word that it quotes holds a line break itself.
        if (!fuzz::AnyLineBreak(args)) FUZZ_CHECK(parsed.error.find('\n') == std::string::npos);
    }
    return 0;
}
