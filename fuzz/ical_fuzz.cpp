// The iCalendar reader over any file: it gives tasks or one error naming a line, never both, and
// what it read is written as a file that reads back as the same tasks, known by the same UIDs.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "pim/ical/task_ical.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    const dev::IcalFile file = dev::ReadIcalFile(text);
    if (!file.error.empty()) {
        FUZZ_CHECK(file.tasks.empty());
        FUZZ_CHECK(file.error.rfind("line ", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(file.lines.size() == file.tasks.size());
    const dev::IcalFile back = dev::ReadIcalFile(dev::WriteIcalFile(file.tasks, 1709600000));
    FUZZ_CHECK(back.error.empty());
    FUZZ_CHECK(back.tasks.size() == file.tasks.size());
    for (size_t i = 0; i < back.tasks.size() && i < file.tasks.size(); ++i) FUZZ_CHECK(back.tasks[i].uid == file.tasks[i].uid);
    return 0;
}
