// The store's records of a sync with one calendar collection: the collection, an item for each
// task it holds, the device's deletions, and the steps a sync applies. TaskStore reads and writes
// them (sync_records.cpp).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "pim/task_record.h"

namespace dev {

// The calendar collection a store syncs with, and where its last sync ended.
struct SyncCollection {
    std::string given;            // the URL the user gave
    std::string url;              // the calendar collection found from it
    std::string token;            // the sync token of the last complete listing; empty for none
    bool reportsChanges = false;  // whether the collection answers a sync-collection report
    int64_t started = 0;          // UTC seconds: when the first sync with it began
};

// A task as the collection holds it: its resource, the ETag of the copy both sides last agreed on,
// and that copy's text, the base of a merge.
struct SyncItem {
    std::string uid, href, etag, base;
    // The task's sequence and change time as the store held them when the item was recorded
    // (ApplySync sets them): a task that still has both is unchanged since, with no need to read
    // the base.
    int64_t taskSequence = 0, taskModified = 0;
};

// A task deleted on the device, as the store recorded it.
struct TaskDeletion {
    std::string uid;
    int64_t deleted = 0;  // UTC seconds
};

// One step of a sync for one task. It is applied only when the store still holds the task as the
// sync read it (expected; none: no task has the UID), so that a change the device saved while
// the sync was talking to the server is never written over.
struct SyncChange {
    enum class TaskStep { Keep, Write, Remove };
    std::string uid;
    std::optional<TaskRecord> expected;
    TaskStep task = TaskStep::Keep;
    TaskRecord written;             // for Write: the whole task, by UID (its oid kept, or a new one)
    std::optional<SyncItem> item;   // recorded for the UID
    bool forgetItem = false;        // the UID's item is removed
    bool forgetDeletion = false;    // the UID's deletion record is removed
    // The item is recorded even when the task is no longer as read: the server holds what the
    // device sent, and the device's later change is sent by the next sync (its sequence and
    // change time are recorded as read, so that the change shows).
    bool itemStands = false;

    // The server's copy written here, over the device's as read (none: new here), with the item.
    static SyncChange Pulled(std::optional<TaskRecord> expected, TaskRecord written, SyncItem item);
    // The device's copy, sent: its item, and the text it keeps of what was sent when there is one.
    static SyncChange Sent(const TaskRecord& task, SyncItem item, std::optional<std::string> storedText);
    // Deleted on the server: removed here, with its item.
    static SyncChange RemovedHere(const TaskRecord& task);
    // Gone from both sides: its item and its deletion record are forgotten.
    static SyncChange Gone(const std::string& uid);
};

}  // namespace dev
