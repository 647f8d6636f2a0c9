/*
 * Finds a user's folder from the environment and creates the folders leading to a file.
 */
#include "kernel/user_folders.h"

#include <sys/stat.h>

#include <cstdlib>

namespace dev {

std::string UserFolder(const char* variable, const char* underHome) {
    if (const char* set = std::getenv(variable); set && *set) return set;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/" + underHome;
    return {};
}

void MakePrivateFoldersTo(const std::string& path) {
    // Starting at 1 skips the root's slash; "/a/b/f" makes "/a", then "/a/b", never "f".
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
}

}  // namespace dev
