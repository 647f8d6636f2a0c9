// The date picker: its date from the device clock, setting and reading it, the keys that change
// it, the drop-down month calendar, and the notifications its parent gets.
#include "controls/datetime.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "gdi/gdi_object.h"
#include "kernel/clock.h"
#include "testing/device_fixture.h"
#include "user/window_object.h"

namespace dev {
namespace {

using testing::StepInput;
using testing::To;

// The child id the pickers get through the menu argument of CreateWindowExW. It comes back as
// idFrom in their notifications, which is how the key test tells that the picker sent them.
constexpr int kPickerId = 1007;

// One WM_NOTIFY as the parent got it. Only DTN_DATETIMECHANGE fills flags and st; with another
// code, such as DTN_DROPDOWN, both stay zero and mean nothing.
struct PickerNotification {
    UINT code;
    UINT_PTR id;
    DWORD flags;
    SYSTEMTIME st;
};
// The log that PickerParentProc writes and the tests read. It is a static shared by the whole test
// program, because a window procedure has no fixture to write to. It therefore outlives a test,
// and a test that compares the exact contents has to clear it just before the action it checks.
std::vector<PickerNotification>& Notifications() {
    static std::vector<PickerNotification> received;
    return received;
}

// Logs every WM_NOTIFY and then lets DefWindowProcW handle the message as usual. The notifications
// of a month calendar placed straight on the form arrive here too, so the calendar tests read the
// same log.
LRESULT CALLBACK PickerParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        PickerNotification n{hdr->code, hdr->idFrom, 0, {}};
        // The larger structure is there only with this code, so the cast has to wait for the test.
        // The values are copied out, since the pointer is good only while the message is being
        // handled.
        if (hdr->code == DTN_DATETIMECHANGE) {
            auto* change = reinterpret_cast<NMDATETIMECHANGE*>(lParam);
            n.flags = change->dwFlags;
            n.st = change->st;
        }
        Notifications().push_back(n);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Reduces the log to its codes in order of arrival, so one comparison checks the number, the kind
// and the order of the notifications.
std::vector<UINT> Codes() {
    std::vector<UINT> codes;
    for (const PickerNotification& n : Notifications()) codes.push_back(n.code);
    return codes;
}

// The default time of day equals the clock set in SetUp, so a case that names only a date leaves
// the hour at 10. Nothing is checked: month 13 or day 0 goes in as given, which
// InvalidDatesAreRefused needs. The weekday stays 0, so a right weekday read back must come from
// the picker.
SYSTEMTIME Date(int year, int month, int day, int hour = 10, int minute = 20, int second = 30) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    return st;
}

// Gives the date alone, zero-padded like the picker's text, so 5 March 2024 becomes "2024/03/05".
// The time of day is left out, and tests that care about it compare wHour and wMinute themselves.
std::string Ymd(const SYSTEMTIME& st) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", st.wYear, st.wMonth, st.wDay);
    return text;
}

class DateTimeTest : public testing::DeviceTest {
protected:
    void SetUp() override {
        // The clock goes into the options before the base SetUp runs, because the new picker takes
        // its date from the device clock. The 31st matters to later cases: a step to February must
        // cut the day to 29, and a step up must wrap to 1.
        options.clock = Date(2024, 1, 31, 10, 20, 30);
        DeviceTest::SetUp();
        // Makes the date picker and month calendar classes known. Without it the CreateWindowExW
        // calls for them would fail.
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_DATE_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&icc));
        WNDCLASSW wc{};
        // The form needs a class of its own, because the picker notifies its parent and only this
        // procedure keeps a record.
        wc.lpfnWndProc = PickerParentProc;
        wc.lpszClassName = u"DateTimeTestParent";
        RegisterClassW(&wc);
        form = CreateWindowExW(0, u"DateTimeTestParent", u"form", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268, nullptr,
                               nullptr, nullptr, nullptr);
        picker = CreateWindowExW(WS_EX_STATICEDGE | WS_EX_CLIENTEDGE, DATETIMEPICK_CLASSW, u"",
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_SHORTDATEFORMAT | DTS_APPCANPARSE |
                                     DTS_RIGHTALIGN,
                                 90, 40, 146, 21, form, reinterpret_cast<HMENU>(kPickerId), nullptr, nullptr);
        ASSERT_NE(picker, nullptr);
        SetFocus(picker);
        // Comes last, so whatever creating and focusing the picker may have sent does not count in
        // a test.
        Notifications().clear();
    }

    SYSTEMTIME PickerTime() {
        SYSTEMTIME st{};
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)), GDT_VALID);
        return st;
    }

    void SetPickerTime(const SYSTEMTIME& st) {
        // A failure here leaves only this helper; the calling test carries on with the picker's
        // earlier date.
        ASSERT_TRUE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)));
    }

    // The screen point at the middle of a rectangle of a window's client area.
    static POINT ScreenCentre(HWND hwnd, RECT r) {
        // Any rectangle yields a point, even an empty one, so callers must ask for a day that the
        // shown month has.
        POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(hwnd, &pt);
        return pt;
    }

    HWND form = nullptr;
    HWND picker = nullptr;
};

TEST_F(DateTimeTest, StartsAtTheDeviceClocksTime) {
    SYSTEMTIME st = PickerTime();
    EXPECT_EQ(Ymd(st), "2024/01/31");
    EXPECT_EQ(st.wHour, 10);
    EXPECT_EQ(st.wMinute, 20);
    // The device clock goes on running after the start, so the seconds may already be past 30.
    EXPECT_GE(st.wSecond, 30);
    EXPECT_EQ(st.wDayOfWeek, 3);  // a Wednesday
    EXPECT_EQ(DateTimeText(picker), u"2024/01/31");
}

TEST_F(DateTimeTest, NewPickerTakesTheClockAsItIsSet) {
    // The last day of a year, a leap day at midnight (2000 divides by 400, so it has a 29
    // February) and an ordinary noon. The clock is set without a restart, so each new picker must
    // read it at its creation. At 23:58 there are still two minutes before the date would turn
    // over.
    const SYSTEMTIME kTimes[] = {Date(2030, 12, 31, 23, 58, 0), Date(2000, 2, 29, 0, 0, 0), Date(1999, 7, 4, 12, 0, 5)};
    for (const SYSTEMTIME& t : kTimes) {
        SCOPED_TRACE(Ymd(t));
        ASSERT_TRUE(SetDeviceClock(t));
        HWND p = CreateWindowExW(0, DATETIMEPICK_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, form, nullptr,
                                 nullptr, nullptr);
        SYSTEMTIME st{};
        EXPECT_EQ(SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)), GDT_VALID);
        EXPECT_EQ(Ymd(st), Ymd(t));
        EXPECT_EQ(st.wHour, t.wHour);
        EXPECT_EQ(st.wMinute, t.wMinute);
        EXPECT_GE(st.wSecond, t.wSecond);
        DestroyWindow(p);
    }
}

TEST_F(DateTimeTest, SetThenGet) {
    // Date() leaves the weekday 0, a Sunday, so the 2 expected below shows that the picker works
    // out the weekday from the date.
    SetPickerTime(Date(2023, 2, 28, 7, 5, 9));
    SYSTEMTIME st = PickerTime();
    EXPECT_EQ(Ymd(st), "2023/02/28");
    EXPECT_EQ(st.wHour, 7);
    EXPECT_EQ(st.wMinute, 5);
    EXPECT_EQ(st.wSecond, 9);
    EXPECT_EQ(st.wDayOfWeek, 2);  // a Tuesday
    EXPECT_EQ(DateTimeText(picker), u"2023/02/28");
    EXPECT_TRUE(Notifications().empty());  // the program's own change is not announced
}

TEST_F(DateTimeTest, InvalidDatesAreRefused) {
    // Each entry breaks a single field: 2023 is no leap year, April has 30 days, hours end at 23
    // and minutes at 59. The year 1500 lies before 1601, the first year a SYSTEMTIME may hold.
    const SYSTEMTIME kInvalid[] = {Date(2023, 2, 29), Date(2024, 13, 1), Date(2024, 0, 1), Date(2024, 4, 31),
                                   Date(2024, 1, 0),  Date(1500, 1, 1),  Date(2024, 1, 1, 24), Date(2024, 1, 1, 1, 60)};
    for (const SYSTEMTIME& st : kInvalid) {
        SCOPED_TRACE(Ymd(st) + " " + std::to_string(st.wHour) + ":" + std::to_string(st.wMinute));
        EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)));
        // Checked after every refusal, so a picker that stored some of the fields before it
        // refused would be caught.
        EXPECT_EQ(Ymd(PickerTime()), "2024/01/31");
    }
    // GDT_NONE needs DTS_SHOWNONE.
    EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_NONE, 0));
    EXPECT_EQ(Ymd(PickerTime()), "2024/01/31");
}

// Unsetting the date does not lose it: once the box is ticked again, the picker gives back
// 2024/01/31, the date it had before GDT_NONE.
TEST_F(DateTimeTest, ShowNoneLetsTheDateBeUnset) {
    HWND p = CreateWindowExW(0, DATETIMEPICK_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | DTS_SHOWNONE, 0, 0, 120, 20, form,
                             reinterpret_cast<HMENU>(kPickerId), nullptr, nullptr);
    SYSTEMTIME st{};
    EXPECT_EQ(SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)), GDT_VALID);
    EXPECT_TRUE(SendMessageW(p, DTM_SETSYSTEMTIME, GDT_NONE, 0));
    EXPECT_EQ(SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)), GDT_NONE);
    SetFocus(p);
    // Cleared after the focus has moved, so that the two presses of the space bar account for the
    // whole log: one notification each, told apart by their flags.
    Notifications().clear();
    SendMessageW(p, WM_KEYDOWN, VK_SPACE, 0);  // ticks the check box: the date is back
    EXPECT_EQ(SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)), GDT_VALID);
    EXPECT_EQ(Ymd(st), "2024/01/31");
    ASSERT_EQ(Notifications().size(), 1u);
    EXPECT_EQ(Notifications()[0].flags, static_cast<DWORD>(GDT_VALID));
    SendMessageW(p, WM_KEYDOWN, VK_SPACE, 0);
    ASSERT_EQ(Notifications().size(), 2u);
    EXPECT_EQ(Notifications()[1].flags, static_cast<DWORD>(GDT_NONE));
}

// Runs key sequences from 2024/01/31 with the year field current. A step wraps inside its own
// field and leaves the others alone, except that the day is cut to the length of the new month.
// Digits are gathered until they can make only one value, and only a date that really changes is
// notified.
TEST_F(DateTimeTest, KeysChangeTheFields) {
    struct KeyCase {
        const char* name;
        std::vector<UINT> keys;  // virtual keys; '0'..'9' are typed as characters
        const char* expected;
        int changes;  // DTN_DATETIMECHANGE notifications
    };
    // In January a 3 may still become 30 or 31, so it waits; the 5 would make 35, so the 3 is
    // dropped and 5 is taken as the day, one change in all. In the last case UP gives 2024/02/29,
    // the waiting 1 becomes January when RIGHT leaves the field, and the day stays 29: two
    // changes. A full year moves on to the month by itself, so "199906" needs no arrow key.
    const KeyCase kCases[] = {
        {"year up", {VK_UP}, "2025/01/31", 1},
        {"year down", {VK_DOWN}, "2023/01/31", 1},
        {"month up clamps the day", {VK_RIGHT, VK_UP}, "2024/02/29", 1},
        {"month down wraps", {VK_RIGHT, VK_DOWN}, "2024/12/31", 1},
        {"day up wraps", {VK_RIGHT, VK_RIGHT, VK_UP}, "2024/01/01", 1},
        {"day down", {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_DOWN}, "2024/01/29", 2},
        {"left wraps to the day", {VK_LEFT, VK_UP}, "2024/01/01", 1},
        {"field moves alone change nothing", {VK_RIGHT, VK_RIGHT, VK_LEFT}, "2024/01/31", 0},
        {"month typed in two digits", {VK_RIGHT, '0', '3'}, "2024/03/31", 1},
        {"month typed in one digit", {VK_RIGHT, '4'}, "2024/04/30", 1},
        {"one then two makes twelve", {VK_RIGHT, '1', '2'}, "2024/12/31", 1},
        {"year typed, then month", {'1', '9', '9', '9', '0', '6'}, "1999/06/30", 2},
        {"day typed", {VK_RIGHT, VK_RIGHT, '0', '5'}, "2024/01/05", 1},
        {"a day beyond the month starts over", {VK_RIGHT, VK_RIGHT, '3', '5'}, "2024/01/05", 1},
        {"a short year is dropped", {'2', '0', VK_RIGHT}, "2024/01/31", 0},
        {"a pending month equal to the month changes nothing", {VK_RIGHT, '1', VK_RIGHT}, "2024/01/31", 0},
        {"a pending month counts when the field is left", {VK_RIGHT, VK_UP, '1', VK_RIGHT}, "2024/01/29", 2},
    };
    for (const KeyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SetPickerTime(Date(2024, 1, 31));
        // Moving off a field also ends any number half typed in the case before. The loop then
        // relies on RIGHT wrapping from the day to the year.
        SendMessageW(picker, WM_KEYDOWN, VK_LEFT, 0);  // back to the year field from wherever
        SendMessageW(picker, WM_KEYDOWN, VK_LEFT, 0);
        while (DateTimeField(picker) != 0) SendMessageW(picker, WM_KEYDOWN, VK_RIGHT, 0);
        // Must follow the walk to the year field, so that only the case's own keys are counted.
        Notifications().clear();
        for (UINT key : c.keys) {
            // Digits go as WM_CHAR because a message sent directly never passes TranslateMessage,
            // which would otherwise make the character from the key press. The arrow keys' codes
            // lie below '0', so the two kinds cannot be confused.
            if (key >= '0' && key <= '9')
                SendMessageW(picker, WM_CHAR, key, 0);
            else
                SendMessageW(picker, WM_KEYDOWN, key, 0);
        }
        EXPECT_EQ(Ymd(PickerTime()), c.expected);
        // Fatal, so that back() below is never called on an empty log.
        ASSERT_EQ(static_cast<int>(Notifications().size()), c.changes);
        if (c.changes) {
            const PickerNotification& last = Notifications().back();
            EXPECT_EQ(last.code, DTN_DATETIMECHANGE);
            EXPECT_EQ(last.id, static_cast<UINT_PTR>(kPickerId));
            EXPECT_EQ(last.flags, static_cast<DWORD>(GDT_VALID));
            // The notification must carry the date as it is after the change, the same one that
            // DTM_GETSYSTEMTIME returns.
            EXPECT_EQ(Ymd(last.st), c.expected);
            EXPECT_EQ(last.st.wHour, 10);  // the time of day stays
        }
    }
}

// The picker's text is what it shows while digits are typed: never a date that cannot be.
TEST_F(DateTimeTest, TypedDigitsShowAsTheyAreTyped) {
    struct Shown {
        const char* name;
        std::vector<UINT> keys;
        const char16_t* text;
    };
    // February 2027 has 28 days. A 2 may still become 20 to 28, so it shows alone and waits, while
    // a 3 can start no two-digit day and becomes 03 at once. The 0 after it begins a new number,
    // and as no day or month is 0, the old value stays in view until the next digit.
    const Shown kCases[] = {
        {"a first digit of a day that may go on", {VK_RIGHT, VK_RIGHT, '2'}, u"2027/02/2"},
        {"30 in February: 3 is taken, the 0 waits unseen", {VK_RIGHT, VK_RIGHT, '3', '0'}, u"2027/02/03"},
        {"a month begun with 0", {VK_RIGHT, '0'}, u"2027/02/14"},
        {"a year being typed", {'1', '9'}, u"19/02/14"},
    };
    for (const Shown& c : kCases) {
        SCOPED_TRACE(c.name);
        SetPickerTime(Date(2027, 2, 14));
        SendMessageW(picker, WM_KEYDOWN, VK_LEFT, 0);
        while (DateTimeField(picker) != 0) SendMessageW(picker, WM_KEYDOWN, VK_RIGHT, 0);
        for (UINT key : c.keys) {
            if (key >= '0' && key <= '9')
                SendMessageW(picker, WM_CHAR, key, 0);
            else
                SendMessageW(picker, WM_KEYDOWN, key, 0);
        }
        WCHAR text[32] = {};
        // Asks the window itself for its text, the way a program would, with room for 32
        // characters including the closing zero.
        SendMessageW(picker, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::u16string(text), c.text);
    }
}

TEST_F(DateTimeTest, KeyPressNotifiesTheParent) {
    Recorder rec;
    SendMessageW(picker, WM_KEYDOWN, VK_UP, 0);
    // The notification is sent from within the handling of the key, so the parent has been told by
    // the time SendMessageW returns.
    EXPECT_SEQUENCE(rec, {{WM_KEYDOWN, To(picker)}, {WM_NOTIFY, To(form), UINT(DTN_DATETIMECHANGE)}});
    ASSERT_EQ(Notifications().size(), 1u);
    EXPECT_EQ(Ymd(Notifications()[0].st), "2025/01/31");
}

TEST_F(DateTimeTest, ForeignMessagesAreIgnored) {
    RECT before{};
    GetWindowRect(picker, &before);
    // A combo box message that would set the height of the selection field to 15. The picker has
    // to answer 0 and keep its size.
    EXPECT_EQ(SendMessageW(picker, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 15), 0);
    RECT after{};
    GetWindowRect(picker, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_EQ(Ymd(PickerTime()), "2024/01/31");
    EXPECT_TRUE(Notifications().empty());
    // Tells a dialog to leave the arrow keys to the picker. Without this answer the dialog would
    // use them to move the focus, and the fields could not be changed there.
    EXPECT_EQ(SendMessageW(picker, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
}

TEST_F(DateTimeTest, FontIsKept) {
    // A stock font needs no deleting, and WM_SETFONT does not hand a font over to the control: the
    // same handle must come back.
    HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    SendMessageW(picker, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(picker, WM_GETFONT, 0, 0)), font);
}

TEST_F(DateTimeTest, RangeKeepsTheDateWithin) {
    // The lower limit comes first, then the upper. The upper one ends at 23:59:59, so the whole of
    // 30 June is within the range.
    SYSTEMTIME range[2] = {Date(2024, 1, 1, 0, 0, 0), Date(2024, 6, 30, 23, 59, 59)};
    EXPECT_TRUE(SendMessageW(picker, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range)));
    SYSTEMTIME got[2]{};
    EXPECT_EQ(SendMessageW(picker, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(got)), GDTR_MIN | GDTR_MAX);
    EXPECT_EQ(Ymd(got[1]), "2024/06/30");
    SYSTEMTIME outside = Date(2025, 1, 1);
    EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&outside)));
    // A message with a date outside the range is refused, but a key is held at the limit:
    // 2024/01/31 plus a year is 2025/01/31, which becomes 2024/06/30.
    SendMessageW(picker, WM_KEYDOWN, VK_UP, 0);  // the year up goes past the end of the range
    EXPECT_EQ(Ymd(PickerTime()), "2024/06/30");
}

// Opens the calendar with F4 and ends it in five ways. The key press does not return until the
// calendar has closed, so the taps and keys must be prepared beforehand as steps that run while it
// is open.
TEST_F(DateTimeTest, DropDownCalendar) {
    enum class Ending { TapDay, Escape, TapOutside, ReturnAfterArrows, NextMonthThenDay };
    struct DropCase {
        const char* name;
        Ending ending;
        const char* expected;
        std::vector<UINT> codes;
    };
    // A change is told between the opening and the closing, never after it. Escape and a tap
    // outside bring no change, and turning to the next month brings none of its own. RIGHT from 31
    // January crosses into 1 February.
    const DropCase kCases[] = {
        {"tap a day", Ending::TapDay, "2024/01/15", {DTN_DROPDOWN, DTN_DATETIMECHANGE, DTN_CLOSEUP}},
        {"escape", Ending::Escape, "2024/01/31", {DTN_DROPDOWN, DTN_CLOSEUP}},
        {"tap outside", Ending::TapOutside, "2024/01/31", {DTN_DROPDOWN, DTN_CLOSEUP}},
        {"arrows then return", Ending::ReturnAfterArrows, "2024/02/01", {DTN_DROPDOWN, DTN_DATETIMECHANGE, DTN_CLOSEUP}},
        {"next month, then a day", Ending::NextMonthThenDay, "2024/02/10", {DTN_DROPDOWN, DTN_DATETIMECHANGE, DTN_CLOSEUP}},
    };
    for (const DropCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SetPickerTime(Date(2024, 1, 31));
        Notifications().clear();
        HWND seen = nullptr;
        // Asks the picker for its calendar and keeps the handle in seen for the checks after
        // closing. It has to be called from a step, since the picker has a calendar window only
        // while it is dropped down.
        auto popup = [&] {
            seen = reinterpret_cast<HWND>(SendMessageW(picker, DTM_GETMONTHCAL, 0, 0));
            return seen;
        };
        std::vector<std::function<void()>> steps;
        switch (c.ending) {
        case Ending::TapDay:
            steps.push_back([&] { PostTap(ScreenCentre(popup(), MonthCalendarDayRect(popup(), 15))); });
            break;
        case Ending::Escape:
            steps.push_back([&] { popup(), PostKey(VK_ESCAPE, {}); });
            break;
        case Ending::TapOutside:
            // The form ends at y 26 + 268 = 294, so this point lies below it, away from the
            // picker.
            steps.push_back([&] { popup(), PostTap(POINT{2, 300}); });
            break;
        case Ending::ReturnAfterArrows:
            steps.push_back([&] { popup(), PostKey(VK_RIGHT, {}), PostKey(VK_RETURN, {}); });
            break;
        case Ending::NextMonthThenDay:
            // Two steps, because the tap is only posted and the month must have turned before the
            // day's place is looked up. The 10th is a Wednesday in January 2024 but a Saturday in
            // February, so a rectangle taken too early would lie in the wrong column.
            steps.push_back([&] { PostTap(ScreenCentre(popup(), MonthCalendarNextRect(popup()))); });
            steps.push_back([&] {
                SYSTEMTIME shown = MonthCalendarShownMonth(popup());
                EXPECT_EQ(shown.wMonth, 2);
                PostTap(ScreenCentre(popup(), MonthCalendarDayRect(popup(), 10)));
            });
            break;
        }
        StepInput input(std::move(steps));
        // The steps run inside this call. They hold references to this round's variables, which
        // stay alive until it is over.
        SendMessageW(picker, WM_KEYDOWN, VK_F4, 0);
        EXPECT_NE(seen, nullptr);
        EXPECT_FALSE(IsWindow(seen));  // the calendar is gone once it closed
        EXPECT_EQ(SendMessageW(picker, DTM_GETMONTHCAL, 0, 0), 0);
        EXPECT_EQ(Ymd(PickerTime()), c.expected);
        EXPECT_EQ(Codes(), c.codes);
        // The focus has to return to the picker, or the next keys would not reach it.
        EXPECT_EQ(GetFocus(), picker);
    }
}

TEST_F(DateTimeTest, TapOnTheButtonDropsTheCalendarDown) {
    RECT client{};
    GetClientRect(picker, &client);
    HWND seen = nullptr;
    RECT calendar{}, pickerRect{};
    // Set up before the tap, because the calendar opens while the messages are pumped. Both
    // rectangles are taken inside the step, as the calendar's window no longer exists once Escape
    // has closed it.
    StepInput input({[&] {
        seen = reinterpret_cast<HWND>(SendMessageW(picker, DTM_GETMONTHCAL, 0, 0));
        GetWindowRect(seen, &calendar);
        GetWindowRect(picker, &pickerRect);
        PostKey(VK_ESCAPE, {});
    }});
    // Three pixels in from the right edge, where the drop-down button lies, at half height.
    POINT pt{client.right - 3, client.bottom / 2};
    ClientToScreen(picker, &pt);
    PostTap(pt);
    PumpMessages();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(calendar.right, pickerRect.right);  // DTS_RIGHTALIGN
    // The bottom of a window rectangle is the first row below the window, so equal values mean
    // that the calendar starts right under the picker.
    EXPECT_EQ(calendar.top, pickerRect.bottom);
    EXPECT_EQ(Codes(), (std::vector<UINT>{DTN_DROPDOWN, DTN_CLOSEUP}));
}

TEST_F(DateTimeTest, MonthCalendarShowsTodayAndTheSelection) {
    HWND cal = CreateWindowExW(0, MONTHCAL_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 0, 100, 200, 150, form,
                               reinterpret_cast<HMENU>(9), nullptr, nullptr);
    ASSERT_NE(cal, nullptr);
    SYSTEMTIME today{};
    EXPECT_TRUE(SendMessageW(cal, MCM_GETTODAY, 0, reinterpret_cast<LPARAM>(&today)));
    EXPECT_EQ(Ymd(today), "2024/01/31");
    // Selecting a date in another month also turns the calendar to that month.
    SYSTEMTIME sel = Date(2024, 2, 29);
    EXPECT_TRUE(SendMessageW(cal, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&sel)));
    EXPECT_EQ(MonthCalendarShownMonth(cal).wMonth, 2);
    // February 2024 begins on a Thursday: day 1 lies in the fifth column, day 29 in the fifth row.
    RECT first = MonthCalendarDayRect(cal, 1), last = MonthCalendarDayRect(cal, 29);
    // Thursday is column 4 counted from Sunday as 0, and the columns start at the client area's
    // left edge, so day 1 begins four cell widths in. Day 29 is exactly four weeks later, hence
    // the same column.
    EXPECT_EQ(first.left, 4 * (first.right - first.left));
    EXPECT_EQ(last.left, first.left);
    RECT none = MonthCalendarDayRect(cal, 30);  // February 2024 has no 30th
    EXPECT_TRUE(IsRectEmpty(&none));
    Notifications().clear();
    POINT pt = ScreenCentre(cal, MonthCalendarDayRect(cal, 3));
    PostTap(pt);
    PumpMessages();
    SYSTEMTIME got{};
    SendMessageW(cal, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(Ymd(got), "2024/02/03");
    // A tap reports the changed selection first and then the user's choice.
    EXPECT_EQ(Codes(), (std::vector<UINT>{MCN_SELCHANGE, MCN_SELECT}));
}

// The days of the months before and after fill the six weeks, in grey; a tap on one picks it.
TEST_F(DateTimeTest, MonthCalendarShowsOtherMonthsInGrey) {
    HWND cal = CreateWindowExW(0, MONTHCAL_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 0, 100, 200, 150, form,
                               reinterpret_cast<HMENU>(9), nullptr, nullptr);
    SYSTEMTIME sel = Date(2024, 2, 10);
    SendMessageW(cal, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&sel));
    // Has the calendar painted now, since the checks below read pixels from the screen.
    UpdateWindow(form);
    std::vector<MonthCalendarCell> cells = MonthCalendarCells(cal);
    ASSERT_EQ(cells.size(), 42u);
    // February 2024 begins on a Thursday: four January days before it, 2024/03/01 after the 29th.
    struct Case {
        size_t cell;
        const char* date;
        bool grey;
    };
    // Day d of February lies in cell d + 3: the 1st in cell 4, the 29th in cell 32. Cells 0 to 3
    // hold 28 to 31 January, and from cell 33 on March runs to the 9th in cell 41.
    const Case kCases[] = {{0, "2024/01/28", true}, {3, "2024/01/31", true}, {4, "2024/02/01", false},
                           {32, "2024/02/29", false}, {33, "2024/03/01", true}, {41, "2024/03/09", true}};
    const uint32_t grey = GetSysColor(COLOR_GRAYTEXT);
    // One channel stands for the brightness: red here, the pixel's low byte below. The comparison
    // holds as long as the grey text colour has equal channels.
    const int greyLevel = GetRValue(grey);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(Ymd(cells[c.cell].date), c.date);
        EXPECT_EQ(cells[c.cell].otherMonth, c.grey);
        // Drawn: something in the cell other than the window's white, and for a grey day nothing
        // darker than the grey text.
        RECT r = cells[c.cell].rect;
        POINT origin{0, 0};
        ClientToScreen(cal, &origin);
        // Starts at white, so a cell with nothing drawn in it, or one with an empty rectangle,
        // fails the first check.
        int darkest = 255;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) darkest = std::min<int>(darkest, PixelAt(origin.x + x, origin.y + y) & 0xFF);
        EXPECT_LT(darkest, 255) << "the day is drawn";
        if (c.grey) EXPECT_GE(darkest, greyLevel) << "in grey";
        else EXPECT_LT(darkest, greyLevel) << "in the text colour";
    }
    Notifications().clear();
    // The cells were read while February was shown. The tap turns the calendar to March, after
    // which these rectangles no longer match their dates.
    PostTap(ScreenCentre(cal, cells[33].rect));
    PumpMessages();
    SYSTEMTIME got{};
    SendMessageW(cal, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(Ymd(got), "2024/03/01");
    EXPECT_EQ(MonthCalendarShownMonth(cal).wMonth, 3);
    EXPECT_EQ(Codes(), (std::vector<UINT>{MCN_SELCHANGE, MCN_SELECT}));
}

}  // namespace
}  // namespace dev

namespace dev {
namespace {

// The entry row's picker as the program's layout places it on each screen it supports: the text
// font 9 points at the screen's dpi, the picker one line plus 3 pixels high, from the end of the
// two check boxes (each a 3.2th of the width) to 2 pixels short of the right edge.
class DateTimeFitTest : public testing::DeviceTest {};

// Turns a COLORREF, which has red in its lowest byte, into the order PixelAt returns, with blue
// lowest: pure red 0x0000FF becomes 0xFF0000.
uint32_t Pixel(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }

TEST_F(DateTimeFitTest, WholeDateFitsOnEveryScreen) {
    struct Case {
        const char* name;
        int width, height, dpi;
    };
    const Case kCases[] = {
        {"240x320 at 96", 240, 320, 96},     {"320x240 at 96", 320, 240, 96},
        {"480x640 at 192", 480, 640, 192},   {"640x480 at 192", 640, 480, 192},
        {"240x240 at 96", 240, 240, 96},     {"480x480 at 192", 480, 480, 192},
    };
    // The text each picker must show. It is never set: the clock option below is this date, and a
    // new picker starts from the clock.
    const std::u16string kWidest = u"2028/08/28";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        options.screenWidth = c.width;
        options.screenHeight = c.height;
        options.dpi = c.dpi;
        options.clock = Date(2028, 8, 28);
        // Brings the device up with this round's screen, dpi and clock. The control classes are
        // therefore set up again, and every round makes its own form and font.
        Restart();
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_DATE_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&icc));
        HWND form = CreateWindowExW(0, u"Static", u"form", WS_POPUP | WS_VISIBLE, 0, 26, c.width, c.height - 52,
                                    nullptr, nullptr, nullptr, nullptr);
        LOGFONTW lf{};
        GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
        // 9 points are 12 pixels at 96 dpi and 24 at 192. The minus sign makes it the height of
        // the characters rather than of the whole line.
        lf.lfHeight = -MulDiv(9, c.dpi, 72);
        HFONT font = CreateFontIndirectW(&lf);
        HDC dc = GetDC(form);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentExPointW(dc, u"9999/99/99", 11, 0, nullptr, nullptr, &size);
        // The old font goes back before the DC is released, so that the new one is not left
        // selected in it. Of the measured size only the height is used, for the picker's own
        // height.
        SelectObject(dc, old);
        ReleaseDC(form, dc);
        // At a width of 240 a box is 75 pixels, so the picker starts at 153 and is 86 wide; at 480
        // the figures are 150, 303 and 176.
        const int box = int(double(c.width) / 3.2);
        const int left = 1 + box + 1 + box + 1;
        HWND picker = CreateWindowExW(WS_EX_STATICEDGE | WS_EX_CLIENTEDGE, DATETIMEPICK_CLASSW, u"",
                                      WS_CHILD | WS_VISIBLE | DTS_RIGHTALIGN | DTS_APPCANPARSE, left, 23,
                                      c.width - left - 1, size.cy + 3, form, nullptr, nullptr, nullptr);
        SendMessageW(picker, WM_SETFONT, WPARAM(font), TRUE);
        ASSERT_EQ(DateTimeText(picker), kWidest);
        RECT text = DateTimeTextRect(picker), button = DateTimeButtonRect(picker);
        EXPECT_GT(text.right - text.left, 0);
        EXPECT_LE(text.right, button.left) << "the day's last digit runs under the button";
        // And so it is drawn: the text's colour reaches the last digit's place, none under the button.
        UpdateWindow(form);
        // The text's rectangle is in the picker's client coordinates but PixelAt takes screen
        // points, so the client area's corner is added. Only the last three columns of the text
        // are searched.
        RECT client = ClientRectOnScreen(picker);
        bool inkNearTheEnd = false;
        for (int y = client.top; y < client.bottom; ++y)
            for (int x = client.left + text.right - 3; x < client.left + text.right; ++x)
                inkNearTheEnd = inkNearTheEnd || (PixelAt(x, y) & 0xFF) < 0x80;  // dark: the text's ink
        EXPECT_TRUE(inkNearTheEnd) << "the last digit is drawn";
        // Destroys the picker along with its parent. This comes before the font is deleted,
        // because the picker still uses it.
        DestroyWindow(form);
        DeleteObject(font);
    }
}

// A picker far narrower than its text draws the text only inside its client area, short of the
// button: its border ring and the button keep their own colours.
TEST_F(DateTimeFitTest, NothingIsDrawnPastTheClientArea) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_DATE_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    HWND form = CreateWindowExW(0, u"Static", u"form", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr,
                                nullptr, nullptr);
    struct Case {
        const char* name;
        int width;
        bool focused;
    };
    // A highlighted field has a background of its own that could spill over too, so the narrow
    // picker is tried with and without the focus.
    const Case kCases[] = {{"narrow", 30, false}, {"narrow, a field highlighted", 30, true}, {"wide", 120, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HWND picker = CreateWindowExW(WS_EX_CLIENTEDGE, DATETIMEPICK_CLASSW, u"", WS_CHILD | WS_VISIBLE, 10, 10,
                                      c.width, 18, form, nullptr, nullptr, nullptr);
        if (c.focused) SetFocus(picker);
        UpdateWindow(form);
        RECT window = WindowRectOnScreen(picker), client = ClientRectOnScreen(picker);
        RECT button = DateTimeButtonRect(picker);
        // From the picker's client coordinates to the screen's, which PixelAt needs.
        OffsetRect(&button, client.left, client.top);
        const uint32_t highlight = Pixel(GetSysColor(COLOR_BTNHIGHLIGHT)), light = Pixel(GetSysColor(COLOR_3DLIGHT));
        // The client edge is two pixels thick. Its top two and bottom two rows are left out, since
        // the horizontal edges meet the vertical ones there.
        for (int y = window.top + 2; y < window.bottom - 2; ++y) {
            EXPECT_EQ(PixelAt(window.right - 1, y), highlight) << "outer right edge at y " << y;
            EXPECT_EQ(PixelAt(window.right - 2, y), light) << "inner right edge at y " << y;
        }
        // The button's face shows no text: only its face, its edges and its arrow's colour.
        const uint32_t face = Pixel(GetSysColor(COLOR_BTNFACE)), arrow = Pixel(GetSysColor(COLOR_BTNTEXT));
        // Leaves out the button's outermost ring of pixels, where its edges are drawn in other
        // colours.
        for (int y = button.top + 1; y < button.bottom - 1; ++y)
            for (int x = button.left + 1; x < button.right - 1; ++x) {
                uint32_t p = PixelAt(x, y);
                EXPECT_TRUE(p == face || p == arrow) << "at " << x << "," << y;
            }
        DestroyWindow(picker);
    }
    DestroyWindow(form);
}

// DTS_TIMEFORMAT: the time of day as "HH:MM", its two fields changed by the keys, by typing and
// by the up-down button; the date is kept as it was.
TEST_F(DateTimeFitTest, TimePickerShowsAndChangesTheTimeOfDay) {
    options.clock = Date(2024, 1, 31, 10, 20, 30);
    Restart();
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_DATE_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    WNDCLASSW wc{};
    wc.lpfnWndProc = PickerParentProc;
    wc.lpszClassName = u"TimePickerTestParent";
    RegisterClassW(&wc);
    HWND form = CreateWindowExW(0, u"TimePickerTestParent", u"form", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268, nullptr,
                                nullptr, nullptr, nullptr);
    // One action on the picker and the state it must leave. All steps work on the same picker,
    // each going on from the one before, so their order matters.
    struct Step {
        const char* name;
        std::function<void(HWND)> act;
        const char16_t* shown;
        int hour, minute;
        int field;
    };
    auto key = [](UINT vk) { return [vk](HWND p) { SendMessageW(p, WM_KEYDOWN, vk, 0); }; };
    // The closure keeps only the pointer to the text, so it must be given string literals, which
    // last as long as the program.
    auto type = [](const char16_t* text) {
        return [text](HWND p) {
            for (const char16_t* c = text; *c; ++c) SendMessageW(p, WM_CHAR, *c, 0);
        };
    };
    auto tapButton = [](bool upper) {
        return [upper](HWND p) {
            RECT b = DateTimeButtonRect(p);
            // The bottom edge itself lies outside the button, so bottom - 2 is its second row from
            // below. The point stays in client coordinates, since the mouse messages go straight
            // to the picker.
            POINT pt{(b.left + b.right) / 2, upper ? b.top + 1 : b.bottom - 2};
            SendMessageW(p, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
            SendMessageW(p, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
        };
    };
    // A waiting digit shows but does not count yet: after the 5 the text is "07:5" while the
    // minute read back is still 45. A 7 can begin no hour from 10 to 23, so it is taken at once.
    // Wrapping carries nothing over: 07:59 steps up to 07:00, and 00 steps down to 23 on the same
    // date.
    const Step kSteps[] = {
        {"as created", [](HWND) {}, u"10:20", 10, 20, 0},
        {"UP steps the hour", key(VK_UP), u"11:20", 11, 20, 0},
        {"DOWN twice", [&](HWND p) { key(VK_DOWN)(p); key(VK_DOWN)(p); }, u"09:20", 9, 20, 0},
        {"two digits make the hour and move on", type(u"00"), u"00:20", 0, 20, 1},
        {"a minute typed", type(u"45"), u"00:45", 0, 45, 1},
        {"LEFT back to the hour, DOWN wraps", [&](HWND p) { key(VK_LEFT)(p); key(VK_DOWN)(p); }, u"23:45", 23, 45, 0},
        {"a digit over 2 makes the hour", type(u"7"), u"07:45", 7, 45, 1},
        {"a first digit typed shows", type(u"5"), u"07:5", 7, 45, 1},
        {"the second makes the minute", type(u"9"), u"07:59", 7, 59, 1},
        {"the upper half of the button steps up, wrapping", tapButton(true), u"07:00", 7, 0, 1},
        {"the lower half steps down", tapButton(false), u"07:59", 7, 59, 1},
        {"F4 drops nothing down", key(VK_F4), u"07:59", 7, 59, 1},
        {"a colon moves on", [&](HWND p) { key(VK_LEFT)(p); type(u":")(p); }, u"07:59", 7, 59, 1},
    };
    HWND picker = CreateWindowExW(WS_EX_CLIENTEDGE, DATETIMEPICK_CLASSW, u"", WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT,
                                  10, 10, 60, 18, form, nullptr, nullptr, nullptr);
    SetFocus(picker);
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        step.act(picker);
        EXPECT_EQ(DateTimeText(picker), step.shown);
        EXPECT_EQ(DateTimeField(picker), step.field);
        EXPECT_EQ(SendMessageW(picker, DTM_GETMONTHCAL, 0, 0), 0);
        SYSTEMTIME st{};
        ASSERT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, LPARAM(&st)), GDT_VALID);
        EXPECT_EQ(Ymd(st), "2024/01/31");
        EXPECT_EQ(st.wHour, step.hour);
        EXPECT_EQ(st.wMinute, step.minute);
    }
    // The changes the user made were told to the parent; nothing dropped down.
    std::vector<UINT> codes = Codes();
    // The steps make ten changes: one for UP, two for DOWN twice, one each for 00, 45, the wrap to
    // 23, 7 and 59, and one for each half of the button. Moving between fields, the waiting 5 and
    // F4 add none.
    EXPECT_GE(std::count(codes.begin(), codes.end(), UINT(DTN_DATETIMECHANGE)), 10);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), UINT(DTN_DROPDOWN)), 0);
    DestroyWindow(form);
}

}  // namespace
}  // namespace dev
