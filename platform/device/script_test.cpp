/*
 * Checks the script parser and reader through their public functions. Tables of lines drive the
 * parser: lines to skip, lines that must give a command, and lines that must give an error. Each
 * row of the last two also confirms that the line number passed in comes back in the result. A
 * final test runs the reader over a small script in memory to check its counting, its skipping and
 * how it ends.
 */
#include "device/script.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dev {
namespace {

TEST(ParseScriptLine, SkipsBlankAndCommentLines) {
    // The "\r" row becomes an empty line once its CR is dropped, and "#tap 1 2" shows that a
    // comment needs no space after the mark, even when a valid command follows.
    for (const char* line : {"", "   ", "\t", "\r", "# a comment", "   # indented comment", "#tap 1 2"}) {
        // Adds the input line to any failure message, since all rows share the same assertion.
        SCOPED_TRACE(line);
        EXPECT_EQ(ParseScriptLine(line, 1).kind, ScriptLine::Kind::Skip);
    }
}

TEST(ParseScriptLine, ReadsEachCommand) {
    // Each row carries its own check. The lambdas capture nothing, so they convert to plain
    // function pointers; a check that captured a local would not compile here.
    struct Case {
        const char* line;
        void (*check)(const ScriptCommand&);
    };
    const Case kCases[] = {
        {"tap 10 20", [](const ScriptCommand& c) {
             EXPECT_EQ(c.verb, ScriptVerb::Tap);
             EXPECT_EQ(c.point.x, 10);
             EXPECT_EQ(c.point.y, 20);
         }},
        {"tap 0 0\r", [](const ScriptCommand& c) { EXPECT_EQ(c.verb, ScriptVerb::Tap); }},
        {"taphold 30 40", [](const ScriptCommand& c) {
             EXPECT_EQ(c.verb, ScriptVerb::TapHold);
             EXPECT_EQ(c.point.x, 30);
             EXPECT_EQ(c.point.y, 40);
         }},
        {"key TAB", [](const ScriptCommand& c) {
             // F1 and F2 are the only keys that set softKey, so an ordinary key must leave it
             // false.
             EXPECT_EQ(c.vk, UINT(VK_TAB));
             EXPECT_FALSE(c.mods.shift);
             EXPECT_FALSE(c.softKey);
         }},
        {"key SHIFT+TAB", [](const ScriptCommand& c) {
             EXPECT_EQ(c.vk, UINT(VK_TAB));
             EXPECT_TRUE(c.mods.shift);
             EXPECT_FALSE(c.mods.control);
         }},
        {"key CTRL+SHIFT+DOWN", [](const ScriptCommand& c) {
             // The prefixes are given with CTRL first here, which proves that the parser does not
             // depend on their order.
             EXPECT_EQ(c.vk, UINT(VK_DOWN));
             EXPECT_TRUE(c.mods.shift);
             EXPECT_TRUE(c.mods.control);
         }},
        {"key ENTER", [](const ScriptCommand& c) { EXPECT_EQ(c.vk, UINT(VK_RETURN)); }},
        {"key BACKSPACE", [](const ScriptCommand& c) { EXPECT_EQ(c.vk, UINT(VK_BACK)); }},
        {"key F1", [](const ScriptCommand& c) {
             // The key verb reaches the same index as the softkey verb does, 0 for F1 and 1 for
             // F2, but marks the command with softKey as well.
             EXPECT_TRUE(c.softKey);
             EXPECT_EQ(c.softKeyIndex, 0);
         }},
        {"key F2", [](const ScriptCommand& c) {
             EXPECT_TRUE(c.softKey);
             EXPECT_EQ(c.softKeyIndex, 1);
         }},
        {"type Hello  world  ", [](const ScriptCommand& c) {
             // Two spaces inside the text and two at its end must survive, which would fail if the
             // text were rebuilt from split words.
             EXPECT_EQ(c.verb, ScriptVerb::Type);
             EXPECT_EQ(c.text, u"Hello  world  ");  // trailing spaces kept
         }},
        {"type \xE6\x97\xA5\xE6\x9C\xAC\r", [](const ScriptCommand& c) { EXPECT_EQ(c.text, u"\u65E5\u672C"); }},
        {"type  x", [](const ScriptCommand& c) { EXPECT_EQ(c.text, u" x"); }},  // only one space is taken
        {"type ", [](const ScriptCommand& c) { EXPECT_EQ(c.text, u""); }},
        {"softkey left", [](const ScriptCommand& c) { EXPECT_EQ(c.softKeyIndex, 0); }},
        {"softkey right", [](const ScriptCommand& c) { EXPECT_EQ(c.softKeyIndex, 1); }},
        {"menu Mark complete", [](const ScriptCommand& c) {
             // The menu text may hold spaces, so it is taken as the rest of the line and not as a
             // single word.
             EXPECT_EQ(c.verb, ScriptVerb::Menu);
             EXPECT_EQ(c.text, u"Mark complete");
         }},
        {"done", [](const ScriptCommand& c) { EXPECT_EQ(c.verb, ScriptVerb::Done); }},
        {"answer YES", [](const ScriptCommand& c) { EXPECT_EQ(c.answer, IDYES); }},
        {"answer IGNORE", [](const ScriptCommand& c) { EXPECT_EQ(c.answer, IDIGNORE); }},
        {"rotate", [](const ScriptCommand& c) { EXPECT_EQ(c.verb, ScriptVerb::Rotate); }},
        {"hold", [](const ScriptCommand& c) { EXPECT_EQ(c.verb, ScriptVerb::Hold); }},
        {"sip on", [](const ScriptCommand& c) { EXPECT_TRUE(c.on); }},
        {"sip off", [](const ScriptCommand& c) { EXPECT_FALSE(c.on); }},
        {"clock 2025-12-31 08:30:05", [](const ScriptCommand& c) {
             // Every field differs from its zero default, so a part that was never filled in would
             // show up.
             EXPECT_EQ(c.time.wYear, 2025);
             EXPECT_EQ(c.time.wMonth, 12);
             EXPECT_EQ(c.time.wDay, 31);
             EXPECT_EQ(c.time.wHour, 8);
             EXPECT_EQ(c.time.wMinute, 30);
             EXPECT_EQ(c.time.wSecond, 5);
         }},
        {"dump", [](const ScriptCommand& c) { EXPECT_EQ(c.verb, ScriptVerb::Dump); }},
        {"reminder dismiss", [](const ScriptCommand& c) {
             EXPECT_EQ(c.verb, ScriptVerb::Reminder);
             EXPECT_FALSE(c.snooze);
             // With no OID on the line the field keeps its default of 0, a value the script cannot
             // write itself: "reminder dismiss 0" is among the errors below.
             EXPECT_EQ(c.oid, 0);
         }},
        {"reminder snooze -12", [](const ScriptCommand& c) {
             EXPECT_TRUE(c.snooze);
             // Negative oids are valid; only zero and values outside 32 bits are refused.
             EXPECT_EQ(c.oid, -12);
         }},
        {"  dump  ", [](const ScriptCommand& c) { EXPECT_EQ(c.verb, ScriptVerb::Dump); }},
        {"screenshot /tmp/a b.png", [](const ScriptCommand& c) { EXPECT_EQ(c.path, "/tmp/a b.png"); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        ScriptLine l = ParseScriptLine(c.line, 7);
        // Checked before the row's own function runs, because an error result holds a mostly
        // default command. A failure leaves the whole test, so later rows are not run, and the
        // parser's message is printed.
        ASSERT_EQ(l.kind, ScriptLine::Kind::Command) << l.error;
        EXPECT_EQ(l.command.line, 7);
        c.check(l.command);
    }
}

TEST(ParseScriptLine, BadLinesAreErrors) {
    struct Case {
        const char* line;
        // The exact message expected, or nullptr for an unknown key, where only the start is
        // compared so that adding a key name does not break the rows.
        const char* error;
    };
    // Several rows sit right at a limit: 2147483648 is one more than the largest 32-bit value,
    // "-1" is a number but not a coordinate, and February 30 is well formed but no real date.
    // "Dump", "key tab" and "answer ok" fix that names are matched by case.
    const Case kCases[] = {
        {"tapp 1 2", "unknown command 'tapp'"},
        {"Dump", "unknown command 'Dump'"},
        {"tap 1", "expected 'tap X Y', got 'tap 1'"},
        {"tap 1 2 3", "expected 'tap X Y', got 'tap 1 2 3'"},
        {"tap -1 2", "tap: expected two pixel coordinates, got '-1 2'"},
        {"tap a b", "tap: expected two pixel coordinates, got 'a b'"},
        {"taphold 1", "expected 'taphold X Y', got 'taphold 1'"},
        {"taphold x 2", "taphold: expected two pixel coordinates, got 'x 2'"},
        {"key", "expected 'key NAME', got 'key'"},
        {"key PAGEDOWN", nullptr},
        {"key tab", nullptr},
        {"key SHIFT+", nullptr},
        {"key SHIFT+F1", "the soft keys F1 and F2 take no modifiers, got 'SHIFT+F1'"},
        {"type", "expected 'type TEXT'"},
        {"type bad\xFF", "type: the text is not valid UTF-8"},
        {"softkey middle", "softkey: expected left or right, got 'middle'"},
        {"softkey", "expected 'softkey left|right', got 'softkey'"},
        {"menu", "expected 'menu TEXT'"},
        {"done now", "expected 'done', got 'done now'"},
        {"answer MAYBE", "answer: expected OK, CANCEL, YES, NO, ABORT, RETRY or IGNORE, got 'MAYBE'"},
        {"answer ok", "answer: expected OK, CANCEL, YES, NO, ABORT, RETRY or IGNORE, got 'ok'"},
        {"sip maybe", "sip: expected on or off, got 'maybe'"},
        {"reminder", "expected 'reminder dismiss [OID]' or 'reminder snooze [OID]'"},
        {"reminder later", "expected 'reminder dismiss [OID]' or 'reminder snooze [OID]'"},
        {"reminder dismiss 1 2", "expected 'reminder dismiss [OID]' or 'reminder snooze [OID]'"},
        {"reminder dismiss 0", "reminder: expected a task's oid, got '0'"},
        {"reminder snooze 2147483648", "reminder: expected a task's oid, got '2147483648'"},
        {"reminder snooze x", "reminder: expected a task's oid, got 'x'"},
        {"clock 2025-02-30 00:00:00", "clock: expected a valid date and time YYYY-MM-DD HH:MM:SS, got '2025-02-30 00:00:00'"},
        {"clock 2025-01-01", "expected 'clock YYYY-MM-DD HH:MM:SS', got 'clock 2025-01-01'"},
        {"dump all", "expected 'dump', got 'dump all'"},
        {"hold on", "expected 'hold', got 'hold on'"},
        {"screenshot", "expected 'screenshot FILE'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        ScriptLine l = ParseScriptLine(c.line, 3);
        ASSERT_EQ(l.kind, ScriptLine::Kind::Error);
        // Errors are built as a new result, so this guards the step that copies the line number
        // into it.
        EXPECT_EQ(l.command.line, 3);
        if (c.error) {
            EXPECT_EQ(l.error, c.error);
        } else {
            // A search from the end limited to position 0 can match only at the start, which makes
            // this a prefix test.
            EXPECT_EQ(l.error.rfind("unknown key '", 0), 0u) << l.error;
        }
    }
}

// The script has six lines, of which 1, 2 and 4 are skipped, so the results must carry the numbers
// 3, 5 and 6.
TEST(ScriptReader, CountsEveryLineAndSkipsTheEmptyOnes) {
    std::istringstream in("# start\n\ndump\r\n  \nbogus\ntap 1 2");
    // The reader keeps a reference to the stream, so the stream has to outlive it.
    ScriptReader reader(in);
    std::optional<ScriptLine> a = reader.Next();
    // Stops the test if nothing came back, since the lines below read through the optional.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->command.verb, ScriptVerb::Dump);
    EXPECT_EQ(a->command.line, 3);
    std::optional<ScriptLine> b = reader.Next();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->kind, ScriptLine::Kind::Error);
    EXPECT_EQ(b->command.line, 5);
    std::optional<ScriptLine> c = reader.Next();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->command.verb, ScriptVerb::Tap);
    EXPECT_EQ(c->command.line, 6);  // a last line without its line feed
    // The stream is used up, so the result is empty rather than a skip or an error.
    EXPECT_FALSE(reader.Next());
}

}  // namespace
}  // namespace dev
