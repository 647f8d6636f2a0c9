// Registration of the common control classes: what InitCommonControls and InitCommonControlsEx
// bring, and what exists before them.
#include <commctrl.h>

#include "controls/controls.h"
#include "testing/device_fixture.h"
#include "user/window_object.h"

namespace dev {
namespace {

class CommonControlsTest : public testing::DeviceTest {};

TEST_F(CommonControlsTest, RecordSizeIsTheDevices) { EXPECT_EQ(sizeof(INITCOMMONCONTROLSEX), 8u); }

TEST_F(CommonControlsTest, DatePickerExistsOnlyAfterDateClassesAreRegistered) {
    EXPECT_FALSE(FindClass(DATETIMEPICK_CLASSW));
    EXPECT_FALSE(FindClass(MONTHCAL_CLASSW));
    EXPECT_FALSE(CommonControlClassesRegistered(ICC_DATE_CLASSES));
    HWND before = CreateWindowExW(0, DATETIMEPICK_CLASSW, nullptr, WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr,
                                  nullptr);
    EXPECT_EQ(before, nullptr);

    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_DATE_CLASSES};
    EXPECT_TRUE(InitCommonControlsEx(&icc));
    EXPECT_TRUE(FindClass(DATETIMEPICK_CLASSW));
    EXPECT_TRUE(FindClass(MONTHCAL_CLASSW));
    EXPECT_TRUE(CommonControlClassesRegistered(ICC_DATE_CLASSES));
    HWND after = CreateWindowExW(0, DATETIMEPICK_CLASSW, nullptr, WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr,
                                 nullptr);
    EXPECT_NE(after, nullptr);
    EXPECT_TRUE(InitCommonControlsEx(&icc));  // a second registration changes nothing
    EXPECT_TRUE(IsWindow(after));
}

TEST_F(CommonControlsTest, ClassesAreGoneAfterTheDeviceRestarts) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_DATE_CLASSES | ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    Restart();
    EXPECT_FALSE(FindClass(DATETIMEPICK_CLASSW));
    EXPECT_TRUE(InitCommonControlsEx(&icc));
    EXPECT_TRUE(CommonControlClassesRegistered(ICC_DATE_CLASSES | ICC_LISTVIEW_CLASSES));
}

TEST_F(CommonControlsTest, RecordOfAnotherSizeIsRefused) {
    const DWORD kSizes[] = {0, 4, 7, 9, 16};
    for (DWORD size : kSizes) {
        SCOPED_TRACE(size);
        INITCOMMONCONTROLSEX icc{size, ICC_DATE_CLASSES};
        EXPECT_FALSE(InitCommonControlsEx(&icc));
        EXPECT_FALSE(FindClass(DATETIMEPICK_CLASSW));
    }
    EXPECT_FALSE(InitCommonControlsEx(nullptr));
}

TEST_F(CommonControlsTest, EachBitBringsItsClasses) {
    struct BitCase {
        DWORD icc;
        std::vector<const char16_t*> present;
    };
    const BitCase kCases[] = {
        {ICC_LISTVIEW_CLASSES, {WC_LISTVIEWW, WC_HEADERW}},
        {ICC_BAR_CLASSES, {TOOLBARCLASSNAMEW}},
        {ICC_DATE_CLASSES, {DATETIMEPICK_CLASSW, MONTHCAL_CLASSW}},
    };
    for (const BitCase& c : kCases) {
        SCOPED_TRACE(c.icc);
        Restart();
        INITCOMMONCONTROLSEX icc{sizeof(icc), c.icc};
        EXPECT_TRUE(InitCommonControlsEx(&icc));
        for (const char16_t* name : c.present) EXPECT_TRUE(FindClass(name)) << testing::Utf8(name);
        EXPECT_TRUE(CommonControlClassesRegistered(c.icc));
        if (c.icc != ICC_DATE_CLASSES) {
            EXPECT_FALSE(FindClass(DATETIMEPICK_CLASSW));
        }
    }
}

TEST_F(CommonControlsTest, InitCommonControlsRegistersListViewHeaderAndToolbar) {
    InitCommonControls();
    EXPECT_TRUE(FindClass(WC_LISTVIEWW));
    EXPECT_TRUE(FindClass(WC_HEADERW));
    EXPECT_TRUE(FindClass(TOOLBARCLASSNAMEW));
    EXPECT_FALSE(FindClass(DATETIMEPICK_CLASSW));
    EXPECT_TRUE(CommonControlClassesRegistered(ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES));
}

TEST_F(CommonControlsTest, BuiltinControlsExistFromTheStart) {
    const char16_t* kNames[] = {u"Edit", u"Button", u"Static", u"ComboBox"};
    for (const char16_t* name : kNames) EXPECT_TRUE(FindClass(name)) << testing::Utf8(name);
    EXPECT_TRUE(FindClassByAtom(WC_BUTTON_ATOM));
    EXPECT_TRUE(FindClassByAtom(WC_EDIT_ATOM));
    EXPECT_TRUE(FindClassByAtom(WC_STATIC_ATOM));
    EXPECT_TRUE(FindClassByAtom(WC_COMBOBOX_ATOM));
}

}  // namespace
}  // namespace dev
