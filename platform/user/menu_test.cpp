// Menus: the menu template of the test resources, items by command and by position, handles, and
// the popup menu window chosen from by keys, taps and the automation host.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/module.h"
#include "testing/device_fixture.h"
#include "user/menu_object.h"
#include "user/window_object.h"

// Checks the menu functions through the handles a program would use, on menus loaded from the
// embedded test resources or built item by item. The fixture registers those resources as a module
// and opens a form that owns the popups and records the commands it receives. Tracking a popup
// blocks until it closes, so those tests hand over their input beforehand as steps that run while
// the popup is open. What a step sees is kept in locals and checked once the call has returned and
// the popup window is gone.
extern "C" const unsigned char platform_test_resources[];
extern "C" const size_t platform_test_resources_size;

using namespace dev;
using namespace dev::testing;

namespace {

// Command ids in the order the form received them. It outlives each test, so SetUp must empty it
// or one test's commands would show up in the next.
std::vector<UINT> g_commands;

LRESULT CALLBACK CommandProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) g_commands.push_back(LOWORD(wParam));
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::u16string ItemText(HMENU menu, UINT item, BOOL byPosition) {
    WCHAR buffer[64] = {};
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_TYPE;
    mii.dwTypeData = buffer;
    mii.cch = 64;
    if (!GetMenuItemInfoW(menu, item, byPosition, &mii)) return u"<none>";
    return buffer;
}

class MenuTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        g_commands.clear();
        module = RegisterModule("/tmp/menu_test", platform_test_resources, platform_test_resources_size);
        WNDCLASSW wc{};
        wc.lpfnWndProc = CommandProc;
        wc.lpszClassName = u"MenuTestForm";
        RegisterClassW(&wc);
        // The form covers y 26 to 294, so the popup point (20, 290) used below lies inside it and
        // the tap at (230, 5) lies above it.
        form = CreateWindowExW(0, u"MenuTestForm", u"Form", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr,
                               nullptr, nullptr);
    }
    HINSTANCE module = nullptr;
    HWND form = nullptr;
};

TEST_F(MenuTest, LoadsTheTemplatesPopupAndCommand) {
    ASSERT_NE(module, nullptr);
    // Counts are compared with this baseline, so menus already alive don't matter.
    int before = LiveMenuCount();
    HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(200));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(LiveMenuCount(), before + 2);  // the bar's menu and its popup
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetMenuItemID(menu, 0), UINT(-1));  // a popup item has no command
    EXPECT_EQ(GetMenuItemID(menu, 1), 40008u);
    EXPECT_EQ(ItemText(menu, 0, TRUE), u"Menu");
    EXPECT_EQ(ItemText(menu, 1, TRUE), u"Complete");
    ASSERT_EQ(GetMenuItemCount(popup), 3);
    const char16_t* texts[] = {u"Add", u"Details", u"Refresh"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GetMenuItemID(popup, i), UINT(40001 + i));
        EXPECT_EQ(ItemText(popup, UINT(i), TRUE), texts[i]);
    }
    EXPECT_EQ(LoadMenuW(module, MAKEINTRESOURCEW(999)), nullptr);

    // Destroying the menu destroys its popup; stale handles stay rejected.
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_EQ(LiveMenuCount(), before);
    EXPECT_FALSE(IsMenu(popup));
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_EQ(GetMenuItemCount(menu), -1);
    // A new menu must not get the value of a destroyed one, or a stale handle kept somewhere would
    // suddenly refer to it.
    HMENU again = CreatePopupMenu();
    EXPECT_NE(again, menu);
    EXPECT_NE(again, popup);
    DestroyMenu(again);
}

TEST_F(MenuTest, ItemInfoChangesByCommandAndPosition) {
    HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(200));
    ASSERT_NE(menu, nullptr);
    HMENU popup = GetSubMenu(menu, 0);
    struct InfoCase {
        HMENU setOn;
        UINT item;
        BOOL byPosition;
        const char16_t* text;
        UINT commandRead;  // read back by command from the bar's menu (searching the popup)
    };
    const InfoCase kCases[] = {
        {menu, 40003, FALSE, u"Reload", 40003},    // by command on the bar's menu: found in its popup
        {popup, 40002, FALSE, u"Open", 40002},     // by command on the popup itself
        {popup, 0, TRUE, u"New task", 40001},      // by position in the popup
        {menu, 1, TRUE, u"Uncomplete", 40008},     // by position in the bar's menu
    };
    for (const InfoCase& c : kCases) {
        SCOPED_TRACE(Utf8(c.text));
        MENUITEMINFOW set{};
        set.cbSize = sizeof set;
        set.fMask = MIIM_TYPE;
        set.fType = MFT_STRING;
        std::u16string text = c.text;
        set.dwTypeData = text.data();
        ASSERT_TRUE(SetMenuItemInfoW(c.setOn, c.item, c.byPosition, &set));
        text.assign(text.size(), u'x');  // the menu keeps its own copy
        EXPECT_EQ(ItemText(menu, c.commandRead, FALSE), c.text);
        EXPECT_EQ(ItemText(c.setOn, c.item, c.byPosition), c.text);
    }
    EXPECT_EQ(ItemText(popup, 2, TRUE), u"Reload");

    // Reading: a null buffer asks for the length; a short buffer gets what fits, terminated.
    MENUITEMINFOW get{};
    get.cbSize = sizeof get;
    get.fMask = MIIM_TYPE | MIIM_ID | MIIM_STATE | MIIM_SUBMENU;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 40003, FALSE, &get));
    EXPECT_EQ(get.cch, 6u);
    EXPECT_EQ(get.wID, 40003u);
    EXPECT_EQ(get.hSubMenu, nullptr);
    WCHAR small[4];
    get.dwTypeData = small;
    get.cch = 4;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 40003, FALSE, &get));
    EXPECT_EQ(std::u16string(small), u"Rel");
    get.fMask = MIIM_SUBMENU;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &get));
    EXPECT_EQ(get.hSubMenu, popup);

    // The record's size must be this platform's own; an unknown item fails.
    MENUITEMINFOW wrong = get;
    wrong.cbSize = 44;
    EXPECT_FALSE(GetMenuItemInfoW(menu, 40003, FALSE, &wrong));
    EXPECT_FALSE(SetMenuItemInfoW(menu, 40003, FALSE, &wrong));
    EXPECT_FALSE(GetMenuItemInfoW(menu, 40077, FALSE, &get));
    EXPECT_FALSE(GetMenuItemInfoW(menu, 5, TRUE, &get));
    DestroyMenu(menu);
}

TEST_F(MenuTest, ItemsAreAddedRemovedEnabledAndChecked) {
    HMENU popup = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(popup, MF_STRING, 10, u"Ten"));
    ASSERT_TRUE(AppendMenuW(popup, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuW(popup, MF_STRING, 30, u"Thirty"));
    ASSERT_TRUE(InsertMenuW(popup, 30, MF_BYCOMMAND | MF_STRING, 20, u"Twenty"));  // before 30
    ASSERT_TRUE(InsertMenuW(popup, 0, MF_BYPOSITION | MF_STRING, 5, u"Five"));
    // The appends give 10, 0, 30; inserting 20 before command 30 gives 10, 0, 20, 30; inserting 5
    // at position 0 moves everything down by one.
    const UINT kIds[] = {5, 10, 0, 20, 30};
    ASSERT_EQ(GetMenuItemCount(popup), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GetMenuItemID(popup, i), kIds[i]) << i;

    // The return value is the state before the call, so the second call reports the graying done
    // by the first. An unknown command gives -1.
    EXPECT_EQ(EnableMenuItem(popup, 20, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(EnableMenuItem(popup, 20, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(popup, 99, MF_BYCOMMAND | MF_ENABLED), -1);
    // Position 1 holds command 10 since 5 was put in front, which is why the state is read back
    // from 10 below.
    EXPECT_EQ(CheckMenuItem(popup, 1, MF_BYPOSITION | MF_CHECKED), DWORD(MF_UNCHECKED));
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfoW(popup, 10, FALSE, &mii));
    EXPECT_EQ(mii.fState, UINT(MFS_CHECKED));

    HMENU inner = CreatePopupMenu();
    AppendMenuW(inner, MF_STRING, 77, u"Inner");
    ASSERT_TRUE(AppendMenuW(popup, MF_POPUP, UINT_PTR(inner), u"More"));
    // Taken with the submenu alive and attached, so deleting its item must lower the count by
    // exactly one.
    int live = LiveMenuCount();
    EXPECT_TRUE(RemoveMenu(popup, 5, MF_BYPOSITION));  // removing keeps the submenu
    EXPECT_TRUE(IsMenu(inner));
    ASSERT_TRUE(AppendMenuW(popup, MF_POPUP, UINT_PTR(inner), u"More"));
    EXPECT_TRUE(DeleteMenu(popup, 5, MF_BYPOSITION));  // deleting destroys it
    EXPECT_FALSE(IsMenu(inner));
    EXPECT_EQ(LiveMenuCount(), live - 1);
    EXPECT_TRUE(DeleteMenu(popup, 10, MF_BYCOMMAND));
    EXPECT_FALSE(DeleteMenu(popup, 10, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(popup), 4);
    DestroyMenu(popup);
}

TEST_F(MenuTest, APopupIsChosenFromByKeysTapsAndByText) {
    HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(200));
    HMENU popup = GetSubMenu(menu, 0);
    // Graying the middle item gives the arrow keys something to skip and the taps something that
    // must not be chosen.
    EnableMenuItem(popup, 40002, MF_BYCOMMAND | MF_GRAYED);
    struct ChoiceCase {
        const char* name;
        std::function<void()> step;
        UINT expected;
    };
    // The returned step holds its own copy of the key list, because it runs later, when the
    // argument is gone.
    auto keys = [](std::vector<UINT> vks) {
        return [vks] {
            for (UINT vk : vks) PostKey(vk, KeyModifiers{});
        };
    };
    // The popup is measured inside the step, as it has no window before then. The sum takes off 2
    // pixels at top and bottom and splits the rest among three items: at a height of 64 each gets
    // 20, and index 1 is tapped at 2 + 20 + 10 = 32 below the top.
    auto tapItem = [](int index) {
        return [index] {
            RECT r;
            GetWindowRect(OpenPopupMenu(), &r);
            int itemHeight = (r.bottom - r.top - 4) / 3;
            PostTap(POINT{r.left + 10, r.top + 2 + itemHeight * index + itemHeight / 2});
        };
    };
    // Returns the point at once instead of a step, so it may be called only while a popup is open.
    auto itemPoint = [](int index) {
        RECT r;
        GetWindowRect(OpenPopupMenu(), &r);
        int itemHeight = (r.bottom - r.top - 4) / 3;
        return POINT{r.left + 10, r.top + 2 + itemHeight * index + itemHeight / 2};
    };
    const ChoiceCase kCases[] = {
        {"a drag onto an item from outside",
         [itemPoint] {
             PostStylusMove(itemPoint(2));
             PostStylusUp(itemPoint(2));
         },
         40003},
        {"a lift alone (the opening tap's) chooses nothing",
         [itemPoint] { PostStylusUp(itemPoint(0)); PostKey(VK_ESCAPE, KeyModifiers{}); }, 0},
        {"ENTER with nothing highlighted, then ESCAPE", keys({VK_RETURN, VK_ESCAPE}), 0},
        {"DOWN DOWN skips the grayed item", keys({VK_DOWN, VK_DOWN, VK_RETURN}), 40003},
        {"UP wraps to the last item", keys({VK_UP, VK_RETURN}), 40003},
        {"DOWN then UP goes round from the first to the last", keys({VK_DOWN, VK_UP, VK_RETURN}), 40003},
        {"a tap on the first item", tapItem(0), 40001},
        {"a tap on the grayed item, then outside",
         [tapItem] {
             // The tap on the grayed item must leave the menu open; the tap outside is what then
             // ends it with 0.
             tapItem(1)();
             PostTap(POINT{230, 5});
         },
         0},
        {"the automation chooses by text", [] { ChooseOpenPopupItem(u"Refresh"); }, 40003},
        {"the automation cancels", [] { CancelOpenPopupMenu(); }, 0},
    };
    for (const ChoiceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        HWND seenOpen = nullptr;
        RECT seenRect{};
        StepInput input({[&] {
                             seenOpen = OpenPopupMenu();
                             GetWindowRect(seenOpen, &seenRect);
                             c.step();
                         },
                         [] {}, [] {}});
        HWND focusBefore = GetFocus();
        // TPM_RETURNCMD makes the chosen id the return value, with 0 for a cancelled menu. The
        // call comes back only after the step's input has closed the popup.
        UINT chosen = TrackPopupMenuEx(popup, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_BOTTOMALIGN, 20, 290, form, nullptr);
        EXPECT_EQ(chosen, c.expected);
        // Stays null if the step never ran, in which case the position checks below would mean
        // nothing.
        ASSERT_NE(seenOpen, nullptr);
        EXPECT_EQ(seenRect.left, 20);  // the bottom-left corner at the point
        EXPECT_EQ(seenRect.bottom, 290);
        EXPECT_EQ(OpenPopupMenu(), nullptr);
        EXPECT_FALSE(IsWindow(seenOpen));
        EXPECT_EQ(GetFocus(), focusBefore);  // the menu never took the focus
    }
    DestroyMenu(menu);
}

TEST_F(MenuTest, TrackPopupMenuPostsTheChoice) {
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 501, u"First");
    AppendMenuW(popup, MF_STRING, 502, u"Second");
    RECT seen{};
    StepInput input({[&] {
        GetWindowRect(OpenPopupMenu(), &seen);
        ChooseOpenPopupItem(u"Second");
    }});
    // Asked to open past the bottom-right corner: moved back onto the screen.
    EXPECT_TRUE(TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN, 235, 315, 0, form, nullptr));
    EXPECT_EQ(seen.right, 240);
    EXPECT_EQ(seen.bottom, 320);
    EXPECT_TRUE(g_commands.empty());  // posted: it arrives from the loop
    PumpMessages();
    EXPECT_EQ(g_commands, std::vector<UINT>{502});
    // No input at all: the menu is cancelled.
    SetInputSource(nullptr);
    EXPECT_EQ(TrackPopupMenuEx(popup, TPM_RETURNCMD, 10, 10, form, nullptr), 0);
    DestroyMenu(popup);
}

}  // namespace
