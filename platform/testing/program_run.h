// Test support: runs the program linked into a test (its WinMain) on a fresh device, in-process,
// driven by a list of steps. Each step runs once the program is idle, as the automation's
// commands do; after the last step the program's form is closed as the script end closes it.
#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "device/device.h"
#include "user/window_object.h"

namespace dev::testing {

class ProgramRun : public InputSource {
public:
    // The resources are the program's compiled .res bytes. The program file lies in a fresh
    // temporary folder, with the task store beside it.
    ProgramRun(const unsigned char* resources, size_t size, DeviceOptions options = {});
    ~ProgramRun() override;
    ProgramRun(ProgramRun&& other) noexcept;
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Writes the settings file beside the program file (murrelin.ini); without it the file is missing.
    void WriteSettings(const std::string& text);
    void Step(std::function<void()> step);
    // Runs once the device is set up, before the program starts (hooks, recorders, answers).
    void BeforeStart(std::function<void()> hook) { beforeStart_.push_back(std::move(hook)); }
    // Runs WinMain to its end and returns its exit code.
    int Run(int showCommand = SW_SHOW);

    HWND Form() const;  // the program's main form while it runs
    const std::string& Folder() const { return folder_; }
    const std::string& StorePath() const { return options_.storePath; }
    const DeviceOptions& Options() const { return options_; }

    bool WaitForInput() override;

private:
    const unsigned char* resources_;
    size_t size_;
    DeviceOptions options_;
    std::string folder_;
    std::deque<std::function<void()>> steps_;
    std::vector<std::function<void()>> beforeStart_;
    bool closeSent_ = false;
};

}  // namespace dev::testing
