// Adding a task from the entry row: what reaches the store for each entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_test_support.h"

using namespace dev;
using namespace dev::testing;

namespace {

// Both flags start false, so an entry written with two texts alone leaves both boxes clear and
// asks for no date at all.
struct Entry {
    std::u16string subject;
    std::u16string category;
    bool deadline = false;
    bool alarm = false;
};

// The picked time of every case: 4 March 2027, 15:45:12.
SYSTEMTIME Picked() {
    SYSTEMTIME st{};
    st.wYear = 2027;
    st.wMonth = 3;
    st.wDay = 4;
    st.wHour = 15;
    st.wMinute = 45;
    // The odd seconds show what survives: the reminder takes only its hour and minute from the
    // alarm setting, so 12 must turn up in each stored time, due date and reminder alike.
    st.wSecond = 12;
    return st;
}

void FillEntryRow(HWND form, const Entry& e) {
    SetWindowTextW(GetDlgItem(form, IDC_SUBJECT), e.subject.c_str());
    SetWindowTextW(GetDlgItem(form, IDC_CATEGORY), e.category.c_str());
    SendMessageW(GetDlgItem(form, IDC_DEADLINE), BM_SETCHECK, e.deadline ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageW(GetDlgItem(form, IDC_ALARM), BM_SETCHECK, e.alarm ? BST_CHECKED : BST_UNCHECKED, 0);
    // The picker gets its time even when both boxes are clear, so a stored "none" proves that the
    // boxes decide and not an unset picker.
    SYSTEMTIME st = Picked();
    SendMessageW(GetDlgItem(form, IDC_DATEPICK), DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&st));
}

// An absent date becomes "none", which no formatted date can equal, so one string comparison
// covers both a missing date and a wrong one.
std::string TimeText(const std::optional<DATE>& date) {
    if (!date) return "none";
    SYSTEMTIME st{};
    VariantTimeToSystemTime(*date, &st);
    char text[64];  // room for any WORD values
    // Six fields of at most five digits, five separators and the terminator come to 36 characters.
    snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
             st.wSecond);
    return text;
}

// Adds one entry through the Add command in a fresh run and returns what the store holds.
std::vector<TaskRecord> AddThroughTheForm(const Entry& entry, const std::string& settings,
                                          std::vector<MessageBoxRecord>* boxes = nullptr,
                                          DeviceOptions options = {}) {
    ProgramRun run = NewProgramRun(options);
    run.WriteSettings(settings);
    // The store starts empty, so whatever is read back at the end came from this one entry.
    SeedStore(run.StorePath(), {});
    run.Step([&] {
        HWND form = run.Form();
        FillEntryRow(form, entry);
        // Sent, not posted: the command has been handled in full when the call returns, so the
        // checks below see the row after the add.
        SendMessageW(form, WM_COMMAND, IDM_ADD, 0);
        // The entry row is reset whatever the add did.
        EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(form, IDC_SUBJECT)), 0);
        EXPECT_EQ(SendMessageW(GetDlgItem(form, IDC_DEADLINE), BM_GETCHECK, 0, 0), BST_UNCHECKED);
        EXPECT_EQ(SendMessageW(GetDlgItem(form, IDC_ALARM), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    });
    EXPECT_EQ(run.Run(), 0);
    if (boxes) *boxes = MessageBoxLog();
    return StoredTasks(run.StorePath());
}

TEST(AddTask, CheckBoxesDecideTheDueDateAndTheReminder) {
    struct Case {
        const char* name;
        bool deadline, alarm;
        const char* alarmSetting;  // the AlarmTime line, or ""
        std::string due, reminder;
    };
    // Each setting is read as two pairs, and a pair out of range keeps the picked value. "2575"
    // gives 25 and 75, so 15:45 stays; "2375" changes the hour alone. In "7:30" the number in "7:"
    // ends at the colon, giving 7, then 30. "-130" gives -1 and 30, hence 15:30. A missing setting
    // counts as 00 and 00, both in range, so the reminder falls at midnight instead of the picked
    // time.
    const Case kCases[] = {
        {"neither", false, false, "AlarmTime=0830\n", "none", "none"},
        {"deadline only", true, false, "AlarmTime=0830\n", "2027-03-04 15:45:12", "none"},
        {"alarm only", false, true, "AlarmTime=0830\n", "none", "2027-03-04 08:30:12"},
        {"both: the due date keeps the picked time", true, true, "AlarmTime=0830\n", "2027-03-04 15:45:12",
         "2027-03-04 08:30:12"},
        {"no alarm time in the settings", false, true, "", "none", "2027-03-04 00:00:12"},
        {"both values out of range", false, true, "AlarmTime=2575\n", "none", "2027-03-04 15:45:12"},
        {"the hour alone in range", false, true, "AlarmTime=2375\n", "none", "2027-03-04 23:45:12"},
        {"a colon in the alarm time", false, true, "AlarmTime=7:30\n", "none", "2027-03-04 07:30:12"},
        {"a minus sign keeps the picked hour", false, true, "AlarmTime=-130\n", "none", "2027-03-04 15:30:12"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<TaskRecord> tasks = AddThroughTheForm({u"Call Ann", u"Home", c.deadline, c.alarm}, c.alarmSetting);
        // Stops the test before tasks[0] is touched if nothing was stored; the remaining cases are
        // then not run.
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].subject, u"Call Ann");
        EXPECT_EQ(tasks[0].categories, u"Home");
        EXPECT_EQ(TimeText(tasks[0].due), c.due);
        EXPECT_EQ(TimeText(tasks[0].reminder), c.reminder);
        // Nothing else is set: the reminder flag, start date, importance and completion stay as made.
        EXPECT_FALSE(tasks[0].reminderSet);
        EXPECT_FALSE(tasks[0].start.has_value());
        EXPECT_FALSE(tasks[0].complete);
        EXPECT_EQ(tasks[0].importance, olImportanceNormal);
    }
}

TEST(AddTask, TextsAreCutWithoutSplittingACharacter) {
    const std::u16string face = u"\U0001F600";  // a surrogate pair
    struct Case {
        const char* name;
        std::u16string subject, category;
        std::u16string storedSubject, storedCategory;
    };
    // The buffers hold 255 and 127 characters besides the terminator. With 254 letters and a pair,
    // the cut leaves half a pair in the last place, which is dropped, so 254 remain. With 253 and
    // a pair the text fills the buffer exactly and the pair must stay: a full buffer alone is no
    // reason to drop its end.
    const Case kCases[] = {
        {"long texts", std::u16string(300, u's'), std::u16string(200, u'c'), std::u16string(255, u's'),
         std::u16string(127, u'c')},
        {"a pair across the cut", std::u16string(254, u's') + face, std::u16string(126, u'c') + face,
         std::u16string(254, u's'), std::u16string(126, u'c')},
        {"a pair inside the cut", std::u16string(253, u's') + face + u"x", std::u16string(125, u'c') + face,
         std::u16string(253, u's') + face, std::u16string(125, u'c') + face},
        {"no category", u"Plain", u"", u"Plain", u""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<TaskRecord> tasks = AddThroughTheForm({c.subject, c.category}, "");
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].subject, c.storedSubject);
        EXPECT_EQ(tasks[0].categories, c.storedCategory);
    }
}

// AddTask returns 1 for an empty subject, before it looks at the category, the boxes or the store,
// so its caller has no failure to report. The other fields are filled in to show that the subject
// alone decides.
TEST(AddTask, AnEmptySubjectAddsNothingAndSaysNothing) {
    std::vector<MessageBoxRecord> boxes;
    std::vector<TaskRecord> tasks = AddThroughTheForm({u"", u"Home", true, true}, "", &boxes);
    EXPECT_TRUE(tasks.empty());
    EXPECT_TRUE(boxes.empty());
}

TEST(AddTask, ARefusedTaskIsReportedAndTheRowResetAllTheSame) {
    DeviceOptions options;
    // CreateItem is made to fail, so AddTask returns 0 before any property is set.
    options.faults = {"create-item"};
    std::vector<MessageBoxRecord> boxes;
    std::vector<TaskRecord> tasks = AddThroughTheForm({u"Lost?", u"Home"}, "", &boxes, options);
    EXPECT_TRUE(tasks.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Add Task Error!");
    EXPECT_EQ(boxes[0].caption, u"ERROR");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK));
}

TEST(AddTask, ATaskTheStoreCouldNotSaveIsReportedAsNotAdded) {
    DeviceOptions options;
    // Here the task is created and filled in, and only the result of Save tells that it was lost.
    options.faults = {"save"};
    std::vector<MessageBoxRecord> boxes;
    std::vector<TaskRecord> tasks = AddThroughTheForm({u"Kept?", u"Home"}, "", &boxes, options);
    EXPECT_TRUE(tasks.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Add Task Error!");
}

TEST(AddTask, TheNewTaskIsListedUnderItsCategory) {
    ProgramRun run = NewProgramRun();
    run.WriteSettings("");
    SeedStore(run.StorePath(), {Task(1, u"Old", u"Work")});
    run.Step([&] {
        HWND form = run.Form();
        FillEntryRow(form, {u"New", u"Home"});
        // Called directly to check the return value itself; the list is then brought up to date by
        // the refresh command below.
        EXPECT_EQ(AddTask(form, GetDlgItem(form, IDC_SUBJECT), GetDlgItem(form, IDC_CATEGORY),
                          GetDlgItem(form, IDC_DEADLINE), GetDlgItem(form, IDC_ALARM), GetDlgItem(form, IDC_DATEPICK)),
                  1);
        SendMessageW(form, WM_COMMAND, IDM_REFRESH, 0);
        std::vector<std::string> rows = ListRows(GetDlgItem(form, IDC_TASKLIST));
        // Two category rows with one task under each. A failure here leaves only the lambda, so
        // the run below still finishes.
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0], "Home||||0");
        // Only the indent, the subject and the first separator are compared, which leaves the
        // other columns open.
        EXPECT_EQ(rows[1].substr(0, 5), " New|");
        EXPECT_EQ(ComboEntries(GetDlgItem(form, IDC_CATEGORY)), (std::vector<std::string>{"Home", "Work"}));
    });
    EXPECT_EQ(run.Run(), 0);
}

}  // namespace
