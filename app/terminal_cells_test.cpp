// The terminal's cells against the device's own screen, for the screens that matter: every word
// the cells show is one the window under it has (its text, its rows, its items), so that nothing
// is left over from a window that is covered or gone; and every control's text shows in the
// cells over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program_test_support.h"
#include "device/dump.h"
#include "device/frontend.h"
#include "gdi/cell_display.h"
#include "kernel/unicode.h"
#include "shell/shell_state.h"
#include "user/message_box.h"
#include "user/window_object.h"

using namespace dev;
using namespace dev::testing;

namespace {

constexpr int kTextBufferSize = 512;

bool IsWordCharacter(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c >= 0x3000;
}

std::u16string TextOfWindow(HWND w) {
    WCHAR buffer[kTextBufferSize] = {};
    GetWindowTextW(w, buffer, kTextBufferSize);
    return buffer;
}

std::u16string ClassOf(HWND w) {
    WCHAR buffer[kTextBufferSize] = {};
    GetClassNameW(w, buffer, kTextBufferSize);
    return buffer;
}

// Every quoted text of the dump: what the chrome (the task bar, the menu bar and its menus, the
// input panel) may show, as the dump tells it.
std::vector<std::u16string> DumpTexts() {
    const std::string dump = DumpScreen();
    std::vector<std::u16string> texts;
    for (size_t at = dump.find('"'); at != std::string::npos; at = dump.find('"', at + 1)) {
        size_t end = at + 1;
        std::string text;
        while (end < dump.size() && dump[end] != '"') {
            if (dump[end] == '\\' && end + 1 < dump.size()) ++end;
            text += dump[end++];
        }
        std::u16string decoded;
        if (DecodeUtf8(text, decoded)) texts.push_back(decoded);
        at = end;
    }
    return texts;
}

std::u16string g_boxText;  // the open message box's text

// What the window under a screen point draws there: its text, the row under the point of a
// list, the entries of a list box; for the chrome, the texts the dump gives.
std::vector<std::u16string> TextsAt(HWND w, POINT screen) {
    const std::u16string cls = ClassOf(w);
    std::vector<std::u16string> texts{TextOfWindow(w)};
    if (cls == u"SysListView32") {
        LVHITTESTINFO hit{};
        hit.pt = screen;
        ScreenToClient(w, &hit.pt);
        const int row = int(SendMessageW(w, LVM_HITTEST, 0, LPARAM(&hit)));
        for (int column = 0; row >= 0 && column < 4; ++column) {
            std::string text = RowText(w, row, column);
            std::u16string decoded;
            if (DecodeUtf8(text, decoded)) texts.push_back(decoded);
        }
    } else if (cls == u"MenuBar" || cls == u"TaskBar" || cls == u"SipPanel" || cls == u"#32768" ||
               cls == u"SysMonthCal32" ||
               cls == u"ComboLBox" || cls == u"PopupMenu" || cls == u"MessageBox") {
        for (std::u16string& t : DumpTexts()) texts.push_back(std::move(t));
        if (cls == u"SipPanel")  // each key's label
            for (char16_t c = u'!'; c < 0x7F; ++c) texts.push_back(std::u16string(1, c));
        if (cls == u"MessageBox") {
            texts.push_back(g_boxText);
            for (const char16_t* button : {u"OK", u"Cancel", u"Yes", u"No", u"Abort", u"Retry", u"Ignore"}) texts.push_back(button);
        }
        if (cls == u"SysMonthCal32") {
            std::u16string days;
            for (int d = 1; d <= 31; ++d) {
                const std::string number = std::to_string(d);
                days += u" " + std::u16string(number.begin(), number.end());
            }
            texts.push_back(days + u" ");
            texts.push_back(u"Today");
        }
    }
    return texts;
}

int ListRowOf(HWND list, const char* subject) {
    const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (RowText(list, i, 0) == subject) return i;
    ADD_FAILURE() << "no row " << subject;
    return 0;
}

std::u32string CellsOf(const CellFrame& f, int row, int from = 0, int to = -1) {
    std::u32string s;
    for (int c = from; c < (to < 0 ? f.columns : to); ++c)
        if (char32_t ch = f.At(c, row).ch) s += ch;
    return s;
}

std::string Narrow(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) AppendUtf8(out, c);
    return out;
}

// Every word in the cells is a part of what the window under its middle shows.
void ExpectEveryWordBelongsToTheWindowUnderIt(const CellDisplay& display, const CellFrame& f) {
    for (int row = 0; row < f.rows; ++row) {
        for (int c = 0; c < f.columns;) {
            if (!IsWordCharacter(f.At(c, row).ch)) {
                ++c;
                continue;
            }
            int end = c;
            std::u32string word;
            while (end < f.columns && (IsWordCharacter(f.At(end, row).ch) || f.At(end, row).ch == 0)) {
                if (f.At(end, row).ch) word += f.At(end, row).ch;
                ++end;
            }
            const POINT p = display.PixelOfCell((c + end - 1) / 2, row);
            HWND under = WindowFromPoint(p);
            std::string utf8 = Narrow(word);
            bool found = false;
            for (const std::u16string& text : TextsAt(under, p)) {
                std::string t = Utf8(text.c_str());
                if (t.find(utf8) != std::string::npos) found = true;
            }
            EXPECT_TRUE(found) << "the word \"" << utf8 << "\" in row " << row << " at column " << c
                               << " is not drawn by the window under it (" << Utf8(ClassOf(under).c_str()) << " \""
                               << Utf8(TextOfWindow(under).c_str()) << "\"):\n"
                               << Narrow(CellsOf(f, row));
            c = end;
        }
    }
}

// Each visible button, label, edit box and date field of the form shows its text's first word
// in the cells over it.
void ExpectEveryControlsTextShows(const CellDisplay& display, const CellFrame& f, HWND form) {
    std::vector<HWND> controls;
    std::function<void(HWND)> collect = [&](HWND parent) {
        for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (IsWindowVisible(c)) controls.push_back(c);
            collect(c);
        }
    };
    collect(form);
    for (HWND c : controls) {
        const std::u16string cls = ClassOf(c);
        if (cls != u"Button" && cls != u"Static" && cls != u"Edit" && cls != u"SysDateTimePick32") continue;
        std::string text = Utf8(TextOfWindow(c).c_str());
        const size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        std::string word = text.substr(first, text.find_first_of(" /", first) - first);
        if (word.size() > 4) word = word.substr(0, 4);  // a narrow control may cut it
        RECT r{};
        GetWindowRect(c, &r);
        if (WindowFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}) != c) continue;  // covered
        std::string shown;
        const int r0 = display.RowOfPixel(r.top), r1 = display.RowOfPixel(r.bottom - 1);
        for (int row = r0; row <= r1 && row < f.rows; ++row)
            shown += Narrow(CellsOf(f, row, std::max(0, int(r.left) / display.cellWidth() - 1),
                                  std::min(f.columns, int(r.right + display.cellWidth() - 1) / display.cellWidth() + 1))) +
                     "\n";
        EXPECT_NE(shown.find(word), std::string::npos)
            << Utf8(cls.c_str()) << " \"" << text << "\" does not show in the cells over it:\n" << shown;
    }
}

struct Screen {
    const char* name;
    std::function<void(ProgramRun&)> reach;  // the step that brings the screen up
};

class TerminalCells : public ::testing::Test {
protected:
    void Check(ProgramRun& run, const char* name) {
        SCOPED_TRACE(name);
        checked.push_back(name);
        g_boxText = boxText;
        const CellFrame f = display->Compose();
        if (getenv("CELLS_DEBUG")) {
            for (int r = 0; r < f.rows; ++r) printf("%s\n", Narrow(CellsOf(f, r)).c_str());
            WriteScreenshotPng(std::string("/tmp/cells-") + std::to_string(checked.size()) + ".png", nullptr);
        }
        ExpectEveryWordBelongsToTheWindowUnderIt(*display, f);
        HWND active = GetActiveWindow();
        ExpectEveryControlsTextShows(*display, f, active ? active : run.Form());
    }
    std::unique_ptr<CellDisplay> display;
    std::vector<std::string> checked;
    std::u16string boxText;
};

TEST_F(TerminalCells, EveryScreenShowsWhatItsWindowsDraw) {
    DeviceOptions options;
    SYSTEMTIME now{};
    now.wYear = 2026, now.wMonth = 12, now.wDay = 21, now.wHour = 10;
    options.clock = now;
    ProgramRun run = NewProgramRun(options);
    run.WriteSettings("DefaultViewComplete=TRUE\r\nViewDueDate=TRUE\r\n");
    SeedStore(run.StorePath(), {Task(1, u"Buy milk", u"Home", Day(2026, 12, 20)),
                                Task(2, u"Water plants", u"Home", Day(2026, 12, 28)),
                                Task(3, u"Pay rent", u"Home", Day(2026, 12, 1), true), Task(4, u"Book flights", u"Work")});
    run.BeforeStart([&] {
        const SIZE cell = TerminalCellSize(CurrentScreen().dpi);
        display = std::make_unique<CellDisplay>(int(cell.cx), int(cell.cy));
        // A box stays up as a window; its text is what it draws.
        SetMessageBoxAnswerer([this](const MessageBoxRecord& box) {
            boxText = box.text;
            return 0;
        });
    });
    auto list = [&] { return GetDlgItem(run.Form(), IDC_TASKLIST); };
    auto rowRect = [&](const char* subject) {
        RECT r{};
        r.left = LVIR_BOUNDS;
        SendMessageW(list(), LVM_GETITEMRECT, WPARAM(ListRowOf(list(), subject)), LPARAM(&r));
        POINT a{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(list(), &a);
        return a;
    };
    run.Step([&] { Check(run, "the list with rows of each kind"); });
    run.Step([&] {
        SendDlgItemMessageW(run.Form(), IDC_DEADLINE, BM_SETCHECK, BST_CHECKED, 0);
        InvalidateRect(GetDlgItem(run.Form(), IDC_DEADLINE), nullptr, TRUE);
        PostTap(rowRect(" Buy milk"));
    });
    run.Step([&] {
        Check(run, "a row selected, a check box ticked");
        PressSoftKey(0);
    });
    run.Step([&] {
        Check(run, "the open menu");
        PostKey(VK_ESCAPE, {});
    });
    run.Step([&] { PostMessageW(run.Form(), WM_COMMAND, IDM_VERINFO, 0); });
    run.Step([&] {
        ASSERT_TRUE(OpenMessageBoxType());
        Check(run, "a message box");
        AnswerOpenMessageBox(DefaultMessageBoxButton(*OpenMessageBoxType()));
    });
    run.Step([&] { PostMessageW(run.Form(), WM_COMMAND, IDM_DETAILS, 0); });
    run.Step([&] {
        Check(run, "the task form");
        // The due date's picker drops its calendar with a tap on its button.
        HWND form = GetActiveWindow();
        HWND picker = nullptr;
        for (HWND c = GetWindow(form, GW_CHILD); c && !picker; c = GetWindow(c, GW_HWNDNEXT))
            if (ClassOf(c) == u"SysDateTimePick32" && IsWindowEnabled(c)) picker = c;
        ASSERT_TRUE(picker);
        RECT r{};
        GetWindowRect(picker, &r);
        PostTap(POINT{r.right - 4, (r.top + r.bottom) / 2});
    });
    run.Step([&] {
        Check(run, "the date picker open");
        PostKey(VK_ESCAPE, {});
    });
    run.Step([&] { PostKey(VK_ESCAPE, {}); });  // the task form closes
    run.Step([&] {
        Check(run, "the list again, after the form");
        SetSipShown(true);
    });
    run.Step([&] {
        Check(run, "the input panel");
        SetSipShown(false);
        RotateScreen();
    });
    run.Step([&] { Check(run, "a rotated screen"); });
    EXPECT_EQ(run.Run(), 0);
    SetMessageBoxAnswerer({});
    EXPECT_EQ(checked.size(), 9u) << "every screen was reached";
}

}  // namespace
