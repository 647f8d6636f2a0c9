// Registration of the platform's built-in and common control window classes.
#pragma once

#include <windef.h>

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

// True when every class named by the ICC_* bits of `icc` is registered.
bool CommonControlClassesRegistered(DWORD icc);

}  // namespace dev
