// The store's file troubled while the store has it open: deleted, replaced by another store, made
// read-only, locked by another process. Each write is refused with one line on standard error,
// nothing stored is lost, and the refresh after the trouble ends reads the store as it is.
#include <gtest/gtest.h>
#include <pimstore.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "kernel/faults.h"
#include "kernel/unicode.h"
#include "pim/pim_objects.h"
#include "pim/store_location.h"
#include "testing/store_test_support.h"
#include "pim/task_store.h"

namespace {

using dev::testing::ScratchFolder;
using dev::testing::StoreConnection;
using dev::testing::TakeBstr;

void RunSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// The subjects of a collection, in its order; the collection is released.
std::vector<std::u16string> Subjects(IPOutlookItemCollection* items) {
    std::vector<std::u16string> subjects;
    if (items == nullptr) return {u"(no collection)"};
    int count = 0;
    items->get_Count(&count);
    for (int i = 1; i <= count; ++i) {
        ITask* task = nullptr;
        items->Item(i, reinterpret_cast<IDispatch**>(&task));
        BSTR subject = nullptr;
        task->get_Subject(&subject);
        subjects.push_back(TakeBstr(subject));
        task->Release();
    }
    items->Release();
    return subjects;
}

// The subjects stored in the file at path, read by a store of its own.
std::vector<std::u16string> StoredSubjects(const std::string& path) {
    std::string why;
    auto store = dev::TaskStore::Open(path, why, dev::StoreOpenMode::ExistingOnly);
    if (!store) return {u"(cannot open: " + std::u16string(why.begin(), why.end()) + u")"};
    std::vector<dev::TaskRecord> tasks;
    store->LoadAll(tasks, why);
    std::vector<std::u16string> subjects;
    for (const dev::TaskRecord& t : tasks) subjects.push_back(t.subject);
    return subjects;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Another process holding a write transaction on the store until it is told to let go.
class OtherWriter {
public:
    explicit OtherWriter(const std::string& path) {
        if (pipe(locked_) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe failed");
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            sqlite3* db = nullptr;
            char byte = 0;
            bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO tasks (subject) VALUES ('never committed')", nullptr,
                                   nullptr, nullptr) == SQLITE_OK;
            byte = ok ? 'L' : 'X';
            (void)!write(locked_[1], &byte, 1);
            (void)!read(release_[0], &byte, 1);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            _exit(ok ? 0 : 1);
        }
        char byte = 0;
        holding_ = read(locked_[0], &byte, 1) == 1 && byte == 'L';
    }
    ~OtherWriter() { LetGo(); }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;
    bool Holding() const { return holding_; }
    void LetGo() {
        if (pid_ <= 0) return;
        char byte = 'G';
        (void)!write(release_[1], &byte, 1);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        for (int fd : {locked_[0], locked_[1], release_[0], release_[1]}) close(fd);
    }

private:
    pid_t pid_ = -1;
    int locked_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    bool holding_ = false;
};

struct Scene {
    std::string path;   // the store's path
    std::string aside;  // another file the case keeps beside it
    std::unique_ptr<OtherWriter> writer;
};

struct Trouble {
    const char* name;
    void (*cause)(Scene&);
    void (*end)(Scene&);
    bool newTaskRefused;  // CreateItem refuses, rather than the Save after it
    const char* reason;   // in every failure line
    std::vector<std::u16string> shownDuring;  // what a refresh shows while the trouble lasts
    std::vector<std::u16string> shownAfter;   // what the refresh after it shows
    bool heldTaskWritesAfter;  // a task read before the trouble may be saved once it has ended
    std::vector<std::u16string> keptAside;  // what the file kept aside holds at the end
};

const Trouble kTroubles[] = {
    {"deleted, then a copy put back",
     [](Scene& s) {
         RunSql(s.path, "VACUUM INTO '" + s.aside + "'");
         ASSERT_EQ(unlink(s.path.c_str()), 0);
     },
     [](Scene& s) { ASSERT_EQ(rename(s.aside.c_str(), s.path.c_str()), 0); },
     true, "deleted or moved away", {u"first", u"second"}, {u"first", u"second"}, false, {}},
    {"moved aside and replaced by another store",
     [](Scene& s) {
         const std::string other = s.path + ".other";
         {
             std::string why;
             auto store = dev::TaskStore::Open(other, why);
             ASSERT_TRUE(store) << why;
             dev::TaskRecord task;
             task.subject = u"from the other store";
             ASSERT_EQ(store->Save(task, why), dev::StoreResult::Ok) << why;
         }
         ASSERT_EQ(rename(s.path.c_str(), s.aside.c_str()), 0);
         ASSERT_EQ(rename(other.c_str(), s.path.c_str()), 0);
     },
     [](Scene&) {}, true, "another file has replaced", {u"from the other store"}, {u"from the other store"}, false,
     {u"first", u"second"}},
    {"made read-only, then writable again", [](Scene& s) { ASSERT_EQ(chmod(s.path.c_str(), 0400), 0); },
     [](Scene& s) { ASSERT_EQ(chmod(s.path.c_str(), 0600), 0); }, true, "read-only", {u"first", u"second"},
     {u"first", u"second"}, true, {}},
    {"locked by another process's write, then let go",
     [](Scene& s) {
         s.writer = std::make_unique<OtherWriter>(s.path);
         ASSERT_TRUE(s.writer->Holding());
     },
     [](Scene& s) { s.writer->LetGo(); }, false, "locked for writing", {u"first", u"second"}, {u"first", u"second"},
     true, {}},
};

class StoreTrouble : public ::testing::Test {
protected:
    void SetUp() override {
        dev::ResetComRuntime();
        dev::ClearFaults();
        dev::StartTaskStore("");
        dev::SetStoreBusyTimeout(200);
    }
    void TearDown() override {
        EXPECT_EQ(dev::LiveStoreObjects(), 0);
        dev::ResetComRuntime();
        dev::SetStorePath("");
        dev::SetStoreBusyTimeout(0);
    }
};

TEST_F(StoreTrouble, RefusedWritesThenARefreshReadsIt) {
    for (const Trouble& trouble : kTroubles) {
        SCOPED_TRACE(trouble.name);
        ScratchFolder folder;
        Scene scene{folder.File("tasks.db"), folder.File("aside.db"), nullptr};
        {
            StoreConnection c(scene.path);
            ASSERT_TRUE(c.Ok());
            const LONG first = c.Add(u"first");
            ASSERT_NE(c.Add(u"second"), 0);
            ITask* held = nullptr;
            ASSERT_EQ(c.app->GetItemFromOid(first, reinterpret_cast<IDispatch**>(&held)), S_OK);
            held->put_Subject(const_cast<BSTR>(u"first, changed"));

            trouble.cause(scene);
            if (HasFatalFailure()) return;

            ::testing::internal::CaptureStderr();
            ITask* added = nullptr;
            HRESULT create = c.app->CreateItem(olTaskItem, reinterpret_cast<IDispatch**>(&added));
            if (trouble.newTaskRefused) {
                EXPECT_TRUE(FAILED(create));
                EXPECT_EQ(added, nullptr);
            } else {
                ASSERT_EQ(create, S_OK);
                added->put_Subject(const_cast<BSTR>(u"third"));
                EXPECT_TRUE(FAILED(added->Save()));
                added->Release();
            }
            EXPECT_TRUE(FAILED(held->Save()));
            EXPECT_TRUE(FAILED(held->Delete()));
            const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
            // One line for each refused call, naming the store and why.
            ASSERT_EQ(lines.size(), 3u);
            for (const std::string& line : lines) {
                EXPECT_NE(line.find(scene.path), std::string::npos) << line;
                EXPECT_NE(line.find(trouble.reason), std::string::npos) << line;
            }

            EXPECT_EQ(Subjects(c.Items()), trouble.shownDuring);
            trouble.end(scene);
            if (HasFatalFailure()) return;
            EXPECT_EQ(Subjects(c.Items()), trouble.shownAfter);

            std::vector<std::u16string> stored = trouble.shownAfter;
            EXPECT_NE(c.Add(u"added after"), 0);
            stored.push_back(u"added after");
            if (trouble.heldTaskWritesAfter) {
                EXPECT_EQ(held->Save(), S_OK);
                stored[0] = u"first, changed";
            } else {
                // It was read from a file that is no longer the store's.
                ::testing::internal::CaptureStderr();
                EXPECT_TRUE(FAILED(held->Save()));
                EXPECT_NE(::testing::internal::GetCapturedStderr().find("replaced"), std::string::npos);
            }
            held->Release();
            EXPECT_EQ(Subjects(c.Items()), stored);
            c.folder->Release();
            c.folder = nullptr;
            c.app->Logoff();
            EXPECT_EQ(StoredSubjects(scene.path), stored);
        }
        if (!trouble.keptAside.empty()) {
            EXPECT_EQ(StoredSubjects(scene.aside), trouble.keptAside);
        }
    }
}

// A file at the path that is not a store is never opened in the old one's place nor touched; the
// refresh fails with its line until a store is back.
TEST_F(StoreTrouble, AFileThatIsNotAStoreIsLeftAsItIs) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db");
    const std::string aside = folder.File("aside.db");
    StoreConnection c(path);
    ASSERT_TRUE(c.Ok());
    ASSERT_NE(c.Add(u"kept"), 0);
    ASSERT_EQ(rename(path.c_str(), aside.c_str()), 0);
    dev::testing::WriteBytes(path, "not a task store at all");

    ::testing::internal::CaptureStderr();
    IPOutlookItemCollection* items = nullptr;
    EXPECT_TRUE(FAILED(c.folder->get_Items(&items)));
    EXPECT_EQ(items, nullptr);
    ITask* added = nullptr;
    EXPECT_TRUE(FAILED(c.app->CreateItem(olTaskItem, reinterpret_cast<IDispatch**>(&added))));
    const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("cannot open the task store " + path + " again"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(path), std::string::npos) << lines[1];
    EXPECT_EQ(dev::testing::ReadBytes(path), "not a task store at all");
    EXPECT_EQ(StoredSubjects(aside), std::vector<std::u16string>{u"kept"});

    ASSERT_EQ(rename(aside.c_str(), path.c_str()), 0);
    EXPECT_EQ(Subjects(c.Items()), std::vector<std::u16string>{u"kept"});
    EXPECT_NE(c.Add(u"added"), 0);
    EXPECT_EQ(Subjects(c.Items()), (std::vector<std::u16string>{u"kept", u"added"}));
}

}  // namespace

namespace {

// A store closed after its file was deleted leaves no log behind that a file put at the path
// later would take for its own.
TEST_F(StoreTrouble, ADeletedFilesStoreLeavesNoLogForTheNext) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db");
    const std::string other = folder.File("other.db");
    {
        std::string why;
        auto store = dev::TaskStore::Open(other, why);
        ASSERT_TRUE(store) << why;
        dev::TaskRecord task;
        task.subject = u"in the other store";
        ASSERT_EQ(store->Save(task, why), dev::StoreResult::Ok) << why;
    }
    {
        StoreConnection c(path);
        ASSERT_TRUE(c.Ok());
        for (int i = 0; i < 20; ++i) ASSERT_NE(c.Add(u"deleted with its file " + dev::testing::Utf16Number(i)), 0);
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(StoredSubjects(path), std::vector<std::u16string>{u"in the other store"});
    RunSql(path, "PRAGMA integrity_check");
}

}  // namespace

namespace {

// The store itself, as the store tool uses it: each kind of write is refused while the path does
// not name the open, writable file, and what is stored stays readable.
TEST_F(StoreTrouble, EveryKindOfWriteChecksTheFileFirst) {
    struct Case {
        const char* name;
        void (*cause)(const std::string& path, const std::string& aside);
        dev::StoreFileState state;
    };
    const Case kCases[] = {
        {"deleted", [](const std::string& path, const std::string&) { unlink(path.c_str()); }, dev::StoreFileState::Gone},
        {"moved away", [](const std::string& path, const std::string& aside) { rename(path.c_str(), aside.c_str()); },
         dev::StoreFileState::Gone},
        {"replaced",
         [](const std::string& path, const std::string& aside) {
             rename(path.c_str(), aside.c_str());
             dev::testing::WriteBytes(path, "");
         },
         dev::StoreFileState::Replaced},
        {"read-only", [](const std::string& path, const std::string&) { chmod(path.c_str(), 0400); },
         dev::StoreFileState::ReadOnly},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder.File("tasks.db");
        std::string why;
        auto store = dev::TaskStore::Open(path, why);
        ASSERT_TRUE(store) << why;
        dev::TaskRecord kept;
        kept.subject = u"kept";
        ASSERT_EQ(store->Save(kept, why), dev::StoreResult::Ok) << why;
        EXPECT_EQ(store->CheckFile(why), dev::StoreFileState::Same);

        c.cause(path, folder.File("aside.db"));
        EXPECT_EQ(store->CheckFile(why), c.state);
        dev::TaskRecord added;
        added.subject = u"refused";
        why.clear();
        EXPECT_EQ(store->Save(added, why), dev::StoreResult::Failed);
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(added.oid, 0);
        kept.subject = u"changed";
        EXPECT_EQ(store->Save(kept, why), dev::StoreResult::Failed);
        std::vector<dev::TaskRecord> more(1);
        EXPECT_EQ(store->AddAll(more, why), dev::StoreResult::Failed);
        EXPECT_EQ(store->Delete(kept.oid, why), dev::StoreResult::Failed);
        std::vector<dev::TaskRecord> tasks;
        ASSERT_EQ(store->LoadAll(tasks, why), dev::StoreResult::Ok) << why;
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].subject, u"kept");
    }
}

// An import that fails part way (here a trigger that another program put in the file refuses
// one task) leaves the store and the tasks it was given as they were: the added, the updated and
// the unchanged ones alike.
TEST_F(StoreTrouble, AFailedImportLeavesItsTasksAsTheyCame) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db");
    std::string why;
    auto store = dev::TaskStore::Open(path, why);
    ASSERT_TRUE(store) << why;
    auto task = [](const char* uid, int64_t sequence, int64_t modified) {
        dev::TaskRecord t;
        t.uid = uid;
        t.subject = dev::Utf8ToUtf16(uid);
        t.sequence = sequence;
        t.modified = modified;
        t.ical = std::string("BEGIN:VCALENDAR\r\n") + uid + "\r\n";
        return t;
    };
    std::vector<dev::TaskRecord> stored = {task("older", 1, 100), task("newer", 5, 100)};
    ASSERT_EQ(store->AddAll(stored, why), dev::StoreResult::Ok) << why;
    RunSql(path, "CREATE TRIGGER refuse BEFORE INSERT ON tasks WHEN NEW.uid = 'refused'"
                 " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::vector<dev::TaskRecord> given = {task("older", 2, 200), task("newer", 1, 200), task("added", 0, 0),
                                                task("refused", 0, 300)};
    std::vector<dev::TaskRecord> tasks = given;
    dev::ImportCounts counts;
    auto newer = [](const dev::TaskRecord& s, const dev::TaskRecord& in) { return in.sequence > s.sequence; };
    EXPECT_NE(store->Import(tasks, newer, counts, why), dev::StoreResult::Ok);
    EXPECT_NE(why.find("refused"), std::string::npos) << why;
    EXPECT_EQ(tasks, given);
    EXPECT_EQ(counts.added + counts.updated + counts.unchanged, 0);
    std::vector<dev::TaskRecord> after;
    ASSERT_EQ(store->LoadAll(after, why), dev::StoreResult::Ok) << why;
    EXPECT_EQ(after, stored);
}

// Opening an existing store only: a missing file is refused and not made.
TEST_F(StoreTrouble, OpeningAnExistingStoreNeverMakesOne) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db");
    std::string why;
    EXPECT_FALSE(dev::TaskStore::Open(path, why, dev::StoreOpenMode::ExistingOnly));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
