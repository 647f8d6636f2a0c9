// A two-way sync of the task store with one CalDAV collection. The server is read and written
// through the calls of CollectionCalls (CaldavClient's to a CalDAV server); the store through its sync records, one transaction per batch, never
// across a request, each step applied only when its task is still as the sync read it.
#pragma once
#include <functional>
#include <string>

#include "host/caldav/caldav_client.h"
#include "pim/sync_records.h"
#include "pim/task_store.h"

namespace dev {

struct SyncCounts {
    int pulledNew = 0, pulledChanged = 0, pulledDeleted = 0;
    int pushedNew = 0, pushedChanged = 0, pushedDeleted = 0;
    int conflicts = 0;
};

// "pulled 3 new, 1 changed, 0 deleted; pushed 2 new, 0 changed, 1 deleted; 1 conflict settled"
std::string SyncSummary(const SyncCounts& counts);

struct SyncReport {
    SyncCounts counts;
    std::function<void(const std::string&)> conflict;               // a conflict settled, one line
    std::function<void(const std::string&)> skipped;                // a task left as it is, one line
    std::function<void(int done, int total)> progress;              // may be empty
};

enum class SyncOutcome {
    Done,
    Refused,  // bad usage: another collection than the store's, several collections to choose from
    Failed,   // the server, the network or the store failed; what was done is kept
};

struct SyncSettings {
    std::string url;        // as the user gave it
    size_t batch = 100;     // tasks fetched in one request, and steps committed in one transaction
    int attempts = 3;       // writes of one task tried when the server's copy keeps changing
};

SyncOutcome SyncTasks(TaskStore& store, CollectionCalls& client, const SyncSettings& settings, SyncReport& report,
                      std::string& why);

}  // namespace dev
