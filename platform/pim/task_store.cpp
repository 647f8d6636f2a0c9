// The task store on SQLite. The file is checked before anything is written to it: a file that
// fails a check is closed untouched. Every value is bound; no text ever becomes SQL.
#include "pim/task_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <thread>

#include "kernel/clock.h"
#include "pim/store_location.h"
#include "pim/store_vfs.h"

namespace dev {

enum class FieldRows : int { Ok, Failed, OidOutOfRange, TooLong };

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

namespace {

// Each step takes the schema from the version before it to its own.
struct SchemaStep {
    int version;
    const char* sql;
};
constexpr SchemaStep kSchemaSteps[] = {
    {1,
     "CREATE TABLE tasks ("
     " oid INTEGER PRIMARY KEY AUTOINCREMENT CHECK (oid <> 0 AND oid BETWEEN -2147483648 AND 2147483647),"
     " subject TEXT NOT NULL DEFAULT '',"
     " categories TEXT NOT NULL DEFAULT '',"
     " note TEXT NOT NULL DEFAULT '',"
     " due REAL,"
     " start REAL,"
     " reminder REAL,"
     " reminder_set INTEGER NOT NULL DEFAULT 0,"
     " complete INTEGER NOT NULL DEFAULT 0,"
     " completed REAL,"
     " importance INTEGER NOT NULL DEFAULT 1)"},
    // The task known outside the device: its UID (a random UUID for each task there is), when it
    // was made and last changed (UTC seconds since 1970) and its SEQUENCE, its last iCalendar
    // text, and a record of each deletion for a sync to read. One transaction with the rest of
    // the upgrade.
    {2,
     "ALTER TABLE tasks ADD COLUMN uid TEXT NOT NULL DEFAULT '';"
     "ALTER TABLE tasks ADD COLUMN created INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE tasks ADD COLUMN modified INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE tasks ADD COLUMN sequence INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE tasks ADD COLUMN ical TEXT NOT NULL DEFAULT '';"
     "UPDATE tasks SET uid = lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' ||"
     " substr(hex(randomblob(2)), 2) || '-' || substr('89ab', 1 + abs(random() % 4), 1) ||"
     " substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6))),"
     " created = CAST(strftime('%s', 'now') AS INTEGER), modified = CAST(strftime('%s', 'now') AS INTEGER);"
     "CREATE UNIQUE INDEX tasks_by_uid ON tasks (uid);"
     "CREATE TABLE deletions (uid TEXT PRIMARY KEY, deleted INTEGER NOT NULL)"},
    // A sync with one calendar collection: the collection (the URL given, the collection found
    // from it, the token of the last complete sync, whether the server reports changes, when the
    // first sync began), and for each task it holds, its resource, the ETag and the text both
    // sides last agreed on.
    {3,
     "CREATE TABLE sync_collection (one INTEGER PRIMARY KEY CHECK (one = 1), given TEXT NOT NULL, url TEXT NOT NULL,"
     " token TEXT NOT NULL DEFAULT '', reports_changes INTEGER NOT NULL DEFAULT 0, started INTEGER NOT NULL);"
     "CREATE TABLE sync_items (uid TEXT PRIMARY KEY, href TEXT NOT NULL UNIQUE, etag TEXT NOT NULL, base TEXT NOT NULL,"
     " task_sequence INTEGER NOT NULL DEFAULT 0, task_modified INTEGER NOT NULL DEFAULT 0)"},
    // The reminders: each task's answers as its alarm carries them (when it was acknowledged,
    // when its snooze alarm goes off; UTC seconds, 0: none), and up to when reminders have been
    // looked at on this machine.
    {4,
     "ALTER TABLE tasks ADD COLUMN reminder_acknowledged INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE tasks ADD COLUMN reminder_snoozed INTEGER NOT NULL DEFAULT 0;"
     "CREATE TABLE reminders_seen (one INTEGER PRIMARY KEY CHECK (one = 1), seen INTEGER NOT NULL)"},
};
static_assert(sizeof(kSchemaSteps) / sizeof(kSchemaSteps[0]) == kStoreSchemaVersion);

// The tasks table's columns, named once: every statement is made from this table, its values are
// bound by these names (":subject") and read by their place in it. The device's fields come
// first; the fill reads those only.
enum TaskColumn {
    kOid, kSubject, kCategories, kNote, kDue, kStart, kReminder, kReminderSet, kComplete, kCompleted, kImportance,
    kUid, kCreated, kModified, kSequence, kIcal, kReminderAcknowledged, kReminderSnoozed, kColumnCount
};
constexpr const char* kColumnNames[kColumnCount] = {
    "oid", "subject", "categories", "note", "due", "start", "reminder", "reminder_set", "complete", "completed",
    "importance", "uid", "created", "modified", "sequence", "ical", "reminder_acknowledged", "reminder_snoozed"};
constexpr int kFieldColumns = kImportance + 1;

// "a, b, c" for the columns [first, end).
std::string ColumnList(int first, int end, const char* prefix = "") {
    std::string list;
    for (int c = first; c < end; ++c) list += (c > first ? ", " : "") + std::string(prefix) + kColumnNames[c];
    return list;
}

// "a = :a, b = :b" for the columns [first, end).
std::string Assignments(int first, int end) {
    std::string list;
    for (int c = first; c < end; ++c)
        list += (c > first ? ", " : "") + std::string(kColumnNames[c]) + " = :" + kColumnNames[c];
    return list;
}

std::string SystemError(int error) { return std::strerror(error); }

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
bool PrepareFile(const std::string& path, StoreOpenMode mode, NewStoreFile& made, std::string& why) {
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
    if (!ModeLetsWrite(path, st)) {
        why = "its mode does not let it be written";
        return false;
    }
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open it for reading and writing: " + SystemError(errno);
        return false;
    }
    close(fd);
    const std::string folder = FolderOf(path);
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        why = "its folder " + folder + " cannot be written (" + SystemError(errno) +
              "), and the store writes its journal there while it saves";
        return false;
    }
    if (st.st_size == 0 && !NoLeftoversBeside(path, why)) return false;
    return true;
}

std::u16string ColumnText(sqlite3_stmt* stmt, int column) {
    const void* text = sqlite3_column_text16(stmt, column);
    if (text == nullptr) return {};
    int bytes = sqlite3_column_bytes16(stmt, column);
    return std::u16string(static_cast<const char16_t*>(text), size_t(bytes) / sizeof(char16_t));
}

std::optional<DATE> ColumnDate(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(stmt, column);
}

// The text as it is stored: a surrogate without its other half is no character and cannot be
// kept in the file's UTF-8, so it becomes U+FFFD, the replacement character.
std::u16string WithPairedSurrogates(const std::u16string& text) {
    std::u16string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        char16_t c = out[i];
        bool high = c >= 0xD800 && c < 0xDC00, low = c >= 0xDC00 && c < 0xE000;
        if (high && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] < 0xE000) {
            ++i;  // a whole pair
        } else if (high || low) {
            out[i] = u'\uFFFD';
        }
    }
    return out;
}

void BindText(sqlite3_stmt* stmt, int index, const std::u16string& text) {
    const std::u16string stored = WithPairedSurrogates(text);
    sqlite3_bind_text16(stmt, index, stored.data(), int(stored.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

void BindDate(sqlite3_stmt* stmt, int index, const std::optional<DATE>& date) {
    if (date)
        sqlite3_bind_double(stmt, index, *date);
    else
        sqlite3_bind_null(stmt, index);
}

void BindUtf8(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// Binds each of the task's columns that the statement names as a parameter; params holds each
// column's parameter index in it (0: not a parameter).
void BindTaskValues(sqlite3_stmt* stmt, const int* params, const TaskRecord& task) {
    for (int c = 0; c < kColumnCount; ++c) {
        const int index = params[c];
        if (index == 0) continue;
        switch (TaskColumn(c)) {
        case kOid:
            if (task.oid == 0)
                sqlite3_bind_null(stmt, index);  // a new oid
            else
                sqlite3_bind_int64(stmt, index, task.oid);
            break;
        case kSubject: BindText(stmt, index, task.subject); break;
        case kCategories: BindText(stmt, index, task.categories); break;
        case kNote: BindText(stmt, index, task.note); break;
        case kDue: BindDate(stmt, index, task.due); break;
        case kStart: BindDate(stmt, index, task.start); break;
        case kReminder: BindDate(stmt, index, task.reminder); break;
        case kReminderSet: sqlite3_bind_int(stmt, index, task.reminderSet ? 1 : 0); break;
        case kComplete: sqlite3_bind_int(stmt, index, task.complete ? 1 : 0); break;
        case kCompleted: BindDate(stmt, index, task.completed); break;
        case kImportance: sqlite3_bind_int(stmt, index, task.importance); break;
        case kUid: BindUtf8(stmt, index, task.uid); break;
        case kCreated: sqlite3_bind_int64(stmt, index, task.created); break;
        case kModified: sqlite3_bind_int64(stmt, index, task.modified); break;
        case kSequence: sqlite3_bind_int64(stmt, index, task.sequence); break;
        case kIcal: BindUtf8(stmt, index, task.ical); break;
        case kReminderAcknowledged: sqlite3_bind_int64(stmt, index, task.reminderAcknowledged); break;
        case kReminderSnoozed: sqlite3_bind_int64(stmt, index, task.reminderSnoozed); break;
        case kColumnCount: break;
        }
    }
}

std::string ColumnUtf8(sqlite3_stmt* stmt, int column) {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(stmt, column))) : "";
}

// An oid as the file holds it, in 64 bits: one outside the 32 bits of an oid is refused, never
// cut to one that may be another task's.
bool ColumnOid(sqlite3_stmt* stmt, int column, LONG& oid, std::string& why) {
    const sqlite3_int64 stored = sqlite3_column_int64(stmt, column);
    if (stored < std::numeric_limits<LONG>::min() || stored > std::numeric_limits<LONG>::max() || stored == 0) {
        why = "it holds a task with the oid " + std::to_string(stored) + ", which is not a task store's oid";
        return false;
    }
    oid = LONG(stored);
    return true;
}

// A row of a statement that selects every column, in the table's order.
TaskRecord ReadTask(sqlite3_stmt* stmt) {
    TaskRecord task;
    task.oid = LONG(sqlite3_column_int64(stmt, kOid));  // in range: ColumnOid has looked at it
    task.subject = ColumnText(stmt, kSubject);
    task.categories = ColumnText(stmt, kCategories);
    task.note = ColumnText(stmt, kNote);
    task.due = ColumnDate(stmt, kDue);
    task.start = ColumnDate(stmt, kStart);
    task.reminder = ColumnDate(stmt, kReminder);
    task.reminderSet = sqlite3_column_int(stmt, kReminderSet) != 0;
    task.complete = sqlite3_column_int(stmt, kComplete) != 0;
    task.completed = ColumnDate(stmt, kCompleted);
    task.importance = LONG(sqlite3_column_int(stmt, kImportance));
    task.uid = ColumnUtf8(stmt, kUid);
    task.created = sqlite3_column_int64(stmt, kCreated);
    task.modified = sqlite3_column_int64(stmt, kModified);
    task.sequence = sqlite3_column_int64(stmt, kSequence);
    task.ical = ColumnUtf8(stmt, kIcal);
    task.reminderAcknowledged = sqlite3_column_int64(stmt, kReminderAcknowledged);
    task.reminderSnoozed = sqlite3_column_int64(stmt, kReminderSnoozed);
    return task;
}


// Runs a query whose first column of its one row is an integer.
bool QueryInt(sqlite3* db, const char* sql, int64_t& value, std::string& why) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    if (rc != SQLITE_ROW) why = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW;
}

bool QueryText(sqlite3* db, const char* sql, std::string& value, std::string& why) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        value = text ? reinterpret_cast<const char*>(text) : "";
    } else {
        why = sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW;
}

// Why a read of the file failed, in one line.
std::string ReadFailure(sqlite3* db) {
    switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_NOTADB: return "it is not an SQLite database";
    case SQLITE_CORRUPT: return std::string("it is damaged: ") + sqlite3_errmsg(db);
    case SQLITE_FULL: return "the disk is full";
    case SQLITE_READONLY: return std::string("it cannot be written: ") + sqlite3_errmsg(db);
    default: return std::string("cannot read it: ") + sqlite3_errmsg(db);
    }
}

// SQLite's check reports one problem a line; the store's reason is one line.
std::string CheckReportLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    constexpr size_t kLongest = 160;
    if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
    return text;
}

constexpr char kStoreCacheSize[] = "PRAGMA cache_size = -256";  // in KiB
// What a task takes of the file at the least, and the most tasks or characters a read reserves
// room for ahead.
constexpr uint64_t kLeastTaskBytes = 64;
constexpr uint64_t kLargestReserve = uint64_t(1) << 26;
// From this size on a store's integrity check runs in a thread of its own; below it, starting the
// thread and a second connection would cost more than the check (about 1,000 tasks).
constexpr off_t kCheckAsideSize = 256 * 1024;

// PRAGMA quick_check on a connection of its own, in a thread of its own. On a large
// store the check reads every page, which takes about as long as reading the tasks: the open
// goes on with its other checks and its first read of the tasks meanwhile, and waits for the
// verdict before it writes anything or reports anything, so that what it decides and says is
// what it would have decided with the check run first.
class IntegrityCheck {
public:
    // With aside false nothing runs, and Wait leaves the check to the caller.
    IntegrityCheck(const std::string& sqliteName, int busyTimeout, bool aside) {
        if (!aside) return;
        // Read and write, though it only reads: on a read-only connection SQLite's check leaves the
        // tables' CHECK constraints unchecked.
        if (sqlite3_open_v2(sqliteName.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, StoreVfsName()) !=
            SQLITE_OK) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            return;
        }
        sqlite3_busy_timeout(db_, busyTimeout);
        sqlite3_extended_result_codes(db_, 1);
        // The check reads each page once: a small cache keeps the open's peak memory low.
        sqlite3_exec(db_, kStoreCacheSize, nullptr, nullptr, nullptr);
        thread_ = std::thread([this] { ran_ = QueryText(db_, "PRAGMA quick_check", verdict_, detail_); });
    }
    ~IntegrityCheck() {
        if (thread_.joinable()) {
            sqlite3_interrupt(db_);
            thread_.join();
        }
        Close();
    }
    IntegrityCheck(const IntegrityCheck&) = delete;
    IntegrityCheck& operator=(const IntegrityCheck&) = delete;

    // Waits for the check and closes its connection, which holds no lock after that. False when
    // it did not run on the file whose marker is given (its connection could not be opened, or
    // the path named another file by then): the caller runs the check itself. Otherwise ran says
    // whether the query ran, and verdict (when it did) or failure (when it did not) what it found.
    bool Wait(int64_t marker, bool& ran, std::string& verdict, std::string& failure) {
        if (!db_) return false;
        thread_.join();
        int64_t checked = 0;
        std::string ignored;
        const bool same = marker != 0 && QueryInt(db_, "PRAGMA application_id", checked, ignored) && checked == marker;
        ran = ran_;
        verdict = verdict_;
        if (!ran) failure = ReadFailure(db_);
        Close();
        return same;
    }

private:
    void Close() {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    sqlite3* db_ = nullptr;
    std::thread thread_;
    bool ran_ = false;
    std::string verdict_, detail_;
};

// The device's fields of the tasks with ?1 <= oid < ?2, for a read shared between two
// connections (see TopDownRead): both ask it alike.
std::string FieldRangeQuery() {
    return "SELECT " + ColumnList(0, kFieldColumns) + " FROM tasks WHERE oid >= ?1 AND oid < ?2 ORDER BY oid";
}

// The rows of a statement that selects the device's fields, added to the block: Failed when a
// step fails (the statement's connection says why), OidOutOfRange (why says which) or TooLong
// when the texts outgrow the block.
FieldRows ReadFieldRowsOf(sqlite3_stmt* stmt, TaskBlock& tasks, std::string& why) {
    // The texts are read in place from the row and copied once, into the block.
    auto text = [stmt](int column) {
        const void* p = sqlite3_column_text16(stmt, column);
        if (p == nullptr) return std::u16string_view();
        return std::u16string_view(static_cast<const char16_t*>(p),
                                   size_t(sqlite3_column_bytes16(stmt, column)) / sizeof(char16_t));
    };
    int rc;
    LONG oid = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!ColumnOid(stmt, kOid, oid, why)) return FieldRows::OidOutOfRange;
        const std::u16string_view subject = text(kSubject);
        const std::u16string_view categories = text(kCategories);
        const std::u16string_view note = text(kNote);
        if (!tasks.Add(oid, subject, categories, note, ColumnDate(stmt, kDue), ColumnDate(stmt, kStart),
                       ColumnDate(stmt, kReminder), sqlite3_column_int(stmt, kReminderSet) != 0,
                       sqlite3_column_int(stmt, kComplete) != 0, ColumnDate(stmt, kCompleted),
                       LONG(sqlite3_column_int(stmt, kImportance))))
            return FieldRows::TooLong;
    }
    return rc == SQLITE_DONE ? FieldRows::Ok : FieldRows::Failed;
}

struct StoreHeader {
    unsigned char bytes[100];
};

// The first 100 bytes of the store's file, read through the connection's own file while it
// holds its read lock: the change counter, page count, schema cookie and marker in them tell
// two connections whether they read the same store at the same commit.
bool ReadStoreHeader(sqlite3* db, StoreHeader& header) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr)
        return false;
    return file->pMethods->xRead(file, header.bytes, int(sizeof header.bytes), 0) == SQLITE_OK;
}

// From this file size on, a read of every task is shared between two connections (see
// ReadInTwo); below it, the second connection and its thread would cost more than they save.
constexpr uint64_t kSplitReadSize = 256 * 1024;

StoreReadSplit g_readSplit = StoreReadSplit::WhenProcessorsSpare;

// A read in two wants a processor for each connection and one for the open's integrity check.
bool SplitReadsAllowed() {
    switch (g_readSplit) {
    case StoreReadSplit::Never: return false;
    case StoreReadSplit::Always: return true;
    case StoreReadSplit::WhenProcessorsSpare: break;
    }
    static const bool spare = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 3;
    }();
    return spare;
}

// A read of every task in kSharedReadRanges ranges of oids, shared by two connections: the
// store's own takes them from the lowest up and the second one from the highest down, until
// they meet. The one on the faster processor so reads more, and neither waits long for the
// other.
constexpr int kSharedReadRanges = 16;

class RangeClaims {
public:
    // The next range from below or from above, or -1 when every range is taken.
    int Lowest() {
        std::lock_guard<std::mutex> lock(mutex_);
        return low_ <= high_ ? low_++ : -1;
    }
    int Highest() {
        std::lock_guard<std::mutex> lock(mutex_);
        return low_ <= high_ ? high_-- : -1;
    }

private:
    std::mutex mutex_;
    int low_ = 0;
    int high_ = kSharedReadRanges - 1;
};

// The first oid of each range, and one past the last one's: bounds[k] <= oid < bounds[k + 1].
// The oids are SQLite's 64-bit values, which a damaged store may hold beyond an oid's 32 bits:
// the arithmetic is done in 128 bits, and highest must be below the largest 64-bit value.
struct OidRanges {
    int64_t bounds[kSharedReadRanges + 1];
    OidRanges(int64_t lowest, int64_t highest) {
        const __int128 span = __int128(highest) - lowest + 1;
        for (int k = 0; k <= kSharedReadRanges; ++k) bounds[k] = int64_t(lowest + span * k / kSharedReadRanges);
    }
};

// The second connection's part, in a thread of its own: the ranges from the highest down, each
// into a block of its own. The caller holds a read lock on the store from before this starts
// until after Finish, and gives the file header it reads under that lock: the second connection
// reads only when its header is the same, and takes no lock it would have to wait for, since a
// writer waiting on the caller's lock would keep it waiting. A range it could not read is left
// to the caller.
class TopDownRead {
public:
    TopDownRead(const std::string& sqliteName, const StoreHeader* header, const OidRanges& ranges,
                RangeClaims& claims)
        : ranges_(ranges), claims_(claims) {
        if (header == nullptr) return;
        expected_ = *header;
        thread_ = std::thread([this, sqliteName] { Read(sqliteName); });
    }
    ~TopDownRead() { Finish(); }
    TopDownRead(const TopDownRead&) = delete;
    TopDownRead& operator=(const TopDownRead&) = delete;

    // Stops it taking more ranges (a range it is reading is read to its end).
    void Stop() { stop_.store(true); }
    // Waits for it and closes its connection.
    void Finish() {
        if (thread_.joinable()) thread_.join();
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    // A range it read, or null when it did not take it or could not read it (after Finish).
    const TaskBlock* Range(int k) const { return read_[k] ? &blocks_[k] : nullptr; }

private:
    void Read(const std::string& sqliteName) {
        if (sqlite3_open_v2(sqliteName.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, StoreVfsName()) !=
            SQLITE_OK)
            return;
        sqlite3_exec(db_, kStoreCacheSize, nullptr, nullptr, nullptr);
        const std::string sql = FieldRangeQuery();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return;
        }
        // The read lock is taken by the first read; the header is compared under it.
        StoreHeader found{};
        std::string ignored;
        int64_t count = 0;
        const bool same = QueryInt(db_, "SELECT count(*) FROM sqlite_schema", count, ignored) &&
                          ReadStoreHeader(db_, found) && std::memcmp(found.bytes, expected_.bytes, sizeof found.bytes) == 0;
        for (int k; same && !stop_.load() && (k = claims_.Highest()) >= 0;) {
            sqlite3_reset(stmt);
            sqlite3_bind_int64(stmt, 1, ranges_.bounds[k]);
            sqlite3_bind_int64(stmt, 2, ranges_.bounds[k + 1]);
            if (ReadFieldRowsOf(stmt, blocks_[k], ignored) != FieldRows::Ok) break;
            read_[k] = true;
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

    const OidRanges& ranges_;
    RangeClaims& claims_;
    StoreHeader expected_{};
    sqlite3* db_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    TaskBlock blocks_[kSharedReadRanges];
    bool read_[kSharedReadRanges] = {};
};

}  // namespace

void SetStoreReadSplit(StoreReadSplit split) { g_readSplit = split; }

std::string NewUuid() {
    unsigned char bytes[16] = {};
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        // No randomness from the kernel: the clock and the process stand in.
        const uint64_t a = uint64_t(time(nullptr)) ^ (uint64_t(getpid()) << 32), b = uint64_t(clock()) * 2654435761u;
        std::memcpy(bytes, &a, 8);
        std::memcpy(bytes + 8, &b, 8);
    }
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // the RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// A prepared statement, reset before each use.
// A statement prepared when it is first used: a run that only reads the list parses none of the
// statements that write.
class TaskStore::Statement {
public:
    Statement(sqlite3* db, std::string sql) : db_(db), sql_(std::move(sql)) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* Fresh() {
        if (stmt_ == nullptr && !Prepare()) return nullptr;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return stmt_;
    }
    void Done() {
        if (stmt_) sqlite3_reset(stmt_);
    }

    // Each column's parameter index in the statement, 0 for a column it does not bind.
    const int* Params() const { return params_; }

private:
    bool Prepare() {
        if (sqlite3_prepare_v3(db_, sql_.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            return false;
        }
        for (int c = 0; c < kColumnCount; ++c)
            params_[c] = sqlite3_bind_parameter_index(stmt_, (std::string(":") + kColumnNames[c]).c_str());
        return true;
    }

    sqlite3* db_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
    int params_[kColumnCount] = {};
};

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

bool TaskStore::CheckBeforeWrite(std::string& why) const { return CheckFile(why) == StoreFileState::Same; }

// Why a write failed, in one line.
std::string TaskStore::WriteFailure() const {
    switch (sqlite3_errcode(db_) & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "another process holds the store locked for writing; gave up after waiting " +
               std::to_string(StoreBusyTimeout()) + " ms";
    case SQLITE_READONLY: return std::string("the file cannot be written: ") + sqlite3_errmsg(db_);
    case SQLITE_FULL: return "the disk is full";
    default: return sqlite3_errmsg(db_);
    }
}

namespace {

// One entry of sqlite_master, as the schema check compares them.
struct SchemaEntry {
    std::string type, name, table, sql;
    bool operator==(const SchemaEntry&) const = default;
    auto operator<=>(const SchemaEntry&) const = default;
};

bool ReadSchema(sqlite3* db, std::vector<SchemaEntry>& entries, std::string& why) {
    entries.clear();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_master", -1, &stmt, nullptr);
    auto text = [stmt](int column) {
        const unsigned char* t = sqlite3_column_text(stmt, column);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) entries.push_back({text(0), text(1), text(2), text(3)});
    if (rc != SQLITE_DONE) why = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    std::sort(entries.begin(), entries.end());
    return rc == SQLITE_DONE;
}

// The schema that the steps up to version leave, SQLite's own entries included: made once, by
// running the steps on a database in memory, so that it is exactly what a store of that
// version holds, whether it was made new or brought up step by step.
const std::vector<SchemaEntry>& SchemaOfVersion(int version) {
    static std::vector<SchemaEntry> schemas[kStoreSchemaVersion + 1];
    static bool made[kStoreSchemaVersion + 1] = {};
    if (made[version]) return schemas[version];
    made[version] = true;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK) {
        bool ran = true;
        for (const SchemaStep& step : kSchemaSteps)
            if (step.version <= version) ran = ran && sqlite3_exec(db, step.sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        std::string why;
        if (!ran || !ReadSchema(db, schemas[version], why)) schemas[version].clear();
    }
    sqlite3_close(db);
    return schemas[version];
}

// What stands in the file that a store of its version does not hold, in a few words.
std::string SchemaDifference(const std::vector<SchemaEntry>& found, const std::vector<SchemaEntry>& expected) {
    std::string seen;
    for (const SchemaEntry& e : found) {
        if (std::find(expected.begin(), expected.end(), e) != expected.end()) continue;
        bool known = std::any_of(expected.begin(), expected.end(), [&](const SchemaEntry& x) { return x.name == e.name; });
        seen += (seen.empty() ? "" : ", ") + std::string(known ? "a changed " : "a ") + e.type + " " + e.name;
    }
    for (const SchemaEntry& e : expected) {
        bool present = std::any_of(found.begin(), found.end(), [&](const SchemaEntry& x) { return x.name == e.name; });
        if (!present) seen += (seen.empty() ? "no " : ", no ") + e.type + " " + e.name;
    }
    return seen;
}

// The schema this build's steps leave, as SQLite writes it (sorted as ReadSchema sorts). An open
// compares the file with it first, and makes the schema by running the steps only when the file
// differs (a store of an older version, another SQLite's way of writing an altered table, a file
// that is not ours), so that opening a store builds no database in memory. A test keeps it
// equal to what the steps make.
constexpr const char* kCurrentSchema[][4] = {
    {"index", "sqlite_autoindex_deletions_1", "deletions", ""},
    {"index", "sqlite_autoindex_sync_items_1", "sync_items", ""},
    {"index", "sqlite_autoindex_sync_items_2", "sync_items", ""},
    {"index", "tasks_by_uid", "tasks", "CREATE UNIQUE INDEX tasks_by_uid ON tasks (uid)"},
    {"table", "deletions", "deletions", "CREATE TABLE deletions (uid TEXT PRIMARY KEY, deleted INTEGER NOT NULL)"},
    {"table", "reminders_seen", "reminders_seen", "CREATE TABLE reminders_seen (one INTEGER PRIMARY KEY CHECK (one = 1), seen INTEGER NOT NULL)"},
    {"table", "sqlite_sequence", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"},
    {"table", "sync_collection", "sync_collection", "CREATE TABLE sync_collection (one INTEGER PRIMARY KEY CHECK (one = 1), given TEXT NOT NULL, url TEXT NOT NULL, token TEXT NOT NULL DEFAULT '', reports_changes INTEGER NOT NULL DEFAULT 0, started INTEGER NOT NULL)"},
    {"table", "sync_items", "sync_items", "CREATE TABLE sync_items (uid TEXT PRIMARY KEY, href TEXT NOT NULL UNIQUE, etag TEXT NOT NULL, base TEXT NOT NULL, task_sequence INTEGER NOT NULL DEFAULT 0, task_modified INTEGER NOT NULL DEFAULT 0)"},
    {"table", "tasks", "tasks", "CREATE TABLE tasks ( oid INTEGER PRIMARY KEY AUTOINCREMENT CHECK (oid <> 0 AND oid BETWEEN -2147483648 AND 2147483647), subject TEXT NOT NULL DEFAULT '', categories TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '', due REAL, start REAL, reminder REAL, reminder_set INTEGER NOT NULL DEFAULT 0, complete INTEGER NOT NULL DEFAULT 0, completed REAL, importance INTEGER NOT NULL DEFAULT 1, uid TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL DEFAULT 0, modified INTEGER NOT NULL DEFAULT 0, sequence INTEGER NOT NULL DEFAULT 0, ical TEXT NOT NULL DEFAULT '', reminder_acknowledged INTEGER NOT NULL DEFAULT 0, reminder_snoozed INTEGER NOT NULL DEFAULT 0)"},
};

const std::vector<SchemaEntry>& CurrentSchema() {
    static const std::vector<SchemaEntry> schema = [] {
        std::vector<SchemaEntry> entries;
        for (const auto& e : kCurrentSchema) entries.push_back({e[0], e[1], e[2], e[3]});
        return entries;
    }();
    return schema;
}

// Whether the open file's schema is exactly the one its version's steps leave.
bool SchemaIsOurs(sqlite3* db, int64_t version, std::string& why) {
    std::vector<SchemaEntry> found;
    if (!ReadSchema(db, found, why)) {
        why = "cannot read it: " + why;
        return false;
    }
    if (version == 0) {
        if (found.empty()) return true;
        why = "it is an SQLite database of something else, not a task store";
        return false;
    }
    if (version == kStoreSchemaVersion && found == CurrentSchema()) return true;
    const std::vector<SchemaEntry>& expected = SchemaOfVersion(int(version));
    if (!expected.empty() && found == expected) return true;
    why = "its schema is not one this store makes (found " + CheckReportLine(SchemaDifference(found, expected)) + ")";
    return false;
}

}  // namespace

bool CurrentSchemaIsWhatTheStepsMake(std::string& why) {
    const std::vector<SchemaEntry>& made = SchemaOfVersion(kStoreSchemaVersion);
    if (!made.empty() && made == CurrentSchema()) return true;
    why = "the steps make " + SchemaDifference(made, CurrentSchema()) + " against the schema written in the source";
    return false;
}

std::unique_ptr<TaskStore> TaskStore::Open(const std::string& path, std::string& why, StoreOpenMode openMode,
                                           StoreReadAhead readAhead) {
    NewStoreFile made;
    std::string reason;
    std::unique_ptr<TaskStore> store = OpenFile(path, openMode, readAhead, made, reason);
    if (store) {
        made.Keep();
        return store;
    }
    why = reason + (made.WasMissing() ? "; nothing was made" : "; the file is left as it was");
    return nullptr;
}

std::unique_ptr<TaskStore> TaskStore::OpenFile(const std::string& path, StoreOpenMode openMode,
                                               StoreReadAhead readAhead, NewStoreFile& made, std::string& why) {
    if (path.empty()) {
        why = "no store path was given";
        return nullptr;
    }
    if (!PrepareFile(path, openMode, made, why)) return nullptr;

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, StoreVfsName());
    auto fail = [&](std::string reason) -> std::unique_ptr<TaskStore> {
        why = std::move(reason);
        sqlite3_close_v2(db);
        return nullptr;
    };
    if (rc != SQLITE_OK) return fail(std::string("SQLite cannot open it: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db, StoreBusyTimeout());
    sqlite3_extended_result_codes(db, 1);
    const char* fullName = sqlite3_db_filename(db, "main");
    const std::string sqliteName = fullName ? fullName : path;
    auto readFailure = [&]() {
        std::string refused = TakeRefusedLeftover(sqliteName);
        return refused.empty() ? ReadFailure(db) : refused;
    };

    // Only reads until every check has passed.
    int64_t version = 0;
    std::string detail;
    if (!QueryInt(db, "PRAGMA user_version", version, detail)) return fail(readFailure());
    // The integrity check runs beside the checks below and the first read; its verdict comes
    // first in what the open says, as the check comes first.
    struct stat found {};
    const bool large = stat(sqliteName.c_str(), &found) == 0 && found.st_size >= kCheckAsideSize;
    IntegrityCheck background(sqliteName, StoreBusyTimeout(), large);
    int64_t marker = 0;
    bool checked = false;
    std::string checkFailure;
    auto checkPassed = [&]() {
        if (checked) return checkFailure.empty();
        checked = true;
        bool ran = false;
        std::string verdict, failure;
        if (!background.Wait(marker, ran, verdict, failure)) {
            ran = QueryText(db, "PRAGMA quick_check", verdict, detail);
            if (!ran) failure = ReadFailure(db);
        }
        if (!ran) {
            const std::string refused = TakeRefusedLeftover(sqliteName);
            checkFailure = refused.empty() ? failure : refused;
        } else if (verdict != "ok")
            checkFailure = "it fails its integrity check: " + CheckReportLine(verdict);
        return checkFailure.empty();
    };
    auto refuse = [&](std::string reason) { return fail(checkPassed() ? std::move(reason) : checkFailure); };
    if (version > kStoreSchemaVersion)
        return refuse("it was written by a newer version (schema " + std::to_string(version) +
                      ", this build knows up to " + std::to_string(kStoreSchemaVersion) + ")");
    if (version < 0) return refuse("its schema version " + std::to_string(version) + " is not one of a task store");
    if (!SchemaIsOurs(db, version, why)) return refuse(why);
    if (sqlite3_db_readonly(db, "main") == 1) return refuse("it cannot be written");
    if (!QueryInt(db, "PRAGMA application_id", marker, detail)) return refuse(readFailure());
    // The file SQLite has open, named by the path now: every write checks the path still names it.
    struct stat opened {};
    if (stat(path.c_str(), &opened) != 0) return refuse("the file went away while it was opened: " + SystemError(errno));

    int64_t pages = 0;
    if (!QueryInt(db, "PRAGMA page_count", pages, detail)) return refuse(readFailure());
    if (pages == 0) {
        if (!checkPassed()) return fail(checkFailure);
        // A new store keeps its texts in the interfaces' own encoding, so they pass unchanged.
        char* error = nullptr;
        sqlite3_exec(db, "PRAGMA encoding = 'UTF-16le'", nullptr, nullptr, &error);
        sqlite3_free(error);
    }
    // A store of an older version kept a write-ahead log: it is folded into the file and the
    // store goes on with a rollback journal, which no log outlives.
    std::string mode;
    if (!QueryText(db, "PRAGMA journal_mode", mode, detail)) return refuse(readFailure());
    if (mode != "delete") {
        if (!checkPassed()) return fail(checkFailure);
        if (!QueryText(db, "PRAGMA journal_mode = DELETE", mode, detail) || mode != "delete") {
            if (sqlite3_errcode(db) == SQLITE_FULL) return fail("the disk is full");
            return fail("another program still uses its write-ahead log; close it and try again" +
                        (detail.empty() ? std::string() : " (" + detail + ")"));
        }
    }

    std::unique_ptr<TaskStore> store(new TaskStore(db, path, opened.st_dev, opened.st_ino));
    store->marker_ = int32_t(marker);
    // The store reads its tasks whole, in one pass, and writes a task at a time: pages it read
    // are seldom read again, so a small cache serves as well as SQLite's 2 MiB and costs the
    // start-up less memory to touch.
    if (!store->Execute(kStoreCacheSize, why)) return nullptr;
    const std::string all = ColumnList(0, kColumnCount);
    store->selectFields_ =
        std::make_unique<Statement>(db, "SELECT " + ColumnList(0, kFieldColumns) + " FROM tasks ORDER BY oid");
    store->selectFieldsRange_ = std::make_unique<Statement>(db, FieldRangeQuery());
    store->selectAll_ = std::make_unique<Statement>(db, "SELECT " + all + " FROM tasks ORDER BY oid");
    store->selectOne_ = std::make_unique<Statement>(db, "SELECT " + all + " FROM tasks WHERE oid = :oid");
    store->selectByUid_ = std::make_unique<Statement>(db, "SELECT " + all + " FROM tasks WHERE uid = :uid");
    store->insert_ = std::make_unique<Statement>(
        db, "INSERT INTO tasks (" + all + ") VALUES (" + ColumnList(0, kColumnCount, ":") + ")");
    // A change of the device's fields moves its modification time and sequence; the task's
    // identity and iCalendar text stay. An import takes every column as it comes.
    store->update_ = std::make_unique<Statement>(
        db, "UPDATE tasks SET " + Assignments(kSubject, kFieldColumns) + ", modified = :modified, sequence = :sequence" +
                " WHERE oid = :oid");
    store->updateAll_ =
        std::make_unique<Statement>(db, "UPDATE tasks SET " + Assignments(kSubject, kColumnCount) + " WHERE oid = :oid");
    store->remove_ = std::make_unique<Statement>(db, "DELETE FROM tasks WHERE oid = :oid");
    store->recordDeletion_ =
        std::make_unique<Statement>(db, "INSERT OR REPLACE INTO deletions (uid, deleted) VALUES (:uid, :deleted)");
    store->freeOidUp_ = std::make_unique<Statement>(
        db,
        "SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM tasks WHERE oid = 1)"
        " UNION ALL SELECT t.oid + 1 FROM tasks t WHERE t.oid BETWEEN 1 AND 2147483646"
        " AND NOT EXISTS (SELECT 1 FROM tasks u WHERE u.oid = t.oid + 1) ORDER BY 1 LIMIT 1");
    store->freeOidDown_ = std::make_unique<Statement>(
        db,
        "SELECT -1 WHERE NOT EXISTS (SELECT 1 FROM tasks WHERE oid = -1)"
        " UNION ALL SELECT t.oid - 1 FROM tasks t WHERE t.oid BETWEEN -2147483647 AND -1"
        " AND NOT EXISTS (SELECT 1 FROM tasks u WHERE u.oid = t.oid - 1) ORDER BY 1 DESC LIMIT 1");
    const bool upgrade = version < kStoreSchemaVersion || marker == 0;
    if (readAhead == StoreReadAhead::Tasks && !upgrade) store->ReadAhead();
    if (!checkPassed()) {
        why = checkFailure;
        return nullptr;
    }
    // With a rollback journal a transaction is committed when its journal is deleted: EXTRA also
    // syncs the folder after that, so a commit survives a power cut right after it.
    if (!store->Execute("PRAGMA synchronous = EXTRA", why)) return nullptr;
    if (upgrade && !store->UpgradeSchema(why)) return nullptr;
    return store;
}

// Brings the schema up to this build's version and gives the store its marker when it has none,
// in one transaction.
bool TaskStore::UpgradeSchema(std::string& why) {
    std::string ignored;
    if (!Execute("BEGIN IMMEDIATE", why)) {
        why = WriteFailure();
        return false;
    }
    // Another process may have brought the schema up to date meanwhile.
    int64_t now = 0, marker = 0;
    if (!QueryInt(db_, "PRAGMA user_version", now, why) || !QueryInt(db_, "PRAGMA application_id", marker, why)) {
        Execute("ROLLBACK", ignored);
        return false;
    }
    marker_ = marker != 0 ? int32_t(marker) : NewStoreMarker();
    if (!WriteMarker(why)) {
        Execute("ROLLBACK", ignored);
        return false;
    }
    for (const SchemaStep& step : kSchemaSteps) {
        if (step.version <= now) continue;
        if (!Execute(step.sql, why)) {
            why = "cannot bring its schema up to date: " + WriteFailure();
            Execute("ROLLBACK", ignored);
            return false;
        }
    }
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(kStoreSchemaVersion);
    if (!Execute(setVersion.c_str(), why) || !Execute("COMMIT", why)) {
        why = WriteFailure();
        Execute("ROLLBACK", ignored);
        return false;
    }
    return true;
}

// The first write of every transaction: the store's marker, written again. It makes the file's
// first page the first one in the transaction's journal, so that every journal the store leaves
// holds the copy of that page, marker and change counter, that pairs it with its file.
bool TaskStore::WriteMarker(std::string& why) {
    const std::string sql = "PRAGMA application_id = " + std::to_string(marker_);
    if (Execute(sql.c_str(), why)) return true;
    why = WriteFailure();
    return false;
}

TaskStore::TaskStore(sqlite3* db, std::string path, dev_t device, ino_t inode)
    : db_(db), path_(std::move(path)), device_(device), inode_(inode) {}

TaskStore::~TaskStore() {
    for (auto* statement : {&selectFields_, &selectFieldsRange_, &selectAll_, &selectOne_, &selectByUid_, &insert_,
                            &update_, &updateAll_, &remove_, &recordDeletion_, &freeOidUp_, &freeOidDown_})
        statement->reset();
    sqlite3_close_v2(db_);
}

std::string TaskStore::ErrorText() const { return sqlite3_errmsg(db_); }

bool TaskStore::Execute(const char* sql, std::string& why) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
    why = error ? error : ErrorText();
    sqlite3_free(error);
    return false;
}

StoreResult TaskStore::LoadAll(std::vector<TaskRecord>& tasks, std::string& why) {
    tasks.clear();
    sqlite3_stmt* stmt = selectAll_->Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    int rc;
    bool inRange = true;
    LONG oid = 0;
    while (inRange && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        inRange = ColumnOid(stmt, kOid, oid, why);
        if (inRange) tasks.push_back(ReadTask(stmt));
    }
    if (rc != SQLITE_DONE && inRange) why = ErrorText();
    selectAll_->Done();
    if (!inRange || rc != SQLITE_DONE) {
        tasks.clear();
        return StoreResult::Failed;
    }
    return StoreResult::Ok;
}

bool TaskStore::ReadChangeMarks(ChangeMarks& marks) {
    std::string ignored;
    marks.own = sqlite3_total_changes64(db_);
    return QueryInt(db_, "PRAGMA data_version", marks.others, ignored);
}

// Reads every task into a block kept for the first LoadAll; a read that fails keeps nothing, and
// that LoadAll reads again and reports.
void TaskStore::ReadAhead() {
    auto block = std::make_unique<TaskBlock>();
    std::string ignored;
    if (!Execute("BEGIN", ignored)) return;
    if (ReadChangeMarks(readAheadMarks_) && ReadBlock(*block, ignored) == StoreResult::Ok) readAhead_ = std::move(block);
    Execute("COMMIT", ignored);
}

StoreResult TaskStore::LoadAll(TaskBlock& tasks, std::string& why) {
    if (std::unique_ptr<TaskBlock> ahead = std::move(readAhead_)) {
        ChangeMarks now;
        if (ReadChangeMarks(now) && now == readAheadMarks_) {
            tasks = std::move(*ahead);
            return StoreResult::Ok;
        }
    }
    return ReadBlock(tasks, why);
}

// Room for every task of the file, so that the block is never copied into a larger one while it
// fills: the file's size bounds both the tasks (each takes more than kLeastTaskBytes of it, its
// UID and the UID's index entry alone do) and their texts (two bytes a character at the least).
// Room reserved and never written costs no memory. Gives the file's size.
uint64_t TaskStore::ReserveForAll(TaskBlock& tasks) {
    int64_t pages = 0, pageSize = 0;
    std::string ignored;
    if (!QueryInt(db_, "PRAGMA page_count", pages, ignored) || !QueryInt(db_, "PRAGMA page_size", pageSize, ignored))
        return 0;
    const uint64_t bytes = uint64_t(std::max<int64_t>(pages, 0)) * uint64_t(std::max<int64_t>(pageSize, 0));
    tasks.reserve(size_t(std::min<uint64_t>(bytes / kLeastTaskBytes, kLargestReserve)),
                  size_t(std::min<uint64_t>(bytes / 2, kLargestReserve)));
    return bytes;
}

StoreResult TaskStore::ReadBlock(TaskBlock& tasks, std::string& why) {
    tasks.clear();
    const uint64_t bytes = ReserveForAll(tasks);
    // A write transaction's own changes are seen by its connection only.
    const bool split =
        bytes >= kSplitReadSize && SplitReadsAllowed() && sqlite3_txn_state(db_, "main") != SQLITE_TXN_WRITE;
    const FieldRows read = split ? ReadInTwo(tasks, why) : ReadAllFields(tasks, why);
    if (read == FieldRows::Ok) return StoreResult::Ok;
    if (read == FieldRows::TooLong) why = "its tasks' texts are too long to be read at once";
    tasks.clear();
    return StoreResult::Failed;
}

// Every task read on two connections at once, sharing the oids' ranges (see TopDownRead): the
// store's own connection reads the lowest ranges, into the block, and the second one the
// highest, each into a block of its own that is added after. The store's connection takes its
// read lock first and keeps it until the second one is done, so that no write can be committed
// between the two: both read the store as it was at one moment. A range the second connection
// could not read is read by the store's, so that what the read gives and says is what one read
// on one connection would have.
FieldRows TaskStore::ReadInTwo(TaskBlock& tasks, std::string& why) {
    const bool ownTransaction = sqlite3_get_autocommit(db_) != 0;
    if (ownTransaction && !Execute("BEGIN", why)) return FieldRows::Failed;
    int64_t lowest = 0, highest = 0;
    std::string ignored;
    FieldRows read = FieldRows::Ok;
    if (!QueryInt(db_, "SELECT min(oid) FROM tasks", lowest, ignored) ||
        !QueryInt(db_, "SELECT max(oid) FROM tasks", highest, ignored) || highest <= lowest ||
        highest == std::numeric_limits<int64_t>::max()) {
        read = ReadAllFields(tasks, why);
    } else {
        const OidRanges ranges(lowest, highest);
        RangeClaims claims;
        StoreHeader header{};
        const char* name = sqlite3_db_filename(db_, "main");
        TopDownRead top(name ? name : path_, ReadStoreHeader(db_, header) ? &header : nullptr, ranges, claims);
        int k = 0;
        for (int claimed; read == FieldRows::Ok && (claimed = claims.Lowest()) >= 0; k = claimed + 1)
            read = ReadRange(ranges.bounds[claimed], ranges.bounds[claimed + 1], tasks, why);
        top.Stop();
        top.Finish();
        for (; read == FieldRows::Ok && k < kSharedReadRanges; ++k) {
            if (const TaskBlock* range = top.Range(k))
                read = tasks.Append(*range) ? FieldRows::Ok : FieldRows::TooLong;
            else
                read = ReadRange(ranges.bounds[k], ranges.bounds[k + 1], tasks, why);
        }
    }
    if (ownTransaction) Execute("COMMIT", ignored);
    return read;
}

// Every task, added to the block.
FieldRows TaskStore::ReadAllFields(TaskBlock& tasks, std::string& why) {
    sqlite3_stmt* stmt = selectFields_->Fresh();
    return stmt ? ReadRowsOf(*selectFields_, stmt, tasks, why) : Unprepared(why);
}

// The tasks with from <= oid < to, added to the block.
FieldRows TaskStore::ReadRange(int64_t from, int64_t to, TaskBlock& tasks, std::string& why) {
    sqlite3_stmt* stmt = selectFieldsRange_->Fresh();
    if (stmt == nullptr) return Unprepared(why);
    sqlite3_bind_int64(stmt, 1, from);
    sqlite3_bind_int64(stmt, 2, to);
    return ReadRowsOf(*selectFieldsRange_, stmt, tasks, why);
}

// The rows of the store's own statement, which is reset after; a step that fails says why.
FieldRows TaskStore::ReadRowsOf(Statement& query, sqlite3_stmt* stmt, TaskBlock& tasks, std::string& why) {
    const FieldRows read = ReadFieldRowsOf(stmt, tasks, why);
    if (read == FieldRows::Failed) why = ErrorText();
    query.Done();
    return read;
}

FieldRows TaskStore::Unprepared(std::string& why) const {
    why = ErrorText();
    return FieldRows::Failed;
}

// One task by a statement that selects every column of at most one row.
StoreResult TaskStore::LoadOne(Statement& query, const TaskRecord& key, TaskRecord& task, std::string& why) {
    sqlite3_stmt* stmt = query.Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    BindTaskValues(stmt, query.Params(), key);
    int rc = sqlite3_step(stmt);
    StoreResult result = StoreResult::Ok;
    if (rc == SQLITE_ROW) {
        LONG stored = 0;
        if (ColumnOid(stmt, kOid, stored, why))
            task = ReadTask(stmt);
        else
            result = StoreResult::Failed;
    } else if (rc == SQLITE_DONE) {
        why = key.uid.empty() ? "no task has the oid " + std::to_string(key.oid) : "no task has the uid " + key.uid;
        result = StoreResult::NotFound;
    } else {
        why = ErrorText();
        result = StoreResult::Failed;
    }
    query.Done();
    return result;
}

StoreResult TaskStore::Load(LONG oid, TaskRecord& task, std::string& why) {
    TaskRecord key;
    key.oid = oid;
    return LoadOne(*selectOne_, key, task, why);
}

StoreResult TaskStore::LoadByUid(const std::string& uid, TaskRecord& task, std::string& why) {
    TaskRecord key;
    key.uid = uid;
    return LoadOne(*selectByUid_, key, task, why);
}

// Runs a statement that changes rows, bound from the task; false with why when it failed.
bool TaskStore::Change(Statement& statement, const TaskRecord& task, std::string& why, int* changed) {
    sqlite3_stmt* stmt = statement.Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        return false;
    }
    BindTaskValues(stmt, statement.Params(), task);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) why = WriteFailure();  // read before the reset, which may change it
    statement.Done();
    if (changed) *changed = sqlite3_changes(db_);
    return rc == SQLITE_DONE;
}

// Adds the task. A task without a UID gets a new one, and one without times gets now: a task
// made here; an imported task keeps what it came with.
StoreResult TaskStore::Insert(TaskRecord& task, std::string& why) {
    TaskRecord stored = task;
    if (stored.uid.empty()) stored.uid = NewUuid();
    if (stored.modified == 0) stored.modified = DeviceUtcSeconds();
    if (stored.created == 0) stored.created = stored.modified;
    sqlite3_stmt* stmt = insert_->Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    BindTaskValues(stmt, insert_->Params(), stored);
    int rc = sqlite3_step(stmt);
    const std::string failure = rc == SQLITE_DONE ? std::string() : WriteFailure();
    insert_->Done();
    if (rc == SQLITE_DONE) {
        stored.oid = LONG(sqlite3_last_insert_rowid(db_));
        task = std::move(stored);
        return StoreResult::Ok;
    }
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
        why = "a task with the oid " + std::to_string(task.oid) + " exists already";
        return StoreResult::Conflict;
    }
    if (rc == SQLITE_CONSTRAINT_UNIQUE) {
        why = "a task with the uid " + stored.uid + " exists already";
        return StoreResult::Conflict;
    }
    if (rc == SQLITE_CONSTRAINT_CHECK && task.oid == 0) {
        // The store's counter has reached the last oid: a new task takes a free one instead.
        LONG free = 0;
        if (!FreeOid(free, why)) return StoreResult::Failed;
        TaskRecord placed = stored;
        placed.oid = free;
        StoreResult result = Insert(placed, why);
        if (result == StoreResult::Ok) task = std::move(placed);
        return result;
    }
    why = rc == SQLITE_CONSTRAINT_CHECK ? "the oid " + std::to_string(task.oid) + " is not allowed" : failure;
    return StoreResult::Failed;
}

// The lowest oid from 1 up that no task has; when all of them are taken, the highest from -1
// down.
bool TaskStore::FreeOid(LONG& oid, std::string& why) {
    for (Statement* query : {freeOidUp_.get(), freeOidDown_.get()}) {
        sqlite3_stmt* stmt = query->Fresh();
        if (stmt == nullptr) {
            why = ErrorText();
            return false;
        }
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) oid = LONG(sqlite3_column_int64(stmt, 0));
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) why = WriteFailure();
        query->Done();
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) return false;
    }
    why = "every oid is taken: the store holds as many tasks as it can";
    return false;
}

// Writes the device's fields of a stored task. Only a change moves the task's modification time
// and sequence; fields as they were write nothing. task comes back as the store holds it.
StoreResult TaskStore::Update(TaskRecord& task, const TaskRecord* asRead, std::string& why) {
    TaskRecord stored;
    StoreResult found = Load(task.oid, stored, why);
    if (found == StoreResult::NotFound) why = "the task with the oid " + std::to_string(task.oid) + " is no longer in the store";
    if (found != StoreResult::Ok) return found;
    if (asRead) task = WithChangedFields(stored, *asRead, task);
    if (SameFields(stored, task)) {
        task = std::move(stored);
        return StoreResult::Ok;
    }
    TaskRecord changed = task;
    changed.uid = stored.uid;
    changed.created = stored.created;
    changed.ical = stored.ical;
    changed.sequence = stored.sequence + 1;
    // Later than the last change, also when that one came from a clock ahead of this one.
    changed.modified = std::max(DeviceUtcSeconds(), stored.modified + 1);
    if (!Change(*update_, changed, why)) return StoreResult::Failed;
    task = std::move(changed);
    return StoreResult::Ok;
}

bool TaskStore::BeginWrite(std::string& why) {
    if (!CheckBeforeWrite(why)) return false;
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = WriteFailure();
        return false;
    }
    if (WriteMarker(why)) return true;
    std::string ignored;
    Execute("ROLLBACK", ignored);
    return false;
}

bool TaskStore::Commit(std::string& why) {
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    why = WriteFailure();
    std::string ignored;
    Execute("ROLLBACK", ignored);
    return false;
}

StoreResult TaskStore::Save(TaskRecord& task, std::string& why, const TaskRecord* asRead) {
    if (!BeginWrite(why)) return StoreResult::Failed;
    TaskRecord saved = task;
    StoreResult result = task.oid == 0 ? Insert(saved, why) : Update(saved, asRead, why);
    if (result != StoreResult::Ok) {
        std::string ignored;
        Execute("ROLLBACK", ignored);
        return result;
    }
    if (!Commit(why)) return StoreResult::Failed;
    task = std::move(saved);
    return StoreResult::Ok;
}

StoreResult TaskStore::AddAll(std::vector<TaskRecord>& tasks, std::string& why, size_t* failedIndex) {
    if (failedIndex) *failedIndex = SIZE_MAX;  // no one task: the transaction itself failed
    if (!BeginWrite(why)) return StoreResult::Failed;
    std::vector<TaskRecord> added = tasks;
    for (size_t i = 0; i < added.size(); ++i) {
        StoreResult result = Insert(added[i], why);
        if (result != StoreResult::Ok) {
            std::string ignored;
            Execute("ROLLBACK", ignored);
            if (failedIndex) *failedIndex = i;
            return result;
        }
    }
    if (!Commit(why)) return StoreResult::Failed;
    tasks = std::move(added);
    return StoreResult::Ok;
}

StoreResult TaskStore::Import(std::vector<TaskRecord>& tasks, const NewerTest& newer, ImportCounts& counts,
                              std::string& why) {
    counts = {};
    if (!BeginWrite(why)) return StoreResult::Failed;
    std::vector<TaskRecord> done = tasks;
    auto fail = [&](StoreResult result) {
        std::string ignored;
        Execute("ROLLBACK", ignored);
        counts = {};
        return result;
    };
    for (TaskRecord& incoming : done) {
        TaskRecord stored;
        StoreResult found = LoadByUid(incoming.uid, stored, why);
        if (found == StoreResult::Failed) return fail(found);
        if (found == StoreResult::NotFound) {
            incoming.oid = 0;
            StoreResult added = Insert(incoming, why);
            if (added != StoreResult::Ok) return fail(added);
            ++counts.added;
        } else if (newer(stored, incoming)) {
            incoming.oid = stored.oid;
            if (incoming.created == 0) incoming.created = stored.created;
            if (!Change(*updateAll_, incoming, why)) return fail(StoreResult::Failed);
            ++counts.updated;
        } else {
            incoming = std::move(stored);
            ++counts.unchanged;
        }
    }
    if (!Commit(why)) return fail(StoreResult::Failed);
    tasks = std::move(done);
    return StoreResult::Ok;
}

// Deletes the task and records the deletion (its UID and when) for a sync to read.
StoreResult TaskStore::Delete(LONG oid, std::string& why) {
    if (!BeginWrite(why)) return StoreResult::Failed;
    auto fail = [&](StoreResult result) {
        std::string ignored;
        Execute("ROLLBACK", ignored);
        return result;
    };
    TaskRecord stored;
    StoreResult found = Load(oid, stored, why);
    if (found != StoreResult::Ok) return fail(found);
    if (!Change(*remove_, stored, why)) return fail(StoreResult::Failed);
    sqlite3_stmt* stmt = recordDeletion_->Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        return fail(StoreResult::Failed);
    }
    sqlite3_bind_text(stmt, 1, stored.uid.data(), int(stored.uid.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, DeviceUtcSeconds());
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) why = WriteFailure();
    recordDeletion_->Done();
    if (rc != SQLITE_DONE) return fail(StoreResult::Failed);
    return Commit(why) ? StoreResult::Ok : StoreResult::Failed;
}

}  // namespace dev
