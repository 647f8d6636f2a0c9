// The store's file troubled while the program runs: the add is reported as failed, the program
// keeps running, and the refresh after the file is back shows the store as it is.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/program_test_support.h"

using namespace dev;
using namespace dev::testing;

namespace {

// A copy of the store as it is now, log and all, made the way a backup would be.
void CopyStore(const std::string& from, const std::string& to) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(from.c_str(), &db), SQLITE_OK);
    const std::string sql = "VACUUM INTO '" + to + "'";
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

std::vector<std::u16string> Subjects(const std::vector<TaskRecord>& tasks) {
    std::vector<std::u16string> subjects;
    for (const TaskRecord& t : tasks) subjects.push_back(t.subject);
    return subjects;
}

TEST(StoreTrouble, AFailedAddIsToldAndTheFileBackIsShown) {
    struct Case {
        const char* name;
        void (*cause)(const std::string& path, const std::string& aside);
        void (*end)(const std::string& path, const std::string& aside);
        const char* reason;  // on the store's line
        // What the refresh once the trouble has ended shows, when not the rows shown before it.
        std::vector<std::string> shownAfter;
        std::vector<std::u16string> storedAfter;  // in the file at the path at the end
        std::vector<std::u16string> keptAside;    // in the file beside it at the end
        bool refillReadsTheNewFile;  // the refill after the refused add already reads the file there
    };
    const Case kCases[] = {
        {"deleted, then a copy put back",
         [](const std::string& path, const std::string& aside) {
             CopyStore(path, aside);
             ASSERT_EQ(unlink(path.c_str()), 0);
         },
         [](const std::string& path, const std::string& aside) { ASSERT_EQ(rename(aside.c_str(), path.c_str()), 0); },
         "deleted or moved away", {}, {u"Old", u"Other", u"Added after"}, {}, false},
        {"made read-only, then writable again",
         [](const std::string& path, const std::string&) { ASSERT_EQ(chmod(path.c_str(), 0400), 0); },
         [](const std::string& path, const std::string&) { ASSERT_EQ(chmod(path.c_str(), 0600), 0); }, "read-only", {},
         {u"Old", u"Other", u"Added after"}, {}, false},
        {"moved aside and replaced by another store",
         [](const std::string& path, const std::string& aside) {
             const std::string other = path + ".other";
             SeedStore(other, {Task(1, u"Elsewhere", u"Trip")});
             ASSERT_EQ(rename(path.c_str(), aside.c_str()), 0);
             ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
         },
         [](const std::string&, const std::string&) {}, "another file has replaced",
         {"Trip||||0", " Elsewhere|1|UnComplete||1"}, {u"Elsewhere", u"Added after"}, {u"Old", u"Other"}, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = NewProgramRun();
        run.WriteSettings("");
        const std::string path = run.StorePath();
        const std::string aside = path + ".aside";
        SeedStore(path, {Task(1, u"Old", u"Work"), Task(2, u"Other", u"Home")});
        run.Step([&] {
            HWND form = run.Form();
            HWND list = GetDlgItem(form, IDC_TASKLIST);
            const std::vector<std::string> shown = ListRows(list);
            ASSERT_EQ(shown.size(), 4u);  // two categories, a task under each

            c.cause(path, aside);
            ClearMessageBoxes();
            ::testing::internal::CaptureStderr();
            SetWindowTextW(GetDlgItem(form, IDC_SUBJECT), u"Refused");
            SendMessageW(form, WM_COMMAND, IDM_ADD, 0);
            const std::string said = ::testing::internal::GetCapturedStderr();
            ASSERT_EQ(MessageBoxLog().size(), 1u);
            EXPECT_EQ(MessageBoxLog()[0].text, u"Add Task Error!");
            EXPECT_NE(said.find("the task store " + path), std::string::npos) << said;
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            // The list shows everything stored: still the open file's tasks while it is gone or
            // read-only; the file now at the path once another has replaced it.
            EXPECT_EQ(ListRows(list), c.refillReadsTheNewFile ? c.shownAfter : shown);
            EXPECT_TRUE(IsWindow(form));

            c.end(path, aside);
            ClearMessageBoxes();
            SendMessageW(form, WM_COMMAND, IDM_REFRESH, 0);
            EXPECT_TRUE(MessageBoxLog().empty());
            const std::vector<std::string> after = c.shownAfter.empty() ? shown : c.shownAfter;
            EXPECT_EQ(ListRows(list), after);
            SetWindowTextW(GetDlgItem(form, IDC_SUBJECT), u"Added after");
            SendMessageW(form, WM_COMMAND, IDM_ADD, 0);
            EXPECT_TRUE(MessageBoxLog().empty());
            const std::string oid = std::to_string(c.storedAfter.size());
            std::vector<std::string> added = {"No Categories||||0", " Added after|" + oid + "|UnComplete||" + oid};
            added.insert(added.end(), after.begin(), after.end());
            EXPECT_EQ(ListRows(list), added);
        });
        EXPECT_EQ(run.Run(), 0);
        // Nothing stored was lost, and the refused task was never written anywhere.
        EXPECT_EQ(Subjects(StoredTasks(path)), c.storedAfter);
        if (!c.keptAside.empty()) {
            EXPECT_EQ(Subjects(StoredTasks(aside)), c.keptAside);
        }
    }
}

}  // namespace

namespace {

void RunSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

void AddFromEntryRow(HWND form, const char16_t* subject) {
    SetWindowTextW(GetDlgItem(form, IDC_SUBJECT), subject);
    SendMessageW(form, WM_COMMAND, IDM_ADD, 0);
}

// A refill reads again only what the program itself wrote since the last fill, unless another
// program wrote meanwhile: whoever wrote, the list after a refresh is the list a fresh start
// shows. Each case writes between two fills (the program adding tasks around the other's writes
// too), refreshes, and compares with the list of a second run on the same store.
TEST(StoreTrouble, ARefreshAfterAnyWriteIsAFreshStart) {
    struct Case {
        const char* name;
        void (*write)(HWND form, const std::string& path);
    };
    const Case kCases[] = {
        {"the program adds", [](HWND form, const std::string&) { AddFromEntryRow(form, u"Added"); }},
        {"another program changes a task",
         [](HWND, const std::string& path) { RunSql(path, "UPDATE tasks SET subject = 'Changed' WHERE oid = 1"); }},
        {"another program deletes a task",
         [](HWND, const std::string& path) { RunSql(path, "DELETE FROM tasks WHERE oid = 2"); }},
        {"the program adds, then another program changes what it added",
         [](HWND form, const std::string& path) {
             AddFromEntryRow(form, u"Added");
             RunSql(path, "UPDATE tasks SET categories = 'Later' WHERE subject = 'Added'");
         }},
        {"another program adds, then the program adds",
         [](HWND form, const std::string& path) {
             RunSql(path, "INSERT INTO tasks (subject, categories, uid) VALUES ('Theirs', 'Work', 'u-theirs')");
             AddFromEntryRow(form, u"Ours");
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = NewProgramRun();
        run.WriteSettings("");
        const std::string path = run.StorePath();
        SeedStore(path, {Task(1, u"Old", u"Work"), Task(2, u"Other", u"Home"), Task(3, u"Third", u"Work")});
        std::vector<std::string> refreshed;
        run.Step([&] {
            HWND form = run.Form();
            ClearMessageBoxes();
            c.write(form, path);
            SendMessageW(form, WM_COMMAND, IDM_REFRESH, 0);
            EXPECT_TRUE(MessageBoxLog().empty());
            refreshed = ListRows(GetDlgItem(form, IDC_TASKLIST));
        });
        ASSERT_EQ(run.Run(), 0);
        std::vector<std::string> fresh;
        run.Step([&] { fresh = ListRows(GetDlgItem(run.Form(), IDC_TASKLIST)); });
        ASSERT_EQ(run.Run(), 0);
        EXPECT_FALSE(fresh.empty());
        EXPECT_EQ(refreshed, fresh);
    }
}

}  // namespace
