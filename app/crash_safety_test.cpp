// Crash safety: the real programs killed with SIGKILL at random moments while they write tasks.
// After every kill the store passes SQLite's integrity check and holds every task whose save had
// completed: for murrelin, every task added before a later command of its script ran (the dump
// printed after it); for murrelin-store, every add that exited with success. No task is doubled
// and none appears that was never sent.
//
// The number of kills is bounded for the test command; MURRELIN_CRASH_KILLS sets it for a longer
// run by hand (each variant then makes that many kills). MURRELIN_CRASH_SEED repeats a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/program_test_support.h"

using namespace dev;
using namespace dev::testing;

namespace {

using Clock = std::chrono::steady_clock;

int KillsWanted(int bounded) {
    const char* given = std::getenv("MURRELIN_CRASH_KILLS");
    return given && std::atoi(given) > 0 ? std::atoi(given) : bounded;
}

unsigned Seed() {
    const char* given = std::getenv("MURRELIN_CRASH_SEED");
    return given ? unsigned(std::strtoul(given, nullptr, 10)) : std::random_device{}();
}

struct TempFolder {
    std::string path;
    TempFolder() {
        char pattern[] = "/tmp/murrelin-crash-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A child process with its standard input and output on pipes.
struct Child {
    pid_t pid = -1;
    int in = -1;   // the child's standard input
    int out = -1;  // the child's standard output

    static Child Start(const std::vector<std::string>& argv, bool withInput) {
        int toChild[2] = {-1, -1}, fromChild[2];
        if (withInput && pipe2(toChild, O_CLOEXEC) != 0) return {};
        if (pipe2(fromChild, O_CLOEXEC) != 0) return {};
        Child c;
        c.pid = fork();
        if (c.pid == 0) {
            int devnull = open("/dev/null", O_RDWR);
            dup2(withInput ? toChild[0] : devnull, 0);
            dup2(fromChild[1], 1);
            dup2(devnull, 2);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        if (withInput) {
            close(toChild[0]);
            c.in = toChild[1];
        }
        close(fromChild[1]);
        c.out = fromChild[0];
        return c;
    }

    // Reads what the child printed until it ends or the deadline passes; true when it ended.
    bool ReadUntil(Clock::time_point deadline, std::string& text) {
        char buffer[8192];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0) continue;
            ssize_t n = read(out, buffer, sizeof(buffer));
            if (n <= 0) return true;
            text.append(buffer, size_t(n));
        }
    }

    // Kills the child and reads what it printed before it died. Returns its wait status.
    int Kill(std::string& text) {
        kill(pid, SIGKILL);
        return Reap(text);
    }

    int Reap(std::string& text) {
        if (in >= 0) close(in);
        in = -1;
        char buffer[8192];
        ssize_t n;
        while ((n = read(out, buffer, sizeof(buffer))) > 0) text.append(buffer, size_t(n));
        close(out);
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
};

// SQLite's own check of the whole file, as a fresh connection sees it after the crash.
std::string IntegrityCheck(const std::string& path) {
    if (!std::filesystem::exists(path)) return "ok";  // killed before the store was made
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        return why;
    }
    std::string result;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (!result.empty()) result += "; ";
            result += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
    } else {
        result = sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

// The stored subjects, each with how often it is there.
std::map<std::string, int> StoredSubjects(const std::string& path) {
    std::map<std::string, int> subjects;
    if (!std::filesystem::exists(path)) return subjects;
    for (const TaskRecord& t : StoredTasks(path)) ++subjects[Utf8(t.subject.c_str())];
    return subjects;
}

// Every confirmed subject is there once; nothing is there that was never sent, and a subject
// sent but not confirmed is there at most once.
::testing::AssertionResult NothingLost(const std::map<std::string, int>& stored, const std::set<std::string>& confirmed,
                                       const std::set<std::string>& sent) {
    for (const std::string& s : confirmed) {
        auto it = stored.find(s);
        if (it == stored.end()) return ::testing::AssertionFailure() << "lost: " << s;
    }
    for (const auto& [s, count] : stored) {
        if (count != 1) return ::testing::AssertionFailure() << "stored " << count << " times: " << s;
        if (!sent.count(s)) return ::testing::AssertionFailure() << "never sent: " << s;
    }
    return ::testing::AssertionSuccess();
}

int CountDumps(const std::string& out) {
    int dumps = 0;
    for (size_t at = out.find("{\"event\":\"dump\""); at != std::string::npos;
         at = out.find("{\"event\":\"dump\"", at + 1))
        ++dumps;
    return dumps;
}

TEST(CrashSafety, ProgramKilledWhileAddingLosesNoSavedTask) {
    const unsigned seed = Seed();
    SCOPED_TRACE("MURRELIN_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    TempFolder folder;
    // A copy of the program with a settings file beside it that keeps the focus on the subject
    // box, so that each typed subject goes there and the right soft key adds it.
    const std::string program = folder.path + "/murrelin";
    std::filesystem::copy_file(MURRELIN_EXE, program);
    std::ofstream(folder.path + "/murrelin.ini") << "DefaultFocus=1\n";
    const std::string store = folder.path + "/tasks.db";

    std::set<std::string> confirmed, sent;
    // One run to its end first: how long start-up and the first add take on this machine (a
    // sanitizer build or a busy machine is many times slower), so that the kills fall while
    // the program adds tasks rather than all before its first add.
    int startUpMs = 0;
    {
        auto started = Clock::now();
        Child c = Child::Start({program, "--store", store, "--script", "-"}, true);
        ASSERT_GT(c.pid, 0);
        const std::string script = "type Task 0\nsoftkey right\ndump\n";
        ASSERT_EQ(write(c.in, script.data(), script.size()), ssize_t(script.size()));
        std::string out;
        while (CountDumps(out) == 0 && !c.ReadUntil(Clock::now() + std::chrono::milliseconds(20), out) &&
               Clock::now() - started < std::chrono::seconds(60)) {
        }
        startUpMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
        int status = c.Reap(out);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        ASSERT_EQ(CountDumps(out), 1) << out;
        sent.insert("Task 0");
        confirmed.insert("Task 0");
    }

    const int kills = KillsWanted(10);
    int next = 1, survived = 0, killedMidRun = 0;
    for (int k = 0; k < kills; ++k) {
        Child c = Child::Start({program, "--store", store, "--script", "-"}, true);
        ASSERT_GT(c.pid, 0);
        // Far more commands than the program can run before it is killed.
        const int first = next, batch = 400;
        std::string script;
        for (int i = first; i < first + batch; ++i)
            script += "type Task " + std::to_string(i) + "\nsoftkey right\ndump\n";
        ASSERT_EQ(write(c.in, script.data(), script.size()), ssize_t(script.size()));
        for (int i = first; i < first + batch; ++i) sent.insert("Task " + std::to_string(i));
        std::string out;
        // Start-up takes the first part; the rest of the time the program adds tasks.
        int delayMs = std::uniform_int_distribution<int>(startUpMs / 2, startUpMs + 1000)(random);
        bool ended = c.ReadUntil(Clock::now() + std::chrono::milliseconds(delayMs), out);
        int status = ended ? c.Reap(out) : c.Kill(out);
        if (!ended) ++killedMidRun;
        ASSERT_TRUE(ended || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));
        // A dump line is printed only once the add before it has returned.
        int done = CountDumps(out);
        for (int i = first; i < first + done; ++i) confirmed.insert("Task " + std::to_string(i));
        next = first + batch;

        SCOPED_TRACE("kill " + std::to_string(k + 1) + " after " + std::to_string(delayMs) + " ms, " +
                     std::to_string(done) + " adds confirmed in this run");
        ASSERT_EQ(IntegrityCheck(store), "ok");
        ASSERT_TRUE(NothingLost(StoredSubjects(store), confirmed, sent));
        ++survived;
    }
    std::printf("crash safety: murrelin (start-up %d ms) killed %d times (%d mid-run), %d kills survived, "
                "%zu confirmed tasks all kept\n", startUpMs, kills, killedMidRun, survived, confirmed.size());
    RecordProperty("kills_survived", survived);
    EXPECT_GT(confirmed.size(), 1u) << "no add completed before any kill: the kills came too early to test anything";
}

TEST(CrashSafety, StoreToolKilledLosesNoSavedTask) {
    const unsigned seed = Seed();
    SCOPED_TRACE("MURRELIN_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    TempFolder folder;
    const std::string store = folder.path + "/tasks.db";
    std::set<std::string> confirmed, sent;
    int n = 0;

    auto add = [&](Clock::duration limit, bool& ended) {
        std::string subject = "Stored " + std::to_string(++n);
        sent.insert(subject);
        Child c = Child::Start({MURRELIN_STORE_EXE, "--store", store, "add", "--subject", subject}, false);
        std::string out;
        auto started = Clock::now();
        ended = c.ReadUntil(started + limit, out);
        int status = ended ? c.Reap(out) : c.Kill(out);
        if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) confirmed.insert(subject);
        return Clock::now() - started;
    };

    // How long one add takes here, so that the kills fall anywhere inside the writes and some adds
    // still end: half as long again as the median of a few adds after the first. The first makes
    // the store and runs the full check, which the tool's later adds on an unchanged file skip, so
    // the longest would let most adds end first.
    std::vector<Clock::duration> took;
    for (int i = 0; i < 6; ++i) {
        bool ended = false;
        const Clock::duration one = add(std::chrono::seconds(30), ended);
        ASSERT_TRUE(ended);
        if (i > 0) took.push_back(one);
    }
    ASSERT_EQ(confirmed.size(), 6u) << "murrelin-store add does not work here";
    std::sort(took.begin(), took.end());
    const auto longestUs = std::chrono::duration_cast<std::chrono::microseconds>(took[took.size() / 2]).count() * 3 / 2;

    const int kills = KillsWanted(40);
    int killed = 0, survived = 0, attempts = 0;
    while (killed < kills && attempts < kills * 20) {
        ++attempts;
        bool ended = false;
        auto delay = std::chrono::microseconds(std::uniform_int_distribution<long long>(0, longestUs)(random));
        add(delay, ended);
        if (ended) continue;  // it finished first: not a kill
        ++killed;
        SCOPED_TRACE("kill " + std::to_string(killed) + " after " + std::to_string(delay.count()) + " us");
        ASSERT_EQ(IntegrityCheck(store), "ok");
        ASSERT_TRUE(NothingLost(StoredSubjects(store), confirmed, sent));
        ++survived;
    }
    std::printf("crash safety: murrelin-store killed %d times in %d adds, %d kills survived, %zu confirmed tasks all kept\n",
                killed, attempts, survived, confirmed.size());
    RecordProperty("kills_survived", survived);
    EXPECT_EQ(killed, kills);
}

}  // namespace
