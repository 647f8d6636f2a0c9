// One task as the store keeps it.
#pragma once
#include <pimstore.h>

#include <cstdint>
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

    // What makes the task known outside the device, kept by the store: set when the task is made,
    // moved by each change of a field above, and taken as they come by an iCalendar import.
    std::string uid;        // the iCalendar UID; a random UUID for a task made here
    int64_t created = 0;    // UTC seconds since 1970
    int64_t modified = 0;   // UTC seconds since 1970
    int64_t sequence = 0;   // the iCalendar SEQUENCE
    std::string ical;       // the task's last iCalendar text as read or written (UTF-8), or empty
    // The reminder's answers, as its alarm carries them (RFC 9074), in UTC seconds since 1970:
    // when it was last acknowledged (dismissed or snoozed; 0: never), which answers every time of
    // it up to then, and when its snooze alarm goes off (0: none).
    int64_t reminderAcknowledged = 0;
    int64_t reminderSnoozed = 0;

    bool operator==(const TaskRecord&) const = default;
};

// Whether two records hold the same fields of the device (the ones above uid).
bool SameFields(const TaskRecord& a, const TaskRecord& b);
// stored, with each of the device's fields that edited changed from asRead taken from edited (a
// reminder with its flag, completion with its date).
TaskRecord WithChangedFields(const TaskRecord& stored, const TaskRecord& asRead, const TaskRecord& edited);

// A date given to the interfaces: 1 January 4501 (any time of that day) means no date.
std::optional<DATE> DateFromInterface(DATE date);
DATE DateForInterface(const std::optional<DATE>& date);

// A random (version 4) UUID: the UID of a task made here, and the name of a task sent to a server.
std::string NewUuid();

// Today on the device clock, at midnight: the day a task finished now was completed on.
DATE DeviceToday();

}  // namespace dev
