#include <gtest/gtest.h>
#include <oleauto.h>

#include <cstring>
#include <string>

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
        EXPECT_EQ(prefix, c.text.size() * 2);
        EXPECT_EQ(SysStringLen(b), c.text.size());
        EXPECT_EQ(SysStringByteLen(b), c.text.size() * 2);
        EXPECT_EQ(std::u16string(b, SysStringLen(b)), c.text);
        EXPECT_EQ(b[c.text.size()], 0);
        SysFreeString(b);
    }
}

TEST(Bstr, NullReadsAsEmptyAndFreesQuietly) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    BSTR zeroed = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(SysStringLen(zeroed), 3u);
    EXPECT_EQ(zeroed[0], 0);
    SysFreeString(zeroed);
    BSTR fromLiteral = SysAllocString(u"Sort me");
    EXPECT_EQ(SysStringLen(fromLiteral), 7u);
    SysFreeString(fromLiteral);
}

}  // namespace
