// A whole day's use of the program through its automation: tasks added with and without a
// due date and an alarm, completed, shown, uncompleted, deleted, refreshed, the screen rotated
// and the input panel moved; the last dump and the store tool's list agree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class DayTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/murrelin-day-XXXXXX";
        folder = mkdtemp(pattern);
        // The program reads its settings file beside its own file: a copy of it gets its own.
        std::filesystem::copy_file(MURRELIN_EXE, folder + "/murrelin");
        std::filesystem::permissions(folder + "/murrelin", std::filesystem::perms::owner_all);
        std::ofstream(folder + "/murrelin.ini") << "DefaultViewComplete=FALSE\nViewDueDate=TRUE\nDebugMode=FALSE\n"
                                                   "DefaultFocus=0\nAlarmTime=0900\n";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string folder;
};

TEST_F(DayTest, AWholeDaysUseEndsWithTheListAndTheStoreInAgreement) {
    const std::string script = R"(# morning: three tasks
tap 50 35
type Buy milk
tap 180 35
type Home
softkey right
tap 50 35
type Write report
tap 180 35
type Work
tap 10 57
softkey right
tap 50 35
type Call Ann
tap 90 57
softkey right
dump
# Buy milk is done: complete it (rows: No Categories, Call Ann, Home, Buy milk, Work, Write report)
key DOWN
key DOWN
key DOWN
key DOWN
softkey right
dump
# show the completed tasks, and take it back
menu ViewComplete
key DOWN
key DOWN
key DOWN
key DOWN
softkey right
# Call Ann is cancelled
key DOWN
key DOWN
answer OK
menu Delete
menu Refresh
rotate
sip on
sip off
rotate
dump
)";
    std::ofstream(folder + "/day.script") << script;
    std::string store = folder + "/tasks.db";
    std::string out = RunCommand(folder + "/murrelin --clock \"2026-12-21 09:00:00\" --store " + store + " --script " +
                          folder + "/day.script 2>&1");
    std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty()) << out;
    EXPECT_EQ(lines.back(), R"({"event":"exit","code":0})") << out;
    std::vector<std::string> dumps;
    for (const std::string& line : lines) {
        if (line.find(R"("event":"dump")") != std::string::npos) dumps.push_back(line);
        EXPECT_EQ(line.find(R"("event":"messagebox","caption":"ERROR")"), std::string::npos) << line;
    }
    ASSERT_EQ(dumps.size(), 3u) << out;

    // After the morning: three tasks under their headers; the due one is red (due today).
    const std::string& morning = dumps[0];
    for (const char* text : {R"("texts":["No Categories","","",""])", R"("texts":[" Call Ann")", R"("texts":["Home")",
                             R"("texts":[" Buy milk")", R"("texts":["Work")", R"("texts":[" Write report")",
                             R"("2026/12/21"],"param")", R"("textColor":"#FF0000")"})
        EXPECT_NE(morning.find(text), std::string::npos) << text;
    // Completed and hidden.
    EXPECT_EQ(dumps[1].find(R"(" Buy milk")"), std::string::npos);
    // The evening: Call Ann deleted, Buy milk open again, the screen back upright.
    const std::string& evening = dumps[2];
    EXPECT_NE(evening.find(R"("screen":{"width":240,"height":320)"), std::string::npos);
    EXPECT_NE(evening.find(R"("texts":[" Buy milk","1","UnComplete","")"), std::string::npos) << evening;
    EXPECT_NE(evening.find(R"(" Write report")"), std::string::npos);
    EXPECT_EQ(evening.find(R"(" Call Ann")"), std::string::npos);
    EXPECT_EQ(evening.find("No Categories"), std::string::npos);

    // The store says the same.
    std::string list = RunCommand(std::string(MURRELIN_STORE_EXE) + " --store " + store + " list");
    std::vector<std::string> tasks = Lines(list);
    ASSERT_EQ(tasks.size(), 2u) << list;
    std::string milk = tasks[0].find("Buy milk") != std::string::npos ? tasks[0] : tasks[1];
    std::string report = tasks[0].find("Write report") != std::string::npos ? tasks[0] : tasks[1];
    EXPECT_NE(milk.find(R"("categories":"Home")"), std::string::npos) << milk;
    EXPECT_NE(milk.find(R"("complete":false)"), std::string::npos) << milk;
    EXPECT_NE(milk.find(R"("due":null)"), std::string::npos) << milk;
    EXPECT_NE(report.find(R"("categories":"Work")"), std::string::npos) << report;
    EXPECT_NE(report.find(R"("due":"2026-12-21 09:00:)"), std::string::npos) << report;
    EXPECT_NE(report.find(R"("reminder":null)"), std::string::npos) << report;
}

TEST_F(DayTest, TheAlarmSetsAReminderAtTheAlarmTime) {
    std::ofstream(folder + "/alarm.script") << "tap 50 35\ntype Call Ann\ntap 90 57\nsoftkey right\n";
    std::string store = folder + "/tasks.db";
    std::string out = RunCommand(folder + "/murrelin --clock \"2026-12-21 15:45:30\" --store " + store + " --script " + folder +
                          "/alarm.script 2>&1");
    EXPECT_NE(out.find(R"({"event":"exit","code":0})"), std::string::npos) << out;
    std::string list = RunCommand(std::string(MURRELIN_STORE_EXE) + " --store " + store + " list");
    EXPECT_NE(list.find(R"("reminder":"2026-12-21 09:00:)"), std::string::npos) << list;
    EXPECT_NE(list.find(R"("due":null)"), std::string::npos) << list;
}

}  // namespace
