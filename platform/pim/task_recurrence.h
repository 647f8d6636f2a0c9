// Completing a recurring task: the occurrence done is kept as a completed task of its own, and
// the series moves on to its next occurrence. Walking the rule takes libical, which the device's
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
// Whether this process has loaded the module (for the tests of a start that must not).
bool RecurrenceModuleLoaded();

// Completes the occurrence through the walker, loading it first when need be.
RecurrenceStep AdvanceRecurringTask(const TaskRecord& task, const std::string& doneUid, int64_t nowUtc,
                                    RecurringCompletion& out, std::string& why);

}  // namespace dev
