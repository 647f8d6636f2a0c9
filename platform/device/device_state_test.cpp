// A start of the device begins from the same state whatever the previous one left: every
// subsystem's state goes back to its first value, with no reset of its own to call, and no
// handle from before names anything made after.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "kernel/device_state.h"
#include "kernel/faults.h"
#include "testing/device_fixture.h"
#include "user/message_box.h"
#include "user/window_object.h"

namespace dev::testing {
namespace {

TEST(DeviceStates, EachGoesBackLastMadeFirst) {
    struct Counted {
        int value = 7;
    };
    static DeviceState<Counted> first;
    static DeviceState<std::string> second;
    first->value = 42;
    *second = "left over";
    ResetDeviceStates();
    EXPECT_EQ(first->value, 7);
    EXPECT_EQ(*second, "");
}

class DeviceStartTest : public DeviceTest {};

TEST_F(DeviceStartTest, NothingOfTheLastStartIsLeft) {
    HWND window = CreateWindowExW(0, u"Static", u"before", WS_POPUP | WS_VISIBLE, 0, 0, 50, 20, nullptr, nullptr,
                                  nullptr, nullptr);
    HMENU menu = CreatePopupMenu();
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_TRUE(window && menu && brush);
    SetFault("logon", true);
    QueueMessageBoxAnswer(IDCANCEL);
    ASSERT_TRUE(CreateCaret(window, nullptr, 1, 10));
    ASSERT_TRUE(OpenClipboard(window));
    EmptyClipboard();
    CloseClipboard();

    Restart();

    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsMenu(menu));
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_FALSE(FaultActive("logon"));
    EXPECT_EQ(QueuedMessageBoxAnswers(), 0u);
    POINT caret{};
    EXPECT_FALSE(GetCaretPos(&caret)) << "no caret";
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    HWND after = CreateWindowExW(0, u"Static", u"after", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    HMENU menuAfter = CreatePopupMenu();
    HBRUSH brushAfter = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_NE(after, window);
    EXPECT_NE(menuAfter, menu);
    EXPECT_NE(brushAfter, brush);
}

}  // namespace
}  // namespace dev::testing
