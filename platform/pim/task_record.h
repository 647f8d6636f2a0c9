// One task as the store keeps it.
#pragma once
#include <pimstore.h>

#include <optional>
#include <string>

namespace dev {

struct TaskRecord {
    LONG oid = 0;  // 0 until the task is first saved
    std::u16string subject;
    std::u16string categories;
    std::u16string note;
    std::optional<DATE> due;  // no value: no date (the interfaces show 1 January 4501)
    std::optional<DATE> start;
    std::optional<DATE> reminder;
    bool reminderSet = false;
    bool complete = false;
    std::optional<DATE> completed;
    LONG importance = olImportanceNormal;

    bool operator==(const TaskRecord&) const = default;
};

// A date given to the interfaces: 1 January 4501 (any time of that day) means no date.
std::optional<DATE> DateFromInterface(DATE date);
DATE DateForInterface(const std::optional<DATE>& date);

// Today on the device clock, at midnight: the day a task finished now was completed on.
DATE DeviceToday();

}  // namespace dev
