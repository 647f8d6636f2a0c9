#include "kernel/unicode.h"

#include <gtest/gtest.h>

namespace dev {
namespace {

TEST(Unicode, DecodeUtf8RejectsWhatIsNotUtf8) {
    struct Case {
        const char* bytes;
        bool valid;
        std::u16string text;
    };
    const Case kCases[] = {
        {"abc", true, u"abc"},
        {"\xC3\xA9", true, u"\u00E9"},
        {"\xF0\x9F\x98\x80", true, u"\U0001F600"},
        {"\xC3", false, u""},                 // cut short
        {"\xC0\xAF", false, u""},             // overlong
        {"\xED\xA0\x80", false, u""},         // an encoded surrogate
        {"\xF4\x90\x80\x80", false, u""},     // beyond U+10FFFF
        {"\x80", false, u""},                 // a lone continuation byte
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bytes);
        std::u16string out;
        EXPECT_EQ(DecodeUtf8(c.bytes, out), c.valid);
        // A failed decode may leave a decoded prefix in out, so its text is compared only on
        // success.
        if (c.valid) {
            EXPECT_EQ(out, c.text);
        }
    }
    EXPECT_EQ(Utf16ToUtf8(u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace dev

// Both take eight units at a time where they can: a unit above U+00FF is found at every place of
// texts of every length about those steps, and the bytes are the units below it.
TEST(Unicode, OneByteTextsAreFoundAndNarrowedAnywhere) {
    for (size_t length = 0; length <= 20; ++length) {
        std::u16string text;
        for (size_t i = 0; i < length; ++i) text += char16_t(0xF0 + i % 16);
        EXPECT_TRUE(dev::FitsInOneByte(text)) << length;
        std::string bytes(length, '\0');
        dev::NarrowToBytes(text, reinterpret_cast<unsigned char*>(bytes.data()));
        for (size_t i = 0; i < length; ++i) EXPECT_EQ(uint8_t(bytes[i]), text[i]) << length << " at " << i;
        for (size_t at = 0; at < length; ++at)
            for (char16_t wide : {char16_t(0x100), char16_t(0x1FF), char16_t(0xD800), char16_t(0xFFFF)}) {
                std::u16string other = text;
                other[at] = wide;
                EXPECT_FALSE(dev::FitsInOneByte(other)) << length << " at " << at;
            }
    }
}
