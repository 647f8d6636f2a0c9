// What the sync does with one UID, decided from what each side holds and nothing else: the
// device's row, the copy both sides last agreed on, and the server's copy. No I/O: the sync's
// executor reads both sides, asks for the step, carries it out, and asks again when the server's
// copy changed under it.
#pragma once
#include <string>

#include "pim/sync_records.h"
#include "pim/task_record.h"

namespace dev {

// The device's side of one UID.
struct DeviceRow {
    const TaskRecord* task = nullptr;  // none: the device has no row for the UID
    bool deletedHere = false;          // the store keeps a deletion record for the UID
};

// The server's side of one UID, as far as the sync has seen it.
struct ServerCopy {
    enum class State {
        None,        // the server has no copy the sync knows of (the device's new task)
        AsAgreed,    // listed with the agreed ETag (or read, and the agreed text): not changed there
        Read,        // its text read, one task (task)
        Gone,        // the listing, or a request, says it is gone
        Unreadable,  // its text is not one task, or not proper UTF-8 (why)
        Outside,     // its href is not inside the collection
    };
    State state = State::None;
    std::string href, etag;
    const TaskRecord* task = nullptr;  // Read: the server's task
    std::string why;                   // Unreadable: the reason
    std::string collection;            // Outside: the collection it was listed in
    // Read at an href other than the agreed copy's: whether the listing says the agreed href is
    // gone (then the task moved), or not (then the UID is at two hrefs).
    bool agreedHrefGone = false;
};

struct SyncStep {
    enum class Kind {
        Nothing,      // both sides hold what they agreed on
        Pull,         // the server's copy is written here (new there, or changed there only)
        Push,         // the device's copy is sent (new here, or changed here only)
        PushAnew,     // the device's copy goes up under a new name (deleted there, changed here)
        Merge,        // changed on both sides (or both have the UID and never agreed): merged
        DeleteHere,   // gone on the server, not changed here
        DeleteThere,  // deleted here, not changed there
        Forget,       // gone on both sides: the agreed copy is forgotten
        Skip,         // left as it is, named with the reason
    };
    Kind kind = Kind::Nothing;
    bool adopt = false;    // the agreed copy is taken at the server's href (the task moved)
    std::string conflict;  // a conflict settled by the step's rule ("an edit beats a deletion")
    std::string reason;    // why: for Skip, the line that names it
};

// Whether the device changed the task since both sides agreed on it.
bool ChangedSince(const TaskRecord& task, const SyncItem& agreed);
// Whether the server's task has the fields both sides agreed on.
bool UnchangedSince(const SyncItem& agreed, const TaskRecord& server);

// One UID's state in, one step out. agreed is null when both sides never agreed on the UID.
SyncStep PlanTask(const DeviceRow& device, const SyncItem* agreed, const ServerCopy& server);

}  // namespace dev
