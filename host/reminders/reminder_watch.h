// The host's reminders, for when the device is not running: the reminders due now, an answer
// (Dismiss, Snooze) written as the device's keys write it, and the watcher that shows each
// reminder at its time as a desktop notification (the freedesktop notification service, through
// libnotify) while no device has the store open.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pim/task_record.h"

namespace dev {

class TaskStore;

enum class HostReminderAnswer { Dismiss, Snooze };

// The tasks whose reminder is due at `now` (UTC seconds): its time passed, neither acknowledged
// nor snoozed past now; in the order of their times.
std::vector<TaskRecord> RemindersDueNow(const std::vector<TaskRecord>& tasks, int64_t now);

// Answers the task's reminder at `now`; false with why when the store refuses or has no such
// task. True with why when the answer is in the store but the disk did not make it durable.
bool AnswerHostReminder(TaskStore& store, LONG oid, HostReminderAnswer answer, int64_t now, std::string& why);

// The notification's texts for a task: its subject as the summary (plain text), and its due date
// as the body (escaped for a service that reads markup in bodies).
struct ReminderTexts {
    std::string summary, body;
};
ReminderTexts ReminderNotificationTexts(const TaskRecord& task, bool bodyMarkup);

// Runs the watcher over the store at path until SIGTERM or SIGINT: looks at the store at least
// every checkSeconds (a task changed or added is noticed by then) and at each reminder's time,
// keeps quiet while a device holds the store's presence lock, and keeps in the store up to when
// it has looked, so that the device does not show them again. Returns the exit code.
int WatchReminders(const std::string& path, int checkSeconds);

}  // namespace dev
