// The device's reminders: while the device runs, the task store's schedule is its idle work.
// At the first idle moment after the start it opens the store (a connection of its own, with the
// device's presence lock, so that the host's watcher keeps quiet) and shows the reminders that
// came due since reminders were last looked at on this machine, in order; then each reminder at
// its time on the device clock, and every one a move of the clock passes. The shell's
// notification shows them; its answers are written to the task.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pim/task_record.h"
#include "shell/reminder_notice.h"
#include "user/window_object.h"

namespace dev {

class StoreLock;
class TaskStore;

class DeviceReminders : public IdleWork {
public:
    // The store at storePath (an empty path: the device's store). Becomes the device's idle
    // work and the listener of the notification's answers until destroyed; then keeps up to
    // when reminders were looked at.
    explicit DeviceReminders(std::string storePath);
    ~DeviceReminders() override;
    DeviceReminders(const DeviceReminders&) = delete;
    DeviceReminders& operator=(const DeviceReminders&) = delete;

    bool RunDue() override;
    std::optional<DWORD> MillisecondsToNext() override;

private:
    enum class Phase { First, Opening, Running };
    bool Open(int64_t now);
    void ReadTasksWhenChanged();
    void Fire(LONG oid);
    void Answer(LONG oid, ReminderAnswer answer);
    void KeepSeen(int64_t seen);

    std::string path_;
    Phase phase_ = Phase::First;
    int64_t retryAt_ = 0;  // Opening: when to look for the store again (UTC seconds)
    std::unique_ptr<TaskStore> store_;
    std::unique_ptr<StoreLock> presence_;
    std::vector<TaskRecord> tasks_;
    std::optional<std::pair<int64_t, int64_t>> readMark_;
    int64_t checkedUpTo_ = 0;  // reminders up to this time (UTC seconds) have been looked at
    int64_t keptSeen_ = 0;
};

}  // namespace dev
