// wsprintfW.
#include <gtest/gtest.h>
#include <windows.h>

#include "kernel/host_text.h"

#include <climits>
#include <functional>
#include <string>



namespace {

// Gives a case's expected text in the host's narrow form, for the trace label only; the checks
// themselves compare the 16-bit text.
std::string Narrow(const char16_t* text) { return dev::DevicePathToHost(text); }

TEST(WideFormat, Conversions) {
    // Each case wraps its whole call in a function, because the number and types of the variadic
    // arguments differ from row to row.
    struct Case {
        const char16_t* expected;
        std::function<int(WCHAR*)> format;
    };
    // A typed variable, so that the variadic call passes a pointer of the type %s reads; its
    // lambda captures it by copy.
    const WCHAR* nullText = nullptr;
    // Rows with no '-', precision or size take the direct decimal path, the others the general
    // one. For %hd, 70000 keeps its low 16 bits: 70000 - 65536 = 4464. For %#.3x of 0, three
    // precision zeros still get the 0x, while the single zero of %#.1x does not.
    const Case kCases[] = {
        {u"2024/03/07", [](WCHAR* b) { return wsprintfW(b, u"%d/%02d/%02d", 2024, 3, 7); }},
        {u"4501/01/01", [](WCHAR* b) { return wsprintfW(b, u"%d/%02d/%02d", 4501, 1, 1); }},
        {u"-42", [](WCHAR* b) { return wsprintfW(b, u"%d", -42); }},
        {u"0 9 10 99 100 999 1000 2147483647",
         [](WCHAR* b) { return wsprintfW(b, u"%d %d %d %d %d %d %d %d", 0, 9, 10, 99, 100, 999, 1000, INT_MAX); }},
        {u"0000000042|7|0| -2147483648", [](WCHAR* b) { return wsprintfW(b, u"%0010d|%00d|%0d|%12d", 42, 7, 0, INT_MIN); }},
        {u"42   |-0042|", [](WCHAR* b) { return wsprintfW(b, u"%0-5d|%05i|", 42, -42); }},
        {u"-0042", [](WCHAR* b) { return wsprintfW(b, u"%05d", -42); }},
        {u"42   |", [](WCHAR* b) { return wsprintfW(b, u"%-5d|", 42); }},
        {u"42   |", [](WCHAR* b) { return wsprintfW(b, u"%-05d|", 42); }},  // left alignment pads with spaces
        {u"   42", [](WCHAR* b) { return wsprintfW(b, u"%5i", 42); }},
        {u"  005", [](WCHAR* b) { return wsprintfW(b, u"%5.3d", 5); }},
        {u"4294967295", [](WCHAR* b) { return wsprintfW(b, u"%u", -1); }},
        {u"ff FF", [](WCHAR* b) { return wsprintfW(b, u"%x %X", 255, 255); }},
        {u"0000BEEF", [](WCHAR* b) { return wsprintfW(b, u"%08X", 0xBEEF); }},
        {u"0xff", [](WCHAR* b) { return wsprintfW(b, u"%#x", 255); }},
        {u"0 0x000 0x005 0", [](WCHAR* b) { return wsprintfW(b, u"%#x %#.3x %#.3x %#.1x", 0, 0, 5, 0); }},
        {u"||  |0|-2147483648", [](WCHAR* b) { return wsprintfW(b, u"|%.0d|%2.0d|%.1d|%d", 0, 0, 0, INT_MIN); }},
        {u"ffffffff", [](WCHAR* b) { return wsprintfW(b, u"%x", 0xFFFFFFFFu); }},
        {u"123456 7", [](WCHAR* b) { return wsprintfW(b, u"%ld %lu", 123456, 7); }},
        {u"4464", [](WCHAR* b) { return wsprintfW(b, u"%hd", 70000); }},
        {u"abc", [](WCHAR* b) { return wsprintfW(b, u"%s", u"abc"); }},
        {u"ab", [](WCHAR* b) { return wsprintfW(b, u"%.2s", u"abc"); }},
        {u"   ab|ab   |", [](WCHAR* b) { return wsprintfW(b, u"%5s|%-5s|", u"ab", u"ab"); }},
        {u"(null)", [=](WCHAR* b) { return wsprintfW(b, u"%s", nullText); }},
        {u"\u65E5\u672C", [](WCHAR* b) { return wsprintfW(b, u"%s", u"\u65E5\u672C"); }},
        {u"narrow \u00E9", [](WCHAR* b) { return wsprintfW(b, u"%hs", "narrow \xC3\xA9"); }},
        {u"Z!", [](WCHAR* b) { return wsprintfW(b, u"%c%c", u'Z', u'!'); }},
        {u"100%", [](WCHAR* b) { return wsprintfW(b, u"100%%"); }},
        {u"100%", [](WCHAR* b) { return wsprintfW(b, u"100%"); }},  // a lone '%' at the end
        {u"q", [](WCHAR* b) { return wsprintfW(b, u"%q"); }},       // unknown: copied
        {u"", [](WCHAR* b) { return wsprintfW(b, u""); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Narrow(c.expected));
        // wsprintfW is told no buffer size, so every expected text must fit in 64 characters with
        // its terminator.
        WCHAR buf[64];
        int n = c.format(buf);
        EXPECT_EQ(std::u16string(buf), c.expected);
        EXPECT_EQ(n, static_cast<int>(std::u16string(c.expected).size()));
    }
}

// The output stops at 1023 characters and the terminator, however long the text.
TEST(WideFormat, OutputLimit) {
    std::u16string longText(2000, u'x');
    // Larger than the 2001 characters the first call would give uncut, so an overrun would stay
    // inside the array and be seen by the '#' check.
    WCHAR buf[2100];
    for (WCHAR& c : buf) c = u'#';
    EXPECT_EQ(wsprintfW(buf, u"%s%d", longText.c_str(), 5), 1023);
    EXPECT_EQ(std::u16string(buf), std::u16string(1023, u'x'));
    // The terminator belongs at index 1023, so 1024 is the first place that must stay untouched.
    EXPECT_EQ(buf[1024], u'#');

    // The field is 1499 spaces and then the digit; the spaces alone use up the limit, so the 7 is
    // dropped.
    EXPECT_EQ(wsprintfW(buf, u"%1500d", 7), 1023);
    EXPECT_EQ(buf[1022], u' ');

    // A short field that runs into the limit is cut there too.
    const std::u16string nearly(1020, u'x');
    // Three places are left for the five characters of "-0042": the sign and two padding zeros are
    // written and the digits 42 are lost.
    EXPECT_EQ(wsprintfW(buf, u"%s%05d", nearly.c_str(), -42), 1023);
    EXPECT_EQ(std::u16string(buf + 1020), u"-00");
}

}  // namespace
