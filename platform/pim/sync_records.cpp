// The store's records of a sync: the collection it syncs with, an item for each task the
// collection holds, and the deletion records the device left. A sync's steps are applied in one
// transaction each batch, every step only when its task is still as the sync read it.
#include <sqlite3.h>

#include "pim/store_statement.h"
#include "pim/sync_records.h"
#include "pim/task_store.h"

namespace dev {

namespace {

// The store holds the task exactly as the sync read it, or holds none when it read none.
bool StillAsRead(const std::optional<TaskRecord>& expected, StoreResult found, const TaskRecord& stored) {
    // A task that has appeared since the sync read none counts as changed, just as an edited or
    // deleted one does.
    if (!expected) return found == StoreResult::NotFound;
    return found == StoreResult::Ok && stored == *expected;
}

}  // namespace

SyncChange SyncChange::Pulled(std::optional<TaskRecord> expected, TaskRecord written, SyncItem item) {
    SyncChange change;
    change.uid = written.uid;
    change.expected = std::move(expected);
    change.task = TaskStep::Write;
    change.written = std::move(written);
    change.item = std::move(item);
    change.forgetDeletion = !change.expected;
    return change;
}

SyncChange SyncChange::Sent(const TaskRecord& task, SyncItem item, std::optional<std::string> storedText) {
    SyncChange change;
    change.uid = task.uid;
    change.expected = task;
    change.item = std::move(item);
    change.itemStands = true;
    if (storedText) {
        change.task = TaskStep::Write;
        change.written = task;
        change.written.ical = std::move(*storedText);
    }
    return change;
}

SyncChange SyncChange::RemovedHere(const TaskRecord& task) {
    SyncChange change;
    change.uid = task.uid;
    change.expected = task;
    change.task = TaskStep::Remove;
    change.forgetItem = true;
    return change;
}

SyncChange SyncChange::Gone(const std::string& uid) {
    SyncChange change;
    change.uid = uid;
    change.forgetItem = true;
    change.forgetDeletion = true;
    return change;
}

// The statements of a batch of sync steps, prepared once for the batch.
struct TaskStore::SyncStatements {
    explicit SyncStatements(sqlite3* db)
        : putItem(db, "INSERT OR REPLACE INTO sync_items (uid, href, etag, base, task_sequence, task_modified)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
          forgetItem(db, "DELETE FROM sync_items WHERE uid = ?1"),
          forgetDeletion(db, "DELETE FROM deletions WHERE uid = ?1"),
          oldOid(db, "SELECT d.oid FROM deletions d WHERE d.uid = ?1 AND d.oid <> 0"
                     " AND NOT EXISTS (SELECT 1 FROM tasks t WHERE t.oid = d.oid)") {}
    StoreStatement putItem, forgetItem, forgetDeletion, oldOid;
};

StoreResult TaskStore::LoadSyncCollection(SyncCollection& collection, std::string& why) {
    StoreStatement query(db_, "SELECT given, url, token, reports_changes, started FROM sync_collection");
    if (!query.Ready()) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    const int rc = query.Step();
    if (rc == SQLITE_DONE) {
        why = "the store has not synced with a collection";
        return StoreResult::NotFound;
    }
    if (rc != SQLITE_ROW) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    collection = {query.TextAt(0), query.TextAt(1), query.TextAt(2), query.IntAt(3) != 0, query.IntAt(4)};
    return StoreResult::Ok;
}

StoreResult TaskStore::LoadSyncItems(std::vector<SyncItem>& items, std::string& why) {
    items.clear();
    StoreStatement query(db_, "SELECT uid, href, etag, base, task_sequence, task_modified FROM sync_items ORDER BY uid");
    if (!query.Ready()) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW)
        items.push_back({query.TextAt(0), query.TextAt(1), query.TextAt(2), query.TextAt(3), query.IntAt(4), query.IntAt(5)});
    if (rc == SQLITE_DONE) return StoreResult::Ok;
    why = ErrorText();
    items.clear();
    return StoreResult::Failed;
}

StoreResult TaskStore::LoadDeletions(std::vector<TaskDeletion>& deletions, std::string& why) {
    deletions.clear();
    StoreStatement query(db_, "SELECT uid, deleted FROM deletions ORDER BY uid");
    if (!query.Ready()) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW) deletions.push_back({query.TextAt(0), query.IntAt(1)});
    if (rc == SQLITE_DONE) return StoreResult::Ok;
    why = ErrorText();
    deletions.clear();
    return StoreResult::Failed;
}

// One change, inside ApplySync's transaction. applied is false when the task is no longer as
// the sync read it: then nothing of the change is written but an item that stands.
StoreResult TaskStore::ApplySyncChange(const SyncChange& change, SyncStatements& statements, bool& applied,
                                       std::string& why) {
    applied = false;
    TaskRecord stored;
    const StoreResult found = LoadByUid(change.uid, stored, why);
    if (found == StoreResult::Failed) return found;
    const bool asRead = StillAsRead(change.expected, found, stored);
    if (!asRead && !(change.itemStands && change.item && change.expected)) return StoreResult::Ok;
    // The task as the step leaves it, whose sequence and change time the item records.
    TaskRecord left = !asRead ? *change.expected : found == StoreResult::Ok ? stored : TaskRecord{};
    if (!asRead) {
        // Only the item: the task is the device's to change.
    } else if (change.task == SyncChange::TaskStep::Write) {
        TaskRecord written = change.written;
        written.uid = change.uid;
        if (found == StoreResult::Ok) {
            written.oid = stored.oid;
            if (!Change(*updateAll_, written, why)) return StoreResult::Failed;
        } else {
            // A task that comes back to the device that deleted it takes its old oid again, when
            // no other task has taken it since.
            StoreStatement& old = statements.oldOid;
            old.Text(1, change.uid);
            const int rc = old.Ready() ? old.Step() : SQLITE_ERROR;
            written.oid = rc == SQLITE_ROW ? LONG(old.IntAt(0)) : 0;
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) why = WriteFailure();
            if (old.Ready()) old.Reset();
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StoreResult::Failed;
            StoreResult added = Insert(written, why);
            if (added != StoreResult::Ok) return added;
        }
        left = written;
    } else if (change.task == SyncChange::TaskStep::Remove && found == StoreResult::Ok) {
        if (!Change(*remove_, stored, why)) return StoreResult::Failed;
    }
    auto run = [&](StoreStatement& statement) {
        const bool done = statement.Ready() && statement.Step() == SQLITE_DONE;
        if (!done) why = WriteFailure();
        if (statement.Ready()) statement.Reset();
        return done;
    };
    if (change.item) {
        StoreStatement& put = statements.putItem;
        put.Text(1, change.uid);
        put.Text(2, change.item->href);
        put.Text(3, change.item->etag);
        put.Text(4, change.item->base);
        put.Int(5, left.sequence);
        put.Int(6, left.modified);
        if (!run(put)) return StoreResult::Failed;
    } else if (change.forgetItem) {
        StoreStatement& forget = statements.forgetItem;
        forget.Text(1, change.uid);
        if (!run(forget)) return StoreResult::Failed;
    }
    if (change.forgetDeletion && asRead) {
        StoreStatement& forget = statements.forgetDeletion;
        forget.Text(1, change.uid);
        if (!run(forget)) return StoreResult::Failed;
    }
    applied = asRead;
    return StoreResult::Ok;
}

StoreResult TaskStore::ApplySync(const std::vector<SyncChange>& changes, const SyncCollection* collection, int& skipped,
                                 std::string& why) {
    skipped = 0;
    if (!BeginWrite(why)) return StoreResult::Failed;
    auto fail = [&](StoreResult result) {
        std::string ignored;
        Execute("ROLLBACK", ignored);
        skipped = 0;
        return result;
    };
    SyncStatements statements(db_);
    for (const SyncChange& change : changes) {
        bool applied = false;
        const StoreResult result = ApplySyncChange(change, statements, applied, why);
        if (result != StoreResult::Ok) return fail(result);
        if (!applied) ++skipped;
    }
    if (collection) {
        StoreStatement put(db_,
                          "INSERT OR REPLACE INTO sync_collection (one, given, url, token, reports_changes, started)"
                          " VALUES (1, ?1, ?2, ?3, ?4, ?5)");
        put.Text(1, collection->given);
        put.Text(2, collection->url);
        put.Text(3, collection->token);
        put.Int(4, collection->reportsChanges ? 1 : 0);
        put.Int(5, collection->started);
        if (!put.Ready() || put.Step() != SQLITE_DONE) {
            why = WriteFailure();
            return fail(StoreResult::Failed);
        }
    }
    return Commit(why);
}

}  // namespace dev
