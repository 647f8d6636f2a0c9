// The store's records of the reminders: each task's answers (its alarm's acknowledgement and
// snooze alarm, columns of the task), and up to when reminders have been looked at on this
// machine (one row of its own), so that a reminder is shown once, by the device or the watcher.
#include <sqlite3.h>

#include "kernel/clock.h"
#include "pim/store_statement.h"
#include "pim/task_columns.h"
#include "pim/task_store.h"

namespace dev {

// Writes the two answer columns and modified in one transaction, leaving the task's other columns
// alone. After BeginWrite succeeds, each error return goes through fail, which rolls back first,
// so no transaction stays open behind an error.
StoreResult TaskStore::AnswerReminder(LONG oid, int64_t acknowledged, int64_t snoozed, std::string& why) {
    if (!BeginWrite(why)) return StoreResult::Failed;
    auto fail = [&](StoreResult result) {
        std::string ignored;
        Execute("ROLLBACK", ignored);
        return result;
    };
    // modified must grow even when the clock stands still or has gone back: a task at 1000
    // answered at clock 990 gets 1001, at clock 1200 it gets 1200.
    StoreStatement answer(db_,
                             "UPDATE tasks SET reminder_acknowledged = ?2, reminder_snoozed = ?3,"
                             " modified = max(?4, modified + 1) WHERE oid = ?1");
    answer.Int(1, oid);
    answer.Int(2, acknowledged);
    answer.Int(3, snoozed);
    answer.Int(4, DeviceUtcSeconds());
    if (!answer.Ready() || answer.Step() != SQLITE_DONE) {
        why = WriteFailure();
        return fail(StoreResult::Failed);
    }
    // An UPDATE that matches no row also ends in SQLITE_DONE, so only the change count tells a
    // missing task.
    if (sqlite3_changes(db_) == 0) {
        why = "no task has the oid " + std::to_string(oid);
        return fail(StoreResult::NotFound);
    }
    return Commit(why);
}

// Ok with seen left empty means that no look has been recorded yet; callers must tell that from
// Failed.
StoreResult TaskStore::LoadRemindersSeen(std::optional<int64_t>& seen, std::string& why) {
    seen.reset();
    StoreStatement query(db_, "SELECT seen FROM reminders_seen");
    if (!query.Ready()) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    const int rc = query.Step();
    if (rc == SQLITE_ROW) seen = query.IntAt(0);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return StoreResult::Ok;
    why = ErrorText();
    return StoreResult::Failed;
}

StoreResult TaskStore::SaveRemindersSeen(int64_t seen, std::string& why) {
    if (!BeginWrite(why)) return StoreResult::Failed;
    // Every save writes the key 1, so a later time replaces the earlier one instead of adding a
    // row.
    StoreStatement put(db_, "INSERT OR REPLACE INTO reminders_seen (one, seen) VALUES (1, ?1)");
    put.Int(1, seen);
    if (!put.Ready() || put.Step() != SQLITE_DONE) {
        why = WriteFailure();
        // The rollback's own error goes to a separate string, so that why keeps the reason the
        // write failed.
        std::string ignored;
        Execute("ROLLBACK", ignored);
        return StoreResult::Failed;
    }
    return Commit(why);
}

// Selects by the same three conditions NextReminderUtc tests first. Tasks whose reminder was
// already answered are still listed; the schedule drops them.
StoreResult TaskStore::LoadReminding(std::vector<TaskRecord>& tasks, std::string& why) {
    tasks.clear();
    StoreStatement query(db_, "SELECT " + ColumnList(0, kColumnCount) +
                                  " FROM tasks WHERE reminder_set <> 0 AND reminder IS NOT NULL AND complete = 0"
                                  " ORDER BY oid");
    sqlite3_stmt* stmt = query.Fresh();
    if (!stmt) {
        why = ErrorText();
        return StoreResult::Failed;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        LONG oid = 0;
        if (!ColumnOid(stmt, kOid, oid, why)) {
            query.Done();
            // The list is all or nothing: on failure the tasks read so far are dropped.
            tasks.clear();
            return StoreResult::Failed;
        }
        tasks.push_back(ReadTask(stmt));
    }
    query.Done();
    // The loop ends on any result but a row, so only SQLITE_DONE means that the list is whole.
    if (rc == SQLITE_DONE) return StoreResult::Ok;
    why = ReadFailure(db_);
    tasks.clear();
    return StoreResult::Failed;
}

bool TaskStore::ReadChangeMark(std::pair<int64_t, int64_t>& mark) {
    ChangeMarks marks;
    if (!ReadChangeMarks(marks)) return false;
    mark = {marks.own, marks.others};
    return true;
}

}  // namespace dev
