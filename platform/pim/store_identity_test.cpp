// What makes a task known outside the device: its UID, its modification time and sequence, the
// record of its deletion, and the schema step that brings them to a store of the first step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/store_test_support.h"
#include "pim/task_store.h"

namespace {

using dev::testing::ScratchFolder;

// The first step's table, as a store of the version before this one made it.
constexpr const char kFirstStep[] =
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
    " importance INTEGER NOT NULL DEFAULT 1);"
    "PRAGMA user_version = 1;";

void RunSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A store of the first step with n tasks, oids 1 … n-1 and then 10n (a gap the upgrade keeps).
void MakeFirstStepStore(const std::string& path, int n) {
    std::string sql = std::string("PRAGMA encoding = 'UTF-16le';") + kFirstStep + "BEGIN;";
    // With n = 5 the oids are 1, 2, 3, 4 and 50, while the subjects run from "task 1" to "task 5".
    for (int i = 1; i <= n; ++i)
        sql += "INSERT INTO tasks (oid, subject) VALUES (" + std::to_string(i == n ? 10 * n : i) + ", 'task " +
               std::to_string(i) + "');";
    RunSql(path, sql + "COMMIT;");
}

// Gives each row as its columns' text joined by "|", with NULL spelled out. An error yields no
// rows, or only those read before it, so a comparison with the expected rows fails.
std::vector<std::string> Rows(const std::string& path, const std::string& query) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    // Without the create flag a missing file is an error and not a new empty database. Write
    // access lets SQLite roll back a journal that a killed process left.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const unsigned char* text = sqlite3_column_text(stmt, c);
                row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// The rows are sorted because their stored order follows the order of creation, which may differ
// between an upgraded store and a fresh one. The sql column holds the text of each CREATE
// statement, so even a difference in spacing counts.
constexpr const char kSchemaQuery[] = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name";

// Accepts 32 hex digits with dashes at 8, 13, 18 and 23, and requires the version digit at 14 to
// be 4, as in xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx. The variant digit is not checked.
bool IsUuid(const std::string& text) {
    if (text.size() != 36 || text[14] != '4') return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (text[i] == '-')) return false;
        if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

TEST(StoreIdentity, TheOpensSchemaIsWhatTheStepsMake) {
    std::string why;
    EXPECT_TRUE(dev::CurrentSchemaIsWhatTheStepsMake(why)) << why;
}

TEST(StoreIdentity, AFirstStepStoreIsUpgraded) {
    ScratchFolder folder;
    const std::string fresh = folder.File("fresh.db"), old = folder.File("old.db");
    std::string why;
    // The store is a temporary that closes at the end of the statement; its file stays as the
    // model for the schema.
    ASSERT_TRUE(dev::TaskStore::Open(fresh, why)) << why;
    MakeFirstStepStore(old, 5);
    auto store = dev::TaskStore::Open(old, why);
    ASSERT_TRUE(store) << why;
    EXPECT_EQ(Rows(old, kSchemaQuery), Rows(fresh, kSchemaQuery));
    EXPECT_EQ(Rows(old, "PRAGMA user_version"), std::vector<std::string>{std::to_string(dev::kStoreSchemaVersion)});

    std::vector<dev::TaskRecord> tasks;
    ASSERT_EQ(store->LoadAll(tasks, why), dev::StoreResult::Ok) << why;
    ASSERT_EQ(tasks.size(), 5u);
    // The set drops duplicates, so its size equals the number of tasks only if each task got a UID
    // of its own.
    std::set<std::string> uids;
    for (const dev::TaskRecord& t : tasks) {
        EXPECT_TRUE(IsUuid(t.uid)) << t.uid;
        uids.insert(t.uid);
        EXPECT_GT(t.modified, 1700000000);
        EXPECT_EQ(t.sequence, 0);
    }
    EXPECT_EQ(uids.size(), 5u);
    // The last task was inserted with oid 10 * 5 = 50. Finding it at the back shows that the
    // upgrade did not renumber, and it relies on LoadAll giving the tasks in order of oid.
    EXPECT_EQ(tasks.back().oid, 50);
    EXPECT_EQ(tasks.back().subject, u"task 5");
}

// Every change of a field moves the modification time and the sequence; a save that changes
// nothing moves neither; a deletion leaves its UID and time behind.
TEST(StoreIdentity, OnlyAChangeMovesTheTimeAndTheSequence) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db");
    std::string why;
    auto store = dev::TaskStore::Open(path, why);
    ASSERT_TRUE(store) << why;
    dev::TaskRecord task;
    task.subject = u"Buy milk";
    ASSERT_EQ(store->Save(task, why), dev::StoreResult::Ok) << why;
    // Save fills in the identity and the times in the record it is given, so they can be checked
    // without a Load.
    EXPECT_TRUE(IsUuid(task.uid)) << task.uid;
    EXPECT_EQ(task.sequence, 0);
    EXPECT_EQ(task.created, task.modified);
    const dev::TaskRecord made = task;

    struct Change {
        const char* what;
        void (*apply)(dev::TaskRecord& t);
        bool moves;
    };
    // The entries build on one another, since each starts from the row that the one before left.
    // The sequence after each is 0, 1, 1, 2, 3, 4, 4.
    const Change kChanges[] = {
        {"nothing", [](dev::TaskRecord&) {}, false},
        {"the subject", [](dev::TaskRecord& t) { t.subject += u"!"; }, true},
        {"the same subject again", [](dev::TaskRecord&) {}, false},
        {"completed", [](dev::TaskRecord& t) { t.complete = true; }, true},
        {"the importance", [](dev::TaskRecord& t) { t.importance = olImportanceHigh; }, true},
        {"the due date", [](dev::TaskRecord& t) { t.due = 46000.0; }, true},
        {"only the record's copy of the identity", [](dev::TaskRecord& t) { t.uid = "forged"; t.sequence = 99; }, false},
    };
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        dev::TaskRecord before;
        // The row is loaded afresh each time, so the comparison is between stored values and not
        // between what callers hold.
        ASSERT_EQ(store->Load(task.oid, before, why), dev::StoreResult::Ok) << why;
        dev::TaskRecord changed = before;
        c.apply(changed);
        ASSERT_EQ(store->Save(changed, why), dev::StoreResult::Ok) << why;
        dev::TaskRecord after;
        ASSERT_EQ(store->Load(task.oid, after, why), dev::StoreResult::Ok) << why;
        // The stored UID stays even when the record passed to Save carries another one, as in the
        // last entry.
        EXPECT_EQ(after.uid, made.uid);
        EXPECT_EQ(after.created, made.created);
        EXPECT_EQ(after.sequence, before.sequence + (c.moves ? 1 : 0));
        // The changes follow one another without a pause, so the time must move on even if the
        // clock has hardly advanced.
        EXPECT_EQ(after.modified > before.modified, c.moves);
    }

    ASSERT_EQ(store->Delete(task.oid, why), dev::StoreResult::Ok) << why;
    // The comparison is made in SQL and yields 1 or 0, so the expected row can be written as the
    // UID followed by "|1" without knowing the exact time.
    const std::vector<std::string> deletions = Rows(path, "SELECT uid, deleted > 1700000000 FROM deletions");
    EXPECT_EQ(deletions, std::vector<std::string>{made.uid + "|1"});
}

// The upgrade is one transaction: a SIGKILL at any moment of it leaves a store of the first step
// or of the second, every task and oid in it, and the next open finishes the upgrade.
TEST(StoreIdentity, AnUpgradeKilledAtAnyMomentKeepsEveryTask) {
    constexpr int kTasks = 20000, kKills = 8;
    ScratchFolder folder;
    // The loop variable hides the kill function, which is why the signal is sent with ::kill.
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(kill);
        const std::string path = folder.File("store" + std::to_string(kill) + ".db");
        MakeFirstStepStore(path, kTasks);
        fflush(nullptr);
        pid_t pid = fork();
        // The child does nothing but open the store, which runs the upgrade. Its exit status is
        // not checked, since it may finish before the signal comes.
        if (pid == 0) {
            std::string why;
            _exit(dev::TaskStore::Open(path, why) ? 0 : 1);
        }
        // The delays go from 2 ms to 2 + 7 * 6 = 44 ms in steps of 6 ms, to hit different moments
        // of the upgrade. A child that has already finished keeps its pid until waitpid, so the
        // signal cannot reach another process.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + kill * 6000));
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // SQLite's own open puts back what the killed upgrade began.
        const std::vector<std::string> version = Rows(path, "PRAGMA user_version");
        ASSERT_EQ(version.size(), 1u);
        EXPECT_TRUE(version[0] == "1" || version[0] == std::to_string(dev::kStoreSchemaVersion)) << version[0];
        // With 20000 tasks the last oid is 200000, so the row must read "20000|200000" whichever
        // version the kill left.
        EXPECT_EQ(Rows(path, "SELECT count(*), max(oid) FROM tasks"),
                  std::vector<std::string>{std::to_string(kTasks) + "|" + std::to_string(10 * kTasks)});
        std::string why;
        auto store = dev::TaskStore::Open(path, why);
        ASSERT_TRUE(store) << why;
        // count(DISTINCT uid) leaves out NULL and merges duplicates, so it reaches 20000 only if
        // every task has its own UID. The minimum length catches one that was cut short.
        EXPECT_EQ(Rows(path, "SELECT count(DISTINCT uid), min(length(uid)) FROM tasks"),
                  std::vector<std::string>{std::to_string(kTasks) + "|36"});
    }
}

}  // namespace
