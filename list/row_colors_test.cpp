// Row colours: the custom-draw answer and colours for each kind of row, by today's date.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_test_support.h"
#include "controls/listview.h"
#include "kernel/clock.h"

using namespace dev;
using namespace dev::testing;

namespace {

// Calls the list's custom-draw handler with hand-made draw records and compares its answer and the
// two colours with what each kind of row should get. Draw fills the record from the live list, so
// rows are meant by their position there, and that depends on the seeded tasks and on whether
// completed ones are listed. The clock is set to 21 December 2026 through At before the program
// starts, because the due-date colours depend on today. The last test calls no handler itself and
// looks at the colours real painting left behind.
SYSTEMTIME At(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME st{};
    st.wYear = WORD(year);
    st.wMonth = WORD(month);
    st.wDay = WORD(day);
    st.wHour = WORD(hour);
    st.wMinute = WORD(minute);
    st.wSecond = WORD(second);
    return st;
}

// The case tables fill this by position, so text comes before back.
struct Answer {
    DWORD result;
    COLORREF text, back;
};

// lItemlParam is taken from the real row because ColorTaskRow tells a category row by its value 0.
Answer Draw(HWND form, DWORD stage, int row) {
    HWND list = GetDlgItem(form, IDC_TASKLIST);
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdr = {list, IDC_TASKLIST, UINT(NM_CUSTOMDRAW)};
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.dwItemSpec = DWORD_PTR(row);
    cd.nmcd.lItemlParam = RowParam(list, row);
    cd.clrText = 0x00123456;  // left alone unless the answer sets colours
    cd.clrTextBk = 0x00654321;
    DWORD result = DrawTaskListItem(&cd, form);
    return {result, cd.clrText, cd.clrTextBk};
}

// Today is 21 December 2026. Rows: 0 "No Categories", 1 no due date, 2 Work, 3 tomorrow,
// 4 today, 5 yesterday, 6 overdue and complete.
std::vector<TaskRecord> Tasks() {
    // Row order follows the fill, with due dates descending within Work: 22, 21 and 20 December,
    // then 1 January. The completed task comes last, so hiding it moves no other row.
    return {Task(1, u"Someday", u""), Task(2, u"Tomorrow", u"Work", Day(2026, 12, 22)),
            Task(3, u"Today", u"Work", Day(2026, 12, 21)), Task(4, u"Yesterday", u"Work", Day(2026, 12, 20)),
            Task(5, u"Done late", u"Work", Day(2026, 1, 1), true)};
}

TEST(RowColors, EachKindOfRowByTodaysDate) {
    const COLORREF kBlue = 0x00B40000, kWhite = 0x00FFFFFF, kGrey = 0x00AFAFAF, kBlack = 0, kRed = 0x000000FF;
    struct Case {
        const char* name;
        int row;
        Answer answer;
    };
    // The last case shows the order of the tests in ColorTaskRow: completion is looked at before
    // the due date, so an overdue completed task is grey and not red.
    const Case kCases[] = {
        {"no categories header", 0, {CDRF_NEWFONT, kWhite, kBlue}},
        {"no due date", 1, {CDRF_NEWFONT, kBlack, kWhite}},
        {"category header", 2, {CDRF_NEWFONT, kWhite, kBlue}},
        {"due tomorrow", 3, {CDRF_NEWFONT, kBlack, kWhite}},
        {"due today", 4, {CDRF_NEWFONT, kRed, kWhite}},
        {"due yesterday", 5, {CDRF_NEWFONT, kRed, kWhite}},
        {"complete and overdue", 6, {CDRF_NEWFONT, kBlack, kGrey}},
    };
    DeviceOptions options;
    options.clock = At(2026, 12, 21, 10, 0, 0);
    ProgramRun run = NewProgramRun(options);
    // Needed for row 6: it lists the completed task and sets the view flag that the grey depends
    // on.
    run.WriteSettings("DefaultViewComplete=TRUE\n");
    SeedStore(run.StorePath(), Tasks());
    run.Step([&] {
        HWND form = run.Form();
        // Two headers and five tasks. The row numbers below mean nothing if this count is off, so
        // the step stops here.
        ASSERT_EQ(ListRows(GetDlgItem(form, IDC_TASKLIST)).size(), 7u);
        EXPECT_EQ(Draw(form, CDDS_PREPAINT, 0).result, DWORD(CDRF_NOTIFYITEMDRAW));
        // The handler compares the stage as a whole value, so CDDS_ITEMPREPAINT with CDDS_SUBITEM
        // added is not the item stage and gets the default answer.
        for (DWORD stage : {DWORD(CDDS_ITEMPOSTPAINT), DWORD(CDDS_POSTPAINT), DWORD(CDDS_PREERASE),
                            DWORD(CDDS_ITEMPREPAINT | CDDS_SUBITEM)})
            EXPECT_EQ(Draw(form, stage, 1).result, DWORD(CDRF_DODEFAULT)) << stage;
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            Answer a = Draw(form, CDDS_ITEMPREPAINT, c.row);
            EXPECT_EQ(a.result, c.answer.result);
            EXPECT_EQ(a.text, c.answer.text);
            EXPECT_EQ(a.back, c.answer.back);
        }
        // Midnight: the task due tomorrow is due today once the day has changed.
        SetDeviceClock(At(2026, 12, 21, 23, 59, 59));
        EXPECT_EQ(Draw(form, CDDS_ITEMPREPAINT, 3).text, kBlack);
        SetDeviceClock(At(2026, 12, 22, 0, 0, 1));
        // The date is read at each draw. "2026/12/22" is greater than "2026/12/21" and stays
        // black; once today is the same text the comparison gives 0, and the row turns red.
        EXPECT_EQ(Draw(form, CDDS_ITEMPREPAINT, 3).text, kRed);
    });
    EXPECT_EQ(run.Run(), 0);
}

TEST(RowColors, CompletedRowsAreGreyWhileListed) {
    // Listed through the view command; grey only while g_bViewComplete is 1.
    DeviceOptions options;
    options.clock = At(2026, 12, 21, 10, 0, 0);
    ProgramRun run = NewProgramRun(options);
    run.WriteSettings("");
    SeedStore(run.StorePath(), Tasks());
    run.Step([&] {
        HWND form = run.Form();
        // With empty settings completed tasks start hidden, so row 6 exists only after this
        // command.
        SendMessageW(form, WM_COMMAND, IDM_VIEWCOMPLETE, 0);
        EXPECT_EQ(Draw(form, CDDS_ITEMPREPAINT, 6).back, COLORREF(0x00AFAFAF));
        g_bViewComplete = 0;  // the row is still there, but completed tasks count as hidden
        // With the flag off, completion is not read, and the due date 2026/01/01 decides: red
        // text.
        EXPECT_EQ(Draw(form, CDDS_ITEMPREPAINT, 6).text, COLORREF(0x000000FF));
    });
    EXPECT_EQ(run.Run(), 0);
}

TEST(RowColors, NotFourColumnsGetTheListsColours) {
    DeviceOptions options;
    options.clock = At(2026, 12, 21, 10, 0, 0);
    ProgramRun run = NewProgramRun(options);
    run.WriteSettings("ViewDueDate=FALSE\n");
    SeedStore(run.StorePath(), Tasks());
    run.Step([&] {
        HWND form = run.Form();
        HWND list = GetDlgItem(form, IDC_TASKLIST);
        // Column 3 at width 0 still colours by due date.
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 3, 0), 0);
        EXPECT_EQ(Draw(form, CDDS_ITEMPREPAINT, 4).text, COLORREF(0x000000FF));
        LVCOLUMNW extra{};
        extra.mask = LVCF_WIDTH | LVCF_TEXT;
        extra.pszText = const_cast<LPWSTR>(u"Extra");
        // A fifth column makes the count differ from 4, so a task row gets the default answer and
        // keeps the colours Draw put in.
        SendMessageW(list, LVM_INSERTCOLUMNW, 4, LPARAM(&extra));
        Answer task = Draw(form, CDDS_ITEMPREPAINT, 4);
        EXPECT_EQ(task.result, DWORD(CDRF_DODEFAULT));
        EXPECT_EQ(task.text, COLORREF(0x00123456));
        EXPECT_EQ(Draw(form, CDDS_ITEMPREPAINT, 0).result, DWORD(CDRF_NEWFONT));  // headers whatever the count
    });
    EXPECT_EQ(run.Run(), 0);
}

TEST(RowColors, PaintedRowsKeepTheirColours) {
    DeviceOptions options;
    options.clock = At(2026, 12, 21, 10, 0, 0);
    ProgramRun run = NewProgramRun(options);
    run.WriteSettings("");
    SeedStore(run.StorePath(), Tasks());
    run.Step([] {});  // the first idle: the form has been painted
    // A second step is needed because the colours are those of a finished paint, which the first
    // one waits for.
    run.Step([&] {
        HWND list = GetDlgItem(run.Form(), IDC_TASKLIST);
        ListViewRowPaint header = ListViewRowColors(list, 0);
        EXPECT_TRUE(header.painted);
        EXPECT_EQ(header.back, COLORREF(0x00B40000));
        EXPECT_EQ(ListViewRowColors(list, 4).text, COLORREF(0x000000FF));  // due today
    });
    EXPECT_EQ(run.Run(), 0);
}

}  // namespace
