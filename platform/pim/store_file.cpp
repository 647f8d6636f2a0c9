// The store's file: what the path names is looked at before SQLite sees it and before every
// write, and the open runs its checks in order, reading only, before anything is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <vector>

#include "pim/store_check_record.h"
#include "pim/store_read.h"
#include "pim/store_schema.h"
#include "pim/store_location.h"
#include "pim/store_statement.h"
#include "pim/store_vfs.h"
#include "pim/task_store.h"

namespace dev {

namespace {

// A file and the folders made for it, removed again unless the store is finished.
class NewStoreFile {
public:
    ~NewStoreFile() {
        if (kept_) return;
        if (fileMade_) {
            unlink(path_.c_str());
            unlink((path_ + "-journal").c_str());  // the failed creation's own journal
        }
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) rmdir(folder->c_str());
    }
    // The file was missing: what is made from here on is taken away unless kept.
    void Missing(const std::string& path) {
        path_ = path;
        missing_ = true;
    }
    void FolderMade(const std::string& folder) { folders_.push_back(folder); }
    void FileMade() { fileMade_ = true; }
    bool WasMissing() const { return missing_; }
    void Keep() { kept_ = true; }

private:
    std::string path_;
    std::vector<std::string> folders_;
    bool missing_ = false;
    bool fileMade_ = false;
    bool kept_ = false;
};

// Creates the missing folders of path's parent, each with mode 0700; made keeps them, so that
// a creation that fails can take them away again.
bool MakeParentFolders(const std::string& path, NewStoreFile& made, std::string& why) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) == 0) {
            made.FolderMade(folder);
            continue;
        }
        if (errno == EEXIST) continue;
        why = "cannot create the folder " + folder + ": " + SystemError(errno);
        return false;
    }
    return true;
}

// SQLite's locks and its journal belong to a name, not to the file: writes through two names of
// one file do not see each other's locks, and one can undo the other's.
std::string LinkedReason(nlink_t links) {
    return "the file has " + std::to_string(links) +
           " hard links, and writes through two of its names can undo each other; copy it to a single name "
           "(cp FILE NEW && mv NEW FILE) to use it";
}

// Whether the file's mode lets this process write it. The owner's bits decide for the owner,
// whatever its privileges: a store made read-only stays read-only for it.
bool ModeLetsWrite(const std::string& path, const struct stat& st) {
    if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) != 0;
    return access(path.c_str(), W_OK) == 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A journal or log already at the names SQLite would use beside a new store would be taken
// for the new store's own.
bool NoLeftoversBeside(const std::string& path, std::string& why) {
    for (const char* suffix : {"-journal", "-wal"}) {
        struct stat st {};
        const std::string leftover = path + suffix;
        if (lstat(leftover.c_str(), &st) == 0) {
            why = "a file " + leftover + " is already beside it, which SQLite would take for the store's own; move it away";
            return false;
        }
    }
    return true;
}

// The path names a symbolic link whose target is missing: creating the file would follow it.
std::string DanglingLinkReason(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) return "cannot create the file: " + SystemError(EEXIST);
    target[n] = 0;
    return std::string("it is a symbolic link to ") + target + ", which does not exist";
}

// Makes sure a file exists at path before SQLite sees it: a new one is made empty with mode
// 0600; an existing one must be a regular file of one name that this process may read and
// write, in a folder where the store can make its journal.
// With Reading, a file that cannot be written is taken for reading only (readOnlyOpen).
bool PrepareFile(const std::string& path, StoreOpenMode mode, StoreUse use, NewStoreFile& made, bool& readOnlyOpen,
                 std::string& why) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            why = SystemError(errno);
            return false;
        }
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            why = DanglingLinkReason(path);
            return false;
        }
        if (mode == StoreOpenMode::ExistingOnly) {
            why = "there is no file at that path";
            return false;
        }
        made.Missing(path);
        if (!MakeParentFolders(path, made, why) || !NoLeftoversBeside(path, why)) return false;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            why = "cannot create the file: " + SystemError(errno);
            return false;
        }
        made.FileMade();
        close(fd);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "it is a directory, not a file";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return false;
    }
    if (st.st_nlink > 1) {
        why = LinkedReason(st.st_nlink);
        return false;
    }
    // A store only read may be one that cannot be written: it is then opened read-only.
    auto readOnly = [&](std::string reason) {
        if (use != StoreUse::Reading) {
            why = std::move(reason);
            return false;
        }
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            why = "cannot open it for reading: " + SystemError(errno);
            return false;
        }
        close(fd);
        readOnlyOpen = true;
        return true;
    };
    if (!ModeLetsWrite(path, st)) return readOnly("its mode does not let it be written");
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return readOnly("cannot open it for reading and writing: " + SystemError(errno));
    close(fd);
    const std::string folder = FolderOf(path);
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return readOnly("its folder " + folder + " cannot be written (" + SystemError(errno) +
                        "), and the store writes its journal there while it saves");
    // An empty file may have a journal beside it from its own creation, which SQLite removes or
    // applies (store_vfs.cpp pairs it).
    return true;
}

}  // namespace

StoreFileState TaskStore::CheckFile(std::string& why) const {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            why = "the file was deleted or moved away while open; nothing is written until it is back";
            return StoreFileState::Gone;
        }
        why = "the file cannot be looked at: " + SystemError(errno);
        return StoreFileState::Unknown;
    }
    if (st.st_dev != device_ || st.st_ino != inode_) {
        why = "another file has replaced the one that was open; nothing is written until the store is read again";
        return StoreFileState::Replaced;
    }
    if (st.st_nlink > 1) {
        why = LinkedReason(st.st_nlink) + "; nothing is written until then";
        return StoreFileState::Linked;
    }
    if (!ModeLetsWrite(path_, st)) {
        why = "the file was made read-only; nothing is written until it may be written again";
        return StoreFileState::ReadOnly;
    }
    return StoreFileState::Same;
}

// A transaction of the store's own, under its write lock: whether it begins on the file the record
// vouches for.
void TaskStore::LookBeforeWrite() {
    writingOnVouched_ = false;
    if (!vouched_) return;
    StoreFileLook now;
    writingOnVouched_ = LookAtStoreFile(db_, path_, now) && now == vouched_->look;
    if (!writingOnVouched_) vouched_.reset();
}

// After a commit on the vouched file, the record vouches for the file as this commit left it: one
// transaction since (the change counter one up), and that one this store's (the file names its
// journal). Anything else, and the record is left to fail the next open's comparison.
void TaskStore::VouchAfterCommit(StoreResult committed) {
    const bool began = writingOnVouched_;
    writingOnVouched_ = false;
    if (!vouched_) return;
    StoreFileLook now;
    const StoreFileLook& before = vouched_->look;
    if (!began || committed != StoreResult::Ok || !LookAtStoreFile(db_, path_, now) || now.device != before.device ||
        now.inode != before.inode || now.changeCounter != before.changeCounter + 1 || now.identity != uint32_t(marker_)) {
        vouched_.reset();
        return;
    }
    const StoreCheckRecord record{now, vouched_->checkedAt, vouched_->writesSince + 1};
    if (WriteStoreCheckRecord(record))
        vouched_ = record;
    else
        vouched_.reset();
}

bool TaskStore::CheckBeforeWrite(std::string& why) const {
    if (readOnly_) {
        why = "the store was opened for reading only";
        return false;
    }
    return CheckFile(why) == StoreFileState::Same;
}

// An open of the store's file: its checks one after another, each reading only, in the order in
// which what they find is reported. The integrity check runs beside the others on a large file;
// its verdict comes first in what the open says, as the check comes first. A check that refuses
// the file leaves why and closes the connection untouched.
class StoreOpening {
public:
    StoreOpening(const std::string& path, StoreOpenMode mode, StoreReadAhead readAhead, StoreUse use,
                 StoreCheck check, NewStoreFile& made)
        : path_(path), mode_(mode), readAhead_(readAhead), use_(use), check_(check), made_(made) {}
    ~StoreOpening() {
        if (!handedOver_) sqlite3_close_v2(db_);
    }
    StoreOpening(const StoreOpening&) = delete;
    StoreOpening& operator=(const StoreOpening&) = delete;

    std::unique_ptr<TaskStore> Run(std::string& why) {
        if (!PrepareThePath() || !OpenConnection()) return Refused(why);
        BeginHeaderRead();
        if (!ReadVersion()) return Refused(why);
        if (!CheckIsVouchedFor()) StartIntegrityCheck();
        if (!CheckHeader() || !CheckSize() || !UseRollbackJournal()) return Refused(why);
        const bool upgrade = version_ < kStoreSchemaVersion || marker_ == 0;
        if (readOnly_ && version_ < kStoreSchemaVersion) {
            Refuse("its schema is of an older version (" + std::to_string(version_) +
                   "), which cannot be brought up to date while the file cannot be written");
            return Refused(why);
        }
        std::unique_ptr<TaskStore> store(new TaskStore(db_, path_, opened_.st_dev, opened_.st_ino));
        handedOver_ = true;  // the store closes the connection from here on
        store->marker_ = int32_t(marker_);
        store->readOnly_ = readOnly_;
        const bool checkedHere = opened_.st_size < kCheckAsideSize;
        if (!store->Execute(checkedHere ? kOpenCacheSize : kStoreCacheSize, why)) return nullptr;
        store->MakeStatements();
        if (readAhead_ == StoreReadAhead::Tasks && (readOnly_ || !upgrade)) store->ReadAhead();
        const bool passed = CheckPassed();
        EndHeaderRead();
        // The store's own cache before anything is written: a write that outgrew the open's small
        // cache would spill its pages into the file before its commit.
        if (checkedHere && !store->Execute(kStoreCacheSize, why)) return nullptr;
        if (!passed) {
            why = checkFailure_;
            return nullptr;
        }
        if (readOnly_) return Vouched(std::move(store));
        if (!RemoveLeftover(*store, why)) return nullptr;
        // With a rollback journal a transaction is committed when its journal is deleted: EXTRA also
        // syncs the folder after that, so a commit survives a power cut right after it.
        if (!store->Execute("PRAGMA synchronous = EXTRA", why)) return nullptr;
        if (upgrade && !store->UpgradeSchema(why)) return nullptr;
        return Vouched(std::move(store));
    }

private:
    // The path names a regular file of one name this process may read and write, or a new one.
    bool PrepareThePath() {
        if (!path_.empty()) return PrepareFile(path_, mode_, use_, made_, readOnly_, why_);
        why_ = "no store path was given";
        return false;
    }

    bool OpenConnection() {
        const int access = readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
        const int rc = sqlite3_open_v2(path_.c_str(), &db_, access | SQLITE_OPEN_NOMUTEX, StoreVfsName());
        if (rc != SQLITE_OK)
            return Fail(std::string("SQLite cannot open it: ") + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
        sqlite3_busy_timeout(db_, StoreBusyTimeout());
        sqlite3_extended_result_codes(db_, 1);
        // A write-ahead log beside a store of the first version is folded in once, by the switch
        // to the rollback journal after every check has passed, never by a close: a store refused
        // keeps its file and its log as they were.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        const char* fullName = sqlite3_db_filename(db_, "main");
        sqliteName_ = fullName ? fullName : path_;
        return true;
    }

    // The first read of the file; a journal beside it that SQLite would apply is paired with it here.
    // The header's checks, the first read of the tasks and the integrity check read in one
    // transaction: each read of its own would take and give up the file's lock, and look for a
    // journal and a log beside it, again. It ends before anything is written (an empty file's
    // encoding, a log folded in, a leftover journal removed, an upgrade).
    void BeginHeaderRead() { headerRead_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK; }
    void EndHeaderRead() {
        if (headerRead_ && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        headerRead_ = false;
    }

    bool ReadVersion() { return QueryInt(db_, "PRAGMA user_version", version_, detail_) || Fail(ReadFailureNow()); }

    // With StoreCheck::UnlessRecorded, a file its record vouches for (unchanged since a full check
    // passed, by every mark a look sees) is taken as checked. A journal applied by the first read
    // always has the full check run.
    bool CheckIsVouchedFor() {
        if (check_ != StoreCheck::UnlessRecorded) return false;
        journalApplied_ = TakeAppliedJournal(sqliteName_);
        looked_ = LookAtStoreFile(db_, path_, look_);
        if (!looked_ || journalApplied_ || look_.size == 0) return false;
        StoreCheckRecord record;
        if (!ReadStoreCheckRecord(look_.device, look_.inode, record) ||
            !CheckRecordVouches(record, look_, int64_t(time(nullptr))))
            return false;
        vouchedBy_ = record;
        checked_ = true;  // and passed: checkFailure_ stays empty
        return true;
    }

    // The store, with the record of the check that vouches for it: the one that let the check be
    // skipped, or a new one when the full check passed on the file as it still is (nothing folded,
    // upgraded or rolled back, no other program's commit since the look before the check; a journal
    // the first read applied came before that look, and the full check after it).
    std::unique_ptr<TaskStore> Vouched(std::unique_ptr<TaskStore> store) {
        store->checkedAtOpen_ = !vouchedBy_;
        if (check_ != StoreCheck::UnlessRecorded || !looked_) return store;
        if (vouchedBy_) {
            store->vouched_ = vouchedBy_;
            return store;
        }
        StoreFileLook now;
        if (!LookAtStoreFile(db_, path_, now) || !(now == look_) || now.size == 0) return store;
        const StoreCheckRecord record{now, int64_t(time(nullptr)), 0};
        if (WriteStoreCheckRecord(record)) store->vouched_ = record;
        return store;
    }

    void StartIntegrityCheck() {
        struct stat found {};
        const bool large = stat(sqliteName_.c_str(), &found) == 0 && found.st_size >= kCheckAsideSize;
        background_ = std::make_unique<IntegrityCheck>(sqliteName_, StoreBusyTimeout(), large);
    }

    // The header and the schema say it is a store of ours that this build knows and may write; the
    // path still names the file SQLite has open, which every write checks after.
    bool CheckHeader() {
        if (version_ > kStoreSchemaVersion)
            return Refuse("it was written by a newer version (schema " + std::to_string(version_) +
                          ", this build knows up to " + std::to_string(kStoreSchemaVersion) + ")");
        if (version_ < 0)
            return Refuse("its schema version " + std::to_string(version_) + " is not one of a task store");
        std::string why;
        if (!SchemaIsOurs(db_, version_, why)) return Refuse(why);
        if (!readOnly_ && sqlite3_db_readonly(db_, "main") == 1) return Refuse("it cannot be written");
        if (!QueryInt(db_, "PRAGMA application_id", marker_, detail_)) return Refuse(ReadFailureNow());
        // An empty database that another program marked as its own is not a store to take over.
        if (version_ == 0 && marker_ != 0) return Refuse("it is an SQLite database of something else, not a task store");
        if (stat(path_.c_str(), &opened_) != 0)
            return Refuse("the file went away while it was opened: " + SystemError(errno));
        return true;
    }

    // An empty file becomes a store: it keeps its texts in the interfaces' own encoding, so they
    // pass unchanged, in pages of kStorePageSize.
    bool CheckSize() {
        int64_t pages = 0;
        if (!QueryInt(db_, "PRAGMA page_count", pages, detail_)) return Refuse(ReadFailureNow());
        if (pages != 0) return true;
        if (!CheckPassed()) return Fail(checkFailure_);
        if (readOnly_) return Fail("it is empty, and cannot be made a store while it cannot be written");
        EndHeaderRead();
        char* error = nullptr;
        sqlite3_exec(db_, "PRAGMA encoding = 'UTF-16le'", nullptr, nullptr, &error);
        sqlite3_free(error);
        error = nullptr;
        sqlite3_exec(db_, kStorePageSize, nullptr, nullptr, &error);
        sqlite3_free(error);
        return true;
    }

    // A store of an older version kept a write-ahead log: it is folded into the file and the
    // store goes on with a rollback journal, which no log outlives.
    bool UseRollbackJournal() {
        std::string mode;
        if (!QueryText(db_, "PRAGMA journal_mode", mode, detail_)) return Refuse(ReadFailureNow());
        if (mode == "delete") return true;
        if (!CheckPassed()) return Fail(checkFailure_);
        if (readOnly_) return Fail("it keeps a write-ahead log, which cannot be folded into it while it cannot be written");
        EndHeaderRead();
        if (QueryText(db_, "PRAGMA journal_mode = DELETE", mode, detail_) && mode == "delete") return true;
        if (sqlite3_errcode(db_) == SQLITE_FULL) return Fail("the disk is full");
        return Fail("another program still uses its write-ahead log; close it and try again" +
                    (detail_.empty() ? std::string() : " (" + detail_ + ")"));
    }

    // The integrity check's verdict, waited for once: true when it passed, else checkFailure_ says
    // why.
    bool CheckPassed() {
        if (checked_) return checkFailure_.empty();
        checked_ = true;
        bool ran = false;
        std::string verdict, failure;
        if (!background_->Wait(marker_, ran, verdict, failure)) {
            ran = QueryText(db_, "PRAGMA quick_check", verdict, detail_);
            if (!ran) failure = ReadFailure(db_);
        }
        if (!ran) {
            const std::string refused = TakeRefusedLeftover(sqliteName_);
            checkFailure_ = refused.empty() ? failure : refused;
        } else if (verdict != "ok") {
            checkFailure_ = "it fails its integrity check: " + CheckReportLine(verdict);
        } else if (TakeAppliedJournal(sqliteName_) || journalApplied_) {
            // A journal was applied: the full check also compares every index with its table.
            if (!QueryText(db_, "PRAGMA integrity_check", verdict, detail_))
                checkFailure_ = ReadFailure(db_);
            else if (verdict != "ok")
                checkFailure_ = "its rollback journal was applied, and then it fails its integrity check: " +
                                CheckReportLine(verdict);
        }
        return checkFailure_.empty();
    }

    // A journal beside the file that SQLite would not apply: the store's own leftover is removed,
    // anything else refuses the store. Looked at under the store's write lock, so that another
    // connection's live transaction, whose journal is not hot, is waited for (up to the busy
    // timeout; after it, the journal is that transaction's and is left to it), never taken for a
    // leftover.
    bool RemoveLeftover(TaskStore& store, std::string& why) {
        struct stat st {};
        if (lstat((sqliteName_ + "-journal").c_str(), &st) != 0) return true;
        const int begun = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if ((begun & 0xff) == SQLITE_BUSY) return true;  // another connection's live transaction holds it
        if (begun != SQLITE_OK) {
            why = store.WriteFailure();
            return false;
        }
        const LeftoverJournal found = RemoveLeftoverJournal(sqliteName_, why);
        std::string ignored;
        store.Execute("ROLLBACK", ignored);
        return found != LeftoverJournal::Foreign;
    }

    // Why a read failed: a journal or log beside the file that was refused, else SQLite's reason.
    std::string ReadFailureNow() {
        std::string refused = TakeRefusedLeftover(sqliteName_);
        return refused.empty() ? ReadFailure(db_) : refused;
    }

    bool Fail(std::string reason) {
        why_ = std::move(reason);
        return false;
    }
    // A refusal after the integrity check began: a file that fails the check is refused for that.
    bool Refuse(std::string reason) { return Fail(CheckPassed() ? std::move(reason) : checkFailure_); }

    std::unique_ptr<TaskStore> Refused(std::string& why) {
        why = why_;
        return nullptr;
    }

    const std::string& path_;
    const StoreOpenMode mode_;
    const StoreReadAhead readAhead_;
    const StoreUse use_;
    const StoreCheck check_;
    NewStoreFile& made_;
    bool readOnly_ = false;  // a store only read, which cannot be written
    sqlite3* db_ = nullptr;
    bool handedOver_ = false;
    bool headerRead_ = false;
    std::string sqliteName_;
    std::unique_ptr<IntegrityCheck> background_;
    int64_t version_ = 0;
    int64_t marker_ = 0;
    struct stat opened_ {};  // the file SQLite has open, named by the path
    bool checked_ = false;
    bool journalApplied_ = false;  // by the first read, when the check was to be skipped
    bool looked_ = false;
    StoreFileLook look_;  // the file before its check
    std::optional<StoreCheckRecord> vouchedBy_;
    std::string checkFailure_;
    std::string detail_;
    std::string why_;
};

std::unique_ptr<TaskStore> TaskStore::Open(const std::string& path, std::string& why, StoreOpenMode openMode,
                                           StoreReadAhead readAhead, StoreUse use, StoreCheck check) {
    NewStoreFile made;
    std::string reason;
    std::unique_ptr<TaskStore> store = StoreOpening(path, openMode, readAhead, use, check, made).Run(reason);
    if (store) {
        made.Keep();
        return store;
    }
    why = reason + (made.WasMissing() ? "; nothing was made" : "; the file is left as it was");
    return nullptr;
}

}  // namespace dev
