// A due or start moved through the COM interfaces, as the program's entry row and task form save
// it, under a kept alarm relative to it: the device's reminder moves with the alarm's anchor and
// the exported alarm stays relative; a reminder edited by hand goes out absolute. The device's
// reminder is always the instant the exported alarm names.
#include <gtest/gtest.h>
#include <pimstore.h>

#include <optional>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "kernel/clock.h"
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

// A local wall-clock time as the device's DATE.
DATE Local(int y, int mo, int d, int h = 0, int mi = 0) {
    return 25569.0 + double(dev::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60) / 86400.0;
}

constexpr double kSecond = 1.0 / 86400;

class RelativeAlarm : public ::testing::Test {
protected:
    void SetUp() override {
        dev::ResetComRuntime();
        dev::ClearFaults();
        dev::SetRecurrenceModule(MURRELIN_RECURRENCE_MODULE);
        dev::StartTaskStore(store);
    }
    void TearDown() override {
        EXPECT_EQ(dev::LiveStoreObjects(), 0) << "a store object was not released";
        dev::ResetComRuntime();
        dev::SetStorePath("");
    }
    // Puts the task in the store, from an iCalendar file, or as made on the device when there is
    // none; its oid.
    LONG Put(const std::string& file, const dev::TaskRecord& made = {}) {
        std::string why;
        auto s = dev::TaskStore::Open(store, why);
        EXPECT_NE(s, nullptr) << why;
        if (!s) return 0;
        if (file.empty()) {
            dev::TaskRecord task = made;
            EXPECT_EQ(s->Save(task, why), dev::StoreResult::Ok) << why;
            return task.oid;
        }
        dev::IcalFile read = dev::ReadIcalFile(file);
        EXPECT_EQ(read.error, "");
        if (read.tasks.empty()) return 0;
        dev::ImportCounts counts;
        EXPECT_EQ(s->Import(read.tasks, [](auto&, auto&) { return true; }, counts, why), dev::StoreResult::Ok) << why;
        return read.tasks.front().oid;
    }
    dev::TaskRecord Stored(LONG oid) {
        std::string why;
        dev::TaskRecord task;
        auto s = dev::TaskStore::Open(store, why);
        if (s) {
            EXPECT_EQ(s->Load(oid, task, why), dev::StoreResult::Ok) << why;
        }
        return task;
    }
    ScratchFolder folder;
    std::string store = folder.File("tasks.db");
};

std::string Calendar(const std::string& lines, const std::string& uid = "alarm@test") {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:" + uid +
           "\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:post the letter\r\n" +
           lines + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

std::string Alarm(const std::string& trigger) {
    return "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:post the letter\r\n" + trigger + "\r\nEND:VALARM\r\n";
}

// One edit as the program makes it: the object from its oid, the fields put, Save.
struct Edit {
    std::optional<DATE> due, start, reminder;
};

HRESULT SaveThroughInterfaces(const std::string& store, LONG oid, const Edit& edit, DATE& reminderAfter) {
    StoreConnection c(store);
    if (!c.Ok()) return E_FAIL;
    ITask* t = nullptr;
    HRESULT hr = c.app->GetItemFromOid(oid, reinterpret_cast<IDispatch**>(&t));
    if (FAILED(hr)) return hr;
    if (edit.due) t->put_DueDate(*edit.due);
    if (edit.start) t->put_StartDate(*edit.start);
    if (edit.reminder) t->put_ReminderTime(*edit.reminder);
    hr = t->Save();
    t->get_ReminderTime(&reminderAfter);
    t->Release();
    return hr;
}

// The TRIGGER line of the exported task's alarm.
std::string ExportedTrigger(const std::string& exported) {
    dev::CalendarText text = dev::ReadCalendarText(exported);
    EXPECT_EQ(text.error, "");
    if (text.components.empty()) return {};
    for (const dev::TextComponent& c : text.components.front().children) {
        if (c.name != "VTODO") continue;
        for (const dev::TextComponent& alarm : c.children)
            if (alarm.name == "VALARM")
                for (const dev::ContentLine& l : alarm.properties)
                    if (l.text.starts_with("TRIGGER")) return l.text;
    }
    return {};
}

struct AlarmCase {
    const char* name;
    const char* lines;                // the task's own lines; "" for a task made on the device
    std::optional<DATE> reminderRead;  // the reminder as the task is read
    std::vector<Edit> edits;           // saved one after another
    DATE reminder;                     // the device's reminder after them
    const char* trigger;               // the exported TRIGGER, or its start when it ends in ':'
};

const dev::TaskRecord kMadeHere = [] {
    dev::TaskRecord t;
    t.subject = u"post the letter";
    t.due = Local(2027, 1, 5);
    t.reminder = Local(2027, 1, 4, 18, 0);
    t.reminderSet = true;
    return t;
}();

const AlarmCase kCases[] = {
    {"DateTimeDueLater", "DTSTART:20270104T090000\r\nDUE:20270105T100000\r\n", Local(2027, 1, 5, 9, 45),
     {{Local(2027, 1, 7, 10, 0), {}, {}}}, Local(2027, 1, 7, 9, 45), "TRIGGER;RELATED=END:-PT15M"},
    {"DateDueEarlier", "DUE;VALUE=DATE:20270105\r\n", Local(2027, 1, 4, 23, 45), {{Local(2027, 1, 2), {}, {}}},
     Local(2027, 1, 1, 23, 45), "TRIGGER;RELATED=END:-PT15M"},
    {"DateDueMovedTwice", "DUE;VALUE=DATE:20270105\r\n", Local(2027, 1, 4, 23, 45),
     {{Local(2027, 1, 8), {}, {}}, {Local(2027, 1, 12), {}, {}}}, Local(2027, 1, 11, 23, 45),
     "TRIGGER;RELATED=END:-PT15M"},
    {"StartMoved", "DTSTART;VALUE=DATE:20270104\r\nDUE;VALUE=DATE:20270110\r\n", Local(2027, 1, 4, 8, 30),
     {{{}, Local(2027, 1, 6), {}}}, Local(2027, 1, 6, 8, 30), "TRIGGER;RELATED=START:PT8H30M"},
    {"DueMovedUnderStart", "DTSTART;VALUE=DATE:20270104\r\nDUE;VALUE=DATE:20270110\r\n", Local(2027, 1, 4, 8, 30),
     {{Local(2027, 1, 12), {}, {}}}, Local(2027, 1, 4, 8, 30), "TRIGGER;RELATED=START:PT8H30M"},
    {"ReminderByHand", "DUE;VALUE=DATE:20270105\r\n", Local(2027, 1, 4, 23, 45),
     {{{}, {}, Local(2027, 1, 3, 17, 0)}}, Local(2027, 1, 3, 17, 0), "TRIGGER;VALUE=DATE-TIME:"},
    {"ReminderByHandAndDue", "DUE;VALUE=DATE:20270105\r\n", Local(2027, 1, 4, 23, 45),
     {{Local(2027, 1, 9), {}, Local(2027, 1, 3, 17, 0)}}, Local(2027, 1, 3, 17, 0), "TRIGGER;VALUE=DATE-TIME:"},
    {"ReminderByHandThenDue", "DUE;VALUE=DATE:20270105\r\n", Local(2027, 1, 4, 23, 45),
     {{{}, {}, Local(2027, 1, 3, 17, 0)}, {Local(2027, 1, 9), {}, {}}}, Local(2027, 1, 3, 17, 0),
     "TRIGGER;VALUE=DATE-TIME:"},
    {"AbsoluteAlarm", "DUE;VALUE=DATE:20270105\r\n", std::nullopt, {{Local(2027, 1, 9), {}, {}}},
     0, "TRIGGER;VALUE=DATE-TIME:"},
    {"MadeHere", "", Local(2027, 1, 4, 18, 0), {{Local(2027, 1, 9), {}, {}}}, Local(2027, 1, 4, 18, 0),
     "TRIGGER;VALUE=DATE-TIME:"},
};

// The alarm of each case's task file.
std::string AlarmOf(const AlarmCase& c) {
    const std::string lines = c.lines;
    if (std::string(c.name) == "AbsoluteAlarm") return Alarm("TRIGGER;VALUE=DATE-TIME:20270104T180000Z");
    if (lines.starts_with("DTSTART;VALUE=DATE")) return Alarm("TRIGGER;RELATED=START:PT8H30M");
    return Alarm("TRIGGER;RELATED=END:-PT15M");
}

TEST_F(RelativeAlarm, TheReminderIsWhatTheAlarmNames) {
    for (const AlarmCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const bool madeHere = std::string(c.lines).empty();
        const LONG oid = Put(madeHere ? "" : Calendar(c.lines + AlarmOf(c), std::string(c.name) + "@test"), kMadeHere);
        ASSERT_NE(oid, 0);
        const std::optional<DATE> read = Stored(oid).reminder;
        ASSERT_TRUE(read.has_value());
        // An alarm at a set time is read in the host's zone: the reminder stays where it was read.
        const DATE reminder = c.reminderRead ? c.reminder : *read;
        if (c.reminderRead) {
            EXPECT_NEAR(*read, *c.reminderRead, kSecond);
        }
        DATE shown = 0;
        for (const Edit& e : c.edits) ASSERT_EQ(SaveThroughInterfaces(store, oid, e, shown), S_OK);
        EXPECT_NEAR(shown, reminder, kSecond);  // the object shows the reminder saved
        const dev::TaskRecord saved = Stored(oid);
        EXPECT_TRUE(saved.reminderSet);
        ASSERT_TRUE(saved.reminder.has_value());
        EXPECT_NEAR(*saved.reminder, reminder, kSecond);
        // The exported alarm names the device's reminder.
        const std::string exported = dev::WriteIcalFile({saved}, 1798761600);
        const std::string trigger = ExportedTrigger(exported);
        const std::string expected = c.trigger;
        if (expected.ends_with(':'))
            EXPECT_TRUE(trigger.starts_with(expected)) << trigger;
        else
            EXPECT_EQ(trigger, expected);
        const dev::IcalFile back = dev::ReadIcalFile(exported);
        ASSERT_EQ(back.tasks.size(), 1u) << back.error;
        ASSERT_TRUE(back.tasks.front().reminder.has_value());
        EXPECT_NEAR(*back.tasks.front().reminder, reminder, kSecond);
    }
}

// Moving the due of a task without a relative alarm loads no module; a relative one does.
TEST_F(RelativeAlarm, OnlyARelativeAlarmLoadsTheModule) {
    const LONG absolute =
        Put(Calendar("DUE;VALUE=DATE:20270105\r\n" + Alarm("TRIGGER;VALUE=DATE-TIME:20270104T180000Z"), "absolute@test"));
    const LONG made = Put("", kMadeHere);
    DATE shown = 0;
    ASSERT_EQ(SaveThroughInterfaces(store, absolute, {Local(2027, 1, 9), {}, {}}, shown), S_OK);
    ASSERT_EQ(SaveThroughInterfaces(store, made, {Local(2027, 1, 9), {}, {}}, shown), S_OK);
    EXPECT_FALSE(dev::RecurrenceModuleLoaded());
    const LONG relativeOid = Put(Calendar("DUE;VALUE=DATE:20270105\r\n" + Alarm("TRIGGER;RELATED=END:-PT15M"), "relative@test"));
    // A save that moves neither the due nor the start loads nothing either.
    StoreConnection c(store);
    ASSERT_TRUE(c.Ok());
    ITask* t = nullptr;
    ASSERT_EQ(c.app->GetItemFromOid(relativeOid, reinterpret_cast<IDispatch**>(&t)), S_OK);
    t->put_Subject(const_cast<BSTR>(u"post two letters"));
    EXPECT_EQ(t->Save(), S_OK);
    EXPECT_FALSE(dev::RecurrenceModuleLoaded());
    t->put_DueDate(Local(2027, 1, 9));
    EXPECT_EQ(t->Save(), S_OK);
    EXPECT_TRUE(dev::RecurrenceModuleLoaded());
    DATE reminder = 0;
    t->get_ReminderTime(&reminder);
    EXPECT_NEAR(reminder, Local(2027, 1, 8, 23, 45), kSecond);
    t->Release();
}

// Without the module the save is refused and the task stays as it was.
TEST_F(RelativeAlarm, NoModuleRefusesTheSaveAndKeepsIt) {
    dev::SetRecurrenceModule(folder.File("missing.so"));
    const LONG oid = Put(Calendar("DUE;VALUE=DATE:20270105\r\n" + Alarm("TRIGGER;RELATED=END:-PT15M")));
    const dev::TaskRecord before = Stored(oid);
    DATE shown = 0;
    EXPECT_NE(SaveThroughInterfaces(store, oid, {Local(2027, 1, 9), {}, {}}, shown), S_OK);
    EXPECT_EQ(Stored(oid), before);
}

}  // namespace
