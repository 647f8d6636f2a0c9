// The user's folders, by the XDG base directory rules.
#pragma once
#include <string>

namespace dev {

// $variable when it is set and not empty, else $HOME/underHome; empty when HOME is not set
// either. UserFolder("XDG_CACHE_HOME", ".cache") is ~/.cache unless the variable says otherwise.
std::string UserFolder(const char* variable, const char* underHome);

// Makes the folders on the way to a file, each missing one with mode 0700; a folder that cannot
// be made shows when the file cannot be written.
void MakePrivateFoldersTo(const std::string& path);

}  // namespace dev
