// The record of a store's full check: an open with StoreCheck::UnlessRecorded skips the check only
// for the file exactly as a full check (or the store's own commits since) left it, and every other
// change of the file, or of the record, brings the check back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pim/store_check_record.h"
#include "pim/task_store.h"
#include "testing/store_test_support.h"

namespace {

using dev::testing::ReadBytes;
using dev::testing::ScratchFolder;
using dev::testing::WriteBytes;

// A scratch folder whose cache folder holds the records, set for the test's length.
class CheckedStore {
public:
    // The records' place comes from XDG_CACHE_HOME, so it has to be set before the first open. The
    // folder is declared ahead of path and cache because both take their values from it.
    CheckedStore() : path(folder.File("tasks.db")), cache(folder.File("cache")) {
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }
    ~CheckedStore() { unsetenv("XDG_CACHE_HOME"); }
    // A record is named by device and inode, so this gives the one for whatever file lies at path
    // now; after a rename over the store it names another. Empty when the store cannot be looked
    // at.
    std::string Record() const {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return {};
        return dev::StoreCheckRecordPath(st.st_dev, st.st_ino);
    }
    ScratchFolder folder;
    const std::string path;
    const std::string cache;
};

// A failed open is reported with its reason and still returns null, so callers assert the result
// before they use it.
std::unique_ptr<dev::TaskStore> OpenChecked(const std::string& path, dev::StoreCheck check = dev::StoreCheck::UnlessRecorded) {
    std::string why;
    auto store = dev::TaskStore::Open(path, why, dev::StoreOpenMode::ExistingOnly, dev::StoreReadAhead::None,
                                      dev::StoreUse::Writing, check);
    EXPECT_TRUE(store) << why;
    return store;
}

// One call is one commit of the store's own, which raises the record's count of writes by one
// while the file is vouched for.
void SaveSubject(dev::TaskStore& store, const std::u16string& subject) {
    dev::TaskRecord task;
    task.subject = subject;
    std::string why;
    ASSERT_EQ(store.Save(task, why), dev::StoreResult::Ok) << why;
}

// Goes through plain SQLite, not TaskStore, so a write here changes the file without the record
// following. The statement is only EXPECTed, so that the connection is closed after a failure too.
void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A transaction of the store's own killed after its cache spilled into the file: its journal is
// hot, and the next open applies it.
void KillAnImportHalfWay(const std::string& path) {
    // The uid of a task already stored makes the last imported task meet an existing one, which
    // calls the comparison. The block closes the store before the fork, since an SQLite connection
    // must not be carried into a child.
    std::string uid;
    {
        std::string why;
        auto store = dev::TaskStore::Open(path, why);
        ASSERT_TRUE(store) << why;
        dev::TaskRecord first;
        ASSERT_EQ(store->Load(1, first, why), dev::StoreResult::Ok) << why;
        uid = first.uid;
    }
    // Output still buffered would be copied into the child and could be printed twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::string why;
        auto store = dev::TaskStore::Open(path, why);
        if (!store) _exit(2);
        std::vector<dev::TaskRecord> tasks(600);
        for (size_t i = 0; i < tasks.size(); ++i) {
            // 600 subjects of 700 two-byte units come to 840,000 bytes, the bulk that makes the
            // cache spill before the commit.
            tasks[i].subject = std::u16string(700, u'a' + char16_t(i % 26));
            tasks[i].uid = "killed-" + std::to_string(i);
        }
        tasks.emplace_back().uid = uid;  // its comparison comes after the 600 were written
        dev::ImportCounts counts;
        store->Import(tasks, [](const dev::TaskRecord&, const dev::TaskRecord&) {
            // SIGKILL lets no destructor or rollback run, so the journal stays. Exit codes 2 (no
            // open) and 3 (no comparison reached) are not signals, so the parent's WIFSIGNALED
            // fails on them.
            raise(SIGKILL);
            return false;
        }, counts, why);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(std::filesystem::exists(path + "-journal"));
}

// Reads and writes through the record's own functions, so the record stays well formed and the
// next open judges the changed value, not a damaged file.
void RewriteRecord(const CheckedStore& s, const std::function<void(dev::StoreCheckRecord&)>& change) {
    struct stat st {};
    ASSERT_EQ(stat(s.path.c_str(), &st), 0);
    dev::StoreCheckRecord record;
    ASSERT_TRUE(dev::ReadStoreCheckRecord(st.st_dev, st.st_ino, record));
    change(record);
    ASSERT_TRUE(dev::WriteStoreCheckRecord(record));
}

void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = ReadBytes(path);
    const size_t at = text.find(from);
    // A text that is not there stops the helper with the content shown; replace would throw at
    // npos.
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), to);
    WriteBytes(path, text);
}

struct Change {
    const char* name;
    // Changes the file or its record; gives the path to open next (the store's, unless a copy).
    std::function<std::string(const CheckedStore&, const std::string& backup)> make;
    bool checks;                  // the next open runs the full check
    bool renewed = true;          // and the one after skips it again
    // Applies to the open right after the change; the one after that uses UnlessRecorded. Always
    // neither reads nor writes a record, so the earlier one stays and still fits an unchanged
    // file.
    dev::StoreCheck check = dev::StoreCheck::UnlessRecorded;
};

std::string Same(const CheckedStore& s) { return s.path; }

TEST(StoreCheckRecord, EachChangeOfTheFileForcesTheCheck) {
    const std::vector<Change> changes = {
        {"nothing", [](const CheckedStore& s, const std::string&) { return Same(s); }, false},
        {"nothing, and the device's own open", [](const CheckedStore& s, const std::string&) { return Same(s); },
         true, true, dev::StoreCheck::Always},
        {"another program's write",
         [](const CheckedStore& s, const std::string&) {
             RunSql(s.path, "UPDATE tasks SET subject = 'changed' WHERE oid = 1");
             return Same(s);
         },
         true},
        {"another program's read",
         [](const CheckedStore& s, const std::string&) {
             RunSql(s.path, "SELECT count(*) FROM tasks");
             return Same(s);
         },
         false},
        {"a backup written back over it",
         [](const CheckedStore& s, const std::string& backup) {
             // The backup was read before both saves, so its change counter is behind the recorded
             // one.
             WriteBytes(s.path, backup);
             return Same(s);
         },
         true},
        {"a backup moved over it",
         [](const CheckedStore& s, const std::string& backup) {
             // Written as a second file while the store still exists, so its inode differs and no
             // record is found for it.
             WriteBytes(s.path + ".restored", backup);
             std::filesystem::rename(s.path + ".restored", s.path);
             return Same(s);
         },
         true},
        {"a copy of it moved over it",
         [](const CheckedStore& s, const std::string&) {
             // The bytes are equal, change counter and identity included; it is the new inode that
             // gives the copy away.
             std::filesystem::copy_file(s.path, s.path + ".copy");
             std::filesystem::rename(s.path + ".copy", s.path);
             return Same(s);
         },
         true},
        {"a copy of it opened",
         [](const CheckedStore& s, const std::string&) {
             const std::string copy = s.folder.File("copy.db");
             std::filesystem::copy_file(s.path, copy);
             return copy;
         },
         true},
        {"a hot journal applied",
         [](const CheckedStore& s, const std::string&) {
             // The next open's first read rolls the journal back, and that alone rules out
             // skipping the check. The look is taken after the rollback, so the passed check can
             // be recorded and the following open skips it.
             KillAnImportHalfWay(s.path);
             return Same(s);
         },
         true},
        {"its inode changed (chmod)",
         [](const CheckedStore& s, const std::string&) {
             // The store was created with mode 0600, so the mode stays the same and only the
             // inode's change time moves.
             chmod(s.path.c_str(), 0600);
             return Same(s);
         },
         true},
        {"the record's count changed, not its checksum",
         [](const CheckedStore& s, const std::string&) {
             // The count is 2 here: the first open's check recorded 0, and the two saves made it 1
             // and then 2.
             ReplaceInFile(s.Record(), "writes 2\n", "writes 1\n");
             return Same(s);
         },
         true},
        {"the record cut short",
         [](const CheckedStore& s, const std::string&) {
             const std::string text = ReadBytes(s.Record());
             WriteBytes(s.Record(), text.substr(0, text.size() / 2));
             return Same(s);
         },
         true},
        {"the record of another program",
         [](const CheckedStore& s, const std::string&) {
             WriteBytes(s.Record(), "checked=yes\n");
             return Same(s);
         },
         true},
        {"the record readable by others",
         [](const CheckedStore& s, const std::string&) {
             chmod(s.Record().c_str(), 0644);
             return Same(s);
         },
         true},
        {"the record a link to a good record",
         [](const CheckedStore& s, const std::string&) {
             // The target is the very record that vouched before, with its owner and mode, so the
             // link itself is what refuses it.
             const std::string record = s.Record();
             std::filesystem::rename(record, s.folder.File("kept-record"));
             std::filesystem::create_symlink(s.folder.File("kept-record"), record);
             return Same(s);
         },
         true},
        {"the record's folder writable by others",
         [](const CheckedStore& s, const std::string&) {
             // An open does not mend the folder's mode, so the record is refused again and the
             // following open checks too.
             chmod(std::filesystem::path(s.Record()).parent_path().c_str(), 0777);
             return Same(s);
         },
         true, false},
        {"a day since the full check",
         [](const CheckedStore& s, const std::string&) {
             // The age becomes at least 86,400 seconds, and a record vouches only below that.
             RewriteRecord(s, [](dev::StoreCheckRecord& r) { r.checkedAt -= dev::kFullCheckInterval; });
             return Same(s);
         },
         true},
        {"almost a day since the full check",
         [](const CheckedStore& s, const std::string&) {
             // An age of 85,800 seconds leaves the test 600 to reach the open.
             RewriteRecord(s, [](dev::StoreCheckRecord& r) { r.checkedAt -= dev::kFullCheckInterval - 600; });
             return Same(s);
         },
         false},
        {"a full check later than now (the clock went back)",
         [](const CheckedStore& s, const std::string&) {
             RewriteRecord(s, [](dev::StoreCheckRecord& r) { r.checkedAt += 3600; });
             return Same(s);
         },
         true},
        {"the most writes between full checks",
         [](const CheckedStore& s, const std::string&) {
             // The count must be below 500, so 500 itself brings the check back, and the new
             // record starts at 0.
             RewriteRecord(s, [](dev::StoreCheckRecord& r) { r.writesSince = dev::kWritesBetweenFullChecks; });
             return Same(s);
         },
         true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        CheckedStore s;
        std::string backup;
        {
            std::string why;
            auto made = dev::TaskStore::Open(s.path, why);
            ASSERT_TRUE(made) << why;
            std::vector<dev::TaskRecord> tasks(40);
            for (dev::TaskRecord& t : tasks) t.subject = u"a task of the store " + std::u16string(60, u'x');
            ASSERT_EQ(made->AddAll(tasks, why), dev::StoreResult::Ok) << why;
        }
        {
            auto store = OpenChecked(s.path);
            ASSERT_TRUE(store);
            EXPECT_TRUE(store->CheckedAtOpen());  // no record yet
            backup = ReadBytes(s.path);
            SaveSubject(*store, u"a write after the check");
        }
        {
            auto store = OpenChecked(s.path);
            ASSERT_TRUE(store);
            EXPECT_FALSE(store->CheckedAtOpen());  // the record followed the store's own write
            SaveSubject(*store, u"a write on a file vouched for");
        }
        // Both stores are closed by now, so the change meets no open connection of this process.
        const std::string opened = change.make(s, backup);
        {
            auto store = OpenChecked(opened, change.check);
            ASSERT_TRUE(store);
            EXPECT_EQ(store->CheckedAtOpen(), change.checks);
            std::vector<dev::TaskRecord> tasks;
            std::string why;
            EXPECT_EQ(store->LoadAll(tasks, why), dev::StoreResult::Ok) << why;
        }
        auto again = OpenChecked(opened);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->CheckedAtOpen(), !change.renewed);
    }
}

// A file that fails its check is never recorded; a record lies in the cache folder, 0600, and
// nothing lies beside the store but the store.
TEST(StoreCheckRecord, OnlyAPassedCheckIsRecordedAway) {
    CheckedStore s;
    {
        std::string why;
        auto made = dev::TaskStore::Open(s.path, why);
        ASSERT_TRUE(made) << why;
        std::vector<dev::TaskRecord> tasks(200);
        for (dev::TaskRecord& t : tasks) t.subject = u"a task of the store " + std::u16string(60, u'x');
        ASSERT_EQ(made->AddAll(tasks, why), dev::StoreResult::Ok) << why;
    }
    // A leaf page of the tasks' index with its cell pointers scrambled: a read of one task by oid
    // does not see it, the check does.
    RunSql(s.path, "CREATE INDEX tasks_by_subject ON tasks (subject)");
    std::string bytes = ReadBytes(s.path);
    // The page size as the file's header gives it (offset 16, big-endian; 1 stands for 65,536).
    const size_t given = size_t(uint8_t(bytes[16])) << 8 | uint8_t(bytes[17]);
    const size_t pageSize = given == 1 ? 65536 : given;
    const size_t lastPage = bytes.size() / pageSize - 1;
    // A leaf page's header takes 8 bytes and its two-byte cell pointers follow, so bytes 8 to 39
    // are 16 pointers, each now 0x5a5a (23,130). The index was made last, so the file's last page
    // is taken as its own.
    for (size_t i = 8; i < 40; ++i) bytes[lastPage * pageSize + i] = char(0x5a);
    WriteBytes(s.path, bytes);
    std::string why;
    // A refusal on other grounds, such as the schema, still waits for the check's verdict and
    // gives way to it, so the reason names the integrity check.
    EXPECT_FALSE(dev::TaskStore::Open(s.path, why, dev::StoreOpenMode::ExistingOnly, dev::StoreReadAhead::None,
                                      dev::StoreUse::Writing, dev::StoreCheck::UnlessRecorded));
    EXPECT_NE(why.find("integrity check"), std::string::npos) << why;
    EXPECT_FALSE(std::filesystem::exists(s.Record()));

    // Dropping the index frees its scrambled page, and VACUUM rebuilds the file from live content,
    // so the next check can pass.
    RunSql(s.path, "DROP INDEX tasks_by_subject");
    RunSql(s.path, "VACUUM");
    // The store is a temporary, closed at the end of this statement, before the folder is listed.
    ASSERT_TRUE(OpenChecked(s.path));
    struct stat st {};
    ASSERT_EQ(stat(s.Record().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(s.Record().rfind(s.cache + "/murrelin/store-checks/", 0), 0u) << s.Record();
    std::vector<std::string> beside;
    // The cache folder lies in the same scratch folder, so it is left out; a journal or a record
    // beside the store would show up here.
    for (const auto& entry : std::filesystem::directory_iterator(s.folder.Path()))
        if (entry.path() != s.cache) beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"tasks.db"});
}

}  // namespace
