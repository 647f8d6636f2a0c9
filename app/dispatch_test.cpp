// Message and command dispatch: what each command resets, refills and lays out; what is ignored.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/program_test_support.h"
#include "kernel/recorder.h"

using namespace dev;
using namespace dev::testing;

namespace {

// Sends commands, notifications and setting changes to the running form and judges the result by
// what reaches its controls. Each test writes settings, seeds a store where it needs tasks, queues
// its work with Step, and then calls Run, which must return 0. A Recorder opened just before a
// message collects the traffic, and EffectsOf reduces it to three flags that are compared as one
// value. Other tests read the rows, the labels or the message box log instead.
struct Effects {
    bool reset = false, refill = false, layout = false;
    bool operator==(const Effects&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and uses it to print both sides
// of a failed comparison; without it the values would appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const Effects& e) {
    return os << "{reset " << e.reset << ", refill " << e.refill << ", layout " << e.layout << "}";
}

// What the recording shows of the three things a command may do.
Effects EffectsOf(const Recorder& rec, HWND form) {
    HWND subject = GetDlgItem(form, IDC_SUBJECT), deadline = GetDlgItem(form, IDC_DEADLINE),
         list = GetDlgItem(form, IDC_TASKLIST), combo = GetDlgItem(form, IDC_CATEGORY);
    Effects e;
    bool clearedText = false, clearedCheck = false;
    // Messages are matched by window as well as by number, so the same message sent to another
    // control counts for nothing.
    for (const RecordedEvent& ev : rec.Events()) {
        if (ev.kind != RecordedEvent::Kind::Sent) continue;
        // A WM_SETTEXT with a null pointer does not count as clearing; there must be a text and it
        // must be empty.
        if (ev.hwnd == subject && ev.message == WM_SETTEXT && ev.lParam && ev.text.empty()) clearedText = true;
        if (ev.hwnd == deadline && ev.message == BM_SETCHECK && ev.wParam == BST_UNCHECKED) clearedCheck = true;
        if (ev.hwnd == combo && ev.message == CB_RESETCONTENT) e.refill = true;
        if (ev.hwnd == list && ev.message == LVM_SETCOLUMNWIDTH) e.layout = true;
    }
    // A reset needs both halves: a command that only empties the subject, or only unchecks the
    // deadline, reads as no reset.
    e.reset = clearedText && clearedCheck;
    return e;
}

void SetLabel(HWND form, const char16_t* label) {
    // The copy is not bounded, so a label may have at most 15 units plus the terminator; the
    // longest used here, "Uncomplete", takes 10 and its terminator.
    WCHAR text[16];
    std::u16string s(label);
    std::copy(s.begin(), s.end(), text);
    text[s.size()] = 0;
    TBBUTTONINFOW info{};
    info.cbSize = sizeof(info);
    // The mask lacks TBIF_BYINDEX, so the message's wParam is taken as a command id, IDM_ACTION,
    // and not as a button position.
    info.dwMask = TBIF_TEXT;
    info.pszText = text;
    SendMessageW(SHFindMenuBar(form), TB_SETBUTTONINFOW, IDM_ACTION, LPARAM(&info));
}

TEST(Dispatch, WhatEachCommandResetsRefillsAndLaysOut) {
    struct Case {
        const char* name;
        WPARAM command;
        const char16_t* label;  // the action key's label first, when set
        Effects effects;
    };
    // The flags stand in the order reset, refill, layout. All cases run in turn on one form, so
    // each starts from the state the case before it left.
    const Case kCases[] = {
        {"Add", IDM_ADD, nullptr, {true, true, true}},
        {"action key reading Add", IDM_ACTION, u"Add", {true, true, true}},
        {"Refresh", IDM_REFRESH, nullptr, {true, true, true}},
        {"ViewComplete", IDM_VIEWCOMPLETE, nullptr, {false, true, true}},
        {"Delete, nothing selected", IDM_DELETE, nullptr, {false, false, true}},
        {"action key reading Complete, nothing selected", IDM_ACTION, u"Complete", {false, false, true}},
        {"action key reading Uncomplete, nothing selected", IDM_ACTION, u"Uncomplete", {false, false, true}},
        {"Details, nothing selected", IDM_DETAILS, nullptr, {false, false, false}},
        {"a control's notification", MAKEWPARAM(IDC_SUBJECT, EN_CHANGE), nullptr, {false, false, false}},
        {"command 0", 0, nullptr, {false, false, false}},
        {"an unknown command", 40099, nullptr, {false, false, false}},
    };
    ProgramRun run = NewProgramRun();
    run.WriteSettings("");
    SeedStore(run.StorePath(), {Task(1, u"One", u"Work")});
    run.Step([&] {
        HWND form = run.Form();
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            if (c.label) SetLabel(form, c.label);
            // Recording starts after SetLabel, so setting up the label cannot be mistaken for an
            // effect of the command.
            Recorder rec;
            EXPECT_EQ(SendMessageW(form, WM_COMMAND, c.command, 0), FALSE);
            EXPECT_EQ(EffectsOf(rec, form), c.effects);
            EXPECT_TRUE(IsWindow(form));
        }
    });
    EXPECT_EQ(run.Run(), 0);
}

TEST(Dispatch, OtherWindowsAndSettingsAreIgnored) {
    ProgramRun run = NewProgramRun();
    run.WriteSettings("");
    SeedStore(run.StorePath(), {Task(1, u"One", u"Work")});
    run.Step([&] {
        HWND form = run.Form();
        HWND picker = GetDlgItem(form, IDC_DATEPICK);
        SetFocus(GetDlgItem(form, IDC_TASKLIST));
        // The label is set after the focus has moved, so whatever the focus change does to it is
        // overwritten.
        SetLabel(form, u"Complete");
        // A focus loss reported by the date picker is not the list's.
        NMHDR hdr{picker, IDC_DATEPICK, NM_KILLFOCUS};
        // wParam names the list while the record names the picker as sender; the label must stay
        // "Complete", so wParam alone must not decide.
        EXPECT_EQ(SendMessageW(form, WM_NOTIFY, IDC_TASKLIST, LPARAM(&hdr)), FALSE);
        EXPECT_EQ(ActionKeyLabel(form), u"Complete");
        NMLVCUSTOMDRAW cd{};
        cd.nmcd.hdr = {picker, IDC_DATEPICK, UINT(NM_CUSTOMDRAW)};
        cd.nmcd.dwDrawStage = CDDS_PREPAINT;
        EXPECT_EQ(SendMessageW(form, WM_NOTIFY, IDC_DATEPICK, LPARAM(&cd)), FALSE);
        EXPECT_EQ(SendMessageW(form, WM_NOTIFY, IDC_TASKLIST, 0), FALSE);  // no record at all
        // From the list itself the same focus loss sets "Add".
        hdr.hwndFrom = GetDlgItem(form, IDC_TASKLIST);
        // Only hwndFrom has changed: idFrom still holds the picker's id, so the sender's window is
        // what makes the difference.
        SendMessageW(form, WM_NOTIFY, IDC_TASKLIST, LPARAM(&hdr));
        EXPECT_EQ(ActionKeyLabel(form), u"Add");

        for (WPARAM change : {WPARAM(0), WPARAM(SPI_GETSIPINFO), WPARAM(0x3001), WPARAM(0x1A)}) {
            SCOPED_TRACE(change);
            Recorder rec;
            SendMessageW(form, WM_SETTINGCHANGE, change, 0);
            EXPECT_FALSE(EffectsOf(rec, form).layout);
        }
        // The same probe with the two changes that must lay the form out, which also shows that
        // the silence of the loop above is not a blind recorder.
        for (WPARAM change : {WPARAM(SETTINGCHANGE_RESET), WPARAM(SPI_SETSIPINFO)}) {
            SCOPED_TRACE(change);
            Recorder rec;
            SendMessageW(form, WM_SETTINGCHANGE, change, 0);
            EXPECT_TRUE(EffectsOf(rec, form).layout);
        }
    });
    EXPECT_EQ(run.Run(), 0);
}

TEST(Dispatch, ViewCompleteTwiceBringsTheViewBack) {
    ProgramRun run = NewProgramRun();
    run.WriteSettings("");
    SeedStore(run.StorePath(), {Task(1, u"Open", u"Work"), Task(2, u"Done", u"Work", std::nullopt, true)});
    run.Step([&] {
        HWND form = run.Form();
        HWND list = GetDlgItem(form, IDC_TASKLIST);
        std::vector<std::string> start = ListRows(list);
        // One header for Work plus the open task makes two rows; the completed task is hidden at
        // first.
        EXPECT_EQ(start.size(), 2u);
        SendMessageW(form, WM_COMMAND, IDM_VIEWCOMPLETE, 0);
        // Both tasks share the Work header, so showing the completed one adds a single row: 1 + 2
        // = 3.
        EXPECT_EQ(ListRows(list).size(), 3u);
        EXPECT_EQ(ViewCompleteText(form), u"HideComplete");
        SendMessageW(form, WM_COMMAND, IDM_VIEWCOMPLETE, 0);
        // Whole rows are compared, not just their number, so order and texts must come back too.
        EXPECT_EQ(ListRows(list), start);
        EXPECT_EQ(ViewCompleteText(form), u"ViewComplete");
    });
    EXPECT_EQ(run.Run(), 0);
}

TEST(Dispatch, DebugBoxesFollowExactlyTheCommandsThatLayOut) {
    struct Case {
        const char* name;
        WPARAM command;
        bool layout;
    };
    const Case kCases[] = {
        {"Add", IDM_ADD, true},         {"Refresh", IDM_REFRESH, true}, {"ViewComplete", IDM_VIEWCOMPLETE, true},
        {"Delete", IDM_DELETE, true},   {"action key", IDM_ACTION, true}, {"Details", IDM_DETAILS, false},
        {"Ver. Info", IDM_VERINFO, false},
    };
    ProgramRun run = NewProgramRun();
    run.WriteSettings("DebugMode=TRUE\n");
    run.Step([&] {
        HWND form = run.Form();
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            // The log keeps growing through the run, so only entries from this index on belong to
            // the command. With 4 entries before and 2 added, indices 4 and 5 are examined.
            size_t before = MessageBoxLog().size();
            SendMessageW(form, WM_COMMAND, c.command, 0);
            bool debugBoxes = false;
            // Matching the caption matters for Ver. Info, which shows a box of its own but must
            // not count as laying out.
            for (size_t i = before; i < MessageBoxLog().size(); ++i)
                if (MessageBoxLog()[i].caption == u"fontsize.cx") debugBoxes = true;
            EXPECT_EQ(debugBoxes, c.layout);
        }
    });
    EXPECT_EQ(run.Run(), 0);
}

TEST(Dispatch, TheVersionBox) {
    ProgramRun run = NewProgramRun();
    run.WriteSettings("");
    run.Step([&] { SendMessageW(run.Form(), WM_COMMAND, IDM_VERINFO, 0); });
    EXPECT_EQ(run.Run(), 0);
    // Stops the test here when no box was logged, since back() on an empty log is undefined. The
    // version box must also be the last one of the run.
    ASSERT_FALSE(MessageBoxLog().empty());
    const MessageBoxRecord& box = MessageBoxLog().back();
    EXPECT_EQ(box.caption, u"Version Info");
    EXPECT_EQ(box.type, UINT(MB_ICONINFORMATION));
    EXPECT_EQ(box.text, u"Murrelin\n\r\n\r Ver 0.2.5.0\n\r\n\r (C) 2026 The Murrelin authors\n\r\n\r https://murrelin.example/ ");
}

}  // namespace
