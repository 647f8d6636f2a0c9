// The program through its automation: its form as the dump shows it, the ways it closes, and
// what it does when its form cannot be made.
#include "app/script_test_support.h"

using namespace dev::testing;

namespace {

class ProgramScript : public ScriptedProgram {};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ProgramScript, TheDumpShowsTheFormFullScreenWithItsControlsAndSoftKeys) {
    WriteSettings("DefaultFocus=0\n");
    CommandResult r = RunScript("dump\n");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    const std::string& dump = lines[0];
    // The form under the task bar, the whole width, down to the menu bar.
    EXPECT_TRUE(Has(dump, R"("class":"Dialog","id":0,"text":"Murrelin","style":"0x90C80840")")) << dump;
    EXPECT_TRUE(Has(dump, R"("visible":true,"enabled":true,"focused":false,"rect":[0,26,240,268])")) << dump;
    for (const char* control :
         {R"("class":"Edit","id":1001,"text":"","style":"0x50810000","exStyle":"0x00000000")",
          R"("class":"ComboBox","id":1002,"text":"","style":"0x50210542","exStyle":"0x00000000")",
          R"("class":"Button","id":1003,"text":"Deadline","style":"0x50010003")",
          R"("class":"Button","id":1004,"text":"Alarm","style":"0x50010003")",
          R"("class":"SysListView32","id":1006,"text":"","style":"0x5081C801")",
          R"("class":"SysDateTimePick32","id":1007,"text":"","style":"0x50010030","exStyle":"0x00020200")"})
        EXPECT_TRUE(Has(dump, control)) << control;
    EXPECT_TRUE(Has(dump, R"("buttons":[{"index":0,"id":)")) << dump;
    EXPECT_TRUE(Has(dump, R"("text":"Menu","menu":[{"id":40001,"text":"Add"})")) << dump;
    EXPECT_TRUE(Has(dump, R"({"index":1,"id":40008,"text":"Complete"})")) << dump;
    EXPECT_EQ(lines[1], R"({"event":"exit","code":0})");
}

TEST_F(ProgramScript, DoneExitAndTheScriptsEndAllCloseWithExitCodeZero) {
    WriteSettings("");
    for (const char* script : {"done\n", "menu Exit\n", "", "dump\nkey ESCAPE\n"}) {
        SCOPED_TRACE(script);
        CommandResult r = RunScript(script);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::vector<std::string> lines = Lines(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), R"({"event":"exit","code":0})") << r.out;
    }
}

TEST_F(ProgramScript, WithoutAMenuBarItsBoxComesFirstAndTheFormStarts) {
    WriteSettings("");
    CommandResult r = RunScript("dump\n", "--fault menubar");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], R"({"event":"messagebox","caption":"エラー","text":"メニュー作成エラー","type":16,"answer":1})");
    EXPECT_TRUE(Has(lines[1], R"("class":"Dialog","id":0,"text":"Murrelin")")) << lines[1];
    EXPECT_FALSE(Has(lines[1], R"("class":"MenuBar")"));
}

TEST_F(ProgramScript, AFormThatCannotBeMadeEndsTheProgramWithExitCodeOne) {
    WriteSettings("");
    CommandResult r = RunScript("dump\n", "--fault create-dialog");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(Has(r.out, "murrelin: the program ended without showing its form")) << r.out;
    EXPECT_TRUE(Has(r.out, R"({"event":"exit","code":1})")) << r.out;
}

}  // namespace
