// Finds the rule walker: the one a program handed over, else the module loaded on first need.
#include "pim/task_recurrence.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <mutex>
#include <string_view>

namespace dev {

namespace {

struct WalkerState {
    std::mutex lock;
    RecurrenceWalker walker = nullptr;
    AlarmMover mover = nullptr;
    std::string modulePath;  // empty: beside the running program, where it is installed
    void* module = nullptr;  // the module loaded since it was last named, which stays loaded
};

WalkerState& State() {
    static WalkerState state;
    return state;
}

// The folder of the running program, with its last slash.
std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    std::string folder(path, size_t(length));
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// The entry of the given name in the module, loaded first from the named file, else from beside
// the program (where it is installed). Only that one place is looked in: no search path or
// setting of the environment chooses the code loaded. why begins with what cannot be done.
void* ModuleEntry(WalkerState& s, const char* symbol, const std::string& what, std::string& why) {
    if (s.module == nullptr) {
        std::string place = s.modulePath;
        if (place.empty()) {
            const std::string folder = ProgramFolder();
            if (folder.empty()) {
                why = what + ": no module to load";
                return nullptr;
            }
            place = folder + kRecurrenceModuleName;
        }
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* error = dlerror();
            why = what + ": " + (error ? std::string(error) : place);
            return nullptr;
        }
        s.module = module;
    }
    void* entry = dlsym(s.module, symbol);
    if (entry == nullptr) why = what + ": the module has no " + symbol;
    return entry;
}

// The module's entry kept in slot, looked up the first time it is asked for; null (with why) when
// the module or the entry cannot be had.
template <class Entry>
Entry LoadedEntry(Entry WalkerState::*slot, const char* symbol, const std::string& what, std::string& why) {
    WalkerState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.*slot == nullptr) s.*slot = reinterpret_cast<Entry>(ModuleEntry(s, symbol, what, why));
    return s.*slot;
}

// A relative trigger: a TRIGGER whose value is a duration, or whose value this line does not show
// (a line folded before it).
bool RelativeTrigger(std::string_view line) {
    constexpr std::string_view kName = "TRIGGER";
    if (line.size() <= kName.size() || (line[kName.size()] != ':' && line[kName.size()] != ';')) return false;
    for (size_t i = 0; i < kName.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != kName[i]) return false;
    bool quoted = false;
    for (size_t i = kName.size(); i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] != ':' || quoted) continue;
        const std::string_view value = line.substr(i + 1);
        return value.empty() || value[0] == '-' || value[0] == '+' || value[0] == 'P' || value[0] == 'p';
    }
    return true;
}

// Whether a line of the task's own VTODO (the first VTODO of the VCALENDAR, not an override)
// passes the test: its own lines (depth 2), or with inAlarms the lines of its VALARMs (depth 3).
template <typename Test>
bool AnyMasterLine(const std::string& ical, bool inAlarms, Test test) {
    int depth = 0;
    bool inMaster = false, masterSeen = false, inAlarm = false;
    size_t at = 0;
    while (at < ical.size()) {
        size_t end = ical.find('\n', at);
        if (end == std::string::npos) end = ical.size();
        std::string_view line(ical.data() + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with("BEGIN:")) {
            ++depth;
            if (depth == 2 && line == "BEGIN:VTODO" && !masterSeen) inMaster = true;
            if (depth == 3 && inMaster) inAlarm = line == "BEGIN:VALARM";
        } else if (line.starts_with("END:")) {
            if (depth == 2 && inMaster) {
                inMaster = false;
                masterSeen = true;
            }
            if (depth == 3) inAlarm = false;
            --depth;
        } else if (inMaster && (inAlarms ? inAlarm && depth == 3 : depth == 2) && test(line)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool KeptTextRecurs(const std::string& ical) {
    return AnyMasterLine(ical, false, [](std::string_view line) {
        for (std::string_view name : {"RRULE", "RDATE"})
            if (line.starts_with(name) && line.size() > name.size() &&
                (line[name.size()] == ':' || line[name.size()] == ';'))
                return true;
        return false;
    });
}

void SetRecurrenceWalker(RecurrenceWalker walker) {
    std::lock_guard<std::mutex> hold(State().lock);
    State().walker = walker;
}

void SetRecurrenceModule(const std::string& path) {
    std::lock_guard<std::mutex> hold(State().lock);
    State().modulePath = path;
    State().walker = nullptr;  // loaded again from there when next needed
    State().mover = nullptr;
    State().module = nullptr;
}

bool RecurrenceModuleLoaded() {
    std::lock_guard<std::mutex> hold(State().lock);
    return State().module != nullptr;
}

RecurrenceStep AdvanceRecurringTask(const TaskRecord& task, const std::string& doneUid, int64_t nowUtc,
                                    RecurringCompletion& out, std::string& why) {
    const RecurrenceWalker walker =
        LoadedEntry(&WalkerState::walker, kRecurrenceWalkerSymbol, "the recurrence rule cannot be walked", why);
    if (walker == nullptr) return RecurrenceStep::Failed;
    return walker(task, doneUid, nowUtc, out, why);
}

bool KeptAlarmIsRelative(const std::string& ical) { return AnyMasterLine(ical, true, RelativeTrigger); }

void SetAlarmMover(AlarmMover mover) {
    std::lock_guard<std::mutex> hold(State().lock);
    State().mover = mover;
}

bool MoveReminderWithKeptAlarm(const TaskRecord& before, TaskRecord& after, std::string& why) {
    const bool anchorMoved = after.due != before.due || after.start != before.start;
    const bool reminderKept = after.reminder == before.reminder && after.reminderSet == before.reminderSet;
    if (!anchorMoved || !reminderKept || !after.reminderSet || !after.reminder || !KeptAlarmIsRelative(before.ical))
        return true;
    const AlarmMover mover =
        LoadedEntry(&WalkerState::mover, kAlarmMoverSymbol, "the reminder cannot be moved with its alarm", why);
    if (mover == nullptr) return false;
    DATE reminder = 0;
    if (mover(before, after, reminder)) after.reminder = reminder;
    return true;
}

}  // namespace dev
