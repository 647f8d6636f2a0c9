// A whole day's use of the program through its automation: tasks added with and without a
// due date and an alarm, completed, shown, uncompleted, deleted, refreshed, the screen rotated
// and the input panel moved; the last dump and the store tool's list agree.
#include <filesystem>
#include <fstream>

#include "app/script_test_support.h"

using namespace dev::testing;

namespace {

class DayTest : public ScriptedProgram {
protected:
    void SetUp() override {
        ScriptedProgram::SetUp();
        WriteSettings("DefaultViewComplete=FALSE\nViewDueDate=TRUE\nDebugMode=FALSE\nDefaultFocus=0\nAlarmTime=0900\n");
    }
};

TEST_F(DayTest, ADaysUseEndsWithListAndStoreAgreeing) {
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
    std::string out = RunScript(script, "--clock \"2026-12-21 09:00:00\"").out;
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
    std::string list = Store("list").out;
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
    std::string out = RunScript("tap 50 35\ntype Call Ann\ntap 90 57\nsoftkey right\n",
                                "--clock \"2026-12-21 15:45:30\"").out;
    EXPECT_NE(out.find(R"({"event":"exit","code":0})"), std::string::npos) << out;
    std::string list = Store("list").out;
    EXPECT_NE(list.find(R"("reminder":"2026-12-21 09:00:)"), std::string::npos) << list;
    EXPECT_NE(list.find(R"("due":null)"), std::string::npos) << list;
}

// A recurring task completed from the list stays listed, open, at its next due; the occurrence
// done is a completed task of its own, shown with the completed tasks.
TEST_F(DayTest, CompletingARecurringTaskShowsItsNextDue) {
    WriteSettings("");
    // The rule walker beside the program, where it is installed.
    std::filesystem::copy_file(std::filesystem::path(MURRELIN_EXE).parent_path() / "murrelin-recurrence.so",
                               folder + "/murrelin-recurrence.so");
    const std::string ics = folder + "/weekly.ics";
    std::ofstream(ics, std::ios::binary)
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VTODO\r\nUID:bins@example\r\n"
           "SUMMARY:Bins out\r\nDUE;VALUE=DATE:20270105\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    ASSERT_EQ(Store("import --ics " + ics).exitCode, 0);
    const std::string out = RunScript("key DOWN\nkey DOWN\nsoftkey right\ndump\nmenu ViewComplete\ndump\n",
                                      "--clock \"2027-01-05 09:00:00\"").out;
    std::vector<std::string> dumps;
    for (const std::string& line : Lines(out))
        if (line.find(R"("event":"dump")") != std::string::npos) dumps.push_back(line);
    ASSERT_EQ(dumps.size(), 2u) << out;
    EXPECT_NE(dumps[0].find(R"("texts":[" Bins out","1","UnComplete","2027/01/12"])"), std::string::npos) << dumps[0];
    EXPECT_EQ(dumps[0].find("2027/01/05"), std::string::npos) << dumps[0];
    EXPECT_NE(dumps[1].find("2027/01/05"), std::string::npos) << dumps[1];
    EXPECT_NE(dumps[1].find("2027/01/12"), std::string::npos) << dumps[1];
    const std::string listed = Store("list").out;
    EXPECT_NE(listed.find(R"("uid":"bins@example")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("due":"2027-01-12 00:00:00")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("complete":true)"), std::string::npos) << listed;
}

}  // namespace
