// What every control does with a message its procedure does not handle. A message of the
// control's own class (its BM_, EM_, LVM_... range) that it drops is recorded as a call named
// "<class> drops <message>", so that a test sees when the program relies on something this
// platform's control does not do; then, as for any other message, DefWindowProc answers.
#include <windows.h>

#include <cstdio>
#include <string>

#include "controls/controls.h"
#include "kernel/recorder.h"

namespace dev {

LRESULT DefControlProc(const ControlMessages& own, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg >= own.first && msg <= own.last && Recording()) {
        constexpr size_t kNameSize = 64;
        char name[kNameSize];
        std::snprintf(name, sizeof name, "%s drops 0x%04X", own.control, msg);
        RecordCall(name);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace dev
