// The merge works on the content lines of each copy's VTODO (ical_text.h): a field's value is
// the text of its lines, so that a field is changed exactly when its lines are, whatever a
// program's way of writing the rest.
#include "host/sync/task_merge.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "pim/ical/ical_text.h"
#include "pim/ical/task_ical.h"

namespace dev {

namespace {

// A task's text: its calendar's own lines, its time zones, its VTODO and the overrides.
struct TaskText {
    // The VCALENDAR's own properties, written back ahead of the components.
    std::vector<ContentLine> calendarLines;
    // By TZID, so that TextOf can find the zone a line refers to.
    std::map<std::string, TextComponent> zones;
    TextComponent master;
    std::vector<TextComponent> overrides;
};

// Takes the first VTODO without a RECURRENCE-ID as the master, wherever it stands, and puts the
// other VTODOs among the overrides. Children that are neither VTODO nor VTIMEZONE are not carried
// over. why is set only on failure.
std::optional<TaskText> ReadTaskText(std::string_view ical, std::string& why) {
    CalendarText text = ReadCalendarText(ical);
    if (!text.error.empty()) {
        why = text.error;
        return std::nullopt;
    }
    if (text.components.empty() || text.components.front().name != "VCALENDAR") {
        why = "no VCALENDAR";
        return std::nullopt;
    }
    TaskText t;
    const TextComponent& calendar = text.components.front();
    t.calendarLines = calendar.properties;
    bool master = false;
    for (const TextComponent& c : calendar.children) {
        const bool isOverride = std::any_of(c.properties.begin(), c.properties.end(),
                                            [](const ContentLine& l) { return l.name == "RECURRENCE-ID"; });
        if (c.name == "VTIMEZONE") {
            for (const ContentLine& l : c.properties)
                if (l.name == "TZID") t.zones[std::string(ValueOf(l))] = c;
        } else if (c.name == "VTODO" && !master && !isOverride) {
            t.master = c;
            master = true;
        } else if (c.name == "VTODO") {
            t.overrides.push_back(c);
        }
    }
    if (!master) {
        why = "no VTODO";
        return std::nullopt;
    }
    return t;
}

// These lines change with each save or belong to the copy as a whole. ValuesOf leaves them out, so
// two copies that differ only in DTSTAMP count as equal, and TakeField neither removes nor copies
// them.
bool IsBookkeeping(const std::string& name) {
    return name == "UID" || name == "DTSTAMP" || name == "LAST-MODIFIED" || name == "SEQUENCE" || name == "CREATED";
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The field a property belongs to.
std::string FieldOfProperty(const std::string& name) {
    // STATUS, COMPLETED and PERCENT-COMPLETE share one field so that they move together; taken
    // singly, a merge could leave a completed status beside the other side's percentage. A name
    // not listed is its own field in lower case, "X-FOO" as "x-foo".
    static const std::map<std::string, std::string> kDeviceFields = {
        {"SUMMARY", "subject"},         {"DESCRIPTION", "note"},        {"CATEGORIES", "categories"},
        {"DUE", "due date"},            {"DTSTART", "start date"},      {"PRIORITY", "importance"},
        {"STATUS", "completion"},       {"COMPLETED", "completion"},    {"PERCENT-COMPLETE", "completion"},
    };
    auto it = kDeviceFields.find(name);
    return it != kDeviceFields.end() ? it->second : Lower(name);
}

// The "component " prefix keeps a nested component from sharing a field with a property of the
// same name.
std::string FieldOfComponent(const std::string& name) { return name == "VALARM" ? "reminder" : "component " + Lower(name); }
constexpr const char* kOverrides = "overrides";

using FieldValues = std::map<std::string, std::string>;

// Lines of one field are joined in the order they stand, so two CATEGORIES lines that change
// places count as a change, while moving a SUMMARY past a DUE does not.
FieldValues ValuesOf(const TaskText& t) {
    FieldValues values;
    for (const ContentLine& l : t.master.properties)
        if (!IsBookkeeping(l.name)) values[FieldOfProperty(l.name)] += l.text + "\n";
    for (const TextComponent& c : t.master.children) values[FieldOfComponent(c.name)] += c.Text();
    for (const TextComponent& o : t.overrides) values[kOverrides] += o.Text();
    return values;
}

// A missing field reads as empty text. A field deleted on one side thus differs from the base like
// an edited one, and the deletion can win.
std::string ValueIn(const FieldValues& values, const std::string& field) {
    auto it = values.find(field);
    return it == values.end() ? std::string() : it->second;
}

// The field's lines or components in to, replaced by those of from.
void TakeField(const std::string& field, const TaskText& from, TaskText& to) {
    if (field == kOverrides) {
        to.overrides = from.overrides;
        return;
    }
    auto& lines = to.master.properties;
    auto first = std::find_if(lines.begin(), lines.end(), [&](const ContentLine& l) {
        return !IsBookkeeping(l.name) && FieldOfProperty(l.name) == field;
    });
    // Kept as an index, because the erase below invalidates iterators. The erased lines stand at
    // or after it, so it still marks the place: with SUMMARY, DUE, STATUS and the field "due date"
    // it is 1, and the new DUE goes in between the two others. A field that to lacks gives the
    // end, so its lines are appended.
    size_t at = size_t(first - lines.begin());
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const ContentLine& l) { return !IsBookkeeping(l.name) && FieldOfProperty(l.name) == field; }),
                lines.end());
    at = std::min(at, lines.size());
    for (const ContentLine& l : from.master.properties)
        if (!IsBookkeeping(l.name) && FieldOfProperty(l.name) == field) lines.insert(lines.begin() + ptrdiff_t(at++), l);
    auto& children = to.master.children;
    // Matching components are removed even when from has none, which is how a deleted alarm is
    // carried over.
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [&](const TextComponent& c) { return FieldOfComponent(c.name) == field; }),
                   children.end());
    for (const TextComponent& c : from.master.children)
        if (FieldOfComponent(c.name) == field) children.push_back(c);
}

// Points into c, so it holds only until c's properties change.
const ContentLine* LineNamed(const TextComponent& c, const char* name) {
    for (const ContentLine& l : c.properties)
        if (l.name == name) return &l;
    return nullptr;
}

// text is the whole line with its name, such as "SEQUENCE:4". The first line of that name is
// replaced in place; without one, the line is appended.
void SetLine(TextComponent& c, const std::string& name, const std::string& text) {
    for (ContentLine& l : c.properties)
        if (l.name == name) {
            l.text = text;
            return;
        }
    c.properties.push_back({text, name, 0});
}

// A missing SEQUENCE counts as 0, as iCalendar has it, and so does a value that is not a number.
int64_t SequenceOf(const TextComponent& c) {
    const ContentLine* l = LineNamed(c, "SEQUENCE");
    return l ? std::atoll(std::string(ValueOf(*l)).c_str()) : 0;
}

// Goes down into nested components too, since an alarm's lines can name a zone that the task's own
// lines do not.
void CollectZones(const TextComponent& c, std::set<std::string>& ids) {
    for (const ContentLine& l : c.properties) {
        std::string tzid = ParameterOf(l, "TZID");
        if (!tzid.empty()) ids.insert(std::move(tzid));
    }
    for (const TextComponent& child : c.children) CollectZones(child, ids);
}

void AppendFolded(std::string& out, const TextComponent& c) {
    out += FoldedLine("BEGIN:" + c.name);
    for (const ContentLine& l : c.properties) out += FoldedLine(l.text);
    for (const TextComponent& child : c.children) AppendFolded(out, child);
    out += FoldedLine("END:" + c.name);
}

// Writes only the zones that the remaining lines refer to. TakeField moves lines without their
// zones, so a DUE taken from the device may name a zone that only the device's text defines;
// otherZones supplies it. A zone that t defines itself is taken from t.
std::string TextOf(const TaskText& t, const std::map<std::string, TextComponent>& otherZones) {
    std::set<std::string> used;
    CollectZones(t.master, used);
    for (const TextComponent& o : t.overrides) CollectZones(o, used);
    std::string out = FoldedLine("BEGIN:VCALENDAR");
    for (const ContentLine& l : t.calendarLines) out += FoldedLine(l.text);
    for (const std::string& id : used) {
        if (auto zone = t.zones.find(id); zone != t.zones.end())
            AppendFolded(out, zone->second);
        else if (auto other = otherZones.find(id); other != otherZones.end())
            AppendFolded(out, other->second);
    }
    AppendFolded(out, t.master);
    for (const TextComponent& o : t.overrides) AppendFolded(out, o);
    return out + FoldedLine("END:VCALENDAR");
}

}  // namespace

// Cuts each copy into field values, starts from the server's copy and puts in the fields the
// device wins. When either side's text cannot be read, it returns early with error set and ical
// empty.
MergedTask MergeTask(std::string_view base, std::string_view device, int64_t deviceModified, std::string_view server,
                     int64_t serverModified) {
    MergedTask merged;
    std::string why;
    std::optional<TaskText> b;
    // A base that is there but cannot be read leaves b empty, and the merge goes on as if there
    // were none: each differing field is then a conflict.
    if (!base.empty()) b = ReadTaskText(base, why);
    const std::optional<TaskText> d = ReadTaskText(device, why);
    if (!d) {
        merged.error = "the device's copy cannot be read: " + why;
        return merged;
    }
    const std::optional<TaskText> s = ReadTaskText(server, why);
    if (!s) {
        merged.error = "the server's copy cannot be read: " + why;
        return merged;
    }
    const FieldValues baseValues = b ? ValuesOf(*b) : FieldValues();
    const FieldValues deviceValues = ValuesOf(*d), serverValues = ValuesOf(*s);
    // Names come from the two copies alone. A field found only in the base is gone from both
    // sides, which already agree.
    std::set<std::string> fields;
    for (const auto* values : {&deviceValues, &serverValues})
        for (const auto& [field, value] : *values) fields.insert(field);

    // With the server's copy as the start, a field the server wins needs no work, and
    // serverChanged is set exactly when a device's field is put in.
    TaskText result = *s;
    const MergeSide later = deviceModified > serverModified ? MergeSide::Device : MergeSide::Server;
    for (const std::string& field : fields) {
        const std::string dv = ValueIn(deviceValues, field), sv = ValueIn(serverValues, field);
        if (dv == sv) continue;
        MergeSide winner;
        // The side that still equals the base did not touch the field, so the other side wins
        // without a conflict. With base A, device B and server A, the device's B is taken. With
        // base A, device B and server C, both changed it, and times of 200 for the device and 100
        // for the server give B, recorded as a conflict.
        if (b && dv == ValueIn(baseValues, field))
            winner = MergeSide::Server;
        else if (b && sv == ValueIn(baseValues, field))
            winner = MergeSide::Device;
        else {
            winner = later;
            merged.conflicts.push_back({field, winner});
        }
        if (winner == MergeSide::Device) {
            TakeField(field, *d, result);
            merged.serverChanged = true;
        }
    }
    if (merged.serverChanged) {
        // The merged copy is the newest of both: the later change time, the higher sequence.
        const ContentLine* modified = LineNamed(d->master, "LAST-MODIFIED");
        // Needed only when the device's copy is the later one; otherwise the line in result, from
        // the server, already gives the later time.
        if (later == MergeSide::Device && modified) SetLine(result.master, "LAST-MODIFIED", modified->text);
        const int64_t sequence = std::max(SequenceOf(d->master), SequenceOf(s->master));
        // Compared first, so that no SEQUENCE:0 line is added to a copy that has none. Device 5
        // and server 3 give 5.
        if (sequence != SequenceOf(result.master)) SetLine(result.master, "SEQUENCE", "SEQUENCE:" + std::to_string(sequence));
    }
    // Compares field values and not whole texts, so a new LAST-MODIFIED or SEQUENCE alone does not
    // mark the device's copy as changed.
    merged.deviceChanged = ValuesOf(result) != deviceValues;
    merged.ical = TextOf(result, d->zones);
    return merged;
}

// Settles the device's eight fields on records first, then works on text for the rest. The
// server's record and text are the start in both steps.
MergedTask MergeUnagreedTask(const TaskRecord& deviceRecord, std::string_view deviceText, const TaskRecord& server,
                             std::string_view serverText) {
    MergedTask merged;
    // The device's fields as its copy gives them here, beside the server's read the same way: the
    // device's own times are local times of the zone they were read in, which may not be this one.
    TaskRecord device = FieldsOfIcal(std::string(deviceText));
    // These four come from the stored record, not from the text: modified decides which side is
    // later, and sequence goes into the merged copy.
    device.uid = deviceRecord.uid;
    device.created = deviceRecord.created;
    device.modified = deviceRecord.modified;
    device.sequence = deviceRecord.sequence;
    const MergeSide later = device.modified > server.modified ? MergeSide::Device : MergeSide::Server;
    TaskRecord r = server;
    // With no base it cannot be told which side made the change, so each difference is recorded as
    // a conflict, whichever side wins. take runs only for the device, since r already holds the
    // server's values.
    auto field = [&](const char* name, bool differs, auto take) {
        if (!differs) return;
        merged.conflicts.push_back({name, later});
        if (later == MergeSide::Device) take();
    };
    field("subject", device.subject != server.subject, [&] { r.subject = device.subject; });
    field("categories", device.categories != server.categories, [&] { r.categories = device.categories; });
    field("note", device.note != server.note, [&] { r.note = device.note; });
    field("due date", device.due != server.due, [&] { r.due = device.due; });
    field("start date", device.start != server.start, [&] { r.start = device.start; });
    // The time and its flag are one field: taking one without the other could set a reminder with
    // no time, or keep a time for one switched off.
    field("reminder", device.reminder != server.reminder || device.reminderSet != server.reminderSet, [&] {
        r.reminder = device.reminder;
        r.reminderSet = device.reminderSet;
    });
    field("completion", device.complete != server.complete || device.completed != server.completed, [&] {
        r.complete = device.complete;
        r.completed = device.completed;
    });
    field("importance", device.importance != server.importance, [&] { r.importance = device.importance; });

    std::string why;
    std::optional<TaskText> s = ReadTaskText(serverText, why);
    const std::optional<TaskText> d = ReadTaskText(deviceText, why);
    if (!s || !d) {
        merged.error = std::string(s ? "the device's" : "the server's") + " copy cannot be read: " + why;
        return merged;
    }
    // A later device copy with no differing field wins nothing, and the server's text then stays
    // as it is.
    const bool deviceWon = later == MergeSide::Device && !merged.conflicts.empty();
    if (deviceWon) {
        r.modified = std::max(device.modified, server.modified);
        r.sequence = std::max(device.sequence, server.sequence);
        r.ical = server.ical;
        // The merged record is written as iCalendar and read back, so that the step below adds
        // properties to a text that already holds the device's winning values.
        s = ReadTaskText(WriteIcalFile({r}, r.modified), why);
        if (!s) {
            merged.error = "the merged copy cannot be read: " + why;
            return merged;
        }
    }
    // What only the device's text holds (a property the device has no field for) is added.
    const FieldValues have = ValuesOf(*s), deviceValues = ValuesOf(*d);
    static const std::set<std::string> kDeviceFields = {"subject", "categories", "note", "due date", "start date",
                                                        "reminder", "completion", "importance"};
    bool added = false;
    // Adds only what the server's side lacks, so for a LOCATION in both texts the server's stays,
    // with no conflict recorded. The eight device fields are passed over because they were settled
    // above: a note that only the device has, dropped because the server's copy is later, must not
    // come back here.
    for (const auto& [name, value] : deviceValues)
        if (!kDeviceFields.count(name) && !have.count(name)) {
            TakeField(name, *d, *s);
            added = true;
        }
    merged.serverChanged = deviceWon || added;
    merged.deviceChanged = !SameFields(device, r);
    // With nothing taken from the device, the server's text is returned exactly as it came, not
    // folded or ordered anew.
    merged.ical = merged.serverChanged ? TextOf(*s, d->zones) : std::string(serverText);
    return merged;
}

}  // namespace dev
