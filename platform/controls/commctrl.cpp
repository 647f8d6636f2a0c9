// Registration of the control classes: the built-in ones at device start, the common controls
// when the program asks for them with InitCommonControls / InitCommonControlsEx.
#include <commctrl.h>

#include "controls/controls.h"
#include "kernel/recorder.h"
#include "user/window_object.h"

namespace dev {

namespace {

// The class names that each ICC_* bit brings; a bit this device has no controls for brings none.
struct CommonClassGroup {
    DWORD icc;
    const char16_t* names[2];
};
constexpr CommonClassGroup kCommonClassGroups[] = {
    {ICC_LISTVIEW_CLASSES, {WC_LISTVIEWW, WC_HEADERW}},
    {ICC_BAR_CLASSES, {TOOLBARCLASSNAMEW, nullptr}},
    {ICC_DATE_CLASSES, {DATETIMEPICK_CLASSW, MONTHCAL_CLASSW}},
};

}  // namespace

void RegisterBuiltinControls() {
    RegisterEditClass();
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterComboBoxClass();
}

void RegisterCommonControlClasses(DWORD icc) {
    if (icc & ICC_LISTVIEW_CLASSES) {
        RegisterListViewClass();
        RegisterHeaderClass();
    }
    if (icc & ICC_BAR_CLASSES) RegisterToolbarClass();
    if (icc & ICC_DATE_CLASSES) RegisterDateTimeClass();
}

bool CommonControlClassesRegistered(DWORD icc) {
    for (const CommonClassGroup& group : kCommonClassGroups) {
        if (!(icc & group.icc)) continue;
        for (const char16_t* name : group.names)
            if (name && !FindClass(name)) return false;
    }
    return true;
}

}  // namespace dev

void WINAPI InitCommonControls(void) {
    dev::RecordCall("InitCommonControls");
    dev::RegisterCommonControlClasses(ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES);
}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    dev::RecordCall("InitCommonControlsEx");
    if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    dev::RegisterCommonControlClasses(picce->dwICC);
    return TRUE;
}
