// The store tool: its argument parser, its JSON lines, and the program itself on a store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/store_test_support.h"
#include "host/tool/store_arguments.h"
#include "host/tool/store_help.h"
#include "host/tool/task_json.h"

namespace {

using dev::testing::ReadBytes;
using dev::testing::ScratchFolder;
using dev::testing::WriteBytes;

// The tool keeps its records of full checks in the cache folder: this run's own, not the user's.
const bool kCacheOfTheRun = [] {
    // Being static, the folder outlives this lambda and lasts until the program ends, so the path
    // set below stays good for every test. The lambda runs while the namespace's constants are
    // initialized, ahead of the tests.
    static ScratchFolder cache;
    // The last argument, 1, replaces a value the environment already has. The shells that popen
    // starts inherit the variable, which is how the setting reaches the tool.
    setenv("XDG_CACHE_HOME", cache.File("cache").c_str(), 1);
    return true;
}();

// The parser takes the words after the program's name and touches no store, so rows need no
// folder. A row that should parse is judged by its command alone; a row that should fail is judged
// by a piece of its error text, which lets the wording around that piece change.
TEST(StoreArguments, Table) {
    struct ArgCase {
        std::vector<std::string> args;
        bool ok;
        // Compared only when ok is true. The failing rows put Help here as a filler.
        dev::StoreCommand command;
        const char* errorPart;  // a part of the error text, when not ok
    };
    using C = dev::StoreCommand;
    // Several rows stand in pairs around a limit. 2024-02-29 passes because 2024 is a leap year,
    // while 2023-02-29 is refused. An oid of 2147483647 passes and 2147483648, one past the
    // largest 32-bit signed number, does not; negative oids pass and 0 is refused. A time may lack
    // its seconds or be missing altogether, but 14:3, a trailing colon, 24:00 and a T between date
    // and time are refused.
    const ArgCase kCases[] = {
        {{"list"}, true, C::List, ""},
        {{"--store", "/x.db", "list"}, true, C::List, ""},
        {{"list", "--store=/x.db"}, true, C::List, ""},
        {{"import"}, true, C::Import, ""},
        {{"add", "--subject", "s", "--due", "2027-01-12 14:30"}, true, C::Add, ""},
        {{"add", "--subject", "s", "--due", "2027-01-12"}, true, C::Add, ""},
        {{"add", "--help"}, true, C::Help, ""},
        {{"--store", "/x.db", "sync", "-h"}, true, C::Help, ""},
        {{"help", "edit"}, true, C::Help, ""},
        {{"frobnicate", "--help"}, false, C::Help, "unknown command frobnicate"},
        {{"help", "frobnicate"}, false, C::Help, "unknown command frobnicate"},
        {{"add", "--subject", "s", "--due", "2027-01-12 14:3"}, false, C::Help, "--due is not a date"},
        {{"add", "--subject", "s", "--due", "2027-01-12 14:30:"}, false, C::Help, "--due is not a date"},
        {{"add", "--subject", "s", "--due", "2027-01-12 24:00"}, false, C::Help, "--due is not a date"},
        {{"--help"}, true, C::Help, ""},
        {{"help"}, true, C::Help, ""},
        {{"add", "--subject", "s"}, true, C::Add, ""},
        {{"add", "--subject", "s", "--oid", "-7", "--complete", "--importance", "2", "--due", "2024-02-29 23:59:59"},
         true, C::Add, ""},
        {{"delete", "5"}, true, C::Delete, ""},
        {{"complete", "-5"}, true, C::Complete, ""},
        {{"uncomplete", "2147483647"}, true, C::Uncomplete, ""},
        {{}, false, C::Help, "no command"},
        {{"frobnicate"}, false, C::Help, "unknown command"},
        {{"list", "extra"}, false, C::Help, "no operands"},
        {{"list", "--bogus"}, false, C::Help, "unknown option --bogus"},
        {{"--store"}, false, C::Help, "needs a value"},
        {{"--store", "a", "--store", "b", "list"}, false, C::Help, "twice"},
        {{"add"}, false, C::Help, "needs --subject"},
        {{"add", "--subject", "a", "--subject", "b"}, false, C::Help, "twice"},
        {{"add", "--subject", "s", "--due", "2023-02-29 00:00:00"}, false, C::Help, "--due is not a date"},
        {{"add", "--subject", "s", "--due", "2024-01-01T00:00:00"}, false, C::Help, "--due is not a date"},
        {{"add", "--subject", "s", "--reminder", "0099-01-01 00:00:00"}, false, C::Help, "--reminder"},
        {{"add", "--subject", "s", "--importance", "3"}, false, C::Help, "0, 1 or 2"},
        {{"add", "--subject", "s", "--oid", "0"}, false, C::Help, "--oid"},
        {{"add", "--subject", "s", "--oid", "2147483648"}, false, C::Help, "--oid"},
        {{"add", "--subject", "\xff\xfe"}, false, C::Help, "UTF-8"},
        {{"add", "--subject", "s", "--completed", "2024-01-01"}, false, C::Help, "needs --complete"},
        {{"delete"}, false, C::Help, "one oid"},
        {{"delete", "x1"}, false, C::Help, "not an oid"},
        {{"delete", "0"}, false, C::Help, "not an oid"},
        {{"delete", "1", "2"}, false, C::Help, "one oid"},
        {{"list", "--subject", "s"}, false, C::Help, "belong to add"},
        {{"--complete=yes", "add"}, false, C::Help, "takes no value"},
        {{"remind"}, true, C::Remind, ""},
        {{"remind", "--dismiss", "3"}, true, C::Remind, ""},
        {{"remind", "--snooze=-3"}, true, C::Remind, ""},
        {{"remind", "--watch"}, true, C::Remind, ""},
        {{"remind", "--dismiss", "0"}, false, C::Help, "not an oid"},
        {{"remind", "--dismiss"}, false, C::Help, "needs an oid"},
        {{"remind", "--watch", "--snooze", "2"}, false, C::Help, "one of --dismiss, --snooze and --watch"},
        {{"remind", "--watch=1"}, false, C::Help, "takes no value"},
        {{"remind", "4"}, false, C::Help, "no operands"},
        {{"list", "--watch"}, false, C::Help, "belong to remind"},
    };
    for (const ArgCase& c : kCases) {
        std::string joined;
        // The brackets show where one argument ends and the next begins, so add --subject s reads
        // [add][--subject][s] in a failure's trace, and an argument with spaces in it stays
        // recognizable.
        for (const std::string& a : c.args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        dev::ParsedStoreArguments parsed = dev::ParseStoreArguments(c.args);
        EXPECT_EQ(parsed.ok, c.ok) << parsed.error;
        if (c.ok) {
            EXPECT_EQ(parsed.arguments.command, c.command);
        } else {
            // An empty errorPart would be found at position 0 of any text and prove nothing, so a
            // failing row needs a real piece of the message.
            EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << parsed.error;
        }
    }
    // The subject's bytes are UTF-8: two characters of three bytes, a space, and one of four bytes
    // that becomes a surrogate pair in UTF-16. The call also covers a value that begins with a
    // dash, which must not be taken for an option, and a value joined to its option by an equals
    // sign.
    auto full = dev::ParseStoreArguments({"add", "--subject", "\xe4\xbb\x95\xe4\xba\x8b \xf0\x9f\x90\xa6", "--oid",
                                          "-7", "--reminder", "2024-02-29 08:30:00", "--categories=Work"});
    // ASSERT rather than EXPECT: after a failed parse the fields below would have nothing to say,
    // and the optional reminder must hold a value before it is dereferenced.
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.arguments.task.subject, u"\u4ed5\u4e8b \U0001F426");
    EXPECT_EQ(full.arguments.task.oid, -7);
    EXPECT_EQ(full.arguments.task.categories, u"Work");
    EXPECT_TRUE(full.arguments.task.reminderSet);
    ASSERT_TRUE(full.arguments.task.reminder);
    // Dates are day numbers counted from 1899-12-30, with the time as a fraction of a day.
    // 2024-02-29 is day 45351, and 08:30 is 8.5 of 24 hours, about 0.354. The comparison allows
    // for rounding in the last bits.
    EXPECT_DOUBLE_EQ(*full.arguments.task.reminder, 45351.0 + 8.5 / 24.0);
    // Left-out seconds count as zero, so this due must equal the 08:30:00 of the reminder above.
    auto noSeconds = dev::ParseStoreArguments({"add", "--subject", "s", "--due", "2024-02-29 08:30"});
    ASSERT_TRUE(noSeconds.ok) << noSeconds.error;
    ASSERT_TRUE(noSeconds.arguments.task.due);
    EXPECT_DOUBLE_EQ(*noSeconds.arguments.task.due, 45351.0 + 8.5 / 24.0);
}

// --help lists every command under its group, and each command's own --help names its options.
TEST(StoreArguments, HelpForTheToolAndForEachCommand) {
    const std::string usage = dev::StoreUsage();
    for (const char* group : {"tasks:", "files:", "sync:"}) EXPECT_NE(usage.find(group), std::string::npos) << group;
    EXPECT_LT(usage.find("tasks:"), usage.find("files:"));
    for (const char* name : {"list", "add", "edit", "delete", "complete", "uncomplete", "export", "import", "sync"}) {
        SCOPED_TRACE(name);
        // The newline and two spaces tie the name to the start of an indented line. Without them,
        // complete would be found inside uncomplete, and list in running text.
        EXPECT_NE(usage.find("\n  " + std::string(name)), std::string::npos);
        auto parsed = dev::ParseStoreArguments({name, "--help"});
        ASSERT_TRUE(parsed.ok) << parsed.error;
        // When a command's name comes with --help, the parsed command is Help and the name travels
        // here, so the tool knows whose help to print.
        EXPECT_EQ(parsed.arguments.helpCommand, name);
        const dev::StoreCommandHelp* help = dev::FindStoreCommandHelp(name);
        ASSERT_NE(help, nullptr);
        const std::string text = dev::StoreCommandUsage(*help);
        // The newline in front means the usage line is not the first: some text has to come before
        // it.
        EXPECT_NE(text.find("\nusage: murrelin-store " + std::string(name)), std::string::npos) << text;
        // Walks the text line by line: at is where a line starts and end is its newline, so end -
        // at is the width in bytes without the newline. For "ab\ncd\n" it measures 0 to 2, then 3
        // to 5. A line of exactly 80 passes.
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            EXPECT_LE(end - at, 80u) << "a line wider than 80 columns in " << text;
    }
    EXPECT_EQ(dev::FindStoreCommandHelp("frobnicate"), nullptr);
    // The form of a date and the scale of importance have to be given in both places, so that a
    // reader of either help need not open the other.
    for (const std::string& text : {usage, dev::StoreCommandUsage(*dev::FindStoreCommandHelp("add"))}) {
        EXPECT_NE(text.find("\"YYYY-MM-DD HH:MM\""), std::string::npos) << text;
        EXPECT_NE(text.find("2 high"), std::string::npos) << text;
    }
}

// First a task made of awkward values is written and read back, and must compare equal; then lines
// that are wrong in one way each must be refused with a reason; last come lines that leave things
// out or carry a date that stands for none.
TEST(TaskJson, LinesRoundTripAndBadLinesSayWhy) {
    dev::TaskRecord task;
    task.oid = -3;
    // The \xd800 is half of a surrogate pair standing alone. It has no UTF-8 form of its own, so
    // the writer has to express it some other way for the reader to get the same unit back.
    task.subject = u"quote \" backslash \\ tab \t \U0001F426 lone \xd800 end";
    task.categories = u"'); DROP TABLE tasks; --";
    // The length is given because a string built from the bare literal would stop at the NUL. The
    // 12 units are "nul ", the NUL, " bell " and the bell character.
    task.note = std::u16string(u"nul \0 bell \a", 12);
    task.due = 45351.5;
    task.reminder = 1e9;  // beyond the years a date text can show: kept as a number
    task.reminderSet = true;
    task.complete = true;
    // A negative day number, before the count's day zero, must survive the trip as well.
    task.completed = -1.25;
    task.importance = 2;
    std::string line = dev::TaskJsonLine(task);
    // The returned line carries no newline, neither at its end nor inside, so whoever writes
    // several tasks adds the separators. A raw newline would split one task into two lines for the
    // reader.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    std::string why;
    auto back = dev::ParseTaskJsonLine(line, why);
    ASSERT_TRUE(back) << why;
    EXPECT_TRUE(*back == task) << line;

    // Mind the two layers of escapes. "\\q" reaches the parser as a backslash and a q, an escape
    // JSON lacks, while "tab\there" reaches it with a real tab byte, which JSON forbids inside a
    // string. 4294967296 is 2 to the 32nd: cut down to 32 bits it would become 0, so it has to be
    // refused by its range.
    const struct {
        const char* line;
        const char* errorPart;
    } kBad[] = {
        {"", "JSON object"},
        {"[1]", "JSON object"},
        {"{\"subject\":\"a\"", "comma or }"},
        {"{\"subject\":\"a\"} x", "follows"},
        {"{\"colour\":\"red\"}", "unknown key \"colour\""},
        {"{\"subject\":\"a\",\"subject\":\"b\"}", "twice"},
        {"{\"oid\":0}", "oid"},
        {"{\"oid\":1.5}", "whole number"},
        {"{\"oid\":4294967296}", "whole number"},
        {"{\"importance\":5}", "importance"},
        {"{\"complete\":1}", "true or false"},
        {"{\"due\":\"tomorrow\"}", "not a date"},
        {"{\"subject\":\"\\q\"}", "unknown escape"},
        {"{\"subject\":\"\xff\"}", "UTF-8"},
        {"{\"subject\":\"tab\there\"}", "control character"},
    };
    for (const auto& b : kBad) {
        SCOPED_TRACE(b.line);
        std::string reason;
        // The result is an optional: empty means the line was refused, and reason then holds the
        // text examined next.
        EXPECT_FALSE(dev::ParseTaskJsonLine(b.line, reason));
        EXPECT_NE(reason.find(b.errorPart), std::string::npos) << reason;
    }
    // Spaces around the tokens are allowed, and a null date counts as no date rather than as an
    // error.
    auto minimal = dev::ParseTaskJsonLine(" { \"subject\" : \"only\" , \"due\" : null } ", why);
    ASSERT_TRUE(minimal) << why;
    // 0 means that the line gave no oid. It cannot be mistaken for a given one, since a line that
    // says "oid":0 is refused above.
    EXPECT_EQ(minimal->oid, 0);
    EXPECT_EQ(minimal->importance, olImportanceNormal);
    // 4501-01-01 is the date Outlook uses for "none". The line is therefore good, but the task
    // comes back with its due empty instead of a due far in the future.
    auto noDate = dev::ParseTaskJsonLine("{\"due\":\"4501-01-01 00:00:00\"}", why);
    ASSERT_TRUE(noDate) << why;
    EXPECT_FALSE(noDate->due);
}

#ifdef MURRELIN_STORE_TOOL
struct ToolResult {
    // The exit code, or -1 when the pipe could not be opened or the process did not exit normally.
    int status;
    std::string out;
};

// Runs the tool with a shell command line after its name, standard input from a file.
ToolResult RunTool(const std::string& arguments, const std::string& input = "") {
    // popen hands the text to a shell. The tool's path is quoted here, but arguments goes in as it
    // is, so callers put their own single quotes around values with spaces, semicolons or other
    // characters the shell acts on.
    std::string command = std::string("'") + MURRELIN_STORE_TOOL + "' " + arguments;
    if (!input.empty()) command += " < '" + input + "'";
    // Errors are dropped here so that out can be compared exactly with what the tool prints as its
    // result. RunToolForErrors is the counterpart for messages.
    command += " 2>/dev/null";
    ToolResult r{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    // The output is read to its end before this call. pclose waits for the process, and one that
    // still had much to write could not finish normally with nobody reading.
    int status = pclose(pipe);
    // pclose returns a wait status, not an exit code; the code can be taken from it only when the
    // process exited by itself.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A list without its "modified" times, which an import does not take.
std::string WithoutTimes(std::string list) {
    // The pattern is 13 characters long, so at + 13 is where the time starts and the next quote
    // ends it. The erase takes that quote too: {"oid":1,"modified":"T","complete":true} becomes
    // {"oid":1,"complete":true}. The search goes on from the same place, where the rest of the
    // list has moved up.
    for (size_t at = list.find(",\"modified\":\""); at != std::string::npos; at = list.find(",\"modified\":\"", at))
        list.erase(at, list.find('"', at + 13) + 1 - at);
    return list;
}

// Three tasks are made in one store, listed, and imported into a second, whose list must match
// oids and all. Two imports that have to fail follow, each checked to have changed nothing.
TEST(StoreTool, ListImportListGivesTheSameList) {
    ScratchFolder folder;
    const std::string store = "--store '" + folder.File("a.db") + "' ";
    // add prints the oid of the new task on a line. A new store starts at 1, and the -9 asked for
    // next does not disturb the count: the third add still gets 2.
    EXPECT_EQ(RunTool(store + "add --subject 'buy milk' --categories home --due '2024-03-01 10:00:00'").out, "1\n");
    EXPECT_EQ(RunTool(store + "add --subject '\"); DROP TABLE tasks; --' --oid -9 --importance 2").out, "-9\n");
    EXPECT_EQ(RunTool(store + "add --subject 'rémind 🐦' --reminder '2024-03-01 08:30:00' --note 'a; b'").out, "2\n");
    EXPECT_EQ(RunTool(store + "complete 1").status, 0);
    EXPECT_EQ(RunTool(store + "complete 1").status, 0);  // already complete: unchanged
    // Task 2 was never complete. As with completing twice, asking for the state a task already has
    // succeeds, while an oid that does not exist, such as 77, gives 1.
    EXPECT_EQ(RunTool(store + "uncomplete 2").status, 0);
    EXPECT_EQ(RunTool(store + "complete 77").status, 1);
    EXPECT_EQ(RunTool(store + "delete 77").status, 1);
    ToolResult list = RunTool(store + "list");
    ASSERT_EQ(list.status, 0);
    // One line for each task, the last one ended by a newline as well; a line break in the wrong
    // place would show here.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 3);
    EXPECT_NE(list.out.find("\"subject\":\"rémind 🐦\""), std::string::npos) << list.out;

    const std::string dump = folder.File("dump.jsonl");
    WriteBytes(dump, list.out);
    const std::string other = "--store '" + folder.File("b.db") + "' ";
    // The dump goes in through standard input, which import reads when it is given no file.
    EXPECT_EQ(RunTool(other + "import", dump).status, 0);
    EXPECT_EQ(WithoutTimes(RunTool(other + "list").out), WithoutTimes(list.out));

    // A bad line anywhere: nothing is imported.
    const std::string bad = folder.File("bad.jsonl");
    // The first line is good, the second is empty and the third lacks its closing brace. The good
    // line must not stay behind, so the import cannot keep tasks as it goes along.
    WriteBytes(bad, "{\"subject\":\"fine\"}\n\n{\"subject\":\"broken\"\n");
    const std::string third = "--store '" + folder.File("c.db") + "' ";
    EXPECT_EQ(RunTool(third + "import", bad).status, 1);
    EXPECT_EQ(RunTool(third + "list").out, "");
    // An oid that is taken: nothing is imported either.
    EXPECT_EQ(RunTool(other + "import", dump).status, 1);
    EXPECT_EQ(WithoutTimes(RunTool(other + "list").out), WithoutTimes(list.out));

    EXPECT_EQ(RunTool(store + "delete -9").status, 0);
    EXPECT_EQ(RunTool(store + "list").out.find("\"oid\":-9"), std::string::npos);
}

// The writes the one record of a full check in cache counts since that check; -1 when there is none.
int WritesSinceTheCheck(const std::string& cache) {
    const std::filesystem::path folder = cache + "/murrelin/store-checks";
    // Iterating over a folder that does not exist would throw, and before the first check there is
    // none.
    if (!std::filesystem::exists(folder)) return -1;
    int writes = -1, records = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++records;
        const std::string text = ReadBytes(entry.path().string());
        // The pattern is 8 characters with its newline, so the number starts at at + 8. The
        // newline makes it match at the start of a line only, and atoi stops at the first
        // character that is not a digit.
        const size_t at = text.find("\nwrites ");
        if (at != std::string::npos) writes = std::atoi(text.c_str() + at + 8);
    }
    // With two or more records it would be unclear which one belongs to the store, so that counts
    // as no answer. A single record without a writes line gives -1 too.
    return records == 1 ? writes : -1;
}

// A script's adds: the first open of a store checks it in full and records that in the cache
// folder; the adds after it skip the check, until the file changes otherwise than by the tool.
TEST(StoreTool, AddsSkipTheCheckTillTheFileChanges) {
    ScratchFolder folder;
    // A cache of this test's own, apart from the one the run shares. WritesSinceTheCheck wants
    // exactly one record, and stores of other tests may leave theirs in the shared folder.
    const std::string cache = folder.File("cache"), path = folder.File("tasks.db");
    const char* const runCache = std::getenv("XDG_CACHE_HOME");
    // Copied into a string at once, because the setenv below may make the pointer from getenv
    // invalid.
    const std::string kept = runCache ? runCache : "";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string store = "--store '" + path + "' ";
    EXPECT_EQ(RunTool(store + "add --subject one").out, "1\n");
    EXPECT_EQ(WritesSinceTheCheck(cache), -1);  // a new store: nothing to check before it was made
    EXPECT_EQ(RunTool(store + "add --subject two").out, "2\n");
    // This add found a store without a record, so it was checked in full and recorded, and the add
    // itself is the first write after that check.
    EXPECT_EQ(WritesSinceTheCheck(cache), 1);
    // Three more writes on the one record: 1 + 3 = 4. A new check in between would have started
    // the count again and left it lower.
    for (int i = 3; i <= 5; ++i) EXPECT_EQ(RunTool(store + "add --subject more").out, std::to_string(i) + "\n");
    EXPECT_EQ(WritesSinceTheCheck(cache), 4);
    EXPECT_EQ(RunTool(store + "list").status, 0);
    // Reading adds nothing to the count, and it does not bring on a new check either.
    EXPECT_EQ(WritesSinceTheCheck(cache), 4);
    chmod(path.c_str(), 0600);  // the inode changed: the next open checks again
    EXPECT_EQ(RunTool(store + "complete 1").status, 0);
    // The count is 1 and not 5: the record was renewed by a fresh check, and complete is the first
    // write since.
    EXPECT_EQ(WritesSinceTheCheck(cache), 1);
    // Whatever lies next to the store apart from the cache is gathered, and it must be the store
    // alone: no journal or other helper file may remain once the tool has ended.
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        if (entry.path() != cache) beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"tasks.db"});
    // Later tests in this process need the run's cache back. Nothing above uses ASSERT, which
    // would return early and skip this line; keep it so, or restore the variable some other way.
    setenv("XDG_CACHE_HOME", kept.c_str(), 1);
}

// Runs the tool with its standard error as its output.
ToolResult RunToolForErrors(const std::string& arguments, const std::string& input = "") {
    std::string command = std::string("'") + MURRELIN_STORE_TOOL + "' " + arguments;
    if (!input.empty()) command += " < '" + input + "'";
    // The order matters. Standard error is first sent to where standard output points, the pipe,
    // and then standard output alone goes to /dev/null. The other way round both would be thrown
    // away.
    command += " 2>&1 >/dev/null";
    ToolResult r{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// No text from outside steers a terminal: the lists escape controls as JSON does, and a message
// that quotes a file name shows its controls as U+FFFD.
TEST(StoreTool, NoControlCharacterReachesTheTerminal) {
    ScratchFolder folder;
    const std::string store = "--store '" + folder.File("a.db") + "' ";
    const std::string input = folder.File("in.jsonl");
    // The doubled backslashes leave JSON escapes in the file, so the raw controls appear only once
    // the tool has parsed the line: ESC ]0; up to BEL sets a terminal's title, U+009B starts a
    // control sequence by itself, and U+007F is DEL. The list must print them escaped again.
    WriteBytes(input, "{\"subject\":\"a\\u001b]0;t\\u0007 \\u009b2J \\u007f\\tend\"}\n");
    ASSERT_EQ(RunTool(store + "import", input).status, 0);
    const std::string list = RunTool(store + "list").out;
    EXPECT_NE(list.find(R"("subject":"a\u001b]0;t\u0007 \u009b2J \u007f\tend")"), std::string::npos) << list;

    // Here the name holds the raw bytes; \xc2\x9b is U+009B in UTF-8. The literal is split before
    // 2J because a hex escape takes in all the hex digits that follow, and would swallow the 2.
    const std::string planted = folder.File("x\x1b]0;owned\x07\xc2\x9b" "2J.db");
    // 3000 letters are no database, so list has to fail with a message, and that message quotes
    // the file's name.
    WriteBytes(planted, std::string(3000, 'q'));
    const ToolResult r = RunToolForErrors("--store '" + planted + "' list");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << r.out;
    // One U+FFFD, the bytes EF BF BD, stands for each control character and not for each byte: the
    // two bytes of U+009B turn into a single mark. The harmless characters around them remain, so
    // the name can still be recognized.
    EXPECT_NE(r.out.find("x\xEF\xBF\xBD]0;owned\xEF\xBF\xBD\xEF\xBF\xBD" "2J.db"), std::string::npos) << r.out;
}

// A failure names its true reason, and a store that could not be made leaves nothing behind.
// The full disk is a small tmpfs in a mount namespace of the test's own; the read-only folder is
// tried as a user that its mode keeps out (root is never kept out).
TEST(StoreTool, FailuresSayWhyAndLeaveNothing) {
    struct Case {
        const char* what;
        const char* script;  // bash, with $T the tool and $D a fresh folder; prints what it found
        // A piece of the script's whole output. Many pieces run on over rc= and a count or a
        // folder listing, which ties the message, the exit code and what is left on the disk
        // together in that order.
        const char* expected;
    };
    // The tmpfs sizes and fillers decide where the disk runs full. With 126000 of 131072 bytes
    // taken there is too little room to make a store, and the listing must show the filler alone,
    // without the folders a and b. In the import cases a closing "1" is the count of tasks listed
    // afterwards: just the one added before the disk filled. A script leaves with 77 when its
    // mount fails.
    const Case kCases[] = {
        {"a dangling symbolic link",
         "ln -s \"$D/missing.db\" \"$D/tasks.db\"; $T --store \"$D/tasks.db\" add --subject a 2>&1; echo \"rc=$?\";"
         " [ -e \"$D/missing.db\" ] && echo LEFT-BEHIND",
         "is a symbolic link to "},
        {"a read-only folder",
         "run() { if [ \"$(id -u)\" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"; else \"$@\"; fi; };"
         " chown 65534 \"$D\" 2>/dev/null; run $T --store \"$D/tasks.db\" add --subject a >/dev/null; chmod 0555 \"$D\";"
         " run $T --store \"$D/tasks.db\" add --subject b 2>&1; echo \"rc=$?\"; chmod 0755 \"$D\"",
         "cannot be written (Permission denied), and the store writes its journal there while it saves; the file is "
         "left as it was\nrc=1"},
        {"a full disk when the store is made",
         "mount -t tmpfs -o size=128k none \"$D\" || exit 77; head -c 126000 /dev/zero >\"$D/filler\" 2>/dev/null;"
         " $T --store \"$D/a/b/tasks.db\" add --subject a 2>&1; echo \"rc=$?\"; ls \"$D\"",
         "the disk is full; nothing was made\nrc=1\nfiller"},
        {"a full disk during an import",
         "mount -t tmpfs -o size=1m none \"$D\" || exit 77; $T --store \"$D/tasks.db\" add --subject first >/dev/null;"
         " head -c 1000000 /dev/zero >\"$D/filler\" 2>/dev/null;"
         " for i in $(seq 300); do printf '{\"subject\":\"task %d %0300d\"}\\n' $i 0; done >/tmp/murrelin-import-$$;"
         " $T --store \"$D/tasks.db\" import </tmp/murrelin-import-$$ 2>&1; echo \"rc=$?\"; rm /tmp/murrelin-import-$$;"
         " $T --store \"$D/tasks.db\" list | wc -l",
         "murrelin-store: the disk is full; nothing was imported\nrc=1\n1"},
        {"a full disk part-way through an import of a calendar",  // about the 120th task's write
         "mount -t tmpfs -o size=1m none \"$D\" || exit 77; $T --store \"$D/tasks.db\" add --subject first >/dev/null;"
         " head -c 400000 /dev/zero >\"$D/filler\" 2>/dev/null; F=/tmp/murrelin-import-$$.ics;"
         " { printf 'BEGIN:VCALENDAR\\r\\nVERSION:2.0\\r\\nPRODID:-//x//EN\\r\\n'; for i in $(seq 300); do"
         " printf 'BEGIN:VTODO\\r\\nUID:%d@x\\r\\nSUMMARY:task %d %0300d\\r\\nEND:VTODO\\r\\n' $i $i 0; done;"
         " printf 'END:VCALENDAR\\r\\n'; } >$F; $T --store \"$D/tasks.db\" import --ics $F 2>&1; echo \"rc=$?\"; rm $F;"
         " $T --store \"$D/tasks.db\" list | wc -l",
         "murrelin-store: the disk is full; nothing was imported\nrc=1\n1"},
        {"a full disk as an import begins",
         "mount -t tmpfs -o size=1m none \"$D\" || exit 77; $T --store \"$D/tasks.db\" add --subject first >/dev/null;"
         " head -c 2000000 /dev/zero >\"$D/filler\" 2>/dev/null; truncate -s -70000 \"$D/filler\";"
         " for i in $(seq 300); do printf '{\"subject\":\"task %d %0300d\"}\\n' $i 0; done >/tmp/murrelin-import-$$;"
         " $T --store \"$D/tasks.db\" import </tmp/murrelin-import-$$ 2>&1; echo \"rc=$?\"; rm /tmp/murrelin-import-$$;"
         " $T --store \"$D/tasks.db\" list | wc -l",
         "the disk is full; nothing was imported\nrc=1\n1"},
        {"a store on a read-only mount is listed, not written",
         "mount -t tmpfs -o size=1m none \"$D\" || exit 77; $T --store \"$D/tasks.db\" add --subject kept >/dev/null;"
         " mount -o remount,ro \"$D\" || exit 77; $T --store \"$D/tasks.db\" list | grep -c kept;"
         " $T --store \"$D/tasks.db\" export --ics 2>/dev/null | grep -c 'SUMMARY:kept';"
         " $T --store \"$D/tasks.db\" add --subject b >/dev/null 2>&1; echo \"rc=$?\"",
         "1\n1\nrc=1"},
        {"a store whose mode is read-only is listed, not written",
         "$T --store \"$D/tasks.db\" add --subject kept >/dev/null; chmod 0444 \"$D/tasks.db\";"
         " $T --store \"$D/tasks.db\" list | grep -c kept; $T --store \"$D/tasks.db\" add --subject b >/dev/null 2>&1;"
         " echo \"rc=$?\"; $T --store \"$D/tasks.db\" list | grep -c kept",
         "1\nrc=1\n1"},
        {"a full disk when an existing store is read",
         "mount -t tmpfs -o size=1m none \"$D\" || exit 77; $T --store \"$D/tasks.db\" add --subject kept >/dev/null;"
         " head -c 2000000 /dev/zero >\"$D/filler\" 2>/dev/null; $T --store \"$D/tasks.db\" list 2>&1",
         "\"subject\":\"kept\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const std::string script = std::string("T='") + MURRELIN_STORE_TOOL + "'; D='" + folder.Path().string() + "'; " +
                                   c.script;
        // Scripts that mount need rights an ordinary user lacks. unshare -r maps the user to root
        // in a new user namespace and -m gives the script mounts of its own, so its tmpfs is not
        // seen outside and goes away with it.
        const bool ownMounts = std::string(c.script).find("mount") != std::string::npos;
        const std::string command =
            (ownMounts ? "unshare -rm bash -c " : "bash -c ") + std::string("'") + [&] {
                std::string quoted;
                // The script passes through popen's shell before it reaches bash, so it travels in
                // single quotes. A quote inside it closes the string, adds an escaped quote and
                // opens the string again: it's becomes it'\''s.
                for (char ch : script) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
                return quoted;
            }() + "' 2>&1";
        ToolResult r{-1, {}};
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
        int status = pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Two signs that the machine does not allow this: the 77 from a mount that failed, and a
        // message from unshare itself. Neither says anything about the tool, so the case is passed
        // over and the remaining ones still run.
        if (ownMounts && (r.status == 77 || r.out.find("unshare:") != std::string::npos)) {
            std::printf("[ skipped  ] %s: no mount namespace here (%s)\n", c.what, r.out.c_str());
            continue;
        }
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        // The script with the dangling link prints this word when the link's missing target exists
        // afterwards, that is, when add made a store through the link.
        EXPECT_EQ(r.out.find("LEFT-BEHIND"), std::string::npos) << r.out;
        // bash puts "line N:" into its own error messages. Finding it means that the script broke,
        // and its output would then be no evidence about the tool.
        EXPECT_EQ(r.out.find("line "), std::string::npos) << r.out;
    }
}

// A failure after the commit (the folder's sync after the journal's removal, made to fail with
// EIO under strace) is told as it is: the task is in the store, the tool says the disk reported
// an error in making it durable, and a retry is not needed.
TEST(StoreTool, AFailureAfterTheCommitIsToldAsItIs) {
    ScratchFolder folder;
    // The first traced add finds which sync to fail. Among the traced calls grep -n gives the
    // place n of the journal's unlink. If the n - 1 calls before it are all syncs, the first sync
    // after it is sync number n: with three syncs and then the unlink, n is 4 and the fourth sync
    // is the one wanted. The second traced add, of the same kind so that its calls fall alike,
    // gets EIO at that sync. 77 means that strace is missing, cannot trace or showed no such
    // unlink.
    const std::string script =
        std::string("T='") + MURRELIN_STORE_TOOL + "'; D='" + folder.Path().string() + "';" +
        " command -v strace >/dev/null || exit 77; $T --store \"$D/tasks.db\" add --subject first >/dev/null;"
        " strace -f -o \"$D/trace\" -e trace=fsync,fdatasync,unlink $T --store \"$D/tasks.db\" add --subject probe"
        "  >/dev/null 2>&1 || exit 77;"
        " n=$(grep -E 'fsync|fdatasync|unlink' \"$D/trace\" | grep -n 'unlink(\"'\"$D\"'/tasks.db-journal\")' | cut -d: -f1);"
        " [ -n \"$n\" ] || exit 77; sync=$((n));"
        " strace -f -o /dev/null -e trace=fsync,fdatasync -e inject=fsync,fdatasync:error=EIO:when=$sync"
        "  $T --store \"$D/tasks.db\" add --subject saved 2>&1; echo \"rc=$?\"; $T --store \"$D/tasks.db\" list | grep -c saved";
    std::string quoted;
    for (char ch : script) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    FILE* pipe = popen(("bash -c '" + quoted + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    // Checked before anything is expected of the output, since a script that gave up early has
    // printed none of it.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "strace cannot trace here";
    EXPECT_NE(out.find("the change is in the store, but the disk reported an error in making it durable"),
              std::string::npos)
        << out;
    // The opposite message would invite a second try, which would put the task into the store
    // twice.
    EXPECT_EQ(out.find("was not added"), std::string::npos) << out;
    // The exit code is 0 in spite of the error, and the 1 after it is the number of listed lines
    // with the task, read by a fresh, untraced run.
    EXPECT_NE(out.find("rc=0\n1\n"), std::string::npos) << out;
}

// Tasks out and in as iCalendar, edited in between, by the tool as a user runs it.
TEST(StoreTool, TasksTravelAsICalendar) {
    ScratchFolder folder;
    const std::string a = "--store '" + folder.File("a.db") + "' ", b = "--store '" + folder.File("b.db") + "' ";
    ASSERT_EQ(RunTool(a + "add --subject 'Buy milk' --categories 'Home, Errands' --due '2024-03-05 00:00:00'").out, "1\n");
    ASSERT_EQ(RunTool(a + "add --subject 'Call Bob' --importance 2 --reminder '2024-03-04 09:00:00'").out, "2\n");
    // edit: only the fields given, options before or after the oid.
    EXPECT_EQ(RunTool(a + "edit --note 'two litres' 1").status, 0);
    EXPECT_EQ(RunTool(a + "edit 2 --reminder none --subject 'Call Bob back'").status, 0);
    // An edit that names no field is a mistake in the command line and gives 2. The next line is
    // well formed but names a task that does not exist, which gives 1.
    EXPECT_EQ(RunTool(a + "edit 2").status, 2);
    EXPECT_EQ(RunTool(a + "edit 77 --note x").status, 1);
    const std::string listed = RunTool(a + "list").out;
    EXPECT_NE(listed.find(R"("subject":"Buy milk","categories":"Home, Errands")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("note":"two litres")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("subject":"Call Bob back")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("reminderSet":false)"), std::string::npos) << listed;
    // Without --ics, export writes the same JSON lines as list.
    EXPECT_EQ(RunTool(a + "export").out, listed);

    const std::string ics = folder.File("tasks.ics");
    ASSERT_EQ(RunTool(a + "export --ics --output '" + ics + "'").status, 0);
    const std::string file = ReadBytes(ics);
    // rfind with a start of 0 can match only at the very beginning, so this asks whether the file
    // starts with the text.
    EXPECT_EQ(file.rfind("BEGIN:VCALENDAR\r\n", 0), 0u);
    EXPECT_NE(file.find("SUMMARY:Buy milk\r\n"), std::string::npos);
    // The device's list separates categories by a comma and a space. In the calendar they are
    // separate values with a bare comma, so the space must not become part of a name.
    EXPECT_NE(file.find("CATEGORIES:Home,Errands\r\n"), std::string::npos);

    EXPECT_EQ(RunTool(b + "import --ics '" + ics + "'").out, "added 2, updated 0, unchanged 0, skipped 0 (not tasks)\n");
    // The same file again, this time through standard input. The tasks are matched with those
    // already there, so nothing is added twice.
    EXPECT_EQ(RunTool(b + "import --ics", ics).out, "added 0, updated 0, unchanged 2, skipped 0 (not tasks)\n");
    // The same tasks, known by the same UIDs.
    auto uids = [](const std::string& list) {
        std::vector<std::string> found;
        // The pattern is 7 characters long, and the 36 after it are the length of a UUID in text:
        // 32 hex digits and 4 hyphens. This suits uids the tool made itself; imported ones may
        // have any length.
        for (size_t at = list.find("\"uid\":\""); at != std::string::npos; at = list.find("\"uid\":\"", at + 1))
            found.push_back(list.substr(at + 7, 36));
        return found;
    };
    EXPECT_EQ(uids(RunTool(b + "list").out), uids(listed));
    // A newer edit here is kept over the file's older copy.
    EXPECT_EQ(RunTool(b + "edit 1 --subject 'Buy oat milk'").status, 0);
    // The edited task differs from the file and is still counted as unchanged: that word means the
    // import left it alone, not that both copies are the same.
    EXPECT_EQ(RunTool(b + "import --ics", ics).out, "added 0, updated 0, unchanged 2, skipped 0 (not tasks)\n");
    EXPECT_NE(RunTool(b + "list").out.find("Buy oat milk"), std::string::npos);
    // A copy of a higher SEQUENCE from elsewhere is newer.
    std::string elsewhere = file;
    // The text is 12 bytes with its line end, the length the replace below uses. The new number
    // has to exceed what the task in b has after its own edit, hence the jump to 7.
    const size_t sequence = elsewhere.find("SEQUENCE:1\r\n");
    ASSERT_NE(sequence, std::string::npos) << file;
    elsewhere.replace(sequence, 12, "SEQUENCE:7\r\n");
    elsewhere.replace(elsewhere.find("SUMMARY:Buy milk"), 16, "SUMMARY:Buy cream");
    WriteBytes(ics, elsewhere);
    // One task moved on and the other did not: the import decides for each task separately, not
    // for the file as a whole.
    EXPECT_EQ(RunTool(b + "import --ics", ics).out, "added 0, updated 1, unchanged 1, skipped 0 (not tasks)\n");
    EXPECT_NE(RunTool(b + "list").out.find("Buy cream"), std::string::npos);

    // A broken file changes nothing and names its line.
    const std::string before = RunTool(b + "list").out;
    // Cut before the last END:VTODO, the file still has its first task whole and leaves the last
    // one open. The whole one must not be imported either.
    WriteBytes(ics, file.substr(0, file.rfind("END:VTODO")));
    EXPECT_EQ(RunTool(b + "import --ics", ics).status, 1);
    EXPECT_EQ(RunTool(b + "list").out, before);
    const ToolResult broken = RunToolForErrors(b + "import --ics '" + ics + "'");
    EXPECT_NE(broken.out.find(": line "), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("nothing was imported"), std::string::npos) << broken.out;
    // So does a file that cannot be read (a folder).
    const ToolResult unread = RunToolForErrors(b + "import --ics '" + folder.File(".") + "'");
    EXPECT_EQ(unread.status, 1);
    EXPECT_NE(unread.out.find("cannot read"), std::string::npos) << unread.out;
    EXPECT_EQ(RunTool(b + "list").out, before);
    // A failed export leaves no file.
    EXPECT_EQ(RunTool(a + "export --ics --output '" + folder.File("missing/tasks.ics") + "'").status, 1);
    // Export does not make the folders its output lacks, so the missing one is still missing.
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));

    // The JSON import keeps a uid the store lacks and refuses one it has, naming the line.
    const std::string c = "--store '" + folder.File("c.db") + "' ";
    const std::string lines = folder.File("lines.jsonl");
    WriteBytes(lines, "{\"uid\":\"kept@example\",\"modified\":\"2020-01-01T00:00:00Z\",\"subject\":\"one\"}\n");
    EXPECT_EQ(RunTool(c + "import", lines).status, 0);
    EXPECT_NE(RunTool(c + "list").out.find(R"("uid":"kept@example")"), std::string::npos);
    WriteBytes(lines, "{\"subject\":\"two\"}\n{\"uid\":\"kept@example\",\"subject\":\"again\"}\n");
    const ToolResult taken = RunToolForErrors(c + "import", lines);
    EXPECT_EQ(taken.status, 1);
    EXPECT_NE(taken.out.find("line 2: a task with the uid kept@example exists already"), std::string::npos) << taken.out;
}

// A JSON backup is as complete as an iCalendar one: the kept text travels with each task, and the
// line's fields win over it. UIDs are matched exactly as they came.
TEST(StoreTool, AJsonBackupKeepsWhatTheDeviceHasNoFieldFor) {
    ScratchFolder folder;
    const std::string a = "--store '" + folder.File("a.db") + "' ", b = "--store '" + folder.File("b.db") + "' ";
    // Lines of the calendar that the JSON fields have no place for: a repeat rule, a link to
    // another task, an unknown property with a parameter, a start in a named time zone, the zone's
    // definition and an alarm by mail. They have to come back letter for letter after calendar,
    // store, JSON, second store and calendar again.
    const std::string kept[] = {
        "RRULE:FREQ=WEEKLY;COUNT=5",
        "RELATED-TO:parent@example",
        "X-FOO;X-P=1:bar",
        "DTSTART;TZID=Office:20240601T090000",
        "TZID:Office",
        "ACTION:EMAIL",
    };
    const std::string ics = folder.File("rich.ics");
    // Besides the rich task there are two whose UIDs differ by one trailing space. Trimming would
    // make them the same task, and the count would not be 3.
    WriteBytes(ics,
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VTIMEZONE\r\nTZID:Office\r\nBEGIN:STANDARD\r\n"
               "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
               "BEGIN:VTODO\r\nUID:rich@example\r\nSEQUENCE:4\r\nSUMMARY:Water\r\nRRULE:FREQ=WEEKLY;COUNT=5\r\n"
               "RELATED-TO:parent@example\r\nX-FOO;X-P=1:bar\r\nDTSTART;TZID=Office:20240601T090000\r\n"
               "BEGIN:VALARM\r\nACTION:EMAIL\r\nDESCRIPTION:m\r\nSUMMARY:s\r\nATTENDEE:mailto:a@example\r\nTRIGGER:-P1D\r\n"
               "END:VALARM\r\nEND:VTODO\r\n"
               "BEGIN:VTODO\r\nUID:space@x \r\nSUMMARY:with a space\r\nEND:VTODO\r\n"
               "BEGIN:VTODO\r\nUID:space@x\r\nSUMMARY:without\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    EXPECT_EQ(RunTool(a + "import --ics '" + ics + "'").out, "added 3, updated 0, unchanged 0, skipped 0 (not tasks)\n");
    std::string backup = RunTool(a + "export").out;
    // An edit made to the backup wins over the kept text.
    const size_t subject = backup.find("\"subject\":\"Water\"");
    ASSERT_NE(subject, std::string::npos) << backup;
    // 17 is the length of "subject":"Water" with its quotes. The kept text in the same line goes
    // on saying Water, so this shows which of the two wins.
    backup.replace(subject, 17, "\"subject\":\"Water the garden\"");
    const std::string lines = folder.File("backup.jsonl");
    WriteBytes(lines, backup);
    EXPECT_EQ(RunTool(b + "import", lines).out, "added 3\n");
    const std::string restored = RunTool(b + "export --ics").out;
    for (const std::string& k : kept) EXPECT_NE(restored.find(k + "\r\n"), std::string::npos) << k;
    EXPECT_NE(restored.find("SUMMARY:Water the garden\r\n"), std::string::npos) << restored;
    // Restoring a backup is not an edit: the sequence number stays at 4, though the subject
    // differs from the kept text.
    EXPECT_NE(restored.find("SEQUENCE:4\r\n"), std::string::npos) << restored;
    EXPECT_NE(restored.find("UID:space@x \r\n"), std::string::npos) << restored;
    EXPECT_NE(restored.find("UID:space@x\r\n"), std::string::npos) << restored;
    EXPECT_EQ(restored.find("X-MURRELIN"), std::string::npos);
    // A kept text that is not one task is refused with its line, and nothing is imported.
    WriteBytes(lines, "{\"subject\":\"x\"}\n{\"subject\":\"y\",\"ical\":\"BEGIN:VCALENDAR\\r\\nEND:VCALENDAR\\r\\n\"}\n");
    const ToolResult refused = RunToolForErrors(b + "import", lines);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("line 2: \"ical\" is not the iCalendar text of one task"), std::string::npos) << refused.out;
}

// An edit of the due moves a reminder whose kept alarm is relative to it, and the alarm stays
// relative; a category holding a comma stays one through an edit of the categories.
TEST(StoreTool, EditsKeepRelativeAlarmsAndCategoriesWhole) {
    ScratchFolder folder;
    const std::string a = "--store '" + folder.File("a.db") + "' ";
    const std::string ics = folder.File("alarm.ics");
    // The alarm counts from the end, which for a task is its due. The due is a date without a
    // time, so it starts from midnight of 2027-01-05, and 15 minutes earlier is 23:45 on the day
    // before. In CATEGORIES the backslash makes the first comma part of a name: there are two
    // categories, "a,b" and "Work".
    WriteBytes(ics, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VTODO\r\nUID:alarm@example\r\n"
                    "SUMMARY:Call\r\nCATEGORIES:a\\,b,Work\r\nDUE;VALUE=DATE:20270105\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                    "DESCRIPTION:Call\r\nTRIGGER;RELATED=END:-PT15M\r\nEND:VALARM\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    ASSERT_EQ(RunTool(a + "import --ics '" + ics + "'").status, 0);
    EXPECT_NE(RunTool(a + "list").out.find(R"("reminder":"2027-01-04 23:45:00")"), std::string::npos);
    // The new due is five days later, so the reminder has to move from the 4th to the 9th at the
    // same 23:45. In the new categories "a,b" is known from the task and stays one name, Work is
    // dropped and Home is new.
    ASSERT_EQ(RunTool(a + "edit 1 --due '2027-01-10 00:00:00' --categories 'a,b, Home'").status, 0);
    const std::string listed = RunTool(a + "list").out;
    EXPECT_NE(listed.find(R"("reminder":"2027-01-09 23:45:00")"), std::string::npos) << listed;
    const std::string out = RunTool(a + "export --ics").out;
    EXPECT_NE(out.find("TRIGGER;RELATED=END:-PT15M\r\n"), std::string::npos) << out;
    // A due at midnight on a task that had a plain date stays a plain date and gains no time.
    EXPECT_NE(out.find("DUE;VALUE=DATE:20270110\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("CATEGORIES:a\\,b,Home\r\n"), std::string::npos) << out;
}

// complete on a recurring task does what the device's Complete does: the occurrence is kept done
// as a task of its own, and the series moves on, its reminder with its due.
TEST(StoreTool, CompleteMovesARecurringTaskOn) {
    ScratchFolder folder;
    const std::string a = "--store '" + folder.File("a.db") + "' ";
    const std::string ics = folder.File("weekly.ics");
    // A weekly task, due on 2027-01-05, with 4 occurrences in all. Completing one has to move the
    // due 7 days to the 12th and the reminder with it to 23:45 on the 11th, and leave COUNT at 3.
    WriteBytes(ics, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VTODO\r\nUID:weekly@example\r\n"
                    "SUMMARY:Bins out\r\nDUE;VALUE=DATE:20270105\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nBEGIN:VALARM\r\n"
                    "ACTION:DISPLAY\r\nDESCRIPTION:Bins out\r\nTRIGGER;RELATED=END:-PT15M\r\nEND:VALARM\r\nEND:VTODO\r\n"
                    "END:VCALENDAR\r\n");
    ASSERT_EQ(RunTool(a + "import --ics '" + ics + "'").status, 0);
    const ToolResult done = RunTool(a + "complete 1");
    EXPECT_EQ(done.status, 0);
    EXPECT_NE(done.out.find("moves on to its next occurrence"), std::string::npos) << done.out;
    const std::string listed = RunTool(a + "list").out;
    // The series keeps its oid and its uid, so links to it hold; the finished occurrence is the
    // one that gets a new task.
    EXPECT_NE(listed.find(R"("oid":1,"uid":"weekly@example")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("due":"2027-01-12 00:00:00")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("reminder":"2027-01-11 23:45:00")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("complete":true,"completed":")"), std::string::npos) << listed;
    const std::string out = RunTool(a + "export --ics").out;
    EXPECT_NE(out.find("DUE;VALUE=DATE:20270112\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"), std::string::npos) << out;
    // The copy points to the series as its parent and keeps the due of the occurrence that was
    // done, the 5th.
    EXPECT_NE(out.find("RELATED-TO;RELTYPE=PARENT:weekly@example\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("DUE;VALUE=DATE:20270105\r\n"), std::string::npos) << out;
    // A mistaken completion is undone on the copy, which is a task like any other.
    EXPECT_EQ(RunTool(a + "uncomplete 2").status, 0);
    // Completing the copy prints nothing, unlike completing the series above. It does not repeat,
    // so no next occurrence is announced and no further copy is due.
    EXPECT_EQ(RunTool(a + "complete 2").out, "");
}

// What a newcomer meets first: the version, a short error with a hint, reading a store that is not
// there, a task without a subject, and what an import did.
TEST(StoreTool, FirstStepsGiveClearAnswers) {
    ScratchFolder folder;
    const ToolResult version = RunTool("--version");
    EXPECT_EQ(version.status, 0);
    // The number is written out here, so a change of the tool's version has to change this line as
    // well.
    EXPECT_EQ(version.out, "murrelin-store 0.2.5.0\n");
    const ToolResult bad = RunToolForErrors("lisst");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "murrelin-store: unknown command lisst\nmurrelin-store --help tells the commands and their options\n");

    const std::string missing = folder.File("not/there/tasks.db");
    // Commands that read or change what exists must not make a store in passing, nor the folders
    // on the way to it. add is not among them, since it may make one.
    for (const char* command : {"list", "export", "export --ics", "delete 1", "edit 1 --note x"}) {
        SCOPED_TRACE(command);
        const ToolResult r = RunToolForErrors("--store '" + missing + "' " + command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "murrelin-store: there is no task store at " + missing + "\n");
        EXPECT_FALSE(std::filesystem::exists(folder.File("not")));
    }
    const std::string store = "--store '" + folder.File("tasks.db") + "' ";
    EXPECT_EQ(RunTool(store + "add --subject ''").status, 2);
    // The oid is 1, so the refused add before it left no task behind.
    EXPECT_EQ(RunTool(store + "add --subject kept").out, "1\n");
    EXPECT_EQ(RunTool(store + "edit 1 --subject ''").status, 2);
    const std::string lines = folder.File("lines.jsonl");
    WriteBytes(lines, "{\"subject\":\"\"}\n{\"subject\":\"two\"}\n");  // an import may bring an empty subject
    EXPECT_EQ(RunTool(store + "import", lines).out, "added 2\n");
}

// The codes as scripts see them: 0 for success and for help that was asked for, 1 when the store
// or the file is at fault, 2 when the command line is.
TEST(StoreTool, ExitCodes) {
    ScratchFolder folder;
    const std::string broken = folder.File("broken.db");
    WriteBytes(broken, std::string(3000, 'q'));
    EXPECT_EQ(RunTool("--store '" + broken + "' list").status, 1);
    // A file that is no store must be left byte for byte as it was: it may be something else that
    // the user named by mistake.
    EXPECT_EQ(ReadBytes(broken), std::string(3000, 'q'));
    EXPECT_EQ(RunTool("--store '" + folder.File("x.db") + "' bogus").status, 2);
    // This line names no store, so keep it one that the argument parser refuses; a valid add here
    // would be meant for the default store.
    EXPECT_EQ(RunTool("add --due yesterday").status, 2);
    EXPECT_EQ(RunTool("--help").status, 0);
}
#endif

}  // namespace
