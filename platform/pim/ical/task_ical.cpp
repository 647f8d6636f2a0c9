// The task ⇄ VTODO mapping. libical reads every value (texts, dates and their time zones,
// durations, alarms' triggers) and writes every property the mapping makes; the lines of what
// the device has no field for are kept as they came (ical_text.h says why).
//
// A field the device did not change is written back as it came: the fields the stored text gave
// when it was read are kept with it (kReadAs) and compared with the task's, and only a field that
// differs is written anew, whatever the zone of the machine that writes. Dates: the device keeps
// local times of the host's zone; a DUE with a time (UTC or with a TZID) becomes that local
// time, and a due the device writes is a DATE.
#include "pim/ical/task_ical.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "kernel/clock.h"
#include "kernel/unicode.h"
#include "pim/ical/ical_text.h"
#include "pim/ical/ical_values.h"

namespace dev {

namespace {

constexpr double kOleDaysTo1970 = 25569.0;  // 1899-12-30, the OLE date's day 0, to 1970-01-01
constexpr int64_t kDaySeconds = 86400;
constexpr char kProductId[] = "-//Murrelin//Murrelin task store//EN";
// The alarm's DESCRIPTION when the task has no subject.
constexpr char kReminderText[] = "Reminder";

// Properties a VTODO may hold once: kept lines that repeat one are dropped, so that what is
// written is valid whatever came in.
const std::set<std::string>& OnceOnly() {
    // Names not listed, such as CATEGORIES or X- properties, may repeat and pass through
    // VtodoEdit::Finished unchanged.
    static const std::set<std::string> once = {
        "CLASS", "COMPLETED", "CREATED", "DESCRIPTION", "DTSTAMP", "DTSTART", "GEO", "LAST-MODIFIED", "LOCATION",
        "ORGANIZER", "PERCENT-COMPLETE", "PRIORITY", "RECURRENCE-ID", "SEQUENCE", "STATUS", "SUMMARY", "UID", "URL",
        "DUE", "DURATION", "RRULE"};
    return once;
}

// ---- Times ---------------------------------------------------------------------------------

int64_t LocalSecondsOfDate(DATE date) { return std::llround((date - kOleDaysTo1970) * double(kDaySeconds)); }
DATE DateOfLocalSeconds(int64_t seconds) { return kOleDaysTo1970 + double(seconds) / double(kDaySeconds); }
// Rounds down also before 1970, where integer division alone would round towards zero: -1 becomes
// -86400, the start of 1969-12-31.
int64_t DayStart(int64_t seconds) { return (seconds >= 0 ? seconds : seconds - kDaySeconds + 1) / kDaySeconds * kDaySeconds; }

// Whether two of the device's dates name the same second (or both none).
bool SameDate(const std::optional<DATE>& a, const std::optional<DATE>& b) {
    if (!a || !b) return !a && !b;
    return LocalSecondsOfDate(*a) == LocalSecondsOfDate(*b);
}

// The time zones of a file's VCALENDAR, read by libical once for all its tasks.
class ZoneSet {
public:
    explicit ZoneSet(const std::vector<const TextComponent*>& zones) {
        if (zones.empty()) return;
        std::string text = "BEGIN:VCALENDAR\r\n";
        for (const TextComponent* z : zones) text += z->Text();
        text += "END:VCALENDAR\r\n";
        icalcomponent* root = icalparser_parse_string(text.c_str());
        if (!root) return;
        for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT); c;
             c = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT)) {
            icaltimezone* zone = icaltimezone_new();
            icalcomponent* own = icalcomponent_new_clone(c);
            if (!icaltimezone_set_component(zone, own)) {
                // A zone without a TZID: libical did not take the component.
                icalcomponent_free(own);
                icaltimezone_free(zone, 1);
                continue;
            }
            const char* id = icaltimezone_get_tzid(zone);
            if (!id || !zones_.emplace(id, zone).second) icaltimezone_free(zone, 1);
        }
        icalcomponent_free(root);
    }
    ~ZoneSet() {
        for (auto& [id, zone] : zones_) icaltimezone_free(zone, 1);
    }
    ZoneSet(const ZoneSet&) = delete;
    ZoneSet& operator=(const ZoneSet&) = delete;

    // The file's zone of that TZID, else one of libical's own of that name, else none.
    icaltimezone* Find(const std::string& id) const {
        auto it = zones_.find(id);
        if (it != zones_.end()) return it->second;
        return icaltimezone_get_builtin_timezone(id.c_str());
    }

private:
    std::map<std::string, icaltimezone*> zones_;
};

// A time of a file: an instant (UTC seconds), or a wall-clock time of the device (a DATE or a
// floating time, seconds since 1970 as if it were UTC).
struct FileTime {
    int64_t seconds = 0;
    bool utc = false;
    bool isDate = false;
};

int ZoneOffsetAtUtc(icaltimezone* zone, int64_t utc) {
    icaltimetype t = icaltime_from_timet_with_zone(time_t(utc), 0, icaltimezone_get_utc_timezone());
    int daylight = 0;
    return icaltimezone_get_utc_offset_of_utc_time(zone, &t, &daylight);
}

// The instant a wall-clock time of a zone names: a time that occurs twice is the first of the
// two, a time in the gap when the clocks go forward takes the offset from before the gap
// (RFC 5545, 3.3.5).
int64_t UtcOfZoneTime(icaltimezone* zone, int64_t wall) {
    const int64_t before = ZoneOffsetAtUtc(zone, wall - kDaySeconds);
    const int64_t after = ZoneOffsetAtUtc(zone, wall + kDaySeconds);
    std::optional<int64_t> first;
    for (int64_t offset : {before, after}) {
        const int64_t utc = wall - offset;
        if (ZoneOffsetAtUtc(zone, utc) == offset && (!first || utc < *first)) first = utc;
    }
    return first ? *first : wall - before;
}

std::optional<FileTime> FileTimeOf(const icaltimetype& t, const std::string& tzid, const ZoneSet& zones) {
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return std::nullopt;
    FileTime time;
    time.seconds = WallSeconds(t);
    time.isDate = t.is_date;
    if (t.is_date) return time;
    if (icaltime_is_utc(t)) {
        time.utc = true;
    } else if (icaltimezone* zone = tzid.empty() ? nullptr : zones.Find(tzid)) {
        time.seconds = UtcOfZoneTime(zone, time.seconds);
        time.utc = true;
    }
    return time;  // a floating time: the device's clock
}

int64_t LocalSecondsOf(const FileTime& t) { return t.utc ? HostLocalFromUtc(t.seconds) : t.seconds; }
int64_t UtcSecondsOf(const FileTime& t) { return t.utc ? t.seconds : UtcFromHostLocal(t.seconds); }
DATE DateOf(const FileTime& t) { return DateOfLocalSeconds(LocalSecondsOf(t)); }

icaltimetype UtcTime(int64_t utcSeconds) {
    return icaltime_from_timet_with_zone(time_t(utcSeconds), 0, icaltimezone_get_utc_timezone());
}

// Keeps only the day. A due at 17:30 local time is written as that day's DATE, with no shift
// between zones.
icaltimetype DateValue(DATE date) {
    SYSTEMTIME st{};
    SystemTimeFromMilliseconds(DayStart(LocalSecondsOfDate(date)) * 1000, st);
    icaltimetype t = icaltime_null_date();
    t.year = st.wYear, t.month = st.wMonth, t.day = st.wDay;
    t.is_date = 1;
    return t;
}

// Takes the DATE as the host's local time, which is how the device keeps it.
icaltimetype UtcOfDate(DATE date) { return UtcTime(UtcFromHostLocal(LocalSecondsOfDate(date))); }

// ---- libical ---------------------------------------------------------------------------------

// A libical component freed with its scope.
struct Parsed {
    // Null when libical could not parse the text, so root has to be checked before use.
    icalcomponent* root = nullptr;
    explicit Parsed(const std::string& text) : root(icalparser_parse_string(text.c_str())) {}
    ~Parsed() {
        if (root) icalcomponent_free(root);
    }
    // A copy would free the same component twice.
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
};

// The content line libical writes for the property, which it takes.
ContentLine LineOf(icalproperty* property) {
    // The line number stays 0, since a line made here comes from no file.
    ContentLine line;
    if (!property) return line;
    char* text = icalproperty_as_ical_string_r(property);
    line.text = Unfolded(text ? text : "");
    // The _r form of the libical call hands over a buffer that the caller must free.
    std::free(text);
    line.name = line.text.substr(0, line.text.find_first_of(";:"));
    // Freed here because the property belongs to no component; one that is still attached to a
    // component must not be passed in.
    icalproperty_free(property);
    return line;
}

// A TEXT property's line, escaped here (libical's line writer takes time with the square of a
// long value's length).
ContentLine TextLine(const std::string& name, const std::string& text) {
    return ContentLine{name + ":" + EscapedText(text), name, 0};
}

// Lines of a file that many tasks write alike (a date, a sequence, a status), made by libical
// once each.
class LineCache {
public:
    // The kind is part of the key because one number can mean different lines: the same seconds
    // give a DATE under kStartDate and a UTC time under kStartTime.
    enum Kind { kDue, kStartDate, kStartTime, kCreated, kModified, kStamp, kSequence, kCompleted, kStatus, kPercent, kPriority };
    template <class Make>
    const ContentLine& Get(Kind kind, int64_t value, Make make) {
        // The maker runs only for a new key, so its line must depend on nothing but kind and
        // value; otherwise a later task would get an earlier task's line. The reference stays
        // valid while the cache lives, as map nodes do not move.
        auto [it, added] = lines_.try_emplace({kind, value});
        if (added) it->second = LineOf(make());
        return it->second;
    }

private:
    std::map<std::pair<int, int64_t>, ContentLine> lines_;
};

// A text of the device as an iCalendar TEXT value takes no control character but TAB and the line
// feed (written as \n): any other would make the file invalid, so it is written as U+FFFD, the
// replacement character.
std::string Utf8(const std::u16string& text) {
    std::u16string clean = text;
    for (char16_t& c : clean)
        if ((c < 0x20 && c != u'\t' && c != u'\n') || c == 0x7F) c = u'\uFFFD';
    return Utf16ToUtf8(clean);
}

// The device's categories text is its values joined by commas.
std::vector<std::string> CategoryValues(const std::string& text) {
    // No escapes here, unlike ListValues: in the device's text each comma separates. Empty and
    // blank elements are returned as well and dropped by the caller.
    std::vector<std::string> values(1);
    for (char c : text) {
        if (c == ',')
            values.emplace_back();
        else
            values.back() += c;
    }
    return values;
}

std::u16string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return Utf8ToUtf16(text.substr(first, last - first + 1));
}

// Names from ReadCalendarText are in upper case, so name must be too. The pointer goes into the
// vector and is invalid once that changes.
const ContentLine* FirstLine(const std::vector<ContentLine>& lines, const std::string& name) {
    for (const ContentLine& l : lines)
        if (l.name == name) return &l;
    return nullptr;
}

std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A snooze alarm (RFC 9074): one RELATED-TO the alarm it snoozes, with RELTYPE=SNOOZE.
bool IsSnoozeAlarm(const TextComponent& alarm) {
    if (alarm.name != "VALARM") return false;
    for (const ContentLine& l : alarm.properties)
        if (l.name == "RELATED-TO" && Upper(ParameterOf(l, "RELTYPE")) == "SNOOZE") return true;
    return false;
}

bool IsReminderAlarm(const TextComponent& alarm) {
    if (alarm.name != "VALARM" || IsSnoozeAlarm(alarm)) return false;
    const ContentLine* action = FirstLine(alarm.properties, "ACTION");
    if (!action) return false;
    std::string value(ValueOf(*action));
    for (char& c : value) c = char(std::toupper(static_cast<unsigned char>(c)));
    return value == "DISPLAY" || value == "AUDIO";
}

// The reminder alarm as libical read it: libical is given the alarms in the text's order, so the
// reminder is the one in the place of the text's first DISPLAY or AUDIO alarm that is no snooze.
icalcomponent* ReminderAlarm(icalcomponent* todo, const TextComponent& text) {
    int place = 0;
    bool found = false;
    for (const TextComponent& c : text.children) {
        if (c.name != "VALARM") continue;
        if (IsReminderAlarm(c)) {
            found = true;
            break;
        }
        ++place;
    }
    if (!found) return nullptr;
    icalcomponent* a = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT);
    for (; a && place > 0; --place) a = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT);
    return a;
}

// ---- What libical reads ------------------------------------------------------------------------

// The properties of a VTODO whose values the mapping takes from libical, and those of its
// alarms. The texts are read here; whatever else a task holds is kept as it came and never
// given to libical, so that it cannot be the reason a file is refused.
bool ReadByLibical(const std::string& component, const std::string& property) {
    static const std::set<std::string> kTask = {"DTSTART", "DUE",     "DURATION",      "COMPLETED", "STATUS",       "PRIORITY",
                                                "SEQUENCE", "DTSTAMP", "LAST-MODIFIED", "CREATED",   "RECURRENCE-ID"};
    if (component == "VTODO") return kTask.count(property) > 0;
    if (component == "VALARM") return property == "ACTION" || property == "TRIGGER";
    return false;
}

// The VTODO as libical is given it: the lines it reads, the alarms with theirs.
std::string LibicalView(const TextComponent& todo) {
    std::string out = "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\n";
    for (const ContentLine& l : todo.properties)
        if (ReadByLibical("VTODO", l.name)) out += l.text + "\r\n";
    for (const TextComponent& alarm : todo.children) {
        if (alarm.name != "VALARM") continue;
        out += "BEGIN:VALARM\r\n";
        for (const ContentLine& l : alarm.properties)
            if (ReadByLibical("VALARM", l.name)) out += l.text + "\r\n";
        out += "END:VALARM\r\n";
    }
    return out + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

// Whether a value in the shape of a DATE (YYYYMMDD) or a DATE-TIME (YYYYMMDDTHHMMSS, Z or not)
// names a day and time that exist. A value of another shape is libical's to judge.
bool IsRealDateOrTime(std::string_view value) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const bool date = value.size() >= 8 && ReadDigits(value, 0, 4, y) && ReadDigits(value, 4, 2, mo) && ReadDigits(value, 6, 2, d);
    if (!date || (value.size() != 8 && (value.size() < 15 || value[8] != 'T'))) return true;
    if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo)) return false;
    if (value.size() == 8) return true;
    if (!ReadDigits(value, 9, 2, h) || !ReadDigits(value, 11, 2, mi) || !ReadDigits(value, 13, 2, s)) return true;
    return h <= 23 && mi <= 59 && s <= 60;
}

// The first line of the VTODO, or of its alarms, whose date or time does not exist.
const ContentLine* UnrealDate(const TextComponent& todo) {
    auto check = [](const TextComponent& c) -> const ContentLine* {
        for (const ContentLine& l : c.properties) {
            if (!ReadByLibical(c.name, l.name)) continue;
            const std::string_view value = ValueOf(l);
            if ((l.name == "TRIGGER" || l.name == "DURATION") && value.find_first_of("Pp") != std::string_view::npos) continue;
            if (!IsRealDateOrTime(value)) return &l;
        }
        return nullptr;
    };
    if (const ContentLine* bad = check(todo)) return bad;
    for (const TextComponent& alarm : todo.children)
        if (const ContentLine* bad = check(alarm)) return bad;
    return nullptr;
}

// A VTODO inside the task (in an alarm, or in another component of it), which no file may hold.
const TextComponent* NestedTask(const TextComponent& c) {
    for (const TextComponent& child : c.children) {
        if (child.name == "VTODO") return &child;
        if (const TextComponent* inner = NestedTask(child)) return inner;
    }
    return nullptr;
}

// The line of the VTODO that libical finds in error: each line it reads tried alone.
int ErrorLine(const TextComponent& todo) {
    auto bad = [](const std::string& component, const ContentLine& line) {
        const std::string one = "BEGIN:VCALENDAR\r\nBEGIN:" + component + "\r\n" + line.text + "\r\nEND:" + component +
                                "\r\nEND:VCALENDAR\r\n";
        Parsed p(one);
        return !p.root || icalcomponent_count_errors(p.root) > 0;
    };
    for (const ContentLine& l : todo.properties)
        if (ReadByLibical("VTODO", l.name) && bad("VTODO", l)) return l.line;
    for (const TextComponent& child : todo.children)
        for (const ContentLine& l : child.properties)
            if (ReadByLibical(child.name, l.name) && bad(child.name, l)) return l.line;
    return todo.line;
}

// ---- VTODO to fields -----------------------------------------------------------------------

std::string TzidOf(icalproperty* p) {
    icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    const char* id = tzid ? icalparameter_get_tzid(tzid) : nullptr;
    return id ? id : "";
}

std::optional<FileTime> TimeProperty(icalcomponent* todo, icalproperty_kind kind, const ZoneSet& zones) {
    icalproperty* p = icalcomponent_get_first_property(todo, kind);
    if (!p) return std::nullopt;
    icalvalue* value = icalproperty_get_value(p);
    if (!value) return std::nullopt;
    const icalvalue_kind type = icalvalue_isa(value);
    if (type != ICAL_DATE_VALUE && type != ICAL_DATETIME_VALUE) return std::nullopt;
    return FileTimeOf(type == ICAL_DATE_VALUE ? icalvalue_get_date(value) : icalvalue_get_datetime(value), TzidOf(p), zones);
}

// A relative time: a DATE anchor is the start of its day on the device's clock.
FileTime Moved(FileTime t, int64_t seconds) {
    t.seconds += seconds;
    t.isDate = false;
    return t;
}

// A UTC time as RFC 9074 writes ACKNOWLEDGED and an absolute TRIGGER (YYYYMMDDTHHMMSSZ), in
// seconds; 0 for a value of another form, which then answers nothing.
int64_t UtcValueOf(std::string_view value) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (value.size() != 16 || value[8] != 'T' || value[15] != 'Z') return 0;
    if (!ReadDigits(value, 0, 4, y) || !ReadDigits(value, 4, 2, mo) || !ReadDigits(value, 6, 2, d) || !ReadDigits(value, 9, 2, h) ||
        !ReadDigits(value, 11, 2, mi) || !ReadDigits(value, 13, 2, sec))
        return 0;
    if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || sec > 60) return 0;
    return DaysFromCivil(y, mo, d) * kDaySeconds + h * 3600 + mi * 60 + sec;
}

int64_t AcknowledgedOf(const TextComponent& alarm) {
    const ContentLine* line = FirstLine(alarm.properties, "ACKNOWLEDGED");
    return line ? UtcValueOf(ValueOf(*line)) : 0;
}

// The reminder's answers (RFC 9074), from the text: its alarm's ACKNOWLEDGED, and the latest of
// its snooze alarms that is not acknowledged itself, at its absolute TRIGGER. Both are UTC times,
// the same in every zone.
void ReadReminderAnswers(const TextComponent& todo, TaskRecord& task) {
    task.reminderAcknowledged = 0;
    task.reminderSnoozed = 0;
    auto reminder = std::find_if(todo.children.begin(), todo.children.end(), IsReminderAlarm);
    if (reminder == todo.children.end()) return;
    task.reminderAcknowledged = AcknowledgedOf(*reminder);
    for (const TextComponent& a : todo.children) {
        if (!IsSnoozeAlarm(a)) continue;
        const ContentLine* trigger = FirstLine(a.properties, "TRIGGER");
        const int64_t at = trigger ? UtcValueOf(ValueOf(*trigger)) : 0;
        if (at == 0 || AcknowledgedOf(a) >= at) continue;
        task.reminderSnoozed = std::max(task.reminderSnoozed, at);
    }
}

// The texts and categories of a VTODO, from its lines.
void TextsOf(const TextComponent& text, TaskRecord& task) {
    if (const ContentLine* summary = FirstLine(text.properties, "SUMMARY"))
        task.subject = Utf8ToUtf16(UnescapedText(ValueOf(*summary)));
    if (const ContentLine* description = FirstLine(text.properties, "DESCRIPTION"))
        task.note = Utf8ToUtf16(UnescapedText(ValueOf(*description)));
    // Every value of every CATEGORIES property, as the file escaped them, in order.
    std::u16string categories;
    for (const ContentLine& line : text.properties) {
        if (line.name != "CATEGORIES") continue;
        for (const std::string& value : ListValues(ValueOf(line))) {
            std::u16string trimmed = Trimmed(value);
            if (trimmed.empty()) continue;
            if (!categories.empty()) categories += u", ";
            categories += trimmed;
        }
    }
    task.categories = std::move(categories);
}

TaskRecord FieldsOf(icalcomponent* todo, const TextComponent& text, const ZoneSet& zones) {
    TaskRecord task;
    TextsOf(text, task);

    const std::optional<FileTime> start = TimeProperty(todo, ICAL_DTSTART_PROPERTY, zones);
    std::optional<FileTime> due = TimeProperty(todo, ICAL_DUE_PROPERTY, zones);
    icalproperty* duration = icalcomponent_get_first_property(todo, ICAL_DURATION_PROPERTY);
    if (!due && start && duration) due = Moved(*start, icaldurationtype_as_int(icalproperty_get_duration(duration)));
    if (start) task.start = DateOf(*start);
    if (due) task.due = DateOf(*due);

    if (icalcomponent* alarm = ReminderAlarm(todo, text)) {
        task.reminderSet = true;
        icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (trigger) {
            const icaltriggertype t = icalproperty_get_trigger(trigger);
            if (!icaltime_is_null_time(t.time)) {
                if (std::optional<FileTime> when = FileTimeOf(t.time, TzidOf(trigger), zones)) task.reminder = DateOf(*when);
            } else {
                icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
                const bool fromEnd = related && icalparameter_get_related(related) == ICAL_RELATED_END;
                const std::optional<FileTime> anchor = fromEnd ? due : start;
                // Without its anchor a relative trigger names no time; it is kept as it came.
                if (anchor) task.reminder = DateOf(Moved(*anchor, icaldurationtype_as_int(t.duration)));
            }
        }
        ReadReminderAnswers(text, task);
    }

    const icalproperty_status status = icalcomponent_get_status(todo);
    const bool hasStatus = icalcomponent_get_first_property(todo, ICAL_STATUS_PROPERTY) != nullptr;
    const std::optional<FileTime> completed = TimeProperty(todo, ICAL_COMPLETED_PROPERTY, zones);
    const std::optional<FileTime> modified = TimeProperty(todo, ICAL_LASTMODIFIED_PROPERTY, zones);
    task.complete = status == ICAL_STATUS_COMPLETED || (!hasStatus && icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY));
    if (task.complete) {
        const std::optional<FileTime> when = completed ? completed : modified;
        if (when) task.completed = DateOfLocalSeconds(DayStart(LocalSecondsOf(*when)));
    }

    task.importance = olImportanceNormal;
    if (icalproperty* priority = icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY)) {
        const int p = icalproperty_get_priority(priority);
        if (p >= 1 && p <= 4) task.importance = olImportanceHigh;
        if (p >= 6 && p <= 9) task.importance = olImportanceLow;
    }

    // The UID exactly as it came (libical would trim its spaces).
    if (const ContentLine* uid = FirstLine(text.properties, "UID")) task.uid = UnescapedText(ValueOf(*uid));
    task.sequence = icalcomponent_get_sequence(todo);
    if (task.sequence < 0) task.sequence = 0;
    std::optional<FileTime> changed = modified ? modified : TimeProperty(todo, ICAL_DTSTAMP_PROPERTY, zones);
    if (changed) task.modified = UtcSecondsOf(*changed);
    if (std::optional<FileTime> created = TimeProperty(todo, ICAL_CREATED_PROPERTY, zones)) task.created = UtcSecondsOf(*created);
    return task;
}

// The fields of a VTODO, or why it cannot be read (with the line).
std::optional<TaskRecord> ReadTask(const TextComponent& todo, const ZoneSet& zones, std::string& why, int& line) {
    if (const TextComponent* nested = NestedTask(todo)) {
        why = "a VTODO inside another component";
        line = nested->line;
        return std::nullopt;
    }
    if (const ContentLine* bad = UnrealDate(todo)) {
        why = "this date or time does not exist: " + bad->text.substr(0, 60);
        line = bad->line;
        return std::nullopt;
    }
    Parsed parsed(LibicalView(todo));
    icalcomponent* task = parsed.root ? icalcomponent_get_first_component(parsed.root, ICAL_VTODO_COMPONENT) : nullptr;
    if (!task) {
        why = "libical finds no task here";
        line = todo.line;
        return std::nullopt;
    }
    if (icalcomponent_count_errors(task) > 0) {
        why = "libical cannot read this line of the task";
        line = ErrorLine(todo);
        return std::nullopt;
    }
    return FieldsOf(task, todo, zones);
}

// ---- The components of a stored text ---------------------------------------------------------

// The device's fields as its kept text gave them when it was read are noted with that text (a
// property of its VCALENDAR, which is never written out): the device holds local times of the
// zone the text was read in, and whether the device changed a field since must not depend on the
// zone of the machine that asks.
constexpr char kReadAs[] = "X-MURRELIN-READ-AS";

struct TaskComponents {
    TextComponent master;                        // the VTODO the fields map to
    std::vector<TextComponent> overrides;        // VTODOs of the same UID with RECURRENCE-ID
    std::map<std::string, TextComponent> zones;  // the VTIMEZONEs they use, by TZID
    std::string readAs;                          // the fields as read (kReadAs), or empty
};

std::string ZoneId(const TextComponent& zone) {
    const ContentLine* tzid = FirstLine(zone.properties, "TZID");
    return tzid ? std::string(ValueOf(*tzid)) : std::string();
}

// Goes into children as well, since an alarm's lines can name a zone too.
void CollectZoneIds(const TextComponent& c, std::set<std::string>& ids) {
    for (const ContentLine& line : c.properties) {
        std::string tzid = ParameterOf(line, "TZID");
        if (!tzid.empty()) ids.insert(std::move(tzid));
    }
    for (const TextComponent& child : c.children) CollectZoneIds(child, ids);
}

std::set<std::string> ZoneIdsUsed(const TaskComponents& t) {
    std::set<std::string> used;
    CollectZoneIds(t.master, used);
    for (const TextComponent& o : t.overrides) CollectZoneIds(o, used);
    return used;
}

std::string DateMark(const std::optional<DATE>& date) { return date ? std::to_string(LocalSecondsOfDate(*date)) : ""; }

std::string ReadAsValue(const TaskRecord& t) {
    return "DUE=" + DateMark(t.due) + ";DTSTART=" + DateMark(t.start) + ";REMINDER=" + DateMark(t.reminder) +
           ";REMINDER-SET=" + (t.reminderSet ? "1" : "0") + ";COMPLETE=" + (t.complete ? "1" : "0") +
           ";COMPLETED=" + DateMark(t.completed) + ";IMPORTANCE=" + std::to_string(t.importance);
}

// The fields the kept text gave when it was read: its texts from its lines, the rest as noted.
std::optional<TaskRecord> FieldsReadAs(const TaskComponents& c) {
    if (c.readAs.empty()) return std::nullopt;
    TaskRecord t;
    TextsOf(c.master, t);
    std::string_view rest = c.readAs;
    int seen = 0;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view pair = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view key = pair.substr(0, equals), value = pair.substr(equals + 1);
        int64_t number = 0;
        const bool none = value.empty();
        if (!none) {
            auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (ec != std::errc() || at != value.data() + value.size()) return std::nullopt;
        }
        const std::optional<DATE> date = none ? std::nullopt : std::optional<DATE>(DateOfLocalSeconds(number));
        if (key == "DUE") t.due = date;
        else if (key == "DTSTART") t.start = date;
        else if (key == "REMINDER") t.reminder = date;
        else if (key == "COMPLETED") t.completed = date;
        else if (key == "REMINDER-SET") t.reminderSet = number != 0;
        else if (key == "COMPLETE") t.complete = number != 0;
        else if (key == "IMPORTANCE") t.importance = LONG(number);
        else return std::nullopt;
        ++seen;
    }
    if (seen != 7) return std::nullopt;
    return t;
}

std::string StoredText(const TaskComponents& t, const TaskRecord& fields) {
    std::string text = "BEGIN:VCALENDAR\r\n" + std::string(kReadAs) + ":" + ReadAsValue(fields) + "\r\n";
    for (const std::string& id : ZoneIdsUsed(t)) {
        auto zone = t.zones.find(id);
        if (zone != t.zones.end()) zone->second.AppendTo(text);
    }
    t.master.AppendTo(text);
    for (const TextComponent& o : t.overrides) o.AppendTo(text);
    text += "END:VCALENDAR\r\n";
    return text;
}

std::optional<TaskComponents> ComponentsOf(const std::string& ical) {
    CalendarText text = ReadCalendarText(ical);
    if (!text.error.empty() || text.components.empty()) return std::nullopt;
    TextComponent& calendar = text.components.front();
    TaskComponents t;
    if (const ContentLine* readAs = FirstLine(calendar.properties, kReadAs)) t.readAs = ValueOf(*readAs);
    bool haveMaster = false;
    for (TextComponent& c : calendar.children) {
        if (c.name == "VTIMEZONE") {
            std::string id = ZoneId(c);
            t.zones[std::move(id)] = std::move(c);
        } else if (c.name == "VTODO") {
            if (!haveMaster && !FirstLine(c.properties, "RECURRENCE-ID")) {
                t.master = std::move(c);
                haveMaster = true;
            } else {
                t.overrides.push_back(std::move(c));
            }
        }
    }
    if (!haveMaster && !t.overrides.empty()) {
        // Overrides without their master: the first stands for the task, as when it was read.
        t.master = std::move(t.overrides.front());
        t.overrides.erase(t.overrides.begin());
        haveMaster = true;
    }
    if (!haveMaster) return std::nullopt;
    return t;
}

// The fields of the components' master as read now, in the host's zone.
TaskRecord FieldsNow(const TaskComponents& c) {
    std::vector<const TextComponent*> zones;
    for (const auto& [id, zone] : c.zones) zones.push_back(&zone);
    const ZoneSet zoneSet(zones);
    std::string why;
    int line = 0;
    return ReadTask(c.master, zoneSet, why, line).value_or(TaskRecord{});
}

// ---- Fields to a VTODO -----------------------------------------------------------------------

// The master's lines, changed property by property.
class VtodoEdit {
public:
    explicit VtodoEdit(TextComponent c) : c_(std::move(c)) {}

    // The property's lines replaced by these, where its first line was (else at the end).
    void Replace(const std::string& name, std::vector<ContentLine> lines) {
        auto& p = c_.properties;
        auto first = std::find_if(p.begin(), p.end(), [&](const ContentLine& l) { return l.name == name; });
        size_t at = first == p.end() ? p.size() : size_t(first - p.begin());
        p.erase(std::remove_if(p.begin(), p.end(), [&](const ContentLine& l) { return l.name == name; }), p.end());
        p.insert(p.begin() + long(std::min(at, p.size())), lines.begin(), lines.end());
    }
    void Remove(const std::string& name) { Replace(name, {}); }
    void RemoveIf(const std::string& name, const std::string& value) {
        auto& p = c_.properties;
        p.erase(std::remove_if(p.begin(), p.end(), [&](const ContentLine& l) { return l.name == name && ValueOf(l) == value; }),
                p.end());
    }
    bool Has(const std::string& name) const { return FirstLine(c_.properties, name) != nullptr; }
    const TextComponent& Current() const { return c_; }
    const ContentLine* Line(const std::string& name) const { return FirstLine(c_.properties, name); }
    std::vector<TextComponent>& Children() { return c_.children; }

    // Identity first, then each property that may appear once only once.
    TextComponent Finished(std::vector<ContentLine> identity) {
        std::set<std::string> seen;
        std::vector<ContentLine> lines = std::move(identity);
        // Marks the identity names as seen, so an old UID or DTSTAMP among the kept lines cannot
        // follow the new one.
        for (const ContentLine& l : lines) seen.insert(l.name);
        for (ContentLine& l : c_.properties) {
            // The first line of a once-only name wins. The lookup in OnceOnly comes first so that
            // repeatable properties are never recorded as seen.
            if (OnceOnly().count(l.name) && !seen.insert(l.name).second) continue;
            lines.push_back(std::move(l));
        }
        c_.properties = std::move(lines);
        // The lines are moved out, so the edit must not be used after this call.
        return std::move(c_);
    }

private:
    TextComponent c_;
};

// A property's lines when it is written as one line.
std::vector<ContentLine> SingleLine(const ContentLine& line) { return {line}; }

TextComponent NewReminderAlarm(const TaskRecord& t) {
    TextComponent alarm;
    alarm.name = "VALARM";
    alarm.properties.push_back(LineOf(icalproperty_new_action(ICAL_ACTION_DISPLAY)));
    const std::string description = t.subject.empty() ? kReminderText : Utf8(t.subject);
    alarm.properties.push_back(TextLine("DESCRIPTION", description));
    icaltriggertype trigger{};
    trigger.time = UtcOfDate(*t.reminder);
    trigger.duration = icaldurationtype_null_duration();
    alarm.properties.push_back(LineOf(icalproperty_new_trigger(trigger)));
    return alarm;
}

// The reminder's answers on its alarm (RFC 9074): ACKNOWLEDGED, and in place of the snooze alarms
// it had, one for a snooze still to come, RELATED-TO the alarm by its UID (which the alarm is given
// when it has none).
void WriteReminderAnswers(const TaskRecord& t, std::vector<TextComponent>& children) {
    auto alarm = std::find_if(children.begin(), children.end(), IsReminderAlarm);
    if (alarm == children.end()) return;  // no reminder alarm: nothing was answered
    auto& lines = alarm->properties;
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const ContentLine& l) { return l.name == "ACKNOWLEDGED"; }),
                lines.end());
    if (t.reminderAcknowledged > 0) lines.push_back(LineOf(icalproperty_new_acknowledged(UtcTime(t.reminderAcknowledged))));
    std::string uid;
    if (const ContentLine* line = FirstLine(lines, "UID")) uid = std::string(ValueOf(*line));
    const bool snoozing = t.reminderSnoozed > t.reminderAcknowledged;
    // UIDs made from the task's, so that the same answers always give the same text.
    if (snoozing && uid.empty()) {
        uid = t.uid + "-reminder";
        lines.push_back(LineOf(icalproperty_new_uid(uid.c_str())));
    }
    const std::string description = t.subject.empty() ? kReminderText : Utf8(t.subject);
    children.erase(std::remove_if(children.begin(), children.end(), [](const TextComponent& c) { return IsSnoozeAlarm(c); }),
                   children.end());
    if (!snoozing) return;
    TextComponent snooze;
    snooze.name = "VALARM";
    const std::string snoozeUid = t.uid + "-snooze-" + std::to_string(t.reminderSnoozed);
    snooze.properties.push_back(LineOf(icalproperty_new_uid(snoozeUid.c_str())));
    snooze.properties.push_back(LineOf(icalproperty_new_action(ICAL_ACTION_DISPLAY)));
    snooze.properties.push_back(LineOf(icalproperty_new_description(description.c_str())));
    icaltriggertype trigger{};
    trigger.time = UtcTime(t.reminderSnoozed);
    trigger.duration = icaldurationtype_null_duration();
    snooze.properties.push_back(LineOf(icalproperty_new_trigger(trigger)));
    snooze.properties.push_back(ContentLine{"RELATED-TO;RELTYPE=SNOOZE:" + uid, "RELATED-TO", 0});
    auto reminder = std::find_if(children.begin(), children.end(), IsReminderAlarm);
    children.insert(reminder == children.end() ? children.end() : reminder + 1, std::move(snooze));
}

// When the task was completed, in UTC: the time of its last change when that fell on the
// completed day, else the start of that day.
int64_t CompletedUtc(const TaskRecord& t) {
    // A task completed on 3 May and last changed that day at 14:20 gets 14:20. If it was edited
    // again on 5 May, it gets 3 May 00:00 local time. Without a completed date the last change is
    // all there is.
    if (!t.completed) return t.modified;
    const int64_t day = DayStart(LocalSecondsOfDate(*t.completed));
    const int64_t modifiedLocal = HostLocalFromUtc(t.modified);
    if (DayStart(modifiedLocal) == day) return t.modified;
    return UtcFromHostLocal(day);
}

// A wall-clock time as a DATE-TIME value's text: YYYYMMDDTHHMMSS.
std::string WallText(int64_t seconds) {
    SYSTEMTIME st{};
    SystemTimeFromMilliseconds(seconds * 1000, st);
    char text[32];
    std::snprintf(text, sizeof text, "%04u%02u%02uT%02u%02u%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                  st.wSecond);
    return text;
}

// A time of the device in the form of the start's line (RFC 5545 wants DUE in DTSTART's value
// type): what follows the property's name, its TZID and the wall-clock time of that zone, or UTC,
// or a floating time. No value when the start is a DATE.
std::optional<std::string> InFormOf(const ContentLine& start, DATE date, const std::map<std::string, TextComponent>& zones) {
    const std::string_view value = ValueOf(start);
    if (value.find('T') == std::string_view::npos) return std::nullopt;
    const int64_t local = LocalSecondsOfDate(date);
    const std::string tzid = ParameterOf(start, "TZID");
    if (!tzid.empty()) {
        auto zone = zones.find(tzid);
        const ZoneSet zoneSet(zone == zones.end() ? std::vector<const TextComponent*>{}
                                                  : std::vector<const TextComponent*>{&zone->second});
        if (icaltimezone* z = zoneSet.Find(tzid)) {
            const int64_t utc = UtcFromHostLocal(local);
            const bool quote = tzid.find_first_of(":;,") != std::string::npos;
            return ";TZID=" + (quote ? "\"" + tzid + "\"" : tzid) + ":" + WallText(utc + ZoneOffsetAtUtc(z, utc));
        }
    }
    if (!tzid.empty() || value.back() == 'Z' || value.back() == 'z') return ":" + WallText(UtcFromHostLocal(local)) + "Z";
    return ":" + WallText(local);
}

// The categories text of the device as a CATEGORIES value. The device joins its values with
// commas, so a value that holds one (an escaped comma in the file) is taken apart by the split:
// pieces that together make one of the kept values stay that one value.
std::string CategoriesValue(const std::u16string& categories, const std::set<std::u16string>& kept) {
    const std::vector<std::string> pieces = CategoryValues(Utf8(categories));
    std::string value;
    for (size_t i = 0; i < pieces.size();) {
        size_t end = i + 1;  // the pieces [i, end) make one value
        std::string joined = pieces[i];
        for (size_t j = i + 1; j < pieces.size() && !kept.empty(); ++j) {
            joined += "," + pieces[j];
            if (kept.count(Trimmed(joined))) end = j + 1;
        }
        std::string one = pieces[i];
        for (size_t j = i + 1; j < end; ++j) one += "," + pieces[j];
        i = end;
        std::u16string trimmed = Trimmed(one);
        if (trimmed.empty()) continue;
        value += (value.empty() ? "" : ",") + EscapedText(Utf8(trimmed));
    }
    return value;
}

std::set<std::u16string> CategoriesOf(const TextComponent& todo) {
    std::set<std::u16string> values;
    for (const ContentLine& line : todo.properties)
        if (line.name == "CATEGORIES")
            for (const std::string& value : ListValues(ValueOf(line))) values.insert(Trimmed(value));
    return values;
}

// keepAlarm: a reminder alarm whose trigger is relative stays as it is, wherever it now points.
TaskComponents WriteTask(const TaskRecord& t, int64_t nowUtc, LineCache& cache, bool keepAlarm = false) {
    std::optional<TaskComponents> stored = t.ical.empty() ? std::nullopt : ComponentsOf(t.ical);
    TaskComponents out;
    TaskRecord was;  // what the stored text gives: a field equal to it is left as it came
    bool fresh = !stored;
    if (stored) {
        out = std::move(*stored);
        std::optional<TaskRecord> readAs = FieldsReadAs(out);
        was = readAs ? std::move(*readAs) : FieldsNow(out);
        ReadReminderAnswers(out.master, was);
    } else {
        out.master.name = "VTODO";
    }
    VtodoEdit v(std::move(out.master));
    if (fresh || t.subject != was.subject)
        v.Replace("SUMMARY", t.subject.empty() ? std::vector<ContentLine>{} : SingleLine(TextLine("SUMMARY", Utf8(t.subject))));
    if (fresh || t.note != was.note)
        v.Replace("DESCRIPTION", t.note.empty() ? std::vector<ContentLine>{} : SingleLine(TextLine("DESCRIPTION", Utf8(t.note))));
    if (fresh || t.categories != was.categories) {
        const std::string value = CategoriesValue(t.categories, CategoriesOf(v.Current()));
        std::vector<ContentLine> lines;
        if (!value.empty()) lines.push_back(ContentLine{"CATEGORIES:" + value, "CATEGORIES", 0});
        v.Replace("CATEGORIES", std::move(lines));
    }
    const bool dueChanged = fresh || !SameDate(t.due, was.due);
    const bool startChanged = fresh || !SameDate(t.start, was.start);
    if (dueChanged) {
        v.Remove("DURATION");  // a due written anew is a DUE
        std::vector<ContentLine> due;
        // Beside a start with a time, the due takes its form at the device's due time; else a DATE.
        const ContentLine* start = startChanged ? nullptr : v.Line("DTSTART");
        const std::optional<std::string> form = t.due && start ? InFormOf(*start, *t.due, out.zones) : std::nullopt;
        if (form)
            due.push_back(ContentLine{"DUE" + *form, "DUE", 0});
        else if (t.due)
            due = SingleLine(cache.Get(LineCache::kDue, DayStart(LocalSecondsOfDate(*t.due)),
                                       [&] { return icalproperty_new_due(DateValue(*t.due)); }));
        v.Replace("DUE", std::move(due));
    }
    if (startChanged) {
        std::vector<ContentLine> lines;
        if (t.start) {
            // DTSTART takes DUE's value type.
            const ContentLine* due = v.Line("DUE");
            const bool dueHasTime = due && ValueOf(*due).find('T') != std::string_view::npos;
            const int64_t local = LocalSecondsOfDate(*t.start);
            lines = dueHasTime ? SingleLine(cache.Get(LineCache::kStartTime, local, [&] { return icalproperty_new_dtstart(UtcOfDate(*t.start)); }))
                               : SingleLine(cache.Get(LineCache::kStartDate, DayStart(local), [&] {
                                     return icalproperty_new_dtstart(DateValue(*t.start));
                                 }));
        }
        if (!t.start) v.Remove("DURATION");  // a DURATION needs a DTSTART
        v.Replace("DTSTART", std::move(lines));
    }
    // A due before the start moves the start to it: DUE may not come before DTSTART.
    const ContentLine* dueLine = v.Line("DUE");
    if ((dueChanged || startChanged) && t.due && t.start && dueLine && LocalSecondsOfDate(*t.due) < LocalSecondsOfDate(*t.start))
        v.Replace("DTSTART", {ContentLine{"DTSTART" + dueLine->text.substr(3), "DTSTART", 0}});
    // The device's reminder is the instant the alarm names. A relative trigger moves with its
    // anchor: when the reminder moved with it, the trigger stays as it is; an alarm that names
    // another instant than the device's reminder is written anew, absolute.
    bool reminderChanged = fresh || t.reminderSet != was.reminderSet || !SameDate(t.reminder, was.reminder);
    const bool anchorMoved = dueChanged || startChanged;
    if (!fresh && t.reminderSet && t.reminder && was.reminderSet && (anchorMoved || reminderChanged) && !keepAlarm) {
        TaskComponents now;
        now.master = v.Current();
        now.zones = out.zones;
        reminderChanged = !SameDate(FieldsNow(now).reminder, t.reminder);
    }
    if (reminderChanged) {
        auto& children = v.Children();
        auto alarm = std::find_if(children.begin(), children.end(), IsReminderAlarm);
        const size_t at = alarm == children.end() ? children.size() : size_t(alarm - children.begin());
        if (alarm != children.end()) children.erase(alarm);
        // A reminder time with the reminder off is no alarm.
        if (t.reminderSet && t.reminder) children.insert(children.begin() + long(at), NewReminderAlarm(t));
    }
    if (reminderChanged || t.reminderAcknowledged != was.reminderAcknowledged || t.reminderSnoozed != was.reminderSnoozed)
        WriteReminderAnswers(t, v.Children());
    if (fresh || t.complete != was.complete || (t.complete && !SameDate(t.completed, was.completed))) {
        if (t.complete) {
            const int64_t when = CompletedUtc(t);
            v.Replace("STATUS", SingleLine(cache.Get(LineCache::kStatus, ICAL_STATUS_COMPLETED,
                                              [] { return icalproperty_new_status(ICAL_STATUS_COMPLETED); })));
            v.Replace("COMPLETED", SingleLine(cache.Get(LineCache::kCompleted, when,
                                                 [&] { return icalproperty_new_completed(UtcTime(when)); })));
            v.Replace("PERCENT-COMPLETE",
                      SingleLine(cache.Get(LineCache::kPercent, 100, [] { return icalproperty_new_percentcomplete(100); })));
        } else {
            v.Replace("STATUS", SingleLine(cache.Get(LineCache::kStatus, ICAL_STATUS_NEEDSACTION,
                                              [] { return icalproperty_new_status(ICAL_STATUS_NEEDSACTION); })));
            v.Remove("COMPLETED");
            v.RemoveIf("PERCENT-COMPLETE", "100");
        }
    }
    if (fresh || t.importance != was.importance) {
        std::vector<ContentLine> lines;
        const int priority = t.importance == olImportanceHigh ? 1 : t.importance == olImportanceLow ? 9 : 0;
        if (priority != 0)
            lines = SingleLine(cache.Get(LineCache::kPriority, priority, [&] { return icalproperty_new_priority(priority); }));
        v.Replace("PRIORITY", std::move(lines));
    }
    std::vector<ContentLine> identity;
    identity.push_back(TextLine("UID", t.uid));
    const int64_t created = t.created ? t.created : t.modified;
    const int sequence = int(std::clamp<int64_t>(t.sequence, 0, INT32_MAX));
    identity.push_back(cache.Get(LineCache::kStamp, nowUtc, [&] { return icalproperty_new_dtstamp(UtcTime(nowUtc)); }));
    identity.push_back(cache.Get(LineCache::kCreated, created, [&] { return icalproperty_new_created(UtcTime(created)); }));
    identity.push_back(
        cache.Get(LineCache::kModified, t.modified, [&] { return icalproperty_new_lastmodified(UtcTime(t.modified)); }));
    identity.push_back(cache.Get(LineCache::kSequence, sequence, [&] { return icalproperty_new_sequence(sequence); }));
    for (const char* name : {"UID", "DTSTAMP", "CREATED", "LAST-MODIFIED", "SEQUENCE"}) v.Remove(name);
    out.master = v.Finished(std::move(identity));
    return out;
}

void AppendFolded(std::string& out, const TextComponent& c) {
    out += FoldedLine("BEGIN:" + c.name);
    for (const ContentLine& l : c.properties) AppendFoldedLine(out, l.text);
    for (const TextComponent& child : c.children) AppendFolded(out, child);
    out += FoldedLine("END:" + c.name);
}

// The zone's definition, whatever its name.
std::string ZoneDefinition(const TextComponent& zone) {
    TextComponent unnamed = zone;
    std::erase_if(unnamed.properties, [](const ContentLine& l) { return l.name == "TZID"; });
    return unnamed.Text();
}

void RenameZone(TextComponent& c, const std::string& from, const std::string& to) {
    for (ContentLine& line : c.properties)
        if (line.name != "TZID" && ParameterOf(line, "TZID") == from) line.text = WithParameter(line, "TZID", to);
    for (TextComponent& child : c.children) RenameZone(child, from, to);
}

}  // namespace

TaskRecord FieldsOfIcal(const std::string& ical) {
    std::optional<TaskComponents> components = ComponentsOf(ical);
    return components ? FieldsNow(*components) : TaskRecord{};
}

std::string KeptTextFor(const std::string& keptText, const TaskRecord& fields) {
    std::optional<TaskComponents> kept = ComponentsOf(keptText);
    return kept ? StoredText(*kept, fields) : keptText;
}

std::optional<DATE> ReminderOfKeptAlarm(const TaskRecord& task) {
    if (task.ical.empty()) return std::nullopt;
    LineCache cache;
    return FieldsNow(WriteTask(task, 0, cache, true)).reminder;
}

std::optional<DATE> ReminderOfMovedAlarm(const TaskRecord& before, const TaskRecord& after) {
    if (before.ical.empty() || !after.reminderSet || !after.reminder) return std::nullopt;
    LineCache cache;
    // The task as it goes out before the move, noted as read so: its reminder alarm stays relative
    // only while it names the device's reminder, and is absolute at the device's reminder else.
    const TaskComponents was = WriteTask(before, 0, cache);
    TaskRecord moved = after;
    moved.ical = StoredText(was, before);
    // The due and start moved over it, that alarm kept as it is: the instant it names now.
    return FieldsNow(WriteTask(moved, 0, cache, true)).reminder;
}

IcalFile ReadKeptText(const std::string& ical) {
    IcalFile file = ReadIcalFile(ical);
    if (file.error.empty() && file.tasks.size() == 1) {
        std::optional<TaskComponents> kept = ComponentsOf(ical);
        if (kept && FieldsReadAs(*kept)) file.tasks.front().ical = ical;
    }
    return file;
}

namespace {

// The time zones of one VCALENDAR of a file, as far as it has been read.
struct CalendarZones {
    std::map<std::string, TextComponent> zones;
    std::unique_ptr<ZoneSet> set;  // for zones as they are; made again when one is added

    const ZoneSet& Set() {
        if (!set) {
            std::vector<const TextComponent*> list;
            for (const auto& [id, zone] : zones) list.push_back(&zone);
            set = std::make_unique<ZoneSet>(list);
        }
        return *set;
    }
};

// A file read one component at a time: each task's text is made as soon as its VTODO is read, so
// that the file is never held whole beside its tasks.
// How many tasks the file seems to hold (its BEGIN:VTODO lines as most files write them): room
// for them is made at once, so that the tasks of a large file are not moved to ever larger room.
// No more than one task for each kMinTaskBytes of the file: a file of bare BEGIN lines is refused
// without room made for tasks it cannot hold.
constexpr size_t kMinTaskBytes = 32;

size_t TasksBegun(std::string_view text) {
    constexpr std::string_view begin = "BEGIN:VTODO";
    size_t count = 0;
    for (size_t at = text.find(begin); at != std::string_view::npos; at = text.find(begin, at + begin.size()))
        ++count;
    return std::min(count, text.size() / kMinTaskBytes);
}

class IcalFileReader {
public:
    explicit IcalFileReader(size_t tasks) { Expect(tasks); }

    void Expect(size_t tasks) {
        file_.tasks.Reserve(tasks);
        file_.lines.reserve(tasks);
    }

    bool Take(const TextComponent& top, TextComponent& child) {
        if (top.name != "VCALENDAR") return Fail(top.line, "BEGIN:" + top.name + " outside any VCALENDAR");
        CalendarZones& calendar = calendars_[top.line];
        if (child.name == "VTIMEZONE") {
            std::string id = ZoneId(child);
            calendar.zones.emplace(std::move(id), std::move(child));
            calendar.set.reset();
            return true;
        }
        if (child.name != "VTODO") {
            ++file_.skipped;
            return true;
        }
        // A task whose zone comes later in its VCALENDAR waits for the end of the file.
        for (const std::string& id : ZoneIds(child))
            if (!calendar.zones.count(id)) {
                waiting_.push_back({top.line, std::move(child)});
                return true;
            }
        return TakeTask(calendar, child);
    }

    bool Fail(int line, const std::string& why) {
        if (failed_) return false;
        failed_ = true;
        file_ = PackedIcalFile{};
        file_.error = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    // The tasks that waited for their zones, and the overrides, once the whole file is read.
    PackedIcalFile Finish(const CalendarText& calendar) {
        if (failed_) return std::move(file_);
        if (!calendar.error.empty()) {
            file_ = PackedIcalFile{};
            file_.error = calendar.error;
            return std::move(file_);
        }
        if (calendar.components.empty()) Fail(1, "the file holds no VCALENDAR");
        for (const TextComponent& top : calendar.components)
            if (top.name != "VCALENDAR") Fail(top.line, "BEGIN:" + top.name + " outside any VCALENDAR");
        for (auto& [calendarLine, todo] : waiting_)
            if (!failed_) TakeTask(calendars_[calendarLine], todo);
        if (failed_) return std::move(file_);
        for (std::string& uid : overrideOrder_) {
            auto group = overrides_.find(uid);
            std::optional<size_t> master = MasterOf(uid);
            TaskComponents c;
            if (master) {
                std::optional<TaskComponents> kept = ComponentsOf(std::string(file_.tasks.IcalAt(*master)));
                if (kept) c = std::move(*kept);
            } else {
                // Overrides without their master: the first stands for the task.
                c.master = std::move(group->second.overrides.front());
                group->second.overrides.erase(group->second.overrides.begin());
            }
            for (TextComponent& o : group->second.overrides) c.overrides.push_back(std::move(o));
            for (auto& [id, zone] : group->second.zones) c.zones.emplace(id, std::move(zone));
            if (master) {
                file_.tasks.ReplaceIcal(*master, StoredText(c, file_.tasks.At(*master)));
            } else {
                TaskRecord task = FieldsNow(c);
                task.ical = StoredText(c, task);
                file_.tasks.Add(task);
                file_.lines.push_back(c.master.line);
            }
        }
        return std::move(file_);
    }

private:
    static std::set<std::string> ZoneIds(const TextComponent& todo) {
        std::set<std::string> ids;
        CollectZoneIds(todo, ids);
        return ids;
    }

    // The master's task of the UID, when one was read.
    std::optional<size_t> MasterOf(const std::string& uid) const {
        auto [first, last] = byUid_.equal_range(std::hash<std::string>{}(uid));
        for (auto task = first; task != last; ++task)
            if (file_.tasks.UidAt(task->second) == uid) return task->second;
        return std::nullopt;
    }

    bool TakeTask(CalendarZones& calendar, TextComponent& todo) {
        const ContentLine* uidLine = FirstLine(todo.properties, "UID");
        if (!uidLine || ValueOf(*uidLine).empty()) return Fail(todo.line, "the task has no UID");
        const std::string uid = UnescapedText(ValueOf(*uidLine));
        std::string why;
        int line = 0;
        std::optional<TaskRecord> task = ReadTask(todo, calendar.Set(), why, line);
        if (!task) return Fail(line, why);
        TaskComponents c;
        for (const std::string& id : ZoneIds(todo))
            if (auto zone = calendar.zones.find(id); zone != calendar.zones.end()) c.zones.emplace(id, zone->second);
        if (FirstLine(todo.properties, "RECURRENCE-ID")) {
            auto [group, added] = overrides_.try_emplace(uid);
            if (added) overrideOrder_.push_back(uid);
            group->second.overrides.push_back(std::move(todo));
            for (auto& [id, zone] : c.zones) group->second.zones.emplace(id, std::move(zone));
            return true;
        }
        if (MasterOf(uid)) return Fail(todo.line, "the UID " + uid + " is given to a second task");
        byUid_.emplace(std::hash<std::string>{}(uid), file_.tasks.size());
        file_.lines.push_back(todo.line);
        c.master = std::move(todo);
        task->ical = StoredText(c, *task);
        file_.tasks.Add(*task);  // packed: kept for every task of the file until the import ends
        return true;
    }

    PackedIcalFile file_;
    bool failed_ = false;
    std::map<int, CalendarZones> calendars_;                    // by the line of their BEGIN
    std::vector<std::pair<int, TextComponent>> waiting_;        // tasks whose zone came later
    // Each master's task, by the hash of its UID: the task holds the UID itself, so that a file of
    // many tasks does not keep each UID twice.
    std::unordered_multimap<size_t, size_t> byUid_;
    std::map<std::string, TaskComponents> overrides_;           // each UID's overrides, with their zones
    std::vector<std::string> overrideOrder_;                    // those UIDs in the file's order
};

// The tasks unpacked, for the callers that want them as records.
IcalFile Unpacked(PackedIcalFile&& packed) {
    IcalFile file;
    file.tasks = packed.tasks.TakeAll();
    file.lines = std::move(packed.lines);
    file.skipped = packed.skipped;
    file.error = std::move(packed.error);
    return file;
}

}  // namespace

IcalFile ReadIcalFile(std::string_view text) {
    IcalFileReader reader(TasksBegun(text));
    const CalendarText calendar = ReadCalendarText(
        text, [&](const TextComponent& top, TextComponent& child) { return reader.Take(top, child); });
    return Unpacked(reader.Finish(calendar));
}

std::optional<PackedIcalFile> ReadPackedIcalFile(std::istream& in) {
    constexpr size_t kBlockBytes = 1 << 20;
    // The stream's length when it can tell it (a file, not a pipe).
    size_t length = 0;
    if (const std::istream::pos_type start = in.tellg(); start != std::istream::pos_type(-1)) {
        in.seekg(0, std::ios::end);
        const std::istream::pos_type end = in.tellg();
        in.clear();
        in.seekg(start);
        if (end != std::istream::pos_type(-1) && end > start) length = size_t(end - start);
    }
    IcalFileReader reader(0);
    std::string block(kBlockBytes, '\0');
    bool first = true;
    auto next = [&]() {
        if (!in) return std::string_view();
        in.read(block.data(), std::streamsize(block.size()));
        const std::string_view read(block.data(), size_t(in.gcount()));
        if (first && !read.empty() && length > read.size()) {
            // Room for as many tasks as the first block holds for its size, and a few more.
            const size_t seen = TasksBegun(read);
            reader.Expect(std::min(seen * (length / read.size() + 1), length / kMinTaskBytes));
        } else if (first) {
            reader.Expect(TasksBegun(read));
        }
        first = false;
        return read;
    };
    const CalendarText calendar = ReadCalendarText(
        next, [&](const TextComponent& top, TextComponent& child) { return reader.Take(top, child); });
    if (in.bad()) return std::nullopt;
    return reader.Finish(calendar);
}

std::optional<IcalFile> ReadIcalFile(std::istream& in) {
    std::optional<PackedIcalFile> packed = ReadPackedIcalFile(in);
    if (!packed) return std::nullopt;
    return Unpacked(std::move(*packed));
}

std::string WriteIcalFile(const std::vector<TaskRecord>& tasks, int64_t nowUtc) {
    std::string body, zoneText;
    std::map<std::string, std::string> written;  // each TZID of the file, with its definition
    LineCache cache;
    for (const TaskRecord& t : tasks) {
        TaskComponents c = WriteTask(t, nowUtc, cache);
        for (const std::string& id : ZoneIdsUsed(c)) {
            auto zone = c.zones.find(id);
            if (zone == c.zones.end()) continue;
            // A TZID that another task's file defined otherwise is renamed for this task, so that
            // each time means what it meant.
            const std::string definition = ZoneDefinition(zone->second);
            std::string name = id;
            for (int n = 2;; ++n) {
                auto same = written.find(name);
                if (same == written.end()) {
                    written.emplace(name, definition);
                    TextComponent named = zone->second;
                    for (ContentLine& l : named.properties)
                        if (l.name == "TZID") l.text = "TZID:" + name;
                    AppendFolded(zoneText, named);
                    break;
                }
                if (same->second == definition) break;
                name = id + "-" + std::to_string(n);
            }
            if (name == id) continue;
            RenameZone(c.master, id, name);
            for (TextComponent& o : c.overrides) RenameZone(o, id, name);
        }
        AppendFolded(body, c.master);
        for (const TextComponent& o : c.overrides) AppendFolded(body, o);
    }
    std::string out;
    out += FoldedLine("BEGIN:VCALENDAR");
    out += FoldedLine("VERSION:2.0");
    out += FoldedLine(std::string("PRODID:") + kProductId);
    out += zoneText;
    out += body;
    out += FoldedLine("END:VCALENDAR");
    return out;
}

}  // namespace dev
