// Dialogs and the dialog manager: templates, creation order, focus, keyboard navigation.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "gdi/gdi_object.h"
#include "testing/device_fixture.h"
#include "user/dialog_template.h"
#include "user/window_object.h"

using namespace dev;
using namespace dev::testing;

namespace {

// Builds a classic dialog template in memory, as a resource compiler lays it out.
class TemplateBuilder {
public:
    // Writes the fields in the order of the platform's DLGTEMPLATE: style, extended style, item
    // count, position, size, then menu, class and caption. The point size and face name follow
    // only when the style has DS_SETFONT; without it, points is ignored.
    TemplateBuilder(DWORD style, short cx, short cy, const char16_t* caption, WORD points = 9) {
        Put32(style);
        Put32(0);
        // The place of the item count is kept as an offset, not a pointer, because the vector may
        // move its bytes as items are added. Two 32-bit fields come before it, so the offset is 8.
        countAt_ = bytes_.size();
        Put16(0);
        Put16(0), Put16(0), Put16(WORD(cx)), Put16(WORD(cy));
        Put16(0);  // no menu
        Put16(0);  // the dialog class
        PutText(caption);
        if (style & DS_SETFONT) {
            Put16(points);
            PutText(u"?l?r ?o?S?V?b?N");
        }
    }
    // Adds one control and returns the builder, so calls chain in template order. A nonzero atom
    // names the class by ordinal and className is then ignored, so it may be null; with atom 0,
    // className must be a terminated string. Each item starts on a 4-byte boundary counted from
    // the start of the template, and the padding goes before an item, so nothing trails the last
    // one.
    TemplateBuilder& Item(const char16_t* className, WORD atom, const char16_t* text, DWORD style, short x, short y,
                          short cx, short cy, WORD id) {
        while (bytes_.size() % 4) bytes_.push_back(0);
        Put32(style);
        Put32(0);
        Put16(WORD(x)), Put16(WORD(y)), Put16(WORD(cx)), Put16(WORD(cy));
        Put16(id);
        if (atom) {
            // The word 0xFFFF tells a reader that an ordinal follows instead of a class name.
            Put16(0xFFFF);
            Put16(atom);
        } else {
            PutText(className);
        }
        PutText(text);
        // The item carries no creation data, which is written as a zero length word.
        Put16(0);
        ++count_;
        // The count is patched into the header after each item, so the template is complete
        // whenever Get is called.
        std::memcpy(&bytes_[countAt_], &count_, sizeof(WORD));
        return *this;
    }
    // The pointer is into the builder's own storage: it holds until the next Item call and no
    // longer than the builder lives.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }
    size_t Size() const { return bytes_.size(); }

private:
    // Words go low byte first: 0x80C8 is stored as C8 80.
    void Put16(WORD w) {
        bytes_.push_back(BYTE(w & 0xFF));
        bytes_.push_back(BYTE(w >> 8));
    }
    // The low word goes first, which keeps the whole value little-endian: 0x80C80840 becomes 40 08
    // C8 80.
    void Put32(DWORD d) {
        Put16(WORD(d & 0xFFFF));
        Put16(WORD(d >> 16));
    }
    // Writes UTF-16 units and a terminating zero, so an empty string still takes one word. The
    // pointer must not be null.
    void PutText(const char16_t* s) {
        for (; *s; ++s) Put16(*s);
        Put16(0);
    }
    std::vector<BYTE> bytes_;
    size_t countAt_ = 0;
    WORD count_ = 0;
};

// A control class of the tests: it remembers the dialog code it answers, and notes what it gets.
struct ProbeLog {
    std::vector<std::pair<HWND, UINT>> messages;
};
ProbeLog g_probe;
// Shared by all the probe controls and read anew at each WM_GETDLGCODE, so a test can change it
// while a dialog is up.
LRESULT g_probeDlgCode = 0;

// The noted messages still go on to DefWindowProcW; only WM_GETDLGCODE is answered here.
LRESULT CALLBACK ProbeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_GETDLGCODE: return g_probeDlgCode;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_CHAR:
    case WM_KEYDOWN:
        g_probe.messages.push_back({hwnd, msg});
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Holds both what the dialog procedure saw and the switches that steer it. Resetting the whole
// struct clears the switches too, so a test sets them after the reset and before it creates the
// dialog.
struct DialogLog {
    std::vector<UINT> messages;
    std::vector<WPARAM> commands;
    bool initReturn = FALSE;
    HWND focusInInit = nullptr;
    bool destroyOnClose = false;
    // Starts as true so that a check for a hidden dialog fails if WM_INITDIALOG never arrives.
    bool visibleAtInit = true;
};
DialogLog g_dlg;

BOOL CALLBACK TestDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    g_dlg.messages.push_back(msg);
    switch (msg) {
    case WM_INITDIALOG:
        g_dlg.visibleAtInit = IsWindowVisible(hDlg) != 0;
        if (g_dlg.focusInInit) SetFocus(g_dlg.focusInInit);
        return g_dlg.initReturn;
    case WM_COMMAND: g_dlg.commands.push_back(wParam); return TRUE;
    // FALSE is returned whether or not the dialog was destroyed, so the platform's default
    // handling of WM_CLOSE runs in both cases.
    case WM_CLOSE:
        if (g_dlg.destroyOnClose) DestroyWindow(hDlg);
        return FALSE;
    }
    return FALSE;
}

class DialogTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // These globals outlive a single test, so what one test logged or set must be cleared
        // before the next.
        g_probe = {};
        g_dlg = {};
        g_probeDlgCode = 0;
        WNDCLASSW wc{};
        wc.lpfnWndProc = ProbeProc;
        wc.lpszClassName = u"Probe";
        RegisterClassW(&wc);
    }
    // A dialog with three probe controls: two tab stops around one that is not.
    TemplateBuilder ThreeProbes(DWORD style = WS_POPUP | WS_CAPTION | DS_SETFONT) {
        // The default style lacks WS_VISIBLE, so the dialog stays hidden until a test shows it.
        // The tests find the controls by the ids 11, 12 and 13, of which 12 is the one TAB must
        // skip.
        TemplateBuilder t(style, 100, 80, u"Probes");
        t.Item(u"Probe", 0, u"a", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 4, 4, 40, 12, 11)
            .Item(u"Probe", 0, u"b", WS_CHILD | WS_VISIBLE, 4, 20, 40, 12, 12)
            .Item(u"Probe", 0, u"c", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 4, 36, 40, 12, 13);
        return t;
    }
};

TEST_F(DialogTest, ParsesTheTemplateFieldByField) {
    TemplateBuilder t(0x80C80840, 147, 182, u"Murrelin");
    t.Item(nullptr, 0x0081, u"", 0x50810000, 7, 7, 83, 14, 1001).Item(u"SysListView32", 0, u"", 0x5081C801, 7, 36, 133, 139, 1006);
    DialogTemplate parsed;
    std::string error;
    // The default of 9 points and the face name are in the bytes because the style 0x80C80840
    // includes DS_SETFONT; the font checks below depend on that.
    ASSERT_TRUE(ParseDialogTemplate(t.Get(), t.Size(), &parsed, &error)) << error;
    EXPECT_EQ(parsed.style, 0x80C80840u);
    EXPECT_EQ(parsed.title, u"Murrelin");
    EXPECT_TRUE(parsed.hasFont);
    EXPECT_EQ(parsed.pointSize, 9);
    EXPECT_EQ(parsed.faceName.size(), 15u);
    ASSERT_EQ(parsed.items.size(), 2u);
    EXPECT_TRUE(parsed.items[0].windowClass.isOrdinal);
    EXPECT_EQ(parsed.items[0].windowClass.ordinal, 0x0081);
    EXPECT_EQ(parsed.items[1].windowClass.text, u"SysListView32");
    EXPECT_EQ(parsed.items[1].style, 0x5081C801u);
    EXPECT_EQ(parsed.items[1].cy, 139);
    // Cut short anywhere: a clear failure, never a read past the end.
    for (size_t n = 0; n < t.Size(); ++n) EXPECT_FALSE(ParseDialogTemplate(t.Get(), n, &parsed, &error)) << n;
}

TEST_F(DialogTest, InitDialogComesWhileTheFormIsHidden) {
    TemplateBuilder t = ThreeProbes();
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, TestDlgProc, 0);
    ASSERT_TRUE(dlg);
    ASSERT_FALSE(g_dlg.messages.empty());
    EXPECT_NE(std::find(g_dlg.messages.begin(), g_dlg.messages.end(), UINT(WM_INITDIALOG)), g_dlg.messages.end());
    EXPECT_FALSE(g_dlg.visibleAtInit);
    EXPECT_FALSE(IsWindowVisible(dlg));
    ShowWindow(dlg, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(dlg));
    DestroyWindow(dlg);
}

TEST_F(DialogTest, ControlsArePlacedInDialogUnits) {
    TemplateBuilder t = ThreeProbes();
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, TestDlgProc, 0);
    ASSERT_TRUE(dlg);
    SIZE base = DialogBaseUnits(PlatformFont(MulDiv(9, CurrentScreen().dpi, 72)));
    HWND c = GetDlgItem(dlg, 13);
    RECT r;
    GetWindowRect(c, &r);
    POINT origin{0, 0};
    ClientToScreen(dlg, &origin);
    EXPECT_EQ(r.left - origin.x, MulDiv(4, base.cx, 4));
    EXPECT_EQ(r.top - origin.y, MulDiv(36, base.cy, 8));
    EXPECT_EQ(r.right - r.left, MulDiv(40, base.cx, 4));
    EXPECT_EQ(r.bottom - r.top, MulDiv(12, base.cy, 8));
    DestroyWindow(dlg);
}

TEST_F(DialogTest, InitDialogResultDecidesTheFocus) {
    struct Case {
        BOOL initReturn;
        int focusIdInInit;  // 0: none
        int expectedFocusId;
    };
    const Case kCases[] = {
        {TRUE, 0, 11},    // TRUE: the first tab stop
        {FALSE, 0, 0},    // FALSE and nothing set: no focus
        {FALSE, 13, 13},  // FALSE: where the procedure put it
        {TRUE, 13, 11},   // TRUE overrides: the first tab stop
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.initReturn << " " << c.focusIdInInit);
        g_dlg = {};
        g_dlg.initReturn = c.initReturn;
        TemplateBuilder t = ThreeProbes();
        // The procedure cannot know the handle before creation: it finds the control by id.
        struct Finder {
            // The id arrives as lParam, the last argument of the creation call; 0 leaves the focus
            // alone. The result still comes from g_dlg, since a plain callback cannot capture the
            // case.
            static BOOL CALLBACK Proc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
                if (msg == WM_INITDIALOG && lParam) SetFocus(GetDlgItem(hDlg, int(lParam)));
                if (msg == WM_INITDIALOG) return g_dlg.initReturn;
                return FALSE;
            }
        };
        HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, Finder::Proc, c.focusIdInInit);
        ASSERT_TRUE(dlg);
        HWND focus = GetFocus();
        EXPECT_EQ(focus ? GetDlgCtrlID(focus) : 0, c.expectedFocusId);
        // Shown and activated, it keeps that focus.
        ShowWindow(dlg, SW_SHOW);
        focus = GetFocus();
        // A dialog left without focus gives it to its first tab stop once shown, so the case
        // FALSE, 0 goes from 0 to 11 here.
        EXPECT_EQ(focus ? GetDlgCtrlID(focus) : 0, c.expectedFocusId ? c.expectedFocusId : 11);
        DestroyWindow(dlg);
    }
}

TEST_F(DialogTest, TabMovesInTemplateOrderAndWraps) {
    g_dlg.initReturn = TRUE;
    TemplateBuilder t = ThreeProbes();
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, TestDlgProc, 0);
    ShowWindow(dlg, SW_SHOW);
    HWND a = GetDlgItem(dlg, 11), c = GetDlgItem(dlg, 13);
    ASSERT_EQ(GetFocus(), a);
    auto press = [&](UINT vk, bool shift) {
        PostKey(vk, KeyModifiers{shift, false});
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessageW(dlg, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
    };
    press(VK_TAB, false);
    EXPECT_EQ(GetFocus(), c);  // b is not a tab stop
    press(VK_TAB, false);
    EXPECT_EQ(GetFocus(), a);  // wraps around
    press(VK_TAB, true);
    EXPECT_EQ(GetFocus(), c);  // SHIFT+TAB goes back, wrapping
    // A control that wants TAB keeps it.
    g_probeDlgCode = DLGC_WANTTAB;
    press(VK_TAB, false);
    EXPECT_EQ(GetFocus(), c);
    DestroyWindow(dlg);
}

// The arrows move the focus within a group of controls (it starts at a control with WS_GROUP),
// skipping disabled ones, wrapping within the group; a control that wants the arrows keeps them.
TEST_F(DialogTest, ArrowsMoveWithinAGroup) {
    g_dlg.initReturn = TRUE;
    TemplateBuilder t(WS_POPUP | DS_SETFONT, 160, 100, u"Groups");
    // WS_GROUP is left out here and added to the first check box alone: the group is then 21 to
    // 24, and ends where 25 starts the next one.
    const DWORD check = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
    t.Item(nullptr, 0x0081, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 4, 4, 60, 12, 20)  // an edit
        .Item(nullptr, 0x0080, u"one", check | WS_GROUP, 4, 20, 60, 12, 21)
        .Item(nullptr, 0x0080, u"two", check, 4, 34, 60, 12, 22)
        .Item(nullptr, 0x0080, u"off", check | WS_DISABLED, 4, 48, 60, 12, 23)
        .Item(nullptr, 0x0080, u"four", check, 4, 62, 60, 12, 24)
        .Item(nullptr, 0x0080, u"next group", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 4, 76, 60, 12, 25);
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, TestDlgProc, 0);
    ASSERT_TRUE(dlg);
    ShowWindow(dlg, SW_SHOW);
    // Returns the id of the control that has the focus once the key has been handled.
    auto press = [&](UINT vk) {
        PostKey(vk, KeyModifiers{});
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessageW(dlg, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        return GetDlgCtrlID(GetFocus());
    };
    // The first tab stop is the edit, so the focus is put into the check box group by hand.
    SetFocus(GetDlgItem(dlg, 21));
    EXPECT_EQ(press(VK_DOWN), 22);
    EXPECT_EQ(press(VK_DOWN), 24);  // past the disabled one
    EXPECT_EQ(press(VK_RIGHT), 21);  // wraps within the group, never into the next
    EXPECT_EQ(press(VK_UP), 24);
    // Going back from 24 also passes over the disabled 23.
    EXPECT_EQ(press(VK_LEFT), 22);
    // TRUE asks for the previous control. The call only looks it up and does not move the focus.
    EXPECT_EQ(GetNextDlgGroupItem(dlg, GetDlgItem(dlg, 22), TRUE), GetDlgItem(dlg, 21));
    EXPECT_EQ(GetNextDlgGroupItem(dlg, GetDlgItem(dlg, 25), FALSE), GetDlgItem(dlg, 25));  // alone in its group
    SetFocus(GetDlgItem(dlg, 20));
    EXPECT_EQ(press(VK_DOWN), 20);  // the edit wants the arrows
    DestroyWindow(dlg);
}

TEST_F(DialogTest, EnterAndEscapeBecomeCommands) {
    struct Case {
        UINT vk;
        LRESULT dlgCode;
        WPARAM expected;  // 0: no command
    };
    const Case kCases[] = {
        {VK_RETURN, 0, MAKEWPARAM(IDOK, BN_CLICKED)},
        {VK_ESCAPE, 0, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
        {VK_RETURN, DLGC_WANTALLKEYS, 0},
        {VK_ESCAPE, DLGC_WANTALLKEYS, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.vk);
        g_dlg = {};
        // TRUE puts the focus on the first probe, so the key is aimed at a control whose dialog
        // code is the one under test.
        g_dlg.initReturn = TRUE;
        g_probeDlgCode = k.dlgCode;
        TemplateBuilder t = ThreeProbes();
        HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, TestDlgProc, 0);
        ShowWindow(dlg, SW_SHOW);
        PostKey(k.vk, {});
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessageW(dlg, &msg)) DispatchMessageW(&msg);
        if (k.expected) {
            // The template has no button with either id, so the command can only come from the
            // dialog's keyboard handling. The size is asserted first because the next line indexes
            // the list.
            ASSERT_EQ(g_dlg.commands.size(), 1u);
            EXPECT_EQ(g_dlg.commands[0], k.expected);
        } else {
            EXPECT_TRUE(g_dlg.commands.empty());
        }
        DestroyWindow(dlg);
    }
}

TEST_F(DialogTest, CloseLeftToThePlatformAsksTheDialogToCancel) {
    TemplateBuilder t = ThreeProbes();
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, TestDlgProc, 0);
    SendMessageW(dlg, WM_CLOSE, 0, 0);
    // The procedure answered FALSE to WM_CLOSE, and the default handling for a dialog does not
    // destroy it: the window must still be there, with the cancel waiting in the queue.
    EXPECT_TRUE(IsWindow(dlg));
    PumpMessages();
    ASSERT_EQ(g_dlg.commands.size(), 1u);
    EXPECT_EQ(LOWORD(g_dlg.commands[0]), IDCANCEL);
    DestroyWindow(dlg);

    // A dialog that destroys itself while closing never sees the posted cancel.
    g_dlg = {};
    g_dlg.destroyOnClose = true;
    dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, TestDlgProc, 0);
    SendMessageW(dlg, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(dlg));
    // The queue is drained before the check, since a cancel still waiting there would otherwise go
    // unnoticed.
    PumpMessages();
    EXPECT_TRUE(g_dlg.commands.empty());
}

TEST_F(DialogTest, DestroyTopDownNcDestroyBottomUp) {
    TemplateBuilder t = ThreeProbes();
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, TestDlgProc, 0);
    HWND a = GetDlgItem(dlg, 11), b = GetDlgItem(dlg, 12), c = GetDlgItem(dlg, 13);
    Recorder rec;
    DestroyWindow(dlg);
    EXPECT_SEQUENCE(rec, {{WM_DESTROY, dlg},
                          {WM_DESTROY, a},
                          {WM_DESTROY, b},
                          {WM_DESTROY, c},
                          {WM_NCDESTROY, a},
                          {WM_NCDESTROY, b},
                          {WM_NCDESTROY, c},
                          {WM_NCDESTROY, dlg}});
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_FALSE(IsWindow(a));
    // A destroyed handle is never given out again, and what is posted to it is dropped.
    EXPECT_FALSE(PostMessageW(dlg, WM_USER, 0, 0));
    HWND again = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, TestDlgProc, 0);
    EXPECT_NE(again, dlg);
    EXPECT_NE(again, a);
    DestroyWindow(again);
}

TEST_F(DialogTest, ModalDialogRunsUntilEndDialog) {
    TemplateBuilder t = ThreeProbes();
    struct Ender {
        static BOOL CALLBACK Proc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
            // The command is posted, not sent, so it is handled by the modal loop after
            // initialization has finished.
            if (msg == WM_INITDIALOG) PostMessageW(hDlg, WM_COMMAND, IDOK, 0);
            if (msg == WM_COMMAND) {
                // The second argument becomes the return value of DialogBoxIndirectParamW, which
                // is how 42 reaches the check below.
                EndDialog(hDlg, 42);
                return TRUE;
            }
            return FALSE;
        }
    };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, Ender::Proc, 0), 42);
}

}  // namespace
