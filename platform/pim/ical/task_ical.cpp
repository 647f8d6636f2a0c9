// The task ⇄ VTODO mapping. libical reads every value (texts, dates and their time zones,
// durations, alarms' triggers) and writes every property the mapping makes; the lines of what
// the device has no field for are kept as they came (ical_text.h says why).
//
// A field the device did not change is written back as it came: the fields the stored text gives
// are worked out again and compared with the task's, and only a field that differs is written
// anew. Dates: the device keeps local times of the host's zone; a DUE with a time (UTC or with a
// TZID) becomes that local time, and a due the device writes is a DATE.
#include "pim/ical/task_ical.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "kernel/clock.h"
#include "kernel/unicode.h"
#include "pim/ical/ical_text.h"

namespace dev {

namespace {

constexpr double kOleDaysTo1970 = 25569.0;  // 1899-12-30, the OLE date's day 0, to 1970-01-01
constexpr int64_t kDaySeconds = 86400;
constexpr char kProductId[] = "-//Murrelin//Murrelin task store//EN";
constexpr char kReminderText[] = "Reminder";

// Properties a VTODO may hold once: kept lines that repeat one are dropped, so that what is
// written is valid whatever came in.
const std::set<std::string>& OnceOnly() {
    static const std::set<std::string> once = {
        "CLASS", "COMPLETED", "CREATED", "DESCRIPTION", "DTSTAMP", "DTSTART", "GEO", "LAST-MODIFIED", "LOCATION",
        "ORGANIZER", "PERCENT-COMPLETE", "PRIORITY", "RECURRENCE-ID", "SEQUENCE", "STATUS", "SUMMARY", "UID", "URL",
        "DUE", "DURATION", "RRULE"};
    return once;
}

// ---- Times ---------------------------------------------------------------------------------

int64_t LocalSecondsOfDate(DATE date) { return std::llround((date - kOleDaysTo1970) * double(kDaySeconds)); }
DATE DateOfLocalSeconds(int64_t seconds) { return kOleDaysTo1970 + double(seconds) / double(kDaySeconds); }
int64_t DayStart(int64_t seconds) { return (seconds >= 0 ? seconds : seconds - kDaySeconds + 1) / kDaySeconds * kDaySeconds; }

// A libical time as a local wall-clock time of the host's zone, in seconds since 1970.
std::optional<int64_t> LocalSecondsOf(const icaltimetype& t) {
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return std::nullopt;
    const int64_t day = DaysFromCivil(t.year, t.month, t.day) * kDaySeconds;
    if (t.is_date) return day;
    if (icaltime_is_utc(t)) return HostLocalFromUtc(int64_t(icaltime_as_timet(t)));
    if (t.zone) return HostLocalFromUtc(int64_t(icaltime_as_timet_with_zone(t, t.zone)));
    return day + t.hour * 3600 + t.minute * 60 + t.second;  // a floating time: the device's clock
}

std::optional<DATE> DateOf(const icaltimetype& t) {
    std::optional<int64_t> local = LocalSecondsOf(t);
    if (!local) return std::nullopt;
    return DateOfLocalSeconds(*local);
}

icaltimetype UtcTime(int64_t utcSeconds) {
    return icaltime_from_timet_with_zone(time_t(utcSeconds), 0, icaltimezone_get_utc_timezone());
}

icaltimetype DateValue(DATE date) {
    SYSTEMTIME st{};
    SystemTimeFromMilliseconds(DayStart(LocalSecondsOfDate(date)) * 1000, st);
    icaltimetype t = icaltime_null_date();
    t.year = st.wYear, t.month = st.wMonth, t.day = st.wDay;
    t.is_date = 1;
    return t;
}

icaltimetype UtcOfDate(DATE date) { return UtcTime(UtcFromHostLocal(LocalSecondsOfDate(date))); }

// ---- libical ---------------------------------------------------------------------------------

// A libical component freed with its scope.
struct Parsed {
    icalcomponent* root = nullptr;
    explicit Parsed(const std::string& text) : root(icalparser_parse_string(text.c_str())) {}
    ~Parsed() {
        if (root) icalcomponent_free(root);
    }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
};

// The content line libical writes for the property, which it takes.
ContentLine LineOf(icalproperty* property) {
    ContentLine line;
    if (!property) return line;
    char* text = icalproperty_as_ical_string_r(property);
    line.text = Unfolded(text ? text : "");
    std::free(text);
    line.name = line.text.substr(0, line.text.find_first_of(";:"));
    icalproperty_free(property);
    return line;
}

// Lines of a file that many tasks write alike (a date, a sequence, a status), made by libical
// once each.
class LineCache {
public:
    enum Kind { kDue, kStartDate, kStartTime, kCreated, kModified, kStamp, kSequence, kCompleted, kStatus, kPercent, kPriority };
    template <class Make>
    const ContentLine& Get(Kind kind, int64_t value, Make make) {
        auto [it, added] = lines_.try_emplace({kind, value});
        if (added) it->second = LineOf(make());
        return it->second;
    }

private:
    std::map<std::pair<int, int64_t>, ContentLine> lines_;
};

// A text of the device as an iCalendar TEXT value takes no control character but TAB and the line
// feed (which libical writes as \n): any other would make the file invalid, so it is written as
// U+FFFD, the replacement character.
std::string Utf8(const std::u16string& text) {
    std::u16string clean = text;
    for (char16_t& c : clean)
        if ((c < 0x20 && c != u'\t' && c != u'\n') || c == 0x7F) c = u'\uFFFD';
    return Utf16ToUtf8(clean);
}

// The TEXT value libical writes for a text (with its escapes), as a list value's element.
std::string EscapedText(const std::string& text) {
    ContentLine line = LineOf(icalproperty_new_summary(text.c_str()));
    const size_t colon = line.text.find(':');
    return colon == std::string::npos ? std::string() : line.text.substr(colon + 1);
}

// The device's categories text is its values joined by commas.
std::vector<std::string> CategoryValues(const std::string& text) {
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

bool IsSnoozeAlarm(icalcomponent* alarm) {
    for (icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_RELATEDTO_PROPERTY); p;
         p = icalcomponent_get_next_property(alarm, ICAL_RELATEDTO_PROPERTY)) {
        char* text = icalproperty_as_ical_string_r(p);
        const std::string line = Upper(Unfolded(text ? text : ""));
        std::free(text);
        const size_t value = line.find(':');
        if (line.substr(0, value).find(";RELTYPE=SNOOZE") != std::string::npos) return true;
    }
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

icalcomponent* ReminderAlarm(icalcomponent* todo) {
    for (icalcomponent* a = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT)) {
        icalproperty* action = icalcomponent_get_first_property(a, ICAL_ACTION_PROPERTY);
        if (!action || IsSnoozeAlarm(a)) continue;
        const icalproperty_action kind = icalproperty_get_action(action);
        if (kind == ICAL_ACTION_DISPLAY || kind == ICAL_ACTION_AUDIO) return a;
    }
    return nullptr;
}

// ---- VTODO to fields -----------------------------------------------------------------------

std::optional<icaltimetype> TimeProperty(icalcomponent* todo, icalproperty_kind kind) {
    icalproperty* p = icalcomponent_get_first_property(todo, kind);
    if (!p) return std::nullopt;
    icaltimetype t = icalproperty_get_datetime_with_component(p, todo);
    if (icaltime_is_null_time(t)) return std::nullopt;
    return t;
}

// An ACKNOWLEDGED of an alarm in UTC seconds, 0 when it has none.
int64_t AcknowledgedOf(icalcomponent* alarm) {
    icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_ACKNOWLEDGED_PROPERTY);
    if (!p) return 0;
    const icaltimetype t = icalproperty_get_acknowledged(p);
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return 0;
    return int64_t(icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone()));
}

// The reminder's answers (RFC 9074): its alarm's ACKNOWLEDGED, and the latest snooze alarm of it
// that is not acknowledged itself, at its absolute TRIGGER.
void ReadReminderAnswers(icalcomponent* todo, icalcomponent* reminder, TaskRecord& task) {
    task.reminderAcknowledged = AcknowledgedOf(reminder);
    for (icalcomponent* a = icalcomponent_get_first_component(todo, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(todo, ICAL_VALARM_COMPONENT)) {
        if (!IsSnoozeAlarm(a)) continue;
        icalproperty* trigger = icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY);
        if (!trigger) continue;
        const icaltriggertype t = icalproperty_get_trigger(trigger);
        if (icaltime_is_null_time(t.time)) continue;
        const int64_t at = int64_t(icaltime_as_timet_with_zone(t.time, t.time.zone ? t.time.zone : icaltimezone_get_utc_timezone()));
        if (AcknowledgedOf(a) >= at) continue;
        task.reminderSnoozed = std::max(task.reminderSnoozed, at);
    }
}

TaskRecord FieldsOf(icalcomponent* todo, const TextComponent& text) {
    TaskRecord task;
    if (const char* summary = icalcomponent_get_summary(todo)) task.subject = Utf8ToUtf16(summary);
    if (const char* description = icalcomponent_get_description(todo)) task.note = Utf8ToUtf16(description);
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

    const std::optional<icaltimetype> start = TimeProperty(todo, ICAL_DTSTART_PROPERTY);
    std::optional<icaltimetype> due = TimeProperty(todo, ICAL_DUE_PROPERTY);
    icalproperty* duration = icalcomponent_get_first_property(todo, ICAL_DURATION_PROPERTY);
    if (!due && start && duration) due = icaltime_add(*start, icalproperty_get_duration(duration));
    if (start) task.start = DateOf(*start);
    if (due) task.due = DateOf(*due);

    if (icalcomponent* alarm = ReminderAlarm(todo)) {
        task.reminderSet = true;
        icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (trigger) {
            const icaltriggertype t = icalproperty_get_trigger(trigger);
            if (!icaltime_is_null_time(t.time)) {
                task.reminder = DateOf(t.time);
            } else {
                icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
                const bool fromEnd = related && icalparameter_get_related(related) == ICAL_RELATED_END;
                const std::optional<icaltimetype> anchor = fromEnd ? due : start;
                // Without its anchor a relative trigger names no time; it is kept as it came.
                if (anchor) task.reminder = DateOf(icaltime_add(*anchor, t.duration));
            }
        }
        ReadReminderAnswers(todo, alarm, task);
    }

    const icalproperty_status status = icalcomponent_get_status(todo);
    icalproperty* completed = icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY);
    const bool hasStatus = icalcomponent_get_first_property(todo, ICAL_STATUS_PROPERTY) != nullptr;
    task.complete = status == ICAL_STATUS_COMPLETED || (!hasStatus && completed);
    if (task.complete) {
        std::optional<icaltimetype> when;
        if (completed) when = icalproperty_get_completed(completed);
        if (!when) when = TimeProperty(todo, ICAL_LASTMODIFIED_PROPERTY);
        if (when) {
            if (std::optional<int64_t> local = LocalSecondsOf(*when)) task.completed = DateOfLocalSeconds(DayStart(*local));
        }
    }

    task.importance = olImportanceNormal;
    if (icalproperty* priority = icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY)) {
        const int p = icalproperty_get_priority(priority);
        if (p >= 1 && p <= 4) task.importance = olImportanceHigh;
        if (p >= 6 && p <= 9) task.importance = olImportanceLow;
    }

    if (const char* uid = icalcomponent_get_uid(todo)) task.uid = uid;
    task.sequence = icalcomponent_get_sequence(todo);
    if (task.sequence < 0) task.sequence = 0;
    std::optional<icaltimetype> modified = TimeProperty(todo, ICAL_LASTMODIFIED_PROPERTY);
    if (!modified) modified = TimeProperty(todo, ICAL_DTSTAMP_PROPERTY);
    if (modified) task.modified = int64_t(icaltime_as_timet_with_zone(*modified, modified->zone));
    if (std::optional<icaltimetype> created = TimeProperty(todo, ICAL_CREATED_PROPERTY))
        task.created = int64_t(icaltime_as_timet_with_zone(*created, created->zone));
    return task;
}

// ---- The components of a stored text ---------------------------------------------------------

struct TaskComponents {
    TextComponent master;                        // the VTODO the fields map to
    std::vector<TextComponent> overrides;        // VTODOs of the same UID with RECURRENCE-ID
    std::map<std::string, TextComponent> zones;  // the VTIMEZONEs they use, by TZID
};

std::string ZoneId(const TextComponent& zone) {
    const ContentLine* tzid = FirstLine(zone.properties, "TZID");
    return tzid ? std::string(ValueOf(*tzid)) : std::string();
}

void CollectZoneIds(const TextComponent& c, std::set<std::string>& ids) {
    for (const ContentLine& line : c.properties) {
        std::string tzid = ParameterOf(line, "TZID");
        if (!tzid.empty()) ids.insert(std::move(tzid));
    }
    for (const TextComponent& child : c.children) CollectZoneIds(child, ids);
}

std::string StoredText(const TaskComponents& t) {
    std::set<std::string> used;
    CollectZoneIds(t.master, used);
    for (const TextComponent& o : t.overrides) CollectZoneIds(o, used);
    std::string text = "BEGIN:VCALENDAR\r\n";
    for (const std::string& id : used) {
        auto zone = t.zones.find(id);
        if (zone != t.zones.end()) text += zone->second.Text();
    }
    text += t.master.Text();
    for (const TextComponent& o : t.overrides) text += o.Text();
    return text + "END:VCALENDAR\r\n";
}

std::optional<TaskComponents> ComponentsOf(const std::string& ical) {
    CalendarText text = ReadCalendarText(ical);
    if (!text.error.empty() || text.components.empty()) return std::nullopt;
    TaskComponents t;
    bool haveMaster = false;
    for (const TextComponent& c : text.components.front().children) {
        if (c.name == "VTIMEZONE") {
            t.zones[ZoneId(c)] = c;
        } else if (c.name == "VTODO") {
            if (!haveMaster && !FirstLine(c.properties, "RECURRENCE-ID")) {
                t.master = c;
                haveMaster = true;
            } else {
                t.overrides.push_back(c);
            }
        }
    }
    if (!haveMaster) return std::nullopt;
    return t;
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
    const ContentLine* Line(const std::string& name) const { return FirstLine(c_.properties, name); }
    std::vector<TextComponent>& Children() { return c_.children; }

    // Identity first, then each property that may appear once only once.
    TextComponent Finished(std::vector<ContentLine> identity) {
        std::set<std::string> seen;
        std::vector<ContentLine> lines = std::move(identity);
        for (const ContentLine& l : lines) seen.insert(l.name);
        for (ContentLine& l : c_.properties) {
            if (OnceOnly().count(l.name) && !seen.insert(l.name).second) continue;
            lines.push_back(std::move(l));
        }
        c_.properties = std::move(lines);
        return std::move(c_);
    }

private:
    TextComponent c_;
};

std::vector<ContentLine> One(icalproperty* p) { return {LineOf(p)}; }
std::vector<ContentLine> One(const ContentLine& line) { return {line}; }

TextComponent NewReminderAlarm(const TaskRecord& t) {
    TextComponent alarm;
    alarm.name = "VALARM";
    alarm.properties.push_back(LineOf(icalproperty_new_action(ICAL_ACTION_DISPLAY)));
    const std::string description = t.subject.empty() ? kReminderText : Utf8(t.subject);
    alarm.properties.push_back(LineOf(icalproperty_new_description(description.c_str())));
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
    if (!t.completed) return t.modified;
    const int64_t day = DayStart(LocalSecondsOfDate(*t.completed));
    const int64_t modifiedLocal = HostLocalFromUtc(t.modified);
    if (DayStart(modifiedLocal) == day) return t.modified;
    return UtcFromHostLocal(day);
}

TaskComponents WriteTask(const TaskRecord& t, int64_t nowUtc, LineCache& cache) {
    std::optional<TaskComponents> stored = t.ical.empty() ? std::nullopt : ComponentsOf(t.ical);
    TaskComponents out;
    TaskRecord was;  // what the stored text gives: a field equal to it is left as it came
    bool fresh = !stored;
    if (stored) {
        out = *stored;
        was = FieldsOfIcal(t.ical);
    } else {
        out.master.name = "VTODO";
    }
    VtodoEdit v(std::move(out.master));
    if (fresh || t.subject != was.subject)
        v.Replace("SUMMARY", t.subject.empty() ? std::vector<ContentLine>{} : One(icalproperty_new_summary(Utf8(t.subject).c_str())));
    if (fresh || t.note != was.note)
        v.Replace("DESCRIPTION", t.note.empty() ? std::vector<ContentLine>{} : One(icalproperty_new_description(Utf8(t.note).c_str())));
    if (fresh || t.categories != was.categories) {
        std::string value;
        for (const std::string& c : CategoryValues(Utf8(t.categories))) {
            std::u16string trimmed = Trimmed(c);
            if (trimmed.empty()) continue;
            value += (value.empty() ? "" : ",") + EscapedText(Utf8(trimmed));
        }
        std::vector<ContentLine> lines;
        if (!value.empty()) lines.push_back(ContentLine{"CATEGORIES:" + value, "CATEGORIES", 0});
        v.Replace("CATEGORIES", std::move(lines));
    }
    const bool dueChanged = fresh || t.due != was.due;
    if (dueChanged) {
        v.Remove("DURATION");  // a due written anew is a DUE
        std::vector<ContentLine> due;
        if (t.due) due = One(cache.Get(LineCache::kDue, DayStart(LocalSecondsOfDate(*t.due)), [&] {
            return icalproperty_new_due(DateValue(*t.due));
        }));
        v.Replace("DUE", std::move(due));
    }
    if (fresh || t.start != was.start) {
        std::vector<ContentLine> lines;
        if (t.start) {
            // DTSTART takes DUE's value type.
            const ContentLine* due = v.Line("DUE");
            const bool dueHasTime = due && ValueOf(*due).find('T') != std::string_view::npos;
            const int64_t local = LocalSecondsOfDate(*t.start);
            lines = dueHasTime ? One(cache.Get(LineCache::kStartTime, local, [&] { return icalproperty_new_dtstart(UtcOfDate(*t.start)); }))
                               : One(cache.Get(LineCache::kStartDate, DayStart(local), [&] {
                                     return icalproperty_new_dtstart(DateValue(*t.start));
                                 }));
        }
        if (!t.start) v.Remove("DURATION");  // a DURATION needs a DTSTART
        v.Replace("DTSTART", std::move(lines));
    }
    const bool alarmWritten = fresh || t.reminderSet != was.reminderSet || t.reminder != was.reminder;
    if (alarmWritten) {
        auto& children = v.Children();
        auto alarm = std::find_if(children.begin(), children.end(), IsReminderAlarm);
        const size_t at = alarm == children.end() ? children.size() : size_t(alarm - children.begin());
        if (alarm != children.end()) children.erase(alarm);
        // A reminder time with the reminder off is no alarm.
        if (t.reminderSet && t.reminder) children.insert(children.begin() + long(at), NewReminderAlarm(t));
    }
    if (alarmWritten || t.reminderAcknowledged != was.reminderAcknowledged || t.reminderSnoozed != was.reminderSnoozed)
        WriteReminderAnswers(t, v.Children());
    if (fresh || t.complete != was.complete || (t.complete && t.completed != was.completed)) {
        if (t.complete) {
            const int64_t when = CompletedUtc(t);
            v.Replace("STATUS", One(cache.Get(LineCache::kStatus, ICAL_STATUS_COMPLETED,
                                              [] { return icalproperty_new_status(ICAL_STATUS_COMPLETED); })));
            v.Replace("COMPLETED", One(cache.Get(LineCache::kCompleted, when,
                                                 [&] { return icalproperty_new_completed(UtcTime(when)); })));
            v.Replace("PERCENT-COMPLETE",
                      One(cache.Get(LineCache::kPercent, 100, [] { return icalproperty_new_percentcomplete(100); })));
        } else {
            v.Replace("STATUS", One(cache.Get(LineCache::kStatus, ICAL_STATUS_NEEDSACTION,
                                              [] { return icalproperty_new_status(ICAL_STATUS_NEEDSACTION); })));
            v.Remove("COMPLETED");
            v.RemoveIf("PERCENT-COMPLETE", "100");
        }
    }
    if (fresh || t.importance != was.importance) {
        std::vector<ContentLine> lines;
        const int priority = t.importance == olImportanceHigh ? 1 : t.importance == olImportanceLow ? 9 : 0;
        if (priority != 0)
            lines = One(cache.Get(LineCache::kPriority, priority, [&] { return icalproperty_new_priority(priority); }));
        v.Replace("PRIORITY", std::move(lines));
    }
    std::vector<ContentLine> identity;
    identity.push_back(LineOf(icalproperty_new_uid(t.uid.c_str())));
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
    for (const ContentLine& l : c.properties) out += FoldedLine(l.text);
    for (const TextComponent& child : c.children) AppendFolded(out, child);
    out += FoldedLine("END:" + c.name);
}

// The line of the VTODO that libical finds in error: each line tried alone.
int ErrorLine(const TextComponent& todo) {
    auto bad = [](const std::string& component, const ContentLine& line) {
        const std::string one = "BEGIN:VCALENDAR\r\nBEGIN:" + component + "\r\n" + line.text + "\r\nEND:" + component +
                                "\r\nEND:VCALENDAR\r\n";
        Parsed p(one);
        return !p.root || icalcomponent_count_errors(p.root) > 0;
    };
    for (const ContentLine& l : todo.properties)
        if (bad("VTODO", l)) return l.line;
    for (const TextComponent& child : todo.children)
        for (const ContentLine& l : child.properties)
            if (bad(child.name, l)) return l.line;
    return todo.line;
}

}  // namespace

TaskRecord FieldsOfIcal(const std::string& ical) {
    std::optional<TaskComponents> components = ComponentsOf(ical);
    if (!components) return {};
    Parsed parsed(ical);
    icalcomponent* todo = parsed.root ? icalcomponent_get_first_component(parsed.root, ICAL_VTODO_COMPONENT) : nullptr;
    for (; todo; todo = icalcomponent_get_next_component(parsed.root, ICAL_VTODO_COMPONENT))
        if (!icalcomponent_get_first_property(todo, ICAL_RECURRENCEID_PROPERTY)) break;
    if (!todo) return {};
    return FieldsOf(todo, components->master);
}

IcalFile ReadIcalFile(std::string_view text) {
    IcalFile file;
    CalendarText calendar = ReadCalendarText(text);
    if (!calendar.error.empty()) {
        file.error = calendar.error;
        return file;
    }
    auto fail = [&](int line, const std::string& why) {
        file = IcalFile{};
        file.error = "line " + std::to_string(line) + ": " + why;
        return file;
    };
    std::map<std::string, size_t> byUid;           // a master's task, by its UID
    std::map<std::string, TaskComponents> groups;  // each UID's components
    std::vector<std::string> order;                // the UIDs in the file's order
    for (const TextComponent& top : calendar.components) {
        if (top.name != "VCALENDAR") {
            ++file.skipped;
            continue;
        }
        std::map<std::string, TextComponent> zones;
        for (const TextComponent& c : top.children)
            if (c.name == "VTIMEZONE") zones[ZoneId(c)] = c;
        Parsed parsed(top.Text());
        if (!parsed.root) return fail(top.line, "libical cannot read this VCALENDAR");
        icalcomponent* todo = icalcomponent_get_first_component(parsed.root, ICAL_VTODO_COMPONENT);
        for (const TextComponent& c : top.children) {
            if (c.name == "VTIMEZONE") continue;
            if (c.name != "VTODO") {
                ++file.skipped;
                continue;
            }
            if (!todo) return fail(c.line, "libical finds no task here");
            if (icalcomponent_count_errors(todo) > 0) return fail(ErrorLine(c), "libical cannot read this line of the task");
            const ContentLine* uidLine = FirstLine(c.properties, "UID");
            if (!uidLine || ValueOf(*uidLine).empty()) return fail(c.line, "the task has no UID");
            const std::string uid(ValueOf(*uidLine));
            const bool isOverride = FirstLine(c.properties, "RECURRENCE-ID") != nullptr;
            TaskComponents& group = groups[uid];
            if (group.master.name.empty() && group.overrides.empty()) order.push_back(uid);
            for (auto& [id, zone] : zones) group.zones.emplace(id, zone);
            if (isOverride) {
                group.overrides.push_back(c);
            } else {
                if (!group.master.name.empty()) return fail(c.line, "the UID " + uid + " is given to a second task");
                group.master = c;
                TaskRecord task = FieldsOf(todo, c);
                byUid[uid] = file.tasks.size();
                file.tasks.push_back(std::move(task));
                file.lines.push_back(c.line);
            }
            todo = icalcomponent_get_next_component(parsed.root, ICAL_VTODO_COMPONENT);
        }
    }
    for (const std::string& uid : order) {
        TaskComponents& group = groups[uid];
        if (group.master.name.empty()) {
            // Overrides without their master: the first stands for the task.
            group.master = group.overrides.front();
            group.overrides.erase(group.overrides.begin());
            TaskRecord task = FieldsOfIcal(StoredText(group));
            byUid[uid] = file.tasks.size();
            file.tasks.push_back(std::move(task));
            file.lines.push_back(group.master.line);
        }
        file.tasks[byUid[uid]].ical = StoredText(group);
    }
    return file;
}

std::string WriteIcalFile(const std::vector<TaskRecord>& tasks, int64_t nowUtc) {
    std::string body;
    std::map<std::string, TextComponent> zones;  // each TZID once in the file
    std::set<std::string> used;
    LineCache cache;
    for (const TaskRecord& t : tasks) {
        TaskComponents c = WriteTask(t, nowUtc, cache);
        CollectZoneIds(c.master, used);
        for (const TextComponent& o : c.overrides) CollectZoneIds(o, used);
        for (auto& [id, zone] : c.zones) zones.emplace(id, zone);
        AppendFolded(body, c.master);
        for (const TextComponent& o : c.overrides) AppendFolded(body, o);
    }
    std::string out;
    out += FoldedLine("BEGIN:VCALENDAR");
    out += FoldedLine("VERSION:2.0");
    out += FoldedLine(std::string("PRODID:") + kProductId);
    for (const std::string& id : used) {
        auto zone = zones.find(id);
        if (zone != zones.end()) AppendFolded(out, zone->second);
    }
    out += body;
    out += FoldedLine("END:VCALENDAR");
    return out;
}

}  // namespace dev
