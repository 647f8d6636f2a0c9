// The store's uses of the mapping (pim/task_recurrence.h): the rule walker, which completes the
// current occurrence of a recurring task, and the reminder of a relative alarm whose due or start
// moved. The store tool links them; the device's program loads them as a module.
#pragma once
#include "pim/task_recurrence.h"

namespace dev {

RecurrenceStep AdvanceRecurring(const TaskRecord& task, const std::string& doneUid, int64_t nowUtc,
                                RecurringCompletion& out, std::string& why);

// The reminder a kept relative alarm names once the due or start moved (ReminderOfMovedAlarm of
// pim/ical/task_ical.h): false when it names none.
bool MovedAlarmReminder(const TaskRecord& before, const TaskRecord& after, DATE& reminder);

}  // namespace dev
