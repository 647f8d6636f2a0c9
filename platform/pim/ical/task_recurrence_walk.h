// The rule walker for the store (pim/task_recurrence.h): completes the current occurrence of a
// recurring task. The store tool links it; the device's program loads it as a module.
#pragma once
#include "pim/task_recurrence.h"

namespace dev {

RecurrenceStep AdvanceRecurring(const TaskRecord& task, const std::string& doneUid, int64_t nowUtc,
                                RecurringCompletion& out, std::string& why);

}  // namespace dev
