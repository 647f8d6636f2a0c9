// The store's schema: each version's step, the schema written in the source that an open compares
// a file with first, and the upgrade of an older store in one transaction.
#include "pim/store_schema.h"

#include <algorithm>
#include <vector>

#include "pim/store_statement.h"
#include "pim/store_vfs.h"
#include "pim/task_store.h"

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
    // The oid of each deleted task (0: deleted before it was kept), so that a task that comes back
    // from a sync takes its old oid again.
    {5, "ALTER TABLE deletions ADD COLUMN oid INTEGER NOT NULL DEFAULT 0"},
};
static_assert(sizeof(kSchemaSteps) / sizeof(kSchemaSteps[0]) == kStoreSchemaVersion);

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
    {"table", "deletions", "deletions", "CREATE TABLE deletions (uid TEXT PRIMARY KEY, deleted INTEGER NOT NULL, oid INTEGER NOT NULL DEFAULT 0)"},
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

}  // namespace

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


bool CurrentSchemaIsWhatTheStepsMake(std::string& why) {
    const std::vector<SchemaEntry>& made = SchemaOfVersion(kStoreSchemaVersion);
    if (!made.empty() && made == CurrentSchema()) return true;
    why = "the steps make " + SchemaDifference(made, CurrentSchema()) + " against the schema written in the source";
    return false;
}


// Brings the schema up to this build's version, in one transaction, which like every other
// names itself in the file's application id.
bool TaskStore::UpgradeSchema(std::string& why) {
    std::string ignored;
    if (!BeginImmediate()) {
        why = WriteFailure();
        return false;
    }
    // Another process may have brought the schema up to date meanwhile.
    int64_t now = 0, marker = 0;
    if (!QueryInt(db_, "PRAGMA user_version", now, why) || !QueryInt(db_, "PRAGMA application_id", marker, why)) {
        Execute("ROLLBACK", ignored);
        return false;
    }
    marker_ = int32_t(marker);
    if (!StampTransaction(why)) {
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

}  // namespace dev
