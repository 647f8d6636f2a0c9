// iCalendar export and import of 10,000 tasks, each beside the bare SQLite work on the same rows:
// the export beside a plain read of every column of every task, the import beside a plain
// insert of the same rows in one transaction. After the run, the ratios are printed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_store.h"
#include "kernel/clock.h"
#include "pim/ical/task_ical.h"
#include "pim/task_store.h"

namespace {

// Times four benchmarks over the same number of tasks and compares them in two pairs, one for
// reading and one for writing. Export, ExportedFile and PlainWrite load their tasks from one
// prepared store, while PlainRead queries that file through SQLite directly. Import is fed the
// text that ExportedFile builds, so it depends on a working export. The two writing benchmarks
// start each iteration on a new database file and keep its setup and removal off the clock.
// RatioReporter collects times as runs are reported, and main asks it for the ratios once the runs
// have ended.
constexpr int kTasks = 10000;

// The process id in the name keeps two runs at the same time apart. Removing a file that does not
// exist is not an error, so the first call works like later ones.
std::string FreshFile(const char* name) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("murrelin-ical-bench-" + std::to_string(getpid()) + "-" + name)).string();
    std::filesystem::remove(path);
    return path;
}

void Export(benchmark::State& state) {
    std::string why;
    auto store = dev::TaskStore::Open(PreparedStore(kTasks), why);
    if (!store) {
        state.SkipWithError(why.c_str());
        return;
    }
    // The store is opened before the loop, so an iteration covers loading the tasks and formatting
    // them, not the opening.
    for (auto _ : state) {
        std::vector<dev::TaskRecord> tasks;
        store->LoadAll(tasks, why);
        std::string text = dev::WriteIcalFile(tasks, dev::DeviceUtcSeconds());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

void PlainRead(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(PreparedStore(kTasks).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM tasks ORDER BY oid", -1, &stmt, nullptr);
    for (auto _ : state) {
        sqlite3_reset(stmt);
        std::vector<std::string> texts;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // SQLite turns numeric columns into text here and returns null for a NULL column.
                // That becomes an empty string, since a std::string must not be built from a null
                // pointer.
                const unsigned char* text = sqlite3_column_text(stmt, c);
                texts.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
        }
        benchmark::DoNotOptimize(texts.data());
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kTasks);
}

// The text is built on the first call only. Import makes that call before its loop, so the export
// is not timed. If the store cannot be opened, the text is written from an empty list, and
// Import's check of the added count catches it.
const std::string& ExportedFile() {
    static const std::string text = [] {
        std::string why;
        auto store = dev::TaskStore::Open(PreparedStore(kTasks), why);
        std::vector<dev::TaskRecord> tasks;
        if (store) store->LoadAll(tasks, why);
        return dev::WriteIcalFile(tasks, dev::DeviceUtcSeconds());
    }();
    return text;
}

void Import(benchmark::State& state) {
    const std::string& text = ExportedFile();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = FreshFile("import.db");
        std::string why;
        auto store = dev::TaskStore::Open(path, why);
        state.ResumeTiming();
        dev::IcalFile file = dev::ReadIcalFile(text);
        dev::ImportCounts counts;
        store->Import(file.tasks, [](const dev::TaskRecord&, const dev::TaskRecord&) { return false; }, counts, why);
        // An import that added fewer than 10,000 tasks would give a misleadingly short time, so it
        // is reported as an error.
        if (counts.added != kTasks) state.SkipWithError(why.c_str());
        state.PauseTiming();
        store.reset();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

// The same rows written by SQLite alone, in one transaction, into a table of the same columns.
void PlainWrite(benchmark::State& state) {
    std::vector<dev::TaskRecord> tasks;
    {
        std::string why;
        auto store = dev::TaskStore::Open(PreparedStore(kTasks), why);
        if (store) store->LoadAll(tasks, why);
        for (dev::TaskRecord& t : tasks) t.ical = dev::WriteIcalFile({t}, 0);  // what an import stores
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = FreshFile("plain.db");
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA synchronous = EXTRA; CREATE TABLE tasks (oid INTEGER PRIMARY KEY, subject TEXT, categories TEXT,"
                     " note TEXT, due REAL, start REAL, reminder REAL, reminder_set INTEGER, complete INTEGER, completed REAL,"
                     " importance INTEGER, uid TEXT UNIQUE, created INTEGER, modified INTEGER, sequence INTEGER, ical TEXT)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        // The NULL lets SQLite assign the oid, so parameter 1 is subject and parameter 15 is ical.
        sqlite3_prepare_v2(db, "INSERT INTO tasks VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &stmt,
                           nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const dev::TaskRecord& t : tasks) {
            // A statement that has been stepped must be reset before it can be bound again.
            // SQLITE_STATIC makes SQLite keep pointers instead of copies, so tasks must stay
            // unchanged until the last step. Lengths are in bytes: a subject of 5 UTF-16 units is
            // passed as 10.
            sqlite3_reset(stmt);
            sqlite3_bind_text16(stmt, 1, t.subject.data(), int(t.subject.size() * 2), SQLITE_STATIC);
            sqlite3_bind_text16(stmt, 2, t.categories.data(), int(t.categories.size() * 2), SQLITE_STATIC);
            sqlite3_bind_text16(stmt, 3, t.note.data(), int(t.note.size() * 2), SQLITE_STATIC);
            // Parameters 4, 5, 6 and 9 are due, start, reminder and completed; 7, 8 and 10 are
            // reminder_set, complete and importance.
            for (int c : {4, 5, 6, 9}) sqlite3_bind_double(stmt, c, 45000.0);
            for (int c : {7, 8, 10}) sqlite3_bind_int(stmt, c, 1);
            sqlite3_bind_text(stmt, 11, t.uid.data(), int(t.uid.size()), SQLITE_STATIC);
            for (int c : {12, 13, 14}) sqlite3_bind_int64(stmt, c, t.modified);
            sqlite3_bind_text(stmt, 15, t.ical.data(), int(t.ical.size()), SQLITE_STATIC);
            sqlite3_step(stmt);
        }
        // The commit belongs on the clock, because this is where SQLite syncs the rows to disk.
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        // sqlite3_close refuses to close a connection that still has an unfinalized statement, so
        // this order matters.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

BENCHMARK(Export)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Import)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond)->MinTime(4.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Aggregate rows such as means and medians are passed over. With repetitions, the last one
        // reported under a name replaces those before it.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        // MinTime adds a suffix to the run's name, as in "Export/min_time:2.000", so a name
        // matches either whole or up to a slash. Both times of a pair are in milliseconds and the
        // unit cancels out: 60 against 40 gives 1.50.
        auto time = [&](const std::string& name) {
            for (const auto& [run, seconds] : times_)
                if (run == name || run.rfind(name + "/", 0) == 0) return seconds;
            return 0.0;
        };
        std::printf("\n%d tasks: export / plain read = %.2f, import / plain write = %.2f\n", kTasks,
                    time("Export") / time("PlainRead"), time("Import") / time("PlainWrite"));
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    std::filesystem::remove(StoreFileFor(kTasks));
    benchmark::Shutdown();
    return 0;
}
