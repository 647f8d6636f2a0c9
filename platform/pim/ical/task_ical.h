// A task as iCalendar VTODO (RFC 5545), both ways, with libical: the device's fields from a
// VTODO, and a VTODO from the fields over the task's last iCalendar text, so that everything the
// device has no field for (RRULE, RELATED-TO, X- properties, attachments, further alarms, the
// time zones it uses, the overrides of a recurring task) goes out as it came in.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pim/ical/packed_tasks.h"
#include "pim/task_record.h"

namespace dev {

// What a file held: its tasks (each with its fields, its UID, SEQUENCE, LAST-MODIFIED (else
// DTSTAMP) as modified, CREATED, and its iCalendar text: the VTODO, its overrides and the time
// zones they use), and a count of the components that are not tasks.
struct IcalFile {
    std::vector<TaskRecord> tasks;
    std::vector<int> lines;  // the line of each task's BEGIN:VTODO
    int skipped = 0;         // VEVENT, VJOURNAL, ... (VTIMEZONEs are used, not counted)
    std::string error;       // why the file cannot be read, naming its line; empty when it can
};

// Reads every VTODO of every VCALENDAR of the file. A file cut short, a line that does not
// parse, a VTODO in which libical reports an error or that has no UID, and a UID twice without
// RECURRENCE-ID are errors: the result then holds no task.
IcalFile ReadIcalFile(std::string_view text);
// The same, reading the file from in a block at a time, so that it is never held whole beside its
// tasks. No value when in cannot be read.
std::optional<IcalFile> ReadIcalFile(std::istream& in);

// The same as an IcalFile, its tasks packed: what an import of a large file holds until each task
// is written to the store.
struct PackedIcalFile {
    PackedTasks tasks;
    std::vector<int> lines;
    int skipped = 0;
    std::string error;
};
// ReadIcalFile(in), its tasks kept packed as they are read.
std::optional<PackedIcalFile> ReadPackedIcalFile(std::istream& in);

// One VCALENDAR of the tasks, with Murrelin's PRODID, each time zone once, CRLF line ends and
// folded lines. nowUtc is the DTSTAMP.
std::string WriteIcalFile(const std::vector<TaskRecord>& tasks, int64_t nowUtc);

// A task's kept text as the store gave it out (a JSON backup's): one task whose text is kept as
// it came when it notes the fields it gave when first read, else as a file's would be.
IcalFile ReadKeptText(const std::string& ical);

// A task's kept text (as a task of ReadIcalFile holds it) noting fields as those it gave when
// read: for a sync that keeps the device's own fields over a text it has just read, so that the
// device's times, read in another zone, are not taken for changes at the next export. The text
// as it is when it cannot be read.
std::string KeptTextFor(const std::string& keptText, const TaskRecord& fields);

// The reminder the task's kept alarm names for the task's due and start: a relative trigger moves
// with its anchor, so that an edit of the due moves the reminder with it. No value for a task
// without a kept text.
std::optional<DATE> ReminderOfKeptAlarm(const TaskRecord& task);

// The reminder a task's kept alarm names once the device moved its due or start: before is the
// task as stored, after the same task with the due or start moved and its reminder as it was. A
// relative trigger that named the reminder before moves with its anchor; an alarm at a set time
// names the reminder as it was. No value for a task without a kept text or a reminder.
std::optional<DATE> ReminderOfMovedAlarm(const TaskRecord& before, const TaskRecord& after);

// The fields a task's iCalendar text gives the device (its text, UID and times as they are).
TaskRecord FieldsOfIcal(const std::string& ical);

}  // namespace dev
