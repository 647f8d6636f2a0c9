// The shell: the menu bar made from a menu and its soft keys, the input panel's numbers and its
// settings changes, full-screen forms and rotation, the Done button and the UI metrics.
#include <aygshell.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controls/toolbar.h"
#include "kernel/clock.h"
#include "kernel/faults.h"
#include "kernel/module.h"
#include "gdi/gdi_object.h"
#include "shell/chrome.h"
#include "shell/reminder_notice.h"
#include "shell/shell_state.h"
#include "testing/device_fixture.h"
#include "user/menu_object.h"
#include "user/message_box.h"
#include "user/window_object.h"

// Drives the shell through its calls and through taps posted to the screen, then compares window
// rectangles, received messages and pixels with expected values. The ShellTest fixture gives a
// test one visible form with a child control; both run FormProc, which leaves what they receive in
// g_commands and g_typed. Taps and key presses are handled from the message queue, so a test
// clears the vector it needs, acts, calls PumpMessages and then reads it. NoticeTest builds on
// that fixture with a menu bar, the focus in the child and a listener that collects the reminder
// answers.
extern "C" const unsigned char platform_test_resources[];
extern "C" const size_t platform_test_resources_size;

using namespace dev;
using namespace dev::testing;

namespace {

// Puts a COLORREF into the framebuffer's byte order so that it can be compared with PixelAt. A
// COLORREF has red in its lowest byte, the framebuffer in bits 16 to 23: RGB(255, 128, 0) is
// 0x0080FF as a COLORREF and becomes 0xFF8000 here.
uint32_t Pixel(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }

// A WM_COMMAND as it reached the form. The id is the low word of wParam; lParam tells the source
// apart, being the bar's handle for a command key and 0 for a popup's choice or the Done button.
struct Command {
    WORD id;
    LPARAM lParam;
};
// Global because a window procedure has no fixture to write to. Prepare empties this vector but
// not g_typed, so a test that reads g_typed clears it first.
std::vector<Command> g_commands;
std::vector<std::pair<UINT, WPARAM>> g_typed;  // WM_KEYDOWN and WM_CHAR, with the key or character

// Recording does not consume a message: it still goes on to DefWindowProcW. The form and the child
// share this procedure, so an entry does not say which of the two received it.
LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) g_commands.push_back({LOWORD(wParam), lParam});
    if (msg == WM_KEYDOWN || msg == WM_CHAR) g_typed.emplace_back(msg, wParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::u16string Label(HWND bar, int index) {
    TBBUTTON b{};
    if (!SendMessageW(bar, TB_GETBUTTON, WPARAM(index), LPARAM(&b))) return u"<none>";
    return reinterpret_cast<const WCHAR*>(b.iString);
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Text for the message of a failed SameRect check, which by itself says no more than false. The
// form's usual place reads {0,26,240,294}.
std::string Show(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

// The posted WM_SETTINGCHANGE messages of a recording, as (window, wParam).
std::vector<std::pair<HWND, WPARAM>> SettingChanges(const Recorder& rec) {
    std::vector<std::pair<HWND, WPARAM>> out;
    // There is one entry per window posted to, in the order of posting. Comparing the whole vector
    // therefore also proves that no other window was told and that nothing was posted twice.
    // Messages that were sent, not posted, are left out.
    for (const RecordedEvent& e : rec.Events())
        if (e.kind == RecordedEvent::Kind::Posted && e.message == WM_SETTINGCHANGE) out.emplace_back(e.hwnd, e.wParam);
    return out;
}

class ShellTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Prepare();
    }
    void Prepare() {
        g_commands.clear();
        // The module carries the embedded test resources; MakeMenuBar loads menu 200 from it, so
        // this has to come before any bar is made.
        module = RegisterModule("/tmp/shell_test", platform_test_resources, platform_test_resources_size);
        WNDCLASSW wc{};
        wc.lpfnWndProc = FormProc;
        wc.lpszClassName = u"ShellTestForm";
        RegisterClassW(&wc);
        // An unowned, visible popup without WS_EX_TOPMOST or WS_EX_NOACTIVATE, which is what
        // TopForm accepts as a form. With either of those styles ActiveForm would pass over it.
        form = CreateWindowExW(0, u"ShellTestForm", u"Tasks", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                               module, nullptr);
        // Stands for a control on the form: it holds the focus in the typing and reminder tests,
        // and it is used to look up the form's bar from below.
        child = CreateWindowExW(0, u"ShellTestForm", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, form, nullptr, module,
                                nullptr);
    }
    // Makes the form's bar from a freshly loaded menu 200 and returns null when the shell refuses
    // it. With SHCMBF_HMENU the nToolBarId field carries a menu handle, not a resource id. Each
    // call overwrites the menu member, so after a second call it names the menu of the newer bar.
    HWND MakeMenuBar() {
        menu = LoadMenuW(module, MAKEINTRESOURCEW(200));
        SHMENUBARINFO mbi{};
        mbi.cbSize = sizeof mbi;
        mbi.hwndParent = form;
        mbi.dwFlags = SHCMBF_HMENU;
        mbi.nToolBarId = reinterpret_cast<UINT_PTR>(menu);
        mbi.hInstRes = module;
        if (!SHCreateMenuBar(&mbi)) return nullptr;
        return mbi.hwndMB;
    }
    HINSTANCE module = nullptr;
    HWND form = nullptr, child = nullptr;
    HMENU menu = nullptr;
};

TEST_F(ShellTest, TheMenuBarHasOneKeyPerItemOfTheMenu) {
    HWND bar = MakeMenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SHFindMenuBar(form), bar);
    EXPECT_EQ(SHFindMenuBar(child), bar);  // a control finds its form's bar
    EXPECT_EQ(MenuBarOf(form), bar);
    RECT r;
    GetWindowRect(bar, &r);
    // At 96 dpi the bar is 26 pixels high and ends at the screen's bottom: 320 - 26 = 294.
    EXPECT_TRUE(SameRect(r, RECT{0, 294, 240, 320})) << Show(r);
    EXPECT_TRUE(IsWindowVisible(bar));

    ASSERT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 2);
    TBBUTTON b{};
    ASSERT_TRUE(SendMessageW(bar, TB_GETBUTTON, 0, LPARAM(&b)));
    // The first item of menu 200 opens a submenu, so its key is a drop-down that carries the
    // submenu's own handle. The second item is a plain command: its key has the command id and no
    // handle.
    EXPECT_EQ(reinterpret_cast<HMENU>(b.dwData), GetSubMenu(menu, 0));
    EXPECT_EQ(b.fsStyle, TBSTYLE_DROPDOWN);
    EXPECT_EQ(Label(bar, 0), u"Menu");
    // Cleared so that values left from the first key cannot satisfy the checks of the second.
    b = TBBUTTON{};
    ASSERT_TRUE(SendMessageW(bar, TB_GETBUTTON, 1, LPARAM(&b)));
    EXPECT_EQ(b.idCommand, 40008);
    EXPECT_EQ(b.dwData, 0u);
    EXPECT_EQ(Label(bar, 1), u"Complete");

    // Relabelled by command id, as the program relabels its action key.
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_TEXT;
    // A writable array, since pszText is not a pointer to const.
    WCHAR add[] = u"Add";
    info.pszText = add;
    info.cchText = 3;
    EXPECT_TRUE(SendMessageW(bar, TB_SETBUTTONINFOW, 40008, LPARAM(&info)));
    EXPECT_EQ(Label(bar, 1), u"Add");

    // A form has one bar: a second replaces the first. Destroying the form takes its bar along.
    HWND second = MakeMenuBar();
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_EQ(SHFindMenuBar(form), second);
    DestroyWindow(form);
    EXPECT_FALSE(IsWindow(second));
    // The form's handle is stale by now; the lookup has to give null for it and not the bar that
    // went with it.
    EXPECT_EQ(SHFindMenuBar(form), nullptr);
}

TEST_F(ShellTest, AMenuBarIsRefusedForAWrongRecordOrTheFault) {
    size_t windows = TopLevelWindows().size();
    menu = LoadMenuW(module, MAKEINTRESOURCEW(200));
    SHMENUBARINFO mbi{};
    mbi.cbSize = 36;  // the device's size, not this platform's
    mbi.hwndParent = form;
    mbi.dwFlags = SHCMBF_HMENU;
    mbi.nToolBarId = reinterpret_cast<UINT_PTR>(menu);
    EXPECT_FALSE(SHCreateMenuBar(&mbi));
    mbi.cbSize = sizeof mbi;
    {
        // The record is correct here, so the refusal comes from the fault alone. The block ends
        // the fault before the last call, which must succeed with the same record.
        ScopedFault fault("menubar");
        EXPECT_FALSE(SHCreateMenuBar(&mbi));
        EXPECT_EQ(mbi.hwndMB, nullptr);
    }
    // Counted before the first attempt: a refused call may not leave a half-made bar among the
    // top-level windows.
    EXPECT_EQ(TopLevelWindows().size(), windows);
    EXPECT_EQ(SHFindMenuBar(form), nullptr);
    EXPECT_FALSE(PressSoftKey(0));
    // The same menu is accepted after two refusals, so a refused call has to leave the caller's
    // menu intact.
    EXPECT_TRUE(SHCreateMenuBar(&mbi));
    EXPECT_NE(mbi.hwndMB, nullptr);
}

TEST_F(ShellTest, SoftKeysSendTheCommandOrTheChoiceOfThePopup) {
    HWND bar = MakeMenuBar();
    ASSERT_NE(bar, nullptr);
    RECT barRect;
    GetWindowRect(bar, &barRect);
    RECT popupRect{};
    struct KeyCase {
        const char* name;
        std::function<void()> press;
        std::vector<WORD> commands;
        LPARAM lParam;  // of the command: the bar for a command key, 0 for a menu's choice
    };
    // The taps aim at the bar from y 294 to 320: x 200 lies in the right half of the 240 pixels, x
    // 20 in the left. Command 40003 is the popup's "Refresh" item, which the input step chooses.
    const KeyCase kCases[] = {
        {"the right key pressed", [] { PressSoftKey(1); }, {40008}, LPARAM(bar)},
        {"the right key tapped", [] { PostTap(POINT{200, 310}); }, {40008}, LPARAM(bar)},
        {"the left key pressed, then an item chosen by text", [] { PressSoftKey(0); }, {40003}, 0},
        {"the left key tapped, then an item chosen by text", [] { PostTap(POINT{20, 310}); }, {40003}, 0},
    };
    for (const KeyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        g_commands.clear();
        bool sawPopup = false;
        // Has to be in place before the press, because the popup it looks for is opened by that
        // press. For a command key it finds no popup and sawPopup stays false.
        StepInput input({[&] {
            if (HWND popup = OpenPopupMenu()) {
                sawPopup = true;
                GetWindowRect(popup, &popupRect);
                ChooseOpenPopupItem(u"Refresh");
            }
        }});
        c.press();
        PumpMessages();
        ASSERT_EQ(g_commands.size(), c.commands.size());
        for (size_t i = 0; i < c.commands.size(); ++i) {
            EXPECT_EQ(g_commands[i].id, c.commands[i]);
            EXPECT_EQ(g_commands[i].lParam, c.lParam);
        }
        // An lParam of 0 marks the cases that go through the menu, so this also checks that a
        // command key opens no popup.
        EXPECT_EQ(sawPopup, c.lParam == 0);
        if (sawPopup) {
            EXPECT_EQ(popupRect.left, 0);  // above the bar, at the key's left edge
            EXPECT_EQ(popupRect.bottom, barRect.top);
        }
        EXPECT_EQ(OpenPopupMenu(), nullptr);
    }
    EXPECT_FALSE(PressSoftKey(2));

    // A disabled form (a modal box over it) takes nothing from its bar.
    EnableWindow(form, FALSE);
    g_commands.clear();
    PostTap(POINT{200, 310});
    PumpMessages();
    EXPECT_TRUE(g_commands.empty());
    // ActiveForm skips a form with WS_DISABLED, so there is no active form whose bar could take
    // the key.
    EXPECT_FALSE(PressSoftKey(1));
}

// A bar of one soft key (a form's lone Cancel): the key stands in the left key's place, its label
// clear of the input panel button; a tap on the label's middle presses the key and leaves the
// panel as it was; a tap on the panel button shows the panel and presses nothing.
TEST_F(ShellTest, ALoneSoftKeyStandsLeftOfTheInputPanelButton) {
    struct Case {
        const char* name;
        DWORD flags;
    };
    const Case kCases[] = {{"with the input panel button", SHCMBF_HMENU},
                           {"without it", SHCMBF_HMENU | SHCMBF_HIDESIPBUTTON}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HMENU lone = CreateMenu();
        AppendMenuW(lone, MF_STRING, IDCANCEL, u"Cancel");
        SHMENUBARINFO mbi{};
        mbi.cbSize = sizeof mbi;
        mbi.hwndParent = form;
        mbi.dwFlags = c.flags;
        mbi.nToolBarId = reinterpret_cast<UINT_PTR>(lone);
        ASSERT_TRUE(SHCreateMenuBar(&mbi));
        HWND bar = mbi.hwndMB;
        std::vector<ToolbarButtonView> keys = ToolbarButtons(bar);
        ASSERT_EQ(keys.size(), 1u);
        RECT barRect{};
        GetWindowRect(bar, &barRect);
        RECT key = keys[0].rect;
        EXPECT_EQ(key.left, 0);
        // Half of a 240 pixel bar is 120, so a key stretched over the whole bar because it is
        // alone would fail here.
        EXPECT_LE(key.right, (barRect.right - barRect.left) / 2) << "the lone key is the left one";
        RECT sip{};
        if (MenuBarSipButton(bar, &sip)) {
            // The panel button comes in screen coordinates and the key in the bar's own. With the
            // bar's top at 294, a screen y of 300 becomes 6, and the two rectangles can be
            // intersected.
            OffsetRect(&sip, -barRect.left, -barRect.top);
            RECT both{};
            EXPECT_FALSE(IntersectRect(&both, &key, &sip)) << "the label is clear of the panel button";
        }
        const bool sipBefore = SipShown();
        g_commands.clear();
        // The key's middle, moved back from the bar's coordinates to the screen's, where taps are
        // given.
        PostTap(POINT{barRect.left + (key.left + key.right) / 2, barRect.top + (key.top + key.bottom) / 2});
        PumpMessages();
        ASSERT_EQ(g_commands.size(), 1u);
        EXPECT_EQ(g_commands[0].id, IDCANCEL);
        EXPECT_EQ(SipShown(), sipBefore);
        // The bar goes before the menu it was made from, and the form is without a bar again for
        // the next case.
        DestroyWindow(bar);
        DestroyMenu(lone);
    }
}

// The navigation bar: the Start flag at its left, the caption after it, the device's time right
// of the caption (left of "ok"), in the caption's text colour; a move of the device clock to
// another minute repaints it, and a move within the minute does not.
TEST_F(ShellTest, TheTaskBarShowsTheStartFlagAndTheDevicesTime) {
    SHINITDLGINFO shidi{};
    shidi.dwMask = SHIDIM_FLAGS;
    shidi.hDlg = form;
    shidi.dwFlags = SHIDIF_DONEBUTTON;
    struct Case {
        const char* name;
        int hour, minute, second;
        bool repaint;
        const char16_t* shown;
    };
    // The order matters: whether a repaint is due depends on the time painted by the row before.
    // The last row sets the clock back from 23:59 to 0:00, so a change counts in either direction.
    // On the second pass the first row again differs from what is shown, 0:00 against 9:05.
    const Case kCases[] = {
        {"a morning time, no leading zero", 9, 5, 0, true, u"9:05"},
        {"later within the same minute", 9, 5, 40, false, u"9:05"},
        {"the next minute", 9, 6, 0, true, u"9:06"},
        {"past noon, 24 hours", 23, 59, 59, true, u"23:59"},
        {"midnight", 0, 0, 0, true, u"0:00"},
    };
    // Both passes use the same times, first without the "ok" button and then with it, as the clock
    // has to make room for the button.
    for (bool done : {false, true}) {
        if (done) {
            ASSERT_TRUE(SHInitDialog(&shidi));
        }
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            SYSTEMTIME st{};
            st.wYear = 2027, st.wMonth = 1, st.wDay = 2, st.wHour = WORD(c.hour), st.wMinute = WORD(c.minute),
            st.wSecond = WORD(c.second);
            ASSERT_TRUE(SetDeviceClock(st));
            // Asked before the messages are pumped: once the bar has painted the new time there is
            // nothing left to refresh, which the second call below checks.
            EXPECT_EQ(RefreshTaskBarClock(), c.repaint);
            PumpMessages();
            EXPECT_EQ(TaskBarClock(), c.shown);
            EXPECT_FALSE(RefreshTaskBarClock()) << "painted, the bar shows the time";
            EXPECT_GT(MillisecondsToNextMinute(), 0);
            // At 9:05:40 about 20000 milliseconds are left. On the full minute a whole one may be
            // left, so 60000 is allowed, while 0 would make a waiting front end spin.
            EXPECT_LE(MillisecondsToNextMinute(), 60000);
        }
        RECT flag = TaskBarStartFlag(), bar = TaskBarRect();
        EXPECT_GE(flag.left, bar.left);
        EXPECT_LT(flag.right, bar.left + 30);
        // The flag's panes are drawn in the caption's text colour on the caption's.
        const uint32_t text = Pixel(GetSysColor(COLOR_CAPTIONTEXT));
        EXPECT_EQ(PixelAt(flag.left + 1, flag.top + 1), text);
        // A rectangle's right and bottom edges lie outside it, so its last pixel is at right - 1
        // and this one is one pixel further in, like the point checked at the top left.
        EXPECT_EQ(PixelAt(flag.right - 2, flag.bottom - 2), text);
    }
}

// A screen, the panel's state and what SHSipInfo must report for them. The panel's rectangle is
// given even while it is down.
struct SipCase {
    int width, height, dpi;
    bool shown;
    DWORD flags;
    RECT visible, panel;
};

TEST_F(ShellTest, SipInfoGivesThePanelAndTheVisibleDesktop) {
    // The panel sits on the menu bar: at 96 dpi its bottom is 320 - 26 = 294 and its top 294 - 80
    // = 214. At 192 dpi all lengths double: 640 - 52 = 588 and 588 - 160 = 428. With the panel up
    // the visible desktop ends at the panel's top; with it down it reaches the screen's bottom,
    // the menu bar's strip included.
    const SipCase kCases[] = {
        {240, 320, 96, false, SIPF_DOCKED, {0, 26, 240, 320}, {0, 214, 240, 294}},
        {240, 320, 96, true, SIPF_ON | SIPF_DOCKED, {0, 26, 240, 214}, {0, 214, 240, 294}},
        {480, 640, 192, false, SIPF_DOCKED, {0, 52, 480, 640}, {0, 428, 480, 588}},
        {480, 640, 192, true, SIPF_ON | SIPF_DOCKED, {0, 52, 480, 428}, {0, 428, 480, 588}},
    };
    for (const SipCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.shown ? " up" : " down"));
        options.screenWidth = c.width;
        options.screenHeight = c.height;
        options.dpi = c.dpi;
        options.sipShown = c.shown;
        // The options take effect when the device starts, so they are set before this call.
        Restart();
        SIPINFO si{};
        si.cbSize = sizeof si;
        ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &si, 0));
        EXPECT_EQ(si.fdwFlags, c.flags);
        EXPECT_TRUE(SameRect(si.rcVisibleDesktop, c.visible)) << Show(si.rcVisibleDesktop);
        EXPECT_TRUE(SameRect(si.rcSipRect, c.panel)) << Show(si.rcSipRect);
        EXPECT_EQ(SipShown(), c.shown);
        EXPECT_EQ(TaskBarHeight(), 26 * c.dpi / 96);
        EXPECT_EQ(MenuBarHeight(), 26 * c.dpi / 96);
        EXPECT_EQ(SipHeight(), 80 * c.dpi / 96);
    }
    SIPINFO si{};
    si.cbSize = 48;  // the device's size, not this platform's
    EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO, 0, &si, 0));
    si.cbSize = sizeof si;
    {
        ScopedFault fault("sipinfo");
        EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO, 0, &si, 0));
        EXPECT_EQ(si.fdwFlags, 0u);  // untouched
    }
}

TEST_F(ShellTest, ThePanelsChangesArePostedOnlyWhenItChanges) {
    Recorder rec;
    SetSipShown(false);  // already down
    SIPINFO si{};
    si.cbSize = sizeof si;
    si.fdwFlags = SIPF_ON;
    ASSERT_TRUE(SHSipInfo(SPI_SETSIPINFO, 0, &si, 0));
    EXPECT_TRUE(SipShown());
    ASSERT_TRUE(SHSipInfo(SPI_SETSIPINFO, 0, &si, 0));  // up again: no change
    // SHIDIM_FLAGS is needed: without it SHInitDialog returns TRUE before it looks at dwFlags, and
    // the panel would stay up.
    SHINITDLGINFO init{SHIDIM_FLAGS, form, SHIDIF_SIPDOWN};
    ASSERT_TRUE(SHInitDialog(&init));
    EXPECT_FALSE(SipShown());
    // Two changes, each posted once, to the form alone (never to the shell's own windows).
    std::vector<std::pair<HWND, WPARAM>> expected = {{form, SPI_SETSIPINFO}, {form, SPI_SETSIPINFO}};
    EXPECT_EQ(SettingChanges(rec), expected);
}

TEST_F(ShellTest, ThePanelsKeysTypeIntoTheFocusedWindow) {
    SetSipShown(true);
    PumpMessages();
    SetFocus(child);
    g_typed.clear();
    // Five rows of keys over the panel (214 to 294), ten key widths to a row.
    PostTap(POINT{12, 238});   // "q"
    PostTap(POINT{36, 222});   // "2"
    PostTap(POINT{120, 286});  // the space bar
    PostTap(POINT{228, 254});  // backspace
    PostTap(POINT{228, 270});  // enter
    PumpMessages();
    // Characters arrive as WM_CHAR alone, while backspace and enter bring a WM_KEYDOWN first, as a
    // program may handle either message.
    std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_CHAR, u'q'}, {WM_CHAR, u'2'}, {WM_CHAR, u' '},
        {WM_KEYDOWN, VK_BACK}, {WM_CHAR, 0x08}, {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, u'\r'},
    };
    EXPECT_EQ(g_typed, expected);
    EXPECT_EQ(GetFocus(), child);  // the panel never takes the focus
    EXPECT_EQ(GetActiveWindow(), form);
}

// Shift for the next key, Caps until tapped again, and the numbers and symbols page: each tap
// types what its key shows, and the keys show what they type.
TEST_F(ShellTest, ThePanelsShiftCapsAndSymbolPage) {
    SetSipShown(true);
    PumpMessages();
    SetFocus(child);
    // Looks the key up by the label it shows at this moment, since Shift, Caps and the symbols
    // page change the labels. False when no key shows the label. The queue is pumped before it
    // returns, so what was typed can be read at once.
    auto tap = [](const std::u16string& label) {
        for (const SipKeyView& k : SipKeyboardState().keys)
            if (k.label == label) {
                PostTap(POINT{(k.rect.left + k.rect.right) / 2, (k.rect.top + k.rect.bottom) / 2});
                PumpMessages();
                return true;
            }
        return false;
    };
    const std::u16string kShift = u"\u21E7", kCaps = u"\u21EA";
    struct Step {
        const char* name;
        std::u16string key;  // the label tapped
        char16_t typed;      // 0: nothing typed
        bool shift, caps, symbols;
    };
    // Each step starts from the state the one before left, so the order cannot be changed. Shift
    // ends with the next character typed, Caps stays. On a letter the two cancel out, so "c" comes
    // out small; on the digits' row Shift alone has an effect.
    const Step kSteps[] = {
        {"a small letter", u"a", u'a', false, false, false},
        {"Shift", kShift, 0, true, false, false},
        {"a capital, once", u"A", u'A', false, false, false},
        {"small again", u"a", u'a', false, false, false},
        {"Shift shifts the digits' row", kShift, 0, true, false, false},
        {"! over 1", u"!", u'!', false, false, false},
        {"Caps", kCaps, 0, false, true, false},
        {"capitals", u"B", u'B', false, true, false},
        {"and again", u"Q", u'Q', false, true, false},
        {"digits stay digits under Caps", u"7", u'7', false, true, false},
        {"Shift over Caps", kShift, 0, true, true, false},
        {"a small letter under both", u"c", u'c', false, true, false},
        {"Caps off", kCaps, 0, false, false, false},
        {"the symbols page", u"123", 0, false, false, true},
        {"a symbol", u"#", u'#', false, false, true},
        {"another", u"{", u'{', false, false, true},
        {"back to the letters", u"abc", 0, false, false, false},
        {"letters as before", u"z", u'z', false, false, false},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        g_typed.clear();
        ASSERT_TRUE(tap(step.key)) << "no key shows this label";
        std::vector<std::pair<UINT, WPARAM>> expected;
        if (step.typed) expected.emplace_back(WM_CHAR, step.typed);
        EXPECT_EQ(g_typed, expected);
        SipKeyboard k = SipKeyboardState();
        EXPECT_EQ(k.shift, step.shift);
        EXPECT_EQ(k.caps, step.caps);
        EXPECT_EQ(k.symbols, step.symbols);
        for (const SipKeyView& key : k.keys) {
            if (key.label == kShift) {
                EXPECT_EQ(key.latched, step.shift);
            }
            if (key.label == kCaps) {
                EXPECT_EQ(key.latched, step.caps);
            }
        }
    }
    EXPECT_EQ(GetFocus(), child);
}

TEST_F(ShellTest, AFullScreenFormFollowsRotation) {
    HWND bar = MakeMenuBar();
    SHINITDLGINFO init{SHIDIM_FLAGS, form, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_DONEBUTTON};
    ASSERT_TRUE(SHInitDialog(&init));
    RECT r;
    GetWindowRect(form, &r);
    // From below the task bar, 26, to above the menu bar, 320 - 26 = 294.
    EXPECT_TRUE(SameRect(r, RECT{0, 26, 240, 294})) << Show(r);

    // Started after SHInitDialog, so that the recording holds what the rotation posts and nothing
    // from the set-up.
    Recorder rec;
    RotateScreen();
    GetWindowRect(form, &r);
    // The screen is now 320 by 240. The menu bar starts at 240 - 26 = 214, where the form ends,
    // and the input panel above it starts at 214 - 80 = 134. The windows are moved within
    // RotateScreen, so no messages need pumping before this.
    EXPECT_TRUE(SameRect(r, RECT{0, 26, 320, 214})) << Show(r);
    GetWindowRect(bar, &r);
    EXPECT_TRUE(SameRect(r, RECT{0, 214, 320, 240})) << Show(r);
    SIPINFO si{};
    si.cbSize = sizeof si;
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &si, 0));
    EXPECT_TRUE(SameRect(si.rcSipRect, RECT{0, 134, 320, 214})) << Show(si.rcSipRect);
    EXPECT_EQ(SettingChanges(rec), (std::vector<std::pair<HWND, WPARAM>>{{form, SETTINGCHANGE_RESET}}));
    PumpMessages();

    // The Done button sends IDOK to the form, from the loop.
    EXPECT_EQ(ActiveForm(), form);
    g_commands.clear();
    ASSERT_TRUE(PressDoneButton());
    EXPECT_TRUE(g_commands.empty());
    PumpMessages();
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0].id, IDOK);
    EXPECT_EQ(g_commands[0].lParam, 0);
    g_commands.clear();
    PostTap(POINT{300, 13});  // "ok" at the task bar's right
    PumpMessages();
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0].id, IDOK);
}

// The title bar keeps the form's caption and its ok button while a message box of the form is
// open: it is never blank while a form is on the screen. The ok of a form under a modal box
// sends nothing.
TEST_F(ShellTest, TheTitleBarKeepsTheFormWhileItsBoxIsOpen) {
    SHINITDLGINFO init{SHIDIM_FLAGS, form, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_DONEBUTTON};
    ASSERT_TRUE(SHInitDialog(&init));
    SetWindowTextW(form, u"Murrelin");
    PaintInvalidWindows();
    const int width = CurrentScreen().width;
    // Copies the top 26 rows, the whole task bar at 96 dpi. It has to be a copy, because later
    // painting goes into the same framebuffer.
    auto titleBar = [&] { return std::vector<uint32_t>(Framebuffer(), Framebuffer() + width * 26); };
    const std::vector<uint32_t> before = titleBar();
    std::vector<uint32_t> whileOpen;
    // Both start with the opposite of what is expected, so the test fails if the input step below
    // never runs.
    HWND captionWhileOpen = nullptr, activeWhileOpen = form;
    SetMessageBoxAnswerer([](const MessageBoxRecord&) { return 0; });
    // MessageBoxW returns only after the box is answered, so whatever concerns the open box is
    // checked in this step, and the answer comes last.
    StepInput input({[&] {
        PaintInvalidWindows();
        whileOpen = titleBar();
        captionWhileOpen = CaptionForm();
        activeWhileOpen = ActiveForm();
        g_commands.clear();
        PostTap(POINT{225, 13});  // "ok": the form is disabled under the box
        PumpMessages();
        EXPECT_TRUE(g_commands.empty());
        AnswerOpenMessageBox(IDOK);
    }});
    MessageBoxW(form, u"Text", u"Caption", MB_OK);
    SetMessageBoxAnswerer(nullptr);
    EXPECT_EQ(captionWhileOpen, form);
    // The box disables the form and is itself no form, so ActiveForm finds nothing, while
    // CaptionForm accepts a disabled form and keeps the title.
    EXPECT_EQ(activeWhileOpen, nullptr);
    EXPECT_TRUE(whileOpen == before) << "the title bar changed while the box was open";
}

TEST_F(ShellTest, ADoneButtonBelongsOnlyToAFormSetUpWithIt) {
    EXPECT_FALSE(PressDoneButton());
    SHINITDLGINFO init{SHIDIM_FLAGS, form, SHIDIF_SIZEDLGFULLSCREEN};
    ASSERT_TRUE(SHInitDialog(&init));
    EXPECT_FALSE(PressDoneButton());
    // The place where "ok" stands on a 240 pixel wide screen when a form has the button.
    PostTap(POINT{225, 13});
    PumpMessages();
    EXPECT_TRUE(g_commands.empty());
}

TEST_F(ShellTest, UiMetricsGiveTheSystemFontSize) {
    // These take effect at the Restart of the second pass; the first pass measures the device as
    // SetUp started it, with 900 and 96 dpi.
    options.fontSize = 1100;
    options.dpi = 192;
    options.screenWidth = 480;
    options.screenHeight = 640;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        int size = pass == 0 ? 900 : 1100;
        int dpi = pass == 0 ? 96 : 192;
        if (pass == 1) Restart();
        DWORD value = 0, needed = 0;
        EXPECT_EQ(SHGetUIMetrics(SHUIM_FONTSIZE_POINT, &value, sizeof value, &needed), S_OK);
        EXPECT_EQ(value, DWORD(size));
        EXPECT_EQ(needed, sizeof(DWORD));
        EXPECT_EQ(SHGetUIMetrics(SHUIM_FONTSIZE_PIXEL, &value, sizeof value, nullptr), S_OK);
        // The size is in hundredths of a point and an inch has 72 points, hence 7200: 900 * 96 /
        // 7200 = 12 pixels, and 1100 * 192 / 7200 = 29.3, rounded to 29.
        EXPECT_EQ(value, DWORD(MulDiv(size, dpi, 7200)));
        EXPECT_EQ(SHGetUIMetrics(SHUIM_FONTSIZE_POINT, &value, 2, nullptr), E_INVALIDARG);
    }
}


// ---- The reminder notification.

class NoticeTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        bar = MakeMenuBar();
        SetFocus(child);
        // Just notes the answer; AnswerReminderNotice closes the reminder itself after the
        // listener returns.
        SetReminderAnswerListener([this](LONG oid, ReminderAnswer a) { answers.emplace_back(oid, a); });
    }
    void TearDown() override {
        // The listener holds this fixture's pointer, so it is removed before the fixture goes
        // away.
        SetReminderAnswerListener(nullptr);
        ShellTest::TearDown();
    }
    static ReminderNotice Notice(LONG oid, const char16_t* subject, bool due) {
        ReminderNotice n;
        n.oid = oid;
        n.subject = subject;
        // SYSTEMTIME has the day of the week before the day: Friday (5), 5 March 2027.
        if (due) n.due = SYSTEMTIME{2027, 3, 5, 5, 0, 0, 0, 0};
        return n;
    }
    HWND bar = nullptr;
    std::vector<std::pair<LONG, ReminderAnswer>> answers;
};

TEST_F(NoticeTest, OverTheFormWithoutFocusWithABeep) {
    Recorder rec;
    ShowReminderNotice(Notice(7, u"Call Ann", true));
    HWND notice = ReminderNoticeWindow();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(GetFocus(), child) << "the form keeps its focus";
    EXPECT_EQ(ActiveForm(), form) << "the notification is never the active form";
    EXPECT_TRUE(IsShellWindow(notice));
    const std::vector<std::string> calls = rec.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "MessageBeep"), calls.end());
    // Below the task bar, across the screen, in front of the form; its own bar over the form's.
    RECT r;
    GetWindowRect(notice, &r);
    // The bubble starts at the task bar's bottom, 26, and is 72 pixels high at 96 dpi, so it ends
    // at 98.
    EXPECT_TRUE(SameRect(r, RECT{0, 26, 240, 98})) << Show(r);
    HWND noticeBar = MenuBarOf(notice);
    ASSERT_NE(noticeBar, nullptr);
    EXPECT_EQ(Label(noticeBar, 0), u"Dismiss");
    EXPECT_EQ(Label(noticeBar, 1), u"Snooze");
    RECT barRect;
    GetWindowRect(noticeBar, &barRect);
    POINT onKey{barRect.left + 10, barRect.top + 10};
    // Both bars lie in the same place, so the one found at this point is the one in front.
    EXPECT_EQ(WindowFromPoint(onKey), noticeBar) << "its soft keys are the ones on the screen";
}

TEST_F(NoticeTest, SoftKeysAnswerAndTheFormsKeysComeBack) {
    // The program had relabelled its action key before the reminder came.
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_TEXT;
    WCHAR add[] = u"Add";
    info.pszText = add;
    info.cchText = 3;
    SendMessageW(bar, TB_SETBUTTONINFOW, 40008, LPARAM(&info));
    ShowReminderNotice(Notice(1, u"First", false));
    ShowReminderNotice(Notice(2, u"Second", true));
    ShowReminderNotice(Notice(1, u"First", false));  // open already: not twice
    ASSERT_EQ(OpenReminderNotices().size(), 2u);
    g_commands.clear();

    struct Step {
        int softKey;
        std::pair<LONG, ReminderAnswer> answered;
        size_t open;
    };
    // Key 1 sends the snooze command to the bubble, which answers oid 0, meaning the front
    // reminder, 1. That one is erased, 2 moves to the front, and key 0 dismisses it, which leaves
    // none open.
    const Step kSteps[] = {{1, {1, ReminderAnswer::Snooze}, 1}, {0, {2, ReminderAnswer::Dismiss}, 0}};
    for (const Step& s : kSteps) {
        answers.clear();
        ASSERT_TRUE(PressSoftKey(s.softKey));
        PumpMessages();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], s.answered);
        EXPECT_EQ(OpenReminderNotices().size(), s.open);
        EXPECT_EQ(GetFocus(), child);
    }
    EXPECT_TRUE(g_commands.empty()) << "the form's commands were not sent while the reminders were shown";
    EXPECT_EQ(ReminderNoticeWindow(), nullptr);
    // The form's own keys again, as they were.
    EXPECT_EQ(MenuBarOf(form), bar);
    EXPECT_EQ(Label(bar, 1), u"Add");
    RECT barRect;
    GetWindowRect(bar, &barRect);
    POINT onKey{barRect.right - 10, barRect.top + 10};
    EXPECT_EQ(WindowFromPoint(onKey), bar);
    // With the bubble gone the same call reaches the form's bar again; relabelling the key has not
    // changed its command.
    ASSERT_TRUE(PressSoftKey(1));
    PumpMessages();
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0].id, 40008);
}

TEST_F(NoticeTest, AnAnswerByOidNeedsThatReminderOpen) {
    EXPECT_FALSE(AnswerReminderNotice(0, ReminderAnswer::Dismiss)) << "none open";
    ShowReminderNotice(Notice(3, u"Three", false));
    EXPECT_FALSE(AnswerReminderNotice(4, ReminderAnswer::Dismiss));
    // An oid that is not open is turned down before the listener is called, and reminder 3 stays
    // open for the next answer.
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(AnswerReminderNotice(3, ReminderAnswer::Snooze));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::make_pair(LONG(3), ReminderAnswer::Snooze));
    EXPECT_EQ(ReminderNoticeWindow(), nullptr);
}

}  // namespace
