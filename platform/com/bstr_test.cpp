/*
 * Checks BSTR texts from allocation to release: the byte count in front, the characters, the
 * closing null, and the treatment of null pointers. The last test frees and makes many texts in
 * turn, in two threads, so that reused memory has to show the new length and characters.
 */
#include <gtest/gtest.h>
#include <oleauto.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Bstr, CarriesItsByteCountBeforeTheCharacters) {
    const struct {
        const char* what;
        std::u16string text;
    } kCases[] = {
        {"empty", u""},
        {"plain", u"Murrelin"},
        {"non-BMP", u"\U0001F426 bird"},
        {"embedded null", std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        BSTR b = SysAllocStringLen(c.text.data(), UINT(c.text.size()));
        ASSERT_NE(b, nullptr);
        uint32_t prefix = 0;
        std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
        // The count is in bytes and leaves out the null: the bird takes two UTF-16 units and "
        // bird" five, so 7 units give 14.
        EXPECT_EQ(prefix, c.text.size() * 2);
        EXPECT_EQ(SysStringLen(b), c.text.size());
        EXPECT_EQ(SysStringByteLen(b), c.text.size() * 2);
        // Built with the length, so that the text with an embedded null is compared past it.
        EXPECT_EQ(std::u16string(b, SysStringLen(b)), c.text);
        EXPECT_EQ(b[c.text.size()], 0);
        SysFreeString(b);
    }
}

TEST(Bstr, NullReadsAsEmptyAndFreesQuietly) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    // A null source with a length gives that many zeroed characters, unlike SysAllocString, which
    // gives a null pointer.
    BSTR zeroed = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(SysStringLen(zeroed), 3u);
    EXPECT_EQ(zeroed[0], 0);
    SysFreeString(zeroed);
    BSTR fromLiteral = SysAllocString(u"Sort me");
    EXPECT_EQ(SysStringLen(fromLiteral), 7u);
    SysFreeString(fromLiteral);
}

// Freed texts are kept for later ones: a text made from kept memory, of any length up to where
// keeping stops and past it, and in another thread than the one that freed it, holds what it was
// given and its own length.
TEST(Bstr, TextsMadeFromFreedOnesHoldTheirOwnCharacters) {
    auto makeAll = [] {
        std::vector<BSTR> texts;
        // Gives 29 texts of 0 to 196 characters. With prefix and null, 119 characters need 244
        // bytes, within the 256 that are kept, and 126 need 258, beyond them.
        for (UINT length = 0; length < 200; length += 7)
            texts.push_back(SysAllocStringLen(std::u16string(length, char16_t(u'a' + length % 26)).c_str(), length));
        return texts;
    };
    auto check = [](const std::vector<BSTR>& texts) {
        UINT length = 0;
        for (BSTR text : texts) {
            ASSERT_EQ(SysStringLen(text), length);
            // Read up to the null, so a terminator left in the wrong place by an earlier text
            // would show.
            EXPECT_EQ(std::u16string(text), std::u16string(length, char16_t(u'a' + length % 26)));
            length += 7;
        }
    };
    std::vector<BSTR> first = makeAll();
    check(first);
    for (BSTR text : first) SysFreeString(text);
    std::vector<BSTR> again = makeAll();
    check(again);
    std::thread other([&again, &makeAll] {
        for (BSTR text : again) SysFreeString(text);  // kept by the other thread
        std::vector<BSTR> there = makeAll();
        for (BSTR text : there) SysFreeString(text);
    });
    // Joined before the last round, so the other thread has finished with the texts it frees.
    other.join();
    std::vector<BSTR> last = makeAll();
    check(last);
    for (BSTR text : last) SysFreeString(text);
}

}  // namespace
