// Finds the rule walker: the one a program handed over, else the module loaded on first need.
#include "pim/task_recurrence.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string_view>
#include <vector>

namespace dev {

namespace {

struct WalkerState {
    std::mutex lock;
    RecurrenceWalker walker = nullptr;
    std::string modulePath;  // empty: beside the running program, then in the installed folder
    void* module = nullptr;  // the module last loaded, which stays loaded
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

// Loads the module from the named file, else from beside the program (where it is installed).
// Only that one place is looked in: no search path or setting of the environment chooses the
// code loaded.
bool LoadModule(WalkerState& s, std::string& why) {
    std::vector<std::string> places;
    if (!s.modulePath.empty()) {
        places.push_back(s.modulePath);
    } else {
        const std::string folder = ProgramFolder();
        if (!folder.empty()) places.push_back(folder + kRecurrenceModuleName);
    }
    std::string tried;
    for (const std::string& place : places) {
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* error = dlerror();
            tried += (tried.empty() ? "" : "; ") + std::string(error ? error : place);
            continue;
        }
        auto walker = reinterpret_cast<RecurrenceWalker>(dlsym(module, kRecurrenceWalkerSymbol));
        if (walker == nullptr) {
            tried += (tried.empty() ? "" : "; ") + place + " has no rule walker";
            dlclose(module);
            continue;
        }
        s.module = module;
        s.walker = walker;
        return true;
    }
    why = "the recurrence rule cannot be walked: " + (tried.empty() ? std::string("no module to load") : tried);
    return false;
}

}  // namespace

bool KeptTextRecurs(const std::string& ical) {
    // Lines of the task's own VTODO (depth 2 inside the VCALENDAR), not of its alarms or overrides.
    int depth = 0;
    bool inMaster = false, masterSeen = false;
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
        } else if (line.starts_with("END:")) {
            if (depth == 2 && inMaster) {
                inMaster = false;
                masterSeen = true;
            }
            --depth;
        } else if (inMaster && depth == 2) {
            for (std::string_view name : {"RRULE", "RDATE"})
                if (line.starts_with(name) && line.size() > name.size() &&
                    (line[name.size()] == ':' || line[name.size()] == ';'))
                    return true;
        }
    }
    return false;
}

void SetRecurrenceWalker(RecurrenceWalker walker) {
    std::lock_guard<std::mutex> hold(State().lock);
    State().walker = walker;
}

void SetRecurrenceModule(const std::string& path) {
    std::lock_guard<std::mutex> hold(State().lock);
    State().modulePath = path;
    State().walker = nullptr;  // loaded again from there when next needed
}

bool RecurrenceModuleLoaded() {
    std::lock_guard<std::mutex> hold(State().lock);
    return State().module != nullptr;
}

RecurrenceStep AdvanceRecurringTask(const TaskRecord& task, const std::string& doneUid, int64_t nowUtc,
                                    RecurringCompletion& out, std::string& why) {
    RecurrenceWalker walker = nullptr;
    {
        WalkerState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.walker == nullptr && !LoadModule(s, why)) return RecurrenceStep::Failed;
        walker = s.walker;
    }
    return walker(task, doneUid, nowUtc, out, why);
}

}  // namespace dev
