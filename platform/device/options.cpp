// The device's command line. Every option may be given as "--name value" or "--name=value"; a
// bad option or value is one line of error text and nothing starts.
#include "device/options.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sstream>

#include "kernel/clock.h"
#include "kernel/faults.h"
#include "kernel/host_text.h"
#include "kernel/unicode.h"

namespace dev {

namespace {

// Turns the argument list into a ParseResult holding device settings, host settings and the
// program's own arguments. ParseOptions walks the list, looks each name up in kOptions to learn
// whether a value follows, and hands the pair to Apply, which checks it and stores it in the
// result. An empty error string means success throughout, and the first non-empty one ends the
// parse. Checks between options wait until the whole list has been read, so the order of options
// does not matter to them. The remaining functions serve the steps after parsing: the program's
// command line, the window scale, and the version and help texts.
constexpr const char* kVersion = "murrelin 0.2.5.0";

// Gives messages one form: Fail("--dpi", "missing value (see --help)") starts "murrelin: --dpi:
// missing value". The message may quote what the user typed, so the joined text goes through
// OneLine as a whole.
std::string Fail(const std::string& option, const std::string& message) {
    return OneLine("murrelin: " + option + ": " + message);
}

// A decimal number of digits only (no sign, no spaces) within [low, high].
std::optional<int> NumberIn(const std::string& text, int low, int high) {
    // Nine digits at most, 999999999, always fit an int, so length alone rules out overflow.
    // Leading zeros count towards the nine but are otherwise accepted: "0096" is 96.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use, so "96x" would read as 96 if
    // the end were not compared as well.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // from_chars takes a leading minus for a signed type, so "-0" gets this far and is turned away
    // here whatever the range.
    if (text[0] == '-' || text[0] == '+') return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

// One option as split from the command line: "--dpi=96" and "--dpi 96" both give name "--dpi" and
// value "96". For an option that takes none, value stays empty.
struct OptionValue {
    std::string name;    // "--dpi"
    std::string value;   // the value, when it takes one
    bool hasValue = false;
};

// Decides whether the parser may consume the argument after an option's name, and whether "=value"
// is an error.
enum class Takes { Nothing, Value };

struct OptionSpec {
    const char* name;
    Takes takes;
};

// A name listed here also needs its branch in Apply: without one the option would be accepted and
// do nothing, since Apply falls through to its empty, successful return.
constexpr OptionSpec kOptions[] = {
    {"--screen", Takes::Value},   {"--dpi", Takes::Value},    {"--font-size", Takes::Value},
    {"--sip", Takes::Value},      {"--clock", Takes::Value},  {"--store", Takes::Value},
    {"--fault", Takes::Value},    {"--script", Takes::Value}, {"--frontend", Takes::Value},
    {"--scale", Takes::Value},    {"--terminal-graphics", Takes::Value}, {"--new-task-reminders", Takes::Value},
    {"--help", Takes::Nothing},   {"--version", Takes::Nothing},
};

// Matches the whole name exactly, so abbreviations are unknown options. The pointer leads into the
// constant table and stays valid; nullptr means no such option.
const OptionSpec* FindOption(const std::string& name) {
    for (const OptionSpec& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

std::string KnownFaultList() {
    std::string list;
    for (const FaultInfo& f : KnownFaults()) {
        if (!list.empty()) list += ", ";
        list += f.name;
    }
    return list;
}

// Applies one option with its value to the result; returns the error text, or empty.
std::string Apply(const OptionValue& o, ParseResult& r) {
    // Each branch checks the value before storing it, so a refused option leaves its own setting
    // as it was, though options applied earlier stay in the result. When an option is repeated the
    // last value wins, except for --fault, which collects.
    const std::string& v = o.value;
    const std::string got = ", got '" + v + "'";
    if (o.name == "--screen") {
        size_t x = v.find('x');
        std::optional<int> w, h;
        // Both stay empty when there is no 'x', so that case shares the error below. "240x320"
        // splits at index 3 into "240" and "320"; in "240x320x2" the second part is "320x2", which
        // NumberIn refuses.
        if (x != std::string::npos) {
            w = NumberIn(v.substr(0, x), 100, 4096);
            h = NumberIn(v.substr(x + 1), 100, 4096);
        }
        if (!w || !h) return Fail(o.name, "expected WIDTHxHEIGHT, both from 100 to 4096" + got);
        r.device.screenWidth = *w;
        r.device.screenHeight = *h;
    } else if (o.name == "--dpi") {
        std::optional<int> n = NumberIn(v, 48, 480);
        if (!n) return Fail(o.name, "expected a number from 48 to 480" + got);
        r.device.dpi = *n;
    } else if (o.name == "--font-size") {
        // Hundredths of a point keep the setting a whole number: 900 is 9 points.
        std::optional<int> n = NumberIn(v, 100, 7200);
        if (!n) return Fail(o.name, "expected a number from 100 to 7200 (hundredths of a point)" + got);
        r.device.fontSize = *n;
    } else if (o.name == "--sip") {
        if (v != "on" && v != "off") return Fail(o.name, "expected on or off" + got);
        r.device.sipShown = v == "on";
    } else if (o.name == "--clock") {
        // Parsed into a local first, so the device clock is replaced only by a complete, valid
        // time.
        SYSTEMTIME t{};
        if (!ParseDateTime(v, t)) return Fail(o.name, "expected a valid date and time \"YYYY-MM-DD HH:MM:SS\"" + got);
        r.device.clock = t;
    } else if (o.name == "--new-task-reminders") {
        if (v != "on" && v != "off") return Fail(o.name, "expected on or off" + got);
        r.device.newTaskReminders = v == "on";
    } else if (o.name == "--store") {
        if (v.empty()) return Fail(o.name, "expected the path of the task store file, got nothing");
        r.device.storePath = v;
    } else if (o.name == "--fault") {
        if (!IsKnownFault(v)) return Fail(o.name, "unknown fault '" + v + "' (known: " + KnownFaultList() + ")");
        // Naming a fault twice keeps one entry, and the list stays in the order of first mention.
        bool seen = false;
        for (const std::string& f : r.device.faults) seen = seen || f == v;
        if (!seen) r.device.faults.push_back(v);
    } else if (o.name == "--script") {
        // A lone "-" passes as a path here; main compares for it and reads standard input instead
        // of opening a file.
        if (v.empty()) return Fail(o.name, "expected a script file, or - for standard input, got nothing");
        r.host.scriptPath = v;
    } else if (o.name == "--frontend") {
        if (v == "window")
            r.host.frontEnd = FrontEnd::Window;
        else if (v == "terminal")
            r.host.frontEnd = FrontEnd::Terminal;
        else if (v == "headless")
            r.host.frontEnd = FrontEnd::Headless;
        else
            return Fail(o.name, "expected window, terminal or headless" + got);
    } else if (o.name == "--terminal-graphics") {
        static const std::pair<const char*, TerminalGraphics> kModes[] = {
            {"auto", TerminalGraphics::Auto},   {"cells", TerminalGraphics::Cells}, {"kitty", TerminalGraphics::Kitty},
            {"sixel", TerminalGraphics::Sixel}, {"iterm", TerminalGraphics::Iterm},
        };
        auto it = std::find_if(std::begin(kModes), std::end(kModes), [&](const auto& m) { return v == m.first; });
        if (it == std::end(kModes)) return Fail(o.name, "expected auto, cells, kitty, sixel or iterm" + got);
        r.host.terminalGraphics = it->second;
    } else if (o.name == "--scale") {
        // The range starts at 1, which lets WindowScale take a scale above zero as one the user
        // chose.
        std::optional<int> n = NumberIn(v, 1, 8);
        if (!n) return Fail(o.name, "expected a number from 1 to 8" + got);
        r.host.scale = *n;
    } else if (o.name == "--help") {
        r.host.help = true;
    } else if (o.name == "--version") {
        r.host.version = true;
    }
    return {};
}

}  // namespace

// Returns false and leaves out untouched unless the text has the right shape and names a real date
// and time.
bool ParseDateTime(const std::string& text, SYSTEMTIME& out) {
    // Exactly "YYYY-MM-DD HH:MM:SS": fixed widths, digits where digits belong.
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    // sizeof counts the terminating null, so the length wanted is 19. It must be settled first,
    // because the loop indexes kShape by the text's positions.
    if (text.size() != sizeof(kShape) - 1) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the shape stands for any digit; every other character must match itself,
        // including the single space between date and time.
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
    }
    // stoi throws on text without a number, but the shape check has already proved each of these
    // positions a digit. It reads base ten, so "08" is 8.
    auto field = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
    // The offsets follow the fixed shape: "2009-03-07 14:05:09" gives 2009, 3 and 7 here, then 14,
    // 5 and 9. The month's range is tested before DaysInMonth is called with it.
    int year = field(0, 4), month = field(5, 2), day = field(8, 2);
    int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    // SYSTEMTIME's years start at 1601.
    if (year < 1601 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    // The fields hold digits only and so cannot be negative; upper bounds are enough. 24:00:00 and
    // a leap second of 60 are refused.
    if (hour > 23 || minute > 59 || second > 59) return false;
    out = SYSTEMTIME{};
    out.wYear = WORD(year);
    out.wMonth = WORD(month);
    out.wDay = WORD(day);
    // The weekday is not in the text, so it is worked out from the date to make the structure
    // complete.
    out.wDayOfWeek = WORD(DayOfWeek(year, month, day));
    out.wHour = WORD(hour);
    out.wMinute = WORD(minute);
    out.wSecond = WORD(second);
    out.wMilliseconds = 0;
    return true;
}

// Returns at the first error with the message in error; ok is set only on the last step, so
// callers must test it before using the settings.
ParseResult ParseOptions(const std::vector<std::string>& args) {
    ParseResult r;
    r.device.newTaskReminders = true;  // as the device's Tasks settings come
    // Declared outside the loop because its final value marks where the program's arguments begin.
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // Steps past the "--" itself, which is not passed on to the program.
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            // The program's own arguments come after "--": a word before it would swallow the
            // options that follow it.
            r.error = "murrelin: unexpected argument '" + arg + "': the program's own arguments go after -- (see --help)";
            return r;
        }
        OptionValue o;
        // Only the first '=' splits, so a value may contain more of them: "--store=a=b" gives the
        // path "a=b". With no '=', substr takes the whole argument as the name.
        size_t eq = arg.find('=');
        o.name = arg.substr(0, eq);
        const OptionSpec* spec = arg.rfind("--", 0) == 0 ? FindOption(o.name) : nullptr;
        if (!spec) {
            r.error = "murrelin: unknown option '" + o.name + "' (see --help)";
            return r;
        }
        // "--store=" counts as a value that is empty, not as a missing one, and Apply reports it.
        if (eq != std::string::npos) {
            if (spec->takes == Takes::Nothing) {
                r.error = Fail(o.name, "takes no value, got '" + arg.substr(eq + 1) + "'");
                return r;
            }
            o.value = arg.substr(eq + 1);
            o.hasValue = true;
        } else if (spec->takes == Takes::Value) {
            if (i + 1 >= args.size()) {
                r.error = Fail(o.name, "missing value (see --help)");
                return r;
            }
            // The next argument is taken as it stands, even when it starts with a dash. That is
            // what makes "--script -" work, since a lone "-" reaching the top of the loop would be
            // an unexpected argument; it also means "--store --help" names a file "--help".
            o.value = args[++i];
            o.hasValue = true;
        }
        r.error = Apply(o, r);
        if (!r.error.empty()) return r;
    }
    // Without a "--" the index has reached the end, and the program's list is empty.
    r.programArguments.assign(args.begin() + std::ptrdiff_t(i), args.end());
    // Help and version print and exit before any front end is chosen, so a conflicting combination
    // beside them is not an error.
    if (!r.host.help && !r.host.version) {
        // An unset front end counts as neither, so --script alone passes and is settled below.
        bool interactive = r.host.frontEnd == FrontEnd::Window || r.host.frontEnd == FrontEnd::Terminal;
        if (!r.host.scriptPath.empty() && interactive) {
            r.error = "murrelin: --script runs the device headless; it cannot be used with --frontend " +
                      std::string(r.host.frontEnd == FrontEnd::Window ? "window" : "terminal");
            return r;
        }
        if (r.host.frontEnd == FrontEnd::Headless && r.host.scriptPath.empty()) {
            r.error = "murrelin: --frontend headless: needs --script FILE (- for standard input)";
            return r;
        }
        // From here a script and the headless front end imply each other, which main relies on
        // when it opens scriptPath. Without a script an unset front end stays unset, and main
        // picks the window or the terminal.
        if (!r.host.scriptPath.empty()) r.host.frontEnd = FrontEnd::Headless;
    }
    r.ok = true;
    return r;
}

// Joins with single spaces and adds no quotes, so an argument containing a space looks like two to
// the program. No arguments give an empty string.
std::u16string ProgramCommandLine(const std::vector<std::string>& programArguments) {
    std::string joined;
    for (const std::string& a : programArguments) {
        if (!joined.empty()) joined += ' ';
        joined += a;
    }
    return Utf8ToUtf16(joined);
}

// A scale given by the user wins. Otherwise the window aims at 192 pixels per inch, rounded to the
// nearest whole factor: 96 dpi gives (192 + 48) / 96 = 2, and 128 gives (192 + 64) / 128 = 2. At
// 480 the division yields 0, which max lifts to 1. A dpi of zero or less is read as 96, which also
// avoids dividing by zero.
int WindowScale(const HostOptions& host, int dpi) {
    if (host.scale > 0) return host.scale;
    if (dpi <= 0) dpi = 96;
    return std::max(1, (192 + dpi / 2) / dpi);
}

std::string VersionText() { return kVersion; }

// The ranges and defaults in this text are written by hand, so a change to a limit in Apply or to
// kOptions must be repeated here. Only the list of faults is built from the live table.
std::string HelpText() {
    std::ostringstream s;
    s << "Usage: murrelin [OPTION]... [--] [PROGRAM ARGUMENTS]\n"
         "Runs the Murrelin task list on an emulated Pocket PC. PROGRAM ARGUMENTS, after --, are\n"
         "handed to the program as its command line.\n"
         "\n"
         "Device options (each as --name VALUE or --name=VALUE):\n"
         "  --screen WxH        screen size in pixels, each 100..4096 (default 240x320)\n"
         "  --dpi N             pixels per inch, 48..480 (default 96)\n"
         "  --font-size N       system font size in hundredths of a point, 100..7200 (default 900)\n"
         "  --sip on|off        input panel shown at start (default off)\n"
         "  --clock \"YYYY-MM-DD HH:MM:SS\"\n"
         "                      start the device clock at this time (default: the host's time)\n"
         "  --store PATH        the task store file (default $XDG_DATA_HOME/murrelin/tasks.db)\n"
         "  --new-task-reminders on|off\n"
         "                      whether a new task's reminder is on (default on)\n"
         "  --fault NAME        make one platform service fail; may be repeated\n"
         "\n"
         "Host options:\n"
         "  --script FILE       run headless, driven by the commands in FILE (- = standard input)\n"
         "  --frontend NAME     window, terminal or headless (default: the window when a display\n"
         "                      can be opened, else the terminal when run in one)\n"
         "  --scale N           window pixels per device pixel, 1..8 (default 2 at 96 dpi, 1 at 192)\n"
         "  --terminal-graphics auto|cells|kitty|sixel|iterm\n"
         "                      how the terminal shows the screen: the device's pixels through the\n"
         "                      terminal's image protocol, or character cells (default auto: the\n"
         "                      protocol the environment and the terminal itself tell of)\n"
         "  --help              show this text and exit\n"
         "  --version           show the version and exit\n"
         "\n"
         "Keys in the window and the terminal:\n"
         "  arrows, ENTER, ESCAPE, TAB, SHIFT+TAB, BACKSPACE, DELETE, HOME, END, SPACE\n"
         "                      the device's keys; typed text goes to the focused field\n"
         "  F1, F2              the left and right soft keys\n"
         "  ENTER, ESCAPE       on the main form (the list or the entry row) end the program, as\n"
         "                      the form's ok and Cancel do; a task being typed is not added\n"
         "  CTRL+R              rotate the screen a quarter turn\n"
         "  CTRL+K              show or hide the input panel\n"
         "  mouse               the stylus: press, drag and release the left button; held\n"
         "                      still 0.6 s, tap-and-hold\n"
         "  close the window, CTRL+C in the terminal, or SIGTERM: end the program as its Exit\n"
         "                      does; an open message box is first answered with its Cancel or No\n"
         "\n"
         "Script commands (one a line; blank lines and lines starting with # are skipped):\n"
         "  tap X Y             stylus down and up at screen pixel (X, Y)\n"
         "  taphold X Y         stylus down at (X, Y), held still, then up: a text box's context menu\n"
         "  key NAME            press and release a key; modifiers joined with +, as SHIFT+TAB\n"
         "  type TEXT           type the rest of the line (after one space) as characters\n"
         "  softkey left|right  press a soft key\n"
         "  menu TEXT           open the left soft key's menu and choose the item TEXT\n"
         "  done                press the task bar's ok button\n"
         "  answer BUTTON       answer the next message box: OK CANCEL YES NO ABORT RETRY IGNORE\n"
         "  hold                keep the next message box open while the script goes on\n"
         "                      (until answer, a tap on a button, or key ENTER or ESCAPE)\n"
         "  rotate              rotate the screen a quarter turn\n"
         "  sip on|off          show or hide the input panel\n"
         "  clock YYYY-MM-DD HH:MM:SS\n"
         "                      set the device clock\n"
         "  dump                print the screen's state as one JSON line\n"
         "  screenshot FILE     write the screen as a PNG file\n"
         "  reminder dismiss|snooze [OID]\n"
         "                      answer the open reminder of task OID (else the front one)\n"
         "\n"
         "Keys: TAB ENTER ESCAPE SPACE BACKSPACE DELETE UP DOWN LEFT RIGHT HOME END\n"
         "      F1 (left soft key) F2 (right soft key); modifiers SHIFT+ and CTRL+\n"
         "\n"
         "Faults:\n";
    for (const FaultInfo& f : KnownFaults()) {
        std::string name = f.name;
        // Pads names to a column of 14: a name of 8 characters gets 6 spaces. One of 14 or more
        // gets a single space, since the unsigned subtraction would wrap around for longer names.
        s << "  " << name << std::string(name.size() < 14 ? 14 - name.size() : 1, ' ') << f.effect << "\n";
    }
    s << "\n"
         "Standard output in headless mode is JSON Lines: message boxes as they are answered,\n"
         "reminders as they are shown, dumps, and {\"event\":\"exit\",\"code\":N} last. Exit code 2: a bad option or a script error.\n";
    return s.str();
}

}  // namespace dev
