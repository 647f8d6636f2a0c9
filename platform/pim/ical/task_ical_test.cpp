// The task ⇄ VTODO mapping, by tables of files and the fields they give, and of device changes
// and the lines they change.
#include "pim/ical/task_ical.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <libical/ical.h>

#include "kernel/clock.h"
#include "pim/ical/ical_text.h"

namespace {

// Berlin's rules (as a POSIX zone, so that no zone files are needed) for the test's scope.
class TaskIcal : public ::testing::Test {
protected:
    // The old value of TZ is put by before it is replaced, so that the tests can compare local
    // times with fixed numbers whatever zone the machine runs in.
    void SetUp() override {
        // The value is copied into a string at once, because the storage getenv points to may
        // change with the next setenv. An unset TZ leaves saved_ without a value, which is not the
        // same as an empty TZ.
        if (const char* old = getenv("TZ")) saved_ = old;
        // POSIX counts offsets west of Greenwich, so CET-1 is UTC+1. Summer time runs from the
        // last Sunday of March to the last Sunday of October, when it ends at 03:00.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        // setenv changes the environment alone; tzset makes the C library take the new rules.
        tzset();
    }
    // This also undoes what a test set with UseZone, so that no zone leaks into the next test.
    void TearDown() override {
        // A TZ that was unset has to be removed again, since an empty TZ can mean UTC instead of
        // the system's zone.
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // No value means that TZ was not set when the test began.
    std::optional<std::string> saved_;
};

// The zone holds for the whole process until the next call or TearDown, so a test that loops over
// cases has to set it again in each round.
void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// A device date: a local day and time.
DATE Local(int y, int mo, int d, int h = 0, int mi = 0) {
    // 25569 is the day number of 1970-01-01 in a DATE, whose days count from 1899-12-30.
    // Local(2024, 3, 5, 8) is 25569 + 19787 days and a third, so 45356.333. No zone comes into it:
    // the fields are taken as wall-clock time.
    return 25569.0 + double(dev::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60) / 86400.0;
}

// The US rules: summer time from the second Sunday of March to the first Sunday of November. On
// 2024-03-10, the day of the change, noon is already at -0400, so 16:00 UTC and 17:00 in Berlin,
// which is still on winter time.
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

// The checks are EXPECTs because an ASSERT cannot be used in a function that returns a value.
dev::TaskRecord OnlyTask(const std::string& text) {
    dev::IcalFile f = dev::ReadIcalFile(text);
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.tasks.size(), 1u);
    // A file that gave no task yields an empty record, so that the caller's checks fail one by one
    // instead of front() being called on an empty vector.
    return f.tasks.empty() ? dev::TaskRecord{} : f.tasks.front();
}

// The unfolded content lines of a written file.
std::vector<std::string> LinesOf(const std::string& file) {
    // The file is parsed again and each component's text is split at LF, so a test compares
    // content lines without having to know where the writer folded them.
    std::vector<std::string> lines;
    // The loop runs over a data member of the temporary result, which keeps that whole result
    // alive until the loop ends. Through a function returning a reference it would not be sure to
    // live that long.
    for (const dev::TextComponent& c : dev::ReadCalendarText(file).components) {
        std::istringstream in(c.Text());
        for (std::string line; std::getline(in, line);) {
            // getline takes away the LF but leaves the CR of a CRLF, which would make each
            // comparison with a plain line fail.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    return lines;
}

// Matches at the start of a line, so the prefix decides how much is counted: "DUE" takes in both
// "DUE:" and "DUE;VALUE=DATE:", while "COMPLETED:" leaves out "STATUS:COMPLETED".
int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The whole line has to be equal, parameters and escapes included, which is how the tests tell a
// line that was kept from one that was written anew with the same meaning.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every case is read in the fixture's Berlin zone, so a time given in UTC comes out one hour later
// in winter and two in summer.
TEST_F(TaskIcal, EachFieldFromAVtodo) {
    struct Case {
        const char* what;
        std::string lines, zones;
        // A plain function pointer is enough because the lambdas of the table capture nothing.
        void (*check)(const dev::TaskRecord& t);
    };
    const Case kCases[] = {
        {"texts with escapes", "SUMMARY:Milk\\, eggs\\; bread\r\nDESCRIPTION:two\\nlines\r\n", "",
         [](const dev::TaskRecord& t) {
             // The backslashes before the comma and the semicolon belong to the iCalendar text and
             // are gone from the field; the escaped n below becomes a real line feed.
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
             // 08:00 UTC on 1 June is 10:00 in Berlin's summer time.
             EXPECT_EQ(t.start, Local(2024, 6, 1, 10, 0));
             // The file has no DUE: a day and two hours after the start is 2 June 10:00 UTC, which
             // is 12:00 local.
             EXPECT_EQ(t.due, Local(2024, 6, 2, 12, 0));
         }},
        {"an alarm before the due", "DUE:20240601T100000Z\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n"
                                    "TRIGGER;RELATED=END:-PT15M\r\nEND:VALARM\r\n", "",
         [](const dev::TaskRecord& t) {
             EXPECT_TRUE(t.reminderSet);
             // The due is 12:00 local, and RELATED=END counts the trigger from it: 15 minutes
             // before gives 11:45.
             EXPECT_EQ(t.reminder, Local(2024, 6, 1, 11, 45));
         }},
        {"an alarm before a DATE due", "DUE;VALUE=DATE:20270105\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n"
                                       "TRIGGER;RELATED=END:-PT15M\r\nEND:VALARM\r\n", "",
         [](const dev::TaskRecord& t) { EXPECT_EQ(t.reminder, Local(2027, 1, 4, 23, 45)); }},
        {"an alarm after a start in a zone", "DTSTART;TZID=America/New_York:20240310T090000\r\nBEGIN:VALARM\r\n"
                                             "ACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:PT1H\r\nEND:VALARM\r\n", kNewYork,
         [](const dev::TaskRecord& t) { EXPECT_EQ(t.reminder, Local(2024, 3, 10, 15, 0)); }},
        {"a relative alarm without its anchor", "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n", "",
         [](const dev::TaskRecord& t) {
             // The alarm has no due or start to count from. The reminder is on all the same but
             // has no time, so code that finds reminderSet must still test reminder before using
             // it.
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
             // The field holds the local day at midnight, without the time of day, so the day
             // depends on the zone the file is read in.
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
             // 2023-12-31 12:00 UTC, from LAST-MODIFIED, although the DTSTAMP is twelve hours
             // later.
             EXPECT_EQ(t.modified, 1704024000);
             EXPECT_EQ(t.created, 1701388800);
         }},
        {"DTSTAMP stands for a missing LAST-MODIFIED", "DTSTAMP:20240101T000000Z\r\n", "",
         [](const dev::TaskRecord& t) {
             // 2024-01-01 00:00 UTC, the DTSTAMP itself; a missing SEQUENCE reads as 0.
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
    // The record has no kept iCalendar text, so all the lines are made from its fields.
    dev::TaskRecord t;
    t.uid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // Each of the 60 characters takes three octets in UTF-8. With "SUMMARY:" and the first words
    // that is at least 198 octets, so the line must be folded twice or more, with many chances to
    // cut a character.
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
    // Goes through the raw file from one CRLF to the next, since LinesOf would already have undone
    // the folds that are checked here.
    while (at < file.size()) {
        const size_t end = file.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        // The limit of 75 octets does not count the line end, and end - at leaves it out too.
        EXPECT_LE(end - at, 75u);
        // A line that begins with a space continues the one before it. The octet after that space
        // is then the first one behind the fold.
        if (end + 2 < file.size() && file[end + 2] == ' ') {
            // The octets of a UTF-8 character after its first have 10 as their top bits. 日 is E6
            // 97 A5: a fold before 97 would show here, as 0x97 & 0xC0 is 0x80, while E6 gives
            // 0xC0.
            EXPECT_NE(static_cast<unsigned char>(file[end + 3]) & 0xC0, 0x80) << "a fold inside a character";
        }
        EXPECT_EQ(file.substr(at, end - at).find('\n'), std::string::npos);
        at = end + 2;
    }
    const std::vector<std::string> lines = LinesOf(file);
    EXPECT_TRUE(Has(lines, "PRODID:-//Murrelin//Murrelin task store//EN"));
    // "DUE" has no colon because the line carries a parameter, DUE;VALUE=DATE. Properties such as
    // these may occur once at most in a VTODO.
    for (const char* once : {"UID:", "DTSTAMP:", "CREATED:", "LAST-MODIFIED:", "SEQUENCE:", "SUMMARY:", "DUE", "STATUS:"})
        EXPECT_EQ(Count(lines, once), 1) << once;
    EXPECT_TRUE(Has(lines, "UID:0f8fad5b-d9cb-469f-a165-70867728950e"));
    // A due at midnight in a task without a start is written as a DATE, so it names the same day
    // in every zone.
    EXPECT_TRUE(Has(lines, "DUE;VALUE=DATE:20240305"));
    // The comma and space that part the categories in the field become a bare comma in the line.
    EXPECT_TRUE(Has(lines, "CATEGORIES:Home,Errands"));
    EXPECT_TRUE(Has(lines, "PRIORITY:1"));
    EXPECT_TRUE(Has(lines, "STATUS:COMPLETED"));
    EXPECT_TRUE(Has(lines, "PERCENT-COMPLETE:100"));
    EXPECT_TRUE(Has(lines, "SEQUENCE:2"));
    // 08:00 in Berlin on 5 March is 07:00 UTC, as summer time has not begun. Unlike the due, the
    // reminder is a point in time and goes out in UTC.
    EXPECT_TRUE(Has(lines, "TRIGGER;VALUE=DATE-TIME:20240305T070000Z"));
    EXPECT_TRUE(Has(lines, "ACTION:DISPLAY"));
    // What was written reads back as the same fields.
    dev::TaskRecord back = OnlyTask(file);
    // The task read back carries a text and t has none, so the two are compared by their fields.
    EXPECT_TRUE(dev::SameFields(back, t)) << dev::WriteIcalFile({back}, 0);
    // A control character in a text would make the file invalid: it goes out as U+FFFD.
    dev::TaskRecord controls = t;
    // The space after \x1b ends the escape: a hex digit there would be taken into it. "\there" is
    // a tab and "here", and the tab has to come through unchanged.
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
    // Three of these lines do have a field: PRIORITY, CATEGORIES and DUE. They must come back
    // letter for letter while the field is unchanged. PRIORITY:3 reads as high, and high written
    // anew is PRIORITY:1, so a 3 in the output proves that the old line was used.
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
    // The override has the UID of the master, and its RECURRENCE-ID is what keeps it from being
    // refused as a second task with one UID.
    const std::string override =
        "BEGIN:VTODO\r\nUID:task-1@example\r\nRECURRENCE-ID;TZID=America/New_York:20240312T120000\r\n"
        "DTSTAMP:20240101T000000Z\r\nSUMMARY:This once\r\nEND:VTODO\r\n";
    std::string text = File(lines, kNewYork);
    // rfind finds the end of the calendar, so the override comes after the complete master.
    text.insert(text.rfind("END:VCALENDAR"), override);
    dev::TaskRecord task = OnlyTask(text);
    // The rest of the test writes over this kept text; without it there would be nothing to
    // compare.
    ASSERT_FALSE(task.ical.empty());
    // The comma without a space belongs to the category "Home,garden"; the comma with a space
    // parts it from "Work".
    EXPECT_EQ(task.categories, u"Home,garden, Work");

    const std::vector<std::string> same = LinesOf(dev::WriteIcalFile({task}, 1709600000));
    for (const std::string& k : kept) EXPECT_TRUE(Has(same, k)) << k;
    EXPECT_TRUE(Has(same, "TRIGGER;RELATED=END:-PT15M"));
    EXPECT_TRUE(Has(same, "ACTION:EMAIL"));
    EXPECT_TRUE(Has(same, "SUMMARY:This once"));
    // The master's DUE and the override's RECURRENCE-ID both name the zone, and its definition
    // still goes out once.
    EXPECT_EQ(Count(same, "BEGIN:VTIMEZONE"), 1);
    EXPECT_EQ(Count(same, "BEGIN:VTODO"), 2);
    EXPECT_EQ(Count(same, "DTSTAMP:"), 2);  // the override's own, as it came, and the master's
    EXPECT_TRUE(Has(same, "SEQUENCE:3"));

    struct Change {
        const char* what;
        void (*apply)(dev::TaskRecord& t);
        // Lines the change must remove, and lines that must be there afterwards, whether new or,
        // like the e-mail alarm, left alone.
        std::vector<std::string> gone, added;
    };
    // The changed due is written as a DATE because this task has no DTSTART whose form it would
    // have to take.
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
        // Each change starts from the task as read, so that one case does not see the edits of
        // another.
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
    // Reading the written file back gives the text a store would hold now, with its COMPLETED and
    // PERCENT-COMPLETE lines. Reopening over the first text would not test that they are removed.
    // at(0) throws if the file gave no task.
    done.ical = dev::ReadIcalFile(dev::WriteIcalFile({done}, 1709600000)).tasks.at(0).ical;
    done.complete = false;
    done.completed.reset();
    const std::vector<std::string> reopened = LinesOf(dev::WriteIcalFile({done}, 1709600000));
    EXPECT_TRUE(Has(reopened, "STATUS:NEEDS-ACTION"));
    // With the colon and from the start of the line, this counts the COMPLETED property and not a
    // STATUS of that name.
    EXPECT_EQ(Count(reopened, "COMPLETED:"), 0);
    EXPECT_EQ(Count(reopened, "PERCENT-COMPLETE"), 0);
}

// The reminder's answers (RFC 9074): ACKNOWLEDGED on its alarm, a snooze alarm RELATED-TO it.
TEST_F(TaskIcal, TheRemindersAnswersFromTheAlarms) {
    // The END:VALARM is left off, so that a case can add ACKNOWLEDGED inside the alarm before
    // closing it.
    const std::string reminder = "BEGIN:VALARM\r\nUID:alarm-1\r\nACTION:DISPLAY\r\nDESCRIPTION:r\r\n"
                                 "TRIGGER;VALUE=DATE-TIME:20270304T080000Z\r\n";
    // The snooze alarm names the reminder by that alarm's UID and rings five minutes after it.
    const std::string snooze = "BEGIN:VALARM\r\nUID:alarm-2\r\nACTION:DISPLAY\r\nDESCRIPTION:r\r\n"
                               "RELATED-TO;RELTYPE=SNOOZE:alarm-1\r\nTRIGGER;VALUE=DATE-TIME:20270304T080500Z\r\n";
    struct Case {
        const char* what;
        std::string alarms;
        // Seconds since 1970 in UTC, with 0 for no such answer: when the reminder was
        // acknowledged, and when a snoozed one rings again.
        int64_t acknowledged, snoozed;
    };
    const int64_t at8 = 1804147200;  // 2027-03-04 08:00:00 UTC
    // The snoozed time is the trigger of the snooze alarm, at8 + 300, not the moment of the
    // answer. A snooze alarm that was itself acknowledged is over and counts for neither value.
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
        // The task's UID is given here because the alarms have "UID:" lines of their own, which
        // keep File from adding one.
        dev::TaskRecord t = OnlyTask(File("UID:task-1@example\r\nSUMMARY:s\r\n" + c.alarms));
        EXPECT_TRUE(t.reminderSet);
        // The same in each case, even when the snooze alarm comes first in the file: its 09:05
        // must not be taken for the reminder.
        EXPECT_EQ(t.reminder, Local(2027, 3, 4, 9, 0));  // 08:00 UTC in Berlin
        EXPECT_EQ(t.reminderAcknowledged, c.acknowledged);
        EXPECT_EQ(t.reminderSnoozed, c.snoozed);
    }
}

// Writes the answers over a kept text and reads them back. The text has a second alarm, which must
// outlast every answer.
TEST_F(TaskIcal, TheRemindersAnswersAreWrittenOnItsAlarm) {
    dev::TaskRecord t;
    t.uid = "task-9@murrelin";
    t.subject = u"Call Ann";
    t.reminderSet = true;
    t.reminder = Local(2027, 3, 4, 9, 0);
    t.modified = 1804147200;
    // Gives the task a kept text, so that the answers below are worked into an existing alarm
    // instead of a task written for the first time.
    t.ical = dev::WriteIcalFile({t}, t.modified);
    // Kept with a further alarm of its own, which stays.
    t.ical.insert(t.ical.find("END:VTODO"), "BEGIN:VALARM\r\nACTION:EMAIL\r\nDESCRIPTION:m\r\nSUMMARY:m\r\n"
                                             "ATTENDEE:mailto:a@example\r\nTRIGGER:-P1D\r\nEND:VALARM\r\n");
    // Written once more, so that the added alarm has gone through the writer and the kept text has
    // the form the later writes start from.
    t.ical = dev::WriteIcalFile({t}, t.modified);
    struct Case {
        const char* what;
        int64_t acknowledged, snoozed;
        std::vector<std::string> present, absent;
    };
    // 1804147260 is 08:01:00 UTC, a minute after the reminder, and 1804147560 is 08:06:00. The
    // reminder's alarm is named by the task's UID with "-reminder" after it, and the snooze alarm
    // refers to that name.
    const Case kCases[] = {
        {"dismissed", 1804147260, 0, {"ACKNOWLEDGED:20270304T080100Z"}, {"RELATED-TO;RELTYPE=SNOOZE:task-9@murrelin-reminder"}},
        {"snoozed", 1804147260, 1804147560,
         {"ACKNOWLEDGED:20270304T080100Z", "UID:task-9@murrelin-reminder", "RELATED-TO;RELTYPE=SNOOZE:task-9@murrelin-reminder",
          "TRIGGER;VALUE=DATE-TIME:20270304T080600Z"},
         {}},
        {"not answered", 0, 0, {}, {"ACKNOWLEDGED:20270304T080100Z", "RELATED-TO;RELTYPE=SNOOZE:task-9@murrelin-reminder"}},
    };
    // Declared outside the loop because the cases build on one another: snoozing goes over a
    // dismissed reminder, and the last case has to take away the lines both left. Their order
    // matters.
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
        // The reminder and the e-mail alarm, and the snooze alarm as a third while there is one.
        EXPECT_EQ(Count(lines, "BEGIN:VALARM"), c.snoozed ? 3 : 2);
        // Read back, the answers are the same; the same answers write the same text.
        const dev::TaskRecord back = OnlyTask(file);
        EXPECT_EQ(back.reminderAcknowledged, c.acknowledged);
        EXPECT_EQ(back.reminderSnoozed, c.snoozed);
        EXPECT_EQ(back.reminder, t.reminder);
        // An equal result on a second write means that nothing in the text depends on the call, so
        // unchanged answers do not look like an edit.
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
        // rfind with position 0 tests the start of the message, so the reader may say more after
        // it.
        EXPECT_EQ(f.error.rfind(c.error, 0), 0u) << f.error;
        // The sound task before the fault is dropped too: an import gets the whole file or
        // nothing.
        EXPECT_TRUE(f.tasks.empty());
    }
    // Components that are not tasks are counted and skipped; time zones are used, not counted.
    dev::IcalFile mixed = dev::ReadIcalFile("BEGIN:VCALENDAR\r\n" + std::string(kNewYork) +
                                            "BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20240101T000000Z\r\nEND:VEVENT\r\n"
                                            "BEGIN:VJOURNAL\r\nUID:j\r\nEND:VJOURNAL\r\n" + ok + "END:VCALENDAR\r\n");
    EXPECT_EQ(mixed.error, "");
    EXPECT_EQ(mixed.tasks.size(), 1u);
    // The VEVENT and the VJOURNAL; the VTIMEZONE is not in the number.
    EXPECT_EQ(mixed.skipped, 2);
}

// The device holds local times of the zone a file was read in; a field it did not change goes
// out as it came, whatever the zone of the export.
TEST_F(TaskIcal, ExportInAnotherZoneKeepsUnchangedTimes) {
    struct Case {
        const char* what;
        std::string lines, zones;
        std::vector<std::string> kept;
    };
    // The local fields differ between the two zones. 2024-03-15 23:30 UTC, for example, is read as
    // 16 March 08:30 at UTC+9; taken for New York time at export, that would be 12:30 UTC on the
    // 16th. The line survives because the field is compared with what the text gave when it was
    // read.
    const Case kCases[] = {
        {"DUE in UTC", "DUE:20240315T233000Z\r\n", "", {"DUE:20240315T233000Z"}},
        {"DUE with a TZID", "DUE;TZID=America/New_York:20240310T120000\r\n", kNewYork,
         {"DUE;TZID=America/New_York:20240310T120000"}},
        {"DTSTART and DURATION", "DTSTART:20240601T080000Z\r\nDURATION:P1DT2H\r\n", "",
         {"DTSTART:20240601T080000Z", "DURATION:P1DT2H"}},
        {"a floating DUE", "DUE:20240601T230000\r\n", "", {"DUE:20240601T230000"}},
        {"DTSTART with a TZID and DUE in UTC",
         "DTSTART;TZID=America/New_York:20240310T090000\r\nDUE:20240311T020000Z\r\n", kNewYork,
         {"DTSTART;TZID=America/New_York:20240310T090000", "DUE:20240311T020000Z"}},
        {"an absolute alarm", "DUE;VALUE=DATE:20240601\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n"
                              "TRIGGER;VALUE=DATE-TIME:20240531T230000Z\r\nEND:VALARM\r\n", "",
         {"TRIGGER;VALUE=DATE-TIME:20240531T230000Z"}},
        {"completed late in the day", "STATUS:COMPLETED\r\nCOMPLETED:20240402T223000Z\r\n", "",
         {"COMPLETED:20240402T223000Z"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Set in every round, since the round before ended in the New York zone. Both zones are
        // POSIX rules: JST-9 is UTC+9 without summer time.
        UseZone("JST-9");
        const dev::TaskRecord task = OnlyTask(File(c.lines, c.zones));
        // The zone changes between reading and writing, as when a device has travelled in between.
        UseZone("EST5EDT,M3.2.0,M11.1.0");
        const std::vector<std::string> out = LinesOf(dev::WriteIcalFile({task}, 1709600000));
        for (const std::string& k : c.kept) EXPECT_TRUE(Has(out, k)) << k;
        EXPECT_EQ(Count(out, "X-MURRELIN"), 0);  // the note of the fields as read stays in the store
        // The device's own fields noted over a text read here (as a sync does): no change either.
        dev::TaskRecord again = OnlyTask(File(c.lines, c.zones));
        // The text was read in New York time, but the fields come from the reading at UTC+9.
        // Noting those makes the fields set next equal to the noted ones, so the writer finds no
        // change. Without the note, each time would look like an edit.
        again.ical = dev::KeptTextFor(again.ical, task);
        again.due = task.due, again.start = task.start, again.reminder = task.reminder, again.completed = task.completed;
        const std::vector<std::string> synced = LinesOf(dev::WriteIcalFile({again}, 1709600000));
        for (const std::string& k : c.kept) EXPECT_TRUE(Has(synced, k)) << k;
        // A change made in the new zone is written in it.
        dev::TaskRecord moved = task;
        moved.due = Local(2024, 7, 1);
        // Read back while the zone is still New York's, so the edited due must come out as the
        // same local date whether it was written as a DATE, in UTC or in the start's zone.
        EXPECT_EQ(OnlyTask(dev::WriteIcalFile({moved}, 1709600000)).due, moved.due);
    }
}

// Files that are valid are read, whatever they hold that the device has no field for.
TEST_F(TaskIcal, ValidFilesAreReadAndWhatTheyHoldIsKept) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> kept;
    };
    // The kept lines are compared letter for letter, even those whose values do not fit their
    // type: GEO:north stays as it is. The RRULE with a part of its own and the zone without a TZID
    // must not make the file unreadable.
    const Case kCases[] = {
        {"empty texts",
         File("SUMMARY:\r\nDESCRIPTION:\r\nCATEGORIES:\r\nLOCATION:\r\nCOMMENT:\r\nX-EMPTY:\r\n"),
         {"LOCATION:", "COMMENT:", "X-EMPTY:"}},
        {"an empty URL", File("SUMMARY:s\r\nURL:\r\n"), {"URL:"}},
        {"values libical would not take, in properties the device has no field for",
         File("GEO:north\r\nX-NUMBER;VALUE=INTEGER:many\r\nRRULE:FREQ=WEEKLY;X-NAME=Y\r\n"),
         {"GEO:north", "X-NUMBER;VALUE=INTEGER:many"}},
        {"a byte-order mark", "\xEF\xBB\xBF" + File("SUMMARY:marked\r\n"), {"SUMMARY:marked"}},
        {"a time zone without a TZID, beside a task",
         File("SUMMARY:zoned\r\n", "BEGIN:VTIMEZONE\r\nX-NAME:none\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                                    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"),
         {"SUMMARY:zoned"}},
        {"LF line ends", "BEGIN:VCALENDAR\nBEGIN:VTODO\nUID:lf\nSUMMARY:plain\nEND:VTODO\nEND:VCALENDAR\n",
         {"SUMMARY:plain"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const dev::TaskRecord task = OnlyTask(c.text);
        const std::vector<std::string> out = LinesOf(dev::WriteIcalFile({task}, 1709600000));
        for (const std::string& k : c.kept) EXPECT_TRUE(Has(out, k)) << k;
    }
    // An empty SUMMARY reads as an empty subject, the same as a missing one.
    EXPECT_EQ(OnlyTask(File("SUMMARY:\r\nDESCRIPTION:\r\n")).subject, u"");
    // The mark is three octets before BEGIN:VCALENDAR and must not become part of the first line.
    EXPECT_EQ(OnlyTask("\xEF\xBB\xBF" + File("SUMMARY:marked\r\n")).subject, u"marked");
}

TEST_F(TaskIcal, InvalidFilesAreRefusedWithTheirLine) {
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    std::string deep = "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:deep\r\n";
    for (int i = 0; i < 100000; ++i) deep += "BEGIN:X-A\r\n";
    for (int i = 0; i < 100000; ++i) deep += "END:X-A\r\n";
    deep += "END:VTODO\r\nEND:VCALENDAR\r\n";
    const Case kCases[] = {
        {"a VTODO in a VTODO", File("UID:outer\r\nSUMMARY:outer\r\nBEGIN:VTODO\r\nUID:inner\r\nEND:VTODO\r\n"), "line 7: a VTODO inside"},
        {"a VTODO in a VALARM",
         File("UID:outer\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nBEGIN:VTODO\r\nUID:inner\r\nEND:VTODO\r\nEND:VALARM\r\n"),
         "line 9: a VTODO inside"},
        {"a bare CR in a value", File("SUMMARY:one\rtwo\r\n"), "line 6: a carriage return inside a line"},
        {"a DATE that does not exist", File("DUE;VALUE=DATE:20241399\r\n"), "line 6: this date or time does not exist"},
        {"a time that does not exist", File("DTSTART:20240230T100000Z\r\n"), "line 6: this date or time does not exist"},
        {"an hour that does not exist", File("DUE:20240201T250000Z\r\n"), "line 6: this date or time does not exist"},
        {"an empty file", "", "line 1: the file holds no VCALENDAR"},
        {"only blank lines", "\r\n\r\n", "line 1: the file holds no VCALENDAR"},
        {"a VTODO without VCALENDAR", "BEGIN:VTODO\r\nUID:bare\r\nEND:VTODO\r\n", "line 1: BEGIN:VTODO outside any VCALENDAR"},
        {"components nested 100,000 deep", deep, "line 34: components nested more than 32 deep"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        dev::IcalFile f = dev::ReadIcalFile(c.text);
        EXPECT_EQ(f.error.rfind(c.error, 0), 0u) << f.error;
        EXPECT_TRUE(f.tasks.empty());
    }
}

// A UID is the task's name: it is compared and written exactly as it came.
TEST_F(TaskIcal, UidsAreKeptExactly) {
    // The first two UIDs differ by a space at the end alone. They must count as two tasks:
    // trimming would make them one UID given twice, and the file would be refused.
    const std::string text = "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:space@x \r\nSUMMARY:with a space\r\nEND:VTODO\r\n"
                             "BEGIN:VTODO\r\nUID:space@x\r\nSUMMARY:without\r\nEND:VTODO\r\n"
                             "BEGIN:VTODO\r\nUID:comma\\,in@x\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    dev::IcalFile f = dev::ReadIcalFile(text);
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(f.tasks.size(), 3u);
    EXPECT_EQ(f.tasks[0].uid, "space@x ");
    EXPECT_EQ(f.tasks[1].uid, "space@x");
    // The field holds the UID without its escape; the writer puts the backslash back, as the last
    // check shows.
    EXPECT_EQ(f.tasks[2].uid, "comma,in@x");
    const std::vector<std::string> out = LinesOf(dev::WriteIcalFile(f.tasks, 1709600000));
    EXPECT_TRUE(Has(out, "UID:space@x "));
    EXPECT_TRUE(Has(out, "UID:space@x"));
    EXPECT_TRUE(Has(out, "UID:comma\\,in@x"));
}

// One TZID given two definitions by two files: each task keeps its own.
TEST_F(TaskIcal, OneTzidWithTwoDefinitionsKeepsEachTasksOwn) {
    // Builds a zone with one fixed offset under the same name, so that the definition is all that
    // tells the two apart.
    auto office = [](const char* offset) {
        return std::string("BEGIN:VTIMEZONE\r\nTZID:Office\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:") +
               offset + "\r\nTZOFFSETTO:" + offset + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    };
    const dev::TaskRecord paris = OnlyTask(File("UID:paris\r\nDUE;TZID=Office:20240601T120000\r\n", office("+0100")));
    const dev::TaskRecord seattle = OnlyTask(File("UID:seattle\r\nDUE;TZID=Office:20240601T120000\r\n", office("-0800")));
    EXPECT_EQ(paris.due, Local(2024, 6, 1, 13, 0));     // 11:00Z in Berlin's summer
    EXPECT_EQ(seattle.due, Local(2024, 6, 1, 22, 0));   // 20:00Z
    // A copy under another UID whose kept text still says paris. The UID written has to be the
    // field's, or reading the result back would fail on one UID given twice.
    dev::TaskRecord alsoParis = paris;  // the same definition once
    alsoParis.uid = "paris-2";
    // The first task's zone keeps the name Office. The second definition differs and becomes
    // Office-2, and the third task shares the first, so three tasks need two zones.
    const std::string both = dev::WriteIcalFile({paris, seattle, alsoParis}, 1709600000);
    const std::vector<std::string> lines = LinesOf(both);
    EXPECT_EQ(Count(lines, "BEGIN:VTIMEZONE"), 2);
    EXPECT_TRUE(Has(lines, "TZID:Office"));
    EXPECT_TRUE(Has(lines, "TZID:Office-2"));
    dev::IcalFile back = dev::ReadIcalFile(both);
    ASSERT_EQ(back.error, "");
    ASSERT_EQ(back.tasks.size(), 3u);
    // The due dates match when each renamed TZID is also changed in the lines that use it; a DUE
    // left at Office would shift the second task by nine hours.
    EXPECT_EQ(back.tasks[0].due, paris.due);
    EXPECT_EQ(back.tasks[1].due, seattle.due);
    EXPECT_EQ(back.tasks[2].due, paris.due);
}

// A wall-clock time of a zone that does not occur takes the offset from before the gap; one that
// occurs twice is the first (RFC 5545, 3.3.5). Checked against the host's zone database: each
// zone's VTIMEZONE as libical makes it from that database, each of its changes of 2024 found by
// the C library in the same database.
TEST_F(TaskIcal, TimesInGapsAndOverlapsFollowTheRfc) {
    const char* kZones[] = {"America/New_York", "Europe/Berlin",  "Australia/Lord_Howe", "America/Santiago",
                            "Pacific/Auckland", "Europe/London",  "America/St_Johns",    "Asia/Tehran",
                            "America/Havana",   "Africa/Casablanca", "Australia/Adelaide", "Pacific/Chatham"};
    // Counts the changes found, so that the test cannot pass by having checked none.
    int transitions = 0;
    for (const char* name : kZones) {
        SCOPED_TRACE(name);
        icaltimezone* builtin = icaltimezone_get_builtin_timezone(name);
        ASSERT_NE(builtin, nullptr);
        // libical hands out a buffer it reuses later, so the text is copied into a string here.
        std::string vtimezone = icalcomponent_as_ical_string(icaltimezone_get_component(builtin));
        // The zone gets the short name that the DUE lines below use, whatever TZID libical gave
        // it. The search stops at the first TZID line, the one of the zone itself.
        const size_t tzid = vtimezone.find("TZID:");
        ASSERT_NE(tzid, std::string::npos);
        vtimezone.replace(tzid, vtimezone.find("\r\n", tzid) - tzid, "TZID:Zone");
        // The changes of offset in 2024, from the C library reading the same database.
        UseZone((std::string(":") + name).c_str());
        // Seconds east of UTC at a moment, in the zone set at the time of the call. All calls must
        // come before the switch to UTC0 below.
        auto offsetAt = [](time_t t) {
            struct tm local {};
            localtime_r(&t, &local);
            return int64_t(local.tm_gmtoff);
        };
        struct Expected {
            // wall is the wall-clock time counted as if it were UTC, and utc the moment it must be
            // read as.
            int64_t wall, utc;
        };
        std::vector<Expected> expected;
        // From 2024-01-01 to 2025-01-01 UTC, an hour at a time. An hour with the same offset at
        // both ends is passed over.
        for (time_t t = 1704067200; t < 1735689600; t += 3600) {
            const int64_t o1 = offsetAt(t), o2 = offsetAt(t + 3600);
            if (o1 == o2) continue;
            time_t low = t, high = t + 3600;  // the first second of the new offset
            // low keeps the old offset and high the new one throughout. Once they are a second
            // apart, high is the first second of the new offset.
            while (high - low > 1) {
                const time_t mid = low + (high - low) / 2;
                (offsetAt(mid) == o1 ? low : high) = mid;
            }
            const int64_t change = high;
            // Half the size of the change puts the tested time in the middle of the gap or
            // overlap, also where the clock moves by 30 minutes instead of an hour.
            const int64_t half = (o2 > o1 ? o2 - o1 : o1 - o2) / 2;
            // New York in March: the change is at 07:00 UTC, from -5 to -4 hours, and 02:30 does
            // not occur; with the offset before, it is 07:30 UTC. In November the change is at
            // 06:00 UTC, and 01:30 occurs twice; the first, still at -4, is 05:30 UTC.
            if (o2 > o1)
                expected.push_back({change + o1 + half, change + o1 + half - o1});  // the gap: the offset before
            else
                expected.push_back({change + o2 + half, change + o2 + half - o1});  // the overlap: the first
            // A time that occurs once, to show that the new offset is in use after the change.
            expected.push_back({change + o2 + 7200, change + 7200});                // two hours after
            ++transitions;
        }
        // Has to come after the offsets are collected, as offsetAt reads the same process-wide
        // zone.
        UseZone("UTC0");  // the device's local times are then UTC
        for (const Expected& e : expected) {
            SYSTEMTIME st{};
            // wall becomes calendar fields without any zone, to be written as the digits of a DUE.
            ASSERT_TRUE(dev::SystemTimeFromMilliseconds(e.wall * 1000, st));
            char wall[32];
            std::snprintf(wall, sizeof wall, "%04u%02u%02uT%02u%02u%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                          st.wSecond);
            SCOPED_TRACE(wall);
            const dev::TaskRecord t = OnlyTask(File(std::string("DUE;TZID=Zone:") + wall + "\r\n", vtimezone));
            ASSERT_TRUE(t.due);
            // A DATE holds the time as a fraction of a day, which need not come out at a whole
            // second, so it is rounded before the comparison.
            EXPECT_EQ(std::llround((*t.due - 25569.0) * 86400.0), e.utc);
        }
    }
    // A lower bound and not an exact number, because the changes of a zone depend on the host's
    // database.
    EXPECT_GE(transitions, 16);
}

// A due edited on the device takes the form of the task's start (RFC 5545 wants DUE in DTSTART's
// value type, and not before it); a relative alarm stays relative when the reminder moves with
// its anchor, and is written absolute when it does not.
TEST_F(TaskIcal, ADueEditedBesideAStartTakesItsForm) {
    struct Case {
        const char* what;
        std::string lines, zones;
        DATE due;
        std::vector<std::string> present, gone;
    };
    // Midnight of 20 March in Berlin is 19:00 on the 19th in New York, so the written day differs
    // from the device's. A DURATION goes when a DUE is written, as a VTODO may not have both. In
    // the last case midnight of 20 May is 22:00 UTC on the 19th, and the start is drawn back to
    // that same time.
    const Case kCases[] = {
        {"a start in a zone", "DTSTART;TZID=America/New_York:20240310T090000\r\nDUE;TZID=America/New_York:20240311T170000\r\n",
         kNewYork, Local(2024, 3, 20), {"DUE;TZID=America/New_York:20240319T190000", "DTSTART;TZID=America/New_York:20240310T090000"},
         {"DUE;VALUE=DATE:20240320"}},
        {"a start in UTC and a duration", "DTSTART:20240601T080000Z\r\nDURATION:PT1H\r\n", "", Local(2024, 6, 5, 12, 0),
         {"DUE:20240605T100000Z", "DTSTART:20240601T080000Z"}, {"DURATION:PT1H"}},
        {"a floating start", "DTSTART:20240601T080000\r\n", "", Local(2024, 6, 5, 12, 0), {"DUE:20240605T120000"}, {}},
        {"a start that is a DATE", "DTSTART;VALUE=DATE:20240601\r\n", "", Local(2024, 6, 5), {"DUE;VALUE=DATE:20240605"}, {}},
        {"a due before the start moves the start", "DTSTART:20240601T080000Z\r\n", "", Local(2024, 5, 20),
         {"DUE:20240519T220000Z", "DTSTART:20240519T220000Z"}, {"DTSTART:20240601T080000Z"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        dev::TaskRecord task = OnlyTask(File(c.lines, c.zones));
        task.due = c.due;
        const std::vector<std::string> out = LinesOf(dev::WriteIcalFile({task}, 1709600000));
        for (const std::string& p : c.present) EXPECT_TRUE(Has(out, p)) << p;
        for (const std::string& g : c.gone) EXPECT_FALSE(Has(out, g)) << g;
        EXPECT_EQ(Count(out, "DUE"), 1);
        if (c.zones.empty()) {
            EXPECT_EQ(Count(out, "DTSTART"), 1);  // a zone's own rules have DTSTARTs too
        }
        // Whatever form the due took, reading it gives the day and time set on the device.
        EXPECT_EQ(OnlyTask(dev::WriteIcalFile({task}, 1709600000)).due, c.due);
    }

    const std::string relative = File("DUE:20240601T100000Z\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n"
                                      "TRIGGER;RELATED=END:-PT15M\r\nEND:VALARM\r\n");
    dev::TaskRecord task = OnlyTask(relative);
    ASSERT_EQ(task.reminder, Local(2024, 6, 1, 11, 45));
    // The due moves from 1 June 12:00 to midnight of 3 June while the reminder field stays at 1
    // June 11:45. The checks below use both this state and one with the reminder moved too.
    task.due = Local(2024, 6, 3);
    // The reminder moves with the due: the trigger stays relative.
    EXPECT_EQ(dev::ReminderOfKeptAlarm(task), Local(2024, 6, 2, 23, 45));
    dev::TaskRecord moved = task;
    // The writer does not move the reminder itself; the caller sets it to what the alarm names for
    // the new due.
    moved.reminder = dev::ReminderOfKeptAlarm(task);
    EXPECT_TRUE(Has(LinesOf(dev::WriteIcalFile({moved}, 1709600000)), "TRIGGER;RELATED=END:-PT15M"));
    // Left where it was, the reminder is no longer what the trigger names: it goes out absolute.
    const std::vector<std::string> kept = LinesOf(dev::WriteIcalFile({task}, 1709600000));
    EXPECT_FALSE(Has(kept, "TRIGGER;RELATED=END:-PT15M"));
    // The old reminder, 11:45 in Berlin's summer time, as 09:45 UTC.
    EXPECT_TRUE(Has(kept, "TRIGGER;VALUE=DATE-TIME:20240601T094500Z"));
    // The reminder itself edited: absolute.
    dev::TaskRecord edited = OnlyTask(relative);
    edited.reminder = Local(2024, 6, 1, 8, 0);
    EXPECT_TRUE(Has(LinesOf(dev::WriteIcalFile({edited}, 1709600000)), "TRIGGER;VALUE=DATE-TIME:20240601T060000Z"));
}

// A category holding an escaped comma stays one category through an edit of the categories.
TEST_F(TaskIcal, ACategoryWithACommaStaysOne) {
    // The joined field "a,b, Work, Home, garden" does not show where one category ends: "Home,
    // garden" looks like two. The kept text settles it.
    dev::TaskRecord task = OnlyTask(File("CATEGORIES:a\\,b,Work\r\nCATEGORIES:Home\\, garden\r\n"));
    EXPECT_EQ(task.categories, u"a,b, Work, Home, garden");
    // "a,b" and "Home, garden" are found among the kept values and stay whole, each with its comma
    // escaped. Errands is new, and the two CATEGORIES lines become one.
    task.categories = u"a,b, Errands, Home, garden";
    const std::vector<std::string> out = LinesOf(dev::WriteIcalFile({task}, 1709600000));
    EXPECT_TRUE(Has(out, "CATEGORIES:a\\,b,Errands,Home\\, garden")) << dev::WriteIcalFile({task}, 1709600000);
    task.categories = u"x,y";  // values never kept are split at their commas
    EXPECT_TRUE(Has(LinesOf(dev::WriteIcalFile({task}, 1709600000)), "CATEGORIES:x,y"));
}

// What a file given in blocks reads as: each component taken with its line, or the error.
std::string ReadInBlocks(const std::string& text, size_t blockBytes) {
    // The callbacks record everything the reader hands over in one string, so that two ways of
    // cutting up the same file can be compared with one equality.
    size_t at = 0;
    std::string taken;
    const dev::CalendarText read = dev::ReadCalendarText(
        [&]() {
            // When the text is used up the block is empty, which is the end of the file to the
            // reader. With npos as the size, the first block is the whole text.
            const std::string_view block = std::string_view(text).substr(std::min(at, text.size()), blockBytes);
            at += block.size();
            return block;
        },
        [&](const dev::TextComponent& top, dev::TextComponent& child) {
            taken += top.name + " " + std::to_string(child.line) + "-" + std::to_string(child.endLine) + "\n" + child.Text();
            return true;
        });
    // What the reader still holds at the end is added after the components it handed over, and the
    // error last, so a difference in any of them shows.
    for (const dev::TextComponent& c : read.components) taken += std::to_string(c.line) + "\n" + c.Text();
    return taken + read.error;
}

// A file read a block at a time reads as the whole file does, wherever the blocks end: in a
// line, between CR and LF, in a folded line, in the byte-order mark.
// The file with an override of task-1 after its last VTODO, and a second task's lines.
std::string WithOverride(std::string file) {
    // The override's UID is the one File adds by default. With a file that has another UID it
    // becomes an override without a master.
    file.insert(file.rfind("END:VCALENDAR"),
                "BEGIN:VTODO\r\nUID:task-1@example\r\nRECURRENCE-ID;TZID=America/New_York:20240312T120000\r\n"
                "DTSTAMP:20240101T000000Z\r\nSUMMARY:This once\r\nEND:VTODO\r\n");
    return file;
}
// Given to File as the end of its lines, this closes the first VTODO and opens a second one, which
// File's own END:VTODO then closes.
constexpr char kSecondTask[] = "END:VTODO\r\nBEGIN:VTODO\r\nUID:task-1@example\r\nSUMMARY:again\r\n";

TEST_F(TaskIcal, AFileReadInBlocksReadsAsWhole) {
    const std::string folded = File("SUMMARY:a long \r\n summary\r\n\tfolded twice\r\nX-EMPTY:\r\n");
    // Valid and faulty files together, since errors and their line numbers must not depend on the
    // blocks either. Taking off the last 20 octets leaves the file ending in "END:VT". In the last
    // file the zone comes after the task that uses it, so its DUE cannot be settled when the task
    // is first met.
    const std::string files[] = {
        folded,
        "\xEF\xBB\xBF" + folded,
        "BEGIN:VCALENDAR\nBEGIN:VTODO\nUID:lf@x\nEND:VTODO\nEND:VCALENDAR",  // LF alone, no last line end
        File("SUMMARY:a\rb\r\n"),                                             // a CR inside a line
        folded.substr(0, folded.size() - 20),                                 // cut short
        File("DUE:20240230\r\n"),                                             // no such date
        "",
        WithOverride(File("SUMMARY:series\r\nDUE;TZID=America/New_York:20240310T120000\r\n", kNewYork)),
        WithOverride(File("UID:other@x\r\n", kNewYork)),                        // an override without its master
        WithOverride(File("UID:task-1@example\r\n" + std::string(kSecondTask), kNewYork)),  // one UID twice
        "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:z@x\r\nDUE;TZID=America/New_York:20240310T120000\r\nEND:VTODO\r\n"
        "BEGIN:VEVENT\r\nUID:e@x\r\nEND:VEVENT\r\n" + std::string(kNewYork) + "END:VCALENDAR\r\n",  // a zone after
    };
    for (const std::string& file : files) {
        const std::string whole = ReadInBlocks(file, std::string::npos);
        // Blocks of one octet put an end at every possible place; the other sizes make the ends
        // fall differently against the lines, and some blocks then hold several short lines.
        for (size_t blockBytes : {1, 2, 3, 7, 64})
            EXPECT_EQ(ReadInBlocks(file, blockBytes), whole) << blockBytes << "-byte blocks of\n" << file;
        std::istringstream in(file);
        const std::optional<dev::IcalFile> streamed = dev::ReadIcalFile(in);
        const dev::IcalFile read = dev::ReadIcalFile(file);
        ASSERT_TRUE(streamed.has_value());
        EXPECT_EQ(streamed->error, read.error) << file;
        EXPECT_EQ(streamed->tasks, read.tasks) << file;
        EXPECT_EQ(streamed->lines, read.lines) << file;
        EXPECT_EQ(streamed->skipped, read.skipped) << file;
        // Packed, the same tasks.
        std::istringstream again(file);
        const std::optional<dev::PackedIcalFile> packed = dev::ReadPackedIcalFile(again);
        ASSERT_TRUE(packed.has_value());
        EXPECT_EQ(packed->error, read.error) << file;
        EXPECT_EQ(packed->lines, read.lines) << file;
        EXPECT_EQ(packed->skipped, read.skipped) << file;
        // The sizes must agree before At is called with the indexes of the other list.
        ASSERT_EQ(packed->tasks.size(), read.tasks.size()) << file;
        for (size_t i = 0; i < read.tasks.size(); ++i) EXPECT_EQ(packed->tasks.At(i), read.tasks[i]) << file;
    }
    // A file larger than the stream's block, with lines across its ends.
    std::string large = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\n";
    // Each task takes more than 550 octets, so the file passes 1.6 million. The number after the
    // fold makes every note different, so a line joined wrongly across two blocks would show.
    for (int i = 0; i < 3000; ++i)
        large += "BEGIN:VTODO\r\nUID:" + std::to_string(i) + "@x\r\nDESCRIPTION:" + std::string(500, 'n') + "\r\n " +
                 std::to_string(i) + "\r\nEND:VTODO\r\n";
    large += "END:VCALENDAR\r\n";
    std::istringstream in(large);
    const std::optional<dev::IcalFile> streamed = dev::ReadIcalFile(in);
    ASSERT_TRUE(streamed.has_value());
    EXPECT_EQ(streamed->error, "");
    EXPECT_EQ(streamed->tasks, dev::ReadIcalFile(large).tasks);
    EXPECT_EQ(streamed->tasks.size(), 3000u);
    std::istringstream again(large);
    const std::optional<dev::PackedIcalFile> packed = dev::ReadPackedIcalFile(again);
    ASSERT_TRUE(packed.has_value());
    ASSERT_EQ(packed->tasks.size(), 3000u);
    for (size_t i = 0; i < streamed->tasks.size(); ++i) EXPECT_EQ(packed->tasks.At(i), streamed->tasks[i]);
    // A stream that cannot be read gives no file.
    std::istringstream unreadable(folded);
    // A failed stream must not look like an empty file: that one gives a result with an error in
    // it, as above, while this one gives no value.
    unreadable.setstate(std::ios::badbit);
    EXPECT_FALSE(dev::ReadIcalFile(unreadable).has_value());
    std::istringstream unreadableToo(folded);
    unreadableToo.setstate(std::ios::badbit);
    EXPECT_FALSE(dev::ReadPackedIcalFile(unreadableToo).has_value());
}

}  // namespace
