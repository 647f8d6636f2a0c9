// The three-way merge of a task that both the device and the server changed: field by field
// against the copy both last agreed on (the base). A pure function of iCalendar texts.
//
// Fields: each of the device's fields is one (subject: SUMMARY, note: DESCRIPTION, categories,
// due date, start date, importance: PRIORITY, completion: STATUS, COMPLETED and PERCENT-COMPLETE
// together); every other property name, with all its instances, is one; all the VALARMs together
// are one (reminder); the overrides of a recurring task together are one. A field changed on one
// side takes that side's value; one changed on both, or any differing field when there is no
// base, takes the side with the later LAST-MODIFIED, the server's when they are equal.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pim/task_record.h"

namespace dev {

enum class MergeSide { Device, Server };

struct FieldConflict {
    std::string field;  // "subject", "due date", "reminder", "location", "x-foo" ...
    MergeSide winner;
};

struct MergedTask {
    std::string ical;                     // one VCALENDAR, folded, CRLF line ends
    std::vector<FieldConflict> conflicts;  // fields both sides changed, each settled
    bool deviceChanged = false;           // the result differs from the device's copy
    bool serverChanged = false;           // the result differs from the server's copy
    std::string error;                    // a text that cannot be read; nothing merged then
};

// base is empty when the two copies were never agreed on (a first sync matching by UID).
// The modification times are UTC seconds, 0 when a side gives none.
MergedTask MergeTask(std::string_view base, std::string_view device, int64_t deviceModified, std::string_view server,
                     int64_t serverModified);

// Two copies of one task that were never agreed on (a first sync matching by UID). The device's
// fields are compared as fields, not as lines (a task made on the device has no text of its own
// to compare), each as the two texts give it here (the device's record holds local times of the
// zone it was read in, which may not be this one): each one that differs takes the copy with the
// later modification time, the server's when equal. Everything else is the server's text, with the properties only the
// device's text has added to it.
MergedTask MergeUnagreedTask(const TaskRecord& device, std::string_view deviceText, const TaskRecord& server,
                             std::string_view serverText);

}  // namespace dev
