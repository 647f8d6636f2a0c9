/*
 * Holds a chosen store path and busy timeout for the whole process, with empty and 0 meaning not
 * chosen. The effective values are worked out at each call, so a later setter or environment
 * change shows in the next answer.
 */
#include "pim/store_location.h"

#include "kernel/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace dev {

namespace {
std::string& ChosenStorePath() {
    static std::string path;
    return path;
}

constexpr int kDefaultBusyTimeoutMs = 10000;

int& ChosenBusyTimeout() {
    static int milliseconds = 0;
    return milliseconds;
}

std::string HomeFolder() {
    // A HOME that is set but empty counts as unset, otherwise the default path would start at the
    // root folder.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) return home;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return ".";
}
}  // namespace

void SetStorePath(const std::string& path) { ChosenStorePath() = path; }

void SetStoreBusyTimeout(int milliseconds) { ChosenBusyTimeout() = milliseconds > 0 ? milliseconds : 0; }

int StoreBusyTimeout() { return ChosenBusyTimeout() > 0 ? ChosenBusyTimeout() : kDefaultBusyTimeoutMs; }

std::string StorePath() {
    if (!ChosenStorePath().empty()) return ChosenStorePath();
    std::string base = UserFolder("XDG_DATA_HOME", ".local/share");
    if (base.empty()) base = HomeFolder() + "/.local/share";  // no HOME: the password entry's home
    return base + "/murrelin/tasks.db";
}

}  // namespace dev
