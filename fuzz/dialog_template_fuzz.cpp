// Dialog templates: any bytes are parsed or refused with a reason, and the parser never reads
// past the size it is given (the fuzzer's buffer ends exactly there, under AddressSanitizer).
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "user/dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // A template sits at a WORD boundary in its resource; copy the bytes to a buffer of their
    // own size so that any read past its end is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), bytes, size);
    dev::DialogTemplate parsed;
    std::string error;
    bool ok = dev::ParseDialogTemplate(copy.get(), size, &parsed, &error);
    if (!ok) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    // A template of n items holds at least the 18 bytes of its header and 18 bytes per item.
    FUZZ_CHECK(size >= 18 + 18 * parsed.items.size());
    for (const dev::DialogItemTemplate& item : parsed.items) FUZZ_CHECK(item.creationData.size() <= size);
    return 0;
}
