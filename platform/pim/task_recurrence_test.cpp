// Completing a recurring task through the COM interfaces, as the program's Complete does: the
// occurrence is kept as a completed task of its own, and the series moves on, open.
#include <gtest/gtest.h>
#include <pimstore.h>

#include <map>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "kernel/faults.h"
#include "pim/ical/ical_text.h"
#include "pim/ical/task_ical.h"
#include "pim/pim_objects.h"
#include "pim/task_recurrence.h"
#include "pim/task_store.h"
#include "testing/store_test_support.h"

namespace {

using dev::testing::ScratchFolder;
using dev::testing::StoreConnection;

// Checks what completing a recurring task leaves in the store. A test puts calendar text into a
// scratch store with Put, completes a task through the COM interfaces with
// CompleteThroughInterfaces, and reads the result back with All. ExportedByUid writes those
// records out as iCalendar again, so that the table's cases compare whole exported lines. The
// module to load the walker from is named anew in SetUp, before the store starts, and TearDown
// expects the test to have released its store objects.
class Recurring : public ::testing::Test {
protected:
    void SetUp() override {
        dev::ResetComRuntime();
        dev::ClearFaults();
        // The module's name is kept by the process, not by the fixture:
        // NoWalkerRefusesTheSaveAndKeepsTheTask names a file that does not exist, and a test run
        // after it would still look there without this line.
        dev::SetRecurrenceModule(MURRELIN_RECURRENCE_MODULE);
        dev::StartTaskStore(store);
    }
    void TearDown() override {
        // Counted after the test's body has returned, so a StoreConnection local to the body is
        // gone by now; what is left was not released by the test.
        EXPECT_EQ(dev::LiveStoreObjects(), 0) << "a store object was not released";
        dev::ResetComRuntime();
        dev::SetStorePath("");
    }
    // Puts the file's tasks into the store; the first one's oid.
    LONG Put(const std::string& file) {
        dev::IcalFile read = dev::ReadIcalFile(file);
        EXPECT_EQ(read.error, "");
        std::string why;
        auto s = dev::TaskStore::Open(store, why);
        EXPECT_NE(s, nullptr) << why;
        // 0 stands for failure, as a stored task has another oid; callers assert on it before they
        // complete anything.
        if (!s || read.tasks.empty()) return 0;
        dev::ImportCounts counts;
        EXPECT_EQ(s->Import(read.tasks, [](auto&, auto&) { return true; }, counts, why), dev::StoreResult::Ok) << why;
        // The oid is read from the list that was given to Import, so it has to be read after that
        // call.
        return read.tasks.front().oid;
    }
    // Opens a connection of its own, so the records are those written to the file and not the
    // state of a COM object. If the store cannot be opened the list is empty.
    std::vector<dev::TaskRecord> All() {
        std::string why;
        std::vector<dev::TaskRecord> tasks;
        auto s = dev::TaskStore::Open(store, why);
        if (s) s->LoadAll(tasks, why);
        return tasks;
    }
    ScratchFolder folder;
    // Must stay below folder: members are initialised in the order declared, and this one calls
    // folder.File.
    std::string store = folder.File("tasks.db");
};

// The lines go inside the VTODO and so must each end in CRLF, or END:VTODO would be joined to the
// last one. The text in more follows END:VTODO, which makes an override a VTODO beside the series
// in the same calendar.
std::string Calendar(const std::string& uid, const std::string& lines, const std::string& more) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:" + uid +
           "\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:water the plants\r\n" + lines + "END:VTODO\r\n" + more +
           "END:VCALENDAR\r\n";
}

// Completes the task as the program does: the object from its oid, Complete, Save.
HRESULT CompleteThroughInterfaces(const std::string& store, LONG oid, VARIANT_BOOL& completeAfter, DATE& dueAfter) {
    StoreConnection c(store);
    if (!c.Ok()) return E_FAIL;
    ITask* t = nullptr;
    HRESULT hr = c.app->GetItemFromOid(oid, reinterpret_cast<IDispatch**>(&t));
    // The two results keep the caller's values when the task cannot be had.
    if (FAILED(hr)) return hr;
    t->put_Complete(VARIANT_TRUE);
    hr = t->Save();
    // Read after Save, because a save that moves the series on changes the object too: for
    // DailyCount, Complete was put as true and reads back as false, with the due date one day
    // later.
    t->get_Complete(&completeAfter);
    t->get_DueDate(&dueAfter);
    t->Release();
    return hr;
}

// An exported task's own lines, by name (several lines of a name joined by "|"), and the count of
// the file's overrides.
struct Exported {
    std::map<std::string, std::string> lines;
    int overrides = 0;
    std::string Line(const std::string& name) const {
        auto it = lines.find(name);
        return it == lines.end() ? std::string() : it->second;
    }
};

// The text written is read back as plain content lines and not as tasks, so the comparison sees
// the parameters and values just as exported.
std::map<std::string, Exported> ExportedByUid(const std::vector<dev::TaskRecord>& tasks) {
    std::map<std::string, Exported> out;
    dev::CalendarText text = dev::ReadCalendarText(dev::WriteIcalFile(tasks, 1798761600));
    EXPECT_EQ(text.error, "");
    if (text.components.empty()) return out;
    for (const dev::TextComponent& c : text.components.front().children) {
        if (c.name != "VTODO") continue;
        std::map<std::string, std::string> lines;
        bool isOverride = false;
        for (const dev::ContentLine& l : c.properties) {
            // The name ends at the first parameter or at the value: "DUE;VALUE=DATE:20270105" is
            // filed under DUE, with the whole line as its value.
            const std::string name = l.text.substr(0, l.text.find_first_of(";:"));
            if (name == "RECURRENCE-ID") isOverride = true;
            std::string& joined = lines[name];
            joined += (joined.empty() ? "" : "|") + l.text;
        }
        // Drops the four characters of "UID:". A VTODO must have that line, since substr throws
        // when it starts beyond the end of the string.
        const std::string uid = lines["UID"].substr(4);
        // An override has the same UID as its series. It is counted and its lines dropped, as they
        // would otherwise replace those of the series; either may come first in the file.
        if (isOverride)
            ++out[uid].overrides;
        else
            out[uid].lines = std::move(lines);
    }
    return out;
}

struct RecurringCase {
    const char* name;
    const char* lines;      // the series' own lines, each ended by CRLF
    const char* overrides;  // its overrides (VTODOs with RECURRENCE-ID), or ""
    // The series after the completion ("" where the line is gone).
    const char* start;
    const char* due;
    const char* rule;
    const char* exdate;
    const char* rdate;
    // How many overrides are still exported with the series: OverrideDone starts with two, and the
    // one for the occurrence done goes.
    int overridesLeft;
    // The completed copy ("" for the last occurrence, which completes the series itself).
    const char* doneStart;
    const char* doneDue;
    // Also the mark of a last occurrence: when it is empty, the test expects a completed series
    // and no copy.
    const char* doneSummary;
};

// In ExdateSkipped, COUNT=5 from 4 January covers the 4th to the 8th. Once the 4th is done the
// excluded 5th is passed over but still counted, so the series starts on the 6th with COUNT=3 and
// keeps the exclusion of the 8th alone. In RdateBetween the new start, the 6th, is a Wednesday,
// and without BYDAY=MO the weekly rule would take its weekday from it. ZonedDateTime crosses the
// start of summer time in Berlin on 28 March 2027 and keeps 09:00 local time.
const RecurringCase kCases[] = {
    {"DailyCount",
     "DTSTART;VALUE=DATE:20270104\r\nDUE;VALUE=DATE:20270105\r\nRRULE:FREQ=DAILY;COUNT=3\r\n", "",
     "DTSTART;VALUE=DATE:20270105", "DUE;VALUE=DATE:20270106", "RRULE:FREQ=DAILY;COUNT=2", "", "", 0,
     "DTSTART;VALUE=DATE:20270104", "DUE;VALUE=DATE:20270105", "SUMMARY:water the plants"},
    {"WeeklyUntil",
     "DTSTART:20270104T090000Z\r\nDUE:20270104T100000Z\r\nRRULE:FREQ=WEEKLY;UNTIL=20270125T090000Z\r\n", "",
     "DTSTART:20270111T090000Z", "DUE:20270111T100000Z", "RRULE:FREQ=WEEKLY;UNTIL=20270125T090000Z", "", "", 0,
     "DTSTART:20270104T090000Z", "DUE:20270104T100000Z", "SUMMARY:water the plants"},
    {"ByDayDueOnly", "DUE;VALUE=DATE:20270104\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TH\r\n", "", "",
     "DUE;VALUE=DATE:20270107", "RRULE:FREQ=WEEKLY;BYDAY=MO,TH", "", "", 0, "", "DUE;VALUE=DATE:20270104",
     "SUMMARY:water the plants"},
    {"ExdateSkipped",
     "DTSTART;VALUE=DATE:20270104\r\nDUE;VALUE=DATE:20270104\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
     "EXDATE;VALUE=DATE:20270105,20270108\r\n",
     "", "DTSTART;VALUE=DATE:20270106", "DUE;VALUE=DATE:20270106", "RRULE:FREQ=DAILY;COUNT=3",
     "EXDATE;VALUE=DATE:20270108", "", 0, "DTSTART;VALUE=DATE:20270104", "DUE;VALUE=DATE:20270104",
     "SUMMARY:water the plants"},
    // The next occurrence is a date of RDATE, not of the rule: the rule keeps its weekday.
    {"RdateBetween",
     "DTSTART;VALUE=DATE:20270104\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nRDATE;VALUE=DATE:20270106,20270120\r\n", "",
     "DTSTART;VALUE=DATE:20270106", "", "RRULE:FREQ=WEEKLY;COUNT=3;BYDAY=MO", "", "RDATE;VALUE=DATE:20270120", 0,
     "DTSTART;VALUE=DATE:20270104", "", "SUMMARY:water the plants"},
    // The occurrence done had an override: the copy is made from it; a later override stays.
    {"OverrideDone",
     "DTSTART;VALUE=DATE:20270104\r\nRRULE:FREQ=DAILY;COUNT=3\r\n",
     "BEGIN:VTODO\r\nUID:OverrideDone@test\r\nDTSTAMP:20261201T000000Z\r\nRECURRENCE-ID;VALUE=DATE:20270104\r\n"
     "DTSTART;VALUE=DATE:20270104\r\nSUMMARY:water the orchid too\r\nEND:VTODO\r\n"
     "BEGIN:VTODO\r\nUID:OverrideDone@test\r\nDTSTAMP:20261201T000000Z\r\nRECURRENCE-ID;VALUE=DATE:20270106\r\n"
     "DTSTART;VALUE=DATE:20270106\r\nSUMMARY:water the fern\r\nEND:VTODO\r\n",
     "DTSTART;VALUE=DATE:20270105", "", "RRULE:FREQ=DAILY;COUNT=2", "", "", 1, "DTSTART;VALUE=DATE:20270104", "",
     "SUMMARY:water the orchid too"},
    {"LastOccurrence", "DTSTART;VALUE=DATE:20270104\r\nDUE;VALUE=DATE:20270104\r\nRRULE:FREQ=DAILY;COUNT=1\r\n", "",
     "DTSTART;VALUE=DATE:20270104", "DUE;VALUE=DATE:20270104", "RRULE:FREQ=DAILY;COUNT=1", "", "", 0, "", "", ""},
    {"ZonedDateTime",
     "DTSTART;TZID=Europe/Berlin:20270327T090000\r\nDUE;TZID=Europe/Berlin:20270327T170000\r\n"
     "RRULE:FREQ=DAILY;INTERVAL=2\r\n",
     "", "DTSTART;TZID=Europe/Berlin:20270329T090000", "DUE;TZID=Europe/Berlin:20270329T170000",
     "RRULE:FREQ=DAILY;INTERVAL=2", "", "", 0, "DTSTART;TZID=Europe/Berlin:20270327T090000",
     "DUE;TZID=Europe/Berlin:20270327T170000", "SUMMARY:water the plants"},
};

TEST_F(Recurring, CompleteMovesTheSeriesOn) {
    // The rows share one store, so the tasks of earlier rows are still there. Each row has its own
    // UID, and the records are picked by it below.
    for (const RecurringCase& k : kCases) {
        SCOPED_TRACE(k.name);
        const std::string uid = std::string(k.name) + "@test";
        const LONG oid = Put(Calendar(uid, k.lines, k.overrides));
        ASSERT_NE(oid, 0);
        VARIANT_BOOL complete = VARIANT_FALSE;
        DATE due = 0;
        ASSERT_EQ(CompleteThroughInterfaces(store, oid, complete, due), S_OK);
        const bool last = *k.doneSummary == '\0';
        EXPECT_EQ(complete, last ? VARIANT_TRUE : VARIANT_FALSE);

        std::vector<dev::TaskRecord> series, done;
        for (const dev::TaskRecord& t : All()) {
            if (t.uid == uid) series.push_back(t);
            // The copy has a new UID that the test cannot know beforehand, so it is found by the
            // parent line in its kept text, such as "RELATED-TO;RELTYPE=PARENT:DailyCount@test".
            if (t.ical.find("RELATED-TO;RELTYPE=PARENT:" + uid) != std::string::npos) done.push_back(t);
        }
        ASSERT_EQ(series.size(), 1u);
        ASSERT_EQ(done.size(), last ? 0u : 1u);
        EXPECT_EQ(series[0].complete, last);
        EXPECT_EQ(series[0].oid, oid);
        // RdateBetween has no due date, so this covers the interface's value for no date as well.
        EXPECT_EQ(due, dev::DateForInterface(series[0].due));  // the object shows the task as stored
        std::vector<dev::TaskRecord> both = series;
        both.insert(both.end(), done.begin(), done.end());
        const std::map<std::string, Exported> out = ExportedByUid(both);
        ASSERT_EQ(out.count(uid), 1u);
        const Exported& s = out.at(uid);
        EXPECT_EQ(s.Line("DTSTART"), k.start);
        EXPECT_EQ(s.Line("DUE"), k.due);
        EXPECT_EQ(s.Line("RRULE"), k.rule);
        EXPECT_EQ(s.Line("EXDATE"), k.exdate);
        EXPECT_EQ(s.Line("RDATE"), k.rdate);
        EXPECT_EQ(s.overrides, k.overridesLeft);
        // Both sides are truth values: the series must be exported as completed for a last
        // occurrence and must not be otherwise.
        EXPECT_EQ(s.Line("STATUS") == "STATUS:COMPLETED", last);
        // A last occurrence leaves done empty, so the lines below could not index it.
        if (last) continue;
        EXPECT_FALSE(series[0].completed.has_value());
        EXPECT_TRUE(done[0].complete);
        EXPECT_TRUE(done[0].completed.has_value());
        EXPECT_NE(done[0].uid, uid);
        ASSERT_EQ(out.count(done[0].uid), 1u);
        const Exported& d = out.at(done[0].uid);
        EXPECT_EQ(d.Line("DTSTART"), k.doneStart);
        EXPECT_EQ(d.Line("DUE"), k.doneDue);
        EXPECT_EQ(d.Line("SUMMARY"), k.doneSummary);
        EXPECT_EQ(d.Line("RELATED-TO"), "RELATED-TO;RELTYPE=PARENT:" + uid);
        EXPECT_EQ(d.Line("STATUS"), "STATUS:COMPLETED");
        // The copy stands alone, without a rule or a RECURRENCE-ID, even in OverrideDone, where it
        // is made from an override that had one.
        EXPECT_EQ(d.Line("RRULE"), "");
        EXPECT_EQ(d.Line("RECURRENCE-ID"), "");
        EXPECT_EQ(d.overrides, 0);
    }
}

// The program's start and a plain task's completion load no rule walker; the first recurring
// task completed does.
TEST_F(Recurring, OnlyARecurringTaskLoadsTheWalker) {
    const LONG plain = Put(Calendar("plain@test", "DUE;VALUE=DATE:20270104\r\n", ""));
    const LONG series = Put(Calendar("daily@test", "DUE;VALUE=DATE:20270104\r\nRRULE:FREQ=DAILY\r\n", ""));
    // Compared with later, instead of expecting false, because an earlier test in the same process
    // may have loaded the module.
    const bool loadedBefore = dev::RecurrenceModuleLoaded();  // false in a process of its own
    VARIANT_BOOL complete = VARIANT_FALSE;
    DATE due = 0;
    ASSERT_EQ(CompleteThroughInterfaces(store, plain, complete, due), S_OK);
    EXPECT_EQ(complete, VARIANT_TRUE);
    EXPECT_EQ(dev::RecurrenceModuleLoaded(), loadedBefore);
    ASSERT_EQ(CompleteThroughInterfaces(store, series, complete, due), S_OK);
    // The rule has neither COUNT nor UNTIL, so there is a next occurrence and the series stays
    // open.
    EXPECT_EQ(complete, VARIANT_FALSE);
    EXPECT_TRUE(dev::RecurrenceModuleLoaded());
    // The plain task, the series and the completed copy of its first occurrence.
    EXPECT_EQ(All().size(), 3u);
}

// A rule that cannot be walked (here: no walker to load) refuses the save and changes nothing.
TEST_F(Recurring, NoWalkerRefusesTheSaveAndKeepsTheTask) {
    dev::SetRecurrenceModule(folder.File("missing.so"));
    const LONG oid = Put(Calendar("daily@test", "DUE;VALUE=DATE:20270104\r\nRRULE:FREQ=DAILY\r\n", ""));
    // Whole records are compared, so a changed flag, a moved date or an added copy would show.
    const std::vector<dev::TaskRecord> before = All();
    VARIANT_BOOL complete = VARIANT_FALSE;
    DATE due = 0;
    EXPECT_NE(CompleteThroughInterfaces(store, oid, complete, due), S_OK);
    EXPECT_EQ(All(), before);
}

// A reminder set on the device (written as an alarm at a set time) moves with the occurrence.
TEST_F(Recurring, AReminderSetHereMovesOnWithTheTask) {
    const LONG oid = Put(Calendar("weekly@test", "DUE;VALUE=DATE:20270105\r\nRRULE:FREQ=WEEKLY\r\n", ""));
    DATE due = 0;
    {
        // A block of its own, so that this connection is closed before CompleteThroughInterfaces
        // opens the next one.
        StoreConnection c(store);
        ASSERT_TRUE(c.Ok());
        ITask* t = nullptr;
        ASSERT_EQ(c.app->GetItemFromOid(oid, reinterpret_cast<IDispatch**>(&t)), S_OK);
        t->get_DueDate(&due);
        t->put_ReminderSet(VARIANT_TRUE);
        // A DATE counts days, so this is two hours before the due date's midnight: 22:00 on 4
        // January for a task due on the 5th.
        t->put_ReminderTime(due - 2.0 / 24);
        EXPECT_EQ(t->Save(), S_OK);
        t->Release();
    }
    VARIANT_BOOL complete = VARIANT_FALSE;
    DATE next = 0;
    ASSERT_EQ(CompleteThroughInterfaces(store, oid, complete, next), S_OK);
    EXPECT_EQ(complete, VARIANT_FALSE);
    EXPECT_DOUBLE_EQ(next, due + 7);
    for (const dev::TaskRecord& t : All()) {
        if (t.oid != oid) continue;
        EXPECT_TRUE(t.reminderSet);
        ASSERT_TRUE(t.reminder.has_value());
        // Due on 12 January, the reminder should be at 22:00 on the 11th. The tolerance is one
        // second, as two hours have no exact value in days.
        EXPECT_NEAR(*t.reminder, due + 7 - 2.0 / 24, 1.0 / 86400);
    }
}

}  // namespace
