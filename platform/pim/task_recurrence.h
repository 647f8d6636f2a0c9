// The store's uses of the iCalendar mapping. Completing a recurring task: the occurrence done is
// kept as a completed task of its own, and the series moves on to its next occurrence (below, a
// due moved under a relative alarm). Walking the rule takes libical, which the device's
// program does not link: the store loads the rule walker (the module murrelin-recurrence.so,
// beside the program) the first time a task that recurs is completed, so that a start never
// maps it. A program that links the walker itself (the store tool) hands it over instead.
#pragma once
#include <cstdint>
#include <string>

#include "pim/task_record.h"

namespace dev {

enum class RecurrenceStep {
    NotRecurring,    // the kept text has no rule and no dates of recurrence: the task itself completes
    LastOccurrence,  // the occurrence done was the last one: the task itself completes
    Advanced,        // series and done are filled in
    Failed,          // why says why (the rule cannot be walked, the walker cannot be loaded)
};

// What completing one occurrence makes.
struct RecurringCompletion {
    TaskRecord series;  // the task at its next occurrence, open, with its kept text moved on
    TaskRecord done;    // the occurrence completed, a new task (oid 0) with its own UID
};

// The walker: task is the series as it is being completed (its device fields over its kept
// text); doneUid is the UID the completed copy takes; nowUtc stamps the texts.
using RecurrenceWalker = RecurrenceStep (*)(const TaskRecord& task, const std::string& doneUid, int64_t nowUtc,
                                            RecurringCompletion& out, std::string& why);
// The name the module gives its walker.
constexpr char kRecurrenceWalkerSymbol[] = "MurrelinAdvanceRecurringTask";
constexpr char kRecurrenceModuleName[] = "murrelin-recurrence.so";

// Whether a task's kept text names a recurrence (an RRULE or RDATE line of its own, not of an
// alarm): a look at the text alone, without libical.
bool KeptTextRecurs(const std::string& ical);

// The walker to use from now on (a program that links it), or the module file to load it from
// when it is next needed (a test); by default the module beside the running program.
void SetRecurrenceWalker(RecurrenceWalker walker);
void SetRecurrenceModule(const std::string& path);
// Whether this process has loaded the module since it was last named (for the tests of a start
// and of the saves that must not).
bool RecurrenceModuleLoaded();

// Completes the occurrence through the walker, loading it first when need be.
RecurrenceStep AdvanceRecurringTask(const TaskRecord& task, const std::string& doneUid, int64_t nowUtc,
                                    RecurringCompletion& out, std::string& why);

// A due or start moved under a relative alarm. The device's reminder is the instant the task's
// alarm names: when the due or start of a task whose kept alarm is relative moves, and the reminder
// itself is not edited, the reminder moves with the alarm's anchor, and the alarm stays relative.
// The same module gives the new reminder, and it is loaded only for such a save.
using AlarmMover = bool (*)(const TaskRecord& before, const TaskRecord& after, DATE& reminder);
constexpr char kAlarmMoverSymbol[] = "MurrelinReminderOfMovedAlarm";

// Whether a task's kept text has a relative trigger on an alarm of its own VTODO: a look at the
// text alone, without libical.
bool KeptAlarmIsRelative(const std::string& ical);

// The mover to use from now on (a program that links it); by default the module's.
void SetAlarmMover(AlarmMover mover);

// Moves after's reminder where before's kept alarm now names it, when after's due or start moved
// from before's and its reminder did not; loads the module only then. False (why says why) when
// the module cannot be loaded.
bool MoveReminderWithKeptAlarm(const TaskRecord& before, TaskRecord& after, std::string& why);

}  // namespace dev
