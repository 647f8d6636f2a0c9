// The task ⇄ VTODO mapping, by tables of files and the fields they give, and of device changes
// and the lines they change.
#include "pim/ical/task_ical.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "pim/ical/ical_text.h"

namespace {

// Berlin's rules (as a POSIX zone, so that no zone files are needed) for the test's scope.
class TaskIcal : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = getenv("TZ")) saved_ = old;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// A device date: a local day and time.
DATE Local(int y, int mo, int d, int h = 0, int mi = 0) {
    return 25569.0 + double(dev::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60) / 86400.0;
}

constexpr char kNewYork[] =
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nBEGIN:STANDARD\r\nDTSTART:19701101T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19700308T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nTZOFFSETFROM:-0500\r\n"
    "TZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// A file of one VTODO made of the lines (a UID is added when they give none), after the zones.
std::string File(const std::string& lines, const std::string& zones = "") {
    const std::string uid = lines.find("UID:") == std::string::npos ? "UID:task-1@example\r\n" : "";
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Elsewhere//EN\r\n" + zones + "BEGIN:VTODO\r\n" + uid + lines +
           "END:VTODO\r\nEND:VCALENDAR\r\n";
}

dev::TaskRecord OnlyTask(const std::string& text) {
    dev::IcalFile f = dev::ReadIcalFile(text);
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.tasks.size(), 1u);
    return f.tasks.empty() ? dev::TaskRecord{} : f.tasks.front();
}

// The unfolded content lines of a written file.
std::vector<std::string> LinesOf(const std::string& file) {
    std::vector<std::string> lines;
    for (const dev::TextComponent& c : dev::ReadCalendarText(file).components) {
        std::istringstream in(c.Text());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(TaskIcal, EachFieldFromAVtodo) {
    struct Case {
        const char* what;
        std::string lines, zones;
        void (*check)(const dev::TaskRecord& t);
    };
    const Case kCases[] = {
        {"texts with escapes", "SUMMARY:Milk\\, eggs\\; bread\r\nDESCRIPTION:two\\nlines\r\n", "",
         [](const dev::TaskRecord& t) {
             EXPECT_EQ(t.subject, u"Milk, eggs; bread");
             EXPECT_EQ(t.note, u"two\nlines");
         }},
        {"no SUMMARY", "DESCRIPTION:only a note\r\n", "", [](const dev::TaskRecord& t) { EXPECT_EQ(t.subject, u""); }},
        {"a long summary and a character beyond the BMP",
         "SUMMARY:" + std::string(10000, 'x') + " \xF0\x9F\x90\xA6\r\n", "",
         [](const dev::TaskRecord& t) { EXPECT_EQ(t.subject, std::u16string(10000, u'x') + u" \U0001F426"); }},
        {"every CATEGORIES value, trimmed, empties dropped, an escaped comma in one",
         "CATEGORIES:Home\\, garden, Work,,\r\nCATEGORIES: Errands \r\n", "",
         [](const dev::TaskRecord& t) { EXPECT_EQ(t.categories, u"Home, garden, Work, Errands"); }},
        {"DUE as a DATE", "DUE;VALUE=DATE:20240305\r\n", "",
         [](const dev::TaskRecord& t) { EXPECT_EQ(t.due, Local(2024, 3, 5)); }},
        {"DUE in UTC becomes local time", "DUE:20240331T010000Z\r\n", "",
         [](const dev::TaskRecord& t) { EXPECT_EQ(t.due, Local(2024, 3, 31, 3, 0)); }},
        {"DUE with a TZID across a change of summer time", "DUE;TZID=America/New_York:20240310T120000\r\n", kNewYork,
         [](const dev::TaskRecord& t) { EXPECT_EQ(t.due, Local(2024, 3, 10, 17, 0)); }},
        {"DTSTART and DURATION give the due", "DTSTART:20240601T080000Z\r\nDURATION:P1DT2H\r\n", "",
         [](const dev::TaskRecord& t) {
             EXPECT_EQ(t.start, Local(2024, 6, 1, 10, 0));
             EXPECT_EQ(t.due, Local(2024, 6, 2, 12, 0));
         }},
        {"an alarm before the due", "DUE:20240601T100000Z\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n"
                                    "TRIGGER;RELATED=END:-PT15M\r\nEND:VALARM\r\n", "",
         [](const dev::TaskRecord& t) {
             EXPECT_TRUE(t.reminderSet);
             EXPECT_EQ(t.reminder, Local(2024, 6, 1, 11, 45));
         }},
        {"a relative alarm without its anchor", "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n", "",
         [](const dev::TaskRecord& t) {
             EXPECT_TRUE(t.reminderSet);
             EXPECT_FALSE(t.reminder);
         }},
        {"an e-mail alarm is no reminder",
         "BEGIN:VALARM\r\nACTION:EMAIL\r\nDESCRIPTION:x\r\nSUMMARY:s\r\nATTENDEE:mailto:a@example\r\n"
         "TRIGGER;VALUE=DATE-TIME:20240601T100000Z\r\nEND:VALARM\r\n", "",
         [](const dev::TaskRecord& t) { EXPECT_FALSE(t.reminderSet); }},
        {"completed", "STATUS:COMPLETED\r\nCOMPLETED:20240402T223000Z\r\n", "",
         [](const dev::TaskRecord& t) {
             EXPECT_TRUE(t.complete);
             EXPECT_EQ(t.completed, Local(2024, 4, 3));  // 00:30 on the 3rd in Berlin
         }},
        {"COMPLETED without STATUS", "COMPLETED:20240402T080000Z\r\n", "",
         [](const dev::TaskRecord& t) { EXPECT_TRUE(t.complete); }},
        {"cancelled is not complete", "STATUS:CANCELLED\r\n", "", [](const dev::TaskRecord& t) { EXPECT_FALSE(t.complete); }},
        {"PRIORITY 3 is high", "PRIORITY:3\r\n", "",
         [](const dev::TaskRecord& t) { EXPECT_EQ(t.importance, olImportanceHigh); }},
        {"PRIORITY 5 is normal", "PRIORITY:5\r\n", "",
         [](const dev::TaskRecord& t) { EXPECT_EQ(t.importance, olImportanceNormal); }},
        {"PRIORITY 7 is low", "PRIORITY:7\r\n", "", [](const dev::TaskRecord& t) { EXPECT_EQ(t.importance, olImportanceLow); }},
        {"identity and times", "UID:a/b?c@example\r\nSEQUENCE:4\r\nDTSTAMP:20240101T000000Z\r\n"
                               "LAST-MODIFIED:20231231T120000Z\r\nCREATED:20231201T000000Z\r\n", "",
         [](const dev::TaskRecord& t) {
             EXPECT_EQ(t.uid, "a/b?c@example");
             EXPECT_EQ(t.sequence, 4);
             EXPECT_EQ(t.modified, 1704024000);
             EXPECT_EQ(t.created, 1701388800);
         }},
        {"DTSTAMP stands for a missing LAST-MODIFIED", "DTSTAMP:20240101T000000Z\r\n", "",
         [](const dev::TaskRecord& t) {
             EXPECT_EQ(t.modified, 1704067200);
             EXPECT_EQ(t.sequence, 0);
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        c.check(OnlyTask(File(c.lines, c.zones)));
    }
}

// A task made on the device, written for the first time.
TEST_F(TaskIcal, ANewTaskIsValidFoldedICalendar) {
    dev::TaskRecord t;
    t.uid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    t.subject = u"Buy milk; " + std::u16string(60, u'日');
    t.categories = u"Home, Errands";
    t.due = Local(2024, 3, 5);  // the device keeps its due dates by day
    t.reminderSet = true;
    t.reminder = Local(2024, 3, 5, 8, 0);
    t.importance = olImportanceHigh;
    t.complete = true;
    t.completed = Local(2024, 3, 4);
    t.created = 1709200000;
    t.modified = 1709510400;
    t.sequence = 2;
    const std::string file = dev::WriteIcalFile({t}, 1709600000);
    // CRLF line ends, no line over 75 octets, no UTF-8 character cut at a fold.
    size_t at = 0;
    while (at < file.size()) {
        const size_t end = file.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - at, 75u);
        if (end + 2 < file.size() && file[end + 2] == ' ') {
            EXPECT_NE(static_cast<unsigned char>(file[end + 3]) & 0xC0, 0x80) << "a fold inside a character";
        }
        EXPECT_EQ(file.substr(at, end - at).find('\n'), std::string::npos);
        at = end + 2;
    }
    const std::vector<std::string> lines = LinesOf(file);
    EXPECT_TRUE(Has(lines, "PRODID:-//Murrelin//Murrelin task store//EN"));
    for (const char* once : {"UID:", "DTSTAMP:", "CREATED:", "LAST-MODIFIED:", "SEQUENCE:", "SUMMARY:", "DUE", "STATUS:"})
        EXPECT_EQ(Count(lines, once), 1) << once;
    EXPECT_TRUE(Has(lines, "UID:0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_TRUE(Has(lines, "DUE;VALUE=DATE:20240305"));
    EXPECT_TRUE(Has(lines, "CATEGORIES:Home,Errands"));
    EXPECT_TRUE(Has(lines, "PRIORITY:1"));
    EXPECT_TRUE(Has(lines, "STATUS:COMPLETED"));
    EXPECT_TRUE(Has(lines, "PERCENT-COMPLETE:100"));
    EXPECT_TRUE(Has(lines, "SEQUENCE:2"));
    EXPECT_TRUE(Has(lines, "TRIGGER;VALUE=DATE-TIME:20240305T070000Z"));
    EXPECT_TRUE(Has(lines, "ACTION:DISPLAY"));
    // What was written reads back as the same fields.
    dev::TaskRecord back = OnlyTask(file);
    EXPECT_TRUE(dev::SameFields(back, t)) << dev::WriteIcalFile({back}, 0);
    // A control character in a text would make the file invalid: it goes out as U+FFFD.
    dev::TaskRecord controls = t;
    controls.subject = u"bell\a escape\x1b tab\there";
    const std::string withControls = dev::WriteIcalFile({controls}, 1709600000);
    EXPECT_EQ(withControls.find('\x1b'), std::string::npos);
    EXPECT_EQ(withControls.find('\a'), std::string::npos);
    EXPECT_EQ(OnlyTask(withControls).subject, u"bell\uFFFD escape\uFFFD tab\there");
    // A reminder time with the reminder off is no alarm; a normal importance no PRIORITY.
    t.reminderSet = false;
    t.importance = olImportanceNormal;
    const std::vector<std::string> plain = LinesOf(dev::WriteIcalFile({t}, 1709600000));
    EXPECT_EQ(Count(plain, "BEGIN:VALARM"), 0);
    EXPECT_EQ(Count(plain, "PRIORITY"), 0);
}

// What the device has no field for goes out as it came, and a device change rewrites only its
// own lines.
TEST_F(TaskIcal, ARoundTripKeepsWhatTheDeviceHasNoFieldFor) {
    const std::string kept[] = {
        "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=5;WKST=SU",
        "RELATED-TO;RELTYPE=PARENT:parent@example",
        "X-FOO;X-PARAM=\"a:b\";OTHER=c:some value\\, with comma",
        "ATTACH;FMTTYPE=text/plain:https://example.com/a",
        "PRIORITY:3",
        "CATEGORIES:Home\\,garden,Work",
        "DUE;TZID=America/New_York:20240310T120000",
        "CLASS:PRIVATE",
    };
    std::string lines;
    for (const std::string& k : kept) lines += k + "\r\n";
    lines += "SUMMARY:Water the plants\r\nSEQUENCE:3\r\nDTSTAMP:20240101T000000Z\r\n"
             "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:soon\r\nTRIGGER;RELATED=END:-PT15M\r\nEND:VALARM\r\n"
             "BEGIN:VALARM\r\nACTION:EMAIL\r\nDESCRIPTION:mail\r\nSUMMARY:s\r\nATTENDEE:mailto:a@example\r\n"
             "TRIGGER:-P1D\r\nEND:VALARM\r\n";
    const std::string override =
        "BEGIN:VTODO\r\nUID:task-1@example\r\nRECURRENCE-ID;TZID=America/New_York:20240312T120000\r\n"
        "DTSTAMP:20240101T000000Z\r\nSUMMARY:This once\r\nEND:VTODO\r\n";
    std::string text = File(lines, kNewYork);
    text.insert(text.rfind("END:VCALENDAR"), override);
    dev::TaskRecord task = OnlyTask(text);
    ASSERT_FALSE(task.ical.empty());
    EXPECT_EQ(task.categories, u"Home,garden, Work");

    const std::vector<std::string> same = LinesOf(dev::WriteIcalFile({task}, 1709600000));
    for (const std::string& k : kept) EXPECT_TRUE(Has(same, k)) << k;
    EXPECT_TRUE(Has(same, "TRIGGER;RELATED=END:-PT15M"));
    EXPECT_TRUE(Has(same, "ACTION:EMAIL"));
    EXPECT_TRUE(Has(same, "SUMMARY:This once"));
    EXPECT_EQ(Count(same, "BEGIN:VTIMEZONE"), 1);
    EXPECT_EQ(Count(same, "BEGIN:VTODO"), 2);
    EXPECT_EQ(Count(same, "DTSTAMP:"), 2);  // the override's own, as it came, and the master's
    EXPECT_TRUE(Has(same, "SEQUENCE:3"));

    struct Change {
        const char* what;
        void (*apply)(dev::TaskRecord& t);
        std::vector<std::string> gone, added;
    };
    const Change kChanges[] = {
        {"the subject", [](dev::TaskRecord& t) { t.subject = u"Water the garden"; },
         {"SUMMARY:Water the plants"}, {"SUMMARY:Water the garden"}},
        {"the due day", [](dev::TaskRecord& t) { t.due = Local(2024, 3, 20); },
         {"DUE;TZID=America/New_York:20240310T120000"}, {"DUE;VALUE=DATE:20240320"}},
        {"the reminder off: only that alarm goes", [](dev::TaskRecord& t) { t.reminderSet = false; },
         {"TRIGGER;RELATED=END:-PT15M"}, {"ACTION:EMAIL"}},
        {"the importance", [](dev::TaskRecord& t) { t.importance = olImportanceLow; }, {"PRIORITY:3"}, {"PRIORITY:9"}},
        {"the categories", [](dev::TaskRecord& t) { t.categories = u"Work"; },
         {"CATEGORIES:Home\\,garden,Work"}, {"CATEGORIES:Work"}},
    };
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        dev::TaskRecord changed = task;
        c.apply(changed);
        const std::vector<std::string> out = LinesOf(dev::WriteIcalFile({changed}, 1709600000));
        for (const std::string& g : c.gone) EXPECT_FALSE(Has(out, g)) << g;
        for (const std::string& a : c.added) EXPECT_TRUE(Has(out, a)) << a;
        EXPECT_TRUE(Has(out, "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=5;WKST=SU"));
        EXPECT_TRUE(Has(out, "X-FOO;X-PARAM=\"a:b\";OTHER=c:some value\\, with comma"));
    }
    // Completing and then uncompleting.
    dev::TaskRecord done = task;
    done.complete = true;
    done.completed = Local(2024, 3, 11);
    done.modified = 1710150000;
    const std::vector<std::string> completed = LinesOf(dev::WriteIcalFile({done}, 1709600000));
    EXPECT_TRUE(Has(completed, "STATUS:COMPLETED"));
    EXPECT_TRUE(Has(completed, "PERCENT-COMPLETE:100"));
    done.ical = dev::ReadIcalFile(dev::WriteIcalFile({done}, 1709600000)).tasks.at(0).ical;
    done.complete = false;
    done.completed.reset();
    const std::vector<std::string> reopened = LinesOf(dev::WriteIcalFile({done}, 1709600000));
    EXPECT_TRUE(Has(reopened, "STATUS:NEEDS-ACTION"));
    EXPECT_EQ(Count(reopened, "COMPLETED:"), 0);
    EXPECT_EQ(Count(reopened, "PERCENT-COMPLETE"), 0);
}

// The reminder's answers (RFC 9074): ACKNOWLEDGED on its alarm, a snooze alarm RELATED-TO it.
TEST_F(TaskIcal, TheRemindersAnswersFromTheAlarms) {
    const std::string reminder = "BEGIN:VALARM\r\nUID:alarm-1\r\nACTION:DISPLAY\r\nDESCRIPTION:r\r\n"
                                 "TRIGGER;VALUE=DATE-TIME:20270304T080000Z\r\n";
    const std::string snooze = "BEGIN:VALARM\r\nUID:alarm-2\r\nACTION:DISPLAY\r\nDESCRIPTION:r\r\n"
                               "RELATED-TO;RELTYPE=SNOOZE:alarm-1\r\nTRIGGER;VALUE=DATE-TIME:20270304T080500Z\r\n";
    struct Case {
        const char* what;
        std::string alarms;
        int64_t acknowledged, snoozed;
    };
    const int64_t at8 = 1804147200;  // 2027-03-04 08:00:00 UTC
    const Case kCases[] = {
        {"none", reminder + "END:VALARM\r\n", 0, 0},
        {"acknowledged", reminder + "ACKNOWLEDGED:20270304T080100Z\r\nEND:VALARM\r\n", at8 + 60, 0},
        {"snoozed", reminder + "ACKNOWLEDGED:20270304T080000Z\r\nEND:VALARM\r\n" + snooze + "END:VALARM\r\n", at8,
         at8 + 300},
        {"a snooze alarm acknowledged itself", reminder + "END:VALARM\r\n" + snooze +
             "ACKNOWLEDGED:20270304T080600Z\r\nEND:VALARM\r\n", 0, 0},
        {"a snooze alarm first is not the reminder", snooze + "END:VALARM\r\n" + reminder + "END:VALARM\r\n", 0,
         at8 + 300},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        dev::TaskRecord t = OnlyTask(File("UID:task-1@example\r\nSUMMARY:s\r\n" + c.alarms));
        EXPECT_TRUE(t.reminderSet);
        EXPECT_EQ(t.reminder, Local(2027, 3, 4, 9, 0));  // 08:00 UTC in Berlin
        EXPECT_EQ(t.reminderAcknowledged, c.acknowledged);
        EXPECT_EQ(t.reminderSnoozed, c.snoozed);
    }
}

TEST_F(TaskIcal, TheRemindersAnswersAreWrittenOnItsAlarm) {
    dev::TaskRecord t;
    t.uid = "task-9@murrelin";
    t.subject = u"Call Ann";
    t.reminderSet = true;
    t.reminder = Local(2027, 3, 4, 9, 0);
    t.modified = 1804147200;
    t.ical = dev::WriteIcalFile({t}, t.modified);
    // Kept with a further alarm of its own, which stays.
    t.ical.insert(t.ical.find("END:VTODO"), "BEGIN:VALARM\r\nACTION:EMAIL\r\nDESCRIPTION:m\r\nSUMMARY:m\r\n"
                                             "ATTENDEE:mailto:a@example\r\nTRIGGER:-P1D\r\nEND:VALARM\r\n");
    t.ical = dev::WriteIcalFile({t}, t.modified);
    struct Case {
        const char* what;
        int64_t acknowledged, snoozed;
        std::vector<std::string> present, absent;
    };
    const Case kCases[] = {
        {"dismissed", 1804147260, 0, {"ACKNOWLEDGED:20270304T080100Z"}, {"RELATED-TO;RELTYPE=SNOOZE:task-9@murrelin-reminder"}},
        {"snoozed", 1804147260, 1804147560,
         {"ACKNOWLEDGED:20270304T080100Z", "UID:task-9@murrelin-reminder", "RELATED-TO;RELTYPE=SNOOZE:task-9@murrelin-reminder",
          "TRIGGER;VALUE=DATE-TIME:20270304T080600Z"},
         {}},
        {"not answered", 0, 0, {}, {"ACKNOWLEDGED:20270304T080100Z", "RELATED-TO;RELTYPE=SNOOZE:task-9@murrelin-reminder"}},
    };
    dev::TaskRecord answered = t;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        answered.reminderAcknowledged = c.acknowledged;
        answered.reminderSnoozed = c.snoozed;
        const std::string file = dev::WriteIcalFile({answered}, answered.modified);
        const std::vector<std::string> lines = LinesOf(file);
        for (const std::string& l : c.present) EXPECT_TRUE(Has(lines, l)) << l << "\n" << file;
        for (const std::string& l : c.absent) EXPECT_FALSE(Has(lines, l)) << l << "\n" << file;
        EXPECT_TRUE(Has(lines, "ACTION:EMAIL"));
        EXPECT_EQ(Count(lines, "BEGIN:VALARM"), c.snoozed ? 3 : 2);
        // Read back, the answers are the same; the same answers write the same text.
        const dev::TaskRecord back = OnlyTask(file);
        EXPECT_EQ(back.reminderAcknowledged, c.acknowledged);
        EXPECT_EQ(back.reminderSnoozed, c.snoozed);
        EXPECT_EQ(back.reminder, t.reminder);
        EXPECT_EQ(dev::WriteIcalFile({answered}, answered.modified), file);
        answered.ical = back.ical;  // the next answer goes over the text this one left
    }
}

TEST_F(TaskIcal, ABrokenFileNamesItsLineAndGivesNoTask) {
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    const std::string ok = "BEGIN:VTODO\r\nUID:a\r\nSUMMARY:fine\r\nEND:VTODO\r\n";
    const Case kCases[] = {
        {"cut short", "BEGIN:VCALENDAR\r\n" + ok + "BEGIN:VTODO\r\nUID:b\r\n", "line 6: BEGIN:VTODO has no END"},
        {"a line that is no content line", "BEGIN:VCALENDAR\r\n" + ok + "BEGIN:VTODO\r\nUID:b\r\nNOCOLON\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
         "line 8: this is not an iCalendar content line"},
        {"a value libical cannot read", "BEGIN:VCALENDAR\r\n" + ok + "BEGIN:VTODO\r\nUID:b\r\nDUE:soon\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
         "line 8: libical cannot read this line"},
        {"a task without a UID", "BEGIN:VCALENDAR\r\n" + ok + "BEGIN:VTODO\r\nSUMMARY:x\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
         "line 6: the task has no UID"},
        {"one UID twice", "BEGIN:VCALENDAR\r\n" + ok + ok + "END:VCALENDAR\r\n", "line 6: the UID a is given to a second task"},
        {"a folded line counts where it starts",
         "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:a\r\nSUMMARY:long\r\n  folded\r\nDUE:so\r\n on\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
         "line 6: libical cannot read this line"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        dev::IcalFile f = dev::ReadIcalFile(c.text);
        EXPECT_EQ(f.error.rfind(c.error, 0), 0u) << f.error;
        EXPECT_TRUE(f.tasks.empty());
    }
    // Components that are not tasks are counted and skipped; time zones are used, not counted.
    dev::IcalFile mixed = dev::ReadIcalFile("BEGIN:VCALENDAR\r\n" + std::string(kNewYork) +
                                            "BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20240101T000000Z\r\nEND:VEVENT\r\n"
                                            "BEGIN:VJOURNAL\r\nUID:j\r\nEND:VJOURNAL\r\n" + ok + "END:VCALENDAR\r\n");
    EXPECT_EQ(mixed.error, "");
    EXPECT_EQ(mixed.tasks.size(), 1u);
    EXPECT_EQ(mixed.skipped, 2);
}

}  // namespace
