// The store tool's help: every command with its group, its synopsis and what it does, for
// `murrelin-store --help` (the commands by group) and `murrelin-store COMMAND --help`.
#pragma once
#include <string>
#include <string_view>

namespace dev {

struct StoreCommandHelp {
    const char* group;     // "tasks", "files", "sync", "reminders"
    const char* name;      // the command's word
    const char* synopsis;  // the command's words and options after the store's, one or more lines
    const char* summary;   // one line, for the list of commands
    const char* details;   // the options and what the command prints, several lines
};

// The command of that name; null when there is none.
const StoreCommandHelp* FindStoreCommandHelp(std::string_view name);

// The whole tool's help: the usage line, the commands by group, the store's place.
std::string StoreUsage();
// One command's help.
std::string StoreCommandUsage(const StoreCommandHelp& command);

}  // namespace dev
