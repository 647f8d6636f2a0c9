// iCalendar export and import of 10,000 tasks, each beside the bare SQLite work on the same rows:
// the export beside a plain read of every column of every task, the import beside a plain
// insert of the same rows in one transaction. Then a rich file (tasks that keep their own text:
// rules, relations, X- properties, time zones, two alarms) read and written, beside
// python3-icalendar's parse and serialise of the same file when it is there; one long folded
// DESCRIPTION of 1 and 8 MB read and written; and the memory an import of 100,000 tasks takes
// beside the file's size. After the run, the ratios are printed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_store.h"
#include "kernel/clock.h"
#include "pim/ical/ical_text.h"
#include "pim/ical/task_ical.h"
#include "pim/task_store.h"

namespace {

// Export, PlainRead, Import and PlainWrite all work on this many rows, which is what lets
// PrintRatios divide one time by another. It is also the divisor behind their items per second,
// and main uses it to find the prepared store it deletes.
constexpr int kTasks = 10000;

// Gives a path in the temporary directory and creates nothing there. The process id keeps two runs
// at the same time apart, and the name keeps the callers within one run apart. A leftover under
// the same path is removed first, so a caller never opens an old database; removing a path that
// does not exist is no error.
std::string FreshFile(const char* name) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("murrelin-ical-bench-" + std::to_string(getpid()) + "-" + name)).string();
    std::filesystem::remove(path);
    return path;
}

// The store is opened once, outside the timing. Each iteration then loads every task and writes
// the text, so the time covers the database read as well as the formatting, and PlainRead is the
// share that SQLite alone would need.
void Export(benchmark::State& state) {
    std::string why;
    auto store = dev::TaskStore::Open(PreparedStore(kTasks), why);
    if (!store) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        std::vector<dev::TaskRecord> tasks;
        store->LoadAll(tasks, why);
        std::string text = dev::WriteIcalFile(tasks, dev::DeviceUtcSeconds());
        // Without this the compiler could see that the text is never used and drop work that is
        // meant to be timed.
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

// The floor for Export: one prepared statement is stepped through the whole table in each
// iteration, with no task records built.
void PlainRead(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(PreparedStore(kTasks).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM tasks ORDER BY oid", -1, &stmt, nullptr);
    for (auto _ : state) {
        // A statement that has run to its end must be rewound before it yields the rows again; the
        // first reset, before any step, does nothing.
        sqlite3_reset(stmt);
        std::vector<std::string> texts;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // SQLite turns numbers into text here, and a NULL column comes back as a null
                // pointer, kept as an empty string. The pointer holds only until the next step or
                // conversion, so the bytes are copied into the vector at once.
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

// Built on the first call and kept for the rest of the process. Import asks for it before its
// loop, so the export that makes the text is not part of the import's time.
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
        // Creating the empty database is left out of the timing, and so is deleting it at the end
        // of the iteration. What remains is reading the text and storing its tasks.
        state.PauseTiming();
        const std::string path = FreshFile("import.db");
        std::string why;
        auto store = dev::TaskStore::Open(path, why);
        state.ResumeTiming();
        dev::IcalFile file = dev::ReadIcalFile(text);
        dev::ImportCounts counts;
        store->Import(file.tasks, [](const dev::TaskRecord&, const dev::TaskRecord&) { return false; }, counts, why);
        // The store starts empty, so each task of the file should count as added. A lower count
        // means the time is not that of a full import, and the run is reported as an error
        // instead.
        if (counts.added != kTasks) state.SkipWithError(why.c_str());
        state.PauseTiming();
        // The store is closed before its file is deleted, while the clock is stopped.
        store.reset();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

// The same rows written by SQLite alone, in one transaction, into a table of the same columns.
void PlainWrite(benchmark::State& state) {
    // The rows are loaded once, before the loop, and each gets its own one-task calendar text. The
    // insert then carries a long text column as an import does, without the cost of producing it.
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
        // The table is made anew in each iteration, so the UNIQUE uid never meets the rows of the
        // iteration before. The synchronous setting makes the commit wait for the disk, and UNIQUE
        // makes SQLite keep an index on uid as it inserts.
        sqlite3_exec(db,
                     "PRAGMA synchronous = EXTRA; CREATE TABLE tasks (oid INTEGER PRIMARY KEY, subject TEXT, categories TEXT,"
                     " note TEXT, due REAL, start REAL, reminder REAL, reminder_set INTEGER, complete INTEGER, completed REAL,"
                     " importance INTEGER, uid TEXT UNIQUE, created INTEGER, modified INTEGER, sequence INTEGER, ical TEXT)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        // The NULL lets SQLite number the rows itself. The fifteen parameters follow the columns
        // after oid, so parameter 1 is subject, 4 is due, 11 is uid and 15 is ical.
        sqlite3_prepare_v2(db, "INSERT INTO tasks VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &stmt,
                           nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const dev::TaskRecord& t : tasks) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // this comes before the binds.
            sqlite3_reset(stmt);
            // The length is in bytes, two for each UTF-16 unit: a subject of 11 units is bound as
            // 22. SQLITE_STATIC makes SQLite use the string in place, which holds because the
            // tasks stay unchanged until the statement is finalized.
            sqlite3_bind_text16(stmt, 1, t.subject.data(), int(t.subject.size() * 2), SQLITE_STATIC);
            sqlite3_bind_text16(stmt, 2, t.categories.data(), int(t.categories.size() * 2), SQLITE_STATIC);
            sqlite3_bind_text16(stmt, 3, t.note.data(), int(t.note.size() * 2), SQLITE_STATIC);
            // Dates and flags get constants, since only the text columns differ much in size from
            // row to row. 4, 5, 6 and 9 are the REAL columns due, start, reminder and completed;
            // 7, 8 and 10 are reminder_set, complete and importance.
            for (int c : {4, 5, 6, 9}) sqlite3_bind_double(stmt, c, 45000.0);
            for (int c : {7, 8, 10}) sqlite3_bind_int(stmt, c, 1);
            sqlite3_bind_text(stmt, 11, t.uid.data(), int(t.uid.size()), SQLITE_STATIC);
            for (int c : {12, 13, 14}) sqlite3_bind_int64(stmt, c, t.modified);
            sqlite3_bind_text(stmt, 15, t.ical.data(), int(t.ical.size()), SQLITE_STATIC);
            sqlite3_step(stmt);
        }
        // The commit is inside the timing because the wait for the disk falls here.
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

// A file of tasks as other clients write them, each keeping what the device has no field for.
std::string RichFile(int tasks) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n"
                       "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nDTSTART:19810329T020000\r\n"
                       "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
                       "END:DAYLIGHT\r\nBEGIN:STANDARD\r\nDTSTART:19961027T030000\r\n"
                       "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                       "END:STANDARD\r\nEND:VTIMEZONE\r\n";
    // The values vary with the index. PRIORITY runs from 1 to 9 and starts over, so task 8 has 9
    // and task 9 has 1. Ten tasks in a row name the same parent, so tasks 20 to 29 point to
    // parent-2. A doubled backslash here is a single one in the file, so "Work\, office" is one
    // category with a comma in it, and CATEGORIES holds three.
    for (int i = 0; i < tasks; ++i) {
        const std::string n = std::to_string(i);
        text += "BEGIN:VTODO\r\nUID:rich-" + n + "@bench.example\r\nDTSTAMP:20240101T000000Z\r\nSEQUENCE:2\r\n"
                "CREATED:20231201T000000Z\r\nLAST-MODIFIED:20231231T120000Z\r\nSUMMARY:Task number " + n +
                " with a summary of some length\r\nDESCRIPTION:A note\\, with an escape\\nand a second line for task " + n +
                "\r\nCATEGORIES:Home,Work\\, office,Errands\r\nPRIORITY:" + std::to_string(1 + i % 9) +
                "\r\nDTSTART;TZID=Europe/Berlin:20240601T090000\r\nDUE;TZID=Europe/Berlin:20240603T170000\r\n"
                "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10\r\nRELATED-TO;RELTYPE=PARENT:parent-" + std::to_string(i / 10) +
                "@bench.example\r\nX-OTHER-CLIENT-ID:" + n + "\r\nX-OTHER-FLAG;X-P=1:yes\r\nSTATUS:NEEDS-ACTION\r\n"
                "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER;RELATED=END:-PT15M\r\nEND:VALARM\r\n"
                "BEGIN:VALARM\r\nACTION:EMAIL\r\nDESCRIPTION:mail\r\nSUMMARY:s\r\nATTENDEE:mailto:a@example.com\r\n"
                "TRIGGER:-P1D\r\nEND:VALARM\r\nEND:VTODO\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// Kept after the first call, so that the import, the export and the Python side all work on
// identical bytes.
const std::string& Rich() {
    static const std::string text = RichFile(kTasks);
    return text;
}

void RichImport(benchmark::State& state) {
    for (auto _ : state) {
        dev::IcalFile file = dev::ReadIcalFile(Rich());
        if (file.tasks.size() != size_t(kTasks)) state.SkipWithError(file.error.c_str());
        benchmark::DoNotOptimize(file.tasks.data());
    }
}

// The file is read once before the loop, so only the writing is timed. The time passed to the
// writer is a constant, which keeps the output the same in each iteration.
void RichExport(benchmark::State& state) {
    const dev::IcalFile file = dev::ReadIcalFile(Rich());
    for (auto _ : state) {
        std::string text = dev::WriteIcalFile(file.tasks, 1709600000);
        benchmark::DoNotOptimize(text.data());
    }
}

// One task whose DESCRIPTION is megabytes long, folded as a file holds it.
std::string LongPropertyFile(size_t megabytes) {
    std::string line = "DESCRIPTION:";
    line.reserve(megabytes << 20);
    // Words are added until the line reaches the size, so it can end up to 7 bytes over: the
    // longest piece, "word999 ", has 8. For 8 megabytes the limit is 8 << 20 = 8,388,608 bytes,
    // the property name included.
    for (size_t i = 0; line.size() < (megabytes << 20); ++i) line += "word" + std::to_string(i % 1000) + " ";
    // END:VTODO follows directly, so the folded line has to bring its own closing line break.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VTODO\r\nUID:long@bench\r\n" +
           dev::FoldedLine(line) + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

void LongImport(benchmark::State& state) {
    const std::string text = LongPropertyFile(size_t(state.range(0)));
    for (auto _ : state) {
        dev::IcalFile file = dev::ReadIcalFile(text);
        if (file.tasks.size() != 1) state.SkipWithError(file.error.c_str());
        benchmark::DoNotOptimize(file.tasks.data());
    }
}

void LongExport(benchmark::State& state) {
    dev::IcalFile file = dev::ReadIcalFile(LongPropertyFile(size_t(state.range(0))));
    // Done before the loop, so that changing the note is not timed. front() needs the one task to
    // have been read.
    file.tasks.front().note += u"!";  // the long text written anew
    for (auto _ : state) {
        std::string text = dev::WriteIcalFile(file.tasks, 1709600000);
        benchmark::DoNotOptimize(text.data());
    }
}

// The unit and the minimum time matter beyond the console. PrintRatios takes the stored times as
// milliseconds, and the minimum time becomes part of each run's name, as in
// "Export/min_time:2.000", which its lookup by prefix allows for.
BENCHMARK(Export)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Import)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(RichImport)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RichExport)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The size in megabytes becomes part of the name, such as "LongImport/8". PrintRatios looks for 1,
// 8 and 50 by those names, so a change here has to be made there too.
BENCHMARK(LongImport)->Arg(1)->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(LongExport)->Arg(1)->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// python3-icalendar's parse and serialise of the rich file, in seconds each (the best of three),
// or nothing when the system's python3 has no icalendar.
std::optional<std::pair<double, double>> PythonIcalendarTimes() {
    const std::string path = FreshFile("rich.ics");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Python opens it.
    std::ofstream(path, std::ios::binary) << Rich();
    const std::string script =
        "import sys, time\n"
        "try:\n    import icalendar\nexcept ImportError:\n    sys.exit(3)\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "p = s = 1e9\n"
        "for _ in range(3):\n"
        "    t = time.perf_counter(); cal = icalendar.Calendar.from_ical(data); p = min(p, time.perf_counter() - t)\n"
        "    t = time.perf_counter(); cal.to_ical(); s = min(s, time.perf_counter() - t)\n"
        "print(p, s)\n";
    const std::string scriptPath = FreshFile("rich.py");
    std::ofstream(scriptPath) << script;
    FILE* pipe = popen(("/usr/bin/python3 '" + scriptPath + "' '" + path + "' 2>/dev/null").c_str(), "r");
    double parse = 0, serialise = 0;
    // When icalendar is missing, the script exits without printing, so fewer than two numbers are
    // read and the caller gets nothing. A failed popen, or a script that stops on an error, ends
    // the same way.
    const bool read = pipe && std::fscanf(pipe, "%lf %lf", &parse, &serialise) == 2;
    // pclose waits for Python to end, so the two files are deleted only after it has finished with
    // them.
    if (pipe) pclose(pipe);
    std::filesystem::remove(path);
    std::filesystem::remove(scriptPath);
    if (!read) return std::nullopt;
    return std::make_pair(parse, serialise);
}

// The memory an import of the tasks takes beyond the file's text, in a child of its own so that
// its peak is its own: the growth of the peak resident size.
double ImportMemoryPerFileByte(int tasks) {
    const std::string text = RichFile(tasks);
    // Text still in the buffer would be copied into the child by fork and printed twice.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        struct rusage before {}, after {};
        getrusage(RUSAGE_SELF, &before);
        dev::IcalFile file = dev::ReadIcalFile(text);
        getrusage(RUSAGE_SELF, &after);
        // Linux gives the peak in kilobytes. The text exists before the first reading, so it is
        // not part of the growth.
        const double grown = double(after.ru_maxrss - before.ru_maxrss) * 1024.0;
        std::printf("%d tasks imported from %.1f MB: peak memory grew by %.1f MB\n", int(file.tasks.size()),
                    double(text.size()) / 1e6, grown / 1e6);
        // _exit does not flush the output streams, so the line just printed would be lost without
        // this. It also skips the exit handlers and static destructors, which belong to the
        // parent.
        std::fflush(stdout);
        _exit(int(std::min(255.0, grown / double(text.size()) * 10.0)));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal, for instance for lack of memory, gives -1, and main then prints
    // no ratio.
    return WIFEXITED(status) ? WEXITSTATUS(status) / 10.0 : -1;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps each run's time per iteration, in the unit the benchmark was registered with, and
    // passes the runs on so that the console table still appears. Means and other aggregates are
    // left out; with repetitions, the last one under a name stays.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        // Finds a run by its exact name or by the name and a slash, so "LongImport/1" matches
        // "LongImport/1/min_time:1.000" but would not match "LongImport/10". A run that a filter
        // left out gives 0, which the conditions below use to skip their lines.
        auto time = [&](const std::string& name) {
            for (const auto& [run, seconds] : times_)
                if (run == name || run.rfind(name + "/", 0) == 0) return seconds;
            return 0.0;
        };
        std::printf("\n%d tasks: export / plain read = %.2f, import / plain write = %.2f\n", kTasks,
                    time("Export") / time("PlainRead"), time("Import") / time("PlainWrite"));
        if (time("RichExport") > 0 && time("RichImport") > 0) {
            std::printf("rich file of %d tasks: export / import = %.2f", kTasks, time("RichExport") / time("RichImport"));
            // Python reports seconds and the stored times are milliseconds, hence the division by
            // 1000: 250 ms beside Python's 0.5 s prints 0.50. The pair holds the parse first and
            // the serialise second.
            if (const auto python = PythonIcalendarTimes())
                std::printf(", export / python3-icalendar's serialise = %.2f, import / its parse = %.2f",
                            time("RichExport") / 1000.0 / python->second, time("RichImport") / 1000.0 / python->first);
            else
                std::printf(" (python3-icalendar is not there: its side is skipped)");
            std::printf("\n");
        }
        if (time("LongImport/1") > 0 && time("LongExport/1") > 0)
            std::printf("one long DESCRIPTION: 8 MB / 1 MB = %.2f to import, %.2f to export; 50 MB takes %.2f s to import, "
                        "%.2f s to export\n",
                        time("LongImport/8") / time("LongImport/1"), time("LongExport/8") / time("LongExport/1"),
                        time("LongImport/50") / 1000.0, time("LongExport/50") / 1000.0);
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
    // The ratios need all the times, so they come after the runs. The memory measurement follows
    // on its own and takes place whatever benchmarks a filter chose.
    reporter.PrintRatios();
    const double memory = ImportMemoryPerFileByte(100000);
    if (memory >= 0) std::printf("import memory / file size = %.1f\n", memory);
    // The prepared store is shared by several benchmarks, so it is deleted only here, once none of
    // them needs it.
    std::filesystem::remove(StoreFileFor(kTasks));
    benchmark::Shutdown();
    return 0;
}
