// A whole day's use of the program through its automation: tasks added with and without a
// due date and an alarm, completed, shown, uncompleted, deleted, refreshed, the screen rotated
// and the input panel moved; the last dump and the store tool's list agree.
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

}  // namespace
