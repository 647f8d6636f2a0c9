/*
 * Works out when reminders go off from the tasks and times its callers pass in. NextReminderUtc
 * gives one task's next instant, and RemindersDue gathers and sorts those that fall in a stretch
 * of time. Dismissing and snoozing only change the two fields NextReminderUtc compares: the
 * acknowledgement silences every time up to it, and a snooze alarm counts while it is later.
 */
#include "pim/reminder_schedule.h"

#include <oleauto.h>

#include <algorithm>
#include <cmath>

#include "kernel/clock.h"

namespace dev {

namespace {

constexpr double kOleDaysTo1970 = 25569.0;  // 30 December 1899 to 1 January 1970
constexpr int64_t kDaySeconds = 86400;

// A device time (local) as the instant it names.
int64_t UtcOfLocalDate(DATE date) {
    // Rounded, because a fraction of a day rarely holds a whole second exactly: 25569.375 gives
    // 32400, 09:00 on 1 January 1970.
    return UtcFromHostLocal(std::llround((date - kOleDaysTo1970) * double(kDaySeconds)));
}

}  // namespace

std::optional<int64_t> NextReminderUtc(const TaskRecord& task) {
    if (!task.reminderSet || !task.reminder || task.complete) return std::nullopt;
    std::optional<int64_t> next;
    const int64_t at = UtcOfLocalDate(*task.reminder);
    // A reminder acknowledged at its very second counts as answered.
    if (at > task.reminderAcknowledged) next = at;
    if (task.reminderSnoozed > task.reminderAcknowledged)
        next = next ? std::min(*next, task.reminderSnoozed) : task.reminderSnoozed;
    return next;
}

std::vector<DueReminder> RemindersDue(const std::vector<TaskRecord>& tasks, int64_t after, int64_t until) {
    std::vector<DueReminder> due;
    for (const TaskRecord& t : tasks) {
        const std::optional<int64_t> at = NextReminderUtc(t);
        if (at && *at > after && *at <= until) due.push_back({t.oid, *at});
    }
    std::sort(due.begin(), due.end(), [](const DueReminder& a, const DueReminder& b) {
        return a.at != b.at ? a.at < b.at : a.oid < b.oid;
    });
    return due;
}

void DismissReminder(TaskRecord& task, int64_t now) {
    task.reminderAcknowledged = now;
    task.reminderSnoozed = 0;
}

void SnoozeReminder(TaskRecord& task, int64_t now) {
    task.reminderAcknowledged = now;
    task.reminderSnoozed = now + kSnoozeSeconds;
}

int64_t MissedRemindersAfter(std::optional<int64_t> seen, std::optional<int64_t> firstSyncStarted, int64_t now) {
    int64_t after = seen.value_or(now);
    if (firstSyncStarted) after = std::max(after, *firstSyncStarted);
    return after;
}

}  // namespace dev
