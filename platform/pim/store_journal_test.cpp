// Crash states of the store's writes, enumerated: the writes, syncs and removals of a store's
// creation, an add, an import large enough to spill the cache, and a schema upgrade are recorded
// under the store; every state a SIGKILL (at each of them) or a power cut (un-synced writes kept
// or lost, page 1 torn at its first sector) can leave is built and opened. Each must open, hold
// the tasks as they were before the write or after it (after, once the write was acknowledged),
// and pass the full integrity check; each journal it leaves must be refused beside a diverged
// copy of the store. MURRELIN_CRASH_STATES=all enumerates more subsets and a larger import (a minute or more).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pim/task_store.h"
#include "testing/store_test_support.h"

namespace {

using dev::testing::ReadBytes;
using dev::testing::ScratchFolder;
using dev::testing::WriteBytes;

// ---- The recording file system, below the store's --------------------------------------------

// One change to one of the two files (0: the store, 1: its journal).
struct FileOp {
    enum Kind { Write, Truncate, Sync, Delete, Create } kind;
    int file;
    int64_t offset = 0;  // a write's place, a truncation's size
    std::string data;
};

// What the recording file system shares with the test. The lock guards all the fields, since
// SQLite may call in from any thread that uses a connection.
struct Recording {
    std::mutex lock;
    bool on = false;
    std::string dbName;  // as SQLite names it
    std::vector<FileOp> ops;
    // An open file keeps its number after a recording has ended, so it is this test of the flag
    // that drops its later changes.
    void Add(FileOp op) {
        std::lock_guard<std::mutex> hold(lock);
        if (on) ops.push_back(std::move(op));
    }
    // Gives 0 for the store, 1 for its journal and -1 for anything else, including the null name
    // that SQLite passes for a temporary file. The names are compared as text, so dbName must have
    // the exact form that SQLite uses.
    int FileOf(const char* name) {
        std::lock_guard<std::mutex> hold(lock);
        if (!on || name == nullptr) return -1;
        if (dbName == name) return 0;
        if (dbName + "-journal" == name) return 1;
        return -1;
    }
};
Recording g_recording;
sqlite3_vfs* g_below = nullptr;
sqlite3_vfs g_recordingVfs{};

// base has to come first, because SQLite holds a pointer to it and the methods cast that pointer
// back to the whole struct. The host's own file object lies directly behind the struct, in the
// same allocation.
struct RecordedFile {
    sqlite3_file base;
    sqlite3_file* host;
    // This is fixed at the open: a file opened while no recording runs has -1 and stays unrecorded
    // even if a recording starts later.
    int file;
};
sqlite3_file* HostOf(sqlite3_file* f) { return reinterpret_cast<RecordedFile*>(f)->host; }
int FileOf(sqlite3_file* f) { return reinterpret_cast<RecordedFile*>(f)->file; }

int RecClose(sqlite3_file* f) { return HostOf(f)->pMethods->xClose(HostOf(f)); }
int RecRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return HostOf(f)->pMethods->xRead(HostOf(f), p, n, o); }
// The change is recorded before it is passed on, so the list keeps the order of the calls. The
// bytes are copied because the buffer belongs to SQLite and may be reused after the call.
int RecWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    if (FileOf(f) >= 0) g_recording.Add({FileOp::Write, FileOf(f), o, std::string(static_cast<const char*>(p), size_t(n))});
    return HostOf(f)->pMethods->xWrite(HostOf(f), p, n, o);
}
int RecTruncate(sqlite3_file* f, sqlite3_int64 size) {
    // A truncation carries its new size in the field that holds a write's place, and no data.
    if (FileOf(f) >= 0) g_recording.Add({FileOp::Truncate, FileOf(f), size, {}});
    return HostOf(f)->pMethods->xTruncate(HostOf(f), size);
}
int RecSync(sqlite3_file* f, int flags) {
    if (FileOf(f) >= 0) g_recording.Add({FileOp::Sync, FileOf(f), 0, {}});
    return HostOf(f)->pMethods->xSync(HostOf(f), flags);
}
int RecSize(sqlite3_file* f, sqlite3_int64* size) { return HostOf(f)->pMethods->xFileSize(HostOf(f), size); }
int RecLock(sqlite3_file* f, int level) { return HostOf(f)->pMethods->xLock(HostOf(f), level); }
int RecUnlock(sqlite3_file* f, int level) { return HostOf(f)->pMethods->xUnlock(HostOf(f), level); }
int RecCheck(sqlite3_file* f, int* out) { return HostOf(f)->pMethods->xCheckReservedLock(HostOf(f), out); }
int RecControl(sqlite3_file* f, int op, void* arg) { return HostOf(f)->pMethods->xFileControl(HostOf(f), op, arg); }
int RecSector(sqlite3_file* f) { return HostOf(f)->pMethods->xSectorSize(HostOf(f)); }
int RecDevice(sqlite3_file* f) { return HostOf(f)->pMethods->xDeviceCharacteristics(HostOf(f)); }
// SQLite calls the shared-memory methods only from version 2 of the method table and the fetch
// methods only from version 3. RecOpen takes over the host's version, so these are not called when
// the host does not offer them.
int RecShmMap(sqlite3_file* f, int r, int s, int e, void volatile** out) { return HostOf(f)->pMethods->xShmMap(HostOf(f), r, s, e, out); }
int RecShmLock(sqlite3_file* f, int o, int n, int flags) { return HostOf(f)->pMethods->xShmLock(HostOf(f), o, n, flags); }
void RecShmBarrier(sqlite3_file* f) { HostOf(f)->pMethods->xShmBarrier(HostOf(f)); }
int RecShmUnmap(sqlite3_file* f, int d) { return HostOf(f)->pMethods->xShmUnmap(HostOf(f), d); }
int RecFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return HostOf(f)->pMethods->xFetch(HostOf(f), o, n, out); }
int RecUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return HostOf(f)->pMethods->xUnfetch(HostOf(f), o, p); }

// One table serves all recorded files. It is filled at the first open that gives host methods, and
// a version of 0 marks it as not filled yet.
sqlite3_io_methods g_recordedMethods{};

int RecOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* rec = reinterpret_cast<RecordedFile*>(file);
    // SQLite calls xClose whenever pMethods is set, even after a failed open, so it stays null
    // until there is a host file to close.
    rec->base.pMethods = nullptr;
    // The host's object starts right after this struct; szOsFile, set at registration, makes
    // SQLite allocate room for both.
    rec->host = reinterpret_cast<sqlite3_file*>(rec + 1);
    rec->file = g_recording.FileOf(name);
    // This has to be asked before the host opens the file, because the open may create it.
    const bool existed = name != nullptr && std::filesystem::exists(name);
    const int rc = g_below->xOpen(g_below, name, rec->host, flags, outFlags);
    if (rec->host->pMethods == nullptr) return rc;
    if (g_recordedMethods.iVersion == 0) {
        const sqlite3_io_methods* host = rec->host->pMethods;
        // The version is capped at 3 because the table has no entries for the methods of a later
        // one.
        g_recordedMethods = {std::min(host->iVersion, 3), RecClose, RecRead, RecWrite, RecTruncate, RecSync,
                             RecSize, RecLock, RecUnlock, RecCheck, RecControl, RecSector, RecDevice, RecShmMap,
                             RecShmLock, RecShmBarrier, RecShmUnmap, RecFetch, RecUnfetch};
    }
    // Set even when rc is an error, because a host that set its methods expects the xClose that
    // SQLite will then make.
    rec->base.pMethods = &g_recordedMethods;
    if (rc == SQLITE_OK && rec->file >= 0 && !existed) g_recording.Add({FileOp::Create, rec->file, 0, {}});
    return rc;
}
// A removal is recorded only after it has succeeded, since a failed one changes nothing. Its place
// in the list matters: Enumerate takes the journal's removal as the moment of the commit.
int RecDelete(sqlite3_vfs*, const char* name, int syncDir) {
    const int file = g_recording.FileOf(name);
    const int rc = g_below->xDelete(g_below, name, syncDir);
    // A removal the folder's sync makes durable; one without it is taken as durable too, as the
    // store always asks for it.
    if (file >= 0 && rc == SQLITE_OK) g_recording.Add({FileOp::Delete, file, 0, {}});
    return rc;
}
// This and the calls below hand g_below to the host in place of the wrapper, because the host's
// functions expect their own object.
int RecAccess(sqlite3_vfs*, const char* n, int f, int* o) { return g_below->xAccess(g_below, n, f, o); }
int RecFull(sqlite3_vfs*, const char* n, int s, char* o) { return g_below->xFullPathname(g_below, n, s, o); }
void* RecDlOpen(sqlite3_vfs*, const char* n) { return g_below->xDlOpen(g_below, n); }
void RecDlError(sqlite3_vfs*, int s, char* o) { g_below->xDlError(g_below, s, o); }
void (*RecDlSym(sqlite3_vfs*, void* l, const char* s))(void) { return g_below->xDlSym(g_below, l, s); }
void RecDlClose(sqlite3_vfs*, void* l) { g_below->xDlClose(g_below, l); }
int RecRandomness(sqlite3_vfs*, int s, char* o) { return g_below->xRandomness(g_below, s, o); }
int RecSleep(sqlite3_vfs*, int us) { return g_below->xSleep(g_below, us); }
int RecTime(sqlite3_vfs*, double* now) { return g_below->xCurrentTime(g_below, now); }
int RecLastError(sqlite3_vfs*, int s, char* o) { return g_below->xGetLastError(g_below, s, o); }
int RecTime64(sqlite3_vfs*, sqlite3_int64* now) { return g_below->xCurrentTimeInt64(g_below, now); }

// Registered as SQLite's default before the store's file system is first asked for, so that
// the store builds on it; it only passes calls on until a recording starts.
const bool g_recordingRegistered = [] {
    // SQLite accepts sqlite3_config only before it is initialised, and sqlite3_vfs_find
    // initialises it, so this call has to come first.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    g_below = sqlite3_vfs_find(nullptr);
    if (g_below == nullptr) return false;
    // Version 2 covers the methods up to xCurrentTimeInt64. The system-call hooks of version 3 are
    // not offered.
    g_recordingVfs.iVersion = 2;
    // SQLite allocates this many bytes for each file it opens: the wrapper's struct followed by
    // the host's object.
    g_recordingVfs.szOsFile = int(sizeof(RecordedFile)) + g_below->szOsFile;
    g_recordingVfs.mxPathname = g_below->mxPathname;
    g_recordingVfs.zName = "murrelin-recording";
    g_recordingVfs.xOpen = RecOpen;
    g_recordingVfs.xDelete = RecDelete;
    g_recordingVfs.xAccess = RecAccess;
    g_recordingVfs.xFullPathname = RecFull;
    g_recordingVfs.xDlOpen = RecDlOpen;
    g_recordingVfs.xDlError = RecDlError;
    g_recordingVfs.xDlSym = RecDlSym;
    g_recordingVfs.xDlClose = RecDlClose;
    g_recordingVfs.xRandomness = RecRandomness;
    g_recordingVfs.xSleep = RecSleep;
    g_recordingVfs.xCurrentTime = RecTime;
    g_recordingVfs.xGetLastError = RecLastError;
    g_recordingVfs.xCurrentTimeInt64 = RecTime64;
    // The 1 makes this file system the default, so a connection that names none goes through it.
    return sqlite3_vfs_register(&g_recordingVfs, 1) == SQLITE_OK;
}();

// ---- The states a crash leaves ----------------------------------------------------------------

// The two files as a state holds them.
struct Files {
    bool exists[2] = {false, false};
    std::string bytes[2];
};

void Apply(Files& files, const FileOp& op) {
    std::string& b = files.bytes[op.file];
    switch (op.kind) {
    case FileOp::Write:
        // A write implies its file. This matters for a subset of writes that leaves out the Create
        // before them.
        files.exists[op.file] = true;
        // A write past the end fills the gap with zeros, as a file system does: 10 bytes at offset
        // 20 of a 5-byte file make it 30 bytes long, with zeros from 5 to 19.
        if (b.size() < size_t(op.offset) + op.data.size()) b.resize(size_t(op.offset) + op.data.size(), '\0');
        b.replace(size_t(op.offset), op.data.size(), op.data);
        break;
    case FileOp::Truncate: b.resize(size_t(op.offset), '\0'); break;
    case FileOp::Create: files.exists[op.file] = true; break;
    case FileOp::Delete:
        files.exists[op.file] = false;
        b.clear();
        break;
    // A sync changes no content. Enumerate gives it its meaning by moving the file's state into
    // the durable one.
    case FileOp::Sync: break;
    }
}

// A write of the store's first page split at its first sector: only its first sector, or all
// but it, reached the disk.
std::vector<FileOp> TornHalves(const FileOp& op, bool firstSector) {
    constexpr size_t kSector = 512;
    // An empty result means that there is nothing to tear: not a write, not the store, not at its
    // start, or no longer than one sector.
    if (op.kind != FileOp::Write || op.file != 0 || op.offset != 0 || op.data.size() <= kSector) return {};
    FileOp part = op;
    if (firstSector) {
        part.data = op.data.substr(0, kSector);
    } else {
        // The place moves along with the data: of a 4096-byte page, 3584 bytes go to offset 512,
        // and the first sector keeps what it held before.
        part.offset = kSector;
        part.data = op.data.substr(kSector);
    }
    return {part};
}

// What a crash state is checked for: the files, and whether the write was acknowledged by then
// (its journal removed).
using StateCheck = std::function<void(const Files& state, bool acknowledged)>;

// Gives the number of kill points.
int Enumerate(const Files& initial, const std::vector<FileOp>& ops, size_t maxSubset, const StateCheck& check) {
    int kills = 0;
    // Many subsets lead to the same files, and each check opens a store, so repeats are skipped.
    // The acknowledged flag is part of the hash, because the same files are held to a stricter
    // rule after the commit.
    std::set<size_t> seen;  // the states checked, by a hash of their files
    auto visit = [&](const Files& state, bool acknowledged) {
        const size_t h = std::hash<std::string>()(state.bytes[0]) * 31 + std::hash<std::string>()(state.bytes[1]) * 7 +
                         size_t(state.exists[0]) * 2 + size_t(state.exists[1]) + size_t(acknowledged) * 4;
        if (seen.insert(h).second) check(state, acknowledged);
    };
    // Both start from the same files and then part: now has every change so far, which is what a
    // SIGKILL leaves, while durable has only what was synced and is the base for a power cut.
    Files now = initial, durable = initial;
    // For each file, its changes since its last sync. A power cut can keep or lose each of them.
    std::vector<FileOp> pending[2];
    bool committed = false;
    for (size_t k = 0; k <= ops.size(); ++k) {
        // The subsets are built only just before a sync or a removal and at the end. Pending
        // changes only grow until then, and any prefix of them is itself a subset, so with full
        // enumeration an earlier cut is covered as well.
        const bool barrier = k == ops.size() || ops[k].kind == FileOp::Sync || ops[k].kind == FileOp::Delete;
        ++kills;
        // The state is visited before operation k is applied, and once more after the last one, so
        // n operations give n + 1 kill points.
        visit(now, committed);
        if (barrier) {
            // For each file, the subsets of its writes since its last sync that reached the disk.
            auto subsets = [&](const std::vector<FileOp>& writes) {
                std::vector<std::vector<FileOp>> chosen;
                const size_t n = writes.size();
                // All 2^n subsets up to the limit: 3 writes give 8, with each bit of the mask
                // keeping one write. Above it only four kinds are taken: none, all, all but one,
                // and one alone. For 10 writes that makes 2 + 2 * 10 = 22.
                if (n <= maxSubset) {
                    for (uint64_t mask = 0; mask < (uint64_t(1) << n); ++mask) {
                        std::vector<FileOp> s;
                        for (size_t i = 0; i < n; ++i)
                            if (mask & (uint64_t(1) << i)) s.push_back(writes[i]);
                        chosen.push_back(s);
                    }
                } else {
                    chosen.push_back({});
                    chosen.push_back(writes);
                    for (size_t i = 0; i < n; ++i) {
                        std::vector<FileOp> all = writes, one = {writes[i]};
                        all.erase(all.begin() + long(i));
                        chosen.push_back(all);
                        chosen.push_back(one);
                    }
                }
                // The torn variants come on top of the others. In each of them every other write
                // is complete and only the one at i is split.
                for (size_t i = 0; i < n; ++i)
                    for (bool first : {true, false}) {
                        const std::vector<FileOp> torn = TornHalves(writes[i], first);
                        if (torn.empty()) continue;
                        std::vector<FileOp> s = writes;
                        // The half takes the place of the whole write, so the order stays the same
                        // and a later write to the same page still covers it.
                        s[i] = torn[0];
                        chosen.push_back(s);
                    }
                return chosen;
            };
            // The two files reach the disk independently, so every choice for the store is paired
            // with every choice for the journal: 8 and 8 make 64 states before repeats are
            // dropped.
            for (const auto& dbWrites : subsets(pending[0]))
                for (const auto& journalWrites : subsets(pending[1])) {
                    // Each state starts again from a copy of the durable files and applies the
                    // kept changes in their recorded order.
                    Files state = durable;
                    for (const FileOp& op : dbWrites) Apply(state, op);
                    for (const FileOp& op : journalWrites) Apply(state, op);
                    visit(state, committed);
                }
        }
        // The last round only visits the states after the final operation; ops[k] does not exist
        // there.
        if (k == ops.size()) break;
        const FileOp& op = ops[k];
        Apply(now, op);
        if (op.kind == FileOp::Sync) {
            // A sync covers one file and all that was written to it so far. The other file's
            // pending changes stay uncertain.
            durable.exists[op.file] = now.exists[op.file];
            durable.bytes[op.file] = now.bytes[op.file];
            pending[op.file].clear();
        } else if (op.kind == FileOp::Delete) {
            // The removal takes effect in the durable state at once, and the pending writes to the
            // removed file no longer matter.
            Apply(durable, op);
            pending[op.file].clear();
            // With a rollback journal, removing it is the commit. From here on the state before
            // the write is no longer acceptable, and the flag stays set for the rest of the list.
            if (op.file == 1) committed = true;
        } else {
            // Creations and truncations wait here together with the writes, since a power cut can
            // undo them too.
            pending[op.file].push_back(op);
        }
    }
    return kills;
}

// ---- The writes and what the states must hold ---------------------------------------------------

std::vector<std::string> Subjects(dev::TaskStore& store) {
    std::vector<dev::TaskRecord> tasks;
    std::string why;
    std::vector<std::string> subjects;
    // The message stands in for the subjects and equals no expected list, so a store that opens
    // but cannot be read is counted as lost tasks.
    if (store.LoadAll(tasks, why) != dev::StoreResult::Ok) return {"(unreadable: " + why + ")"};
    // This narrows UTF-16 to char unit by unit, which is enough for the plain ASCII subjects used
    // here.
    for (const auto& t : tasks) subjects.emplace_back(t.subject.begin(), t.subject.end());
    return subjects;
}

// The UIDs come from the prefix and the number, as in "kept-0" and "imported-0", so tasks made
// with different prefixes never share one.
std::vector<dev::TaskRecord> NamedTasks(const std::string& prefix, int n, size_t length) {
    std::vector<dev::TaskRecord> tasks(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::string subject = prefix + " " + std::to_string(i) + " " + std::string(length, 'x');
        tasks[size_t(i)].subject.assign(subject.begin(), subject.end());
        tasks[size_t(i)].uid = prefix + "-" + std::to_string(i);
    }
    return tasks;
}

bool FullCheckPasses(const std::string& path) {
    sqlite3* db = nullptr;
    bool ok = false;
    // Opened read-only, so that the check cannot change the file it judges.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // A sound database answers with the single row "ok" and a damaged one with a description
        // of each problem, so the first row decides. A failure to open, prepare or step leaves the
        // result false.
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            ok = std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok") == 0;
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return ok;
}

// Totals over all the writes. The counters go on without limit, while only the first eight
// messages are kept for the report.
struct Figures {
    int states = 0, kills = 0, lost = 0, refusedWrongly = 0, acceptedWrongly = 0, corruptTaken = 0;
    std::vector<std::string> faults;
    void Fault(const std::string& what) {
        if (faults.size() < 8) faults.push_back(what);
    }
};

// The changes run makes to the store at path and its journal.
std::vector<FileOp> Recorded(const std::string& path, const std::function<void(const std::string&)>& run) {
    {
        std::lock_guard<std::mutex> hold(g_recording.lock);
        // SQLite hands the file system a full path with links resolved, and FileOf compares text,
        // so the name must have the same form. The weak variant also works for a store that does
        // not exist yet.
        g_recording.dbName = std::filesystem::weakly_canonical(path).string();
        g_recording.ops.clear();
        g_recording.on = true;
    }
    // Runs without the lock, because the recorded file calls take it themselves and a std::mutex
    // cannot be locked twice by one thread.
    run(path);
    std::vector<FileOp> ops;
    // The recording is stopped and the list taken under one hold of the lock, so no change can
    // slip in between.
    std::lock_guard<std::mutex> hold(g_recording.lock);
    g_recording.on = false;
    ops.swap(g_recording.ops);
    return ops;
}

struct Write {
    const char* name;
    std::function<void(const std::string& path)> prepare;  // the store before the write
    std::function<void(const std::string& path)> run;      // the write, recorded
};

void Place(const std::string& path, const Files& files) {
    // Both files are removed first, or the journal of an earlier state could remain beside a store
    // that should have none.
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    if (files.exists[0]) WriteBytes(path, files.bytes[0]);
    if (files.exists[1]) WriteBytes(path + "-journal", files.bytes[1]);
}

// Prepares a store, records one write to it, and then opens every state that a crash during that
// write could leave. The results are added to figures; a problem in the setup ends only this call
// through its ASSERT.
void CheckWrite(const Write& write, size_t maxSubset, Figures& figures) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db");
    write.prepare(path);
    std::vector<std::string> before;
    std::string why;
    Files initial;
    // A creation starts with no file. The list of tasks before it then stays empty, so a new store
    // without tasks counts as the state before.
    initial.exists[0] = std::filesystem::exists(path);
    if (initial.exists[0]) {
        auto store = dev::TaskStore::Open(path, why);
        ASSERT_TRUE(store) << why;
        before = Subjects(*store);
        store.reset();
        initial.bytes[0] = ReadBytes(path);
    }
    // A copy that went its own way: the same store, with a commit of its own.
    ScratchFolder elsewhere;
    const std::string diverged = elsewhere.File("tasks.db");
    if (initial.exists[0]) {
        std::filesystem::copy_file(path, diverged);
        auto copy = dev::TaskStore::Open(diverged, why);
        ASSERT_TRUE(copy) << why;
        dev::TaskRecord task;
        task.subject = u"edited elsewhere";
        ASSERT_EQ(copy->Save(task, why), dev::StoreResult::Ok) << why;
    }
    const std::string divergedBytes = initial.exists[0] ? ReadBytes(diverged) : "";

    const std::vector<FileOp> ops = Recorded(path, write.run);
    // The tasks are read through a fresh open, and the block closes that store before the trials
    // begin.
    std::vector<std::string> after;
    {
        auto store = dev::TaskStore::Open(path, why);
        ASSERT_TRUE(store) << why;
        after = Subjects(*store);
    }

    ScratchFolder trial;
    const std::string at = trial.File("tasks.db");
    // Many states share the same journal, so each distinct one is tried beside the diverged copy
    // only once.
    std::set<size_t> journalsTried;
    figures.kills += Enumerate(initial, ops, maxSubset, [&](const Files& state, bool acknowledged) {
        ++figures.states;
        if (!state.exists[0]) return;  // no store was made yet: nothing to open
        Place(at, state);
        why.clear();
        auto store = dev::TaskStore::Open(at, why);
        if (!store) {
            ++figures.refusedWrongly;
            figures.Fault(std::string(write.name) + ": refused: " + why);
            return;
        }
        const std::vector<std::string> found = Subjects(*store);
        // The store is closed here so that the integrity check and the next Place work on files
        // that nobody holds open.
        store.reset();
        // The tasks after the write are always acceptable, those before it only while the write is
        // not acknowledged. For an add to 20 tasks, 20 or 21 may be found until the journal is
        // removed, and then only 21.
        if (found != after && (acknowledged || found != before)) {
            ++figures.lost;
            figures.Fault(std::string(write.name) + ": holds " + std::to_string(found.size()) + " tasks, not " +
                          std::to_string(before.size()) + " or " + std::to_string(after.size()));
        }
        if (!FullCheckPasses(at)) {
            ++figures.corruptTaken;
            figures.Fault(std::string(write.name) + ": a store that fails its integrity check was taken");
        }
        // Its journal beside the diverged copy: never applied.
        const std::string& journal = state.bytes[1];
        // A journal with a zero first byte does not yet have the signature of a header, and SQLite
        // would not play it back, so it says nothing about refusing a foreign one. The same goes
        // for an empty one.
        if (!state.exists[1] || divergedBytes.empty() || journal.empty() || journal[0] == 0 ||
            !journalsTried.insert(std::hash<std::string>()(journal)).second)
            return;
        Files foreign;
        foreign.exists[0] = foreign.exists[1] = true;
        foreign.bytes[0] = divergedBytes;
        foreign.bytes[1] = journal;
        Place(at, foreign);
        auto taken = dev::TaskStore::Open(at, why);
        // A refusal alone is not enough: the store and the journal must both still hold the bytes
        // that were placed there.
        if (taken || ReadBytes(at) != divergedBytes || ReadBytes(at + "-journal") != journal) {
            ++figures.acceptedWrongly;
            figures.Fault(std::string(write.name) + ": a journal was applied beside a diverged copy");
        }
    });
}

constexpr const char kFirstStep[] =
    "PRAGMA encoding = 'UTF-16le';"
    "CREATE TABLE tasks ("
    " oid INTEGER PRIMARY KEY AUTOINCREMENT CHECK (oid <> 0 AND oid BETWEEN -2147483648 AND 2147483647),"
    " subject TEXT NOT NULL DEFAULT '',"
    " categories TEXT NOT NULL DEFAULT '',"
    " note TEXT NOT NULL DEFAULT '',"
    " due REAL,"
    " start REAL,"
    " reminder REAL,"
    " reminder_set INTEGER NOT NULL DEFAULT 0,"
    " complete INTEGER NOT NULL DEFAULT 0,"
    " completed REAL,"
    " importance INTEGER NOT NULL DEFAULT 1);"
    "PRAGMA user_version = 1;";

// The list is taken by value because AddAll works on the records it is given. The store closes on
// return, so the caller finds finished files.
void AddTasks(const std::string& path, std::vector<dev::TaskRecord> tasks) {
    std::string why;
    auto store = dev::TaskStore::Open(path, why);
    ASSERT_TRUE(store) << why;
    ASSERT_EQ(store->AddAll(tasks, why), dev::StoreResult::Ok) << why;
}

TEST(StoreCrashStates, EachOpensWithItsOwnJournalOnly) {
    // The first getenv guards the second, as a std::string must not be built from a null pointer.
    const bool all = std::getenv("MURRELIN_CRASH_STATES") && std::string(std::getenv("MURRELIN_CRASH_STATES")) == "all";
    // The limit is per file and per stretch between syncs: 3 allows up to 8 subsets, 8 allows up
    // to 256, and the two files' numbers multiply.
    const size_t maxSubset = all ? 8 : 3;
    const int imported = all ? 1500 : 400;
    const Write writes[] = {
        {"the creation", [](const std::string&) {},
         [](const std::string& path) {
             std::string why;
             EXPECT_TRUE(dev::TaskStore::Open(path, why)) << why;
         }},
        {"an add", [](const std::string& path) { AddTasks(path, NamedTasks("kept", 20, 300)); },
         [](const std::string& path) {
             std::string why;
             auto store = dev::TaskStore::Open(path, why);
             ASSERT_TRUE(store) << why;
             dev::TaskRecord task;
             task.subject = u"added";
             EXPECT_EQ(store->Save(task, why), dev::StoreResult::Ok) << why;
         }},
        {"an import that spills the cache", [](const std::string& path) { AddTasks(path, NamedTasks("kept", 20, 300)); },
         [imported](const std::string& path) {
             std::string why;
             auto store = dev::TaskStore::Open(path, why);
             ASSERT_TRUE(store) << why;
             // These UIDs begin with "imported" and those already in the store with "kept", so no
             // incoming task matches an existing one by UID.
             std::vector<dev::TaskRecord> tasks = NamedTasks("imported", imported, 700);
             dev::ImportCounts counts;
             EXPECT_EQ(store->Import(tasks, [](const dev::TaskRecord&, const dev::TaskRecord&) { return true; }, counts,
                                     why),
                       dev::StoreResult::Ok)
                 << why;
         }},
        {"the upgrade",
         [](const std::string& path) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
             std::string sql = std::string(kFirstStep) + "BEGIN;";
             for (int i = 1; i <= 50; ++i)
                 sql += "INSERT INTO tasks (subject) VALUES ('task " + std::to_string(i) + " " + std::string(200, 'u') + "');";
             ASSERT_EQ(sqlite3_exec(db, (sql + "COMMIT;").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(db);
         },
         [](const std::string& path) {
             std::string why;
             EXPECT_TRUE(dev::TaskStore::Open(path, why)) << why;
         }},
    };
    Figures figures;
    for (const Write& write : writes) {
        SCOPED_TRACE(write.name);
        CheckWrite(write, maxSubset, figures);
    }
    std::string faults;
    for (const std::string& f : figures.faults) faults += "\n  " + f;
    std::printf("crash states: %d states, %d kills, %d lost, %d refused wrongly, %d accepted wrongly, %d corrupt taken\n",
                figures.states, figures.kills, figures.lost, figures.refusedWrongly, figures.acceptedWrongly,
                figures.corruptTaken);
    EXPECT_EQ(figures.lost, 0) << faults;
    EXPECT_EQ(figures.refusedWrongly, 0) << faults;
    EXPECT_EQ(figures.acceptedWrongly, 0) << faults;
    EXPECT_EQ(figures.corruptTaken, 0) << faults;
    // The counters above are also 0 when nothing was recorded, so this asks for proof that states
    // were really built.
    EXPECT_GT(figures.states, 100);
}

}  // namespace

// ---- Each way a journal comes to lie beside a store --------------------------------------------

// The store and its journal as a kill at the removal of the journal leaves them: every write of
// the transaction made, its journal still there, hot.
Files KilledAtTheJournalsRemoval(const std::string& path, const std::function<void(const std::string&)>& run) {
    // run is carried out in full, so the files at path are the finished ones. The interrupted
    // state exists only in the returned value, which a caller has to put in place itself.
    Files state;
    state.exists[0] = std::filesystem::exists(path);
    if (state.exists[0]) state.bytes[0] = ReadBytes(path);
    for (const FileOp& op : Recorded(path, run)) {
        // Stops at the first removal of the journal, so if run makes several transactions the
        // state is that of the first one.
        if (op.kind == FileOp::Delete && op.file == 1) break;
        // Every write is applied whether it was synced or not, because a killed process does not
        // take its completed writes with it.
        Apply(state, op);
    }
    return state;
}

void SaveSubject(const std::string& path, const std::u16string& subject, LONG oid = 0) {
    std::string why;
    auto store = dev::TaskStore::Open(path, why);
    ASSERT_TRUE(store) << why;
    dev::TaskRecord task;
    // An oid of 0 makes a new task. Any other is loaded first, so that the save changes the
    // subject and keeps the other fields.
    if (oid != 0) {
        ASSERT_EQ(store->Load(oid, task, why), dev::StoreResult::Ok) << why;
    }
    task.subject = subject;
    ASSERT_EQ(store->Save(task, why), dev::StoreResult::Ok) << why;
}

// A journal that another program's database left hot: a transaction killed after its cache
// spilled into the file.
std::string AnotherProgramsJournal(const std::string& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE notes (text); INSERT INTO notes VALUES ('one'); INSERT INTO notes VALUES ('two')",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) _exit(2);
        // With a cache of two pages the transaction has to write changed pages to the file before
        // it ends, and SQLite must sync the journal before that. The 200 rows of 300 characters
        // come to 60,000 characters, far more than two pages.
        std::string sql = "PRAGMA cache_size = 2; BEGIN; DELETE FROM notes;";
        for (int i = 0; i < 200; ++i) sql += "INSERT INTO notes VALUES ('" + std::string(300, 'n') + "');";
        // The child leaves with the transaction open and the connection not closed, so nothing
        // rolls back and the journal stays on the disk.
        _exit(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return ReadBytes(path + "-journal");
}

// Bytes 0 to 11, where the signature and the record count belong, stay zero, as SQLite leaves them
// until the journal is synced. The fields after them are filled in.
std::string BlankJournalHeader(uint32_t nonce) {
    std::string header(512, '\0');
    auto put = [&header](size_t at, uint32_t v) {
        // Journal fields are big-endian: 0x1234abcd is stored as 12 34 ab cd.
        for (int i = 0; i < 4; ++i) header[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xff);
    };
    put(12, nonce);
    put(16, 3);     // the file's pages
    put(20, 512);   // the sector
    put(24, 4096);  // the page
    // A record is a 4-byte page number, the 4096-byte page and a 4-byte checksum, 4104 bytes in
    // all.
    return header + std::string(4104, 'r');  // a record written, not yet synced
}

// Every case of a journal beside a store: the store's own is applied (or, when SQLite would
// never apply it, removed) and the store opens; anything else refuses the store, and both files
// are left byte for byte.
TEST(StoreJournals, OwnAreAppliedForeignRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        int tasks;          // the tasks the store opens with; -1: refused
        const char* why;    // when refused: part of the reason
    };
    // The inner lambda copies n, because it is called after the outer one has returned.
    auto store = [](int n) { return [n](const std::string& path) { AddTasks(path, NamedTasks("task", n, 10)); }; };
    auto beside = [](const std::string& path, const std::string& bytes) { WriteBytes(path + "-journal", bytes); };
    auto make3 = store(3);
    const Case cases[] = {
        {"a creation killed at its journal's removal",
         [](const std::string& path) {
             // The helper leaves a finished store at path, and Place then replaces it with the
             // interrupted state.
             Place(path, KilledAtTheJournalsRemoval(path, [](const std::string& p) {
                       std::string why;
                       EXPECT_TRUE(dev::TaskStore::Open(p, why)) << why;
                   }));
         },
         0, nullptr},
        {"an empty store and an empty journal",
         [&](const std::string& path) {
             WriteBytes(path, "");
             beside(path, "");
         },
         0, nullptr},
        {"an empty store and a blank 512-byte journal",
         [&](const std::string& path) {
             WriteBytes(path, "");
             beside(path, std::string(512, '\0'));
         },
         0, nullptr},
        {"the upgrade's first page torn, its first sector old",
         [](const std::string& path) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
             std::string sql = std::string(kFirstStep) + "BEGIN;";
             for (int i = 1; i <= 50; ++i) sql += "INSERT INTO tasks (subject) VALUES ('task " + std::to_string(i) + "');";
             ASSERT_EQ(sqlite3_exec(db, (sql + "COMMIT;").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(db);
             // The upgrade runs inside the recorded call, so the state has the new pages in the
             // store and the old ones in the journal.
             Files state = KilledAtTheJournalsRemoval(path, [](const std::string& p) {
                 std::string why;
                 EXPECT_TRUE(dev::TaskStore::Open(p, why)) << why;
             });
             const std::string& journal = state.bytes[1];
             // The header takes the first 512 bytes. The first record follows with its page number
             // at 512 and the page from 516, so 512 + 4 + 512 = 1028 bytes are needed for the copy
             // below.
             ASSERT_GE(journal.size(), 512u + 4 + 512);
             // The length is given because the text begins with zero bytes, which would otherwise
             // end it.
             ASSERT_EQ(journal.substr(512, 4), std::string("\0\0\0\1", 4));  // its first record: page 1
             // Puts the old first sector back over the new page 1, as if only the rest of that
             // page had reached the disk. The journal has to repair it.
             state.bytes[0].replace(0, 512, journal.substr(516, 512));
             Place(path, state);
         },
         50, nullptr},
        {"a blank journal beside a store", [&](const std::string& path) { make3(path); beside(path, std::string(512, '\0')); }, 3,
         nullptr},
        {"an empty journal beside a store", [&](const std::string& path) { make3(path); beside(path, ""); }, 3, nullptr},
        {"a journal killed before its first sync",
         [&](const std::string& path) {
             make3(path);
             beside(path, BlankJournalHeader(0x1234abcd));
         },
         3, nullptr},
        {"a diverged copy's journal",
         [&](const std::string& path) {
             make3(path);
             const std::string copy = path + ".copy";
             std::filesystem::copy_file(path, copy);
             // Each copy makes one commit from the same start, so counting commits cannot tell
             // them apart. The journal is then taken from B's second commit and laid beside A.
             SaveSubject(path, u"edited on A", 1);
             SaveSubject(copy, u"edited on B", 1);
             const Files b = KilledAtTheJournalsRemoval(copy, [](const std::string& p) { SaveSubject(p, u"B again", 1); });
             beside(path, b.bytes[1]);
         },
         -1, "belongs to another file"},
        {"a diverged copy's journal, the file a commit ahead",
         [&](const std::string& path) {
             make3(path);
             const std::string copy = path + ".copy";
             std::filesystem::copy_file(path, copy);
             // The journal is recorded while both copies are still equal. The save after it puts
             // the store one commit ahead of the page 1 that the journal holds.
             const Files b = KilledAtTheJournalsRemoval(copy, [](const std::string& p) { SaveSubject(p, u"edited on B", 1); });
             SaveSubject(path, u"edited on A", 1);
             beside(path, b.bytes[1]);
         },
         -1, "belongs to another file"},
        {"another program's hot journal, its counter one below the store's",
         [&](const std::string& path) {
             make3(path);
             const std::string journal = AnotherProgramsJournal(path + ".other");
             // Reads a big-endian 32-bit number, the form used in both the journal and the
             // database header.
             auto counter = [](const std::string& bytes, size_t at) {
                 return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
                        uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
             };
             // Records are 4104 bytes apart, so the search looks at 512, 4616, 8720 and so on
             // until a record's page number is 1.
             size_t record = 512;  // its copy of page 1, among the records after the header's sector
             while (record + 4 + 4096 + 4 <= journal.size() && counter(journal, record) != 1) record += 4096 + 8;
             ASSERT_LE(record + 4 + 4096 + 4, journal.size()) << "no copy of page 1";
             // The 4 skips the record's page number, and 24 is the place of the change counter in
             // a database's page 1.
             const uint32_t below = counter(journal, record + 4 + 24);
             // Each save is a commit and moves the store's counter on, until it is one above the
             // journal's. The limit of 20 ends the loop if that is never reached, and the ASSERT
             // after it then reports it.
             for (int i = 0; i < 20 && counter(ReadBytes(path), 24) < below + 1; ++i) SaveSubject(path, u"one more");
             ASSERT_EQ(counter(ReadBytes(path), 24), below + 1);
             beside(path, journal);
         },
         -1, "rollback journal"},
        {"another store at the journal's name",
         [&](const std::string& path) {
             make3(path);
             // A database file begins with SQLite's text signature, which is not the one a journal
             // begins with.
             std::filesystem::copy_file(path, path + "-journal");
         },
         -1, "is not a journal"},
        {"random bytes at the journal's name",
         [&](const std::string& path) {
             make3(path);
             std::string bytes(3000, '\0');
             // The values run from 1 to 255 and are the same in each run. Zero is left out, since
             // a journal that begins with zeros counts as blank and not as foreign.
             for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(1 + (i * 2654435761u >> 7) % 255);
             beside(path, bytes);
         },
         -1, "is not a journal"},
        {"a text at the journal's name", [&](const std::string& path) { make3(path); beside(path, "my notes\n"); }, -1,
         "is not a journal"},
        {"a text beside an empty store",
         [&](const std::string& path) {
             WriteBytes(path, "");
             beside(path, "my notes\n");
         },
         -1, "journal"},
        {"an empty database another program marked",
         [](const std::string& path) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
             // Setting the id writes a first page with a header but no tables, so the file is a
             // valid database with nothing in it except the mark.
             ASSERT_EQ(sqlite3_exec(db, "PRAGMA application_id = 42", nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(db);
         },
         -1, "an SQLite database of something else"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder.File("tasks.db");
        c.make(path);
        // Taken before the open, because a refusal must neither remove a journal nor make one.
        const bool hadJournal = std::filesystem::exists(path + "-journal");
        const std::string file = ReadBytes(path), journal = ReadBytes(path + "-journal");
        std::string why;
        auto opened = dev::TaskStore::Open(path, why);
        if (c.tasks < 0) {
            EXPECT_FALSE(opened);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            EXPECT_NE(why.find("the file is left as it was"), std::string::npos) << why;
            // Compared with == inside EXPECT_TRUE, so that a failure prints the short message and
            // not the contents of both files.
            EXPECT_TRUE(ReadBytes(path) == file) << "the store changed";
            EXPECT_EQ(std::filesystem::exists(path + "-journal"), hadJournal);
            EXPECT_TRUE(ReadBytes(path + "-journal") == journal) << "the journal changed";
            continue;
        }
        EXPECT_TRUE(opened) << why;
        if (!opened) continue;
        EXPECT_EQ(Subjects(*opened).size(), size_t(c.tasks));
        // The journal is gone whether it was applied or removed, so the next open cannot meet it
        // again.
        EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
        // A save after the recovery shows that the store can still be written. It is closed before
        // the integrity check reads the file.
        dev::TaskRecord task;
        task.subject = u"written after";
        EXPECT_EQ(opened->Save(task, why), dev::StoreResult::Ok) << why;
        opened.reset();
        EXPECT_TRUE(FullCheckPasses(path));
    }
}

// Each of the store's transactions names itself in the file's header: the application id is the
// nonce of the journal of the last transaction, so that no two commits leave the same header.
TEST(StoreJournals, EveryCommitNamesItselfInTheFilesHeader) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db");
    std::set<std::string> ids;
    // SQLite keeps the application id in bytes 68 to 71 of the file header. Each helper closes its
    // store before this reads the file.
    auto id = [&path] { return ReadBytes(path).substr(68, 4); };
    AddTasks(path, NamedTasks("task", 3, 10));
    ids.insert(id());
    for (int i = 0; i < 5; ++i) {
        SaveSubject(path, u"again " + dev::testing::Utf16Number(i));
        ids.insert(id());
    }
    // One id comes from AddTasks and five from the saves. The set drops repeats, so 6 means that
    // no two of them were equal.
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(ids.count(std::string(4, '\0')), 0u);
}

// A write-ahead log beside a store of the first version (which kept one) cannot be paired: no
// rule tells its own from a foreign one. It is folded in only when the store it makes is one of
// ours; a foreign log (another copy's, which dropped the tasks) leaves both files as they were.
TEST(StoreJournals, AForeignLogIsNeverFoldedIn) {
    ScratchFolder folder;
    const std::string path = folder.File("tasks.db"), other = folder.File("other.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql = std::string(kFirstStep) + "PRAGMA journal_mode = WAL; BEGIN;";
    for (int i = 1; i <= 5; ++i) sql += "INSERT INTO tasks (subject) VALUES ('task " + std::to_string(i) + "');";
    ASSERT_EQ(sqlite3_exec(db, (sql + "COMMIT;").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The last connection to close folds the log into the file and removes it, so the copy made
    // next is complete by itself.
    ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
    std::filesystem::copy_file(path, other);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (sqlite3_open(other.c_str(), &db) != SQLITE_OK) _exit(2);
        // With automatic checkpoints off the changes stay in the log, and leaving without a close
        // keeps SQLite from folding them in, so the child leaves a full log behind.
        _exit(sqlite3_exec(db, "PRAGMA wal_autocheckpoint = 0; DROP TABLE tasks; CREATE TABLE notes (text)", nullptr,
                           nullptr, nullptr) == SQLITE_OK
                  ? 0
                  : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::copy_file(other + "-wal", path + "-wal");
    // Read after the foreign log is in place and before the open, so the comparison covers exactly
    // what the store was given.
    const std::string file = ReadBytes(path), log = ReadBytes(path + "-wal");
    std::string why;
    EXPECT_FALSE(dev::TaskStore::Open(path, why));
    EXPECT_NE(why.find("the file is left as it was"), std::string::npos) << why;
    EXPECT_TRUE(ReadBytes(path) == file) << "the store changed";
    EXPECT_TRUE(ReadBytes(path + "-wal") == log) << "the log changed";
    // Without the log it is the store it was, brought up to date.
    std::filesystem::remove(path + "-wal");
    // The -shm file is an index of the log that was just removed, so it goes too. Removing a file
    // that does not exist is not an error.
    std::filesystem::remove(path + "-shm");
    auto store = dev::TaskStore::Open(path, why);
    ASSERT_TRUE(store) << why;
    EXPECT_EQ(Subjects(*store).size(), 5u);
}
