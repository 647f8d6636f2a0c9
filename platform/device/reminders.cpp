#include "device/reminders.h"

#include <oleauto.h>

#include <algorithm>

#include "device/frontend.h"
#include "kernel/clock.h"
#include "kernel/diagnostics.h"
#include "pim/reminder_schedule.h"
#include "pim/store_location.h"
#include "pim/store_lock.h"
#include "pim/sync_records.h"
#include "pim/task_store.h"

namespace dev {

namespace {

// A store that is not there yet (the program makes it at its log-on) is looked for again this
// often.
constexpr int64_t kRetrySeconds = 60;
constexpr DWORD kMillisecondsPerSecond = 1000;

ReminderNotice NoticeOf(const TaskRecord& task) {
    ReminderNotice n;
    n.oid = task.oid;
    n.subject = task.subject;
    SYSTEMTIME due{};
    if (task.due && VariantTimeToSystemTime(*task.due, &due)) n.due = due;
    return n;
}

}  // namespace

DeviceReminders::DeviceReminders(std::string storePath) : path_(storePath.empty() ? StorePath() : std::move(storePath)) {
    SetIdleWork(this);
    SetReminderAnswerListener([this](LONG oid, ReminderAnswer answer) { Answer(oid, answer); });
}

DeviceReminders::~DeviceReminders() {
    SetIdleWork(nullptr);
    SetReminderAnswerListener(nullptr);
    if (phase_ == Phase::Running) KeepSeen(checkedUpTo_);
}

// The first idle moment only asks for the next one: the program's first screen is shown before
// the store is opened a second time.
bool DeviceReminders::RunDue() {
    const int64_t now = DeviceUtcSeconds();
    if (phase_ == Phase::First) {
        phase_ = Phase::Opening;
        return false;
    }
    if (phase_ == Phase::Opening) {
        // A device that is being closed does not start its reminders any more.
        if (DeviceClosing() || now < retryAt_ || !Open(now)) return false;
        phase_ = Phase::Running;
    }
    // A task saved meanwhile (by the program, the host's tool) is seen before the next wait, so
    // that the wait ends at its reminder's time.
    ReadTasksWhenChanged();
    // A clock set back starts the schedule again from its new time.
    if (now < checkedUpTo_) checkedUpTo_ = now;
    if (now == checkedUpTo_) return false;
    const std::vector<DueReminder> due = RemindersDue(tasks_, checkedUpTo_, now);
    checkedUpTo_ = now;
    for (const DueReminder& d : due) Fire(d.oid);
    if (!due.empty()) KeepSeen(now);
    return !due.empty();
}

std::optional<DWORD> DeviceReminders::MillisecondsToNext() {
    const int64_t now = DeviceUtcSeconds();
    if (phase_ == Phase::First) return 0;
    if (phase_ == Phase::Opening) return DWORD(std::max<int64_t>(retryAt_ - now, 0) * kMillisecondsPerSecond);
    // The next reminder of the tasks as last read; a task saved meanwhile is seen within a minute.
    int64_t next = now + kRetrySeconds;
    for (const TaskRecord& t : tasks_)
        if (std::optional<int64_t> at = NextReminderUtc(t); at && *at > checkedUpTo_) next = std::min(next, *at);
    return DWORD(std::max<int64_t>(next - now, 1) * kMillisecondsPerSecond);
}

// Opens the store when it is there; the reminders that came due while the device was off come
// first, in order.
bool DeviceReminders::Open(int64_t now) {
    retryAt_ = now + kRetrySeconds;
    std::string why;
    store_ = TaskStore::Open(path_, why, StoreOpenMode::ExistingOnly);
    if (!store_) return false;  // the program's log-on reports a store it cannot open
    presence_ = StoreLock::TryTake(path_, StoreLockKind::Device, why);
    std::optional<int64_t> seen;
    if (store_->LoadRemindersSeen(seen, why) != StoreResult::Ok) seen.reset();
    std::optional<int64_t> firstSync;
    SyncCollection collection;
    if (store_->LoadSyncCollection(collection, why) == StoreResult::Ok) firstSync = collection.started;
    checkedUpTo_ = std::min(MissedRemindersAfter(seen, firstSync, now), now);
    keptSeen_ = seen.value_or(0);
    if (!seen) KeepSeen(now);  // a first start: nothing before it is missed
    return true;
}

void DeviceReminders::ReadTasksWhenChanged() {
    std::pair<int64_t, int64_t> mark;
    const bool marked = store_->ReadChangeMark(mark);
    if (marked && readMark_ && *readMark_ == mark) return;
    std::string why;
    std::vector<TaskRecord> tasks;
    if (store_->LoadReminding(tasks, why) != StoreResult::Ok) return;  // the tasks as last read stay
    tasks_ = std::move(tasks);
    if (marked) readMark_ = mark;
}

void DeviceReminders::Fire(LONG oid) {
    auto task = std::find_if(tasks_.begin(), tasks_.end(), [&](const TaskRecord& t) { return t.oid == oid; });
    if (task != tasks_.end()) ShowReminderNotice(NoticeOf(*task));
}

// Dismiss or Snooze: the task's answers as the store holds them, then written.
void DeviceReminders::Answer(LONG oid, ReminderAnswer answer) {
    if (!store_) return;
    std::string why;
    TaskRecord task;
    if (store_->Load(oid, task, why) != StoreResult::Ok) return;  // deleted meanwhile: nothing to answer
    const int64_t now = DeviceUtcSeconds();
    if (answer == ReminderAnswer::Dismiss)
        DismissReminder(task, now);
    else
        SnoozeReminder(task, now);
    const StoreResult kept = store_->AnswerReminder(oid, task.reminderAcknowledged, task.reminderSnoozed, why);
    if (kept == StoreResult::NotDurable)
        ReportLine("murrelin: the task store " + path_ + " kept the reminder's answer, but: " + why);
    else if (kept != StoreResult::Ok)
        ReportLine("murrelin: the task store " + path_ + " could not keep the reminder's answer: " + why);
    // The schedule goes on from what was answered, written or not.
    for (TaskRecord& t : tasks_)
        if (t.oid == oid) t = task;
    readMark_.reset();
}

void DeviceReminders::KeepSeen(int64_t seen) {
    if (!store_ || seen <= keptSeen_) return;
    std::string why;
    const StoreResult kept = store_->SaveRemindersSeen(seen, why);
    if (kept == StoreResult::Ok || kept == StoreResult::NotDurable) keptSeen_ = seen;
}

}  // namespace dev
