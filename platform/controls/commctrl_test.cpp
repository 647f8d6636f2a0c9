// Registration of the common control classes: what InitCommonControls and InitCommonControlsEx
// bring, and what exists before them.
#include <commctrl.h>

#include <string>
#include <vector>

#include "controls/controls.h"
#include "kernel/recorder.h"
#include "testing/device_fixture.h"
#include "user/window_object.h"

namespace dev {
namespace {

// Checks which window classes exist before and after the two init calls, and which messages a
// control reports as dropped. Each test looks classes up with FindClass, or creates a window of
// the class, and compares that with what CommonControlClassesRegistered says. Classes registered
// by one call stay until Restart, so a test that needs a clean start partway through restarts the
// device.
class CommonControlsTest : public testing::DeviceTest {};

// Two DWORDs of 4 bytes each; InitCommonControlsEx refuses a record whose dwSize differs from
// this.
TEST_F(CommonControlsTest, RecordSizeIsTheDevices) { EXPECT_EQ(sizeof(INITCOMMONCONTROLSEX), 8u); }

TEST_F(CommonControlsTest, DatePickerNeedsTheDateClasses) {
    EXPECT_FALSE(FindClass(DATETIMEPICK_CLASSW));
    EXPECT_FALSE(FindClass(MONTHCAL_CLASSW));
    EXPECT_FALSE(CommonControlClassesRegistered(ICC_DATE_CLASSES));
    // Creating a window of an unregistered class fails, which is how a program that skipped the
    // init call would notice.
    HWND before = CreateWindowExW(0, DATETIMEPICK_CLASSW, nullptr, WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr,
                                  nullptr);
    EXPECT_EQ(before, nullptr);

    // Using sizeof(icc) in its own initializer is valid, since only the type is needed.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_DATE_CLASSES};
    EXPECT_TRUE(InitCommonControlsEx(&icc));
    EXPECT_TRUE(FindClass(DATETIMEPICK_CLASSW));
    EXPECT_TRUE(FindClass(MONTHCAL_CLASSW));
    EXPECT_TRUE(CommonControlClassesRegistered(ICC_DATE_CLASSES));
    HWND after = CreateWindowExW(0, DATETIMEPICK_CLASSW, nullptr, WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr,
                                 nullptr);
    EXPECT_NE(after, nullptr);
    EXPECT_TRUE(InitCommonControlsEx(&icc));  // a second registration changes nothing
    // The window made before the second call must survive it.
    EXPECT_TRUE(IsWindow(after));
}

// Registration belongs to the running device: after a restart the same record has to bring the
// classes back, with no leftover from the first call in the way.
TEST_F(CommonControlsTest, ClassesGoWhenTheDeviceRestarts) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_DATE_CLASSES | ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    Restart();
    EXPECT_FALSE(FindClass(DATETIMEPICK_CLASSW));
    EXPECT_TRUE(InitCommonControlsEx(&icc));
    EXPECT_TRUE(CommonControlClassesRegistered(ICC_DATE_CLASSES | ICC_LISTVIEW_CLASSES));
}

TEST_F(CommonControlsTest, RecordOfAnotherSizeIsRefused) {
    // The accepted size is 8, so 7 and 9 test both neighbours; 0 stands for a record whose size
    // was never filled in.
    const DWORD kSizes[] = {0, 4, 7, 9, 16};
    for (DWORD size : kSizes) {
        SCOPED_TRACE(size);
        INITCOMMONCONTROLSEX icc{size, ICC_DATE_CLASSES};
        EXPECT_FALSE(InitCommonControlsEx(&icc));
        // The size is checked before anything is registered, so a refused call leaves no class
        // behind.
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
        // Without the restart, classes from the earlier cases would still be registered and a bit
        // that brings nothing could pass.
        Restart();
        INITCOMMONCONTROLSEX icc{sizeof(icc), c.icc};
        EXPECT_TRUE(InitCommonControlsEx(&icc));
        for (const char16_t* name : c.present) EXPECT_TRUE(FindClass(name)) << testing::Utf8(name);
        EXPECT_TRUE(CommonControlClassesRegistered(c.icc));
        // Shows that the other bits do not bring the date picker along with their own classes.
        if (c.icc != ICC_DATE_CLASSES) {
            EXPECT_FALSE(FindClass(DATETIMEPICK_CLASSW));
        }
    }
}

TEST_F(CommonControlsTest, InitRegistersListHeaderToolbar) {
    InitCommonControls();
    EXPECT_TRUE(FindClass(WC_LISTVIEWW));
    EXPECT_TRUE(FindClass(WC_HEADERW));
    EXPECT_TRUE(FindClass(TOOLBARCLASSNAMEW));
    // The older call has no way to ask for the date classes, so they must stay absent after it.
    EXPECT_FALSE(FindClass(DATETIMEPICK_CLASSW));
    EXPECT_TRUE(CommonControlClassesRegistered(ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES));
}

TEST_F(CommonControlsTest, BuiltinControlsExistFromTheStart) {
    const char16_t* kNames[] = {u"Edit", u"Button", u"Static", u"ComboBox"};
    for (const char16_t* name : kNames) EXPECT_TRUE(FindClass(name)) << testing::Utf8(name);
    // The four classes must also be found by their predefined atoms, not just by name.
    EXPECT_TRUE(FindClassByAtom(WC_BUTTON_ATOM));
    EXPECT_TRUE(FindClassByAtom(WC_EDIT_ATOM));
    EXPECT_TRUE(FindClassByAtom(WC_STATIC_ATOM));
    EXPECT_TRUE(FindClassByAtom(WC_COMBOBOX_ATOM));
}

// A message of a control's own class that the control does not handle is recorded as a drop by
// that class; one it handles, and a message of no class's, are not.
TEST_F(CommonControlsTest, ADroppedMessageIsNamed) {
    struct Case {
        const char16_t* cls;
        UINT dropped;  // of the class's range, not handled
        UINT handled;
        const char* recorded;
    };
    // Each dropped number is an offset into the class's range, and the text holds the sum in hex:
    // 0x00F0 + 7 gives 0x00F7, and 0x1000 + 143 gives 0x108F. The list view, date picker and month
    // calendar ranges all start at 0x1000, so the class name in the record is what tells them
    // apart.
    const Case kCases[] = {
        {u"Button", BM_GETCHECK + 7, BM_GETCHECK, "Button drops 0x00F7"},
        {u"Edit", EM_GETSEL + 10, EM_GETSEL, "Edit drops 0x00BA"},
        {u"ComboBox", CB_GETEDITSEL + 0x1D, CB_GETCOUNT, "ComboBox drops 0x015D"},
        {WC_LISTVIEWW, LVM_FIRST + 143, LVM_GETITEMCOUNT, "ListView drops 0x108F"},
        {WC_HEADERW, HDM_FIRST + 5, HDM_GETITEMCOUNT, "Header drops 0x1205"},
        {DATETIMEPICK_CLASSW, DTM_FIRST + 7, DTM_GETSYSTEMTIME, "DateTime drops 0x1007"},
        {MONTHCAL_CLASSW, MCM_FIRST + 9, MCM_GETCURSEL, "MonthCal drops 0x1009"},
        {TOOLBARCLASSNAMEW, WM_USER + 33, TB_BUTTONSTRUCTSIZE, "Toolbar drops 0x0421"},
    };
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_DATE_CLASSES | ICC_BAR_CLASSES};
    // Stops the test here on failure, since the common controls below could not be created without
    // their classes.
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    HWND parent = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 200, nullptr, nullptr, nullptr,
                                  nullptr);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.recorded);
        HWND control = CreateWindowExW(0, c.cls, u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, parent, nullptr, nullptr,
                                       nullptr);
        ASSERT_NE(control, nullptr);
        // Gives the messages that write a date through lParam, such as DTM_GETSYSTEMTIME, a real
        // buffer.
        SYSTEMTIME st{};
        // Made after the control, so that calls recorded during creation do not count.
        Recorder rec;
        SendMessageW(control, c.handled, 0, LPARAM(&st));
        // This is 0x0700, a message outside the control's own range, which must go to the default
        // handling unrecorded.
        SendMessageW(control, WM_USER + 0x300, 0, 0);
        EXPECT_EQ(rec.Calls(), std::vector<std::string>{});
        SendMessageW(control, c.dropped, 0, 0);
        // The whole list is compared, so a second record of the same message would fail as well as
        // a missing one.
        EXPECT_EQ(rec.Calls(), std::vector<std::string>{c.recorded});
        DestroyWindow(control);
    }
    DestroyWindow(parent);
}

}  // namespace
}  // namespace dev
