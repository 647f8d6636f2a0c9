// The program through its automation: its form as the dump shows it, the ways it closes, and
// what it does when its form cannot be made.
#include "app/script_test_support.h"

using namespace dev::testing;

namespace {

class ProgramScript : public ScriptedProgram {};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ProgramScript, TheDumpShowsTheFullScreenForm) {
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

TEST_F(ProgramScript, DoneExitAndTheEndCloseWithZero) {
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

TEST_F(ProgramScript, WithoutAMenuBarItsBoxComesFirst) {
    WriteSettings("");
    // The hardware soft keys are still there; with no menu bar they do nothing. A tap on a soft
    // key that is not there is what no device can do.
    CommandResult r = RunScript("dump\nkey F1\nkey F2\n", "--fault menubar");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(RunScript("softkey right\n", "--fault menubar").exitCode, 2);
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], R"({"event":"messagebox","caption":"エラー","text":"メニュー作成エラー","type":16,"answer":1})");
    EXPECT_TRUE(Has(lines[1], R"("class":"Dialog","id":0,"text":"Murrelin")")) << lines[1];
    EXPECT_FALSE(Has(lines[1], R"("class":"MenuBar")"));
}

// Reads the numbers of a JSON array that follows `key` at or after `from` in `text`.
std::vector<int> NumbersAfter(const std::string& text, const std::string& key, size_t from = 0) {
    std::vector<int> numbers;
    size_t at = text.find(key, from);
    if (at == std::string::npos) return numbers;
    at = text.find('[', at);
    size_t end = text.find(']', at);
    std::istringstream in(text.substr(at + 1, end - at - 1));
    for (std::string n; std::getline(in, n, ',');) numbers.push_back(std::stoi(n));
    return numbers;
}

// The number (quoted or not) that follows `key` in `text`.
int NumberAfter(const std::string& text, const std::string& key) {
    size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    at += key.size();
    while (at < text.size() && (text[at] == '"' || text[at] == ' ')) ++at;
    return std::atoi(text.c_str() + at);
}

// The window record of a control: its rect and client arrays, by class and id.
struct Placed {
    std::vector<int> rect, client;
    int Right() const { return client[0] + client[2]; }
    int Bottom() const { return client[1] + client[3]; }
};
Placed ControlIn(const std::string& dump, const std::string& cls, int id) {
    size_t at = dump.find("\"class\":\"" + cls + "\",\"id\":" + std::to_string(id) + ",");
    return {NumbersAfter(dump, "\"rect\":", at), NumbersAfter(dump, "\"client\":", at)};
}

TEST_F(ProgramScript, DumpRectsFollowThePlacementRules) {
    struct Case {
        const char* name;
        std::string options;
    };
    const Case kCases[] = {{"240x320/96", ""}, {"480x640/192", "--screen 480x640 --dpi 192"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WriteSettings("DebugMode=TRUE\nViewDueDate=TRUE\n");
        CommandResult r = RunScript("dump\nsip on\ndump\nsip off\nrotate\ndump\n", c.options);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        int cx = -1, cy = -1, dumps = 0;
        for (const std::string& line : Lines(r.out)) {
            if (Has(line, R"("caption":"fontsize.cx")")) cx = NumberAfter(line, "\"text\":");
            if (Has(line, R"("caption":"fontsize.cy")")) cy = NumberAfter(line, "\"text\":");
            if (!Has(line, R"("event":"dump")")) continue;
            ++dumps;
            SCOPED_TRACE(dumps);
            ASSERT_GT(cx, 0);
            ASSERT_GT(cy, 0);
            std::vector<int> desktop = NumbersAfter(line, "\"visibleDesktop\":");
            int flags = NumberAfter(line, "\"flags\":");
            int W = desktop[2];
            int M = ControlIn(line, "MenuBar", 0).rect[3];
            int B = flags == 3 ? desktop[3] : desktop[3] - M;
            int K = cy > 14 ? cy + 3 : 17;
            Placed subject = ControlIn(line, "Edit", 1001), category = ControlIn(line, "ComboBox", 1002),
                   deadline = ControlIn(line, "Button", 1003), alarm = ControlIn(line, "Button", 1004),
                   picker = ControlIn(line, "SysDateTimePick32", 1007), list = ControlIn(line, "SysListView32", 1006);
            EXPECT_EQ(subject.rect, (std::vector<int>{1, 1, int(W / 1.5), category.Bottom()}));
            EXPECT_EQ(category.rect, (std::vector<int>{int(W / 1.5 + 3.0), 1, int(W - ((W / 1.5 + 3.0) + 1.0)), cy + 6}));
            EXPECT_EQ(deadline.rect, (std::vector<int>{1, category.Bottom() + 3, int(W / 3.2), K}));
            EXPECT_EQ(alarm.rect, (std::vector<int>{deadline.Right() + 1, deadline.Bottom() - K, int(W / 3.2), K}));
            EXPECT_EQ(picker.rect, (std::vector<int>{alarm.Right() + 1, alarm.Bottom() - K, W - alarm.Right() - 2, cy + 3}));
            int qy = picker.Bottom() < alarm.Bottom() ? alarm.Bottom() : picker.Bottom();
            EXPECT_EQ(list.rect, (std::vector<int>{1, qy + 3, W - 2, B - M - qy - 2}));
        }
        EXPECT_EQ(dumps, 3);
    }
}

// Closing decides nothing for the user: "Do you delete this task?" left open at the end of a
// script is answered with its Cancel, and the task stays.
TEST_F(ProgramScript, ABoxLeftOpenAtTheEndIsCancelled) {
    WriteSettings("");
    ASSERT_EQ(Store("add --subject 'keep me'").exitCode, 0);
    CommandResult r = RunScript("key DOWN\nhold\nmenu Delete\ndump\n");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, R"("text":"Do you delete this task?","type":17,"answer":2})")) << r.out;
    EXPECT_TRUE(Has(Store("list").out, R"("subject":"keep me")"));
}

// The menu bar carries the shell's input panel button between its two soft keys: a tap on it
// shows the panel and a second hides it; the bar's own buttons stay the two soft keys.
TEST_F(ProgramScript, TheInputPanelButtonSitsBetween) {
    WriteSettings("");
    CommandResult r = RunScript("dump\ntap 120 307\ndump\ntap 120 307\ndump\n");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> dumps;
    for (const std::string& line : Lines(r.out))
        if (Has(line, R"("event":"dump")")) dumps.push_back(line);
    ASSERT_EQ(dumps.size(), 3u) << r.out;
    EXPECT_TRUE(Has(dumps[0], R"("sipButton":[104,294,32,26])")) << dumps[0];
    EXPECT_TRUE(Has(dumps[0], R"("sip":{"flags":2,)"));
    EXPECT_TRUE(Has(dumps[1], R"("sip":{"flags":3,)")) << dumps[1];
    EXPECT_TRUE(Has(dumps[2], R"("sip":{"flags":2,)"));
    EXPECT_FALSE(Has(dumps[0], R"("index":2)"));  // two soft keys, indices 0 and 1
}

// A DISPLAY that names no X server (a stale one inside tmux, say) is no display: the program says
// why in one line and falls back as without one, at once, rather than run unseen.
TEST_F(ProgramScript, ADisplayWithNoServerBehindItIsNoDisplay) {
    WriteSettings("");
    CommandResult r = RunCommand("env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:987 timeout 20 " + folder +
                                 "/murrelin --store " + store + " </dev/null 2>&1");
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_TRUE(Has(r.out, "murrelin: the window cannot be opened: DISPLAY :987 names no running X server\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "no display can be opened and standard input and output are not a terminal")) << r.out;
}

TEST_F(ProgramScript, AFormNotMadeEndsWithExitCodeOne) {
    WriteSettings("");
    CommandResult r = RunScript("# nothing to run: the program ends before the script\n", "--fault create-dialog");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(Has(r.out, "murrelin: the program ended without showing its form")) << r.out;
    EXPECT_TRUE(Has(r.out, R"({"event":"exit","code":1})")) << r.out;
}

}  // namespace
