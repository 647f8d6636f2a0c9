// Who has a task store in use: the device while it is logged on, a sync while it runs.
//
// Each is an advisory lock (flock) on a small file of its own in the user's runtime folder
// ($XDG_RUNTIME_DIR/murrelin, else /tmp/murrelin-UID, mode 0700 and ours alone), named by the
// store file's device and inode, so that every path to one file names one lock. The lock is kept
// away from the store's folder, where nothing but tasks.db may lie between saves, and off the
// store file itself: closing any descriptor of that file would drop SQLite's own POSIX locks.
// The lock goes with the process, so a killed holder leaves nothing held.
#pragma once
#include <memory>
#include <string>

namespace dev {

enum class StoreLockKind {
    Device,  // shared: a device logged on to the store (several may be)
    Sync,    // exclusive: one sync of a store at a time
};

class StoreLock {
public:
    // Takes the lock of the store file at storePath without waiting. Null, with why, when
    // another process holds it (why then starts with "held") or when the lock cannot be made.
    static std::unique_ptr<StoreLock> TryTake(const std::string& storePath, StoreLockKind kind,
                                              std::string& why);
    // The same, waiting up to timeoutMs for a holder to let go.
    static std::unique_ptr<StoreLock> Take(const std::string& storePath, StoreLockKind kind,
                                           int timeoutMs, std::string& why);
    // Whether some process holds that lock now: for the reminders' watcher, whether a device has
    // the store open. False when the store or the runtime folder cannot be looked at.
    static bool IsHeld(const std::string& storePath, StoreLockKind kind);
    // The lock file's path for the store at storePath, or empty with why.
    static std::string LockPath(const std::string& storePath, StoreLockKind kind, std::string& why);

    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    explicit StoreLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace dev
