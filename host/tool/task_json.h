// Tasks as JSON lines, the store tool's exchange format:
// {"oid":N,"subject":S,"categories":S,"due":D,"start":D,"reminder":D,"reminderSet":B,
//  "complete":B,"completed":D,"importance":N,"note":S,"ical":S}
// where a date D is "YYYY-MM-DD HH:MM:SS" or null (no date). A stored date that no such text can
// show (outside the years 100 to 9999) is written as its plain number, which is read back too.
// "ical" is the task's kept iCalendar text (empty for a task never read from one), so that a
// backup in JSON keeps what the device has no field for as an iCalendar export does.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "pim/task_record.h"

namespace dev {

// "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM" (no seconds) or "YYYY-MM-DD" (midnight), a real date and time of the years 100 to
// 9999; 1 January 4501 is "no date". No value for any other text.
std::optional<std::optional<DATE>> ParseDateText(std::string_view text);
std::string DateText(DATE date);  // empty when the date has no text form

std::string TaskJsonLine(const TaskRecord& task);
// Reads one line; on failure gives no value and says why. A line without an oid, or with null,
// gives oid 0: a new task.
std::optional<TaskRecord> ParseTaskJsonLine(std::string_view line, std::string& why);

}  // namespace dev
