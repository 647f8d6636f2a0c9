// The three-way merge, by a table: each case gives the base, the device's and the server's
// VTODO lines and change times, and what the merged task holds and which fields conflicted.
#include "host/sync/task_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <stdlib.h>
#include <time.h>

#include "pim/ical/ical_text.h"
#include "pim/ical/task_ical.h"

namespace {

// A VCALENDAR around the VTODO's lines (without BEGIN/END), CRLF-ended.
std::string Calendar(const std::vector<std::string>& lines) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:t1\r\n";
    for (const std::string& l : lines) text += l + "\r\n";
    return text + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

// The merged VTODO's lines other than UID, unfolded, in order, "BEGIN:VALARM" ... included.
std::vector<std::string> TodoLines(const std::string& ical) {
    // Parses the text instead of splitting it raw, because a merged text may hold folded lines
    // while the table gives each property on one line.
    dev::CalendarText text = dev::ReadCalendarText(ical);
    std::vector<std::string> lines;
    // A text that cannot be parsed, or holds no component, comes back as one line that no case
    // expects. The comparison then fails and prints the parser's error, and front() below is not
    // called on an empty list.
    if (!text.error.empty() || text.components.empty()) return {"unreadable: " + text.error};
    for (const dev::TextComponent& c : text.components.front().children) {
        if (c.name != "VTODO") continue;
        std::string body = c.Text();
        size_t at = 0;
        // Needs every line of body to end in CRLF, since the next start is two characters past the
        // one found. For "A\r\nB\r\n" at goes 0, 3, 6 and the loop ends at size 6.
        while (at < body.size()) {
            size_t end = body.find("\r\n", at);
            std::string line = body.substr(at, end - at);
            at = end + 2;
            // Whole lines are compared, so a nested BEGIN:VALARM stays, and a UID other than t1
            // would stay too and fail the comparison.
            if (line != "BEGIN:VTODO" && line != "END:VTODO" && line != "UID:t1") lines.push_back(line);
        }
    }
    return lines;
}

// A change flag is true when the merged task differs from what that side sent. In OneSideEach both
// are true, since the device lacks PRIORITY:1 and the server lacks the new summary; in
// LaterChangeWins the device's copy is already the result, so the server's flag alone is set.
struct MergeCase {
    const char* id;    // the test's name, short enough for a line of ctest's
    const char* name;  // what the case shows
    std::vector<std::string> base, device, server;  // base empty: none agreed on
    // The times settle a field that both sides changed. A change made on one side stands even when
    // the other side is later: OneSideEach keeps the device's summary at 10 against the server's
    // 20.
    int64_t deviceModified, serverModified;
    std::vector<std::string> merged;
    // Compared in order, so a row lists its conflicts as the merge reports them: NoBase has
    // location before subject. The field names are the merge's own, with SUMMARY reported as
    // subject.
    std::vector<std::string> conflicts;  // "field:device" / "field:server"
    bool deviceChanged, serverChanged;
};

// Stands for "no base": the test turns it into an empty string, not into a calendar with an empty
// VTODO, which would be a base that has no fields.
const std::vector<std::string> kNone;

// EveryInstance shows why instances are not merged line by line: the device dropped ATTACH:b and
// the server added ATTACH:c, yet the later device's list, just ATTACH:a, wins whole. In NoBase a
// property missing on one side counts as a difference, so the later device's lack of LOCATION
// removes it. In Bookkeeping SEQUENCE differs on both sides, 2 and 4, and gives 4 without a
// conflict.
const MergeCase kCases[] = {
    {"OneSideEach", "a field changed on one side each: both kept",
     {"SUMMARY:Milk", "PRIORITY:5"}, {"SUMMARY:Oat milk", "PRIORITY:5"}, {"SUMMARY:Milk", "PRIORITY:1"}, 10, 20,
     {"SUMMARY:Oat milk", "PRIORITY:1"}, {}, true, true},
    {"LaterChangeWins", "the same field on both: the later change wins",
     {"SUMMARY:Milk"}, {"SUMMARY:Device"}, {"SUMMARY:Server"}, 30, 20,
     {"SUMMARY:Device"}, {"subject:device"}, false, true},
    {"SameTimeServers", "the same field on both at the same time: the server's",
     {"SUMMARY:Milk"}, {"SUMMARY:Device"}, {"SUMMARY:Server"}, 20, 20,
     {"SUMMARY:Server"}, {"subject:server"}, true, false},
    {"SameChange", "both made the same change: no conflict",
     {"SUMMARY:Milk"}, {"SUMMARY:Tea"}, {"SUMMARY:Tea"}, 30, 20,
     {"SUMMARY:Tea"}, {}, false, false},
    {"UnmappedLineStays", "a property the device has no field for, added on the server, stays with the device's edit",
     {"SUMMARY:Milk"}, {"SUMMARY:Tea"}, {"SUMMARY:Milk", "LOCATION:Shop", "X-FOO;A=1:bar"}, 10, 20,
     {"SUMMARY:Tea", "LOCATION:Shop", "X-FOO;A=1:bar"}, {}, true, true},
    {"EveryInstance", "every instance of a property is one field",
     {"SUMMARY:M", "ATTACH:a", "ATTACH:b"}, {"SUMMARY:M", "ATTACH:a"}, {"SUMMARY:M", "ATTACH:a", "ATTACH:b", "ATTACH:c"},
     30, 20, {"SUMMARY:M", "ATTACH:a"}, {"attach:device"}, false, true},
    {"Completion", "completion is one field: status, percent and completed together",
     {"SUMMARY:M", "STATUS:NEEDS-ACTION"}, {"SUMMARY:M", "STATUS:COMPLETED", "COMPLETED:20261201T100000Z", "PERCENT-COMPLETE:100"},
     {"SUMMARY:Milk", "STATUS:NEEDS-ACTION"}, 10, 20,
     {"SUMMARY:Milk", "STATUS:COMPLETED", "COMPLETED:20261201T100000Z", "PERCENT-COMPLETE:100"}, {}, true, true},
    {"Alarms", "the alarms together are one field",
     {"SUMMARY:M", "BEGIN:VALARM", "ACTION:DISPLAY", "TRIGGER:-PT5M", "END:VALARM"},
     {"SUMMARY:M", "BEGIN:VALARM", "ACTION:DISPLAY", "TRIGGER:-PT5M", "END:VALARM"},
     {"SUMMARY:M", "BEGIN:VALARM", "ACTION:DISPLAY", "TRIGGER:-PT5M", "END:VALARM", "BEGIN:VALARM", "ACTION:AUDIO",
      "TRIGGER:-PT1M", "END:VALARM"},
     30, 20,
     {"SUMMARY:M", "BEGIN:VALARM", "ACTION:DISPLAY", "TRIGGER:-PT5M", "END:VALARM", "BEGIN:VALARM", "ACTION:AUDIO",
      "TRIGGER:-PT1M", "END:VALARM"},
     {}, true, false},
    {"RemovedOnDevice", "a field removed on the device, the other side unchanged: removed",
     {"SUMMARY:M", "DUE;VALUE=DATE:20261224"}, {"SUMMARY:M"}, {"SUMMARY:M", "DUE;VALUE=DATE:20261224"}, 10, 20,
     {"SUMMARY:M"}, {}, false, true},
    {"NoBase", "no base (a first sync): each differing field by the later change",
     kNone, {"SUMMARY:Device", "PRIORITY:1"}, {"SUMMARY:Server", "PRIORITY:1", "LOCATION:Here"}, 30, 20,
     {"SUMMARY:Device", "PRIORITY:1"}, {"location:device", "subject:device"}, false, true},
    {"Bookkeeping", "bookkeeping lines are no fields; the merged copy is the later and the higher",
     {"SUMMARY:M", "SEQUENCE:1"}, {"SUMMARY:Tea", "SEQUENCE:2", "LAST-MODIFIED:20261222T100000Z"},
     {"SUMMARY:M", "SEQUENCE:4", "LAST-MODIFIED:20261221T100000Z", "PRIORITY:1"}, 30, 20,
     {"SUMMARY:Tea", "SEQUENCE:4", "LAST-MODIFIED:20261222T100000Z", "PRIORITY:1"}, {}, true, true},
};

// GoogleTest finds this by argument lookup, so it has to stay in MergeCase's namespace; without it
// a failure would show the parameter as raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class TaskMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(TaskMerge, MergesFieldByField) {
    const MergeCase& c = GetParam();
    const dev::MergedTask m = dev::MergeTask(c.base.empty() ? std::string() : Calendar(c.base), Calendar(c.device),
                                             c.deviceModified, Calendar(c.server), c.serverModified);
    // Stops the case here, since the checks below say nothing useful about a merge that failed.
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(TodoLines(m.ical), c.merged);
    std::vector<std::string> conflicts;
    // Flattened to strings so that one comparison covers the count, the order and the winner, and
    // a mismatch prints readably.
    for (const dev::FieldConflict& f : m.conflicts)
        conflicts.push_back(f.field + (f.winner == dev::MergeSide::Device ? ":device" : ":server"));
    EXPECT_EQ(conflicts, c.conflicts);
    EXPECT_EQ(m.deviceChanged, c.deviceChanged);
    EXPECT_EQ(m.serverChanged, c.serverChanged);
}

// GoogleTest wants parameter names that are unique and free of spaces and punctuation, so a new
// row's id must be so too; the sentence in name would not do.
INSTANTIATE_TEST_SUITE_P(Cases, TaskMerge, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(TaskMergeText, KeepsServerLinesZonesOverridesAndFolds) {
    const std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\n"
        "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    // Serves as both the base and the server's copy, so the device's edit is the sole change. The
    // second VTODO shares the UID and is an override: its RECURRENCE-ID is the weekly rule's
    // second occurrence, 1 December plus 7 days.
    const std::string server = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nX-WR-CALNAME:Home\r\n" + zone +
                               "BEGIN:VTODO\r\nUID:t1\r\nSUMMARY:M\r\nDTSTART;TZID=Europe/Berlin:20261201T090000\r\n"
                               "RRULE:FREQ=WEEKLY\r\nEND:VTODO\r\nBEGIN:VTODO\r\nUID:t1\r\n"
                               "RECURRENCE-ID;TZID=Europe/Berlin:20261208T090000\r\nSUMMARY:Moved\r\nEND:VTODO\r\n"
                               "END:VCALENDAR\r\n";
    // With "SUMMARY:" the line has 208 characters, well past iCalendar's 75-octet limit, so it
    // must be folded on output.
    const std::string longText(200, 'x');
    std::string device = server;
    // 11 is the length of "SUMMARY:M" and its CRLF. Including the CRLF in the search also keeps it
    // from matching "SUMMARY:Moved".
    device.replace(device.find("SUMMARY:M\r\n"), 11, "SUMMARY:" + longText + "\r\n");
    const dev::MergedTask m = dev::MergeTask(server, device, 30, server, 20);
    ASSERT_EQ(m.error, "");
    EXPECT_NE(m.ical.find("X-WR-CALNAME:Home\r\n"), std::string::npos);
    EXPECT_NE(m.ical.find("TZID:Europe/Berlin\r\n"), std::string::npos);
    EXPECT_NE(m.ical.find("SUMMARY:Moved\r\n"), std::string::npos);
    EXPECT_EQ(m.ical.find("SUMMARY:" + longText), std::string::npos) << "long lines are folded";
    // Reading the text back joins the folds, which shows that folding lost nothing. The summary
    // comes first because it follows the UID line in the main VTODO, ahead of the override.
    EXPECT_EQ(TodoLines(m.ical).front(), "SUMMARY:" + longText);
}

TEST(TaskMergeText, AnUnreadableCopyMergesNothing) {
    // The device's copy is readable and there is no base, so the error has to name the server's
    // copy. The empty ical checked below leaves a caller no half-merged text to write.
    const dev::MergedTask m = dev::MergeTask("", Calendar({"SUMMARY:M"}), 1, "BEGIN:VCALENDAR\r\nnot a line\r\n", 1);
    EXPECT_NE(m.error.find("server"), std::string::npos) << m.error;
    EXPECT_EQ(m.ical, "");
}

// Copies never agreed on, the device's read in one zone and the merge made in another: the same
// times are no change of either side.
TEST(TaskMergeText, CopiesReadInAnotherZoneAreTheSame) {
    const char* saved = getenv("TZ");
    // Copied at once, because the setenv calls below may invalidate the pointer from getenv. After
    // that, saved just tells whether TZ was set at all.
    const std::string was = saved ? saved : "";
    struct Case {
        const char* what;
        std::vector<std::string> lines;
    };
    // 23:30 UTC on 15 March is 08:30 on the 16th in the first zone and 19:30 on the 15th in the
    // second, so a merge that compared local dates or times would see a change.
    const Case kCases[] = {
        {"a due in UTC", {"SUMMARY:M", "DUE:20240315T233000Z"}},
        {"a start and a duration", {"SUMMARY:M", "DTSTART:20240315T080000Z", "DURATION:PT90M"}},
        {"a reminder", {"SUMMARY:M", "DUE:20240315T233000Z", "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:M",
                        "TRIGGER;VALUE=DATE-TIME:20240315T220000Z", "END:VALARM"}},
        {"completed", {"SUMMARY:M", "STATUS:COMPLETED", "COMPLETED:20240315T233000Z"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string text = Calendar(c.lines);
        // In POSIX notation the offset is what is added to local time to reach UTC, so JST-9 lies
        // nine hours ahead of it. tzset makes the C library take up the new value.
        setenv("TZ", "JST-9", 1);
        tzset();
        dev::IcalFile onDevice = dev::ReadIcalFile(text);
        ASSERT_EQ(onDevice.tasks.size(), 1u);
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
        dev::IcalFile onServer = dev::ReadIcalFile(text);
        ASSERT_EQ(onServer.tasks.size(), 1u);
        const dev::TaskRecord& device = onDevice.tasks.front();
        // Written after the switch of zone, from a record read in the first one: a time kept as
        // local time would come out shifted here.
        const std::string deviceText = dev::WriteIcalFile({device}, 1709600000);
        const dev::MergedTask m = dev::MergeUnagreedTask(device, deviceText, onServer.tasks.front(), text);
        EXPECT_EQ(m.error, "");
        // The message is evaluated when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(m.conflicts.empty()) << m.conflicts.front().field;
        EXPECT_FALSE(m.deviceChanged);
        EXPECT_FALSE(m.serverChanged);
    }
    // The environment belongs to the whole process, so later tests would otherwise run in the
    // second zone. An unset TZ is not the same as an empty one, hence the two branches.
    if (saved)
        setenv("TZ", was.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
