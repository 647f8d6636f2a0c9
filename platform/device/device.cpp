// Set-up of the emulated device: every subsystem's state back to its first value at once
// (ResetDeviceStates), then the starts that take the device's options, in order, so that every
// start (the program's, and each test's) begins from the same state.
#include "device/device.h"

#include "com/com_runtime.h"
#include "controls/controls.h"
#include "gdi/gdi_object.h"
#include "kernel/clock.h"
#include "kernel/device_state.h"
#include "kernel/faults.h"
#include "kernel/module.h"
#include "pim/form/task_form_dialog.h"
#include "pim/pim_objects.h"
#include "shell/shell_state.h"
#include "user/message_box.h"
#include "user/window_object.h"

namespace dev {

namespace {
DeviceOptions& Options() {
    static DeviceState<DeviceOptions> options;
    return *options;
}
}  // namespace

const DeviceOptions& CurrentDeviceOptions() { return Options(); }

void StartDevice(const DeviceOptions& options) {
    // What the previous start left: its windows go first, each destroyed as on the device while
    // the state they were made with is still there; then every subsystem's state goes back to
    // its first value at once.
    CloseEveryWindow();
    ResetDeviceStates();
    Options() = options;
    for (const std::string& fault : options.faults) SetFault(fault, true);
    if (options.clock)
        SetDeviceClock(*options.clock);
    else
        UseHostClock();
    RestartTickCount();
    ResetGdi(ScreenConfig{options.screenWidth, options.screenHeight, options.dpi});
    StartWindowManager();
    RegisterBuiltinControls();
    StartShell(ShellConfig{options.fontSize, options.sipShown});
    ResetComRuntime();  // the thread's, not the device's
    StartTaskStore(options.storePath);
    SetNewTaskReminders(options.newTaskReminders);
    InstallTaskForm();  // IItem::Edit shows the store's own task form
}

void StopDevice() {
    ResetWindowManager();
    ClearMessageBoxes();
    ClearFaults();
}

HINSTANCE ProgramInstance() { return ProgramModule(); }

}  // namespace dev
