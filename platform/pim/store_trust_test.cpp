// The store trusts only what it made: journals and logs that belong to another file, a file of
// several names, a schema it did not make, oids beyond 32 bits, and a counter at the last oid.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/store_test_support.h"
#include "pim/task_block.h"
#include "pim/task_store.h"

namespace {

using dev::testing::ReadBytes;
using dev::testing::ScratchFolder;
using dev::testing::WriteBytes;

std::unique_ptr<dev::TaskStore> OpenStore(const std::string& path, std::string& why) {
    return dev::TaskStore::Open(path, why);
}

// A store at path holding n tasks named prefix 0 … prefix n-1.
void MakeStore(const std::string& path, int n, const std::string& prefix) {
    std::string why;
    auto store = OpenStore(path, why);
    ASSERT_TRUE(store) << why;
    std::vector<dev::TaskRecord> tasks(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::string subject = prefix + " " + std::to_string(i) + " " + std::string(300, 'x');
        tasks[size_t(i)].subject.assign(subject.begin(), subject.end());
    }
    ASSERT_EQ(store->AddAll(tasks, why), dev::StoreResult::Ok) << why;
}

std::vector<std::string> Subjects(const std::string& path) {
    std::string why;
    auto store = OpenStore(path, why);
    EXPECT_TRUE(store) << why;
    std::vector<std::string> subjects;
    if (!store) return subjects;
    std::vector<dev::TaskRecord> tasks;
    EXPECT_EQ(store->LoadAll(tasks, why), dev::StoreResult::Ok) << why;
    for (const auto& t : tasks) subjects.emplace_back(t.subject.begin(), t.subject.begin() + long(t.subject.find(u' ', t.subject.find(u' ') + 1)));
    return subjects;
}

void RunSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << " in " << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

// Runs sql in a child process that then dies without committing or closing, as a SIGKILL
// would leave it: its journal (or log) stays beside the file. With begin, the transaction
// starts as the store's own do, by writing the file's marker again. The child's cache holds
// two pages, so a large change reaches the file before the end.
void DieInTransaction(const std::string& path, const std::string& sql, bool begin = true) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) _exit(2);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &stmt, nullptr);
        if (sqlite3_step(stmt) != SQLITE_ROW) _exit(4);
        const std::string marker = std::to_string(sqlite3_column_int(stmt, 0));
        sqlite3_finalize(stmt);
        const std::string start = begin ? "PRAGMA cache_size = 2; BEGIN; PRAGMA application_id = " + marker + ";" : "";
        if (sqlite3_exec(db, (start + sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Rows of the store's own table (each with a UID of its own), or of a table of subjects only.
std::string Inserts(int n, const std::string& prefix, bool storeTable = true) {
    std::string sql;
    for (int i = 0; i < n; ++i) {
        const std::string subject = "'" + prefix + " " + std::to_string(i) + " " + std::string(300, 'y') + "'";
        const std::string uid = "'" + prefix + "-" + std::to_string(i) + "'";
        sql += storeTable ? "INSERT INTO tasks (subject, uid) VALUES (" + subject + ", " + uid + ");"
                          : "INSERT INTO tasks (subject) VALUES (" + subject + ");";
    }
    return sql;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A journal or log beside a store is applied only when it is the store's own.
TEST(StoreLeftovers, OnlyTheStoresOwnJournalOrLogIsApplied) {
    ScratchFolder folder;
    const std::string store = folder.File("tasks.db"), other = folder.File("other.db");

    // The store's own journal, from a transaction killed halfway: applied, the half-written
    // tasks gone, the 20 before it kept.
    MakeStore(store, 20, "kept");
    DieInTransaction(store, Inserts(200, "unfinished"));
    ASSERT_TRUE(Exists(store + "-journal"));
    EXPECT_EQ(Subjects(store).size(), 20u);
    EXPECT_FALSE(Exists(store + "-journal"));

    // Another store's journal copied beside it: refused, both files as they were.
    MakeStore(other, 5, "other");
    DieInTransaction(other, "DELETE FROM tasks; " + Inserts(200, "garbled"));
    ASSERT_TRUE(Exists(other + "-journal"));
    std::filesystem::copy_file(other + "-journal", store + "-journal");
    const std::string storeBytes = ReadBytes(store), journalBytes = ReadBytes(store + "-journal");
    std::string why;
    EXPECT_FALSE(OpenStore(store, why));
    EXPECT_NE(why.find("rollback journal"), std::string::npos) << why;
    EXPECT_NE(why.find("belongs to another file"), std::string::npos) << why;
    EXPECT_TRUE(ReadBytes(store) == storeBytes) << "the file changed";
    EXPECT_TRUE(ReadBytes(store + "-journal") == journalBytes) << "the file changed";
    std::filesystem::remove(store + "-journal");
    EXPECT_EQ(Subjects(store).size(), 20u);
    EXPECT_EQ(Subjects(other).size(), 5u);  // its own journal put it back

    // Another database's write-ahead log copied beside it: refused the same way.
    const std::string logged = folder.File("logged.db");
    RunSql(logged, "PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1)");
    DieInTransaction(logged, "PRAGMA wal_autocheckpoint = 0; CREATE TABLE tasks (subject TEXT);" + Inserts(50, "foreign", false), false);
    ASSERT_TRUE(Exists(logged + "-wal"));
    std::filesystem::copy_file(logged + "-wal", store + "-wal");
    const std::string before = ReadBytes(store);
    why.clear();
    EXPECT_FALSE(OpenStore(store, why));
    EXPECT_NE(why.find("write-ahead log"), std::string::npos) << why;
    EXPECT_TRUE(ReadBytes(store) == before) << "the file changed";
    EXPECT_TRUE(Exists(store + "-wal"));
    std::filesystem::remove(store + "-wal");
    std::filesystem::remove(store + "-shm");
    EXPECT_EQ(Subjects(store).size(), 20u);
}

// A store written by the version that kept a write-ahead log, its program killed with tasks
// still in the log: every task is kept, and the store goes on without a log.
TEST(StoreLeftovers, AStoreThatKeptALogIsFolded) {
    ScratchFolder folder;
    const std::string store = folder.File("tasks.db");
    MakeStore(store, 3, "first");
    RunSql(store, "PRAGMA journal_mode = WAL");
    DieInTransaction(store, "PRAGMA wal_autocheckpoint = 0; " + Inserts(7, "logged"), false);
    ASSERT_TRUE(Exists(store + "-wal"));
    EXPECT_EQ(Subjects(store).size(), 10u);
    EXPECT_FALSE(Exists(store + "-wal"));
    EXPECT_EQ(ReadBytes(store).at(18), 1);  // the file's header: a rollback journal
}

// A backup renamed over the store while a connection has the old file open: the next open reads
// the backup, and the old connection's writes are refused.
TEST(StoreLeftovers, ABackupRestoredUnderAnOpenStoreIsRead) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db"), backup = folder.File("backup.db");
    MakeStore(backup, 3, "restored");
    std::string why;
    auto running = OpenStore(path, why);
    ASSERT_TRUE(running) << why;
    for (int i = 0; i < 21; ++i) {
        dev::TaskRecord task;
        task.subject = u"old " + dev::testing::Utf16Number(i) + u" x";
        ASSERT_EQ(running->Save(task, why), dev::StoreResult::Ok) << why;
    }
    ASSERT_EQ(rename(backup.c_str(), path.c_str()), 0);
    EXPECT_EQ(Subjects(path), (std::vector<std::string>{"restored 0", "restored 1", "restored 2"}));
    dev::TaskRecord refused;
    refused.subject = u"refused";
    EXPECT_EQ(running->Save(refused, why), dev::StoreResult::Failed);
    running.reset();
    EXPECT_EQ(Subjects(path).size(), 3u);
}

// A file of two names: refused at open, and a write is refused once it gains a second name.
TEST(StoreFileNames, AFileWithHardLinksIsRefused) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db"), link = folder.File("link.db");
    MakeStore(path, 2, "linked");
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    const std::string bytes = ReadBytes(path);
    std::string why;
    EXPECT_FALSE(OpenStore(link, why));
    EXPECT_NE(why.find("2 hard links"), std::string::npos) << why;
    EXPECT_NE(why.find("single name"), std::string::npos) << why;
    EXPECT_TRUE(ReadBytes(path) == bytes) << "the file changed";
    ASSERT_EQ(unlink(link.c_str()), 0);

    auto store = OpenStore(path, why);
    ASSERT_TRUE(store) << why;
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(store->CheckFile(why), dev::StoreFileState::Linked);
    dev::TaskRecord task;
    task.subject = u"refused";
    EXPECT_EQ(store->Save(task, why), dev::StoreResult::Failed);
    EXPECT_NE(why.find("hard links"), std::string::npos) << why;
    store.reset();
    EXPECT_TRUE(ReadBytes(path) == bytes) << "the file changed";
}

// A file whose schema is not exactly one the store's steps leave is refused before anything is
// written to it, and stays byte-identical.
TEST(StoreSchema, AnotherSchemaIsRefusedUntouched) {
    struct Case {
        const char* what;
        const char* sql;
        const char* found;  // what the reason names
    };
    const Case kCases[] = {
        {"a planted trigger", "CREATE TRIGGER wipe AFTER INSERT ON tasks BEGIN DELETE FROM tasks WHERE oid <> new.oid; END",
         "trigger wipe"},
        {"a view", "CREATE VIEW everything AS SELECT * FROM tasks", "view everything"},
        {"an index", "CREATE INDEX by_subject ON tasks (subject)", "index by_subject"},
        {"another table beside it", "CREATE TABLE notes (text TEXT)", "table notes"},
        {"a column more", "ALTER TABLE tasks ADD COLUMN colour TEXT", "a changed table tasks"},
        {"no oid range",
         "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql,"
         " 'CHECK (oid <> 0 AND oid BETWEEN -2147483648 AND 2147483647)', '') WHERE name = 'tasks'",
         "a changed table tasks"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const std::string path = folder.File("tasks.db");
        MakeStore(path, 4, "kept");
        RunSql(path, c.sql);
        const std::string bytes = ReadBytes(path);
        std::string why;
        EXPECT_FALSE(OpenStore(path, why));
        EXPECT_NE(why.find("schema is not one this store makes"), std::string::npos) << why;
        EXPECT_NE(why.find(c.found), std::string::npos) << why;
        EXPECT_TRUE(ReadBytes(path) == bytes) << "the file changed";
        EXPECT_FALSE(Exists(path + "-journal"));
        EXPECT_FALSE(Exists(path + "-wal"));
    }
}

// The owner's mode decides, also for root: a store made read-only is not written when opened.
TEST(StoreSchema, AStoreMadeReadOnlyIsNotWrittenWhenOpened) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db");
    MakeStore(path, 2, "kept");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string bytes = ReadBytes(path);
    std::string why;
    EXPECT_FALSE(OpenStore(path, why));
    EXPECT_NE(why.find("mode"), std::string::npos) << why;
    EXPECT_TRUE(ReadBytes(path) == bytes) << "the file changed";
}

// An oid that the file holds beyond 32 bits is refused, never cut to another task's: the file
// breaks its own oid range, which its check finds before anything is read or written. A small
// store is checked by the open itself, a large one beside the open's first read: each finds the
// same and refuses with the same words, whether the open reads ahead or not.
TEST(StoreOids, AnOidBeyondThirtyTwoBitsIsRefusedNotCut) {
    for (int tasks : {1, 1000}) {
        for (dev::StoreReadAhead readAhead : {dev::StoreReadAhead::None, dev::StoreReadAhead::Tasks}) {
            SCOPED_TRACE(std::to_string(tasks) + " tasks, reading ahead " +
                         std::to_string(readAhead == dev::StoreReadAhead::Tasks));
            ScratchFolder folder;
            const std::string path = folder.File("tasks.db");
            MakeStore(path, tasks, "real");
            RunSql(path, "PRAGMA ignore_check_constraints = 1; INSERT INTO tasks (oid, subject) VALUES (4294967297, "
                         "'alias of one')");
            const std::string bytes = ReadBytes(path);
            std::string why;
            EXPECT_FALSE(dev::TaskStore::Open(path, why, dev::StoreOpenMode::ExistingOnly, readAhead));
            EXPECT_NE(why.find("it fails its integrity check: CHECK constraint failed"), std::string::npos) << why;
            EXPECT_TRUE(ReadBytes(path) == bytes) << "the file changed";
        }
    }
}

// What an open read ahead is what the first list of the tasks gives only while the store is as
// it was then: a task saved since, by the store itself or by another process, is in that list.
TEST(StoreReadAhead, TheFirstListIsTheStoreAsItIsWhenListed) {
    enum class Change { None, OwnSave, OtherProcess };
    for (Change change : {Change::None, Change::OwnSave, Change::OtherProcess}) {
        SCOPED_TRACE(int(change));
        ScratchFolder folder;
        const std::string path = folder.File("tasks.db");
        MakeStore(path, 1000, "real");
        std::string why;
        auto store = dev::TaskStore::Open(path, why, dev::StoreOpenMode::ExistingOnly, dev::StoreReadAhead::Tasks);
        ASSERT_TRUE(store) << why;
        dev::TaskRecord added;
        added.subject = u"added after the open";
        if (change == Change::OwnSave) {
            ASSERT_EQ(store->Save(added, why), dev::StoreResult::Ok) << why;
        }
        if (change == Change::OtherProcess) {
            auto other = OpenStore(path, why);
            ASSERT_TRUE(other) << why;
            ASSERT_EQ(other->Save(added, why), dev::StoreResult::Ok) << why;
        }
        dev::TaskBlock listed;
        ASSERT_EQ(store->LoadAll(listed, why), dev::StoreResult::Ok) << why;
        const size_t expected = change == Change::None ? 1000 : 1001;
        ASSERT_EQ(listed.size(), expected);
        EXPECT_EQ(listed.Subject(expected - 1) == u"added after the open", change != Change::None);
        // Later lists read the store as it is.
        dev::TaskBlock again;
        ASSERT_EQ(store->LoadAll(again, why), dev::StoreResult::Ok) << why;
        EXPECT_EQ(again.size(), expected);
    }
}

// With the counter at the last oid, a new task takes the lowest free oid, and adds go on after
// that task is deleted.
TEST(StoreOids, ACounterAtTheLastOidGivesFreeOids) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db");
    std::string why;
    auto store = OpenStore(path, why);
    ASSERT_TRUE(store) << why;
    std::vector<dev::TaskRecord> first(3);
    first[0].oid = 1;
    first[1].oid = 2;
    first[2].oid = INT32_MAX;
    ASSERT_EQ(store->AddAll(first, why), dev::StoreResult::Ok) << why;
    std::vector<LONG> given;
    for (int i = 0; i < 3; ++i) {
        dev::TaskRecord task;
        task.subject = u"after the top";
        ASSERT_EQ(store->Save(task, why), dev::StoreResult::Ok) << why;
        given.push_back(task.oid);
    }
    EXPECT_EQ(given, (std::vector<LONG>{3, 4, 5}));
    ASSERT_EQ(store->Delete(INT32_MAX, why), dev::StoreResult::Ok) << why;
    ASSERT_EQ(store->Delete(2, why), dev::StoreResult::Ok) << why;
    dev::TaskRecord task;
    ASSERT_EQ(store->Save(task, why), dev::StoreResult::Ok) << why;
    EXPECT_EQ(task.oid, 2);
    std::vector<dev::TaskRecord> imported(2);
    ASSERT_EQ(store->AddAll(imported, why), dev::StoreResult::Ok) << why;
    EXPECT_EQ(imported[0].oid, 6);
    EXPECT_EQ(imported[1].oid, 7);
}

}  // namespace
