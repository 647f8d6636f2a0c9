// End-to-end: the device's test program (platform/device/testprogram) run headless with scripts,
// as a user runs murrelin, checking what it prints and how it exits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts out as a failed run: exitCode stays -1 when the program could not be started or did not
// exit normally, so it never equals a code that a test expects (0, 2 or 3).
struct RunResult {
    int exitCode = -1;
    std::vector<std::string> lines;  // standard output, line by line
    std::string err;                 // standard error
};

// The process id keeps test processes that run side by side apart. Within one process the same
// leaf gives the same path again, so runs must follow one another and not overlap. An empty TMPDIR
// counts as unset.
std::string TempPath(const std::string& leaf) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/device_test_" + std::to_string(getpid()) + "_" + leaf;
}

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the test program with the arguments (a shell word list) and, when given, a script file.
RunResult RunProgram(const std::string& arguments, const std::string* script = nullptr, const std::string& stdinText = "") {
    std::string scriptPath = TempPath("script.txt");
    std::string errPath = TempPath("stderr.txt");
    std::string inPath = TempPath("stdin.txt");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file, so the whole script is on disk before the program starts.
    if (script) std::ofstream(scriptPath, std::ios::binary) << *script;
    // Written even when there is no text, because the command line always redirects standard input
    // from this file. The program then never waits on the test's own terminal, and "--script -"
    // reads its script from here.
    std::ofstream(inPath, std::ios::binary) << stdinText;
    // No display for the program: the front end it chooses must not depend on the test's desktop.
    std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '") + DEVICE_TEST_PROGRAM + "' " + arguments +
                          (script ? " --script '" + scriptPath + "'" : "") + " <'" + inPath + "' 2>'" + errPath + "'";
    RunResult r;
    // The shell splits the arguments, so a value with a space needs its own quotes, as in --clock
    // '2024-05-06 07:08:09'. Only standard output comes through the pipe; errors go to their own
    // file and cannot mix with the JSON lines.
    FILE* out = popen(command.c_str(), "r");
    if (!out) return r;
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, out)) > 0) all.append(buf, n);
    // The output has been read to its end by now, so the program cannot be stuck on a full pipe
    // while pclose waits for it.
    int status = pclose(out);
    // pclose returns a wait status, not the exit code itself, so the code has to be unpacked. A
    // status that is no normal exit becomes -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The newline that ends the last line adds no empty line: "a\nb\n" gives two lines.
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);) r.lines.push_back(line);
    r.err = ReadAll(errPath);
    std::remove(scriptPath.c_str());
    std::remove(errPath.c_str());
    std::remove(inPath.c_str());
    return r;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// A strict reader of one JSON value (RFC 8259), enough to tell that each line is well formed.
class JsonChecker {
public:
    // Keeps a reference to the text, not a copy, so the text must outlive the checker. The callers
    // use a temporary checker within one expression.
    explicit JsonChecker(const std::string& text) : s_(text) {}
    // Works once per checker, since the position is not set back. The last comparison rejects
    // anything after the object: {"a":1} x stops at index 7 of 9. White space is not skipped
    // between tokens, so a line with spaces there fails as well.
    bool WholeTextIsOneObject() {
        if (Peek() != '{' || !Value()) return false;
        return i_ == s_.size();
    }

private:
    // Gives '\0' at the end of the text, which starts no token, so the callers need no bounds
    // check of their own.
    char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    // Moves on only after a match; a failed try leaves the position for the next alternative,
    // which is how the optional minus sign and the empty {} and [] are handled.
    bool Eat(char c) {
        if (Peek() != c) return false;
        ++i_;
        return true;
    }
    // A partial match leaves the position in the middle of the word. That does no harm, since a
    // false result ends the whole check.
    bool Literal(const char* word) {
        for (const char* p = word; *p; ++p)
            if (!Eat(*p)) return false;
        return true;
    }
    bool String() {
        if (!Eat('"')) return false;
        while (i_ < s_.size()) {
            // The cast matters for UTF-8: where char is signed, the byte 0xC3 would be negative,
            // fall below 0x20 and be rejected as a control character.
            unsigned char c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            char e = Peek();
            ++i_;
            if (e == 'u') {
                for (int k = 0; k < 4; ++k, ++i_)
                    if (!std::isxdigit(static_cast<unsigned char>(Peek()))) return false;
            } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
                // strchr also finds the '\0' that ends its list, so a backslash as the last
                // character of the text needs the separate test for '\0'.
                return false;
            }
        }
        // The text ran out before the closing quote.
        return false;
    }
    // Accepts whole numbers only. In 1.5 it stops at the point, and the caller then fails because
    // it finds neither a comma nor a closing bracket.
    bool Number() {
        Eat('-');
        if (!std::isdigit(static_cast<unsigned char>(Peek()))) return false;
        // A leading zero must stand alone: for 01 the 0 is taken and the 1 stays unread, which the
        // caller rejects.
        if (!Eat('0'))
            while (std::isdigit(static_cast<unsigned char>(Peek()))) ++i_;
        return true;
    }
    // Chooses by the first character and calls itself for nested values. Whatever starts no other
    // kind of value, the end of the text included, goes to Number, which refuses it unless it is a
    // number.
    bool Value() {
        switch (Peek()) {
        case '{':
            ++i_;
            // The empty object is settled first because the loop demands a member on each round.
            // For the same reason {"a":1,} fails: after the comma, String meets the closing brace.
            if (Eat('}')) return true;
            do {
                if (!String() || !Eat(':') || !Value()) return false;
            } while (Eat(','));
            return Eat('}');
        case '[':
            ++i_;
            if (Eat(']')) return true;
            do {
                if (!Value()) return false;
            } while (Eat(','));
            return Eat(']');
        case '"':
            return String();
        case 't':
            return Literal("true");
        case 'f':
            return Literal("false");
        case 'n':
            return Literal("null");
        default:
            return Number();
        }
    }
    const std::string& s_;
    // Index of the next unread character; it never moves back.
    size_t i_ = 0;
};

// The events of the output in order: "messagebox", "dump", "exit"; a line that is not one JSON
// object naming its event shows as itself.
std::vector<std::string> EventsOf(const RunResult& r) {
    std::vector<std::string> events;
    for (const std::string& line : r.lines) {
        // The event must be the first key of the object, written without spaces, to be recognised.
        const std::string prefix = "{\"event\":\"";
        if (line.rfind(prefix, 0) != 0 || !JsonChecker(line).WholeTextIsOneObject()) {
            // The whole line goes into the list, so a failed comparison of events shows the text
            // that caused it.
            events.push_back("not a JSON event: " + line);
            continue;
        }
        // The name runs from the end of the prefix to the next quote: in {"event":"exit","code":3}
        // the prefix is 10 characters long, the quote is at 14, and the 4 characters between are
        // the name.
        events.push_back(line.substr(prefix.size(), line.find('"', prefix.size()) - prefix.size()));
    }
    return events;
}

// The other tests trust this checker through EventsOf, so it is tried here on good and bad lines
// first.
TEST(JsonChecker, TellsWellFormedLinesFromOthers) {
    struct Case {
        std::string line;
        bool good;
    };
    // Raw literals hand the backslashes to the checker as they stand. The two ordinary literals
    // are there to put real bytes in the text: the UTF-8 pair C3 A9, and a control character 01.
    const Case kCases[] = {
        {R"({"a":[1,-2,0,true,false,null,"x\u001f\"\\"],"b":{}})", true},
        {"{\"a\":\"\xC3\xA9\"}", true},
        {R"({"a":})", false},
        {R"({"a":1,})", false},
        {R"({"a":1} x)", false},
        {"{\"a\":\"b\x01\"}", false},  // a raw control character
        {R"({"a":"\x"})", false},
        {R"({"a":01})", false},
        {R"([1])", false},  // not an object
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(JsonChecker(c.line).WholeTextIsOneObject(), c.good);
    }
}

// The box the test program opens at start-up, as reported once answered with OK. It looks the same
// when no answer is queued, as OK is its default; "answer CANCEL" changes the last number to 2.
const char kStartBox[] = R"({"event":"messagebox","caption":"Start","text":"Ready?","type":33,"answer":1})";

// The first OK is queued before start-up and YES just before the right soft key opens its
// question. The greeting finds no answer queued and takes its default button, which is why three
// boxes appear for two answers.
TEST(Automation, ScriptDrivesTheProgramAndPrintsJsonLines) {
    std::string script =
        "# the start-up box is answered before the program starts\r\n"
        "answer OK\n"
        "dump\n"
        "\n"
        "answer YES\n"
        "softkey right\n"
        "menu Hello\n"
        "dump\n";
    RunResult r = RunProgram("--clock '2024-05-06 07:08:09'", &script);
    SCOPED_TRACE(Joined(r.lines) + r.err);
    EXPECT_EQ(r.exitCode, 3);  // the program's own exit code
    EXPECT_EQ(r.err, "");
    // Stops the test on a mismatch, because the lines below are picked by index.
    ASSERT_EQ(EventsOf(r), (std::vector<std::string>{"messagebox", "dump", "messagebox", "messagebox", "dump", "exit"}));
    EXPECT_EQ(r.lines[0], kStartBox);
    EXPECT_EQ(r.lines[2], R"({"event":"messagebox","caption":"Question","text":"Flag it?","type":4,"answer":6})");
    EXPECT_EQ(r.lines[3], R"({"event":"messagebox","caption":"Greeting","text":"Hello \"world\"\u000a","type":0,"answer":1})");
    EXPECT_EQ(r.lines[5], R"({"event":"exit","code":3})");

    const std::string& dump = r.lines[1];
    // Only fragments are compared, cut off before values such as the style bits, so that those may
    // change without breaking the test.
    for (const char* part : {
             R"({"event":"dump","screen":{"width":240,"height":320,"dpi":96},"sip":{"flags":2,"visibleDesktop":[0,26,240,320]},"focus":{)",
             R"("liveFonts":0,"windows":[{)",
             R"("class":"Dialog","id":0,"text":"Test Form","style":"0x)",
             R"("class":"Edit","id":1101,"text":"ready","style":"0x)",
             R"("visible":true,"enabled":true,"focused":)",
             R"("rect":[1,1,160,20],"client":[2,2,158,18])",
             R"("class":"Button","id":1102,"text":"Flag",)",
             R"("checked":0,"children":[])",
             R"("class":"ComboBox","id":1103,)",
             R"("items":["Home","Work"],"editText":"",)",
             R"("class":"MenuBar",)",
             R"("buttons":[{"index":0,"id":)",
             R"("text":"Menu","menu":[{"id":40001,"text":"Hello"},{"id":40004,"text":"Modal"},{"id":40002,"text":"Quit"}]},{"index":1,"id":40003,"text":"Ask"}])",
             R"("class":"TaskBar",)",
         }) {
        SCOPED_TRACE(part);
        EXPECT_NE(dump.find(part), std::string::npos);
    }
    // The second dump sees the check box that the answer YES checked.
    EXPECT_NE(r.lines[4].find(R"("text":"Flag",)"), std::string::npos);
    // The first dump has "checked":0 for the same button, so this shows that the answer reached
    // the program and had its effect before the next command ran.
    EXPECT_NE(r.lines[4].find(R"("checked":1,)"), std::string::npos);
}

// "taphold X Y": the stylus goes down, holds, and lifts; in a text box that opens its context
// menu, which the dump shows with its items, and which the script's next tap chooses from.
TEST(Automation, TapHoldOpensTheContextMenuOfATextBox) {
    std::string script =
        "answer OK\n"
        "taphold 60 37\n"
        "dump\n"
        "tap 70 136\n"  // the menu's fifth and last item, "Select All"
        "dump\n";
    RunResult r = RunProgram("--clock '2024-05-06 07:08:09'", &script);
    SCOPED_TRACE(Joined(r.lines) + r.err);
    ASSERT_EQ(EventsOf(r), (std::vector<std::string>{"messagebox", "dump", "dump", "exit"}));
    const std::string& open = r.lines[1];
    EXPECT_NE(open.find(R"("class":"PopupMenu")"), std::string::npos);
    // The box's text is selected, as the dialog's first focus selects it: Cut and Copy can be chosen.
    EXPECT_NE(open.find(R"("items":[{"id":1,"text":"Cut","enabled":true},{"id":2,"text":"Copy","enabled":true},)"
                        R"({"id":3,"text":"Paste","enabled":false},{"id":4,"text":"Undo","enabled":false},)"
                        R"({"id":5,"text":"Select All","enabled":true}])"),
              std::string::npos);
    const std::string& after = r.lines[2];
    EXPECT_EQ(after.find(R"("class":"PopupMenu")"), std::string::npos) << "the menu closed with its choice";
}

// In each case the script goes wrong in one way, and the run must end with code 2, one line of
// error and an exit event with the same code.
TEST(Automation, ScriptErrorsAndTheirExitCodes) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> events;
        const char* err;  // the start of standard error
    };
    const Case kCases[] = {
        {"an unknown command stops the script", "answer OK\ndump\nfrobnicate 1\ndump\n", {"messagebox", "dump", "exit"},
         "murrelin: script line 3: unknown command 'frobnicate'\n"},
        {"a menu item that does not exist", "answer OK\n\nmenu Nope\ndump\n", {"messagebox", "exit"},
         "murrelin: script line 3: menu: the menu has no item 'Nope' (items: 'Hello', 'Modal', 'Quit')\n"},
        {"an answer that is no button of the box", "answer YES\ndump\n", {"messagebox", "exit"},
         "murrelin: script line 1: "},
        {"an answer never used", "answer OK\nanswer RETRY\n", {"messagebox", "exit"},
         "murrelin: script line 2: the answer was never used: no message box asked for it\n"},
        {"a tap outside the screen", "answer OK\ntap 240 10\n", {"messagebox", "exit"},
         "murrelin: script line 2: tap: (240, 10) is outside the 240x320 screen\n"},
        {"a bad argument", "answer OK\nkey SHIFT+F2\n", {"messagebox", "exit"},
         "murrelin: script line 2: the soft keys F1 and F2 take no modifiers, got 'SHIFT+F2'\n"},
        {"a command after the program has ended", "answer OK\nmenu Quit\n# after the end\n\nfrobnicate\ndump\n",
         {"messagebox", "exit"}, "murrelin: script line 5: 'frobnicate' comes after the program has ended"},
        {"a control character in a script line reaches no terminal", "answer OK\nkey \x1b]0;owned\x07\n",
         {"messagebox", "exit"}, "murrelin: script line 2: unknown key '\xEF\xBF\xBD]0;owned\xEF\xBF\xBD'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunProgram("", &c.script);
        SCOPED_TRACE(Joined(r.lines) + r.err);
        // The test program's own code is 3; a script error replaces it with 2.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(EventsOf(r), c.events);
        if (!r.lines.empty()) {
            EXPECT_EQ(r.lines.back(), R"({"event":"exit","code":2})");  // the process's own code
        }
        // With a start position of 0, rfind can only match at the very beginning, so this tests
        // for a prefix.
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u);
        // One newline means one message: closing the windows after the error must not add further
        // complaints.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    }
}

TEST(Automation, TheEndOfTheScriptClosesWhatIsOpen) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> events;
    };
    // The last case has a second box because F2 is the right soft key, which asks its question;
    // with no answer queued it takes the default. A comment after "menu Quit" is no command left
    // over, so it causes no error.
    const Case kCases[] = {
        {"an empty script", "", {"messagebox", "exit"}},
        {"a popup menu left open", "answer OK\nsoftkey left\n", {"messagebox", "exit"}},
        {"the program ends at the script's last line", "answer OK\nmenu Quit\n# the end\n", {"messagebox", "exit"}},
        {"the ok button", "answer OK\ndone\n", {"messagebox", "exit"}},
        {"a modal form left open", "answer OK\nmenu Modal\ndump\n", {"messagebox", "dump", "exit"}},
        {"keys and typing", "answer OK\nkey TAB\ntype ab\nkey BACKSPACE\nkey F2\ndump\n",
         {"messagebox", "messagebox", "dump", "exit"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunProgram("", &c.script);
        SCOPED_TRACE(Joined(r.lines) + r.err);
        // Running out of script is no error, so the program's own code comes through, whatever was
        // open.
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(EventsOf(r), c.events);
    }
}

// A tracking menu owns the soft keys: one pressed while the left soft key's menu is open closes
// the menu and does nothing else (the right soft key's box is not asked), and F1 twice leaves no
// menu open.
TEST(Automation, ASoftKeyWhileTheMenuIsOpenOnlyClosesIt) {
    for (const char* script : {"answer OK\nsoftkey left\nsoftkey right\ndump\n", "answer OK\nkey F1\nkey F1\ndump\n",
                               "answer OK\nkey F1\nkey F2\ndump\n"}) {
        SCOPED_TRACE(script);
        // RunProgram takes a pointer to a std::string, so the literal needs a named copy that
        // lives through the call.
        const std::string text = script;
        RunResult r = RunProgram("", &text);
        SCOPED_TRACE(Joined(r.lines) + r.err);
        EXPECT_EQ(r.exitCode, 3);
        // The single messagebox is the start-up one; a second would mean that the right soft key
        // had also opened its question.
        EXPECT_EQ(EventsOf(r), (std::vector<std::string>{"messagebox", "dump", "exit"}));
        // The comparison above lets the test go on after a failure, so the index below needs its
        // own guard.
        ASSERT_GE(r.lines.size(), 2u);
        EXPECT_EQ(r.lines[1].find("\"class\":\"PopupMenu\""), std::string::npos);
    }
}

// A box is reported when it is answered, not when it opens. A dump listed before its messagebox
// event was therefore taken while the box was still up.
TEST(Automation, HoldKeepsTheNextBoxOpen) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> events;
        size_t boxLine;     // the output line of the box that was held
        const char* box;    // that line
        int exitCode;
        const char* err;    // the start of standard error
    };
    const char kGreeting[] = R"({"event":"messagebox","caption":"Greeting","text":"Hello \"world\"\u000a","type":0,"answer":1})";
    const char kStartCancelled[] = R"({"event":"messagebox","caption":"Start","text":"Ready?","type":33,"answer":2})";
    // A leading "hold" ends the reading ahead of answers, so the OK after it is not queued but
    // runs as a command and answers the box that is open by then. A wrong answer to an open box is
    // a script error; the box is then closed with Cancel like any box left open.
    const Case kCases[] = {
        {"the start-up box, seen open, then answered", "hold\ndump\nanswer OK\ndump\n",
         {"dump", "messagebox", "dump", "exit"}, 1, kStartBox, 3, ""},
        {"a later box", "answer OK\nhold\nmenu Hello\ndump\nanswer OK\ndump\n",
         {"messagebox", "dump", "messagebox", "dump", "exit"}, 2, kGreeting, 3, ""},
        {"answered by a key", "hold\nkey ESCAPE\n", {"messagebox", "exit"}, 0, kStartCancelled, 3, ""},
        // Closing decides nothing for the user: a box left open takes its Cancel (or No).
        {"left open at the end: its Cancel", "hold\ndump\n", {"dump", "messagebox", "exit"}, 1, kStartCancelled, 3, ""},
        {"an answer that is none of its buttons", "hold\nanswer YES\n", {"messagebox", "exit"}, 0, kStartCancelled, 2,
         "murrelin: script line 2: answer: the open message box has no button YES\n"},
        {"without hold the box is answered at once", "dump\n", {"messagebox", "dump", "exit"}, 0, kStartBox, 3, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunProgram("", &c.script);
        SCOPED_TRACE(Joined(r.lines) + r.err);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u);
        ASSERT_EQ(EventsOf(r), c.events);
        EXPECT_EQ(r.lines[c.boxLine], c.box);
        // A dump taken while the held box is open shows the box's window; one taken after does not.
        for (size_t i = 0; i < c.events.size(); ++i) {
            if (c.events[i] != "dump") continue;
            SCOPED_TRACE(i);
            EXPECT_EQ(r.lines[i].find(R"("class":"MessageBox")") != std::string::npos, i < c.boxLine);
        }
    }
}

// The script goes in as standard input text, and the null pointer keeps RunProgram from adding a
// second --script option.
TEST(Automation, ScriptFromStandardInputAndDeviceOptions) {
    RunResult r = RunProgram("--script - --screen 480x640 --dpi 192 --sip on", nullptr,
                             "answer CANCEL\nsip on\ndump\n");
    SCOPED_TRACE(Joined(r.lines) + r.err);
    EXPECT_EQ(r.exitCode, 3);
    ASSERT_EQ(EventsOf(r), (std::vector<std::string>{"messagebox", "dump", "exit"}));
    EXPECT_EQ(r.lines[0], R"({"event":"messagebox","caption":"Start","text":"Ready?","type":33,"answer":2})");
    // At 192 dpi, twice the 96 of the first test, the top of the visible desktop doubles from 26
    // to 52. With the input panel shown, the flags are 3 instead of 2 and the desktop ends at 428,
    // above the screen's bottom at 640.
    EXPECT_EQ(r.lines[1].rfind(R"({"event":"dump","screen":{"width":480,"height":640,"dpi":192},"sip":{"flags":3,)"
                                  R"("visibleDesktop":[0,52,480,428]})",
                                  0),
              0u);
    // After CANCEL the text box is empty; in the first test, where the box was answered with OK,
    // it holds "ready".
    EXPECT_NE(r.lines[1].find(R"("class":"Edit","id":1101,"text":"",)"), std::string::npos);
}

TEST(Automation, BadOptionsAndHostOptions) {
    struct Case {
        const char* args;
        int exitCode;
        const char* out;  // the start of standard output
        // Null when the wording is left open and only the number of lines, one, is checked.
        const char* err;  // standard error
    };
    const Case kCases[] = {
        {"--dpi x", 2, "", "murrelin: --dpi: expected a number from 48 to 480, got 'x'\n"},
        {"--screen 10x10 --script -", 2, "", "murrelin: --screen: expected WIDTHxHEIGHT, both from 100 to 4096, got '10x10'\n"},
        {"--fault nosuch --script -", 2, "", nullptr},
        {"--script /nonexistent/script.txt", 2, "",
         "murrelin: --script: cannot open '/nonexistent/script.txt': No such file or directory\n"},
        {"", 2, "",
         "murrelin: no display can be opened and standard input and output are not a terminal;\n"
         "          run it from a terminal, or headless with --script FILE (see --help)\n"},
        {"--frontend terminal", 2, "", "murrelin: --frontend terminal: standard input and output must be a terminal\n"},
        {"--version", 0, "murrelin 0.2.5.0\n", ""},
        {"--help", 0, "Usage: murrelin ", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args);
        // No script is passed, so standard input is an empty file and standard output a pipe. That
        // is what makes the run without arguments find neither a display nor a terminal.
        RunResult r = RunProgram(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(Joined(r.lines).rfind(c.out, 0), 0u);
        if (c.err) {
            // Compared in full, since the message about the missing display takes two lines and a
            // count of one would not fit it.
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

}  // namespace
