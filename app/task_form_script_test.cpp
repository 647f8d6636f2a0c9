// The Details command through the automation: the store's task form opens over the list, the
// user changes the task with keys, and "ok" stores the change (Cancel stores nothing); the list
// and the store tool's list agree afterwards.
#include "app/script_test_support.h"

using namespace dev::testing;

namespace {

class TaskFormScript : public ScriptedProgram {
protected:
    void SetUp() override {
        ScriptedProgram::SetUp();
        WriteSettings("DefaultViewComplete=FALSE\nViewDueDate=TRUE\nDebugMode=FALSE\nDefaultFocus=0\nAlarmTime=0900\n");
        CommandResult added = Store("add --subject \"Buy milk\" --categories Home --due \"2026-12-22 00:00:00\"");
        ASSERT_EQ(added.exitCode, 0) << added.out;
    }
};

// Rows: 0 "Home", 1 " Buy milk". The form's fields in tab order: subject, priority, Completed,
// due date, None, Remind, (reminder date, disabled), categories, notes.
const char kEdits[] = R"(tap 50 92
menu Details
dump
key END
type  and eggs
key TAB
key DOWN
key TAB
key SPACE
key TAB
key TAB
key SPACE
key TAB
key TAB
key END
type  / Shop
key TAB
type two litres
)";

std::vector<std::string> Dumps(const std::vector<std::string>& lines) {
    std::vector<std::string> dumps;
    for (const std::string& line : lines)
        if (line.find(R"("event":"dump")") != std::string::npos) dumps.push_back(line);
    return dumps;
}

TEST_F(TaskFormScript, OkStoresTheChangedTask) {
    std::string out = RunScript(std::string(kEdits) + "done\nmenu ViewComplete\ndump\n",
                                "--clock \"2026-12-21 09:00:00\"").out;
    std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty()) << out;
    EXPECT_EQ(lines.back(), R"({"event":"exit","code":0})") << out;
    std::vector<std::string> dumps = Dumps(lines);
    ASSERT_EQ(dumps.size(), 2u) << out;
    // The form, open over the list, shows the task.
    for (const char* text : {R"("class":"Dialog","id":0,"text":"Tasks")", R"("text":"Buy milk")",
                             R"("text":"Home")"})
        EXPECT_NE(dumps[0].find(text), std::string::npos) << text;
    // Completed tasks shown: the changed task under its new category.
    EXPECT_EQ(dumps[1].find(R"("text":"Tasks")"), std::string::npos) << "the form is closed";
    EXPECT_NE(dumps[1].find(R"("texts":[" Buy milk and eggs")"), std::string::npos) << dumps[1];
    EXPECT_NE(dumps[1].find(R"("texts":["Home / Shop")"), std::string::npos) << dumps[1];

    std::string list = Store("list").out;
    std::vector<std::string> tasks = Lines(list);
    ASSERT_EQ(tasks.size(), 1u) << list;
    for (const char* field : {R"("subject":"Buy milk and eggs")", R"("categories":"Home / Shop")",
                              R"("note":"two litres")", R"("importance":2)", R"("complete":true)",
                              R"("completed":"2026-12-21 00:00:00")", R"("due":null)", R"("reminderSet":false)"})
        EXPECT_NE(tasks[0].find(field), std::string::npos) << field << "\n" << tasks[0];
}

TEST_F(TaskFormScript, CancelStoresNothing) {
    std::string before = Store("list").out;
    std::string out = RunScript(std::string(kEdits) + "softkey left\ndump\n", "--clock \"2026-12-21 09:00:00\"").out;
    std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty()) << out;
    EXPECT_EQ(lines.back(), R"({"event":"exit","code":0})") << out;
    std::vector<std::string> dumps = Dumps(lines);
    ASSERT_EQ(dumps.size(), 2u) << out;
    EXPECT_EQ(dumps[1].find(R"("text":"Tasks")"), std::string::npos) << "the form is closed";
    EXPECT_NE(dumps[1].find(R"("texts":[" Buy milk")"), std::string::npos) << dumps[1];
    EXPECT_EQ(Store("list").out, before);
}

}  // namespace
