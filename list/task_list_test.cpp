// The task list fill: stores of tasks and the rows, category entries, menu text and focus each
// gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/murrelin.h"
#include "app/program_test_support.h"

using namespace dev;
using namespace dev::testing;

namespace {

// Seeds a store with tasks, runs the program on it and checks what the fill shows: rows, category
// entries, menu text, focus and columns. Settings and store are written before Run, so the form's
// first fill already sees them, and the checks run as a step while the form is up. ListRows gives
// each row as one text ending in its parameter, which is 0 for a category header and the task's
// oid for a task. Other tests send the refresh command to see that a second fill keeps the focus
// rule and the columns, or make the fill fail.
TEST(TaskListFill, StoresAndTheRowsTheyGive) {
    struct Case {
        const char* name;
        // Given in store order, which need not be row order: Early, Someday and Late are listed as
        // Someday, Late, Early.
        std::vector<TaskRecord> tasks;
        const char* settings;
        std::vector<std::string> rows;  // "col0|col1|col2|col3|param"
        // Each category with a listed task appears once. Tasks without a category add no entry,
        // and neither do hidden ones, so the store with only completed tasks expects none.
        std::vector<std::string> combo;
        // The text names what the command would do next: "ViewComplete" while completed tasks are
        // hidden, "HideComplete" while they are listed.
        const char16_t* menuText;
    };
    // A header comes before the first listed task of each category, and a task's subject gets a
    // leading space. Two tasks in two categories therefore give four rows. In the case with a
    // hidden task between two Work tasks, the hidden one must not cause a second Work header.
    // "Work" and "Work2" must get separate headers although one begins with the other.
    const Case kCases[] = {
        {"empty folder", {}, "", {}, {}, u"ViewComplete"},
        {"all complete and hidden",
         {Task(1, u"Done", u"Work", std::nullopt, true), Task(2, u"Also", u"", std::nullopt, true)},
         "",
         {},
         {},
         u"ViewComplete"},
        {"no categories first",
         {Task(1, u"Plain", u""), Task(2, u"Report", u"Work")},
         "",
         {"No Categories||||0", " Plain|1|UnComplete||1", "Work||||0", " Report|2|UnComplete||2"},
         {"Work"},
         u"ViewComplete"},
        {"no row for no categories",
         {Task(1, u"Paint", u"Home"), Task(2, u"Report", u"Work")},
         "",
         {"Home||||0", " Paint|1|UnComplete||1", "Work||||0", " Report|2|UnComplete||2"},
         {"Home", "Work"},
         u"ViewComplete"},
        {"hidden tasks between equal categories",
         {Task(1, u"First", u"Work", Day(2027, 3, 3)), Task(2, u"Hidden", u"Work", Day(2027, 2, 2), true),
          Task(3, u"Last", u"Work", Day(2027, 1, 1))},
         "",
         {"Work||||0", " First|1|UnComplete|2027/03/03|1", " Last|3|UnComplete|2027/01/01|3"},
         {"Work"},
         u"ViewComplete"},
        {"categories that begin alike",
         {Task(1, u"A", u"Work"), Task(2, u"B", u"Work2")},
         "",
         {"Work||||0", " A|1|UnComplete||1", "Work2||||0", " B|2|UnComplete||2"},
         {"Work", "Work2"},
         u"ViewComplete"},
        {"empty subject and a past due date",
         {Task(7, u"", u"Home", Day(2001, 2, 3))},
         "",
         {"Home||||0", " |7|UnComplete|2001/02/03|7"},
         {"Home"},
         u"ViewComplete"},
        {"an oid with the top bit set", {Task(-5, u"Odd", u"")}, "", {"No Categories||||0", " Odd|-5|UnComplete||-5"}, {},
         u"ViewComplete"},
        {"completed tasks listed",
         {Task(1, u"Open", u"Work", Day(2027, 5, 1)), Task(2, u"Closed", u"Work", Day(2027, 4, 1), true)},
         "DefaultViewComplete=TRUE\n",
         {"Work||||0", " Open|1|UnComplete|2027/05/01|1", " Closed|2|Complete|2027/04/01|2"},
         {"Work"},
         u"HideComplete"},
        {"due dates descending within a category, no date first",
         {Task(1, u"Early", u"Work", Day(2027, 1, 1)), Task(2, u"Someday", u"Work"),
          Task(3, u"Late", u"Work", Day(2027, 9, 9))},
         "",
         {"Work||||0", " Someday|2|UnComplete||2", " Late|3|UnComplete|2027/09/09|3",
          " Early|1|UnComplete|2027/01/01|1"},
         {"Work"},
         u"ViewComplete"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets a program and store of its own, so no rows carry over from the case
        // before.
        ProgramRun run = NewProgramRun();
        run.WriteSettings(c.settings);
        SeedStore(run.StorePath(), c.tasks);
        run.Step([&] {
            HWND form = run.Form();
            EXPECT_EQ(ListRows(GetDlgItem(form, IDC_TASKLIST)), c.rows);
            EXPECT_EQ(ComboEntries(GetDlgItem(form, IDC_CATEGORY)), c.combo);
            EXPECT_EQ(ViewCompleteText(form), c.menuText);
        });
        EXPECT_EQ(run.Run(), 0);
    }
}

TEST(TaskListFill, TheFocusFollowsTheDefaultFocusSetting) {
    struct Case {
        const char* settings;
        int focusId;
        const char16_t* label;
    };
    const Case kCases[] = {
        {"DefaultFocus=0\n", IDC_TASKLIST, u"Complete"},
        {"DefaultFocus=1\n", IDC_SUBJECT, u"Add"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.settings);
        ProgramRun run = NewProgramRun();
        run.WriteSettings(c.settings);
        // The one task is not complete, so with the focus on the list the key reads "Complete" and
        // not "Uncomplete".
        SeedStore(run.StorePath(), {Task(1, u"One", u"Work")});
        run.Step([&] {
            HWND form = run.Form();
            EXPECT_EQ(GetFocus(), GetDlgItem(form, c.focusId));
            EXPECT_EQ(ActionKeyLabel(form), c.label);
            // A refill puts the focus back in the same place.
            SetFocus(GetDlgItem(form, c.focusId == IDC_SUBJECT ? IDC_TASKLIST : IDC_SUBJECT));
            // The focus was just moved to the other control, so the check after this passes only
            // if the refill itself moves it back.
            SendMessageW(form, WM_COMMAND, IDM_REFRESH, 0);
            EXPECT_EQ(GetFocus(), GetDlgItem(form, c.focusId));
        });
        EXPECT_EQ(run.Run(), 0);
    }
}

TEST(TaskListFill, AFailedCollectionIsToldListEmpty) {
    DeviceOptions options;
    options.faults = {"get-items"};
    ProgramRun run = NewProgramRun(options);
    run.WriteSettings("");
    // The store does hold a task, so an empty list can only come from the failed collection.
    SeedStore(run.StorePath(), {Task(1, u"One", u"Work")});
    run.Step([&] {
        HWND form = run.Form();
        EXPECT_TRUE(ListRows(GetDlgItem(form, IDC_TASKLIST)).empty());
        // The columns were made all the same.
        HWND header = reinterpret_cast<HWND>(SendMessageW(GetDlgItem(form, IDC_TASKLIST), LVM_GETHEADER, 0, 0));
        EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 4);
    });
    EXPECT_EQ(run.Run(), 0);
    // Calling back() on an empty log is undefined, so the test stops here if no box was shown.
    ASSERT_FALSE(MessageBoxLog().empty());
    EXPECT_EQ(MessageBoxLog().back().text, u"Taskアイテムコレクション取得エラー");
}

TEST(TaskListFill, LongCategoriesAreComparedWhole) {
    std::u16string longA(600, u'c'), longB(600, u'c');
    // Only the last of the 600 characters differs, so a comparison through a shorter buffer would
    // take the two categories for one.
    longB[599] = u'd';  // differs only after the first 511 characters
    ProgramRun run = NewProgramRun();
    run.WriteSettings("");
    SeedStore(run.StorePath(), {Task(1, u"One", longA), Task(2, u"Two", longA), Task(3, u"Three", longB)});
    run.Step([&] {
        std::vector<std::string> rows = ListRows(GetDlgItem(run.Form(), IDC_TASKLIST));
        // Rows 0 and 3 are the headers. If the categories were taken as equal there would be one
        // header and four rows, and rows[4] below would not exist.
        ASSERT_EQ(rows.size(), 5u);  // two headers, three tasks
        // Only the start of the row is compared: the leading space and the subject.
        EXPECT_EQ(rows[1].substr(0, 4), " One");
        EXPECT_EQ(rows[2].substr(0, 4), " Two");
        EXPECT_EQ(rows[4].substr(0, 6), " Three");
    });
    EXPECT_EQ(run.Run(), 0);
}

TEST(TaskListFill, TheFirstFillMakesFourColumns) {
    ProgramRun run = NewProgramRun();
    run.WriteSettings("");
    run.Step([&] {
        HWND list = GetDlgItem(run.Form(), IDC_TASKLIST);
        EXPECT_TRUE(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);
        // The order matters beyond the titles: the action key reads column 2 for completion, and
        // the row colours read columns 2 and 3.
        const char16_t* kTitles[] = {u"Subject", u"Oid", u"Complete", u"DueDate"};
        for (int i = 0; i < 4; ++i) {
            WCHAR title[16] = {0};
            LVCOLUMNW col{};
            // The list returns the title only if the mask asks for text; pszText and cchTextMax
            // then give it the buffer to fill.
            col.mask = LVCF_TEXT;
            col.pszText = title;
            col.cchTextMax = 16;
            SendMessageW(list, LVM_GETCOLUMNW, i, LPARAM(&col));
            EXPECT_EQ(std::u16string(title), kTitles[i]);
        }
        // Width 0 hides the Oid and Complete columns from the user, but their texts can still be
        // read from the rows.
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 0);
        EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 2, 0), 0);
        // A refill adds no columns.
        SendMessageW(run.Form(), WM_COMMAND, IDM_REFRESH, 0);
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        // More than four columns would also change the drawing, since ColorTaskRow leaves open
        // tasks in the list's own colours unless the count is exactly 4.
        EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 4);
    });
    EXPECT_EQ(run.Run(), 0);
}

}  // namespace
