// The device's entry: reads the device options, sets the device up, and runs the program linked
// into this executable (its WinMain and its resources) on it.
#include <malloc.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "device/automation.h"
#include "device/device.h"
#include "device/frontend.h"
#include "device/reminders.h"
#include "device/options.h"
#include "gdi/font_face.h"
#include "kernel/diagnostics.h"
#include "kernel/module.h"
#include "user/dialog_template.h"

// The program's compiled resources, embedded by the build under this name.
extern "C" const unsigned char dev_module_resources[];
extern "C" const size_t dev_module_resources_size;

// The program's entry, defined by the program.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

namespace {

// The host path of the running executable; the program sees it as its module file name.
std::string HostExecutablePath(const char* argv0) {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return argv0 ? argv0 : "murrelin";
    return std::string(buf.data(), size_t(n));
}

// A program that ends with a failing exit code before it made any form says nothing itself:
// the device says why, on standard error.
void ReportProgramWithoutForm(int exitCode) {
    if (exitCode == 0 || dev::DialogsCreated() > 0) return;
    const std::string& why = dev::LastDialogFailure();
    dev::ReportLine("murrelin: the program ended without showing its form (" +
                    (why.empty() ? std::string("its form's template was not found") : why) + "); exit code " +
                    std::to_string(exitCode));
}

int RunHeadless(const dev::ParseResult& options, std::istream& script) {
    dev::StartDevice(options.device);
    HINSTANCE program = dev::RegisterModule(options.device.programPath, dev_module_resources, dev_module_resources_size);
    if (!program) {
        dev::ReportLine("murrelin: the program's resources cannot be read: " + dev::ModuleError());
        dev::StopDevice();
        return 2;
    }
    dev::SetProgramModule(program);
    int exitCode;
    {
        dev::AutomationHost host(script, std::cout, std::cerr);
        dev::DeviceReminders reminders(options.device.storePath);
        host.QueueLeadingAnswers();
        std::u16string commandLine = dev::ProgramCommandLine(options.programArguments);
        int result = WinMain(dev::ProgramInstance(), nullptr, commandLine.data(), SW_SHOW);
        ReportProgramWithoutForm(result);
        exitCode = host.Finish(result);
    }
    // What the frame's faces answered is kept for the next start, once this one's output is out.
    dev::KeepFaceAnswers();
    dev::StopDevice();
    return exitCode;
}

// A run is short and fills its list in one go: memory it frees is worth keeping for what it
// allocates next, since each page the process touches for the first time costs it a fault. One
// heap for every thread, so that a block a reading thread filled and gave up is used again by the
// list; large blocks on that heap too, and freed room left in it, up to sizes no run reaches.
void KeepFreedMemoryForTheRun() {
    constexpr int kLargestHeapBlock = 32 * 1024 * 1024;
    constexpr int kRoomKept = 64 * 1024 * 1024;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kRoomKept);
}

}  // namespace

int main(int argc, char** argv) {
    KeepFreedMemoryForTheRun();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    dev::ParseResult options = dev::ParseOptions(args);
    if (!options.ok) {
        dev::ReportLine(options.error);
        return 2;
    }
    if (options.host.help) {
        std::cout << dev::HelpText();
        return 0;
    }
    if (options.host.version) {
        std::cout << dev::VersionText() << '\n';
        return 0;
    }
    options.device.programPath = HostExecutablePath(argc > 0 ? argv[0] : nullptr);
    if (options.host.frontEnd == dev::FrontEnd::Unset) {
        // The window where a display can be opened, else the terminal this was started in.
        std::string noWindow;
        if (dev::DisplayAvailable(&noWindow)) {
            options.host.frontEnd = dev::FrontEnd::Window;
        } else {
            // A display named but not there (a stale DISPLAY inside tmux, say) is said, in one line.
            if (!noWindow.empty()) dev::ReportLine("murrelin: the window cannot be opened: " + noWindow);
            if (!(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))) {
                dev::ReportLine("murrelin: no display can be opened and standard input and output are not a terminal;\n"
                                "          run it from a terminal, or headless with --script FILE (see --help)");
                return 2;
            }
            options.host.frontEnd = dev::FrontEnd::Terminal;
        }
    }
    if (options.host.frontEnd != dev::FrontEnd::Headless) {
        if (options.host.frontEnd == dev::FrontEnd::Terminal && !(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))) {
            dev::ReportLine("murrelin: --frontend terminal: standard input and output must be a terminal");
            return 2;
        }
        std::string error;
        const dev::ProgramImage program{&WinMain, dev_module_resources, dev_module_resources_size};
        dev::InteractiveHost host;
        host.onProgramEnded = ReportProgramWithoutForm;
        int code = dev::RunInteractive(options, options.host.frontEnd, program, host, &error);
        if (!error.empty()) dev::ReportLine(error);
        dev::KeepFaceAnswers();
        return code;
    }

    if (options.host.scriptPath == "-") return RunHeadless(options, std::cin);
    std::ifstream script(options.host.scriptPath, std::ios::binary);
    if (!script) {
        dev::ReportLine("murrelin: --script: cannot open '" + options.host.scriptPath + "': " + std::strerror(errno));
        return 2;
    }
    return RunHeadless(options, script);
}
