// The emulated device: its options, and setting it up (at start, and afresh for each test).
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace dev {

struct DeviceOptions {
    int screenWidth = 240;
    int screenHeight = 320;
    int dpi = 96;
    int fontSize = 900;  // hundredths of a point, what SHGetUIMetrics(SHUIM_FONTSIZE_POINT) gives
    bool sipShown = false;
    std::optional<SYSTEMTIME> clock;  // a set start time that then runs on; else the host's time
    std::string storePath;            // empty: the default task store
    // The reminder flag the store gives a new task (the device's "Set reminders for new
    // items"). The store's own default is off; the device's command line turns it on unless
    // told otherwise (--new-task-reminders).
    bool newTaskReminders = false;
    std::vector<std::string> faults;
    std::string programPath;  // the host path of the running program (GetModuleFileNameW)
};

// Sets every part of the device up from the options: screen, fonts, clock, faults, input panel,
// the built-in window classes; destroys any window left from before. Tests call it in SetUp.
void StartDevice(const DeviceOptions& options);
// Tears the device down: every window destroyed, queues emptied, logs cleared.
void StopDevice();
const DeviceOptions& CurrentDeviceOptions();

// The instance handle of the running program; its resources are those linked into it.
HINSTANCE ProgramInstance();

}  // namespace dev
