// MessageBeep: the device has no speaker, so the beep is what the recorder sees of it, for tests
// of the controls that refuse input with a beep (an edit box that is full).
//
// The window manager owns the user services; until it defines MessageBeep itself, this
// definition serves, and it is weak so that the window manager's own takes its place.
#include <windows.h>

#include "kernel/recorder.h"

__attribute__((weak)) BOOL WINAPI MessageBeep(UINT) {
    dev::RecordCall("MessageBeep");
    return TRUE;
}
