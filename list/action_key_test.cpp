// The action soft key: its label by the current label and the selected row, and whether the
// label was written at all.
#include <gtest/gtest.h>

#include <memory>

#include "app/program_test_support.h"
#include "kernel/recorder.h"

using namespace dev;
using namespace dev::testing;

namespace {

// Checks the label of the action key and also how often it is written, since rewriting an
// unchanged label would otherwise go unnoticed. Helpers put the menu bar and the list into a known
// state, then a Recorder counts the label messages caused by the call under test. SetLabel sends
// the same message as the program does, so the Recorder has to be created after it. The last two
// tests go through the form's own handling of focus and selection instead of calling the key
// functions directly.
void SetLabel(HWND bar, const char16_t* label) {
    // Holds 31 characters and the terminator; the longest label used here, "Uncomplete", has ten.
    WCHAR text[32];
    std::u16string s(label);
    std::copy(s.begin(), s.end(), text);
    text[s.size()] = 0;
    TBBUTTONINFOW info{};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_TEXT;
    info.pszText = text;
    info.cchText = int(s.size());
    SendMessageW(bar, TB_SETBUTTONINFOW, IDM_ACTION, LPARAM(&info));
}

int LabelWrites(const Recorder& rec, HWND bar) {
    int n = 0;
    for (const RecordedEvent& e : rec.Events())
        if (e.kind == RecordedEvent::Kind::Sent && e.hwnd == bar && e.message == TB_SETBUTTONINFOW) ++n;
    return n;
}

void Select(HWND list, std::initializer_list<int> rows) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    state.state = 0;
    // Item -1 addresses all rows, so an earlier selection is cleared first. The mask limits the
    // change to the selected state and leaves the focused row alone.
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&state));
    for (int row : rows) {
        state.state = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&state));
    }
}

// A run whose list holds: 0 "Work" header, 1 an open task, 2 a completed task (listed).
void SeedThreeRows(ProgramRun& run) {
    run.WriteSettings("DefaultViewComplete=TRUE\n");
    // The open task is row 1 although its due date is the later one. The completed task is in the
    // list only because of the setting above.
    SeedStore(run.StorePath(), {Task(1, u"Open", u"Work", Day(2027, 2, 1)), Task(2, u"Closed", u"Work", Day(2027, 1, 1), true)});
}

TEST(ActionKey, SetForTaskByCurrentLabel) {
    struct Case {
        const char16_t* current;
        int complete;
        const char16_t* label;
        int writes;
        int result;
    };
    // The label names what the key will do, so a completed task (1) needs "Uncomplete". Writes are
    // 0 where the label already fits. An unknown label is left as it is and the result is 0.
    const Case kCases[] = {
        {u"Complete", 1, u"Uncomplete", 1, 1}, {u"Complete", 0, u"Complete", 0, 1},
        {u"Add", 1, u"Uncomplete", 1, 1},      {u"Add", 0, u"Complete", 1, 1},
        {u"Uncomplete", 1, u"Uncomplete", 0, 1}, {u"Uncomplete", 0, u"Complete", 1, 1},
        {u"Other", 1, u"Other", 0, 0},         {u"Other", 0, u"Other", 0, 0},
    };
    ProgramRun run = NewProgramRun();
    SeedThreeRows(run);
    run.Step([&] {
        HWND bar = SHFindMenuBar(run.Form());
        for (const Case& c : kCases) {
            SCOPED_TRACE(Utf8(c.current) + " " + std::to_string(c.complete));
            SetLabel(bar, c.current);
            Recorder rec;
            EXPECT_EQ(SetActionKeyForTask(bar, c.complete), c.result);
            EXPECT_EQ(ActionKeyLabel(run.Form()), c.label);
            EXPECT_EQ(LabelWrites(rec, bar), c.writes);
        }
    });
    EXPECT_EQ(run.Run(), 0);
}

TEST(ActionKey, UpdateBySelectedRowAndSetToAdd) {
    struct Case {
        const char* name;
        const char16_t* current;
        std::vector<int> selected;
        const char16_t* label;
        int writes;
    };
    // A header row has no "Complete" text in column 2 and so counts as an open task. With several
    // rows selected the lowest index decides, not the order of selecting: {2, 0} is judged by row
    // 0.
    const Case kCases[] = {
        {"no selection keeps Add", u"Add", {}, u"Add", 0},
        {"header row", u"Add", {0}, u"Complete", 1},
        {"header row from Uncomplete", u"Uncomplete", {0}, u"Complete", 1},
        {"open task", u"Complete", {1}, u"Complete", 0},
        {"completed task", u"Complete", {2}, u"Uncomplete", 1},
        {"first of several decides", u"Add", {1, 2}, u"Complete", 1},
        {"first of several, completed first", u"Add", {2, 0}, u"Complete", 1},
    };
    ProgramRun run = NewProgramRun();
    SeedThreeRows(run);
    run.Step([&] {
        HWND form = run.Form();
        HWND bar = SHFindMenuBar(form);
        HWND list = GetDlgItem(form, IDC_TASKLIST);
        ASSERT_EQ(ListRows(list).size(), 3u);
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            Select(list, {});
            LVITEMW state{};
            state.stateMask = LVIS_SELECTED;
            state.state = LVIS_SELECTED;
            for (int row : c.selected) SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&state));
            // Set after the rows are selected, because the form reacts to a selection change by
            // updating the label itself.
            SetLabel(bar, c.current);
            Recorder rec;
            // The result is 1 even with no row selected; that case returns before the label is
            // read.
            EXPECT_EQ(UpdateActionKey(list, bar), 1);
            EXPECT_EQ(ActionKeyLabel(form), c.label);
            EXPECT_EQ(LabelWrites(rec, bar), c.writes);
        }
        // To "Add": written only when it is not "Add" already.
        SetLabel(bar, u"Add");
        {
            // Each Recorder has its own block, so its count starts at 0 and leaves out the
            // SetLabel call before it.
            Recorder rec;
            EXPECT_EQ(SetActionKeyToAdd(bar), 1);
            EXPECT_EQ(LabelWrites(rec, bar), 0);
        }
        SetLabel(bar, u"Uncomplete");
        {
            Recorder rec;
            SetActionKeyToAdd(bar);
            EXPECT_EQ(LabelWrites(rec, bar), 1);
            EXPECT_EQ(ActionKeyLabel(form), u"Add");
        }
        // Without a menu bar nothing is read or written.
        EXPECT_EQ(SetActionKeyToAdd(nullptr), 1);
        // Rows are still selected from the last case, so this call does reach SetActionKeyForTask,
        // whose 0 for the missing bar is not passed on.
        EXPECT_EQ(UpdateActionKey(list, nullptr), 1);
        EXPECT_EQ(SetActionKeyForTask(nullptr, 1), 0);
    });
    EXPECT_EQ(run.Run(), 0);
}

// Nothing here calls the key functions; the label changes only if the form passes on the focus and
// selection notifications.
TEST(ActionKey, FollowsTheFocusAndTheSelection) {
    ProgramRun run = NewProgramRun();
    SeedThreeRows(run);
    run.Step([&] {
        HWND form = run.Form();
        HWND list = GetDlgItem(form, IDC_TASKLIST);
        SetFocus(GetDlgItem(form, IDC_SUBJECT));  // the list loses the focus
        EXPECT_EQ(ActionKeyLabel(form), u"Add");
        SetFocus(list);  // no row selected: the label stays
        EXPECT_EQ(ActionKeyLabel(form), u"Add");
        Select(list, {2});
        EXPECT_EQ(ActionKeyLabel(form), u"Uncomplete");
        Select(list, {1});
        EXPECT_EQ(ActionKeyLabel(form), u"Complete");
    });
    EXPECT_EQ(run.Run(), 0);
}

TEST(ActionKey, WithoutAMenuBarFocusChangesDoNotCrash) {
    for (const char* settings : {"DefaultFocus=0\n", "DefaultFocus=1\n"}) {
        SCOPED_TRACE(settings);
        DeviceOptions options;
        // Makes the menu bar unavailable, so label reads get a null bar handle.
        options.faults = {"menubar"};
        ProgramRun run = NewProgramRun(options);
        run.WriteSettings(settings);
        SeedStore(run.StorePath(), {Task(1, u"One", u"Work")});
        run.Step([&] {
            HWND form = run.Form();
            HWND list = GetDlgItem(form, IDC_TASKLIST);
            SetFocus(list);
            // Row 0 is the "Work" header, so row 1 is the task.
            Select(list, {1});
            SetFocus(GetDlgItem(form, IDC_SUBJECT));
            // The command is sent straight to the form, as there is no key to press. The step has
            // no expectations of its own: getting through it and a result of 0 from Run are the
            // test.
            SendMessageW(form, WM_COMMAND, IDM_ACTION, 0);
            SendMessageW(form, WM_COMMAND, IDM_REFRESH, 0);
        });
        EXPECT_EQ(run.Run(), 0);
    }
}

}  // namespace
