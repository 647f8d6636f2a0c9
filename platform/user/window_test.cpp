// Windows, the message queue and the focus.
#include <commctrl.h>
#include <windows.h>

#include <vector>

#include "gdi/gdi_object.h"
#include "testing/device_fixture.h"
#include "user/window_object.h"

using namespace dev;
using namespace dev::testing;

namespace {

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
};
// Shared by every window of the Plain class, in the order the procedure ran. SetUp empties it; a
// test that makes focus changes of its own first clears it again so that it can check exact
// counts.
std::vector<Seen> g_seen;

// Records five kinds of message and still passes them on to DefWindowProcW, so recording does not
// replace the default handling. Windows of all handles share the one log, which is why each entry
// keeps its hwnd.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_USER:
    case WM_LBUTTONDOWN:
    case WM_CHAR:
        g_seen.push_back({hwnd, msg, wParam});
        break;
    case WM_USER + 1:
        // Sent messages are direct calls and may nest.
        return wParam ? 1 + SendMessageW(hwnd, WM_USER + 1, wParam - 1, 0) : 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class WindowTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        g_seen.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"Plain";
        RegisterClassW(&wc);
        // A popup without a border, so its client origin is its window origin: a child at (x, y)
        // lies at (x, y + 26) on the screen. The expected coordinates below depend on this.
        top = CreateWindowExW(0, u"Plain", u"Top", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr, nullptr,
                              nullptr);
        // For a child window the menu argument carries the control id, here 1, and 2 for b;
        // GetDlgItem finds them by it.
        a = CreateWindowExW(0, u"Plain", u"A", WS_CHILD | WS_VISIBLE | WS_BORDER, 1, 1, 160, 20, top,
                            reinterpret_cast<HMENU>(1), nullptr, nullptr);
        b = CreateWindowExW(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE, u"Plain", u"B", WS_CHILD | WS_VISIBLE, 10, 40, 50, 20,
                            top, reinterpret_cast<HMENU>(2), nullptr, nullptr);
    }
    HWND top = nullptr, a = nullptr, b = nullptr;
};

// Paints its whole client area in one colour, whatever was made invalid of it.
COLORREF g_fill = 0;
// The rcPaint of the latest WM_PAINT that FillProc handled, in client coordinates; each paint
// overwrites it.
RECT g_painted{};
// Fills the full client rectangle rather than rcPaint on purpose: only the clipping of
// BeginPaint's device context can then keep pixels outside the update rectangle unchanged.
LRESULT CALLBACK FillProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    g_painted = ps.rcPaint;
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH brush = CreateSolidBrush(g_fill);
    FillRect(hdc, &client, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
}

// BeginPaint's device context draws only in what was made invalid: the rest of the window keeps
// what it showed, however much the window paints.
TEST_F(WindowTest, APaintDrawsOnlyInWhatWasMadeInvalid) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = FillProc;
    wc.lpszClassName = u"Filler";
    RegisterClassW(&wc);
    HWND filler = CreateWindowExW(0, u"Filler", u"", WS_CHILD | WS_VISIBLE, 20, 100, 100, 50, top, nullptr, nullptr,
                                  nullptr);
    POINT origin{0, 0};
    ClientToScreen(filler, &origin);
    g_fill = RGB(255, 0, 0);
    // The first pass paints the new window wholly red, which gives the second, partial pass
    // something to leave standing.
    PaintInvalidWindows();
    g_fill = RGB(0, 0, 255);
    // Right and bottom are exclusive: the last pixel inside is (29, 14), so x = 30 and x = 9 must
    // still be red.
    const RECT part{10, 5, 30, 15};
    InvalidateRect(filler, &part, TRUE);
    PaintInvalidWindows();
    EXPECT_TRUE(EqualRect(&g_painted, &part));
    // PixelAt gives red in the high byte, the reverse of a COLORREF: RGB(0, 0, 255) reads back as
    // 0x0000FF and the earlier red as 0xFF0000.
    EXPECT_EQ(PixelAt(origin.x + 10, origin.y + 5), 0x0000FFu);
    EXPECT_EQ(PixelAt(origin.x + 29, origin.y + 14), 0x0000FFu);
    EXPECT_EQ(PixelAt(origin.x + 30, origin.y + 14), 0xFF0000u);
    EXPECT_EQ(PixelAt(origin.x + 9, origin.y + 5), 0xFF0000u);
    EXPECT_EQ(PixelAt(origin.x + 50, origin.y + 40), 0xFF0000u);
    DestroyWindow(filler);
}

// A window that fills far past its client area on each side, in its ring only where it says so.
bool g_ringToo = false;
LRESULT CALLBACK SpillProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT everything{-50, -50, 500, 500};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &everything, red);
    if (g_ringToo) {
        NonClientDrawing ring(dc);
        RECT edge{-2, -2, 0, 0};
        FillRect(dc, &edge, blue);
    }
    DeleteObject(red);
    DeleteObject(blue);
    EndPaint(hwnd, &ps);
    return 0;
}

// A window draws inside its client area, whatever it asks for; its own ring (its edges) only
// inside a NonClientDrawing; nothing outside its window at all.
TEST_F(WindowTest, APaintIsClippedToTheWindowsOwnClientArea) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = SpillProc;
    wc.lpszClassName = u"Spill";
    RegisterClassW(&wc);
    wc.lpfnWndProc = FillProc;
    wc.lpszClassName = u"Filler";
    RegisterClassW(&wc);
    struct Case {
        const char* name;
        bool ringToo;
        uint32_t ring;  // the pixel just outside the client's top-left corner
    };
    const Case kCases[] = {{"client only", false, 0xFFFFFFu}, {"with its ring", true, 0x0000FFu}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HWND under = CreateWindowExW(0, u"Filler", u"", WS_CHILD | WS_VISIBLE, 0, 100, 240, 100, top, nullptr, nullptr, nullptr);
        g_fill = RGB(255, 255, 255);
        PaintInvalidWindows();
        g_ringToo = c.ringToo;
        HWND spill = CreateWindowExW(WS_EX_CLIENTEDGE, u"Spill", u"", WS_CHILD | WS_VISIBLE, 20, 20, 60, 30, under,
                                     nullptr, nullptr, nullptr);
        PaintInvalidWindows();
        RECT client = ClientRectOnScreen(spill), window = WindowRectOnScreen(spill);
        EXPECT_EQ(PixelAt(client.left, client.top), 0xFF0000u);
        EXPECT_EQ(PixelAt(client.right - 1, client.bottom - 1), 0xFF0000u);
        EXPECT_EQ(PixelAt(client.left - 1, client.top - 1), c.ring);
        EXPECT_EQ(PixelAt(client.right, client.bottom - 1), 0xFFFFFFu) << "the right edge is not the client's";
        EXPECT_EQ(PixelAt(window.right, window.top + 5), 0xFFFFFFu) << "nothing outside the window";
        EXPECT_EQ(PixelAt(window.left - 1, window.top + 5), 0xFFFFFFu);
        DestroyWindow(spill);
        DestroyWindow(under);
    }
    g_ringToo = false;
}

TEST_F(WindowTest, ClientAreasTakeBordersAndEdgesOff) {
    RECT rc;
    GetClientRect(a, &rc);
    // The one-pixel border comes off both sides: 160 - 2 = 158 and 20 - 2 = 18.
    EXPECT_EQ(rc.right, 158);
    EXPECT_EQ(rc.bottom, 18);
    POINT p{0, 0};
    ClientToScreen(a, &p);
    // Parent origin (0, 26), plus a's position (1, 1), plus its border (1, 1), makes (2, 28). The
    // window rectangle checked below leaves the border out and starts at (1, 27).
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, 28);
    GetClientRect(b, &rc);  // a 2-pixel and a 1-pixel edge: 3 pixels each side
    EXPECT_EQ(rc.right, 44);
    EXPECT_EQ(rc.bottom, 14);
    GetWindowRect(a, &rc);
    EXPECT_EQ(rc.left, 1);
    EXPECT_EQ(rc.top, 27);
    EXPECT_EQ(GetDlgItem(top, 2), b);
    EXPECT_EQ(GetParent(a), top);
}

TEST_F(WindowTest, TextIsCutToTheBuffer) {
    SetWindowTextW(a, u"Deadline");
    WCHAR buffer[5];
    // The size counts the terminating null, so five places hold four characters; the length query
    // still reports all 8 of the stored text.
    EXPECT_EQ(GetWindowTextW(a, buffer, 5), 4);
    EXPECT_EQ(std::u16string(buffer), u"Dead");
    EXPECT_EQ(GetWindowTextLengthW(a), 8);
    EXPECT_EQ(GetWindowTextW(a, buffer, 0), 0);
}

TEST_F(WindowTest, FocusChangesSendKillThenSetInsideTheCall) {
    SetFocus(a);
    // Drops what focusing a recorded, so that only the change from a to b is counted.
    g_seen.clear();
    HWND old = SetFocus(b);
    EXPECT_EQ(old, a);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].hwnd, a);
    EXPECT_EQ(g_seen[0].msg, UINT(WM_KILLFOCUS));
    // WM_KILLFOCUS carries the window that gains the focus.
    EXPECT_EQ(g_seen[0].wParam, WPARAM(b));
    EXPECT_EQ(g_seen[1].hwnd, b);
    EXPECT_EQ(g_seen[1].msg, UINT(WM_SETFOCUS));
    EXPECT_EQ(GetFocus(), b);
    // Focusing the window that has it sends nothing.
    g_seen.clear();
    SetFocus(b);
    EXPECT_TRUE(g_seen.empty());
    // A destroyed window gives the focus up.
    DestroyWindow(b);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowTest, PostedMessagesArriveInOrder) {
    PostMessageW(a, WM_USER, 1, 0);
    PostMessageW(b, WM_USER, 2, 0);
    PostMessageW(a, WM_USER, 3, 0);
    PostQuitMessage(7);
    MSG msg;
    std::vector<WPARAM> order;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        DispatchMessageW(&msg);
        if (msg.message == WM_USER) order.push_back(msg.wParam);
    }
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(WindowTest, MessagesPostedToADestroyedWindowAreDropped) {
    PostMessageW(b, WM_USER, 1, 0);
    PostMessageW(a, WM_USER, 2, 0);
    // Destroyed while its message is still queued; a's message, posted later, must still arrive.
    DestroyWindow(b);
    PumpMessages();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].hwnd, a);
}

// Each level adds one to the answer of the nested call until wParam reaches 0: 5 levels give 1 + 1
// + 1 + 1 + 1 + 0 = 5.
TEST_F(WindowTest, SendMessageIsADirectReentrantCall) { EXPECT_EQ(SendMessageW(a, WM_USER + 1, 5, 0), 5); }

TEST_F(WindowTest, TapsGoUnderTheStylusKeysToTheFocus) {
    PostTap(POINT{20, 30});  // inside a (screen 1..161 x 27..47)
    SetFocus(b);
    PostChar(u'x');
    PumpMessages();
    ASSERT_EQ(g_seen.size(), 3u);  // focus messages aside, the tap and the character
    std::vector<Seen> input;
    for (const Seen& s : g_seen)
        if (s.msg == WM_LBUTTONDOWN || s.msg == WM_CHAR) input.push_back(s);
    ASSERT_EQ(input.size(), 2u);
    EXPECT_EQ(input[0].hwnd, a);
    EXPECT_EQ(input[1].hwnd, b);
    EXPECT_EQ(input[1].wParam, WPARAM(u'x'));
}

TEST_F(WindowTest, DisabledWindowsTakeNoTaps) {
    EnableWindow(a, FALSE);
    PostTap(POINT{20, 30});
    PumpMessages();
    // The parent uses the same procedure, so this also checks that the tap does not fall through
    // to top.
    for (const Seen& s : g_seen) EXPECT_NE(s.msg, UINT(WM_LBUTTONDOWN));
}

}  // namespace

// The recorder keeps what a message's lParam pointed at when it was sent: the code of a
// notification whose NMHDR is gone, a command's code, and a text its caller changed since.
TEST_F(WindowTest, TheRecorderKeepsCodesAndTextsAsTheyWereSent) {
    Recorder rec;
    {
        // The inner scope ends the header's life before the recorder is examined, so the code must
        // have been copied during the send.
        NMHDR nm{b, 7, UINT(NM_CLICK)};
        SendMessageW(a, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&nm));
    }
    SendMessageW(a, WM_COMMAND, MAKEWPARAM(7, EN_CHANGE), reinterpret_cast<LPARAM>(b));
    WCHAR text[] = u"first";
    SendMessageW(a, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    text[0] = u'X';
    EXPECT_SEQUENCE(rec, {{WM_NOTIFY, To(a), UINT(NM_CLICK)}, {WM_COMMAND, To(a), EN_CHANGE}, {WM_SETTEXT, To(a)}});
    // Differs from the matching sequence only in the notification code, which shows that codes are
    // compared and not just message numbers.
    EXPECT_FALSE(MatchSequence(rec, {{WM_NOTIFY, To(a), UINT(NM_RCLICK)}, {WM_COMMAND, To(a)}, {WM_SETTEXT, To(a)}}));
    const RecordedEvent& set = rec.Events().back();
    EXPECT_EQ(set.text, u"first");
}
