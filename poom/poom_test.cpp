// The connection to the task store: what each failure shows, and what closing releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/murrelin.h"
#include "kernel/recorder.h"
#include "pim/pim_objects.h"
#include "testing/device_fixture.h"
#include "testing/program_run.h"
#include "app/program_test_support.h"
#include "user/message_box.h"

// Runs the whole program with one store call made to fail, and checks the boxes it shows and the
// calls it makes while closing. Each test picks the fault in DeviceOptions, queues its checks with
// Step and then calls Run, which carries the program to its end. Results needed after the form is
// gone are kept outside the step.
extern "C" const unsigned char murrelin_program_resources[];
extern "C" const size_t murrelin_program_resources_size;

using namespace dev;
using namespace dev::testing;

namespace {

// Keeps the calls in recorded order, so comparing the result with a list checks the closing order
// as well as which objects were released.
std::vector<std::string> StoreCallsOf(const Recorder& rec) {
    std::vector<std::string> out;
    for (const std::string& c : rec.Calls())
        if (c.find("::Release") != std::string::npos || c == "IPOutlookApp2::Logoff" || c == "CoUninitialize")
            out.push_back(c);
    return out;
}

TEST(StoreConnection, EachFailureShowsABoxAndReleasesAll) {
    struct Case {
        const char* fault;  // "" for none
        std::vector<std::u16string> boxes;
        std::vector<std::string> closing;
    };
    const std::string kItems = "IPOutlookItemCollection::Release", kFolder = "IFolder::Release",
                      kApp = "IPOutlookApp2::Release", kLogoff = "IPOutlookApp2::Logoff", kUninit = "CoUninitialize";
    // Each closing list follows from the pointers that were set when the step failed. With
    // "tasks-folder" the application object exists but the folder does not, so Logoff and its
    // Release appear without IFolder::Release. With "get-items" InitPoom has already succeeded, so
    // the folder is released too and only the item collection is absent.
    const Case kCases[] = {
        {"", {}, {kItems, kFolder, kLogoff, kApp, kUninit}},
        {"com-init", {u"初期化エラー"}, {kUninit}},
        {"create-app", {u"POOM初期化エラー"}, {kUninit}},
        {"logon", {u"POOMログオンエラー"}, {kLogoff, kApp, kUninit}},
        {"tasks-folder", {u"Taskフォルダ取得エラー"}, {kLogoff, kApp, kUninit}},
        {"get-items", {u"Taskアイテムコレクション取得エラー"}, {kFolder, kLogoff, kApp, kUninit}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fault);
        DeviceOptions options;
        if (*c.fault) options.faults = {c.fault};
        ProgramRun run = NewProgramRun(options);
        run.WriteSettings("DefaultFocus=0\n");
        std::unique_ptr<Recorder> rec;
        bool started = false;
        run.Step([&] {
            started = IsWindowVisible(run.Form()) != 0;
            // Recording begins once the form is up, which keeps the start-up calls out of the
            // list. The recorder is owned outside the step because closing happens after the step
            // returns.
            rec = std::make_unique<Recorder>();
        });
        EXPECT_EQ(run.Run(), 0);
        EXPECT_TRUE(started);  // the form starts whatever failed
        std::vector<std::u16string> boxes;
        for (const MessageBoxRecord& r : MessageBoxLog()) {
            boxes.push_back(r.text);
            EXPECT_EQ(r.caption, u"エラー");
            EXPECT_EQ(r.type, UINT(MB_OK));
        }
        EXPECT_EQ(boxes, c.boxes);
        ASSERT_TRUE(rec);
        EXPECT_EQ(StoreCallsOf(*rec), c.closing);
        // The call list shows which releases were made; this shows that no reference was left
        // over.
        EXPECT_EQ(LiveStoreObjects(), 0);
        EXPECT_EQ(g_pOutlookApp, nullptr);
        EXPECT_EQ(g_pTaskFolder, nullptr);
        EXPECT_EQ(g_pTaskItems, nullptr);
    }
}

TEST(StoreConnection, WithoutOneAnAddIsToldListEmpty) {
    DeviceOptions options;
    options.faults = {"logon"};
    ProgramRun run = NewProgramRun(options);
    run.WriteSettings("DefaultFocus=1\n");
    run.Step([&] {
        HWND form = run.Form();
        EXPECT_EQ(SendMessageW(GetDlgItem(form, IDC_TASKLIST), LVM_GETITEMCOUNT, 0, 0), 0);
        SetWindowTextW(GetDlgItem(form, IDC_SUBJECT), u"Buy milk");
        SendMessageW(form, WM_COMMAND, IDM_ADD, 0);
        // The typed task is not lost without a word: the add is reported as failed.
        ASSERT_FALSE(MessageBoxLog().empty());
        // The log already holds the logon error from start-up, so it is the last entry that must
        // belong to the add.
        EXPECT_EQ(MessageBoxLog().back().text, u"Add Task Error!");
        // An empty list has no selected row, so both operations return before they look anything
        // up.
        SendMessageW(form, WM_COMMAND, IDM_DELETE, 0);
        SendMessageW(form, WM_COMMAND, IDM_DETAILS, 0);
    });
    EXPECT_EQ(run.Run(), 0);
}

}  // namespace
