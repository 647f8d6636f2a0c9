// The record of a store's last full integrity check, kept for the store tool in the user's cache
// folder, never beside the store: the file as it was when the check passed (or as the tool's own
// writes left it since), so that an open of a file unchanged since may skip the check that
// reads every page. Inside the store only.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

struct sqlite3;

namespace dev {

// What a look at the store's file sees: the file (device, inode), its size and the time its
// inode last changed, and from its header the change counter and the identity of the
// transaction that last wrote it (the application id).
struct StoreFileLook {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t ctimeSeconds = 0;
    int64_t ctimeNanoseconds = 0;
    uint32_t changeCounter = 0;
    uint32_t identity = 0;
    bool operator==(const StoreFileLook&) const = default;
};

// Looks at the file the connection has open at path, under a read lock (or the connection's own
// transaction), so that no commit comes between the header and the stat. False when it cannot.
bool LookAtStoreFile(sqlite3* db, const std::string& path, StoreFileLook& look);

// A full check passed on the file as look saw it, at checkedAt (seconds since the epoch); the
// store tool's own transactions wrote writesSince times since, each leaving look as it is now.
struct StoreCheckRecord {
    StoreFileLook look;
    int64_t checkedAt = 0;
    int writesSince = 0;
    bool operator==(const StoreCheckRecord&) const = default;
};

// A silent fault on the disk changes nothing a look sees: the full check runs again a day after
// the last one, or after this many of the tool's writes since, whichever comes first.
constexpr int64_t kFullCheckInterval = 24 * 60 * 60;
constexpr int kWritesBetweenFullChecks = 500;

// $XDG_CACHE_HOME/murrelin/store-checks/DEVICE-INODE (in hexadecimal); empty when there is no
// cache folder.
std::string StoreCheckRecordPath(dev_t device, ino_t inode);
// The record for that file; false when there is none, or it is damaged, or not this user's
// own (another owner, another mode than 0600, a link, a folder others may write).
bool ReadStoreCheckRecord(dev_t device, ino_t inode, StoreCheckRecord& record);
// Writes the record (a new file renamed over the old one, mode 0600); false when it cannot be
// written, which only means the next open checks the file in full.
bool WriteStoreCheckRecord(const StoreCheckRecord& record);
// Whether record still vouches for the file as now sees it at time: the same look, a full
// check less than kFullCheckInterval ago (and not in the future), fewer writes than the limit.
bool CheckRecordVouches(const StoreCheckRecord& record, const StoreFileLook& now, int64_t time);

}  // namespace dev
