// The task store on SQLite. The file is checked before anything is written to it: a file that
// fails a check is closed untouched. Every value is bound; no text ever becomes SQL.
#include "pim/task_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "pim/store_location.h"

namespace dev {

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
};
static_assert(sizeof(kSchemaSteps) / sizeof(kSchemaSteps[0]) == kStoreSchemaVersion);

constexpr const char* kColumns =
    "oid, subject, categories, note, due, start, reminder, reminder_set, complete, completed, importance";

std::string SystemError(int error) { return std::strerror(error); }

// Creates the missing folders of path's parent, each with mode 0700.
bool MakeParentFolders(const std::string& path, std::string& why) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) continue;
        why = "cannot create the folder " + folder + ": " + SystemError(errno);
        return false;
    }
    return true;
}

// Makes sure a file exists at path before SQLite sees it: a new one is made empty with mode
// 0600; an existing one must be a regular file that can be read and written.
bool PrepareFile(const std::string& path, StoreOpenMode mode, bool& created, std::string& why) {
    created = false;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            why = SystemError(errno);
            return false;
        }
        if (mode == StoreOpenMode::ExistingOnly) {
            why = "there is no file at that path";
            return false;
        }
        if (!MakeParentFolders(path, why)) return false;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            why = "cannot create the file: " + SystemError(errno);
            return false;
        }
        close(fd);
        created = true;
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
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open it for reading and writing: " + SystemError(errno);
        return false;
    }
    close(fd);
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

// Binds every column but the oid, from parameter 2 on.
void BindTaskValues(sqlite3_stmt* stmt, const TaskRecord& task) {
    BindText(stmt, 2, task.subject);
    BindText(stmt, 3, task.categories);
    BindText(stmt, 4, task.note);
    BindDate(stmt, 5, task.due);
    BindDate(stmt, 6, task.start);
    BindDate(stmt, 7, task.reminder);
    sqlite3_bind_int(stmt, 8, task.reminderSet ? 1 : 0);
    sqlite3_bind_int(stmt, 9, task.complete ? 1 : 0);
    BindDate(stmt, 10, task.completed);
    sqlite3_bind_int(stmt, 11, task.importance);
}

TaskRecord ReadTask(sqlite3_stmt* stmt) {
    TaskRecord task;
    task.oid = LONG(sqlite3_column_int64(stmt, 0));
    task.subject = ColumnText(stmt, 1);
    task.categories = ColumnText(stmt, 2);
    task.note = ColumnText(stmt, 3);
    task.due = ColumnDate(stmt, 4);
    task.start = ColumnDate(stmt, 5);
    task.reminder = ColumnDate(stmt, 6);
    task.reminderSet = sqlite3_column_int(stmt, 7) != 0;
    task.complete = sqlite3_column_int(stmt, 8) != 0;
    task.completed = ColumnDate(stmt, 9);
    task.importance = LONG(sqlite3_column_int(stmt, 10));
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

}  // namespace

// A prepared statement, reset before each use.
class TaskStore::Statement {
public:
    Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* Fresh() {
        if (stmt_ == nullptr) return nullptr;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return stmt_;
    }
    void Done() {
        if (stmt_) sqlite3_reset(stmt_);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

namespace {

// Whether the file's mode lets this process write it. The owner's bits decide for the owner,
// whatever its privileges: a store made read-only stays read-only for it.
bool ModeLetsWrite(const std::string& path, const struct stat& st) {
    if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) != 0;
    return access(path.c_str(), W_OK) == 0;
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

std::unique_ptr<TaskStore> TaskStore::Open(const std::string& path, std::string& why, StoreOpenMode openMode) {
    if (path.empty()) {
        why = "no store path was given";
        return nullptr;
    }
    bool created = false;
    if (!PrepareFile(path, openMode, created, why)) return nullptr;

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](std::string reason) -> std::unique_ptr<TaskStore> {
        why = std::move(reason);
        sqlite3_close_v2(db);
        return nullptr;
    };
    if (rc != SQLITE_OK) return fail(std::string("SQLite cannot open it: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db, StoreBusyTimeout());
    sqlite3_extended_result_codes(db, 1);

    // Only reads until every check has passed.
    int64_t version = 0;
    std::string detail;
    if (!QueryInt(db, "PRAGMA user_version", version, detail)) return fail(ReadFailure(db));
    std::string check;
    if (!QueryText(db, "PRAGMA quick_check", check, detail)) return fail(ReadFailure(db));
    if (check != "ok") return fail("it fails its integrity check: " + CheckReportLine(check));
    if (version > kStoreSchemaVersion)
        return fail("it was written by a newer version (schema " + std::to_string(version) + ", this build knows up to " +
                    std::to_string(kStoreSchemaVersion) + ")");
    if (version < 0) return fail("its schema version " + std::to_string(version) + " is not one of a task store");
    int64_t tables = 0;
    if (!QueryInt(db, "SELECT count(*) FROM sqlite_master", tables, detail)) return fail("cannot read it: " + detail);
    if (version == 0 && tables != 0) return fail("it is an SQLite database of something else, not a task store");
    if (version > 0) {
        int64_t taskTables = 0;
        if (!QueryInt(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tasks'", taskTables, detail))
            return fail("cannot read it: " + detail);
        if (taskTables != 1) return fail("it has no tasks table");
    }
    if (sqlite3_db_readonly(db, "main") == 1) return fail("it cannot be written");
    // The file SQLite has open, named by the path now: every write checks the path still names it.
    struct stat opened {};
    if (stat(path.c_str(), &opened) != 0) return fail("the file went away while it was opened: " + SystemError(errno));

    int64_t pages = 0;
    if (!QueryInt(db, "PRAGMA page_count", pages, detail)) return fail("cannot read it: " + detail);
    if (pages == 0) {
        // A new store keeps its texts in the interfaces' own encoding, so they pass unchanged.
        char* error = nullptr;
        sqlite3_exec(db, "PRAGMA encoding = 'UTF-16le'", nullptr, nullptr, &error);
        sqlite3_free(error);
    }
    std::string mode;
    if (!QueryText(db, "PRAGMA journal_mode = WAL", mode, detail) || mode != "wal")
        return fail("cannot use a write-ahead log beside it" + (detail.empty() ? std::string() : ": " + detail));

    std::unique_ptr<TaskStore> store(new TaskStore(db, path, opened.st_dev, opened.st_ino));
    if (!store->Execute("PRAGMA synchronous = FULL", why)) return nullptr;
    if (version < kStoreSchemaVersion) {
        if (!store->Execute("BEGIN IMMEDIATE", why)) return nullptr;
        // Another process may have brought the schema up to date meanwhile.
        int64_t now = 0;
        if (!QueryInt(db, "PRAGMA user_version", now, why)) {
            store->Execute("ROLLBACK", detail);
            return nullptr;
        }
        for (const SchemaStep& step : kSchemaSteps) {
            if (step.version <= now) continue;
            if (!store->Execute(step.sql, why)) {
                store->Execute("ROLLBACK", detail);
                why = "cannot bring its schema up to date: " + why;
                return nullptr;
            }
        }
        std::string setVersion = "PRAGMA user_version = " + std::to_string(kStoreSchemaVersion);
        if (!store->Execute(setVersion.c_str(), why) || !store->Execute("COMMIT", why)) {
            store->Execute("ROLLBACK", detail);
            return nullptr;
        }
    }
    store->selectAll_ = std::make_unique<Statement>(db, std::string("SELECT ") + kColumns + " FROM tasks ORDER BY oid");
    store->selectOne_ = std::make_unique<Statement>(db, std::string("SELECT ") + kColumns + " FROM tasks WHERE oid = ?1");
    store->insert_ = std::make_unique<Statement>(
        db, std::string("INSERT INTO tasks (") + kColumns + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    store->update_ = std::make_unique<Statement>(
        db,
        "UPDATE tasks SET subject = ?2, categories = ?3, note = ?4, due = ?5, start = ?6, reminder = ?7,"
        " reminder_set = ?8, complete = ?9, completed = ?10, importance = ?11 WHERE oid = ?1");
    store->remove_ = std::make_unique<Statement>(db, "DELETE FROM tasks WHERE oid = ?1");
    return store;
}

TaskStore::TaskStore(sqlite3* db, std::string path, dev_t device, ino_t inode)
    : db_(db), path_(std::move(path)), device_(device), inode_(inode) {}

bool TaskStore::FoldLogIntoFile(std::string& why) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    bool folded = false;
    if (rc == SQLITE_ROW) {
        // One row: whether it was kept from finishing, then the log's frames left.
        folded = sqlite3_column_int(stmt, 0) == 0 && sqlite3_column_int(stmt, 1) <= 0;
        if (!folded) why = "another process is still using its write-ahead log";
    } else {
        why = WriteFailure();
    }
    sqlite3_finalize(stmt);
    return folded;
}

TaskStore::~TaskStore() {
    // A moved or deleted file is not folded by SQLite when it closes: fold it here.
    std::string why;
    StoreFileState state = CheckFile(why);
    if (state == StoreFileState::Gone || state == StoreFileState::Replaced) FoldLogIntoFile(why);
    selectAll_.reset();
    selectOne_.reset();
    insert_.reset();
    update_.reset();
    remove_.reset();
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
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) tasks.push_back(ReadTask(stmt));
    selectAll_->Done();
    if (rc != SQLITE_DONE) {
        why = ErrorText();
        tasks.clear();
        return StoreResult::Failed;
    }
    return StoreResult::Ok;
}

StoreResult TaskStore::LoadAll(TaskBlock& tasks, std::string& why) {
    tasks.clear();
    sqlite3_stmt* stmt = selectAll_->Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    // The texts are read in place from the row and copied once, into the block.
    auto text = [stmt](int column) {
        const void* p = sqlite3_column_text16(stmt, column);
        if (p == nullptr) return std::u16string_view();
        return std::u16string_view(static_cast<const char16_t*>(p),
                                   size_t(sqlite3_column_bytes16(stmt, column)) / sizeof(char16_t));
    };
    int rc;
    bool fits = true;
    while (fits && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const LONG oid = LONG(sqlite3_column_int64(stmt, 0));
        const std::u16string_view subject = text(1);
        const std::u16string_view categories = text(2);
        const std::u16string_view note = text(3);
        fits = tasks.Add(oid, subject, categories, note, ColumnDate(stmt, 4), ColumnDate(stmt, 5),
                         ColumnDate(stmt, 6), sqlite3_column_int(stmt, 7) != 0, sqlite3_column_int(stmt, 8) != 0,
                         ColumnDate(stmt, 9), LONG(sqlite3_column_int(stmt, 10)));
    }
    selectAll_->Done();
    if (!fits) {
        why = "its tasks' texts are too long to be read at once";
        tasks.clear();
        return StoreResult::Failed;
    }
    if (rc != SQLITE_DONE) {
        why = ErrorText();
        tasks.clear();
        return StoreResult::Failed;
    }
    return StoreResult::Ok;
}

StoreResult TaskStore::Load(LONG oid, TaskRecord& task, std::string& why) {
    sqlite3_stmt* stmt = selectOne_->Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    sqlite3_bind_int64(stmt, 1, oid);
    int rc = sqlite3_step(stmt);
    StoreResult result = StoreResult::Ok;
    if (rc == SQLITE_ROW) {
        task = ReadTask(stmt);
    } else if (rc == SQLITE_DONE) {
        why = "no task has the oid " + std::to_string(oid);
        result = StoreResult::NotFound;
    } else {
        why = ErrorText();
        result = StoreResult::Failed;
    }
    selectOne_->Done();
    return result;
}

StoreResult TaskStore::Insert(TaskRecord& task, std::string& why) {
    sqlite3_stmt* stmt = insert_->Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    if (task.oid == 0)
        sqlite3_bind_null(stmt, 1);
    else
        sqlite3_bind_int64(stmt, 1, task.oid);
    BindTaskValues(stmt, task);
    int rc = sqlite3_step(stmt);
    const std::string failure = rc == SQLITE_DONE ? std::string() : WriteFailure();
    insert_->Done();
    if (rc == SQLITE_DONE) {
        task.oid = LONG(sqlite3_last_insert_rowid(db_));
        return StoreResult::Ok;
    }
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
        why = "a task with the oid " + std::to_string(task.oid) + " exists already";
        return StoreResult::Conflict;
    }
    if (rc == SQLITE_CONSTRAINT_CHECK)
        why = task.oid == 0 ? "no new oid is left in the store" : "the oid " + std::to_string(task.oid) + " is not allowed";
    else
        why = failure;
    return StoreResult::Failed;
}

StoreResult TaskStore::Update(const TaskRecord& task, std::string& why) {
    sqlite3_stmt* stmt = update_->Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    sqlite3_bind_int64(stmt, 1, task.oid);
    BindTaskValues(stmt, task);
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) why = WriteFailure();
    update_->Done();
    if (rc != SQLITE_DONE) return StoreResult::Failed;
    if (sqlite3_changes(db_) == 0) {
        why = "the task with the oid " + std::to_string(task.oid) + " is no longer in the store";
        return StoreResult::NotFound;
    }
    return StoreResult::Ok;
}

bool TaskStore::BeginWrite(std::string& why) {
    if (!CheckBeforeWrite(why)) return false;
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    why = WriteFailure();
    return false;
}

StoreResult TaskStore::Save(TaskRecord& task, std::string& why) {
    if (!BeginWrite(why)) return StoreResult::Failed;
    TaskRecord saved = task;
    StoreResult result = task.oid == 0 ? Insert(saved, why) : Update(saved, why);
    std::string ignored;
    if (result != StoreResult::Ok) {
        Execute("ROLLBACK", ignored);
        return result;
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = WriteFailure();
        Execute("ROLLBACK", ignored);
        return StoreResult::Failed;
    }
    task.oid = saved.oid;
    return StoreResult::Ok;
}

StoreResult TaskStore::AddAll(std::vector<TaskRecord>& tasks, std::string& why, size_t* failedIndex) {
    if (!BeginWrite(why)) return StoreResult::Failed;
    std::vector<TaskRecord> added = tasks;
    std::string ignored;
    for (size_t i = 0; i < added.size(); ++i) {
        StoreResult result = Insert(added[i], why);
        if (result != StoreResult::Ok) {
            Execute("ROLLBACK", ignored);
            if (failedIndex) *failedIndex = i;
            return result;
        }
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = WriteFailure();
        Execute("ROLLBACK", ignored);
        return StoreResult::Failed;
    }
    tasks = std::move(added);
    return StoreResult::Ok;
}

StoreResult TaskStore::Delete(LONG oid, std::string& why) {
    if (!CheckBeforeWrite(why)) return StoreResult::Failed;
    sqlite3_stmt* stmt = remove_->Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    sqlite3_bind_int64(stmt, 1, oid);
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) why = WriteFailure();  // read before the reset, which may change it
    remove_->Done();
    if (rc != SQLITE_DONE) return StoreResult::Failed;
    if (sqlite3_changes(db_) == 0) {
        why = "no task has the oid " + std::to_string(oid);
        return StoreResult::NotFound;
    }
    return StoreResult::Ok;
}

}  // namespace dev
