// The automation script: one command a line, read one at a time.
#pragma once
#include <windows.h>

#include <istream>
#include <optional>
#include <string>

#include "user/window_object.h"

namespace dev {

enum class ScriptVerb { Tap, TapHold, Key, Type, SoftKey, Menu, Done, Answer, Rotate, Sip, Clock, Dump, Screenshot, Hold, Reminder };

struct ScriptCommand {
    ScriptVerb verb = ScriptVerb::Dump;
    int line = 0;
    std::string source;   // the line as written (CR dropped)
    POINT point{};        // tap, taphold
    UINT vk = 0;          // key
    KeyModifiers mods;    // key
    bool softKey = false; // key: F1/F2, which press a soft key (softKeyIndex)
    int softKeyIndex = 0; // softkey, key F1/F2: 0 left, 1 right
    std::u16string text;  // type, menu
    int answer = 0;       // answer: IDOK ...
    bool on = false;      // sip
    SYSTEMTIME time{};    // clock
    std::string path;     // screenshot
    bool snooze = false;  // reminder: snooze rather than dismiss
    LONG oid = 0;         // reminder: the task's; 0 for the front reminder
};

// One line read: a command, a line to skip (blank, comment), or an error naming what is wrong.
struct ScriptLine {
    enum class Kind { Command, Skip, Error } kind = Kind::Skip;
    ScriptCommand command;
    std::string error;  // "unknown command 'tapp'"
};

// Parses one line (without its line feed; a CR at the end is dropped).
ScriptLine ParseScriptLine(std::string line, int lineNumber);

// The name of an answer (OK, CANCEL ...) as its button id, 0 when it is none.
int AnswerFromName(const std::string& name);
const char* AnswerName(int id);

// Reads a script lazily, one command at a time, skipping blank and comment lines.
class ScriptReader {
public:
    explicit ScriptReader(std::istream& in) : in_(in) {}
    // The next command or error; nullopt at the end of the script.
    std::optional<ScriptLine> Next();
    int LineNumber() const { return line_; }

private:
    std::istream& in_;
    int line_ = 0;
};

}  // namespace dev
