// Operations on the selected task: delete, complete or not, details.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/program_test_support.h"
#include "kernel/recorder.h"

using namespace dev;
using namespace dev::testing;

namespace {

// Runs delete, completion and details against a live form and a seeded store. Each test seeds the
// three tasks of Tasks(), which fill five rows with their headers, and queues its work with Step;
// the steps execute inside Run. A Recorder shows whether the store was asked and the list
// refilled, and the store file is read after Run to see what was really kept. Select clears the
// selection of all rows first, through row -1, so the rows given are the only ones selected.
void Select(HWND list, const std::vector<int>& rows) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&state));
    state.state = LVIS_SELECTED;
    for (int row : rows) SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&state));
}

// A refill is recognised by the list being emptied first. The window is compared too, so clearing
// another list would not count.
bool Refilled(const Recorder& rec, HWND list) {
    for (const RecordedEvent& e : rec.Events())
        if (e.hwnd == list && e.message == LVM_DELETEALLITEMS) return true;
    return false;
}

// Both lookups count, because completing a task uses GetItemFromOid while delete and details use
// GetItemFromOidEx.
int StoreLookups(const Recorder& rec) {
    int n = 0;
    for (const std::string& c : rec.Calls())
        if (c == "IPOutlookApp2::GetItemFromOid" || c == "IPOutlookApp2::GetItemFromOidEx") ++n;
    return n;
}

// Rows: 0 "Home", 1 Paint (oid 10), 2 "Work", 3 Report (oid 20), 4 Summary (oid 30).
std::vector<TaskRecord> Tasks() {
    return {Task(10, u"Paint", u"Home"), Task(20, u"Report", u"Work", Day(2027, 5, 5)),
            Task(30, u"Summary", u"Work", Day(2027, 1, 1))};
}

// The row is checked before anything else, so no box is shown and no lookup made. The result is 1
// because having nothing to do is not a failure; 0 is kept for a store that is absent or refuses.
TEST(SelectedTask, NothingSelectedChangesNothing) {
    ProgramRun run = NewProgramRun();
    run.WriteSettings("");
    SeedStore(run.StorePath(), Tasks());
    run.Step([&] {
        HWND form = run.Form();
        HWND list = GetDlgItem(form, IDC_TASKLIST);
        Select(list, {});
        Recorder rec;
        // Counted beforehand, so that only boxes shown by the three calls matter.
        size_t boxes = MessageBoxLog().size();
        EXPECT_EQ(DeleteSelectedTask(form, list), 1);
        EXPECT_EQ(ToggleSelectedTaskComplete(form, list), 1);
        OpenSelectedTask(form);
        EXPECT_EQ(MessageBoxLog().size(), boxes);
        EXPECT_EQ(StoreLookups(rec), 0);
        EXPECT_FALSE(Refilled(rec, list));
    });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(StoredTasks(run.StorePath()).size(), 3u);
}

TEST(SelectedTask, DeleteAsksFirstAndCancelKeepsTheTask) {
    struct Case {
        const char* name;
        int answer;
        std::vector<int> selected;
        int result;
        size_t left;
        bool refilled;
    };
    // With rows 4 and 3 selected, the search from -1 meets row 3 first, so Report is the one
    // deleted and two tasks remain. Row 2 is the "Work" header: the question is still asked, since
    // the oid is read only after the answer, but oid 0 finds no item and the call returns 0
    // without a refill. Cancelling returns 1, as the user's choice is not an error.
    const Case kCases[] = {
        {"cancelled", IDCANCEL, {1}, 1, 3, false},
        {"confirmed", IDOK, {1}, 1, 2, true},
        {"several selected: the first goes", IDOK, {4, 3}, 1, 2, true},
        {"a header row: oid 0, refused", IDOK, {2}, 0, 3, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = NewProgramRun();
        run.WriteSettings("");
        SeedStore(run.StorePath(), Tasks());
        run.Step([&] {
            HWND form = run.Form();
            HWND list = GetDlgItem(form, IDC_TASKLIST);
            Select(list, c.selected);
            // The answer must be waiting before the call, because DeleteSelectedTask does not
            // return until its box is answered.
            QueueMessageBoxAnswer(c.answer);
            Recorder rec;
            EXPECT_EQ(DeleteSelectedTask(form, list), c.result);
            ASSERT_FALSE(MessageBoxLog().empty());
            const MessageBoxRecord& box = MessageBoxLog().back();
            EXPECT_EQ(box.text, u"Do you delete this task?");
            EXPECT_EQ(box.caption, u"Murrelin");
            EXPECT_EQ(box.type, UINT(MB_OKCANCEL | MB_ICONERROR));
            EXPECT_EQ(Refilled(rec, list), c.refilled);
        });
        EXPECT_EQ(run.Run(), 0);
        EXPECT_EQ(StoredTasks(run.StorePath()).size(), c.left);
    }
}

// The box's own message loop closes the form (a close that came while it was open): the box
// goes with its owner and decides nothing, and the delete does not go on to a store that is no
// longer there.
TEST(SelectedTask, AFormClosedWhileTheBoxIsOpenEndsTheDelete) {
    ProgramRun run = NewProgramRun();
    run.WriteSettings("");
    SeedStore(run.StorePath(), Tasks());
    HWND form = nullptr;
    run.Step([&] {
        form = run.Form();
        HWND list = GetDlgItem(form, IDC_TASKLIST);
        Select(list, {1});
        SetMessageBoxAnswerer([](const MessageBoxRecord&) { return 0; });  // the box runs as a window
        // The closed box gives something other than IDOK, so the function leaves by its cancel
        // path with 1, before the later check for a closed store that would return 0.
        EXPECT_EQ(DeleteSelectedTask(form, list), 1);
        SetMessageBoxAnswerer(nullptr);
    });
    // This step runs from the box's message loop, while the first step is still inside
    // DeleteSelectedTask. That is why the form handle is held outside both.
    run.Step([&] {
        // While the box is open: the form gets WM_CLOSE.
        PostMessageW(form, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(StoredTasks(run.StorePath()).size(), 3u);
}

TEST(SelectedTask, DeletingALastTaskRemovesItsHeader) {
    ProgramRun run = NewProgramRun();
    run.WriteSettings("");
    SeedStore(run.StorePath(), Tasks());
    run.Step([&] {
        HWND form = run.Form();
        HWND list = GetDlgItem(form, IDC_TASKLIST);
        Select(list, {1});  // Paint, alone under "Home"
        QueueMessageBoxAnswer(IDOK);
        SendMessageW(form, WM_COMMAND, IDM_DELETE, 0);
        std::vector<std::string> rows = ListRows(list);
        // Of five rows, Paint and its "Home" header are gone, which leaves "Work", Report and
        // Summary. The refill also rebuilds the category box, so "Home" disappears there as well.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0], "Work||||0");
        EXPECT_EQ(ComboEntries(GetDlgItem(form, IDC_CATEGORY)), (std::vector<std::string>{"Work"}));
    });
    EXPECT_EQ(run.Run(), 0);
}

TEST(SelectedTask, TheActionKeyTogglesCompletion) {
    struct Case {
        const char* name;
        const char* settings;
        bool storedComplete;
        bool completeAfter;
        size_t rowsAfter;
    };
    // When completed tasks are hidden, Report drops out of the list and five rows become four; the
    // "Work" header stays because Summary is still under it. When they are listed, the count stays
    // at five and only the text in column 2 changes.
    const Case kCases[] = {
        {"open becomes complete, hidden", "", false, true, 4},
        {"open becomes complete, listed", "DefaultViewComplete=TRUE\n", false, true, 5},
        {"complete becomes open", "DefaultViewComplete=TRUE\n", true, false, 5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<TaskRecord> tasks = Tasks();
        // Index 1 is Report, oid 20, which the list shows in row 3.
        tasks[1].complete = c.storedComplete;
        ProgramRun run = NewProgramRun();
        run.WriteSettings(c.settings);
        SeedStore(run.StorePath(), tasks);
        run.Step([&] {
            HWND form = run.Form();
            HWND list = GetDlgItem(form, IDC_TASKLIST);
            SetFocus(list);
            Select(list, {3});  // Report
            // The label names what the key will do, so it is the opposite of the stored state and
            // has to be read before the command.
            EXPECT_EQ(ActionKeyLabel(form), c.storedComplete ? u"Uncomplete" : u"Complete");
            SendMessageW(form, WM_COMMAND, IDM_ACTION, 0);
            EXPECT_EQ(ListRows(list).size(), c.rowsAfter);
            // With four rows Report is no longer listed and row 3 holds another task, so the text
            // can be checked only when all five remain.
            if (c.rowsAfter == 5) {
                EXPECT_EQ(RowText(list, 3, 2), c.completeAfter ? "Complete" : "UnComplete");
            }
        });
        EXPECT_EQ(run.Run(), 0);
        for (const TaskRecord& t : StoredTasks(run.StorePath())) {
            if (t.oid == 20) {
                EXPECT_EQ(t.complete, c.completeAfter);
            }
        }
    }
}

TEST(SelectedTask, ARefusedLookupEndsQuietly) {
    DeviceOptions options;
    options.faults = {"get-item"};
    ProgramRun run = NewProgramRun(options);
    run.WriteSettings("");
    SeedStore(run.StorePath(), Tasks());
    run.Step([&] {
        HWND form = run.Form();
        HWND list = GetDlgItem(form, IDC_TASKLIST);
        Select(list, {1});
        Recorder rec;
        EXPECT_EQ(ToggleSelectedTaskComplete(form, list), 0);
        // Delete asks before it looks the task up, so even a lookup that will fail needs an answer
        // to its box.
        QueueMessageBoxAnswer(IDOK);
        EXPECT_EQ(DeleteSelectedTask(form, list), 0);
        OpenSelectedTask(form);
        // OpenSelectedTask returns nothing, so the absence of a refill is the sign that it stopped
        // at the failed lookup.
        EXPECT_FALSE(Refilled(rec, list));
    });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(StoredTasks(run.StorePath()).size(), 3u);
}

}  // namespace
