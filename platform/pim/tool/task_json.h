// Tasks as JSON lines, the store tool's exchange format:
// {"oid":N,"subject":S,"categories":S,"due":D,"start":D,"reminder":D,"reminderSet":B,
//  "complete":B,"completed":D,"importance":N,"note":S}
// where a date D is "YYYY-MM-DD HH:MM:SS" or null (no date). A stored date that no such text can
// show (outside the years 100 to 9999) is written as its plain number, which is read back too.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "pim/task_record.h"

namespace dev {

// UTF-8 from the store's UTF-16; a lone surrogate unit becomes U+FFFD (JSON output keeps it
// exactly, through an escape, instead).
std::string Utf8FromUtf16(std::u16string_view text);
// UTF-16 from UTF-8; no value for a text that is not valid UTF-8.
std::optional<std::u16string> Utf16FromUtf8(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" (or "YYYY-MM-DD", midnight), a real date and time of the years 100 to
// 9999; 1 January 4501 is "no date". No value for any other text.
std::optional<std::optional<DATE>> ParseDateText(std::string_view text);
std::string DateText(DATE date);  // empty when the date has no text form

std::string TaskJsonLine(const TaskRecord& task);
// Reads one line; on failure gives no value and says why. A line without an oid, or with null,
// gives oid 0: a new task.
std::optional<TaskRecord> ParseTaskJsonLine(std::string_view line, std::string& why);

}  // namespace dev
