/*
 * Converts dates between the interfaces' no-date day and an empty optional, compares and merges
 * records field by field, and gives today's date, keeping no state.
 */
#include "pim/task_record.h"

namespace dev {

std::optional<DATE> DateFromInterface(DATE date) {
    // The range is half-open: POOM_NO_DATE + 0.5 means no date, while POOM_NO_DATE + 1.0 is kept
    // as a date.
    if (date >= POOM_NO_DATE && date < POOM_NO_DATE + 1.0) return std::nullopt;
    return date;
}

DATE DateForInterface(const std::optional<DATE>& date) { return date ? *date : POOM_NO_DATE; }

bool SameFields(const TaskRecord& a, const TaskRecord& b) {
    return a.subject == b.subject && a.categories == b.categories && a.note == b.note && a.due == b.due &&
           a.start == b.start && a.reminder == b.reminder && a.reminderSet == b.reminderSet &&
           a.complete == b.complete && a.completed == b.completed && a.importance == b.importance;
}

TaskRecord WithChangedFields(const TaskRecord& stored, const TaskRecord& asRead, const TaskRecord& edited) {
    // Starting from stored keeps its oid and uid and whatever another process wrote to the
    // untouched fields.
    TaskRecord t = stored;
    if (edited.subject != asRead.subject) t.subject = edited.subject;
    if (edited.categories != asRead.categories) t.categories = edited.categories;
    if (edited.note != asRead.note) t.note = edited.note;
    if (edited.due != asRead.due) t.due = edited.due;
    if (edited.start != asRead.start) t.start = edited.start;
    // The pair moves together, so a changed flag never ends up with a time from another edit.
    if (edited.reminder != asRead.reminder || edited.reminderSet != asRead.reminderSet) {
        t.reminder = edited.reminder;
        t.reminderSet = edited.reminderSet;
    }
    if (edited.complete != asRead.complete || edited.completed != asRead.completed) {
        t.complete = edited.complete;
        t.completed = edited.completed;
    }
    if (edited.importance != asRead.importance) t.importance = edited.importance;
    return t;
}

DATE DeviceToday() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // A DATE holds the time of day as its fraction, so this yields a whole number.
    now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
    DATE date = 0;
    SystemTimeToVariantTime(&now, &date);
    return date;
}

}  // namespace dev
