// The task store's fill against a plain SQLite query of the same rows in the same order.
// The fill is what the program does: get_Items, Sort by due date (descending) and then by
// categories, and every property of every task read through ITask. The plain query reads the
// same columns with SQLite doing the ordering. After the run, the ratios are printed.
#include <benchmark/benchmark.h>
#include <pimstore.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "pim/pim_objects.h"
#include "pim/store_location.h"
#include "pim/task_store.h"
#include "bench_store.h"

namespace {

// Measures how long sorted tasks take to read through the COM-style object interface and through
// SQLite directly, at three store sizes. Both benchmarks take their size from the run's argument
// and visit the same rows, so their times can be divided size by size. The list of sizes drives
// the registration, the ratio lines and the final cleanup. The reporter has to see the runs before
// it can print ratios, and the store files are deleted only when the benchmarks are done with
// them.
constexpr int kSizes[] = {1000, 10000, 100000};

void StoreFill(benchmark::State& state) {
    const int count = int(state.range(0));
    StoreSession session(count);
    if (!session.Ok()) {
        state.SkipWithError("cannot log on to the store");
        return;
    }
    IFolder* folder = session.Folder();
    // The collection is fetched and sorted anew in each iteration, so both sorts are part of the
    // measured time. Only logging on to the store is left out.
    for (auto _ : state) {
        IPOutlookItemCollection* items = nullptr;
        folder->get_Items(&items);
        // The less important key is sorted first: the later sort by categories leaves due date to
        // decide among tasks with equal categories, as in PlainQuery's ORDER BY.
        items->Sort(u"[DueDate]", VARIANT_TRUE);
        items->Sort(u"[Categories]", VARIANT_FALSE);
        int n = 0;
        items->get_Count(&n);
        // Items are numbered from 1, so a store of 1000 tasks is read as 1 to 1000.
        for (int i = 1; i <= n; ++i) {
            ITask* t = nullptr;
            items->Item(i, reinterpret_cast<IDispatch**>(&t));
            LONG oid = 0, importance = 0;
            BSTR subject = nullptr, categories = nullptr, note = nullptr;
            DATE due = 0, start = 0, reminder = 0, completed = 0;
            VARIANT_BOOL reminderSet = 0, complete = 0;
            t->get_Oid(&oid);
            t->get_Subject(&subject);
            t->get_Categories(&categories);
            t->get_Body(&note);
            t->get_DueDate(&due);
            t->get_StartDate(&start);
            t->get_ReminderTime(&reminder);
            t->get_ReminderSet(&reminderSet);
            t->get_Complete(&complete);
            t->get_DateCompleted(&completed);
            t->get_Importance(&importance);
            benchmark::DoNotOptimize(oid + importance + due + start + reminder + completed + reminderSet + complete);
            // Reading the first character needs all three strings to be non-null. The caller owns
            // them and frees them below, and it also releases the task.
            benchmark::DoNotOptimize(subject[0] + categories[0] + note[0]);
            SysFreeString(subject);
            SysFreeString(categories);
            SysFreeString(note);
            t->Release();
        }
        items->Release();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void PlainQuery(benchmark::State& state) {
    const int count = int(state.range(0));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(PreparedStore(count).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the store");
        return;
    }
    // The store's order: categories without regard to case, then by case, then due date
    // (latest first, no date the latest of all), then oid.
    sqlite3_stmt* stmt = nullptr;
    // With dues of 45000, 45010 and NULL in one category, the NULL counts as 949998 and comes
    // first, then 45010, then 45000. "Work" and "work" sort next to each other, with "Work" first.
    sqlite3_prepare_v2(db,
                       "SELECT oid, subject, categories, note, due, start, reminder, reminder_set, complete,"
                       " completed, importance FROM tasks ORDER BY categories COLLATE NOCASE, categories,"
                       " coalesce(due, 949998.0) DESC, oid",
                       -1, &stmt, nullptr);
    for (auto _ : state) {
        sqlite3_reset(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            double sum = double(sqlite3_column_int(stmt, 0));
            for (int text : {1, 2, 3}) {
                // The text is fetched before its byte count, so that any conversion to UTF-16 is
                // already done when the length is asked for. A NULL column adds 0 bytes.
                const void* p = sqlite3_column_text16(stmt, text);
                benchmark::DoNotOptimize(p);
                sum += sqlite3_column_bytes16(stmt, text);
            }
            // Result columns count from 0 in the order of the SELECT list: 4 is due and 10 is
            // importance. A NULL date reads as 0.0.
            for (int column : {4, 5, 6, 9}) sum += sqlite3_column_double(stmt, column);
            for (int column : {7, 8, 10}) sum += sqlite3_column_int(stmt, column);
            benchmark::DoNotOptimize(sum);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * count);
}

void Sizes(benchmark::internal::Benchmark* b) {
    // Each size becomes a run of its own, named like "StoreFill/1000"; PrintRatios looks the times
    // up by that name.
    for (int n : kSizes) b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(StoreFill)->Apply(Sizes);
BENCHMARK(PlainQuery)->Apply(Sizes);

// Prints as usual and keeps each run's time, for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Only measured runs are kept, not aggregates such as means.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        // The name is tried with the "/real_time" suffix first, then without it. A run that did
        // not take place, perhaps because of a filter, gives 0.0, and the checks below then leave
        // out its line.
        auto time = [&](const char* name, int n) {
            auto it = times_.find(std::string(name) + "/" + std::to_string(n) + "/real_time");
            if (it == times_.end()) it = times_.find(std::string(name) + "/" + std::to_string(n));
            return it == times_.end() ? 0.0 : it->second;
        };
        std::printf("\n");
        for (int n : kSizes) {
            double store = time("StoreFill", n), plain = time("PlainQuery", n);
            if (store > 0 && plain > 0) std::printf("%7d tasks: store / plain query = %.2f\n", n, store / plain);
        }
        // Shows how the fill grows over ten times the tasks: purely linear work would give about
        // 10, and n log n work about 12.5.
        double big = time("StoreFill", 100000), medium = time("StoreFill", 10000);
        if (big > 0 && medium > 0) std::printf("store at 100,000 / store at 10,000 = %.2f\n", big / medium);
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
    // SQLite may leave "-wal" and "-shm" files beside a database, so these are removed too. Names
    // that do not exist are passed over without an error.
    for (int n : kSizes)
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(StoreFileFor(n) + suffix);
    benchmark::Shutdown();
    return 0;
}
