/*
 * Runs a GLib main loop that shows due reminders from a task store as desktop notifications and
 * writes a Dismiss or Snooze back. Timer ticks and changes of the store's file both lead to Check,
 * which opens the store unless a device holds it, rereads tasks when the change mark moved, shows
 * what came due between checkedUpTo_ and now, and sets the next timer. Button presses go through
 * OnAction and Answer to AnswerHostReminder, which then sets the timer anew. The callbacks run on
 * that one loop and share the watcher's members without a lock. On exit the time of the last look
 * is saved, so a later run goes on from there.
 */
#include "host/reminders/reminder_watch.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <libnotify/notify.h>
#include <oleauto.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "kernel/clock.h"
#include "kernel/diagnostics.h"
#include "kernel/unicode.h"
#include "pim/reminder_schedule.h"
#include "pim/store_lock.h"
#include "pim/sync_records.h"
#include "pim/task_store.h"

namespace dev {

namespace {

constexpr char kApplicationName[] = "Murrelin";
constexpr char kDismissAction[] = "dismiss";
constexpr char kSnoozeAction[] = "snooze";
// How often the watcher keeps up to when it looked, when no reminder made it keep that sooner.
constexpr int64_t kKeepSeenSeconds = 10 * 60;
constexpr guint kMillisecondsPerSecond = 1000;
// A change of the store's file is looked at once its writer is done.
constexpr guint kSettleMilliseconds = 200;

// Empty when the task has no due date or the date does not convert, and the caller then puts its
// own text in the body. The remainders hold the digits to 4, 2 and 2, so the text, such as "Due:
// 2024/05/03", is 15 characters and fits the buffer.
std::string DueText(const TaskRecord& task) {
    SYSTEMTIME due{};
    if (!task.due || !VariantTimeToSystemTime(*task.due, &due)) return {};
    char text[32];
    std::snprintf(text, sizeof text, "Due: %04u/%02u/%02u", unsigned(due.wYear) % 10000u, unsigned(due.wMonth) % 100u,
                  unsigned(due.wDay) % 100u);
    return text;
}

class ReminderWatch {
public:
    // A checkSeconds of zero or less becomes 1, so the regular look cannot turn into a busy loop.
    ReminderWatch(std::string path, int checkSeconds) : path_(std::move(path)), checkSeconds_(std::max(checkSeconds, 1)) {}
    ~ReminderWatch() {
        for (auto& [oid, n] : shown_) g_object_unref(n);
    }

    int Run() {
        if (!notify_init(kApplicationName)) {
            ReportLine("murrelin-store: remind --watch: the desktop's notification service cannot be reached");
            return 1;
        }
        // Comes before the first Check, because Show reads actions_ and bodyMarkup_ for the
        // notifications it makes there.
        ReadCapabilities();
        loop_ = g_main_loop_new(nullptr, FALSE);
        // GLib calls OnSignal from the main loop and not inside the signal handler, so quitting
        // the loop there is allowed.
        g_unix_signal_add(SIGTERM, &ReminderWatch::OnSignal, this);
        g_unix_signal_add(SIGINT, &ReminderWatch::OnSignal, this);
        WatchStoreFile();
        Check();
        g_main_loop_run(loop_);
        if (timer_) g_source_remove(timer_);
        if (monitor_) g_object_unref(monitor_);
        // Saves the time of the last look, not the present: a reminder that came due after that
        // look is still ahead of the mark at the next start.
        KeepSeen(checkedUpTo_);
        g_main_loop_unref(loop_);
        notify_uninit();
        return 0;
    }

private:
    static gboolean OnSignal(gpointer self) {
        g_main_loop_quit(static_cast<ReminderWatch*>(self)->loop_);
        return G_SOURCE_CONTINUE;
    }
    static gboolean OnTimer(gpointer self) {
        auto* watch = static_cast<ReminderWatch*>(self);
        // The source ends when this returns, so its id is forgotten first; Check then stores the
        // id of the next timer in timer_, which must not be cleared afterwards.
        watch->timer_ = 0;
        watch->Check();
        return G_SOURCE_REMOVE;
    }
    static void OnAction(NotifyNotification* n, char* action, gpointer self) {
        auto* watch = static_cast<ReminderWatch*>(self);
        const LONG oid = LONG(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(n), "murrelin-oid")));
        const std::string name = action ? action : "";
        // Only the snooze key snoozes; another action name, or none, counts as Dismiss.
        watch->Answer(oid, name == kSnoozeAction ? HostReminderAnswer::Snooze : HostReminderAnswer::Dismiss);
        notify_notification_close(n, nullptr);
    }
    static void OnClosed(NotifyNotification* n, gpointer self) {
        auto* watch = static_cast<ReminderWatch*>(self);
        const LONG oid = LONG(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(n), "murrelin-oid")));
        auto it = watch->shown_.find(oid);
        // A newer notification for the same task may have taken this entry. Comparing the pointer
        // keeps a late close of the old one from dropping the new one's reference.
        if (it != watch->shown_.end() && it->second == n) {
            watch->shown_.erase(it);
            g_object_unref(n);
        }
    }

    // A change of the store's file (a task saved by the tool, a sync) is looked at at once; the
    // regular look catches what a monitor cannot see.
    void WatchStoreFile() {
        GFile* file = g_file_new_for_path(path_.c_str());
        monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
        g_object_unref(file);
        // Without a monitor the watcher still works, through the regular timer alone.
        if (monitor_) g_signal_connect(monitor_, "changed", G_CALLBACK(&ReminderWatch::OnStoreChanged), this);
    }
    static void OnStoreChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
        auto* watch = static_cast<ReminderWatch*>(self);
        // Each event starts the wait again, so a burst of writes leads to one look, 200 ms after
        // the last event. This replaces the regular timer too, which Check sets again through
        // ScheduleNext.
        if (watch->timer_) g_source_remove(watch->timer_);
        watch->timer_ = g_timeout_add(kSettleMilliseconds, &ReminderWatch::OnTimer, watch);
    }

    void ReadCapabilities() {
        GList* caps = notify_get_server_caps();
        for (GList* c = caps; c; c = c->next) {
            const std::string cap = static_cast<const char*>(c->data);
            if (cap == "actions") actions_ = true;
            if (cap == "body-markup") bodyMarkup_ = true;
        }
        g_list_free_full(caps, g_free);
    }

    // The store, opened again when it was made, moved or replaced meanwhile.
    bool OpenStore() {
        std::string why;
        if (store_ && store_->CheckFile(why) == StoreFileState::Same) return true;
        store_ = TaskStore::Open(path_, why, StoreOpenMode::ExistingOnly);
        if (!store_) return false;
        // The tasks and the mark belong to the file that was open before. Were the mark kept, an
        // equal one in the new file would make ReadTasksWhenChanged skip the read.
        tasks_.clear();
        readMark_.reset();
        ReadSeen();
        return true;
    }

    // Up to when reminders have been looked at on this machine: a device that had the store
    // open has shown what came due meanwhile.
    void ReadSeen() {
        std::string why;
        std::optional<int64_t> seen;
        const int64_t now = DeviceUtcSeconds();
        if (store_->LoadRemindersSeen(seen, why) != StoreResult::Ok) seen.reset();
        if (!seen) {
            checkedUpTo_ = std::max(checkedUpTo_, now);  // a first look: nothing before it is missed
            KeepSeen(now);
            return;
        }
        keptSeen_ = *seen;
        // The old reminders a first sync brought are not missed ones, as on the device.
        std::optional<int64_t> firstSync;
        SyncCollection collection;
        if (store_->LoadSyncCollection(collection, why) == StoreResult::Ok) firstSync = collection.started;
        // The inner min keeps the mark from lying in the future; the outer max keeps it from going
        // back over reminders this run has already looked at.
        checkedUpTo_ = std::max(checkedUpTo_, std::min(MissedRemindersAfter(seen, firstSync, now), now));
    }

    void ReadTasksWhenChanged() {
        std::pair<int64_t, int64_t> mark;
        // The mark is read before the tasks. A write that falls between the two leaves an older
        // mark beside newer tasks, which costs one more read next time, where the other order
        // could miss the change. With no mark to be had, the tasks are read at every call.
        const bool marked = store_->ReadChangeMark(mark);
        if (marked && readMark_ && *readMark_ == mark) return;
        std::string why;
        std::vector<TaskRecord> tasks;
        if (store_->LoadReminding(tasks, why) != StoreResult::Ok) return;
        tasks_ = std::move(tasks);
        if (marked) readMark_ = mark;
    }

    void Check() {
        const int64_t now = DeviceUtcSeconds();
        if (StoreLock::IsHeld(path_, StoreLockKind::Device)) {
            deviceSeen_ = true;  // the device shows them: quiet
        } else if (OpenStore()) {
            // The first look after a device let go of the store reads the kept time again, since
            // the device may have shown reminders and moved it on meanwhile.
            if (deviceSeen_) {
                deviceSeen_ = false;
                ReadSeen();
            }
            if (now < checkedUpTo_) checkedUpTo_ = now;  // the clock was set back
            ReadTasksWhenChanged();
            const std::vector<DueReminder> due = RemindersDue(tasks_, checkedUpTo_, now);
            checkedUpTo_ = now;
            for (const DueReminder& d : due) Show(d.oid);
            // Kept at once when something was shown, otherwise at most every ten minutes, so that
            // a quiet look does not write to the store. This also ends the chain when the save
            // itself wakes the file monitor: the look that follows normally has nothing to keep.
            if (!due.empty() || now - keptSeen_ >= kKeepSeenSeconds) KeepSeen(now);
        }
        ScheduleNext(now);
    }

    // Sets timer_ without removing an earlier timer, so callers must have cleared or removed it
    // first. With checkSeconds_ 60, now 1000 and a reminder at 1025, next is 1025 and the timer
    // runs 25 seconds; a time already past gives the shortest wait, 1 second.
    void ScheduleNext(int64_t now) {
        int64_t next = now + checkSeconds_;
        for (const TaskRecord& t : tasks_)
            if (std::optional<int64_t> at = NextReminderUtc(t); at && *at > checkedUpTo_) next = std::min(next, *at);
        const int64_t wait = std::max<int64_t>(next - now, 1);
        timer_ = g_timeout_add(guint(wait) * kMillisecondsPerSecond, &ReminderWatch::OnTimer, this);
    }

    void Show(LONG oid) {
        auto task = std::find_if(tasks_.begin(), tasks_.end(), [&](const TaskRecord& t) { return t.oid == oid; });
        if (task == tasks_.end()) return;
        const ReminderTexts texts = ReminderNotificationTexts(*task, bodyMarkup_);
        NotifyNotification* n = notify_notification_new(texts.summary.c_str(), texts.body.c_str(), "appointment-soon");
        // The oid travels with the notification as a pointer-sized integer, from which OnAction
        // and OnClosed find the task again; nothing is allocated for it.
        g_object_set_data(G_OBJECT(n), "murrelin-oid", GINT_TO_POINTER(int(oid)));
        notify_notification_set_timeout(n, NOTIFY_EXPIRES_NEVER);
        notify_notification_set_category(n, "x-murrelin.reminder");
        if (actions_) {
            notify_notification_add_action(n, kDismissAction, "Dismiss", &ReminderWatch::OnAction, this, nullptr);
            notify_notification_add_action(n, kSnoozeAction, "Snooze", &ReminderWatch::OnAction, this, nullptr);
        }
        g_signal_connect(n, "closed", G_CALLBACK(&ReminderWatch::OnClosed), this);
        GError* error = nullptr;
        if (!notify_notification_show(n, &error)) {
            ReportLine(std::string("murrelin-store: remind --watch: a notification was refused: ") +
                       (error ? error->message : "no reason given"));
            if (error) g_error_free(error);
            g_object_unref(n);
            return;
        }
        // The map holds one notification for each task, so the reference to an earlier one, say
        // from before a snooze, is given up before the new one takes its place.
        auto old = shown_.find(oid);
        if (old != shown_.end()) {
            g_object_unref(old->second);
            shown_.erase(old);
        }
        shown_[oid] = n;
    }

    void Answer(LONG oid, HostReminderAnswer answer) {
        std::string why;
        if (!OpenStore()) return;
        if (!AnswerHostReminder(*store_, oid, answer, DeviceUtcSeconds(), why))
            ReportLine("murrelin-store: remind --watch: the answer was not kept: " + why);
        else if (!why.empty())
            ReportLine("murrelin-store: remind --watch: warning: " + why);
        // Dropping the mark forces a fresh read, so that tasks_ holds the answer and the timer set
        // below takes a snoozed time into account.
        readMark_.reset();
        ReadTasksWhenChanged();
        if (timer_) g_source_remove(timer_);
        ScheduleNext(DeviceUtcSeconds());
    }

    void KeepSeen(int64_t seen) {
        std::string why;
        if (!store_ || seen <= keptSeen_) return;
        const StoreResult kept = store_->SaveRemindersSeen(seen, why);
        // A save that is not durable still counts as kept; otherwise each later look would try to
        // write again.
        if (kept == StoreResult::Ok || kept == StoreResult::NotDurable) keptSeen_ = seen;
    }

    std::string path_;
    int checkSeconds_;
    GMainLoop* loop_ = nullptr;
    guint timer_ = 0;
    GFileMonitor* monitor_ = nullptr;
    bool actions_ = false;
    bool bodyMarkup_ = false;
    bool deviceSeen_ = false;
    std::unique_ptr<TaskStore> store_;
    std::vector<TaskRecord> tasks_;
    std::optional<std::pair<int64_t, int64_t>> readMark_;
    int64_t checkedUpTo_ = 0;
    int64_t keptSeen_ = 0;
    // Owns one reference to each notification on display, given up when it closes, when another
    // replaces it, or in the destructor.
    std::map<LONG, NotifyNotification*> shown_;
};

}  // namespace

std::vector<TaskRecord> RemindersDueNow(const std::vector<TaskRecord>& tasks, int64_t now) {
    std::vector<TaskRecord> due;
    // INT64_MIN as the lower bound leaves out no reminder for being old. The outer loop runs over
    // the due list, so the result has its order and not that of tasks.
    for (const DueReminder& d : RemindersDue(tasks, INT64_MIN, now))
        for (const TaskRecord& t : tasks)
            if (t.oid == d.oid) due.push_back(t);
    return due;
}

// Works on a record loaded now, not on one the caller read earlier, and hands back only the
// acknowledged and snoozed times, so the task's other fields are not passed to the store.
bool AnswerHostReminder(TaskStore& store, LONG oid, HostReminderAnswer answer, int64_t now, std::string& why) {
    TaskRecord task;
    const StoreResult found = store.Load(oid, task, why);
    if (found == StoreResult::NotFound) why = "no task has the oid " + std::to_string(oid);
    if (found != StoreResult::Ok) return false;
    if (!task.reminderSet || !task.reminder) {
        why = "task " + std::to_string(oid) + " has no reminder";
        return false;
    }
    if (answer == HostReminderAnswer::Dismiss)
        DismissReminder(task, now);
    else
        SnoozeReminder(task, now);
    const StoreResult kept = store.AnswerReminder(oid, task.reminderAcknowledged, task.reminderSnoozed, why);
    // Cleared on full success, because callers take a non-empty why beside true as the warning
    // that the answer is not durable.
    if (kept == StoreResult::Ok) why.clear();
    return kept == StoreResult::Ok || kept == StoreResult::NotDurable;
}

ReminderTexts ReminderNotificationTexts(const TaskRecord& task, bool bodyMarkup) {
    ReminderTexts texts;
    texts.summary = task.subject.empty() ? std::string("Reminder") : TextForPerson(Utf16ToUtf8(task.subject));
    std::string body = DueText(task);
    if (body.empty()) body = "Reminder";
    if (bodyMarkup) {
        // Only the body is escaped, and only for a service that reads markup there; the summary is
        // plain text, and escaping it would show the entities. The escaped copy belongs to the
        // caller and is freed here.
        gchar* escaped = g_markup_escape_text(body.c_str(), -1);
        body = escaped;
        g_free(escaped);
    }
    texts.body = body;
    return texts;
}

int WatchReminders(const std::string& path, int checkSeconds) {
    ReminderWatch watch(path, checkSeconds);
    return watch.Run();
}

}  // namespace dev
