/*
 * Checks command-line parsing without starting a device: argument lists go into ParseOptions and
 * the returned ParseResult is compared with what the options should have set, or with the exact
 * error line. Two tables carry most of the work, one of lists that must parse, each with its own
 * check, and one of lists that must fail, each with its full message. Smaller tests cover the
 * defaults, fault names, the terminal graphics names, the joined program command line and the help
 * and version texts. The tests share no state, so their order does not matter.
 */
#include "device/options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dev {
namespace {

// The separator is added before an argument once the text is no longer empty, so there is no
// leading space. The result only labels a failing row in the trace; it is never parsed again.
std::string Joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

TEST(ParseOptions, DefaultsWithNoArguments) {
    // An empty list is a successful parse, not an error: what comes back is the settings of a
    // device started with no options.
    ParseResult r = ParseOptions({});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.device.screenWidth, 240);
    EXPECT_EQ(r.device.screenHeight, 320);
    EXPECT_EQ(r.device.dpi, 96);
    // The font size is counted in hundredths of a point, so 900 is 9 points.
    EXPECT_EQ(r.device.fontSize, 900);
    EXPECT_FALSE(r.device.sipShown);
    EXPECT_TRUE(r.device.newTaskReminders);
    EXPECT_FALSE(r.device.clock.has_value());
    EXPECT_TRUE(r.device.storePath.empty());
    EXPECT_TRUE(r.device.faults.empty());
    // Unset has to survive parsing, so that a front end left out can be told from one that was
    // asked for.
    EXPECT_EQ(r.host.frontEnd, FrontEnd::Unset);
    EXPECT_TRUE(r.host.scriptPath.empty());
}

TEST(ParseOptions, GoodValues) {
    struct Case {
        std::vector<std::string> args;
        // A plain function pointer: the lambdas in the table convert to it only while they capture
        // nothing, so a check sees the result and nothing else.
        void (*check)(const ParseResult&);
    };
    // Values come both as a separate argument and after "=", since both spellings must give the
    // same result. The accepted ranges are tried at their inclusive ends, such as 48 and 480 for
    // the dpi. Where an on/off option is repeated, the last one wins: "--sip=on --sip=off" leaves
    // the panel hidden.
    const Case kCases[] = {
        {{"--screen", "480x640"}, [](const ParseResult& r) {
             EXPECT_EQ(r.device.screenWidth, 480);
             EXPECT_EQ(r.device.screenHeight, 640);
         }},
        {{"--screen=100x4096"}, [](const ParseResult& r) {
             EXPECT_EQ(r.device.screenWidth, 100);
             EXPECT_EQ(r.device.screenHeight, 4096);
         }},
        {{"--dpi", "192"}, [](const ParseResult& r) { EXPECT_EQ(r.device.dpi, 192); }},
        {{"--dpi=48"}, [](const ParseResult& r) { EXPECT_EQ(r.device.dpi, 48); }},
        {{"--dpi", "480"}, [](const ParseResult& r) { EXPECT_EQ(r.device.dpi, 480); }},
        {{"--font-size", "100"}, [](const ParseResult& r) { EXPECT_EQ(r.device.fontSize, 100); }},
        {{"--font-size=7200"}, [](const ParseResult& r) { EXPECT_EQ(r.device.fontSize, 7200); }},
        {{"--sip", "on"}, [](const ParseResult& r) { EXPECT_TRUE(r.device.sipShown); }},
        {{"--sip=on", "--sip=off"}, [](const ParseResult& r) { EXPECT_FALSE(r.device.sipShown); }},
        {{"--new-task-reminders", "off"}, [](const ParseResult& r) { EXPECT_FALSE(r.device.newTaskReminders); }},
        {{"--new-task-reminders=off", "--new-task-reminders=on"},
         [](const ParseResult& r) { EXPECT_TRUE(r.device.newTaskReminders); }},
        {{"--clock", "2024-02-29 23:59:59"}, [](const ParseResult& r) {
             // Stops this check before the empty optional would be read; the assertion leaves only
             // the lambda, not the test.
             ASSERT_TRUE(r.device.clock.has_value());
             const SYSTEMTIME& t = *r.device.clock;
             EXPECT_EQ(t.wYear, 2024);
             EXPECT_EQ(t.wMonth, 2);
             EXPECT_EQ(t.wDay, 29);
             // The text holds no weekday, so the parser has to work it out; SYSTEMTIME counts from
             // Sunday as 0. The 29th of February is accepted here because 2024 is a leap year.
             EXPECT_EQ(t.wDayOfWeek, 4);  // a Thursday
             EXPECT_EQ(t.wHour, 23);
             EXPECT_EQ(t.wMinute, 59);
             EXPECT_EQ(t.wSecond, 59);
         }},
        {{"--clock=2000-01-01 00:00:00"}, [](const ParseResult& r) {
             ASSERT_TRUE(r.device.clock.has_value());
             EXPECT_EQ(r.device.clock->wDayOfWeek, 6);  // a Saturday
         }},
        {{"--store", "/tmp/x y/tasks.db"}, [](const ParseResult& r) { EXPECT_EQ(r.device.storePath, "/tmp/x y/tasks.db"); }},
        {{"--fault", "menubar", "--fault=logon", "--fault", "menubar"}, [](const ParseResult& r) {
             // Faults add up instead of replacing each other, and a repeated one keeps its first
             // place: menubar, logon, menubar becomes menubar, logon.
             EXPECT_EQ(r.device.faults, (std::vector<std::string>{"menubar", "logon"}));
         }},
        {{"--script", "-"}, [](const ParseResult& r) {
             EXPECT_EQ(r.host.scriptPath, "-");
             // A script alone turns the front end from Unset to Headless; the next row names
             // headless as well, which agrees with it.
             EXPECT_EQ(r.host.frontEnd, FrontEnd::Headless);
         }},
        {{"--script=a.txt", "--frontend", "headless"}, [](const ParseResult& r) {
             EXPECT_EQ(r.host.scriptPath, "a.txt");
             EXPECT_EQ(r.host.frontEnd, FrontEnd::Headless);
         }},
        {{"--frontend", "window"}, [](const ParseResult& r) { EXPECT_EQ(r.host.frontEnd, FrontEnd::Window); }},
        {{"--frontend=terminal"}, [](const ParseResult& r) { EXPECT_EQ(r.host.frontEnd, FrontEnd::Terminal); }},
        {{"--help"}, [](const ParseResult& r) { EXPECT_TRUE(r.host.help); }},
        {{"--version"}, [](const ParseResult& r) { EXPECT_TRUE(r.host.version); }},
        {{"--dpi", "120", "--", "hello", "--dpi", "x"}, [](const ParseResult& r) {
             EXPECT_EQ(r.device.dpi, 120);
             // The first "--" ends the options and is itself dropped. The second --dpi is
             // therefore plain text for the program: its bad value 'x' is no error, and the dpi
             // stays 120.
             EXPECT_EQ(r.programArguments, (std::vector<std::string>{"hello", "--dpi", "x"}));
         }},
        {{"--", "--dpi"}, [](const ParseResult& r) {
             EXPECT_EQ(r.programArguments, (std::vector<std::string>{"--dpi"}));
         }},
    };
    for (const Case& c : kCases) {
        // Names the row in a failure message, as the checks share the same few lines of code.
        SCOPED_TRACE(Joined(c.args));
        ParseResult r = ParseOptions(c.args);
        // Ends the whole test at the first list that does not parse, since the checks after it
        // would only compare settings of a failed parse.
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.error.empty());
        c.check(r);
    }
}

TEST(ParseOptions, BadValuesGiveOneClearLine) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Numbers fail just outside their range (47, 481) and when they carry a sign, a trailing space
    // or more digits than 64 bits can hold. Words are matched with their case, so 'Sixel' is
    // refused. Dates must exist: 2023 has no 29th of February, hour 24 is out of range, and 1600
    // lies before 1601, where Windows file times begin. The last row has two bad values and
    // expects only the first, in argument order, to be reported.
    const Case kCases[] = {
        {{"--dpi", "x"}, "murrelin: --dpi: expected a number from 48 to 480, got 'x'"},
        // A stray word would swallow the options after it: the program's arguments follow "--".
        {{"foo", "--script", "f"}, "murrelin: unexpected argument 'foo': the program's own arguments go after -- (see --help)"},
        {{"--dpi=47"}, "murrelin: --dpi: expected a number from 48 to 480, got '47'"},
        {{"--dpi", "481"}, "murrelin: --dpi: expected a number from 48 to 480, got '481'"},
        {{"--dpi", "+96"}, "murrelin: --dpi: expected a number from 48 to 480, got '+96'"},
        {{"--dpi", "96 "}, "murrelin: --dpi: expected a number from 48 to 480, got '96 '"},
        {{"--dpi", "99999999999999999999"},
         "murrelin: --dpi: expected a number from 48 to 480, got '99999999999999999999'"},
        {{"--dpi="}, "murrelin: --dpi: expected a number from 48 to 480, got ''"},
        {{"--dpi"}, "murrelin: --dpi: missing value (see --help)"},
        {{"--screen", "240"}, "murrelin: --screen: expected WIDTHxHEIGHT, both from 100 to 4096, got '240'"},
        {{"--screen", "99x320"}, "murrelin: --screen: expected WIDTHxHEIGHT, both from 100 to 4096, got '99x320'"},
        {{"--screen", "240x4097"}, "murrelin: --screen: expected WIDTHxHEIGHT, both from 100 to 4096, got '240x4097'"},
        {{"--screen", "240X320"}, "murrelin: --screen: expected WIDTHxHEIGHT, both from 100 to 4096, got '240X320'"},
        {{"--screen", "240x320x1"}, "murrelin: --screen: expected WIDTHxHEIGHT, both from 100 to 4096, got '240x320x1'"},
        {{"--font-size", "99"},
         "murrelin: --font-size: expected a number from 100 to 7200 (hundredths of a point), got '99'"},
        {{"--sip", "yes"}, "murrelin: --sip: expected on or off, got 'yes'"},
        {{"--terminal-graphics", "png"}, "murrelin: --terminal-graphics: expected auto, cells, kitty, sixel or iterm, got 'png'"},
        {{"--terminal-graphics", "Sixel"}, "murrelin: --terminal-graphics: expected auto, cells, kitty, sixel or iterm, got 'Sixel'"},
        {{"--new-task-reminders", "1"}, "murrelin: --new-task-reminders: expected on or off, got '1'"},
        {{"--clock", "2023-02-29 12:00:00"},
         "murrelin: --clock: expected a valid date and time \"YYYY-MM-DD HH:MM:SS\", got '2023-02-29 12:00:00'"},
        {{"--clock", "2024-13-01 12:00:00"},
         "murrelin: --clock: expected a valid date and time \"YYYY-MM-DD HH:MM:SS\", got '2024-13-01 12:00:00'"},
        {{"--clock", "2024-01-01 24:00:00"},
         "murrelin: --clock: expected a valid date and time \"YYYY-MM-DD HH:MM:SS\", got '2024-01-01 24:00:00'"},
        {{"--clock", "2024-01-01 12:00"},
         "murrelin: --clock: expected a valid date and time \"YYYY-MM-DD HH:MM:SS\", got '2024-01-01 12:00'"},
        {{"--clock", "2024-1-01 12:00:00"},
         "murrelin: --clock: expected a valid date and time \"YYYY-MM-DD HH:MM:SS\", got '2024-1-01 12:00:00'"},
        {{"--clock", "1600-12-31 12:00:00"},
         "murrelin: --clock: expected a valid date and time \"YYYY-MM-DD HH:MM:SS\", got '1600-12-31 12:00:00'"},
        {{"--store="}, "murrelin: --store: expected the path of the task store file, got nothing"},
        {{"--script", ""}, "murrelin: --script: expected a script file, or - for standard input, got nothing"},
        {{"--frontend", "sdl"}, "murrelin: --frontend: expected window, terminal or headless, got 'sdl'"},
        {{"--frontend", "headless"}, "murrelin: --frontend headless: needs --script FILE (- for standard input)"},
        {{"--script", "a", "--frontend", "window"},
         "murrelin: --script runs the device headless; it cannot be used with --frontend window"},
        {{"--help=yes"}, "murrelin: --help: takes no value, got 'yes'"},
        {{"--bogus"}, "murrelin: unknown option '--bogus' (see --help)"},
        {{"--bogus=1"}, "murrelin: unknown option '--bogus' (see --help)"},
        {{"-x"}, "murrelin: unknown option '-x' (see --help)"},
        {{"--dpi", "100", "--sip", "maybe", "--dpi", "x"}, "murrelin: --sip: expected on or off, got 'maybe'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(Joined(c.args));
        ParseResult r = ParseOptions(c.args);
        EXPECT_FALSE(r.ok);
        // The whole text is compared, so rewording a message in the parser means changing its row
        // here.
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
}

TEST(ParseOptions, UnknownFaultNamesTheKnownOnes) {
    ParseResult r = ParseOptions({"--fault", "nosuch"});
    EXPECT_FALSE(r.ok);
    // Searching backwards from position 0 is a prefix test. Only the start of the list is fixed,
    // menubar first and at least one more after it, so faults can be added without touching this
    // test.
    EXPECT_EQ(r.error.rfind("murrelin: --fault: unknown fault 'nosuch' (known: menubar, ", 0), 0u) << r.error;
}

TEST(ParseOptions, TerminalGraphicsByName) {
    const std::pair<const char*, TerminalGraphics> kCases[] = {
        {"auto", TerminalGraphics::Auto},   {"cells", TerminalGraphics::Cells}, {"kitty", TerminalGraphics::Kitty},
        {"sixel", TerminalGraphics::Sixel}, {"iterm", TerminalGraphics::Iterm},
    };
    // The default is checked by itself, because the "auto" row below cannot tell a parsed value
    // from an untouched one.
    EXPECT_EQ(ParseOptions({}).host.terminalGraphics, TerminalGraphics::Auto);
    for (const auto& [name, graphics] : kCases) {
        SCOPED_TRACE(name);
        ParseResult r = ParseOptions({"--terminal-graphics", name});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.host.terminalGraphics, graphics);
    }
}

TEST(ProgramCommandLine, JoinsTheArgumentsAsUtf16) {
    EXPECT_EQ(ProgramCommandLine({}), u"");
    // Arguments are joined without quoting, so the space inside "b c" looks like the ones between
    // arguments. The two UTF-8 bytes C3 A9 become the single UTF-16 unit 00E9, which shows that
    // the text is decoded and not widened byte by byte.
    EXPECT_EQ(ProgramCommandLine({"a", "b c", "\xC3\xA9"}), u"a b c \u00E9");
}

TEST(HelpText, ListsOptionsCommandsKeysAndFaults) {
    std::string help = HelpText();
    // A word may stand anywhere in the help text; its place and the wording around it are left
    // free.
    for (const char* word : {"--screen", "--dpi", "--font-size", "--sip", "--clock", "--store", "--fault", "--script",
                             "--frontend", "--terminal-graphics", "--help", "--version", "tap X Y", "taphold X Y", "key NAME",
                             "type TEXT", "softkey",
                             "menu TEXT", "done", "answer", "rotate", "sip on|off", "clock", "dump", "screenshot",
                             "SHIFT+", "BACKSPACE", "F1", "menubar", "create-font"}) {
        SCOPED_TRACE(word);
        EXPECT_NE(help.find(word), std::string::npos);
    }
    // Compared exactly, so a new version number has to be entered here too.
    EXPECT_EQ(VersionText(), "murrelin 0.2.5.0");
}

}  // namespace
}  // namespace dev
