// Registration of the platform's built-in and common control window classes.
#pragma once

#include <windows.h>

namespace dev {

// Edit, Button, Static and ComboBox: registered when the device starts.
void RegisterBuiltinControls();

// Registers the classes named by the ICC_* bits of `icc` (what InitCommonControlsEx does).
void RegisterCommonControlClasses(DWORD icc);

// One registration function per control class; each is idempotent.
void RegisterEditClass();
void RegisterButtonClass();
void RegisterStaticClass();
void RegisterComboBoxClass();
void RegisterListViewClass();
void RegisterHeaderClass();
void RegisterDateTimeClass();   // the date picker and its month calendar
void RegisterToolbarClass();

// Where an edit box's caret stands: the moving end of its selection (EM_GETSEL gives the two ends
// in order, not which one moves); -1 when `edit` is not an edit box.
int EditCaretIndex(HWND edit);

// True when every class named by the ICC_* bits of `icc` is registered.
bool CommonControlClassesRegistered(DWORD icc);

// A control class's own messages, from first to last (BM_GETCHECK … for the button).
struct ControlMessages {
    const char* control;  // the class's name in what is recorded
    UINT first;
    UINT last;
};
// What a control's procedure gives a message it does not handle: one of its own class's range
// is recorded as the call "<control> drops 0xNNNN" (the recorder's Calls()); then DefWindowProc.
LRESULT DefControlProc(const ControlMessages& own, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace dev
