// The device's reminders end to end: the device's test program (which never opens the task store
// itself) run headless on a store made for each case, its clock moved by the script; for each
// task state and clock move, which reminders the device shows and when, and what the store and
// the task's exported VALARMs hold afterwards.
#include <gtest/gtest.h>
#include <oleauto.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "pim/ical/task_ical.h"
#include "pim/sync_records.h"
#include "pim/task_store.h"
#include "device/reminders.h"
#include "shell/reminder_notice.h"
#include "testing/device_fixture.h"
#include "testing/store_test_support.h"

using namespace dev;
using dev::testing::ScratchFolder;

namespace {

// 2027-03-04 at a local time of this machine's zone, as the device's DATE and as its instant.
DATE At(int hour, int minute, int second = 0) {
    // The third field is the weekday and the fourth the day: Thursday, the 4th.
    SYSTEMTIME st{2027, 3, 4, 4, WORD(hour), WORD(minute), WORD(second), 0};
    DATE d = 0;
    SystemTimeToVariantTime(&st, &d);
    return d;
}
// Counts the seconds of the local date and time first and lets UtcFromHostLocal apply the zone, so
// the expected instants hold in whatever zone the tests run. Utc(9, 0, 30) is local midnight plus
// 32430 seconds, converted.
int64_t Utc(int hour, int minute, int second = 0) {
    return UtcFromHostLocal(DaysFromCivil(2027, 3, 4) * 86400 + hour * 3600 + minute * 60 + second);
}

// The time and the switch are set separately, so that a case can have a reminder time that is
// switched off, or a switch that is on with no time.
TaskRecord Task(const char16_t* subject, std::optional<DATE> reminder, bool on = true) {
    TaskRecord t;
    t.subject = subject;
    t.reminder = reminder;
    t.reminderSet = on;
    return t;
}

// Runs the device's program on the store with the script; its standard output, line by line.
std::vector<std::string> RunDevice(const ScratchFolder& folder, const std::string& store, const std::string& clock,
                                   const std::string& script, int exitCode = 3, std::string* err = nullptr) {
    // The script and the error output live in the case's own folder, so that runs do not meet in
    // the same files.
    const std::string scriptPath = folder.File("script.txt"), errPath = folder.File("stderr.txt");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before the program reads it.
    std::ofstream(scriptPath, std::ios::binary) << script;
    // The display variables are removed so that the run cannot reach the desktop of the machine it
    // is on. The quotes keep the space in the clock text within one argument. Standard error goes
    // to a file of its own, because standard output is read as event lines.
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR='") +
                                folder.Path().string() + "' '" + DEVICE_TEST_PROGRAM + "' --store '" + store +
                                "' --clock '" + clock + "' --script '" + scriptPath + "' 2>'" + errPath + "'";
    std::vector<std::string> lines;
    FILE* out = popen(command.c_str(), "r");
    // If the shell cannot be started, the caller gets no lines, and RunCase then fails on the
    // number of dumps.
    if (!out) return lines;
    std::string all;
    char buf[4096];
    // Reads until the program closes its output, before pclose waits for it; a program still
    // writing into a full pipe would never end.
    for (size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) all.append(buf, n);
    // This is a wait status, not an exit code: WIFEXITED must hold before WEXITSTATUS means
    // anything.
    const int status = pclose(out);
    // The test program ends with 3 when the device closes it; 2 is a script error.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exitCode) << dev::testing::ReadBytes(errPath);
    if (err) *err = dev::testing::ReadBytes(errPath);
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Collects the oids in the order they stand in the text, so that it serves for a single reminder
// event as well as for a list of open reminders. The pattern is compiled once and kept.
std::vector<LONG> Oids(const std::string& text) {
    std::vector<LONG> oids;
    static const std::regex oid("\"oid\":(-?[0-9]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), oid); it != std::sregex_iterator(); ++it)
        oids.push_back(LONG(std::stol((*it)[1])));
    return oids;
}

std::string UtcText(int64_t utc) {
    SYSTEMTIME st{};
    SystemTimeFromMilliseconds(utc * 1000, st);
    char text[32];
    // The form of a UTC time in iCalendar text, as in 20270304T090030Z. The remainders bound each
    // field to its width, so the 16 characters always fit the buffer.
    std::snprintf(text, sizeof text, "%04u%02u%02uT%02u%02u%02uZ", unsigned(st.wYear) % 10000u, unsigned(st.wMonth) % 100u,
                  unsigned(st.wDay) % 100u, unsigned(st.wHour) % 100u, unsigned(st.wMinute) % 100u,
                  unsigned(st.wSecond) % 100u);
    return text;
}

// The two lists answer different questions: what newly appeared because of the command, and what
// is still waiting for an answer. Dismissing one of two open reminders shows nothing new but
// leaves the other open.
struct Step {
    std::string command;
    std::vector<LONG> shown;  // the reminders shown after the command, in order
    std::vector<LONG> open;   // the open reminders the dump lists then, the front one first
};

// What the store holds of a task's reminder afterwards: its answers (UTC seconds; a time the
// device's clock set, which runs on by the moments the run takes) and its VALARMs as exported.
struct Held {
    LONG oid;
    // A zero means the value must be exactly zero; another value is the earliest time allowed,
    // with kRunSlack seconds above it.
    int64_t acknowledged, snoozed;
    int alarms;                  // VALARMs of the exported task
    bool snoozeAlarm;            // one RELATED-TO;RELTYPE=SNOOZE
};

struct Case {
    const char* name;
    std::vector<TaskRecord> tasks;  // saved in order: oids 1, 2, ...
    // Without a value the store has no such mark, as on a first start, and nothing before the
    // start counts as missed.
    std::optional<int64_t> seen;    // up to when reminders were looked at before
    std::optional<int64_t> firstSync;
    std::string clock;              // the device's start
    std::vector<Step> steps;
    std::vector<Held> held;
};

constexpr int64_t kRunSlack = 5;  // seconds the device clock may run on during a run

// Works in three stages: fills a new store, runs the device on it with the script, then opens the
// store again and compares what was left. A failed assertion leaves this function only, so the
// caller's loop goes on with the next case.
void RunCase(const Case& c) {
    ScratchFolder folder;
    const std::string store = folder.File("tasks.db");
    std::vector<TaskRecord> before;
    {
        // The inner block ends this connection before the device's program opens the same store.
        std::string why;
        auto s = TaskStore::Open(store, why);
        ASSERT_TRUE(s) << why;
        for (TaskRecord t : c.tasks) {
            const int64_t acknowledged = t.reminderAcknowledged;
            // The task is first saved as unanswered; the acknowledgement then arrives by the
            // import below, not by a local save.
            t.reminderAcknowledged = 0;
            ASSERT_EQ(s->Save(t, why), StoreResult::Ok) << why;
            // Acknowledged elsewhere: as an import or a sync brings it, with the text that says so.
            if (acknowledged) {
                t.reminderAcknowledged = acknowledged;
                // The record is written as text and read back from it, so that the fields and the
                // stored text agree on the acknowledgement.
                t.ical = WriteIcalFile({t}, t.modified);
                std::vector<TaskRecord> incoming{FieldsOfIcal(t.ical)};
                incoming[0].oid = t.oid;
                // One above the stored sequence, so that the import is a newer version of the task
                // and not a repeat of it.
                incoming[0].sequence = t.sequence + 1;
                ImportCounts counts;
                ASSERT_EQ(s->Import(incoming, [](const TaskRecord&, const TaskRecord&) { return true; }, counts, why),
                          StoreResult::Ok)
                    << why;
                t = incoming[0];
            }
            // Kept in saving order after any import, so that the task with oid n is at index n - 1
            // and comparisons start from what the device found.
            before.push_back(t);
        }
        if (c.seen) {
            ASSERT_EQ(s->SaveRemindersSeen(*c.seen, why), StoreResult::Ok);
        }
        if (c.firstSync) {
            // Only the start time in the last field matters to the reminders: the device reads it
            // back when it opens the store. No task changes are passed along.
            SyncCollection collection{"http://127.0.0.1:1/", "http://127.0.0.1:1/tasks/", "", false, *c.firstSync};
            int skipped = 0;
            ASSERT_EQ(s->ApplySync({}, &collection, skipped, why), StoreResult::Ok) << why;
        }
    }
    // One dump comes before the first step and one after each, so n steps give n + 1 dumps; they
    // mark off the output step by step.
    std::string script = "dump\n";
    for (const Step& s : c.steps) script += s.command + "\ndump\n";
    const std::vector<std::string> lines = RunDevice(folder, store, c.clock, script);

    // Each reminder event belongs to the step whose command came before it.
    std::vector<std::vector<LONG>> shown(c.steps.size() + 1);
    std::vector<std::string> dumps;
    for (const std::string& line : lines) {
        if (line.rfind("{\"event\":\"reminder\"", 0) == 0) {
            const std::vector<LONG> oid = Oids(line);
            // The number of dumps read so far says where the event belongs: after the first dump
            // it is 1, the slot of the first step. Slot 0 takes what came before the first dump.
            if (!oid.empty()) shown[dumps.size()].push_back(oid[0]);
        } else if (line.rfind("{\"event\":\"dump\"", 0) == 0) {
            // Cut down to the reminder list, so that an oid earlier in the line is not taken for
            // an open reminder.
            dumps.push_back(line.substr(line.find("\"reminders\":")));
        }
    }
    // Must hold before the loop indexes the dumps; it also catches a program that printed nothing.
    ASSERT_EQ(dumps.size(), c.steps.size() + 1);
    EXPECT_EQ(shown[0], std::vector<LONG>{}) << "nothing before the device's first idle moment";
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("after '" + c.steps[i].command + "'");
        EXPECT_EQ(shown[i + 1], c.steps[i].shown);
        EXPECT_EQ(Oids(dumps[i + 1]), c.steps[i].open);
    }

    std::string why;
    // ExistingOnly keeps this check from making a new, empty store if the file has gone.
    auto s = TaskStore::Open(store, why, StoreOpenMode::ExistingOnly);
    ASSERT_TRUE(s) << why;
    for (const Held& h : c.held) {
        SCOPED_TRACE("task " + std::to_string(h.oid));
        TaskRecord t;
        ASSERT_EQ(s->Load(h.oid, t, why), StoreResult::Ok) << why;
        const TaskRecord& was = before[size_t(h.oid - 1)];
        // With 09:00:30 expected, 09:00:30 to 09:00:35 passes; with 0 expected both bounds are 0.
        EXPECT_GE(t.reminderAcknowledged, h.acknowledged);
        EXPECT_LE(t.reminderAcknowledged, h.acknowledged ? h.acknowledged + kRunSlack : 0);
        EXPECT_GE(t.reminderSnoozed, h.snoozed);
        EXPECT_LE(t.reminderSnoozed, h.snoozed ? h.snoozed + kRunSlack : 0);
        EXPECT_EQ(t.sequence, was.sequence) << "an answer is no new version of the task";
        const bool answered = t.reminderAcknowledged != was.reminderAcknowledged;
        // Holds in both directions. A snooze counts as an answer too, as it also moves the
        // acknowledged time; a task acknowledged before the run and left alone must keep its
        // modification time.
        EXPECT_EQ(t.modified > was.modified, answered) << "only an answer moves the modification time";
        const std::string file = WriteIcalFile({t}, t.modified);
        size_t alarms = 0;
        // Each search starts one past the last hit, so that the same alarm is not counted twice.
        for (size_t at = file.find("BEGIN:VALARM"); at != std::string::npos; at = file.find("BEGIN:VALARM", at + 1)) ++alarms;
        EXPECT_EQ(int(alarms), h.alarms) << file;
        EXPECT_EQ(file.find("ACKNOWLEDGED:" + UtcText(t.reminderAcknowledged)) != std::string::npos,
                  t.reminderAcknowledged != 0)
            << file;
        EXPECT_EQ(file.find("RELATED-TO;RELTYPE=SNOOZE:") != std::string::npos, h.snoozeAlarm) << file;
        if (h.snoozeAlarm) {
            // The snooze alarm carries an absolute UTC time, which has to be the one the store
            // holds and not merely one near it.
            EXPECT_NE(file.find("TRIGGER;VALUE=DATE-TIME:" + UtcText(t.reminderSnoozed)), std::string::npos) << file;
        }
    }
}

TEST(DeviceReminders, FiredByTaskStateAndClockMove) {
    TaskRecord acknowledged = Task(u"Seen on the phone", At(9, 0));
    // Ten seconds after the reminder's time, so that this reminder counts as answered although the
    // device never showed it.
    acknowledged.reminderAcknowledged = Utc(9, 0, 10);
    // A minute before most of the reminders, so that a clock command and not the start makes them
    // due.
    const std::string start = "2027-03-04 08:59:00";
    // An answer is stamped with the device clock: dismissed after the move to 09:00:30, a task is
    // acknowledged at 09:00:30. A snooze adds five minutes to that, so 09:05:00 shows nothing,
    // 09:05:40 shows it again, and the export has two alarms. For missed reminders the later mark
    // counts: looked at until 08:00 but first synced at 09:15, a start at 09:30 shows the one of
    // 09:20 and not that of 09:00. There "sip off" merely gives the device a command after which
    // its idle work has run.
    const Case kCases[] = {
        {"on: at its time, and dismissed",
         {Task(u"Call Ann", At(9, 0))}, std::nullopt, std::nullopt, start,
         {{"clock 2027-03-04 08:59:30", {}, {}},
          {"clock 2027-03-04 09:00:30", {1}, {1}},
          {"reminder dismiss", {}, {}},
          {"clock 2027-03-04 09:10:00", {}, {}}},
         {{1, Utc(9, 0, 30), 0, 1, false}}},
        {"off: never",
         {Task(u"Quiet", At(9, 0), false)}, std::nullopt, std::nullopt, start,
         {{"clock 2027-03-04 09:00:30", {}, {}}},
         {{1, 0, 0, 0, false}}},
        {"on without a reminder time: never, and no VALARM",
         {Task(u"No time", std::nullopt)}, std::nullopt, std::nullopt, start,
         {{"clock 2027-03-04 09:00:30", {}, {}}},
         {{1, 0, 0, 0, false}}},
        {"acknowledged elsewhere: never",
         {acknowledged}, std::nullopt, std::nullopt, start,
         {{"clock 2027-03-04 09:00:30", {}, {}}},
         {{1, Utc(9, 0, 10), 0, 1, false}}},
        {"snoozed: again five minutes on",
         {Task(u"Call Ann", At(9, 0))}, std::nullopt, std::nullopt, start,
         {{"clock 2027-03-04 09:00:30", {1}, {1}},
          {"softkey right", {}, {}},
          {"clock 2027-03-04 09:05:00", {}, {}},
          {"clock 2027-03-04 09:05:40", {1}, {1}}},
         {{1, Utc(9, 0, 30), Utc(9, 5, 30), 2, true}}},
        {"missed while off: at the start, in order",
         {Task(u"Nine", At(9, 0)), Task(u"Half past eight", At(8, 30)), Task(u"Before the last look", At(7, 0))},
         Utc(8, 0), std::nullopt, "2027-03-04 09:30:00",
         {{"sip off", {2, 1}, {2, 1}},
          {"reminder dismiss", {}, {1}},
          {"reminder dismiss 1", {}, {}}},
         {{1, Utc(9, 30), 0, 1, false}, {2, Utc(9, 30), 0, 1, false}, {3, 0, 0, 1, false}}},
        {"missed, but not before the first sync began",
         {Task(u"Old", At(9, 0)), Task(u"New", At(9, 20))}, Utc(8, 0), Utc(9, 15), "2027-03-04 09:30:00",
         {{"sip off", {2}, {2}}},
         {{1, 0, 0, 1, false}}},
        {"shown by the host's watcher already: not again",
         {Task(u"Call Ann", At(9, 0))}, Utc(9, 10), std::nullopt, "2027-03-04 09:30:00",
         {{"sip off", {}, {}}},
         {{1, 0, 0, 1, false}}},
        {"two at the same minute: both, in order",
         {Task(u"First", At(9, 0)), Task(u"Second", At(9, 0))}, std::nullopt, std::nullopt, start,
         {{"clock 2027-03-04 09:00:30", {1, 2}, {1, 2}},
          {"reminder dismiss 2", {}, {1}},
          {"reminder snooze", {}, {}}},
         {{1, Utc(9, 0, 30), Utc(9, 5, 30), 2, true}, {2, Utc(9, 0, 30), 0, 1, false}}},
    };
    // Each case gets a new folder and store, so its oids start at 1 again.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RunCase(c);
    }
}

// The idle work in process: the first idle moment only asks for the next; then the wait for input
// ends at the next reminder's time, also for a task saved meanwhile by another connection.
class ReminderWork : public dev::testing::DeviceTest {};

TEST_F(ReminderWork, TheWaitEndsAtTheNextReminder) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db");
    std::string why;
    // A second connection, standing for the program or a host tool that writes to the store while
    // the device's reminders have it open.
    auto other = TaskStore::Open(path, why);
    ASSERT_TRUE(other) << why;
    TaskRecord first = Task(u"In ten seconds", At(8, 59, 10));
    ASSERT_EQ(other->Save(first, why), StoreResult::Ok) << why;
    SYSTEMTIME start{2027, 3, 4, 4, 8, 59, 0, 0};
    ASSERT_TRUE(SetDeviceClock(start));
    // From here until the end of the test this object is the device's idle work and receives the
    // answers given to notices.
    DeviceReminders work(path);
    EXPECT_FALSE(work.RunDue());
    EXPECT_EQ(work.MillisecondsToNext(), 0u) << "the store is opened at the next idle moment";
    // This call opens the store and reads the tasks; it returns false because nothing is due yet.
    EXPECT_FALSE(work.RunDue());
    std::optional<DWORD> wait = work.MillisecondsToNext();
    ASSERT_TRUE(wait.has_value());
    // The reminder is ten seconds off, less whatever the test has used up. The lower bound shows
    // that the wait is not yet the shorter one expected further down.
    EXPECT_GT(*wait, 5000u);
    EXPECT_LE(*wait, 10000u);
    TaskRecord second = Task(u"In five seconds", At(8, 59, 5));
    ASSERT_EQ(other->Save(second, why), StoreResult::Ok) << why;
    // Nothing is due, but this call notices the changed store and reads the tasks again; the next
    // wait is reckoned from what it read.
    EXPECT_FALSE(work.RunDue());
    wait = work.MillisecondsToNext();
    ASSERT_TRUE(wait.has_value());
    EXPECT_LE(*wait, 5000u) << "the task saved meanwhile";
    // Six seconds pass the reminder at 08:59:05 but not the one at 08:59:10, so just one notice
    // opens.
    AdvanceDeviceClock(6000);
    EXPECT_TRUE(work.RunDue());
    ASSERT_EQ(OpenReminderNotices().size(), 1u);
    EXPECT_EQ(OpenReminderNotices()[0].oid, second.oid);
    // The answer travels from the notice to the listener that the constructor set, which writes it
    // to the store.
    EXPECT_TRUE(AnswerReminderNotice(0, ReminderAnswer::Dismiss));
    TaskRecord answered;
    // Read through the other connection, so the answer must have reached the store and not only
    // the task list in memory.
    ASSERT_EQ(other->Load(second.oid, answered, why), StoreResult::Ok);
    EXPECT_GT(answered.reminderAcknowledged, 0);
}

TEST(DeviceReminders, AnAnswerNeedsItsReminderOpen) {
    // Without a number the command means the front reminder, with one the reminder of that task,
    // hence two messages.
    const struct {
        const char* command;
        const char* error;
    } kCases[] = {
        {"reminder dismiss", "murrelin: script line 1: reminder: no reminder is open\n"},
        {"reminder snooze 1", "murrelin: script line 1: reminder: no reminder of task 1 is open\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.command);
        ScratchFolder folder;
        std::string err;
        // No store is made at this path, and the reminders do not create one, so none can be open.
        // The script error ends the program with 2.
        RunDevice(folder, folder.File("tasks.db"), "2027-03-04 08:59:00", std::string(c.command) + "\n", 2, &err);
        // The whole error output is compared, so the run may print nothing there besides this one
        // line.
        EXPECT_EQ(err, c.error);
    }
}

}  // namespace
