// The reminders' schedule: when a task's reminder goes off, which come due in a stretch of time,
// and what an answer (Dismiss, Snooze) makes of the task. Pure functions of the tasks and the
// times given, so that the device's shell and the host's watcher fire the same reminders.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "pim/task_record.h"

namespace dev {

// How long a snoozed reminder waits before it goes off again.
constexpr int64_t kSnoozeSeconds = 5 * 60;

// When the task's reminder goes off next, in UTC seconds: its reminder time, or its snooze alarm,
// whichever of them is later than its acknowledgement. None for a task whose reminder is off,
// that has no reminder time, that is complete, or whose reminder has been answered.
std::optional<int64_t> NextReminderUtc(const TaskRecord& task);

struct DueReminder {
    LONG oid = 0;
    int64_t at = 0;  // UTC seconds
};
// The reminders that go off after `after` and up to `until` (UTC seconds), in the order of their
// times, tasks of the same time by oid.
std::vector<DueReminder> RemindersDue(const std::vector<TaskRecord>& tasks, int64_t after, int64_t until);

// What dismissing or snoozing the task's reminder at `now` (UTC seconds) makes of it: both
// acknowledge it; a snooze sets its snooze alarm kSnoozeSeconds on.
void DismissReminder(TaskRecord& task, int64_t now);
void SnoozeReminder(TaskRecord& task, int64_t now);

// Where missed reminders start from at a start: after the last time reminders were looked at
// on this machine (none: nothing is missed on a first start), and never before the store's first
// sync began, so that the old reminders of the tasks a first sync brings do not all go off.
int64_t MissedRemindersAfter(std::optional<int64_t> seen, std::optional<int64_t> firstSyncStarted, int64_t now);

}  // namespace dev
