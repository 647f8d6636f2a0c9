// The rule walker: completing one occurrence of a recurring VTODO (RFC 5545 3.8.5). The task's
// text as it would be exported is the ground: libical walks its RRULE from DTSTART (else DUE),
// RDATE adds to the set and EXDATE takes from it, and the first two instances of the set are the
// occurrence done and the next one. The series' lines are then moved on one by one, so that
// what the device has no field for stays as it came: DTSTART and DUE to the next instance, a
// COUNT less what was walked past, EXDATE, RDATE and the overrides (RECURRENCE-ID) before the
// next instance dropped. The occurrence done becomes a VTODO of its own (its override's lines
// when it had one), RELATED-TO the series.
#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/clock.h"
#include "pim/ical/ical_text.h"
#include "pim/ical/ical_values.h"
#include "pim/ical/task_ical.h"
#include "pim/ical/task_recurrence_walk.h"

namespace dev {

namespace {

constexpr int64_t kDaySeconds = 86400;
// Instances of a rule walked at most in looking for the next one that is not excluded.
constexpr int kMostInstances = 100000;

// A DATE or DATE-TIME value as wall-clock seconds since 1970 in its own zone (or UTC).
struct Moment {
    int64_t wall = 0;
    bool isDate = false;
    bool utc = false;
};

std::optional<Moment> MomentOf(std::string_view value) {
    if (const size_t slash = value.find('/'); slash != std::string_view::npos) value = value.substr(0, slash);  // a PERIOD
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadDigits(value, 0, 4, year) || !ReadDigits(value, 4, 2, month) || !ReadDigits(value, 6, 2, day)) return std::nullopt;
    Moment m;
    if (value.size() == 8) {
        m.isDate = true;
    } else if (value.size() >= 15 && value[8] == 'T' && ReadDigits(value, 9, 2, hour) && ReadDigits(value, 11, 2, minute) &&
               ReadDigits(value, 13, 2, second) && (value.size() == 15 || (value.size() == 16 && value[15] == 'Z'))) {
        m.utc = value.size() == 16;
    } else {
        return std::nullopt;
    }
    m.wall = DaysFromCivil(year, month, day) * kDaySeconds + hour * 3600 + minute * 60 + second;
    return m;
}

// The value of a moment at another wall time, in the moment's own form.
std::string ValueText(const Moment& form, int64_t wall) {
    const int64_t days = (wall >= 0 ? wall : wall - kDaySeconds + 1) / kDaySeconds;
    const int64_t rest = wall - days * kDaySeconds;
    LONGLONG y = 0;
    int m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    char text[32];
    if (form.isDate)
        std::snprintf(text, sizeof text, "%04d%02d%02d", int(y), int(m), int(d));
    else
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%s", int(y), int(m), int(d), int(rest / 3600),
                      int(rest / 60 % 60), int(rest % 60), form.utc ? "Z" : "");
    return text;
}

template <typename Component>
auto FindLine(Component& c, std::string_view name) -> decltype(&c.properties.front()) {
    for (auto& l : c.properties)
        if (l.name == name) return &l;
    return nullptr;
}

// The line with its value replaced, its name and parameters kept.
void SetValue(ContentLine& line, std::string_view value) {
    const std::string_view old = ValueOf(line);
    line.text = line.text.substr(0, size_t(old.data() - line.text.data())) + std::string(value);
}

void RemoveLines(TextComponent& c, const std::set<std::string>& names) {
    auto& p = c.properties;
    p.erase(std::remove_if(p.begin(), p.end(), [&](const ContentLine& l) { return names.count(l.name) != 0; }), p.end());
}

// The values of a list of dates (RDATE, EXDATE), each with its text.
std::vector<std::pair<std::string, Moment>> DateValues(const ContentLine& line) {
    std::vector<std::pair<std::string, Moment>> values;
    std::string_view rest = ValueOf(line);
    while (!rest.empty()) {
        const size_t comma = std::min(rest.find(','), rest.size());
        const std::string_view one = rest.substr(0, comma);
        if (std::optional<Moment> m = MomentOf(one)) values.emplace_back(std::string(one), *m);
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return values;
}

// Keeps of each line of the property the values keep says to, and drops a line left empty.
template <typename Keep>
void FilterDates(TextComponent& c, const std::string& name, Keep keep) {
    std::vector<ContentLine> lines;
    for (ContentLine& l : c.properties) {
        if (l.name != name) {
            lines.push_back(std::move(l));
            continue;
        }
        std::string kept;
        for (const auto& [text, moment] : DateValues(l))
            if (keep(moment)) kept += (kept.empty() ? "" : ",") + text;
        if (kept.empty()) continue;
        SetValue(l, kept);
        lines.push_back(std::move(l));
    }
    c.properties = std::move(lines);
}

// The rule's parts, in their order, as NAME=VALUE.
std::vector<std::string> RuleParts(std::string_view rule) {
    std::vector<std::string> parts;
    while (!rule.empty()) {
        const size_t semicolon = std::min(rule.find(';'), rule.size());
        if (semicolon > 0) parts.emplace_back(rule.substr(0, semicolon));
        rule.remove_prefix(std::min(semicolon + 1, rule.size()));
    }
    return parts;
}

bool HasPart(const std::vector<std::string>& parts, std::string_view name) {
    for (const std::string& p : parts)
        if (p.size() > name.size() && p.compare(0, name.size(), name) == 0 && p[name.size()] == '=') return true;
    return false;
}

std::string JoinParts(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : ";") + p;
    return text;
}

// A rule taken to a start that is not one of its instances (a date of RDATE) keeps its instances
// where they were: what it took from its old start (the weekday of a weekly rule, the day of a
// monthly one, the day and month of a yearly one) is written into it.
std::string RuleWithImplicitParts(const std::string& rule, const icalrecurrencetype& r, const Moment& oldStart) {
    std::vector<std::string> parts = RuleParts(rule);
    const std::string date = ValueText(Moment{0, true, false}, oldStart.wall);
    const int month = std::stoi(date.substr(4, 2)), day = std::stoi(date.substr(6, 2));
    static const char* const kDays[] = {"TH", "FR", "SA", "SU", "MO", "TU", "WE"};  // 1970-01-01 was a Thursday
    const int64_t days = (oldStart.wall >= 0 ? oldStart.wall : oldStart.wall - kDaySeconds + 1) / kDaySeconds;
    const char* weekday = kDays[((days % 7) + 7) % 7];
    const bool byDay = HasPart(parts, "BYDAY"), byMonthDay = HasPart(parts, "BYMONTHDAY"),
               byYearDay = HasPart(parts, "BYYEARDAY"), byWeekNo = HasPart(parts, "BYWEEKNO"),
               byMonth = HasPart(parts, "BYMONTH");
    if (r.freq == ICAL_WEEKLY_RECURRENCE && !byDay) parts.push_back(std::string("BYDAY=") + weekday);
    if (r.freq == ICAL_MONTHLY_RECURRENCE && !byDay && !byMonthDay && !byYearDay)
        parts.push_back("BYMONTHDAY=" + std::to_string(day));
    if (r.freq == ICAL_YEARLY_RECURRENCE && !byMonth && !byWeekNo && !byYearDay) {
        parts.push_back("BYMONTH=" + std::to_string(month));
        if (!byDay && !byMonthDay) parts.push_back("BYMONTHDAY=" + std::to_string(day));
    }
    return JoinParts(parts);
}

// The parts of the series a completion looks at.
struct Series {
    TextComponent calendar;  // the VCALENDAR, without its components
    std::vector<TextComponent> zones;
    TextComponent master;
    std::vector<TextComponent> overrides;
};

std::optional<Series> SeriesOf(const std::string& text) {
    CalendarText read = ReadCalendarText(text);
    if (!read.error.empty() || read.components.empty()) return std::nullopt;
    Series s;
    s.calendar = std::move(read.components.front());
    bool haveMaster = false;
    for (TextComponent& c : s.calendar.children) {
        if (c.name == "VTIMEZONE")
            s.zones.push_back(std::move(c));
        else if (c.name == "VTODO" && !haveMaster && !FindLine(c, "RECURRENCE-ID")) {
            s.master = std::move(c);
            haveMaster = true;
        } else if (c.name == "VTODO") {
            s.overrides.push_back(std::move(c));
        }
    }
    s.calendar.children.clear();
    if (!haveMaster) return std::nullopt;
    return s;
}

std::string CalendarOf(const Series& s, const std::vector<const TextComponent*>& tasks) {
    std::string text = "BEGIN:VCALENDAR\r\n";
    for (const ContentLine& l : s.calendar.properties) text += l.text + "\r\n";
    for (const TextComponent& z : s.zones) z.AppendTo(text);
    for (const TextComponent* t : tasks) t->AppendTo(text);
    text += "END:VCALENDAR\r\n";
    return text;
}

// The instances of the set, in order, as far as the second one that is not excluded.
struct Walk {
    std::vector<int64_t> instances;  // the first two of the set (or fewer: the set ends)
    std::vector<int64_t> ruleWalls;  // the rule's instances walked, excluded ones too
    bool ruleEnded = true;           // the rule has no instance after those walked
};

Walk WalkSet(const Moment& anchor, const std::string& anchorValue, const ContentLine* rule, const TextComponent& master) {
    Walk w;
    std::set<int64_t> excluded, candidates = {anchor.wall};
    for (const ContentLine& l : master.properties) {
        if (l.name == "EXDATE")
            for (const auto& [text, m] : DateValues(l)) excluded.insert(m.wall);
        if (l.name == "RDATE")
            for (const auto& [text, m] : DateValues(l)) candidates.insert(m.wall);
    }
    if (rule != nullptr) {
        const std::string ruleText(ValueOf(*rule));
        icalrecurrencetype r = icalrecurrencetype_from_string(ruleText.c_str());
        icalerror_clear_errno();
        if (r.freq != ICAL_NO_RECURRENCE) {
            icaltimetype start = icaltime_from_string(anchorValue.c_str());
            icalrecur_iterator* it = icalrecur_iterator_new(r, start);
            int open = 0;
            w.ruleEnded = it == nullptr;
            for (int n = 0; it != nullptr && n < kMostInstances && open < 2; ++n) {
                const icaltimetype next = icalrecur_iterator_next(it);
                if (icaltime_is_null_time(next)) {
                    w.ruleEnded = true;
                    break;
                }
                const int64_t wall = WallSeconds(next);
                w.ruleWalls.push_back(wall);
                candidates.insert(wall);
                if (!excluded.count(wall)) ++open;
            }
            if (it != nullptr) icalrecur_iterator_free(it);
        }
    }
    for (int64_t wall : candidates) {
        if (excluded.count(wall)) continue;
        w.instances.push_back(wall);
        if (w.instances.size() == 2) break;
    }
    return w;
}

// The series' text moved on to next.
void MoveSeries(Series& s, const Moment& anchor, const Walk& w, int64_t next) {
    TextComponent& m = s.master;
    const int64_t shift = next - anchor.wall;
    ContentLine* dtstart = FindLine(m, "DTSTART");
    ContentLine* due = FindLine(m, "DUE");
    if (dtstart != nullptr) SetValue(*dtstart, ValueText(anchor, next));
    if (due != nullptr)
        if (std::optional<Moment> d = MomentOf(ValueOf(*due))) {
            int64_t moved = dtstart != nullptr ? d->wall + shift : next;
            if (d->isDate) moved = moved / kDaySeconds * kDaySeconds;
            SetValue(*due, ValueText(*d, moved));
        }
    if (ContentLine* rule = FindLine(m, "RRULE")) {
        const std::string ruleText(ValueOf(*rule));
        const icalrecurrencetype r = icalrecurrencetype_from_string(ruleText.c_str());
        icalerror_clear_errno();
        const bool onRule = std::binary_search(w.ruleWalls.begin(), w.ruleWalls.end(), next);
        const long walkedPast = long(std::count_if(w.ruleWalls.begin(), w.ruleWalls.end(), [&](int64_t x) { return x < next; }));
        const bool ruleGoesOn = !w.ruleEnded || std::any_of(w.ruleWalls.begin(), w.ruleWalls.end(), [&](int64_t x) { return x >= next; });
        std::vector<std::string> parts = RuleParts(onRule ? ruleText : RuleWithImplicitParts(ruleText, r, anchor));
        bool keep = ruleGoesOn;
        if (r.count > 0) {
            // The new start is the rule's first instance, whether or not the rule gives it.
            const long left = long(r.count) - walkedPast + (onRule ? 0 : 1);
            keep = keep && left > (onRule ? 0 : 1);
            for (std::string& p : parts)
                if (p.compare(0, 6, "COUNT=") == 0) p = "COUNT=" + std::to_string(left);
        }
        if (keep)
            SetValue(*rule, JoinParts(parts));
        else
            RemoveLines(m, {"RRULE"});
    }
    // An alarm at a set time (a reminder set on the device) moves with the occurrence; one
    // relative to the due or the start moves with it anyway.
    for (TextComponent& alarm : m.children) {
        if (alarm.name != "VALARM") continue;
        for (ContentLine& l : alarm.properties)
            if (l.name == "TRIGGER" && ParameterOf(l, "VALUE") == "DATE-TIME")
                if (std::optional<Moment> at = MomentOf(ValueOf(l)); at && !at->isDate)
                    SetValue(l, ValueText(*at, at->wall + shift));
    }
    FilterDates(m, "EXDATE", [&](const Moment& x) { return x.wall > next; });
    FilterDates(m, "RDATE", [&](const Moment& x) { return x.wall > next; });
    std::vector<TextComponent> overrides;
    for (TextComponent& o : s.overrides) {
        const ContentLine* id = FindLine(o, "RECURRENCE-ID");
        const std::optional<Moment> at = id ? MomentOf(ValueOf(*id)) : std::nullopt;
        if (at && at->wall < next) continue;
        overrides.push_back(std::move(o));
    }
    s.overrides = std::move(overrides);
}

// The occurrence done, as a VTODO of its own.
TextComponent DoneOccurrence(const Series& s, const Moment& anchor, int64_t current, const std::string& doneUid,
                             int64_t nowUtc) {
    const TextComponent* base = &s.master;
    for (const TextComponent& o : s.overrides) {
        const ContentLine* id = FindLine(o, "RECURRENCE-ID");
        const std::optional<Moment> at = id ? MomentOf(ValueOf(*id)) : std::nullopt;
        if (at && at->wall == current) base = &o;
    }
    TextComponent done = *base;
    const ContentLine* uid = FindLine(s.master, "UID");
    const std::string seriesUid = uid ? std::string(ValueOf(*uid)) : std::string();
    if (base == &s.master) {
        const int64_t shift = current - anchor.wall;
        ContentLine* dtstart = FindLine(done, "DTSTART");
        if (dtstart != nullptr) SetValue(*dtstart, ValueText(anchor, current));
        if (ContentLine* due = FindLine(done, "DUE"))
            if (std::optional<Moment> d = MomentOf(ValueOf(*due))) {
                int64_t moved = dtstart != nullptr ? d->wall + shift : current;
                if (d->isDate) moved = moved / kDaySeconds * kDaySeconds;
                SetValue(*due, ValueText(*d, moved));
            }
    }
    RemoveLines(done, {"UID", "RRULE", "RDATE", "EXDATE", "EXRULE", "RECURRENCE-ID", "DTSTAMP", "SEQUENCE", "CREATED",
                       "LAST-MODIFIED", "STATUS", "COMPLETED", "PERCENT-COMPLETE"});
    done.children.erase(std::remove_if(done.children.begin(), done.children.end(),
                                       [](const TextComponent& c) { return c.name == "VALARM"; }),
                        done.children.end());
    const std::string stamp = ValueText(Moment{0, false, true}, nowUtc);
    std::vector<ContentLine> identity = {
        {"UID:" + EscapedText(doneUid), "UID", 0},
        {"DTSTAMP:" + stamp, "DTSTAMP", 0},
    };
    if (!seriesUid.empty()) identity.push_back({"RELATED-TO;RELTYPE=PARENT:" + seriesUid, "RELATED-TO", 0});
    identity.push_back({"STATUS:COMPLETED", "STATUS", 0});
    identity.push_back({"COMPLETED:" + stamp, "COMPLETED", 0});
    identity.push_back({"PERCENT-COMPLETE:100", "PERCENT-COMPLETE", 0});
    done.properties.insert(done.properties.begin(), identity.begin(), identity.end());
    return done;
}

std::optional<TaskRecord> OneTask(const std::string& text, std::string& why) {
    IcalFile file = ReadIcalFile(text);
    if (!file.error.empty() || file.tasks.size() != 1) {
        why = "the moved-on text of the task cannot be read: " + (file.error.empty() ? std::string("no task") : file.error);
        return std::nullopt;
    }
    return std::move(file.tasks.front());
}

}  // namespace

RecurrenceStep AdvanceRecurring(const TaskRecord& task, const std::string& doneUid, int64_t nowUtc,
                                RecurringCompletion& out, std::string& why) {
    // The task as it would be exported, still open: its device fields over its kept text.
    TaskRecord open = task;
    open.complete = false;
    open.completed.reset();
    std::optional<Series> s = SeriesOf(WriteIcalFile({open}, nowUtc));
    if (!s) return RecurrenceStep::NotRecurring;
    const ContentLine* anchorLine = FindLine(s->master, "DTSTART");
    if (anchorLine == nullptr) anchorLine = FindLine(s->master, "DUE");
    if (anchorLine == nullptr) return RecurrenceStep::NotRecurring;  // nothing to walk from
    const std::string anchorValue(ValueOf(*anchorLine));
    const std::optional<Moment> anchor = MomentOf(anchorValue);
    if (!anchor) {
        why = "the task's start cannot be read: " + anchorLine->text;
        return RecurrenceStep::Failed;
    }
    const ContentLine* rule = FindLine(s->master, "RRULE");
    if (rule == nullptr && FindLine(s->master, "RDATE") == nullptr) return RecurrenceStep::NotRecurring;
    const Walk w = WalkSet(*anchor, anchorValue, rule, s->master);
    if (w.instances.size() < 2) return RecurrenceStep::LastOccurrence;
    const int64_t current = w.instances[0], next = w.instances[1];

    TextComponent done = DoneOccurrence(*s, *anchor, current, doneUid, nowUtc);
    std::optional<TaskRecord> doneTask = OneTask(CalendarOf(*s, {&done}), why);
    if (!doneTask) return RecurrenceStep::Failed;
    MoveSeries(*s, *anchor, w, next);
    std::vector<const TextComponent*> seriesParts = {&s->master};
    for (const TextComponent& o : s->overrides) seriesParts.push_back(&o);
    std::optional<TaskRecord> series = OneTask(CalendarOf(*s, seriesParts), why);
    if (!series) return RecurrenceStep::Failed;

    series->oid = task.oid;
    series->uid = task.uid;
    series->created = task.created;
    series->modified = task.modified;
    series->sequence = task.sequence;
    doneTask->oid = 0;
    doneTask->uid = doneUid;
    doneTask->complete = true;
    doneTask->completed = task.completed;
    doneTask->reminderSet = false;
    doneTask->reminder.reset();
    doneTask->created = doneTask->modified = nowUtc;
    doneTask->sequence = 0;
    out.series = std::move(*series);
    out.done = std::move(*doneTask);
    return RecurrenceStep::Advanced;
}

}  // namespace dev

// The module's entry: the store finds the walker by this name.
extern "C" __attribute__((visibility("default"))) dev::RecurrenceStep MurrelinAdvanceRecurringTask(
    const dev::TaskRecord& task, const std::string& doneUid, int64_t nowUtc, dev::RecurringCompletion& out,
    std::string& why) {
    return dev::AdvanceRecurring(task, doneUid, nowUtc, out, why);
}

bool dev::MovedAlarmReminder(const TaskRecord& before, const TaskRecord& after, DATE& reminder) {
    const std::optional<DATE> moved = ReminderOfMovedAlarm(before, after);
    if (moved) reminder = *moved;
    return moved.has_value();
}

// The module's entry for a due or start moved under a relative alarm.
extern "C" __attribute__((visibility("default"))) bool MurrelinReminderOfMovedAlarm(const dev::TaskRecord& before,
                                                                                    const dev::TaskRecord& after,
                                                                                    DATE& reminder) {
    return dev::MovedAlarmReminder(before, after, reminder);
}
