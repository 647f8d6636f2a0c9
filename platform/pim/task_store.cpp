// The store's writes: a task saved, tasks added, imported and deleted, each in one transaction
// that writes the store's marker first; and the statements the store keeps.
#include "pim/task_store.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "kernel/clock.h"
#include "pim/store_location.h"
#include "pim/store_read.h"
#include "pim/store_statement.h"
#include "pim/store_vfs.h"
#include "pim/task_columns.h"
#include "pim/task_recurrence.h"

namespace dev {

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

TaskStore::TaskStore(sqlite3* db, std::string path, dev_t device, ino_t inode)
    : db_(db), path_(std::move(path)), device_(device), inode_(inode) {
    const char* name = sqlite3_db_filename(db_, "main");
    sqliteName_ = name ? name : path_;
}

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

// The statements the store keeps, each prepared when it is first used.
void TaskStore::MakeStatements() {
    auto kept = [this](std::string sql) { return std::make_unique<StoreStatement>(db_, std::move(sql), kKeptStatement); };
    const std::string all = ColumnList(0, kColumnCount);
    selectFields_ =
        kept("SELECT " + ColumnList(0, kFieldColumns) + " FROM tasks ORDER BY oid");
    selectFieldsRange_ = kept(FieldRangeQuery());
    selectAll_ = kept("SELECT " + all + " FROM tasks ORDER BY oid");
    selectOne_ = kept("SELECT " + all + " FROM tasks WHERE oid = :oid");
    selectByUid_ = kept("SELECT " + all + " FROM tasks WHERE uid = :uid");
    insert_ = kept(
        "INSERT INTO tasks (" + all + ") VALUES (" + ColumnList(0, kColumnCount, ":") + ")");
    // A change of the device's fields moves its modification time and sequence; the task's
    // identity and iCalendar text stay. An import takes every column as it comes.
    update_ = kept(
        "UPDATE tasks SET " + Assignments(kSubject, kFieldColumns) + ", modified = :modified, sequence = :sequence" +
                " WHERE oid = :oid");
    updateAll_ =
        kept("UPDATE tasks SET " + Assignments(kSubject, kColumnCount) + " WHERE oid = :oid");
    remove_ = kept("DELETE FROM tasks WHERE oid = :oid");
    recordDeletion_ =
        kept("INSERT OR REPLACE INTO deletions (uid, deleted, oid) VALUES (:uid, :deleted, :oid)");
    freeOidUp_ = kept(
        "SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM tasks WHERE oid = 1)"
        " UNION ALL SELECT t.oid + 1 FROM tasks t WHERE t.oid BETWEEN 1 AND 2147483646"
        " AND NOT EXISTS (SELECT 1 FROM tasks u WHERE u.oid = t.oid + 1) ORDER BY 1 LIMIT 1");
    freeOidDown_ = kept(
        "SELECT -1 WHERE NOT EXISTS (SELECT 1 FROM tasks WHERE oid = -1)"
        " UNION ALL SELECT t.oid - 1 FROM tasks t WHERE t.oid BETWEEN -2147483647 AND -1"
        " AND NOT EXISTS (SELECT 1 FROM tasks u WHERE u.oid = t.oid - 1) ORDER BY 1 DESC LIMIT 1");
}

// Why a write failed, in one line.
std::string TaskStore::WriteFailure() const {
    if ((sqlite3_errcode(db_) & 0xff) == SQLITE_CANTOPEN || (sqlite3_errcode(db_) & 0xff) == SQLITE_IOERR) {
        std::string refused = TakeRefusedLeftover(sqliteName_);
        if (!refused.empty()) return refused;
    }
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

// The first writes of every transaction, which pair its journal with the file (store_vfs.cpp):
// the application id written as it was, which begins the journal with the file's first page as
// the transaction found it, and then the journal's nonce, which names this transaction in the
// file from the moment its first page reaches the disk. It costs a commit no read or write of
// the disk: the first page is in every transaction's journal and written at every commit anyway.
// Should the nonce be unknown (or 0, which names no transaction), the application id stays as it
// was, as an earlier version of the store left it.
// A write transaction begun, its journal's nonce not yet known: a nonce noted before it names
// none of its journals. (On an empty file the begin itself makes the first page and its journal.)
bool TaskStore::BeginImmediate() {
    TakeJournalNonce(sqliteName_);
    return sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool TaskStore::StampTransaction(std::string& why) {
    const std::string again = "PRAGMA application_id = " + std::to_string(marker_);
    if (!Execute(again.c_str(), why)) {
        why = WriteFailure();
        return false;
    }
    const uint32_t nonce = TakeJournalNonce(sqliteName_);
    if (nonce == 0) return true;
    const std::string stamp = "PRAGMA application_id = " + std::to_string(int32_t(nonce));
    if (!Execute(stamp.c_str(), why)) {
        why = WriteFailure();
        return false;
    }
    marker_ = int32_t(nonce);
    return true;
}

// Runs a statement that changes rows, bound from the task; false with why when it failed.
bool TaskStore::Change(StoreStatement& statement, const TaskRecord& task, std::string& why, int* changed) {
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
// made here; an imported task keeps what it came with. The task is given these on the spot and
// they are taken back when the insert fails, so that its texts are never copied.
StoreResult TaskStore::Insert(TaskRecord& task, std::string& why) {
    const bool hadUid = !task.uid.empty();
    const int64_t modified = task.modified, created = task.created;
    auto undo = [&] {
        if (!hadUid) task.uid.clear();
        task.modified = modified;
        task.created = created;
    };
    if (!hadUid) task.uid = NewUuid();
    if (task.modified == 0) task.modified = DeviceUtcSeconds();
    if (task.created == 0) task.created = task.modified;
    sqlite3_stmt* stmt = insert_->Fresh();
    if (stmt == nullptr) {
        why = ErrorText();
        undo();
        return StoreResult::Failed;
    }
    BindTaskValues(stmt, insert_->Params(), task);
    int rc = sqlite3_step(stmt);
    const std::string failure = rc == SQLITE_DONE ? std::string() : WriteFailure();
    insert_->Done();
    if (rc == SQLITE_DONE) {
        task.oid = LONG(sqlite3_last_insert_rowid(db_));
        return StoreResult::Ok;
    }
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
        why = "a task with the oid " + std::to_string(task.oid) + " exists already";
        undo();
        return StoreResult::Conflict;
    }
    if (rc == SQLITE_CONSTRAINT_UNIQUE) {
        why = "a task with the uid " + task.uid + " exists already";
        undo();
        return StoreResult::Conflict;
    }
    if (rc == SQLITE_CONSTRAINT_CHECK && task.oid == 0) {
        // The store's counter has reached the last oid: a new task takes a free one instead.
        LONG free = 0;
        StoreResult result = StoreResult::Failed;
        if (FreeOid(free, why)) {
            task.oid = free;
            result = Insert(task, why);
            if (result != StoreResult::Ok) task.oid = 0;
        }
        if (result != StoreResult::Ok) undo();
        return result;
    }
    why = rc == SQLITE_CONSTRAINT_CHECK ? "the oid " + std::to_string(task.oid) + " is not allowed" : failure;
    undo();
    return StoreResult::Failed;
}

// The lowest oid from 1 up that no task has; when all of them are taken, the highest from -1
// down.
bool TaskStore::FreeOid(LONG& oid, std::string& why) {
    for (StoreStatement* query : {freeOidUp_.get(), freeOidDown_.get()}) {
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
    // A due or start moved under a relative alarm moves the reminder with it.
    if (!MoveReminderWithKeptAlarm(stored, changed, why)) return StoreResult::Failed;
    if (changed.complete && !stored.complete && KeptTextRecurs(stored.ical)) {
        task = std::move(changed);
        return CompleteOccurrence(task, why);
    }
    if (!Change(*update_, changed, why)) return StoreResult::Failed;
    task = std::move(changed);
    return StoreResult::Ok;
}

// A recurring task completed: its occurrence is done and kept as a completed task of its own,
// and the task moves on to its next occurrence, open (pim/task_recurrence.h). The last occurrence
// completes the task itself. Both writes are in the save's transaction; task comes back as the
// series is stored.
StoreResult TaskStore::CompleteOccurrence(TaskRecord& task, std::string& why) {
    RecurringCompletion made;
    const RecurrenceStep step = AdvanceRecurringTask(task, NewUuid(), task.modified, made, why);
    if (step == RecurrenceStep::Failed) return StoreResult::Failed;
    if (step != RecurrenceStep::Advanced) return Change(*update_, task, why) ? StoreResult::Ok : StoreResult::Failed;
    made.series.sequence = task.sequence;
    made.series.modified = task.modified;
    if (!Change(*updateAll_, made.series, why)) return StoreResult::Failed;
    StoreResult added = Insert(made.done, why);
    if (added != StoreResult::Ok) return added == StoreResult::Conflict ? StoreResult::Failed : added;
    task = std::move(made.series);
    return StoreResult::Ok;
}

bool TaskStore::BeginWrite(std::string& why) {
    if (!CheckBeforeWrite(why)) return false;
    if (!BeginImmediate()) {
        why = WriteFailure();
        return false;
    }
    LookBeforeWrite();
    if (StampTransaction(why)) return true;
    std::string ignored;
    Execute("ROLLBACK", ignored);
    return false;
}

// A transaction is committed when its journal is removed; with synchronous EXTRA the folder is
// synced after that. A failure of that sync comes after the commit: the change is in the store,
// and only its durability is in doubt (NotDurable), which is told as it is, never as a failure
// to save, after which a retry would save it twice.
StoreResult TaskStore::Commit(std::string& why) {
    const StoreResult committed = CommitTransaction(why);
    VouchAfterCommit(committed);
    return committed;
}

StoreResult TaskStore::CommitTransaction(std::string& why) {
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return StoreResult::Ok;
    const int code = sqlite3_extended_errcode(db_);
    why = WriteFailure();
    std::string ignored;
    if (sqlite3_get_autocommit(db_) == 0) Execute("ROLLBACK", ignored);
    if (code != SQLITE_IOERR_DIR_FSYNC) return StoreResult::Failed;
    why = "the change is in the store, but the disk reported an error in making it durable (" + why +
          "); it may be lost if the power fails before the disk writes it";
    return StoreResult::NotDurable;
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
    const StoreResult committed = Commit(why);
    if (committed != StoreResult::Failed) task = std::move(saved);
    return committed;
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
            // The task at fault, unless the store failed (a full disk, a read or write error).
            if (failedIndex && (result == StoreResult::Conflict || (sqlite3_errcode(db_) & 0xff) == SQLITE_CONSTRAINT))
                *failedIndex = i;
            return result;
        }
    }
    const StoreResult committed = Commit(why);
    if (committed != StoreResult::Failed) tasks = std::move(added);
    return committed;
}

StoreResult TaskStore::Import(std::vector<TaskRecord>& tasks, const NewerTest& newer, ImportCounts& counts,
                              std::string& why) {
    counts = {};
    if (!BeginWrite(why)) return StoreResult::Failed;
    // The tasks are changed where they are (a large file's tasks are never copied); what each
    // change replaced is kept, to be put back when the transaction fails: a few fields for each
    // task, and the whole copy that came only for a task left as stored.
    struct Replaced {
        int64_t created, modified;
        LONG oid;
        bool hadUid;
    };
    std::vector<Replaced> replaced;
    replaced.reserve(tasks.size());
    std::vector<std::pair<size_t, TaskRecord>> incomingCopies;  // a task left as stored: the copy that came
    auto fail = [&](StoreResult result) {
        std::string ignored;
        Execute("ROLLBACK", ignored);
        for (auto c = incomingCopies.rbegin(); c != incomingCopies.rend(); ++c) tasks[c->first] = std::move(c->second);
        for (size_t i = replaced.size(); i-- > 0;) {
            const Replaced& r = replaced[i];
            TaskRecord& task = tasks[i];
            task.oid = r.oid;
            if (!r.hadUid) task.uid.clear();
            task.created = r.created;
            task.modified = r.modified;
        }
        counts = {};
        return result;
    };
    for (size_t i = 0; i < tasks.size(); ++i) {
        TaskRecord& incoming = tasks[i];
        replaced.push_back({incoming.created, incoming.modified, incoming.oid, !incoming.uid.empty()});
        std::optional<TaskRecord> left;
        const StoreResult one = ImportOne(incoming, newer, counts, left, why);
        if (one != StoreResult::Ok) return fail(one);
        if (left) {
            incomingCopies.emplace_back(i, std::move(incoming));
            incoming = std::move(*left);
        }
    }
    const StoreResult committed = Commit(why);
    if (committed == StoreResult::Failed) return fail(committed);
    return committed;
}

StoreResult TaskStore::Import(size_t count, const ImportSource& source, const NewerTest& newer, ImportCounts& counts,
                              std::string& why) {
    counts = {};
    if (!BeginWrite(why)) return StoreResult::Failed;
    auto fail = [&](StoreResult result) {
        std::string ignored;
        Execute("ROLLBACK", ignored);
        counts = {};
        return result;
    };
    for (size_t i = 0; i < count; ++i) {
        TaskRecord incoming = source(i);
        std::optional<TaskRecord> left;
        const StoreResult one = ImportOne(incoming, newer, counts, left, why);
        if (one != StoreResult::Ok) return fail(one);
    }
    const StoreResult committed = Commit(why);
    if (committed == StoreResult::Failed) return fail(committed);
    return committed;
}

// One task of an import, in the transaction under way: added when the store lacks its UID,
// written over the stored task when newer says it is newer (incoming then holds it as stored),
// else left as stored, which left then holds.
StoreResult TaskStore::ImportOne(TaskRecord& incoming, const NewerTest& newer, ImportCounts& counts,
                                 std::optional<TaskRecord>& left, std::string& why) {
    TaskRecord stored;
    const StoreResult found = LoadByUid(incoming.uid, stored, why);
    if (found == StoreResult::Failed) return found;
    if (found == StoreResult::NotFound) {
        incoming.oid = 0;
        const StoreResult added = Insert(incoming, why);
        if (added != StoreResult::Ok) return added;
        ++counts.added;
    } else if (newer(stored, incoming)) {
        incoming.oid = stored.oid;
        if (incoming.created == 0) incoming.created = stored.created;
        if (!Change(*updateAll_, incoming, why)) return StoreResult::Failed;
        ++counts.updated;
    } else {
        left = std::move(stored);
        ++counts.unchanged;
    }
    return StoreResult::Ok;
}

// Deletes the task and records the deletion (its UID, when, and its oid) for a sync to read.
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
    sqlite3_bind_int64(stmt, 3, stored.oid);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) why = WriteFailure();
    recordDeletion_->Done();
    if (rc != SQLITE_DONE) return fail(StoreResult::Failed);
    return Commit(why);
}

}  // namespace dev
