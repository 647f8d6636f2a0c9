// The header control: its items, their widths and captions.
#include <commctrl.h>

#include "controls/controls.h"
#include "controls/listview.h"
#include "testing/device_fixture.h"
#include "user/window_object.h"

namespace dev::testing {
namespace {

// Each test gets its own empty header, created as a popup without a parent, so messages go
// straight to the control and its repaints have no list view to invalidate.
class HeaderTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The class must exist before CreateWindowExW names it; registering again for a later test
        // does nothing once the class is found.
        RegisterHeaderClass();
        top = CreateWindowExW(0, WC_HEADERW, u"", WS_POPUP | WS_VISIBLE, 0, 40, 200, 20, nullptr, nullptr, nullptr,
                              nullptr);
        ASSERT_NE(top, nullptr);
    }
    // Returns the index the item landed at, which may differ from `at`; format and lParam stay at
    // their defaults because the mask leaves them out.
    int Insert(int at, const char16_t* text, int width) {
        HDITEMW hdi{};
        hdi.mask = HDI_TEXT | HDI_WIDTH;
        hdi.pszText = const_cast<LPWSTR>(text);
        hdi.cxy = width;
        return int(SendMessageW(top, HDM_INSERTITEMW, WPARAM(at), LPARAM(&hdi)));
    }
    HWND top = nullptr;
};

TEST_F(HeaderTest, ItemsInsertReadBackAndDelete) {
    EXPECT_EQ(SendMessageW(top, HDM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(Insert(0, u"Subject", 120), 0);
    EXPECT_EQ(Insert(50, u"Due", 60), 1);  // clamped to the count
    // Inserting at 1 pushes "Due" to index 2, and a zero-width item still counts.
    EXPECT_EQ(Insert(1, u"Oid", 0), 1);
    EXPECT_EQ(SendMessageW(top, HDM_GETITEMCOUNT, 0, 0), 3);

    struct ItemCase {
        int index;
        int cch;
        const char16_t* text;
        int width;
    };
    // With cch 4, min(7, 3) = 3 characters are copied before the terminator.
    const ItemCase kCases[] = {
        {0, 32, u"Subject", 120},
        {0, 4, u"Sub", 120},  // cut to the buffer, terminated
        {1, 32, u"Oid", 0},
        {2, 32, u"Due", 60},
    };
    for (const ItemCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "item " << c.index << " cch " << c.cch);
        WCHAR buf[32];
        HDITEMW hdi{};
        hdi.mask = HDI_TEXT | HDI_WIDTH;
        hdi.pszText = buf;
        hdi.cchTextMax = c.cch;
        EXPECT_TRUE(SendMessageW(top, HDM_GETITEMW, c.index, LPARAM(&hdi)));
        EXPECT_EQ(std::u16string(buf), std::u16string(c.text));
        EXPECT_EQ(hdi.cxy, c.width);
    }

    HDITEMW set{};
    set.mask = HDI_WIDTH;
    set.cxy = 33;
    EXPECT_TRUE(SendMessageW(top, HDM_SETITEMW, 2, LPARAM(&set)));
    // Index 3 equals the count: setting rejects it, where inserting would clamp.
    EXPECT_FALSE(SendMessageW(top, HDM_SETITEMW, 3, LPARAM(&set)));
    // Asserted, since the next lines dereference the pointer.
    ASSERT_NE(HeaderItemsOf(top), nullptr);
    EXPECT_EQ((*HeaderItemsOf(top))[2].width, 33);
    EXPECT_EQ((*HeaderItemsOf(top))[2].text, u"Due");  // only the masked member changes

    // "Due" moves down from index 2 to 1.
    EXPECT_TRUE(SendMessageW(top, HDM_DELETEITEM, 1, 0));
    EXPECT_FALSE(SendMessageW(top, HDM_DELETEITEM, 5, 0));
    EXPECT_EQ(SendMessageW(top, HDM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ((*HeaderItemsOf(top))[1].text, u"Due");
    EXPECT_EQ(HeaderItemsOf(nullptr), nullptr);

    PaintInvalidWindows();  // paints without the list around it
}

}  // namespace
}  // namespace dev::testing
