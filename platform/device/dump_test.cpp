// The dump of windows made directly with the platform's calls, checked piece by piece.
#include "device/dump.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "testing/device_fixture.h"
#include "user/window_object.h"

namespace dev {
namespace {

// Builds real windows on a fixture device, takes one dump of them and looks for expected pieces of
// JSON in the text. The fixture fixes the clock, registers a bare window class and opens one popup
// form; each test hangs controls under that form, sets their state by messages and then calls
// DumpScreen. This window procedure adds nothing of its own, so what the dump says about the form
// comes from its creation arguments and default handling.
LRESULT CALLBACK PlainFormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class DumpTest : public testing::DeviceTest {
protected:
    // The clock has to be in the options before the base SetUp runs. The date picker test relies
    // on it: its expected time begins 2024-05-06 07:08 and stops before the seconds, so they are
    // not compared.
    void SetUp() override {
        SYSTEMTIME t{};
        t.wYear = 2024, t.wMonth = 5, t.wDay = 6, t.wHour = 7, t.wMinute = 8, t.wSecond = 9;
        options.clock = t;
        DeviceTest::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = PlainFormProc;
        wc.lpszClassName = u"DumpTestForm";
        // The result is not checked here, because a class that failed to register leaves the form
        // null at the assertion below.
        RegisterClassW(&wc);
        // A form whose client area starts at screen (0, 26), below the task bar.
        form = CreateWindowExW(0, u"DumpTestForm", u"Form", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr,
                               nullptr, nullptr);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the form
        // without checking it.
        ASSERT_TRUE(form);
    }
    // For a child window the menu argument carries the control id, widened through INT_PTR to
    // pointer size. The check is EXPECT because the fatal ASSERT macros only work in functions
    // returning void. Controls start at 0,0 with size 100 x 20; a test that needs another place
    // moves them.
    HWND Child(const char16_t* cls, const char16_t* text, DWORD style, int id, DWORD exStyle = 0) {
        HWND h = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 20, form,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        EXPECT_TRUE(h) << "class " << testing::Utf8(cls);
        return h;
    }
    // Each part is searched for on its own, so neither the order of the parts nor the text between
    // them is checked.
    static void ExpectParts(const std::string& dump, std::initializer_list<const char*> parts) {
        for (const char* part : parts) {
            SCOPED_TRACE(part);
            EXPECT_NE(dump.find(part), std::string::npos) << dump;
        }
    }
    HWND form = nullptr;
};

TEST_F(DumpTest, RectanglesAreRelativeToTheParentsClientOrigin) {
    // The style expected below is the sum of WS_CHILD 0x40000000, WS_VISIBLE 0x10000000 and
    // WS_BORDER 0x00800000, which is 0x50800000.
    HWND subject = Child(u"Edit", u"subject", WS_BORDER, 1001);
    MoveWindow(subject, 1, 1, 160, 20, FALSE);
    SetFocus(subject);
    std::string dump = DumpScreen();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The visible desktop is given by its edges (bottom 320), while window rectangles give origin
    // and size.
    EXPECT_EQ(dump.rfind(R"({"event":"dump","screen":{"width":240,"height":320,"dpi":96},"sip":{"flags":2,)"
                         R"("visibleDesktop":[0,26,240,320]},"focus":{"class":"Edit","id":1001},"liveFonts":0,)"
                         R"("windows":[{)",
                         0),
              0u)
        << dump;
    // The form has no parent, so it keeps its screen origin 0,26; the edit shows 1,1, not its
    // screen position 1,27. Its one-pixel border moves the client area to 2,2 and shrinks it to
    // 158 x 18. Only the first digit of the form's style is compared.
    ExpectParts(dump, {
                          R"({"class":"DumpTestForm","id":0,"text":"Form","style":"0x9)",
                          R"("exStyle":"0x00000000","visible":true,"enabled":true,"focused":false,)"
                          R"("rect":[0,26,240,268],"client":[0,26,240,268],"children":[{"class":"Edit","id":1001,)",
                          R"("text":"subject","style":"0x50800000",)",
                          R"("visible":true,"enabled":true,"focused":true,"rect":[1,1,160,20],"client":[2,2,158,18],)"
                          R"("children":[]})",
                      });
}

TEST_F(DumpTest, ControlsShowTheirOwnState) {
    HWND check = Child(u"Button", u"Flag", BS_AUTOCHECKBOX, 1002);
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    HWND combo = Child(u"ComboBox", u"", CBS_DROPDOWN, 1003);
    // The quotes inside the item check the JSON escaping: the dump must hold a backslash before
    // each.
    SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(u"one \"1\""));
    SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(u"two"));
    // This text matches neither item, so editText cannot have been taken from the list.
    SetWindowTextW(combo, u"typed");
    SetFocus(combo);
    std::string dump = DumpScreen();
    ExpectParts(dump, {
                          R"("focus":{"class":"ComboBox","id":1003},)",  // the edit field inside counts as the box
                          R"("class":"Button","id":1002,"text":"Flag",)",
                          R"("checked":1,"children":[]})",
                          R"("class":"ComboBox","id":1003,)",
                          R"("items":["one \"1\"","two"],"editText":"typed","itemHeight":)",
                      });
}

TEST_F(DumpTest, ListViewAndDatePicker) {
    // The list view and date picker classes must be registered before a window of either can be
    // created.
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_DATE_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    HWND list = Child(u"SysListView32", u"", LVS_REPORT, 1004);
    MoveWindow(list, 0, 40, 200, 100, FALSE);
    // A zero mask in wParam applies the whole style value; full row select is 0x20, hence
    // 0x00000020 in the dump.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 120;
    col.pszText = const_cast<LPWSTR>(u"Subject");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, LPARAM(&col));
    col.cx = 60;
    col.pszText = const_cast<LPWSTR>(u"Due");
    SendMessageW(list, LVM_INSERTCOLUMNW, 1, LPARAM(&col));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.pszText = const_cast<LPWSTR>(u"Buy milk");
    // A negative value shows that the parameter is written as a signed number.
    item.lParam = LPARAM(-5);
    SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
    LVITEMW sub{};
    // Setting text needs no mask: the row comes from wParam and the column from iSubItem. The row
    // must already exist.
    sub.iSubItem = 1;
    sub.pszText = const_cast<LPWSTR>(u"5/6");
    SendMessageW(list, LVM_SETITEMTEXTW, 0, LPARAM(&sub));
    LVITEMW state{};
    // Only bits in the mask change, so the row becomes selected without becoming focused.
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, LPARAM(&state));
    Child(u"SysDateTimePick32", u"", 0, 1005);

    // Nothing has been painted yet, so both row colours are expected to be null.
    std::string before = DumpScreen();
    ExpectParts(before, {
                            R"("class":"SysListView32","id":1004,)",
                            R"("extendedStyle":"0x00000020","columns":[{"text":"Subject","width":120},{"text":"Due","width":60}],)",
                            R"("rows":[{"texts":["Buy milk","5/6"],"param":-5,"rect":[)",
                            R"("selected":true,"focused":false,"textColor":null,"backColor":null}],)",
                            R"("class":"SysHeader32",)",
                            R"("class":"SysDateTimePick32","id":1005,)",
                            R"("time":"2024-05-06 07:08:)",
                        });
    PumpMessages();  // paints: the row's colours are now known
    std::string after = DumpScreen();
    ExpectParts(after, {R"("selected":true,"focused":false,"textColor":"#)"});
    EXPECT_EQ(after.find(R"("textColor":null)"), std::string::npos) << after;
}

}  // namespace
}  // namespace dev
