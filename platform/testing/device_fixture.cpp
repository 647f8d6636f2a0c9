/*
 * Runs a device around each test and gives tests readable forms of what they observe. The fixture
 * starts the device from its options before the test body and stops it afterwards. MatchSequence
 * filters a recording down to the messages a test asks about, compares them in order, and on a
 * mismatch prints both lists with the help of MessageName. The other helpers convert text and
 * dates.
 */
#include "testing/device_fixture.h"

#include <commctrl.h>

#include "kernel/unicode.h"

#include <sstream>

namespace dev::testing {

void DeviceTest::SetUp() { StartDevice(options); }
void DeviceTest::TearDown() { StopDevice(); }
// The running device has to stop first. The new one starts from options as they stand at this
// call, so changes made in the test body take effect here.
void DeviceTest::Restart() {
    StopDevice();
    StartDevice(options);
}

std::string MessageName(UINT message) {
    struct Name {
        UINT id;
        const char* name;
    };
    static const Name kNames[] = {
        {WM_CREATE, "WM_CREATE"}, {WM_DESTROY, "WM_DESTROY"}, {WM_MOVE, "WM_MOVE"}, {WM_SIZE, "WM_SIZE"},
        {WM_ACTIVATE, "WM_ACTIVATE"}, {WM_SETFOCUS, "WM_SETFOCUS"}, {WM_KILLFOCUS, "WM_KILLFOCUS"},
        {WM_SETTEXT, "WM_SETTEXT"}, {WM_GETTEXT, "WM_GETTEXT"}, {WM_PAINT, "WM_PAINT"}, {WM_CLOSE, "WM_CLOSE"},
        {WM_QUIT, "WM_QUIT"}, {WM_ERASEBKGND, "WM_ERASEBKGND"}, {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
        {WM_SETTINGCHANGE, "WM_SETTINGCHANGE"}, {WM_NEXTDLGCTL, "WM_NEXTDLGCTL"}, {WM_SETFONT, "WM_SETFONT"},
        {WM_GETFONT, "WM_GETFONT"}, {WM_NOTIFY, "WM_NOTIFY"}, {WM_NCCREATE, "WM_NCCREATE"},
        {WM_NCDESTROY, "WM_NCDESTROY"}, {WM_GETDLGCODE, "WM_GETDLGCODE"}, {WM_KEYDOWN, "WM_KEYDOWN"},
        {WM_KEYUP, "WM_KEYUP"}, {WM_CHAR, "WM_CHAR"}, {WM_INITDIALOG, "WM_INITDIALOG"},
        {WM_COMMAND, "WM_COMMAND"}, {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"}, {WM_LBUTTONUP, "WM_LBUTTONUP"},
        {BM_GETCHECK, "BM_GETCHECK"}, {BM_SETCHECK, "BM_SETCHECK"}, {CB_ADDSTRING, "CB_ADDSTRING"},
        {CB_RESETCONTENT, "CB_RESETCONTENT"}, {CB_SETITEMHEIGHT, "CB_SETITEMHEIGHT"},
        {LVM_DELETEALLITEMS, "LVM_DELETEALLITEMS"}, {LVM_INSERTITEMW, "LVM_INSERTITEMW"},
        {LVM_SETITEMW, "LVM_SETITEMW"}, {LVM_GETITEMTEXTW, "LVM_GETITEMTEXTW"},
        {LVM_GETNEXTITEM, "LVM_GETNEXTITEM"}, {LVM_INSERTCOLUMNW, "LVM_INSERTCOLUMNW"},
        {LVM_SETCOLUMNWIDTH, "LVM_SETCOLUMNWIDTH"}, {LVM_GETHEADER, "LVM_GETHEADER"},
        {LVM_SETEXTENDEDLISTVIEWSTYLE, "LVM_SETEXTENDEDLISTVIEWSTYLE"},
        {LVM_GETEXTENDEDLISTVIEWSTYLE, "LVM_GETEXTENDEDLISTVIEWSTYLE"}, {HDM_GETITEMCOUNT, "HDM_GETITEMCOUNT"},
        {TB_GETBUTTON, "TB_GETBUTTON"}, {TB_SETBUTTONINFOW, "TB_SETBUTTONINFOW"},
        {DTM_GETSYSTEMTIME, "DTM_GETSYSTEMTIME"},
    };
    // The lookup goes by number alone, so an id in the WM_USER range gets the name listed here
    // whichever window class received it.
    for (const Name& n : kNames)
        if (n.id == message) return n.name;
    std::ostringstream s;
    s << "0x" << std::hex << message;
    return s.str();
}

std::string Utf8(const char16_t* text) { return text ? Utf16ToUtf8(text) : std::string(); }

std::u16string Utf16(const std::string& text) { return Utf8ToUtf16(text); }

std::u16string WindowText(HWND hwnd) {
    int length = GetWindowTextLengthW(hwnd);
    // One unit more than the text, because the limit given to GetWindowTextW includes the
    // terminating null: "abc" needs 4, and the resize below cuts it back to 3.
    std::u16string text(size_t(length) + 1, u'\0');
    GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(size_t(length));
    return text;
}

DATE Day(int year, int month, int day, int hour, int minute) {
    SYSTEMTIME st{};
    st.wYear = WORD(year);
    st.wMonth = WORD(month);
    st.wDay = WORD(day);
    st.wHour = WORD(hour);
    st.wMinute = WORD(minute);
    // A DATE counts days from 30 December 1899 with the time as a fraction, so Day(1900, 1, 1, 12,
    // 0) gives 2.5.
    DATE date = 0;
    SystemTimeToVariantTime(&st, &date);
    return date;
}

::testing::AssertionResult MatchSequence(const Recorder& rec, const std::vector<ExpectedMessage>& expected) {
    // The notification code plays no part in this filter, so a message with the wrong code stays
    // in the list and fails the comparison below. Unlisted ids are skipped, but repeats count:
    // with WM_SIZE and WM_PAINT expected, a second WM_PAINT makes 3 against 2.
    auto wanted = [&](const RecordedEvent& e) {
        if (e.kind == RecordedEvent::Kind::Call) return false;
        for (const ExpectedMessage& x : expected)
            if (x.message == e.message && (x.to == nullptr || x.to == e.hwnd)) return true;
        return false;
    };
    std::vector<const RecordedEvent*> got;
    for (const RecordedEvent& e : rec.Events())
        if (wanted(e)) got.push_back(&e);
    bool same = got.size() == expected.size();
    for (size_t i = 0; same && i < got.size(); ++i)
        same = got[i]->message == expected[i].message && (expected[i].to == nullptr || expected[i].to == got[i]->hwnd) &&
               (!expected[i].code || *expected[i].code == got[i]->code);
    if (same) return ::testing::AssertionSuccess();
    std::ostringstream s;
    s << "expected:";
    for (const ExpectedMessage& x : expected) {
        s << ' ' << MessageName(x.message) << "->" << x.to;
        // Printed signed because common-control codes such as NM_CLICK are negative: -2, not
        // 4294967294.
        if (x.code) s << " code " << int(*x.code);
    }
    s << "\n     got:";
    for (const RecordedEvent* e : got) {
        s << ' ' << MessageName(e->message) << "->" << e->hwnd;
        if (e->message == WM_NOTIFY || e->message == WM_COMMAND) s << " code " << int(e->code);
    }
    return ::testing::AssertionFailure() << s.str();
}

}  // namespace dev::testing
