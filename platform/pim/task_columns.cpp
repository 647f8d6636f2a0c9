// The tasks table's columns: the statements' column lists, and a task's values bound to a
// statement and read from its row.
#include "pim/task_columns.h"

#include <limits>

namespace dev {

// The separator goes before each column but the first of the range, so an empty range gives an
// empty text. ColumnList(0, 3, ":") gives ":oid, :subject, :categories", the parameter names that
// Assignments uses too.
std::string ColumnList(int first, int end, const char* prefix) {
    std::string list;
    for (int c = first; c < end; ++c) list += (c > first ? ", " : "") + std::string(prefix) + kColumnNames[c];
    return list;
}

// Each column is set from the parameter of its own name: Assignments(1, 3) gives "subject =
// :subject, categories = :categories". A range that begins after kOid leaves the oid as it is.
std::string Assignments(int first, int end) {
    std::string list;
    for (int c = first; c < end; ++c)
        list += (c > first ? ", " : "") + std::string(kColumnNames[c]) + " = :" + kColumnNames[c];
    return list;
}

namespace {

std::u16string ColumnText(sqlite3_stmt* stmt, int column) {
    // The text is asked for before its size: this call turns the value into UTF-16, and the byte
    // count below is then of that form. The pointer belongs to SQLite and lasts only until the
    // statement moves on, so the text is copied out.
    const void* text = sqlite3_column_text16(stmt, column);
    if (text == nullptr) return {};
    int bytes = sqlite3_column_bytes16(stmt, column);
    // The size is in bytes, so 10 bytes make 5 units. Taking the length from it, not from a
    // terminator, keeps a text with a null character inside whole.
    return std::u16string(static_cast<const char16_t*>(text), size_t(bytes) / sizeof(char16_t));
}

// The text as it is stored: a surrogate without its other half is no character and cannot be
// kept in the file's UTF-8, so it becomes U+FFFD, the replacement character.
std::u16string WithPairedSurrogates(const std::u16string& text) {
    // One unit is replaced by one unit, so the length stays and the loop can write in place.
    std::u16string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        char16_t c = out[i];
        bool high = c >= 0xD800 && c < 0xDC00, low = c >= 0xDC00 && c < 0xE000;
        // D83D DE00 is a pair and stays as it is; D83D 0041 becomes FFFD 0041. A high half at the
        // very end has no next unit to look at and is replaced.
        if (high && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] < 0xE000) {
            // Without this step the low half would be looked at by itself next and replaced.
            ++i;  // a whole pair
        } else if (high || low) {
            out[i] = u'\uFFFD';
        }
    }
    return out;
}

void BindText(sqlite3_stmt* stmt, int index, const std::u16string& text) {
    const std::u16string stored = WithPairedSurrogates(text);
    // The length is given in bytes. SQLITE_TRANSIENT makes SQLite take its own copy before the
    // call returns, which it needs because stored ends with this function.
    sqlite3_bind_text16(stmt, index, stored.data(), int(stored.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

// No date is stored as NULL, which ColumnDate reads back as no value; a date of 0 is a real day
// and stays a number.
void BindDate(sqlite3_stmt* stmt, int index, const std::optional<DATE>& date) {
    if (date)
        sqlite3_bind_double(stmt, index, *date);
    else
        sqlite3_bind_null(stmt, index);
}

void BindUtf8(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

std::string ColumnUtf8(sqlite3_stmt* stmt, int column) {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    // The size is read after the text, as in ColumnText, and NULL reads as an empty text.
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(stmt, column))) : "";
}

}  // namespace

std::optional<DATE> ColumnDate(sqlite3_stmt* stmt, int column) {
    // The type is asked first because sqlite3_column_double gives 0.0 for NULL, which would pass
    // for a real date.
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(stmt, column);
}

void BindTaskValues(sqlite3_stmt* stmt, const int* params, const TaskRecord& task) {
    for (int c = 0; c < kColumnCount; ++c) {
        const int index = params[c];
        // SQLite counts parameters from 1, so 0 is free to mean that the statement does not name
        // this column.
        if (index == 0) continue;
        switch (TaskColumn(c)) {
        case kOid:
            if (task.oid == 0)
                sqlite3_bind_null(stmt, index);  // a new oid
            else
                sqlite3_bind_int64(stmt, index, task.oid);
            break;
        case kSubject: BindText(stmt, index, task.subject); break;
        case kCategories: BindText(stmt, index, task.categories); break;
        case kNote: BindText(stmt, index, task.note); break;
        case kDue: BindDate(stmt, index, task.due); break;
        case kStart: BindDate(stmt, index, task.start); break;
        case kReminder: BindDate(stmt, index, task.reminder); break;
        case kReminderSet: sqlite3_bind_int(stmt, index, task.reminderSet ? 1 : 0); break;
        case kComplete: sqlite3_bind_int(stmt, index, task.complete ? 1 : 0); break;
        case kCompleted: BindDate(stmt, index, task.completed); break;
        case kImportance: sqlite3_bind_int(stmt, index, task.importance); break;
        case kUid: BindUtf8(stmt, index, task.uid); break;
        case kCreated: sqlite3_bind_int64(stmt, index, task.created); break;
        case kModified: sqlite3_bind_int64(stmt, index, task.modified); break;
        case kSequence: sqlite3_bind_int64(stmt, index, task.sequence); break;
        case kIcal: BindUtf8(stmt, index, task.ical); break;
        case kReminderAcknowledged: sqlite3_bind_int64(stmt, index, task.reminderAcknowledged); break;
        case kReminderSnoozed: sqlite3_bind_int64(stmt, index, task.reminderSnoozed); break;
        // Not reached, since the loop ends before it; it lets the switch name each value of the
        // enum.
        case kColumnCount: break;
        }
    }
}

// On refusal oid is left untouched and why says what was found. 0 is refused as well, because a
// record uses it for a task not yet saved; a NULL reads as 0 and is refused with it.
bool ColumnOid(sqlite3_stmt* stmt, int column, LONG& oid, std::string& why) {
    const sqlite3_int64 stored = sqlite3_column_int64(stmt, column);
    // Compared in 64 bits, before the cast: 4294967297 cut to 32 bits would be 1.
    if (stored < std::numeric_limits<LONG>::min() || stored > std::numeric_limits<LONG>::max() || stored == 0) {
        why = "it holds a task with the oid " + std::to_string(stored) + ", which is not a task store's oid";
        return false;
    }
    oid = LONG(stored);
    return true;
}

// A row of a statement that selects every column, in the table's order.
TaskRecord ReadTask(sqlite3_stmt* stmt) {
    // The enum's values serve as column positions, so the statement must select ColumnList(0,
    // kColumnCount) or the same order; a column added to the enum needs its line here and in
    // BindTaskValues.
    TaskRecord task;
    task.oid = LONG(sqlite3_column_int64(stmt, kOid));  // in range: ColumnOid has looked at it
    task.subject = ColumnText(stmt, kSubject);
    task.categories = ColumnText(stmt, kCategories);
    task.note = ColumnText(stmt, kNote);
    task.due = ColumnDate(stmt, kDue);
    task.start = ColumnDate(stmt, kStart);
    task.reminder = ColumnDate(stmt, kReminder);
    task.reminderSet = sqlite3_column_int(stmt, kReminderSet) != 0;
    task.complete = sqlite3_column_int(stmt, kComplete) != 0;
    task.completed = ColumnDate(stmt, kCompleted);
    task.importance = LONG(sqlite3_column_int(stmt, kImportance));
    task.uid = ColumnUtf8(stmt, kUid);
    task.created = sqlite3_column_int64(stmt, kCreated);
    task.modified = sqlite3_column_int64(stmt, kModified);
    task.sequence = sqlite3_column_int64(stmt, kSequence);
    task.ical = ColumnUtf8(stmt, kIcal);
    task.reminderAcknowledged = sqlite3_column_int64(stmt, kReminderAcknowledged);
    task.reminderSnoozed = sqlite3_column_int64(stmt, kReminderSnoozed);
    return task;
}

}  // namespace dev
