// The tasks table's columns, named once: every statement of the store is made from this table,
// its values are bound by these names (":subject") and read by their place in it. Inside the
// store only.
#pragma once
#include <sqlite3.h>

#include <optional>
#include <string>

#include "pim/task_record.h"

namespace dev {

// The device's fields come first; the fill reads those only.
enum TaskColumn {
    kOid, kSubject, kCategories, kNote, kDue, kStart, kReminder, kReminderSet, kComplete, kCompleted, kImportance,
    kUid, kCreated, kModified, kSequence, kIcal, kReminderAcknowledged, kReminderSnoozed, kColumnCount
};
constexpr const char* kColumnNames[kColumnCount] = {
    "oid", "subject", "categories", "note", "due", "start", "reminder", "reminder_set", "complete", "completed",
    "importance", "uid", "created", "modified", "sequence", "ical", "reminder_acknowledged", "reminder_snoozed"};
constexpr int kFieldColumns = kImportance + 1;

// "a, b, c" for the columns [first, end).
std::string ColumnList(int first, int end, const char* prefix = "");
// "a = :a, b = :b" for the columns [first, end).
std::string Assignments(int first, int end);

// Binds each of the task's columns that the statement names as a parameter; params holds each
// column's parameter index in it (0: not a parameter).
void BindTaskValues(sqlite3_stmt* stmt, const int* params, const TaskRecord& task);

// An oid as the file holds it, in 64 bits: one outside the 32 bits of an oid is refused, never
// cut to one that may be another task's.
bool ColumnOid(sqlite3_stmt* stmt, int column, LONG& oid, std::string& why);
std::optional<DATE> ColumnDate(sqlite3_stmt* stmt, int column);
// A row of a statement that selects every column, in the table's order, its oid looked at by
// ColumnOid first.
TaskRecord ReadTask(sqlite3_stmt* stmt);

}  // namespace dev
