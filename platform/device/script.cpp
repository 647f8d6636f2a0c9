/*
 * Turns the text of an automation script into commands, one line at a time. A reader pulls a line
 * from the stream, counts it and hands it to the parser, which splits off the verb, fills the
 * fields that verb uses and gives back a command, a skip or an error. Helpers report a problem as
 * a message string, where an empty string means success, and the parser turns a non-empty one into
 * an error result. The verbs, key names and answer names must match exactly, including case.
 */
#include "device/script.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "device/options.h"
#include "kernel/unicode.h"

namespace dev {

namespace {

// Runs of whitespace count as one separator and never yield an empty word, so " 1   2" gives "1"
// and "2", and blank text gives an empty list.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// The six-character limit caps a value at 999999, well within int. The whole string must be used
// up, so "12x" fails at the end check, and "-1" parses but is then refused as negative. On failure
// out is left as it was.
bool ReadCoordinate(const std::string& s, LONG& out) {
    if (s.empty() || s.size() > 6) return false;
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 0) return false;
    out = v;
    return true;
}

struct KeyName {
    const char* name;
    UINT vk;
};
// A name added here should also go into the key list in ParseKey's error message, which is written
// out by hand.
constexpr KeyName kKeys[] = {
    {"TAB", VK_TAB},   {"ENTER", VK_RETURN}, {"ESCAPE", VK_ESCAPE}, {"SPACE", VK_SPACE},
    {"BACKSPACE", VK_BACK}, {"DELETE", VK_DELETE}, {"UP", VK_UP},   {"DOWN", VK_DOWN},
    {"LEFT", VK_LEFT}, {"RIGHT", VK_RIGHT},  {"HOME", VK_HOME},     {"END", VK_END},
    {"F1", VK_F1},     {"F2", VK_F2},
};

struct AnswerNameEntry {
    const char* name;
    int id;
};
// Read in both directions, by AnswerFromName and AnswerName. The error text for the answer verb
// repeats these names by hand.
constexpr AnswerNameEntry kAnswers[] = {
    {"OK", IDOK}, {"CANCEL", IDCANCEL}, {"YES", IDYES}, {"NO", IDNO},
    {"ABORT", IDABORT}, {"RETRY", IDRETRY}, {"IGNORE", IDIGNORE},
};

ScriptLine Error(std::string text) {
    ScriptLine r;
    r.kind = ScriptLine::Kind::Error;
    r.error = std::move(text);
    return r;
}

// key NAME: modifiers SHIFT+ and CTRL+ before one key name.
std::string ParseKey(const std::string& spec, ScriptCommand& c) {
    std::string rest = spec;
    // Strips one prefix a round, so the modifiers may come in either order: "CTRL+SHIFT+DOWN" sets
    // control, then shift, and leaves "DOWN". The size tests keep a bare "SHIFT+" whole, so it
    // ends as an unknown key instead of an empty name.
    for (;;) {
        if (rest.rfind("SHIFT+", 0) == 0 && rest.size() > 6) {
            c.mods.shift = true;
            rest = rest.substr(6);
        } else if (rest.rfind("CTRL+", 0) == 0 && rest.size() > 5) {
            c.mods.control = true;
            rest = rest.substr(5);
        } else {
            break;
        }
    }
    for (const KeyName& k : kKeys) {
        if (rest != k.name) continue;
        c.vk = k.vk;
        if (k.vk == VK_F1 || k.vk == VK_F2) {
            // The modifiers are already recorded in c at this point, but the caller drops the
            // whole command when a message comes back.
            if (c.mods.shift || c.mods.control) return "the soft keys F1 and F2 take no modifiers, got '" + spec + "'";
            c.softKey = true;
            c.softKeyIndex = k.vk == VK_F1 ? 0 : 1;
        }
        return {};
    }
    return "unknown key '" + spec +
           "' (keys: TAB ENTER ESCAPE SPACE BACKSPACE DELETE UP DOWN LEFT RIGHT HOME END F1 F2, "
           "modifiers SHIFT+ CTRL+)";
}

}  // namespace

// Compares the exact spelling. The 0 for no match cannot be mistaken for a button, since the ids
// in the table are all nonzero.
int AnswerFromName(const std::string& name) {
    for (const AnswerNameEntry& a : kAnswers)
        if (name == a.name) return a.id;
    return 0;
}

// The pointer refers to a string literal, so it stays valid and must not be freed.
const char* AnswerName(int id) {
    for (const AnswerNameEntry& a : kAnswers)
        if (id == a.id) return a.name;
    return "?";
}

ScriptLine ParseScriptLine(std::string line, int lineNumber) {
    // Done before anything else, so a CR never ends up in a text, a path or the stored source, and
    // a line holding just a CR counts as blank.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ScriptLine r;
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') return r;  // blank or a comment

    size_t verbEnd = line.find_first_of(" \t", first);
    std::string verb = line.substr(first, verbEnd == std::string::npos ? std::string::npos : verbEnd - first);
    // The rest after exactly one separator: the text of "type", "menu" and "screenshot".
    std::string rest = verbEnd == std::string::npos ? std::string() : line.substr(verbEnd + 1);
    // Verbs with a fixed number of arguments use these words and so tolerate extra spaces; verbs
    // taking free text use rest, where spacing is kept.
    std::vector<std::string> args = Words(rest);

    r.kind = ScriptLine::Kind::Command;
    ScriptCommand& c = r.command;
    c.line = lineNumber;
    c.source = line;
    // Must succeed before args is indexed. The message quotes the line from the verb on, without
    // its indentation.
    auto expectArgs = [&](size_t n, const char* usage) -> std::string {
        if (args.size() != n) return std::string("expected '") + usage + "', got '" + line.substr(first) + "'";
        return {};
    };
    std::string error;
    if (verb == "tap" || verb == "taphold") {
        const bool hold = verb == "taphold";
        c.verb = hold ? ScriptVerb::TapHold : ScriptVerb::Tap;
        error = expectArgs(2, hold ? "taphold X Y" : "tap X Y");
        // The empty error is tested first because it proves that args[0] and args[1] exist.
        if (error.empty() && (!ReadCoordinate(args[0], c.point.x) || !ReadCoordinate(args[1], c.point.y)))
            error = verb + ": expected two pixel coordinates, got '" + rest + "'";
    } else if (verb == "key") {
        c.verb = ScriptVerb::Key;
        error = expectArgs(1, "key NAME");
        if (error.empty()) error = ParseKey(args[0], c);
    } else if (verb == "type") {
        c.verb = ScriptVerb::Type;
        // Tests for the separator, not for text: "type " is a valid command with empty text, while
        // a bare "type" is an error. The menu verb differs and refuses both.
        if (verbEnd == std::string::npos) {
            error = "expected 'type TEXT'";
        } else if (!DecodeUtf8(rest, c.text)) {
            error = "type: the text is not valid UTF-8";
        }
    } else if (verb == "softkey") {
        c.verb = ScriptVerb::SoftKey;
        error = expectArgs(1, "softkey left|right");
        if (error.empty()) {
            if (args[0] == "left")
                c.softKeyIndex = 0;
            else if (args[0] == "right")
                c.softKeyIndex = 1;
            else
                error = "softkey: expected left or right, got '" + args[0] + "'";
        }
    } else if (verb == "menu") {
        c.verb = ScriptVerb::Menu;
        if (rest.empty())
            error = "expected 'menu TEXT'";
        else if (!DecodeUtf8(rest, c.text))
            error = "menu: the text is not valid UTF-8";
    } else if (verb == "done") {
        c.verb = ScriptVerb::Done;
        error = expectArgs(0, "done");
    } else if (verb == "answer") {
        c.verb = ScriptVerb::Answer;
        error = expectArgs(1, "answer BUTTON");
        if (error.empty()) {
            c.answer = AnswerFromName(args[0]);
            if (!c.answer) error = "answer: expected OK, CANCEL, YES, NO, ABORT, RETRY or IGNORE, got '" + args[0] + "'";
        }
    } else if (verb == "rotate") {
        c.verb = ScriptVerb::Rotate;
        error = expectArgs(0, "rotate");
    } else if (verb == "sip") {
        c.verb = ScriptVerb::Sip;
        error = expectArgs(1, "sip on|off");
        if (error.empty()) {
            if (args[0] != "on" && args[0] != "off") error = "sip: expected on or off, got '" + args[0] + "'";
            c.on = args[0] == "on";
        }
    } else if (verb == "clock") {
        c.verb = ScriptVerb::Clock;
        error = expectArgs(2, "clock YYYY-MM-DD HH:MM:SS");
        // The two words are joined by a single space, however many stood between them in the
        // script.
        if (error.empty() && !ParseDateTime(args[0] + " " + args[1], c.time))
            error = "clock: expected a valid date and time YYYY-MM-DD HH:MM:SS, got '" + rest + "'";
    } else if (verb == "dump") {
        c.verb = ScriptVerb::Dump;
        error = expectArgs(0, "dump");
    } else if (verb == "hold") {
        c.verb = ScriptVerb::Hold;
        error = expectArgs(0, "hold");
    } else if (verb == "reminder") {
        c.verb = ScriptVerb::Reminder;
        // The emptiness test comes first, as args[0] is read later in the same condition.
        if (args.empty() || args.size() > 2 || (args[0] != "dismiss" && args[0] != "snooze")) {
            error = "expected 'reminder dismiss [OID]' or 'reminder snooze [OID]'";
        } else {
            c.snooze = args[0] == "snooze";
            if (args.size() == 2) {
                const std::string& oid = args[1];
                char* end = nullptr;
                // strtoll sets errno on overflow but does not clear it, so an old value would look
                // like a failure.
                errno = 0;
                const long long value = std::strtoll(oid.c_str(), &end, 10);
                // Parsing into long long lets 2147483648 be read intact and then refused by range.
                // Zero is refused because a command without an OID already carries 0.
                if (oid.empty() || *end != 0 || errno != 0 || value == 0 || value < INT32_MIN || value > INT32_MAX)
                    error = "reminder: expected a task's oid, got '" + oid + "'";
                else
                    c.oid = LONG(value);
            }
        }
    } else if (verb == "screenshot") {
        c.verb = ScriptVerb::Screenshot;
        c.path = rest;
        // Testing the words rather than rest also refuses a path made of nothing but spaces.
        if (args.empty()) error = "expected 'screenshot FILE'";
    } else {
        error = "unknown command '" + verb + "'";
    }
    if (!error.empty()) {
        // Starts from a fresh result, so fields filled before the failure are lost. Only the line
        // number and source are carried over, and the verb is back at its default, so callers must
        // look at kind before using the command.
        ScriptLine e = Error(error);
        e.command.line = lineNumber;
        e.command.source = line;
        return e;
    }
    return r;
}

// Counts a line before parsing it, so skipped lines still advance the number. An error is returned
// like a command and does not stop the reader: the next call goes on with the following line.
std::optional<ScriptLine> ScriptReader::Next() {
    std::string text;
    while (std::getline(in_, text)) {
        ++line_;
        ScriptLine l = ParseScriptLine(text, line_);
        if (l.kind != ScriptLine::Kind::Skip) return l;
    }
    return std::nullopt;
}

}  // namespace dev
