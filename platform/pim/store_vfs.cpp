// The store's file system for SQLite: every call goes to the host's, but for the open and the
// removal of a journal or log beside a store, which are let through only when it is the store's
// own.
//
// The store runs SQLite with a rollback journal (journal mode DELETE): the journal exists only
// while a transaction writes, and holds the pages that transaction changes as they were before
// it. After a crash it is left "hot" beside the file, and the next connection copies its pages
// back, which is what makes a half-written transaction vanish. But SQLite takes any file with the
// store's name plus "-journal" for the store's own: one left by another file that had this name
// (a backup renamed over the store while a transaction ran, a diverged copy of the store, another
// program's database) would overwrite the store with another database's pages.
//
// So the store's transactions write an identity that pairs each journal with exactly one state of
// its file. Each journal header carries a random nonce of SQLite's own, which this file system
// sees as the header is written; the first writes of every transaction of the store are its
// header's application id, first as it was (so that the file's first page is the journal's first
// record) and then as the journal's nonce. So the file's application id always names the
// transaction that last wrote its first page, and a journal pairs with its file when
//   - the file's application id is the journal's nonce: the file took the transaction's first
//     page (wholly, or its first sector of a torn write), and this journal undoes it; or
//   - the file's header (its first 100 bytes, in the first sector) is exactly the journal's copy
//     of it: the file has not taken the transaction's first page, and its last transaction is the
//     one whose state the journal saved, which a diverged copy, having its own last transaction,
//     does not share; putting back pages of that state changes nothing the file holds; or
//   - the journal was made as the file was created (it puts no page back and cuts the file to
//     nothing) and the file's header is its nonce or still unwritten.
// A journal an earlier version of the store left (its transactions wrote the application id
// unchanged) pairs when the copy's application id is the file's and the file's change counter is
// the copy's plus one, as SQLite leaves it after writing the first page. Anything else is refused:
// SQLite's open of the journal fails, the read that wanted it fails, and neither file is touched.
//
// A file at the journal's name that SQLite would not play back is the store's own leftover only
// when it is empty or its header is blank (a transaction killed before its journal was first
// synced): such a one is removed, as SQLite removes it. Anything else there (another store,
// random bytes, a text) is never opened for a transaction and never deleted: the store refuses to
// write until it is moved away. The store's own journals, and those paired and applied, are the
// only ones this file system lets SQLite delete.
//
// A write-ahead log is never made for a store any more; one beside a store whose header says it
// uses a log (a store of an older version of this program) is that store's and is applied once
// when it is opened, before the store is switched to the rollback journal. Beside any other
// store a log is foreign and refused.
#include "pim/store_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace dev {

namespace {

constexpr char kVfsName[] = "murrelin-store";
constexpr char kJournalSuffix[] = "-journal";
constexpr char kLogSuffix[] = "-wal";
constexpr size_t kFileHeaderSize = 100;     // SQLite's database header
constexpr size_t kChangeCounterOffset = 24;
constexpr size_t kMarkerOffset = 68;        // the application id
constexpr size_t kWriteVersionOffset = 18;  // 2 when the file uses a write-ahead log
constexpr size_t kJournalHeaderSize = 28;   // magic, record count, nonce, original size, sector, page
constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr uint32_t kRecordsToFileEnd = 0xffffffff;
constexpr uint32_t kLargestSector = 0x10000;
constexpr uint32_t kLargestPage = 0x10000;

sqlite3_vfs* g_host = nullptr;
sqlite3_vfs g_store{};

// What this file system knows of the stores this process has open, by the names SQLite gives
// their files. A store's integrity check and its shared read run on connections of their own in
// other threads, which open files too: one lock for all of it.
struct StoreFileRecords {
    std::map<std::string, std::string> refusals;  // the last refusal for each store, read once
    std::map<std::string, uint32_t> nonces;       // the nonce of the journal last begun for each store
    std::set<std::string> applied;                // stores a journal was paired with and applied to
    std::set<std::string> deletable;              // journals SQLite may delete: begun here, or paired
};
std::mutex recordsLock;
StoreFileRecords& Records() {
    static StoreFileRecords records;
    return records;
}

void NoteRefusal(const std::string& dbPath, std::string why) {
    std::lock_guard<std::mutex> hold(recordsLock);
    Records().refusals[dbPath] = std::move(why);
}

uint32_t BigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A file open for reading, closed on every path.
class ReadFile {
public:
    explicit ReadFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadFile() {
        if (fd_ >= 0) close(fd_);
    }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    bool Ok() const { return fd_ >= 0; }
    off_t Size() const {
        struct stat st {};
        return fstat(fd_, &st) == 0 ? st.st_size : 0;
    }
    bool Read(void* buffer, size_t size, off_t offset) const {
        return pread(fd_, buffer, size, offset) == ssize_t(size);
    }

private:
    int fd_;
};

// What applying a journal would do to its file.
struct JournalEffect {
    bool valid = false;           // a journal header SQLite would read
    uint32_t nonce = 0;           // its first header's
    uint32_t pageSize = 0;
    uint32_t originalPages = 0;   // the size the file is cut back to
    uint32_t pagesPutBack = 0;
    std::vector<unsigned char> firstPage;  // the journal's copy of page 1, when it has one
};

// Walks the journal's segments as SQLite's playback does: each a header, at a multiple of the
// sector size, then its records (page number, page, checksum); a record whose checksum fails
// ends the playback.
JournalEffect ReadJournal(const ReadFile& journal) {
    JournalEffect effect;
    const off_t size = journal.Size();
    off_t header = 0;
    bool first = true;
    while (header + off_t(kJournalHeaderSize) <= size) {
        unsigned char h[kJournalHeaderSize];
        if (!journal.Read(h, sizeof h, header) || std::memcmp(h, kJournalMagic, sizeof kJournalMagic) != 0) break;
        uint32_t records = BigEndian32(h + 8);
        const uint32_t nonce = BigEndian32(h + 12);
        const uint32_t sector = BigEndian32(h + 20);
        const uint32_t page = BigEndian32(h + 24);
        if (first) {
            if (sector < 32 || sector > kLargestSector || (sector & (sector - 1)) != 0 || page < 512 ||
                page > kLargestPage || (page & (page - 1)) != 0)
                break;
            effect.valid = true;
            effect.nonce = nonce;
            effect.pageSize = page;
            effect.originalPages = BigEndian32(h + 16);
            first = false;
        }
        const off_t recordSize = off_t(effect.pageSize) + 8;
        const off_t start = header + off_t(sector);
        if (records == kRecordsToFileEnd) records = uint32_t(size > start ? (size - start) / recordSize : 0);
        std::vector<unsigned char> record(static_cast<size_t>(recordSize));
        bool stopped = false;
        for (uint32_t i = 0; i < records; ++i) {
            const off_t at = start + off_t(i) * recordSize;
            if (at + recordSize > size || !journal.Read(record.data(), record.size(), at)) {
                stopped = true;
                break;
            }
            const uint32_t pgno = BigEndian32(record.data());
            const unsigned char* data = record.data() + 4;
            uint32_t sum = nonce;
            for (int k = int(effect.pageSize) - 200; k > 0; k -= 200) sum += data[k];
            if (pgno == 0 || sum != BigEndian32(data + effect.pageSize)) {
                stopped = true;
                break;
            }
            ++effect.pagesPutBack;
            if (pgno == 1 && effect.firstPage.empty()) effect.firstPage.assign(data, data + effect.pageSize);
        }
        if (stopped) break;
        const off_t end = start + off_t(records) * recordSize;
        header = (end + off_t(sector) - 1) / off_t(sector) * off_t(sector);
        if (records == 0) header = start;
    }
    return effect;
}

// Whether the file at a journal's name is the store's own leftover that SQLite would never play
// back: empty, or a journal header blank but for what SQLite writes before its first sync (the
// nonce, the file's size, the sector and page sizes), or all zero.
bool BlankLeftover(const ReadFile& journal) {
    const off_t size = journal.Size();
    if (size == 0) return true;
    unsigned char h[kJournalHeaderSize] = {};
    if (!journal.Read(h, std::min<size_t>(sizeof h, size_t(size)), 0)) return false;
    for (size_t i = 0; i < 12; ++i)
        if (h[i] != 0) return false;  // the magic and the record count are written at the first sync
    if (size < off_t(kJournalHeaderSize)) return true;
    const uint32_t sector = BigEndian32(h + 20), page = BigEndian32(h + 24);
    const bool allZero = std::all_of(h + 12, h + sizeof h, [](unsigned char c) { return c == 0; });
    const bool sizes = sector >= 32 && sector <= kLargestSector && (sector & (sector - 1)) == 0 && page >= 512 &&
                       page <= kLargestPage && (page & (page - 1)) == 0;
    return allZero || sizes;
}

std::string WithoutSuffix(const std::string& name, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) return name.substr(0, name.size() - n);
    return name;
}

bool HasSuffix(const std::string& name, const char* suffix) { return WithoutSuffix(name, suffix) != name; }

// The files SQLite has open through this file system: a store file, by the name SQLite opened it
// with, newest last, or a store's journal. A store file is read here only through SQLite's own
// handle: closing any other descriptor of the file would drop the locks SQLite holds on it.
struct OpenStoreFile {
    sqlite3_file base;    // the methods below
    sqlite3_file* host;   // the host's file, right after this record
    const char* name;
    bool journal;         // a journal: its header's nonce is noted as it is written
};
std::vector<OpenStoreFile*>& OpenStoreFiles() {
    static std::vector<OpenStoreFile*> files;
    return files;
}

sqlite3_file* HostFileOf(const std::string& dbPath) {
    std::lock_guard<std::mutex> hold(recordsLock);
    auto& files = OpenStoreFiles();
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        if (dbPath == (*it)->name) return (*it)->host;
    return nullptr;
}

bool ReadHostFile(sqlite3_file* file, void* buffer, size_t size, sqlite3_int64 offset) {
    return file->pMethods->xRead(file, buffer, int(size), offset) == SQLITE_OK;
}

sqlite3_int64 HostFileSize(sqlite3_file* file) {
    sqlite3_int64 size = 0;
    return file->pMethods->xFileSize(file, &size) == SQLITE_OK ? size : 0;
}

// Whether the journal at journalPath belongs to the store at dbPath (see the top of this file);
// why says what was found when it does not. Called as SQLite opens a hot journal to play it back,
// with the store's file locked exclusively.
bool JournalBelongs(const std::string& journalPath, const std::string& dbPath, std::string& why) {
    ReadFile journal(journalPath);
    sqlite3_file* db = HostFileOf(dbPath);
    if (!journal.Ok() || db == nullptr) return true;  // SQLite's own open reports what is missing
    const JournalEffect effect = ReadJournal(journal);
    why = "the rollback journal " + journalPath + " beside it belongs to another file";
    if (!effect.valid) {
        if (BlankLeftover(journal)) return true;  // SQLite finds nothing in it to apply
        why = "the file " + journalPath + " beside it, where SQLite keeps the store's rollback journal, is not a journal";
        return false;
    }
    const sqlite3_int64 dbSize = HostFileSize(db);
    unsigned char header[kFileHeaderSize] = {};
    if (dbSize > 0 && !ReadHostFile(db, header, std::min<size_t>(sizeof header, size_t(dbSize)), 0)) return false;
    const uint32_t marker = BigEndian32(header + kMarkerOffset);
    const bool blankHeader = std::all_of(header, header + sizeof header, [](unsigned char c) { return c == 0; });
    // The file took the transaction's first page: this journal undoes it.
    if (effect.nonce != 0 && marker == effect.nonce && dbSize >= sqlite3_int64(kFileHeaderSize)) return true;
    if (effect.originalPages == 0 && effect.pagesPutBack == 0) return blankHeader;  // the creation's journal
    if (dbSize < sqlite3_int64(kFileHeaderSize)) return false;
    const uint32_t sizeField = uint32_t(header[16]) << 8 | header[17];
    if ((sizeField == 1 ? kLargestPage : sizeField) != effect.pageSize) return false;
    if (effect.firstPage.empty()) {
        why = "the rollback journal " + journalPath +
              " beside it cannot be paired with it (it holds no copy of its first page, as every journal of the store "
              "does)";
        return false;
    }
    // The file has not taken the transaction's first page, and is the state the journal saved.
    if (std::memcmp(header, effect.firstPage.data(), kFileHeaderSize) == 0) return true;
    // A journal of an earlier version of the store, which wrote the marker unchanged.
    const uint32_t counter = BigEndian32(header + kChangeCounterOffset);
    const uint32_t copyCounter = BigEndian32(effect.firstPage.data() + kChangeCounterOffset);
    const uint32_t copyMarker = BigEndian32(effect.firstPage.data() + kMarkerOffset);
    return marker != 0 && marker == copyMarker && counter == copyCounter + 1;
}

// Whether the store at dbPath says in its header that it uses a write-ahead log.
bool FileUsesLog(const std::string& dbPath) {
    sqlite3_file* db = HostFileOf(dbPath);
    unsigned char header[kFileHeaderSize];
    return db != nullptr && ReadHostFile(db, header, sizeof header, 0) && header[kWriteVersionOffset] == 2;
}

// Whether SQLite may delete the journal at journalPath: one begun here for a transaction or paired
// and applied, or the store's own leftover; a journal that puts no page back and cuts its file to
// nothing, beside an empty file, changes nothing the file holds.
bool MayDelete(const std::string& journalPath) {
    {
        std::lock_guard<std::mutex> hold(recordsLock);
        if (Records().deletable.erase(journalPath) != 0) return true;
    }
    ReadFile journal(journalPath);
    if (!journal.Ok()) return true;  // nothing there to lose
    if (BlankLeftover(journal)) return true;
    const JournalEffect effect = ReadJournal(journal);
    struct stat st {};
    const std::string dbPath = WithoutSuffix(journalPath, kJournalSuffix);
    return effect.valid && effect.originalPages == 0 && effect.pagesPutBack == 0 && stat(dbPath.c_str(), &st) == 0 &&
           st.st_size == 0;
}

// A store file's or a journal's methods: the host's, but for the close, which forgets a store
// file, and a journal's writes, whose header's nonce is noted.
OpenStoreFile* Store(sqlite3_file* file) { return reinterpret_cast<OpenStoreFile*>(file); }
sqlite3_file* Host(sqlite3_file* file) { return Store(file)->host; }
int FileClose(sqlite3_file* file) {
    if (!Store(file)->journal) {
        std::lock_guard<std::mutex> hold(recordsLock);
        std::erase(OpenStoreFiles(), Store(file));
    }
    sqlite3_file* host = Host(file);
    return host->pMethods ? host->pMethods->xClose(host) : SQLITE_OK;
}
int FileRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return Host(f)->pMethods->xRead(Host(f), p, n, o); }
int FileWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    constexpr int kNonceOffset = 12;
    if (Store(f)->journal && o == 0 && n >= kNonceOffset + 4) {
        const uint32_t nonce = BigEndian32(static_cast<const unsigned char*>(p) + kNonceOffset);
        std::lock_guard<std::mutex> hold(recordsLock);
        Records().nonces[WithoutSuffix(Store(f)->name, kJournalSuffix)] = nonce;
    }
    return Host(f)->pMethods->xWrite(Host(f), p, n, o);
}
int FileTruncate(sqlite3_file* f, sqlite3_int64 size) { return Host(f)->pMethods->xTruncate(Host(f), size); }
int FileSync(sqlite3_file* f, int flags) { return Host(f)->pMethods->xSync(Host(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Host(f)->pMethods->xFileSize(Host(f), size); }
int FileLock(sqlite3_file* f, int level) { return Host(f)->pMethods->xLock(Host(f), level); }
int FileUnlock(sqlite3_file* f, int level) { return Host(f)->pMethods->xUnlock(Host(f), level); }
int FileCheckReservedLock(sqlite3_file* f, int* out) { return Host(f)->pMethods->xCheckReservedLock(Host(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Host(f)->pMethods->xFileControl(Host(f), op, arg); }
int FileSectorSize(sqlite3_file* f) { return Host(f)->pMethods->xSectorSize(Host(f)); }
int FileDeviceCharacteristics(sqlite3_file* f) { return Host(f)->pMethods->xDeviceCharacteristics(Host(f)); }
int FileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return Host(f)->pMethods->xShmMap(Host(f), region, size, extend, out);
}
int FileShmLock(sqlite3_file* f, int offset, int n, int flags) { return Host(f)->pMethods->xShmLock(Host(f), offset, n, flags); }
void FileShmBarrier(sqlite3_file* f) { Host(f)->pMethods->xShmBarrier(Host(f)); }
int FileShmUnmap(sqlite3_file* f, int deleteFlag) { return Host(f)->pMethods->xShmUnmap(Host(f), deleteFlag); }
int FileFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return Host(f)->pMethods->xFetch(Host(f), o, n, out); }
int FileUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return Host(f)->pMethods->xUnfetch(Host(f), o, p); }

// The methods a store file gets, of the host's version (2 without memory mapping, 3 with).
sqlite3_io_methods g_storeFileMethods{};
std::once_flag g_storeFileMethodsMade;

const sqlite3_io_methods* StoreFileMethods(const sqlite3_io_methods* host) {
    std::call_once(g_storeFileMethodsMade, [host] {
        g_storeFileMethods = {std::min(host->iVersion, 3), FileClose, FileRead, FileWrite, FileTruncate, FileSync,
                              FileSize, FileLock, FileUnlock, FileCheckReservedLock, FileControl, FileSectorSize,
                              FileDeviceCharacteristics, FileShmMap, FileShmLock, FileShmBarrier, FileShmUnmap,
                              FileFetch, FileUnfetch};
    });
    return &g_storeFileMethods;
}

// Whether a journal opened for a transaction may be begun: nothing is at its name, or the store's
// own leftover. Anything else would be written over and deleted at the commit.
bool JournalMayBegin(const std::string& journalPath, std::string& why) {
    ReadFile existing(journalPath);
    if (!existing.Ok() || BlankLeftover(existing)) return true;
    why = "the file " + journalPath +
          " beside it, where SQLite keeps the store's rollback journal while it writes, is not the store's; nothing is "
          "written while it is there (move it away)";
    return false;
}

int StoreOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    const bool journal = name != nullptr && (flags & SQLITE_OPEN_MAIN_JOURNAL);
    if (journal && (flags & SQLITE_OPEN_READWRITE)) {
        const std::string dbPath = WithoutSuffix(name, kJournalSuffix);
        std::string why;
        if (flags & SQLITE_OPEN_CREATE) {
            // A transaction's journal, about to be written.
            if (!JournalMayBegin(name, why)) {
                NoteRefusal(dbPath, why);
                return SQLITE_CANTOPEN;
            }
            std::lock_guard<std::mutex> hold(recordsLock);
            Records().deletable.insert(name);
        } else {
            // A hot journal about to be applied.
            if (!JournalBelongs(name, dbPath, why)) {
                NoteRefusal(dbPath, why + "; it was not applied, and both are left as they are (move the journal away)");
                return SQLITE_CANTOPEN;
            }
            std::lock_guard<std::mutex> hold(recordsLock);
            Records().applied.insert(dbPath);
            Records().deletable.insert(name);
        }
    }
    if (name != nullptr && (flags & SQLITE_OPEN_WAL)) {
        const std::string dbPath = WithoutSuffix(name, kLogSuffix);
        if (!FileUsesLog(dbPath)) {
            NoteRefusal(dbPath, std::string("the write-ahead log ") + name +
                                    " beside it belongs to another file; it was not applied, and both are left as "
                                    "they are (move the log away)");
            return SQLITE_CANTOPEN;
        }
    }
    if (!(flags & SQLITE_OPEN_MAIN_DB) && !journal) return g_host->xOpen(g_host, name, file, flags, outFlags);
    // A store file or a journal: its record first, the host's file after it.
    auto* store = reinterpret_cast<OpenStoreFile*>(file);
    store->base.pMethods = nullptr;
    store->host = reinterpret_cast<sqlite3_file*>(store + 1);
    store->name = name;
    store->journal = journal;
    const int rc = g_host->xOpen(g_host, name, store->host, flags, outFlags);
    if (store->host->pMethods == nullptr) return rc;
    // Set even when the open failed: SQLite then calls the close, which the host's file needs.
    store->base.pMethods = StoreFileMethods(store->host->pMethods);
    if (!journal) {
        std::lock_guard<std::mutex> hold(recordsLock);
        OpenStoreFiles().push_back(store);
    }
    return rc;
}

// A journal is deleted only when it is the store's own (MayDelete); SQLite goes on as if a
// leftover it meant to delete were not there, and the next transaction is refused while it is.
int StoreDelete(sqlite3_vfs*, const char* name, int syncDir) {
    if (name != nullptr && HasSuffix(name, kJournalSuffix) && !MayDelete(name)) {
        NoteRefusal(WithoutSuffix(name, kJournalSuffix),
                    std::string("the file ") + name +
                        " beside it, where SQLite keeps the store's rollback journal, cannot be shown to be the store's "
                        "own journal; it was not applied, and both are left as they are (move it away)");
        return SQLITE_IOERR_DELETE;
    }
    return g_host->xDelete(g_host, name, syncDir);
}

// Every other call is the host's.
int StoreAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return g_host->xAccess(g_host, name, flags, out); }
int StoreFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_host->xFullPathname(g_host, name, size, out);
}
void* StoreDlOpen(sqlite3_vfs*, const char* name) { return g_host->xDlOpen(g_host, name); }
void StoreDlError(sqlite3_vfs*, int size, char* out) { g_host->xDlError(g_host, size, out); }
void (*StoreDlSym(sqlite3_vfs*, void* library, const char* symbol))(void) { return g_host->xDlSym(g_host, library, symbol); }
void StoreDlClose(sqlite3_vfs*, void* library) { g_host->xDlClose(g_host, library); }
int StoreRandomness(sqlite3_vfs*, int size, char* out) { return g_host->xRandomness(g_host, size, out); }
int StoreSleep(sqlite3_vfs*, int microseconds) { return g_host->xSleep(g_host, microseconds); }
int StoreCurrentTime(sqlite3_vfs*, double* now) { return g_host->xCurrentTime(g_host, now); }
int StoreGetLastError(sqlite3_vfs*, int size, char* out) { return g_host->xGetLastError(g_host, size, out); }
int StoreCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) { return g_host->xCurrentTimeInt64(g_host, now); }

}  // namespace

const char* StoreVfsName() {
    static const bool registered = [] {
        // Before SQLite starts (finding a file system starts it): without counting its memory,
        // SQLite takes no lock of the whole process for each allocation, which the store's
        // integrity check, in a thread of its own, and the open's first read would contend for.
        // When SQLite was started already this changes nothing.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        // No page cache room set aside for each connection when it opens: a store of a few pages
        // would touch (and fault in) the whole room for nothing. Each page read takes its own.
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        g_host = sqlite3_vfs_find(nullptr);
        if (g_host == nullptr || g_host->iVersion < 2) return false;
        g_store.iVersion = 2;
        g_store.szOsFile = int(sizeof(OpenStoreFile)) + g_host->szOsFile;
        g_store.mxPathname = g_host->mxPathname;
        g_store.zName = kVfsName;
        g_store.xOpen = StoreOpen;
        g_store.xDelete = StoreDelete;
        g_store.xAccess = StoreAccess;
        g_store.xFullPathname = StoreFullPathname;
        g_store.xDlOpen = StoreDlOpen;
        g_store.xDlError = StoreDlError;
        g_store.xDlSym = StoreDlSym;
        g_store.xDlClose = StoreDlClose;
        g_store.xRandomness = StoreRandomness;
        g_store.xSleep = StoreSleep;
        g_store.xCurrentTime = StoreCurrentTime;
        g_store.xGetLastError = StoreGetLastError;
        g_store.xCurrentTimeInt64 = StoreCurrentTimeInt64;
        return sqlite3_vfs_register(&g_store, 0) == SQLITE_OK;
    }();
    return registered ? kVfsName : nullptr;
}

std::string TakeRefusedLeftover(const std::string& dbPath) {
    std::lock_guard<std::mutex> hold(recordsLock);
    auto& refusals = Records().refusals;
    auto found = refusals.find(dbPath);
    if (found == refusals.end()) return {};
    std::string why = std::move(found->second);
    refusals.erase(found);
    return why;
}

uint32_t TakeJournalNonce(const std::string& dbPath) {
    std::lock_guard<std::mutex> hold(recordsLock);
    auto& nonces = Records().nonces;
    auto found = nonces.find(dbPath);
    if (found == nonces.end()) return 0;
    const uint32_t nonce = found->second;
    nonces.erase(found);
    return nonce;
}

bool TakeAppliedJournal(const std::string& dbPath) {
    std::lock_guard<std::mutex> hold(recordsLock);
    return Records().applied.erase(dbPath) != 0;
}

LeftoverJournal RemoveLeftoverJournal(const std::string& dbPath, std::string& why) {
    const std::string journalPath = dbPath + kJournalSuffix;
    ReadFile journal(journalPath);
    if (!journal.Ok()) return LeftoverJournal::None;
    if (!BlankLeftover(journal)) {
        JournalMayBegin(journalPath, why);
        return LeftoverJournal::Foreign;
    }
    if (unlink(journalPath.c_str()) != 0 && errno != ENOENT) {
        why = "cannot remove the store's leftover journal " + journalPath + ": " + std::strerror(errno);
        return LeftoverJournal::Foreign;
    }
    return LeftoverJournal::Removed;
}

}  // namespace dev
