// The store's file: where it is made, what is refused and left untouched, and what survives a
// killed process and two processes writing at once.
#include <gtest/gtest.h>
#include <pimstore.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "com/com_runtime.h"
#include "kernel/faults.h"
#include "pim/pim_objects.h"
#include "pim/store_location.h"
#include "testing/store_test_support.h"
#include "pim/task_store.h"

namespace {

using dev::testing::ReadBytes;
using dev::testing::ScratchFolder;
using dev::testing::StoreConnection;
using dev::testing::TakeBstr;
using dev::testing::WriteBytes;

class StoreFile : public ::testing::Test {
protected:
    void SetUp() override {
        dev::ResetComRuntime();
        dev::ClearFaults();
        dev::StartTaskStore("");
    }
    void TearDown() override {
        // The test body's locals are gone by the time TearDown runs, so any count above 0 is an
        // object that a test took and did not release.
        EXPECT_EQ(dev::LiveStoreObjects(), 0);
        dev::ResetComRuntime();
        dev::SetStorePath("");
    }
    ScratchFolder folder;
};

// Works through a plain SQLite connection, so a test can write what the store itself would not. A
// failed ASSERT here returns from this helper only; the calling test goes on.
void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A store with enough tasks to fill several pages, its log folded into the file.
void MakeStore(const std::string& path, int tasks) {
    // The connection closes when the helper returns. Each subject has 48 + 40 = 88 characters, so
    // 300 tasks hold 26,400 characters and need several 4096-byte pages.
    StoreConnection c(path);
    ASSERT_TRUE(c.Ok());
    for (int i = 0; i < tasks; ++i) c.Add(u"a task with a long enough subject to fill pages " + std::u16string(40, u'x'));
}

// Runs body in a child process and gives its exit status (the child's gtest state is not used).
template <class Body>
int InChild(Body body) {
    // The child gets a copy of every stdio buffer, so pending output is written out first, or it
    // could appear twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dev::ResetComRuntime();
        // _exit ends the child at this point. Returning would run the rest of the test a second
        // time, and exit would run the atexit handlers and static destructors inherited from the
        // parent.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit code is given as it is, and a death by signal as 128 plus its number: SIGKILL, 9,
    // becomes 137, so a crash cannot pass for the 0 of success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// 0 when a logon to the store at path fails with a negative HRESULT.
int LogonRefused(const std::string& path) {
    StoreConnection c(path);
    // FAILED looks at the sign only, so a positive success code counts as a logon that was let in.
    // The result can serve directly as a child's exit status.
    return FAILED(c.logon) ? 0 : 1;
}

TEST_F(StoreFile, RefusedFilesStayByteForByte) {
    struct BadFile {
        const char* what;
        void (*make)(const std::string& path);
        bool asOtherUser;  // the file's permissions must keep a user out; root is never kept out
    };
    const BadFile kCases[] = {
        {"not an SQLite database", [](const std::string& p) { WriteBytes(p, std::string(5000, 'z') + "tasks"); }, false},
        {"truncated", [](const std::string& p) {
             // The half that is kept still has the whole file header, which now counts pages that
             // are no longer there.
             MakeStore(p, 300);
             std::string bytes = ReadBytes(p);
             WriteBytes(p, bytes.substr(0, bytes.size() / 2));
         }, false},
        {"truncated inside its header", [](const std::string& p) {
             MakeStore(p, 1);
             // SQLite's file header is 100 bytes long, so 50 bytes keep its opening signature but
             // lose the later fields.
             WriteBytes(p, ReadBytes(p).substr(0, 50));
         }, false},
        {"damaged pages", [](const std::string& p) {
             MakeStore(p, 300);
             std::string bytes = ReadBytes(p);
             // Every page's b-tree header but the first one's.
             for (size_t i = 4096; i < bytes.size(); i += 4096) bytes.replace(i, 12, std::string(12, '\xff'));
             WriteBytes(p, bytes);
         }, false},
        {"newer schema version", [](const std::string& p) {
             MakeStore(p, 3);
             // The journal mode is set first so that the new version number goes into the main
             // file, with no write-ahead log left beside it.
             RunSql(p, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 99");
         }, false},
        {"another program's database", [](const std::string& p) {
             // This is a sound database whose user_version is still 0, the same as in a new file,
             // so the version alone cannot show that it is foreign.
             RunSql(p, "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes (text) VALUES ('mine')");
         }, false},
        {"unreadable", [](const std::string& p) {
             MakeStore(p, 3);
             chmod(p.c_str(), 0);
         }, true},
        {"read-only", [](const std::string& p) {
             MakeStore(p, 3);
             chmod(p.c_str(), 0444);
         }, true},
    };
    // The child may run as another user and must be able to pass through the folder; the refusal
    // then comes from the file's own mode.
    chmod(folder.Path().c_str(), 0755);
    int n = 0;
    for (const BadFile& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.File("bad" + std::to_string(n++) + ".db");
        c.make(path);
        ASSERT_TRUE(std::filesystem::exists(path));
        const std::string before = ReadBytes(path);
        // The times are compared as well as the bytes, because a rewrite with the same content
        // would still move the modification time.
        struct stat st {};
        stat(path.c_str(), &st);
        int refused = InChild([&] {
            // The group goes first, since a process that has given up root can no longer change
            // it. The 2 tells a failed switch from a logon that was let in, which gives 1. Without
            // root the switch is skipped, as the modes already bind the process.
            if (c.asOtherUser && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
            return LogonRefused(path);
        });
        EXPECT_EQ(refused, 0);
        // chmod moves the inode's change time but not its modification time, so the comparison of
        // st_mtim still holds.
        chmod(path.c_str(), 0600);
        EXPECT_EQ(ReadBytes(path), before);
        struct stat after {};
        stat(path.c_str(), &after);
        EXPECT_EQ(after.st_size, st.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, st.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
    }
    // A directory where the file should be stays a directory, with nothing made inside it.
    const std::string dir = folder.File("a-directory.db");
    std::filesystem::create_directory(dir);
    EXPECT_EQ(LogonRefused(dir), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(StoreFile, MadeOnFirstLogonWithPrivateModes) {
    const std::string xdg = folder.File("data");
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    EXPECT_EQ(dev::StorePath(), xdg + "/murrelin/tasks.db");
    {
        StoreConnection c("");
        EXPECT_TRUE(c.Ok());
    }
    struct stat st {};
    ASSERT_EQ(stat((xdg + "/murrelin").c_str(), &st), 0);
    // The mask drops the file type bits. A usual umask of 022 would still leave 0755 for a folder
    // and 0644 for a file, so the store has to ask for the private modes itself.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((xdg + "/murrelin/tasks.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    setenv("XDG_DATA_HOME", "", 1);
    const char* home = std::getenv("HOME");
    if (home) {
        EXPECT_EQ(dev::StorePath(), std::string(home) + "/.local/share/murrelin/tasks.db");
    }
    // The environment belongs to the whole process, so the variable is removed before another test
    // can see it.
    unsetenv("XDG_DATA_HOME");
    dev::SetStorePath("/somewhere/else.db");
    EXPECT_EQ(dev::StorePath(), "/somewhere/else.db");
}

TEST_F(StoreFile, AnEmptyFileBecomesAStoreOfTheCurrentSchema) {
    const std::string path = folder.File("empty.db");
    WriteBytes(path, "");
    {
        StoreConnection c(path);
        ASSERT_TRUE(c.Ok());
        EXPECT_NE(c.Add(u"first"), 0);
    }
    // The store's connection is closed by now, and the version is read by plain SQLite rather than
    // through the store's own code.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), dev::kStoreSchemaVersion);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(StoreFile, ASavedTaskSurvivesSigkill) {
    const std::string path = folder.File("tasks.db");
    // The pipe orders the two processes: the oid arrives only after Add has returned in the child,
    // so the kill always follows an acknowledged save.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        dev::ResetComRuntime();
        StoreConnection c(path);
        // An oid of 0 stands for a failed logon or add. It is sent all the same, and the parent
        // checks it once the child is gone.
        LONG oid = c.Ok() ? c.Add(u"survives \U0001F426", u"kill") : 0;
        if (write(pipeFds[1], &oid, sizeof oid) != sizeof oid) _exit(3);
        for (;;) pause();  // killed here, the store still open
    }
    // With its own copy of the write end open, the parent would wait forever in read if the child
    // died before writing.
    close(pipeFds[1]);
    LONG oid = 0;
    ASSERT_EQ(read(pipeFds[0], &oid, sizeof oid), ssize_t(sizeof oid));
    close(pipeFds[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal shows that no destructor in the child had the chance to close the store in
    // good order.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_NE(oid, 0);

    StoreConnection c(path);
    ASSERT_TRUE(c.Ok());
    ITask* t = nullptr;
    ASSERT_EQ(c.app->GetItemFromOid(oid, reinterpret_cast<IDispatch**>(&t)), S_OK);
    BSTR s = nullptr;
    t->get_Subject(&s);
    EXPECT_EQ(TakeBstr(s), u"survives \U0001F426");
    // The reference from GetItemFromOid has to be given back before TearDown counts the live
    // objects.
    t->Release();
}

TEST_F(StoreFile, TwoProcessesWritingAtOnceLoseNothing) {
    const std::string path = folder.File("tasks.db");
    constexpr int kShared = 60, kAdded = 120;
    std::vector<LONG> shared;
    {
        // This connection is closed before the forks, because an SQLite connection must not be
        // carried into a child process.
        StoreConnection c(path);
        ASSERT_TRUE(c.Ok());
        for (int i = 0; i < kShared; ++i) shared.push_back(c.Add(u"shared " + dev::testing::Utf16Number(i)));
    }
    // The pipe is a starting gate: both children block in read until the parent writes two bytes,
    // and each takes one, so their writes overlap.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    auto writer = [&](int which) {
        fflush(nullptr);
        pid_t pid = fork();
        // Only the parent returns from the lambda. The child stays below and leaves through _exit
        // on each path, with a code that names the step that failed.
        if (pid != 0) return pid;
        close(go[1]);
        char start;
        if (read(go[0], &start, 1) != 1) _exit(4);
        dev::ResetComRuntime();
        StoreConnection c(path);
        if (!c.Ok()) _exit(2);
        for (int i = 0; i < kAdded; ++i) {
            if (c.Add(u"writer " + dev::testing::Utf16Number(which) + u" task " + dev::testing::Utf16Number(i)) == 0)
                _exit(1);
            // Each writer also changes its half of the shared tasks.
            if (i < kShared && i % 2 == which) {
                ITask* t = nullptr;
                if (c.app->GetItemFromOid(shared[size_t(i)], reinterpret_cast<IDispatch**>(&t)) != S_OK) _exit(1);
                if (which == 0) t->put_Complete(VARIANT_TRUE);
                else t->put_Categories(const_cast<BSTR>(u"renamed"));
                HRESULT hr = t->Save();
                t->Release();
                if (hr != S_OK) _exit(1);
            }
        }
        _exit(0);
    };
    pid_t a = writer(0), b = writer(1);
    close(go[0]);
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    close(go[1]);
    for (pid_t pid : {a, b}) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed: " << status;
    }

    std::string why;
    auto store = dev::TaskStore::Open(path, why);
    ASSERT_TRUE(store) << why;
    std::vector<dev::TaskRecord> tasks;
    ASSERT_EQ(store->LoadAll(tasks, why), dev::StoreResult::Ok);
    EXPECT_EQ(tasks.size(), size_t(kShared + 2 * kAdded));
    int added[2] = {0, 0};
    for (const dev::TaskRecord& t : tasks) {
        if (t.subject.rfind(u"writer 0", 0) == 0) ++added[0];
        if (t.subject.rfind(u"writer 1", 0) == 0) ++added[1];
        if (t.subject.rfind(u"shared ", 0) == 0) {
            // The 7 skips "shared ", so "shared 12" gives 12. Even numbers belong to writer 0 and
            // odd ones to writer 1, and the checks also show that neither writer touched the
            // other's field.
            int i = std::stoi(std::string(t.subject.begin() + 7, t.subject.end()));
            SCOPED_TRACE(i);
            EXPECT_EQ(t.complete, i % 2 == 0);
            EXPECT_EQ(t.categories, i % 2 == 1 ? u"renamed" : u"");
        }
    }
    EXPECT_EQ(added[0], kAdded);
    EXPECT_EQ(added[1], kAdded);
}

}  // namespace
