// The record of a store's last full check: a short text of named lines, ending with a checksum of
// the lines before it, so that a damaged record is told from a good one and only vouches when
// every line is as written.
#include "pim/store_check_record.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstring>

#include "kernel/user_folders.h"
#include "pim/store_statement.h"

namespace dev {

namespace {

// The format ReadStoreCheckRecord scans with repeats this heading and the lines of RecordBody:
// change them together, or no record reads back.
constexpr char kRecordHeading[] = "murrelin store check 1\n";
constexpr size_t kRecordMaxSize = 1024;

uint64_t Checksum(const char* text, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
    for (size_t i = 0; i < size; ++i) {
        hash ^= uint8_t(text[i]);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The record's lines without the checksum's line.
std::string RecordBody(const StoreCheckRecord& r) {
    char body[kRecordMaxSize];
    const StoreFileLook& l = r.look;
    // The nanoseconds are padded to nine digits, so 5 is written as .000000005 and one record has
    // just one text.
    snprintf(body, sizeof body,
             "%sdevice %" PRIu64 "\ninode %" PRIu64 "\nsize %" PRId64 "\nctime %" PRId64 ".%09" PRId64
             "\ncounter %" PRIu32 "\nidentity %" PRIu32 "\nchecked %" PRId64 "\nwrites %d\n",
             kRecordHeading, uint64_t(l.device), uint64_t(l.inode), int64_t(l.size), l.ctimeSeconds,
             l.ctimeNanoseconds, l.changeCounter, l.identity, r.checkedAt, r.writesSince);
    return body;
}

std::string RecordText(const StoreCheckRecord& r) {
    std::string body = RecordBody(r);
    char sum[32];
    snprintf(sum, sizeof sum, "sum %016" PRIx64 "\n", Checksum(body.data(), body.size()));
    return body + sum;
}

// Only a folder of this user's that no one else may write holds a record to trust.
bool FolderIsPrivate(const std::string& folder) {
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test.
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Puts the first byte highest whatever the host's byte order: 00 00 01 02 gives 258.
uint32_t BigEndianAt(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// The header read through SQLite's own descriptor of the file: opening and closing another one
// would drop the locks SQLite holds on it.
bool LookAtHeader(sqlite3* db, const std::string& path, StoreFileLook& look) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr)
        return false;
    constexpr int kHeaderSize = 100;
    unsigned char header[kHeaderSize];
    // A file shorter than the header gives a short-read error here, so an empty database has no
    // look.
    if (file->pMethods->xRead(file, header, kHeaderSize, 0) != SQLITE_OK) return false;
    struct stat st {};
    // stat by path opens no descriptor, so it leaves SQLite's locks alone.
    if (stat(path.c_str(), &st) != 0) return false;
    look.device = st.st_dev;
    look.inode = st.st_ino;
    look.size = st.st_size;
    look.ctimeSeconds = st.st_ctim.tv_sec;
    look.ctimeNanoseconds = st.st_ctim.tv_nsec;
    // SQLite's file format keeps the change counter at byte 24 and the application ID at byte 68,
    // both big-endian.
    look.changeCounter = BigEndianAt(header + 24);
    look.identity = BigEndianAt(header + 68);
    return true;
}

}  // namespace

bool LookAtStoreFile(sqlite3* db, const std::string& path, StoreFileLook& look) {
    // Autocommit is off inside a transaction: the look then uses the caller's, and leaves ending
    // it to the caller.
    if (sqlite3_get_autocommit(db) == 0) return LookAtHeader(db, path, look);
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    int64_t version = 0;
    std::string ignored;
    // A plain BEGIN takes no lock yet. Reading the schema version makes SQLite take its read lock,
    // which must come before the header is read; the version itself is not used.
    const bool looked = QueryInt(db, "PRAGMA schema_version", version, ignored) && LookAtHeader(db, path, look);
    // Runs after a failed look too, so that the transaction begun here never stays open.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return looked;
}

std::string StoreCheckRecordPath(dev_t device, ino_t inode) {
    const std::string cache = UserFolder("XDG_CACHE_HOME", ".cache");
    // Without an absolute cache folder the path is empty, which the reader and the writer both
    // take as having no record.
    if (cache.empty() || cache[0] != '/') return {};
    char name[64];
    // Named by the file and not by its path: device 2049 with inode 255 gives 801-ff.
    snprintf(name, sizeof name, "%" PRIx64 "-%" PRIx64, uint64_t(device), uint64_t(inode));
    return cache + "/murrelin/store-checks/" + name;
}

bool ReadStoreCheckRecord(dev_t device, ino_t inode, StoreCheckRecord& record) {
    const std::string path = StoreCheckRecordPath(device, inode);
    if (path.empty() || !FolderIsPrivate(FolderOf(path))) return false;
    // O_NOFOLLOW refuses a symbolic link at the name, and O_NONBLOCK keeps the open from waiting
    // on a pipe put there.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // One byte more than is read, for the null that sscanf needs at the end.
    char text[kRecordMaxSize + 1];
    ssize_t got = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0600 &&
        st.st_nlink == 1 && st.st_size <= off_t(kRecordMaxSize))
        got = read(fd, text, kRecordMaxSize);
    close(fd);
    if (got <= 0) return false;
    text[got] = 0;
    StoreCheckRecord r;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0;
    uint64_t sum = 0;
    int used = 0;
    const int fields = sscanf(text,
                              "murrelin store check 1\ndevice %" SCNu64 "\ninode %" SCNu64 "\nsize %" SCNd64
                              "\nctime %" SCNd64 ".%" SCNd64 "\ncounter %" SCNu32 "\nidentity %" SCNu32
                              "\nchecked %" SCNd64 "\nwrites %d\nsum %" SCNx64 "\n%n",
                              &dev, &ino, &size, &r.look.ctimeSeconds, &r.look.ctimeNanoseconds, &r.look.changeCounter,
                              &r.look.identity, &r.checkedAt, &r.writesSince, &sum, &used);
    // sscanf does not count %n, hence ten fields. used must reach the end of what was read, so
    // text after the checksum's line is refused.
    if (fields != 10 || used != got) return false;
    r.look.device = dev_t(dev);
    r.look.inode = ino_t(ino);
    r.look.size = off_t(size);
    // Read back, the record must be exactly the text it would be written as, checksum and all.
    if (RecordText(r) != std::string(text, size_t(got)) || r.look.device != device || r.look.inode != inode)
        return false;
    // Set only once every test has passed; on false the caller's record is unchanged.
    record = r;
    return true;
}

bool WriteStoreCheckRecord(const StoreCheckRecord& record) {
    const std::string path = StoreCheckRecordPath(record.look.device, record.look.inode);
    if (path.empty()) return false;
    MakePrivateFoldersTo(path);
    if (!FolderIsPrivate(FolderOf(path))) return false;
    // The text goes to a file of this process's own name first, and the rename puts it in place in
    // one step, so a reader finds the old record or the new one, not half of one. O_EXCL makes the
    // open fail if that name is already there.
    const std::string fresh = path + ".new-" + std::to_string(getpid());
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string text = RecordText(record);
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    // close comes first in the condition, so it runs even after a short write, and its own failure
    // also keeps the old record.
    if (close(fd) == 0 && written && rename(fresh.c_str(), path.c_str()) == 0) return true;
    unlink(fresh.c_str());
    return false;
}

bool CheckRecordVouches(const StoreCheckRecord& record, const StoreFileLook& now, int64_t time) {
    // A check dated in the future does not vouch, as after the clock was set back. Both limits are
    // exclusive: a record exactly kFullCheckInterval old, or with kWritesBetweenFullChecks writes,
    // no longer vouches.
    return record.look == now && record.checkedAt <= time && time - record.checkedAt < kFullCheckInterval &&
           record.writesSince >= 0 && record.writesSince < kWritesBetweenFullChecks;
}

}  // namespace dev
