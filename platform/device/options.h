// The device's command line: the options that set the emulated device up, and the host's own
// options (how it is driven). Parsing is a pure function of the argument list, so that it can be
// tested and fuzzed without starting anything.
#pragma once
#include <string>
#include <vector>

#include "device/device.h"

namespace dev {

enum class FrontEnd {
    Unset,     // not given: the interactive default
    Window,    // a desktop window
    Terminal,  // the screen drawn in the terminal
    Headless,  // no display; driven by a script
};

// How the terminal front end shows the screen: the device's pixels through an image protocol
// the terminal speaks, or character cells; Auto asks the environment and the terminal.
enum class TerminalGraphics { Auto, Cells, Kitty, Sixel, Iterm };

struct HostOptions {
    std::string scriptPath;  // empty: no script; "-": standard input
    FrontEnd frontEnd = FrontEnd::Unset;
    int scale = 0;  // window pixels per device pixel; 0: chosen from the dpi (see WindowScale)
    TerminalGraphics terminalGraphics = TerminalGraphics::Auto;
    bool help = false;
    bool version = false;
};

struct ParseResult {
    bool ok = false;
    std::string error;  // one line, "murrelin: --dpi: expected a number from 48 to 480, got 'x'"
    DeviceOptions device;
    HostOptions host;
    // The arguments after the options (after the first argument that is not an option, or after
    // "--"): they become the program's command line.
    std::vector<std::string> programArguments;
};

// Parses the arguments that follow the program name.
ParseResult ParseOptions(const std::vector<std::string>& args);

// The program's command line from the arguments after the options, joined by single spaces.
std::u16string ProgramCommandLine(const std::vector<std::string>& programArguments);

// The window's pixels per device pixel: --scale when given, else 2 for a 96-dpi device and 1
// for a 192-dpi one (the device's size on a desktop screen of about 96 dpi), never below 1.
int WindowScale(const HostOptions& host, int dpi);

// What --help and --version print.
std::string HelpText();
std::string VersionText();

// Reads "YYYY-MM-DD HH:MM:SS" as a valid date and time (day of the week filled in).
bool ParseDateTime(const std::string& text, SYSTEMTIME& out);

}  // namespace dev
