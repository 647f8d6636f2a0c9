// The clipboard: who may open it, what it keeps, and what it shares with the host's clipboard.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/local_memory.h"
#include "testing/device_fixture.h"
#include "user/window_object.h"

namespace dev::testing {
namespace {

std::u16string ClipboardText(HWND opener) {
    if (!OpenClipboard(opener)) return u"(not opened)";
    std::u16string text = TextOfLocalBlock(GetClipboardData(CF_UNICODETEXT));
    CloseClipboard();
    return text;
}

class ClipboardTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ClipboardTestWindow";
        RegisterClassW(&wc);
        for (HWND* w : {&first, &second})
            *w = CreateWindowExW(0, u"ClipboardTestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(OpenClipboard(first));
        EmptyClipboard();
        CloseClipboard();
    }
    void TearDown() override {
        SetClipboardHost({});
        DeviceTest::TearDown();
    }
    HWND first = nullptr, second = nullptr;
};

TEST_F(ClipboardTest, OneWindowAtATimeAndOnlyWhileOpen) {
    ASSERT_TRUE(OpenClipboard(first));
    EXPECT_TRUE(OpenClipboard(first));  // the window that has it may open it again
    EXPECT_FALSE(OpenClipboard(second));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardOwner(), first);
    HLOCAL block = TextToLocalBlock(u"milk");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);  // nothing rendered later here
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));

    // Closed, it gives nothing and takes nothing; what it holds stays for the next opener.
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_FALSE(EmptyClipboard());
    HLOCAL refused = TextToLocalBlock(u"eggs");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, refused), nullptr);
    LocalFree(refused);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(Utf8(ClipboardText(second).c_str()), "milk");

    // Emptied by another window, it is that window's and holds nothing.
    ASSERT_TRUE(OpenClipboard(second));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(GetClipboardOwner(), second);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(ClipboardTest, TextIsSharedWithTheHostBothWays) {
    std::vector<std::string> published;
    std::u16string hostText;
    bool hostHasText = false;
    ClipboardHost host;
    host.publish = [&](const std::u16string& text) {
        published.push_back(Utf8(text.c_str()));
        hostText = text;
        hostHasText = true;
    };
    host.fetch = [&](std::u16string& text) {
        text = hostText;
        return hostHasText;
    };
    SetClipboardHost(host);

    // Set on the device: offered to the host once, when the clipboard closes.
    ASSERT_TRUE(OpenClipboard(first));
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, TextToLocalBlock(u"bread"));
    EXPECT_TRUE(published.empty());
    CloseClipboard();
    EXPECT_EQ(published, std::vector<std::string>{"bread"});
    EXPECT_EQ(Utf8(ClipboardText(first).c_str()), "bread");
    EXPECT_EQ(published.size(), 1u);  // reading shares nothing

    // Copied on the host: the device pastes it, owned by no window.
    hostText = u"tea 茶";
    EXPECT_EQ(Utf8(ClipboardText(first).c_str()), "tea 茶");
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_EQ(published.size(), 1u);  // nor is the host's own text given back to it
}

TEST(LocalMemory, BlocksKnowTheirSizeAndStartZeroedWhenAsked) {
    HLOCAL block = LocalAlloc(LPTR, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LocalSize(block), SIZE_T(64));
    const auto* bytes = static_cast<const unsigned char*>(LocalLock(block));
    EXPECT_EQ(std::count(bytes, bytes + 64, 0), 64);
    EXPECT_EQ(LocalFree(block), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    // A freed block, or an address that never was one, is no handle.
    int notABlock = 0;
    EXPECT_EQ(LocalLock(&notABlock), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(LocalSize(&notABlock), SIZE_T(0));
    EXPECT_EQ(LocalFree(&notABlock), static_cast<HLOCAL>(&notABlock));
}

}  // namespace
}  // namespace dev::testing
