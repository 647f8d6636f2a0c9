/*
 * Runs a program's WinMain in-process and answers its waits for input from a queue of steps. The
 * constructor settles the folder and paths, Run starts the device and installs this object as the
 * input source, and WaitForInput then feeds the program. Settings and hooks have to be in place
 * before Run.
 */
#include "testing/program_run.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "kernel/module.h"
#include "shell/shell_state.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

namespace dev::testing {

ProgramRun::ProgramRun(const unsigned char* resources, size_t size, DeviceOptions options)
    : resources_(resources), size_(size), options_(std::move(options)) {
    char pattern[] = "/tmp/murrelin-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    folder_ = made ? made : "/tmp";
    options_.programPath = folder_ + "/murrelin";
    if (options_.storePath.empty()) options_.storePath = folder_ + "/tasks.db";
}

ProgramRun::ProgramRun(ProgramRun&& other) noexcept
    : resources_(other.resources_),
      size_(other.size_),
      options_(std::move(other.options_)),
      folder_(std::move(other.folder_)),
      steps_(std::move(other.steps_)),
      beforeStart_(std::move(other.beforeStart_)),
      closeSent_(other.closeSent_) {
    // An empty folder_ marks a moved-from run, whose destructor then leaves the device and the
    // folder alone.
    other.folder_.clear();  // the folder is this run's now
}

ProgramRun::~ProgramRun() {
    if (folder_.empty()) return;
    if (CurrentInputSource() == this) SetInputSource(nullptr);
    StopDevice();  // whatever the program left is destroyed with the device
    std::error_code ignored;
    // The fallback used when mkdtemp fails is a shared folder, so it is not deleted.
    if (folder_ != "/tmp") std::filesystem::remove_all(folder_, ignored);
}

void ProgramRun::WriteSettings(const std::string& text) {
    std::ofstream(folder_ + "/murrelin.ini", std::ios::binary) << text;
}

void ProgramRun::Step(std::function<void()> step) { steps_.push_back(std::move(step)); }

int ProgramRun::Run(int showCommand) {
    StartDevice(options_);
    HINSTANCE program = RegisterModule(options_.programPath, resources_, size_);
    SetProgramModule(program);
    SetInputSource(this);
    closeSent_ = false;
    for (const auto& hook : beforeStart_) hook();
    static WCHAR commandLine[] = u"";
    int code = WinMain(program, nullptr, commandLine, showCommand);
    SetInputSource(nullptr);
    return code;
}

HWND ProgramRun::Form() const { return ActiveForm(); }

bool ProgramRun::WaitForInput() {
    if (!steps_.empty()) {
        // Taken off the queue before it runs, so a step that itself waits for input, as in a modal
        // loop, gets the next step and not itself again.
        std::function<void()> step = std::move(steps_.front());
        steps_.pop_front();
        step();
        return true;
    }
    // With two steps and an active form, waits 1 and 2 run the steps, wait 3 posts WM_CLOSE and
    // wait 4 returns false.
    if (!closeSent_) {
        closeSent_ = true;
        if (HWND form = ActiveForm()) {
            PostMessageW(form, WM_CLOSE, 0, 0);
            return true;
        }
    }
    return false;
}

}  // namespace dev::testing
