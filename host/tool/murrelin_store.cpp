// murrelin-store: the task store from the command line, for users and tests. It opens the same
// store as the program, at the same place, with the same checks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/diagnostics.h"
#include "host/reminders/reminder_watch.h"
#include "host/sync/task_sync.h"
#include "pim/ical/task_ical.h"
#include "pim/ical/task_recurrence_walk.h"
#include "pim/store_location.h"
#include "pim/store_lock.h"
#include "pim/task_store.h"
#include "host/tool/store_arguments.h"
#include "host/tool/store_help.h"
#include "host/tool/task_json.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitStore = 1;
constexpr int kExitArguments = 2;

int Complain(const std::string& message) {
    dev::ReportLine("murrelin-store: " + message);
    return kExitStore;
}

// Whether a write is in the store: done, or done with the disk reporting an error in making it
// durable, which is told (a retry would write it twice).
bool Written(dev::StoreResult result, const std::string& why) {
    if (result == dev::StoreResult::NotDurable) dev::ReportLine("murrelin-store: warning: " + why);
    return result == dev::StoreResult::Ok || result == dev::StoreResult::NotDurable;
}

int List(dev::TaskStore& store) {
    std::vector<dev::TaskRecord> tasks;
    std::string why;
    if (store.LoadAll(tasks, why) != dev::StoreResult::Ok) return Complain("cannot read the store: " + why);
    std::string out;
    for (const dev::TaskRecord& t : tasks) out += dev::TaskJsonLine(t) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : Complain("cannot write the list");
}

// Writes the text to path through a temporary file in the same folder, renamed over it once
// complete and on disk, so that a failed export leaves the file that was there.
bool WriteFileWhole(const std::string& path, const std::string& text, std::string& why) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        why = "cannot make a temporary file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    ok = ok && fsync(fd) == 0;
    if (!ok) why = std::string("cannot write ") + temporary + ": " + std::strerror(errno);
    if (close(fd) != 0 && ok) {
        ok = false;
        why = std::string("cannot write ") + temporary + ": " + std::strerror(errno);
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        why = "cannot put the file at " + path + ": " + std::strerror(errno);
    }
    if (!ok) unlink(temporary.c_str());
    return ok;
}

int Export(dev::TaskStore& store, const dev::StoreArguments& a) {
    if (!a.ics) return List(store);
    std::vector<dev::TaskRecord> tasks;
    std::string why;
    if (store.LoadAll(tasks, why) != dev::StoreResult::Ok) return Complain("cannot read the store: " + why);
    const std::string text = dev::WriteIcalFile(tasks, dev::DeviceUtcSeconds());
    if (!a.output.empty()) {
        if (!WriteFileWhole(a.output, text, why)) return Complain(why + "; the file is left as it was");
        return kExitOk;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : Complain("cannot write the calendar");
}

// Changes only the fields given, through the store's own save.
// A recurring task completed comes back open, at its next occurrence: the user is told so.
void TellMovedOn(bool completing, const dev::TaskRecord& saved) {
    if (!completing || saved.complete) return;
    std::printf("task %ld recurs: the occurrence done is kept as a completed task of its own, and the task moves on"
                " to its next occurrence\n",
                long(saved.oid));
}

int Edit(dev::TaskStore& store, const dev::StoreArguments& a) {
    dev::TaskRecord task;
    std::string why;
    if (store.Load(a.oid, task, why) != dev::StoreResult::Ok) return Complain(why);
    const dev::TaskRecord asRead = task;
    const dev::TaskRecord& given = a.task;
    if (a.fields & dev::kFieldSubject) task.subject = given.subject;
    if (a.fields & dev::kFieldCategories) task.categories = given.categories;
    if (a.fields & dev::kFieldNote) task.note = given.note;
    if (a.fields & dev::kFieldDue) task.due = given.due;
    if (a.fields & dev::kFieldStart) task.start = given.start;
    if (a.fields & dev::kFieldReminder) {
        task.reminder = given.reminder;
        task.reminderSet = given.reminder.has_value();
    }
    if (a.fields & dev::kFieldImportance) task.importance = given.importance;
    // A kept alarm relative to the due or the start moves with it: the store's save moves the
    // reminder, which is the instant the alarm names.
    const bool completing = task.complete && !asRead.complete;
    if (!Written(store.Save(task, why, &asRead), why)) return Complain("the task was not changed: " + why);
    TellMovedOn(completing, task);
    return kExitOk;
}

int ImportCalendar(dev::TaskStore& store, const std::string& file) {
    // The file is read a block at a time and its tasks kept packed: each task keeps its own text,
    // the file's is never whole, and each task is a record only while the store writes it.
    const std::string name = file.empty() ? "standard input" : file;
    std::optional<dev::PackedIcalFile> read;
    if (file.empty()) {
        read = dev::ReadPackedIcalFile(std::cin);
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) return Complain("cannot open " + file + ": " + std::strerror(errno) + "; nothing was imported");
        read = dev::ReadPackedIcalFile(in);
    }
    if (!read) return Complain("cannot read " + name + "; nothing was imported");
    dev::PackedIcalFile& calendar = *read;
    if (!calendar.error.empty()) return Complain(name + ": " + calendar.error + "; nothing was imported");
    const int64_t now = dev::DeviceUtcSeconds();
    auto task = [&](size_t i) {
        dev::TaskRecord t = calendar.tasks.At(i);
        if (t.modified == 0) t.modified = now;
        return t;
    };
    // Newer: a higher SEQUENCE, or the same and a later LAST-MODIFIED.
    auto newer = [](const dev::TaskRecord& stored, const dev::TaskRecord& incoming) {
        return incoming.sequence > stored.sequence ||
               (incoming.sequence == stored.sequence && incoming.modified > stored.modified);
    };
    dev::ImportCounts counts;
    std::string why;
    if (!Written(store.Import(calendar.tasks.size(), task, newer, counts, why), why))
        return Complain(why + "; nothing was imported");
    std::printf("added %d, updated %d, unchanged %d, skipped %d (not tasks)\n", counts.added, counts.updated,
                counts.unchanged, calendar.skipped);
    return kExitOk;
}

int Add(dev::TaskStore& store, dev::TaskRecord task) {
    if (task.complete && !task.completed) task.completed = dev::DeviceToday();
    std::vector<dev::TaskRecord> one{task};
    std::string why;
    if (!Written(store.AddAll(one, why), why)) return Complain("the task was not added: " + why);
    std::printf("%d\n", int(one[0].oid));
    return kExitOk;
}

int Delete(dev::TaskStore& store, LONG oid) {
    std::string why;
    if (!Written(store.Delete(oid, why), why)) return Complain(why);
    return kExitOk;
}

int SetComplete(dev::TaskStore& store, LONG oid, bool complete) {
    dev::TaskRecord task;
    std::string why;
    if (store.Load(oid, task, why) != dev::StoreResult::Ok) return Complain(why);
    if (task.complete == complete) return kExitOk;
    const dev::TaskRecord asRead = task;
    task.complete = complete;
    if (complete && !task.completed) task.completed = dev::DeviceToday();
    if (!complete) task.completed.reset();
    const bool completing = task.complete && !asRead.complete;
    if (!Written(store.Save(task, why, &asRead), why)) return Complain("the task was not changed: " + why);
    TellMovedOn(completing, task);
    return kExitOk;
}

int Import(dev::TaskStore& store) {
    std::vector<dev::TaskRecord> tasks;
    std::vector<size_t> lineOf;
    std::string line;
    size_t number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string why;
        auto task = dev::ParseTaskJsonLine(line, why);
        if (!task) return Complain("line " + std::to_string(number) + ": " + why + "; nothing was imported");
        tasks.push_back(std::move(*task));
        lineOf.push_back(number);
    }
    if (std::cin.bad()) return Complain("cannot read standard input; nothing was imported");
    std::string why;
    size_t failed = SIZE_MAX;
    if (!Written(store.AddAll(tasks, why, &failed), why)) {
        std::string where = failed < lineOf.size() ? "line " + std::to_string(lineOf[failed]) + ": " : "";
        return Complain(where + why + "; nothing was imported");
    }
    std::printf("added %zu\n", tasks.size());
    return kExitOk;
}

constexpr const char* kNoCollection =
    "the store has not synced with a collection yet, so sync takes one URL: the collection's, or the server's to find it";

int Usage(const std::string& message) {
    dev::ReportLine("murrelin-store: " + message);
    return kExitArguments;
}

// The netrc file that the login is read from: the one given, else ~/.netrc when there is one.
// libcurl reads it without looking at who may read it, so it is looked at here: a file that
// holds a password is used only when it is the user's own and no one else may read it.
int CheckNetrc(const std::string& given) {
    const char* home = std::getenv("HOME");
    const std::string path = !given.empty() ? given : home && *home ? std::string(home) + "/.netrc" : std::string();
    if (path.empty()) return -1;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (given.empty() && errno == ENOENT) return -1;
        return Usage("cannot read the netrc file " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    }
    close(fd);
    if (!S_ISREG(st.st_mode)) return Usage("the netrc file " + path + " is not a file");
    if (text.find("password") == std::string::npos) return -1;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    if (st.st_uid != geteuid())
        return Usage("the netrc file " + path + " holds a password and belongs to another user (uid " +
                     std::to_string(st.st_uid) + "); it is not used: use a file of your own, with chmod 600 FILE");
    if (st.st_mode & 077)
        return Usage("the netrc file " + path + " holds a password and others may read it (mode " + mode +
                     "); it is not used: chmod 600 " + path);
    return -1;
}

// What sync is given, checked before the store is opened: -1 when it may go on.
int CheckSyncArguments(const dev::StoreArguments& a) {
    std::string why;
    if (!a.url.empty() && !dev::CheckSyncUrl(a.url, why)) return Usage(why);
    if (const int refused = CheckNetrc(a.netrcFile); refused >= 0) return refused;
    if (!a.caFile.empty() && access(a.caFile.c_str(), R_OK) != 0)
        return Usage("cannot read the CA file " + a.caFile + ": " + std::strerror(errno));
    return -1;
}

// Two-way sync with a CalDAV collection. Conflicts settled go to standard output with the
// summary; a task left as it is, and the reason a sync stopped, to standard error.
int Sync(dev::TaskStore& store, const dev::StoreArguments& a) {
    std::string why;
    dev::HttpOptions options;
    options.netrcFile = a.netrcFile;
    options.caFile = a.caFile;
    if (a.timeoutSeconds > 0) options.requestSeconds = a.timeoutSeconds;
    dev::HttpSession http(options);
    dev::CaldavClient client(http);
    dev::SyncReport report;
    bool progressShown = false;
    report.conflict = [](const std::string& line) { std::printf("%s\n", dev::TextForPerson(line).c_str()); };
    report.skipped = [](const std::string& line) { dev::ReportLine("murrelin-store: " + line); };
    if (!a.quiet && isatty(STDERR_FILENO))
        report.progress = [&progressShown](int done, int total) {
            std::fprintf(stderr, "\rsync: %d of %d", done, total);
            progressShown = true;
        };
    dev::SyncSettings settings;
    settings.url = a.url;
    if (settings.url.empty()) {
        // The collection the store already syncs with.
        dev::SyncCollection collection;
        const dev::StoreResult found = store.LoadSyncCollection(collection, why);
        if (found == dev::StoreResult::NotFound) return Usage(kNoCollection);
        if (found != dev::StoreResult::Ok) return Complain("cannot read the store's sync records: " + why);
        settings.url = collection.given;
    }
    // One sync of a store at a time. A second one is refused rather than made to wait: the
    // running one does the same work, and a waiting one would hold its caller (a timer's start,
    // a person at a terminal) for as long as the first takes, which a slow server makes long.
    auto lock = dev::StoreLock::TryTake(store.Path(), dev::StoreLockKind::Sync, why);
    if (!lock) {
        if (why.rfind("held", 0) == 0)
            return Complain("another sync of this store is running; this one did nothing (try again when it ends)");
        return Complain("cannot take the store's sync lock: " + why);
    }
    const dev::SyncOutcome outcome = dev::SyncTasks(store, client, settings, report, why);
    if (progressShown) std::fputs("\r\033[K", stderr);
    if (outcome == dev::SyncOutcome::Refused) return Usage(why);
    if (outcome == dev::SyncOutcome::Failed)
        return Complain("the sync stopped: " + why + "; what it did before is kept, and the next sync goes on from there");
    if (!a.quiet) std::printf("%s\n", dev::SyncSummary(report.counts).c_str());
    return std::fflush(stdout) == 0 ? kExitOk : Complain("cannot write the summary");
}

// remind: the reminders due now as JSON lines; --dismiss and --snooze answer one as the device's
// keys do.
int Remind(dev::TaskStore& store, const dev::StoreArguments& a) {
    std::string why;
    const int64_t now = dev::DeviceUtcSeconds();
    if (a.remind == dev::StoreArguments::Remind::Dismiss || a.remind == dev::StoreArguments::Remind::Snooze) {
        const auto answer = a.remind == dev::StoreArguments::Remind::Dismiss ? dev::HostReminderAnswer::Dismiss
                                                                              : dev::HostReminderAnswer::Snooze;
        if (!dev::AnswerHostReminder(store, a.oid, answer, now, why)) return Complain(why);
        if (!why.empty()) dev::ReportLine("murrelin-store: warning: " + why);
        return kExitOk;
    }
    std::vector<dev::TaskRecord> tasks;
    if (store.LoadAll(tasks, why) != dev::StoreResult::Ok) return Complain("cannot read the store: " + why);
    std::string out;
    for (const dev::TaskRecord& t : dev::RemindersDueNow(tasks, now)) out += dev::TaskJsonLine(t) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : Complain("cannot write the reminders");
}

}  // namespace

int main(int argc, char** argv) {
    dev::SetRecurrenceWalker(&dev::AdvanceRecurring);  // linked here: no module to load
    dev::SetAlarmMover(&dev::MovedAlarmReminder);
    std::vector<std::string> args(argv + 1, argv + argc);
    dev::ParsedStoreArguments parsed = dev::ParseStoreArguments(args);
    if (!parsed.ok) {
        dev::ReportLine("murrelin-store: " + parsed.error);
        dev::ReportLine("murrelin-store --help tells the commands and their options");
        return kExitArguments;
    }
    const dev::StoreArguments& a = parsed.arguments;
    if (a.command == dev::StoreCommand::Help) {
        const dev::StoreCommandHelp* command = dev::FindStoreCommandHelp(a.helpCommand);
        const std::string text = command ? dev::StoreCommandUsage(*command) : dev::StoreUsage();
        std::fputs(text.c_str(), stdout);
        return kExitOk;
    }
    if (a.command == dev::StoreCommand::Version) {
        std::printf("%s\n", dev::kStoreVersion);
        return kExitOk;
    }
    if (a.command == dev::StoreCommand::Sync) {
        const int refused = CheckSyncArguments(a);
        if (refused >= 0) return refused;
    }
    dev::SetStorePath(a.storePath);
    const std::string path = dev::StorePath();
    std::string why;
    // The watcher waits for a store that is not there yet, and follows one that is replaced.
    constexpr int kWatchCheckSeconds = 30;
    if (a.command == dev::StoreCommand::Remind && a.remind == dev::StoreArguments::Remind::Watch)
        return dev::WatchReminders(path, kWatchCheckSeconds);
    // Reading a store, or changing its tasks, makes none where there is none.
    struct stat st {};
    if (a.command == dev::StoreCommand::Sync && a.url.empty() && lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return Usage(kNoCollection);
    if (dev::NeedsExistingStore(a.command) && lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return Complain("there is no task store at " + path);
    // Reading commands read a store that cannot be written (a read-only mount) too.
    const bool reading = a.command == dev::StoreCommand::List || a.command == dev::StoreCommand::Export;
    auto store = dev::TaskStore::Open(path, why,
                                      dev::NeedsExistingStore(a.command) ? dev::StoreOpenMode::ExistingOnly
                                                                         : dev::StoreOpenMode::CreateWhenMissing,
                                      dev::StoreReadAhead::None, reading ? dev::StoreUse::Reading : dev::StoreUse::Writing,
                                      dev::StoreCheck::UnlessRecorded);
    if (!store) return Complain("cannot open the task store " + path + ": " + why);

    switch (a.command) {
    case dev::StoreCommand::List: return List(*store);
    case dev::StoreCommand::Export: return Export(*store, a);
    case dev::StoreCommand::Edit: return Edit(*store, a);
    case dev::StoreCommand::Add: return Add(*store, a.task);
    case dev::StoreCommand::Delete: return Delete(*store, a.oid);
    case dev::StoreCommand::Complete: return SetComplete(*store, a.oid, true);
    case dev::StoreCommand::Uncomplete: return SetComplete(*store, a.oid, false);
    case dev::StoreCommand::Import: return a.ics ? ImportCalendar(*store, a.input) : Import(*store);
    case dev::StoreCommand::Sync: return Sync(*store, a);
    case dev::StoreCommand::Remind: return Remind(*store, a);
    case dev::StoreCommand::Help:
    case dev::StoreCommand::Version: break;
    }
    return kExitOk;
}
