#include "pim/store_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace dev {
namespace {

constexpr size_t kLockNameSize = 96;
constexpr int kRetryMs = 25;

const char* KindName(StoreLockKind kind) { return kind == StoreLockKind::Device ? "device" : "sync"; }

// A folder that only this user can change: a directory (not a link), owned by us, writable by
// nobody else. Anything else there could let another user hold or fake our locks.
bool IsOurPrivateFolder(const std::string& path, std::string& why) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        why = path + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = path + " is not a folder of this user's alone";
        return false;
    }
    return true;
}

// $XDG_RUNTIME_DIR/murrelin when the runtime folder is set and absolute, else /tmp/murrelin-UID;
// made with mode 0700 when missing.
std::string LockFolder(std::string& why) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime != nullptr && runtime[0] == '/') {
        folder = std::string(runtime) + "/murrelin";
    } else {
        folder = "/tmp/murrelin-" + std::to_string(geteuid());
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot make " + folder + ": " + strerror(errno);
        return {};
    }
    if (!IsOurPrivateFolder(folder, why)) return {};
    return folder;
}

int LockOperation(StoreLockKind kind) { return kind == StoreLockKind::Device ? LOCK_SH : LOCK_EX; }

}  // namespace

std::string StoreLock::LockPath(const std::string& storePath, StoreLockKind kind, std::string& why) {
    struct stat st;
    if (stat(storePath.c_str(), &st) != 0) {
        why = storePath + ": " + strerror(errno);
        return {};
    }
    const std::string folder = LockFolder(why);
    if (folder.empty()) return {};
    char name[kLockNameSize];
    snprintf(name, sizeof name, "/store-%llx-%llu.%s.lock", static_cast<unsigned long long>(st.st_dev),
             static_cast<unsigned long long>(st.st_ino), KindName(kind));
    return folder + name;
}

std::unique_ptr<StoreLock> StoreLock::TryTake(const std::string& storePath, StoreLockKind kind,
                                              std::string& why) {
    const std::string path = LockPath(storePath, kind, why);
    if (path.empty()) return nullptr;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        why = "cannot open " + path + ": " + strerror(errno);
        return nullptr;
    }
    if (flock(fd, LockOperation(kind) | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        why = error == EWOULDBLOCK ? "held by another process (" + path + ")"
                                   : "cannot lock " + path + ": " + strerror(error);
        return nullptr;
    }
    return std::unique_ptr<StoreLock>(new StoreLock(fd));
}

std::unique_ptr<StoreLock> StoreLock::Take(const std::string& storePath, StoreLockKind kind, int timeoutMs,
                                           std::string& why) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::unique_ptr<StoreLock> lock = TryTake(storePath, kind, why);
        if (lock || why.rfind("held", 0) != 0) return lock;
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
}

bool StoreLock::IsHeld(const std::string& storePath, StoreLockKind kind) {
    std::string why;
    const std::string path = LockPath(storePath, kind, why);
    if (path.empty()) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;  // never taken since the runtime folder was made
    // An exclusive try fails while anyone holds it, shared or not; on success it is let go at once.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

StoreLock::~StoreLock() { close(fd_); }

}  // namespace dev
