// Where the task store lives: the path given with --store, else the user's data folder.
#pragma once
#include <string>

namespace dev {

// An empty path goes back to the default location.
void SetStorePath(const std::string& path);
// $XDG_DATA_HOME/murrelin/tasks.db, or ~/.local/share/murrelin/tasks.db when XDG_DATA_HOME is
// unset or empty, unless a path was set.
std::string StorePath();

// How long a write waits for another process's write transaction before it gives up: ten
// seconds unless set. Zero or less goes back to that.
void SetStoreBusyTimeout(int milliseconds);
int StoreBusyTimeout();

}  // namespace dev
