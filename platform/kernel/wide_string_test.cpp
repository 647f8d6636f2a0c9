// The wide string functions and number conversions of the device runtime.
#include <gtest/gtest.h>
#include <windows.h>

#include "kernel/host_text.h"

#include <climits>
#include <string>



namespace {

// Checks the wide string functions and number conversions against tables of inputs and results.
// Comparisons are judged by sign only, copies by the filler characters they leave untouched, and
// searches by the exact pointer returned. The number tables concentrate on the edges of the 32-bit
// range.
std::string Narrow(const char16_t* text) { return dev::DevicePathToHost(text); }

// Reduces a result to -1, 0 or 1, so the table holds whatever size of number a comparison returns.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(WideString, Comparisons) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int cmp, icmp;
    };
    const Case kCases[] = {
        {u"abc", u"abc", 0, 0},
        {u"abc", u"abd", -1, -1},
        {u"abc", u"ab", 1, 1},
        {u"", u"a", -1, -1},
        {u"abc", u"ABC", 1, 0},
        {u"_", u"A", 1, -1},          // ignoring case compares lower-case forms: '_' < 'a'
        {u"\u00C9t\u00E9", u"\u00E9T\u00C9", -1, 0},  // Latin-1 letters fold too
        {u"\uFF21", u"\uFF41", -1, 0},                // full-width A and a
        {u"\u65E5", u"\u672C", -1, -1},               // ordered by code unit
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Narrow(c.a) + " vs " + Narrow(c.b));
        EXPECT_EQ(Sign(wcscmp(c.a, c.b)), c.cmp);
        EXPECT_EQ(Sign(_wcsicmp(c.a, c.b)), c.icmp);
        EXPECT_EQ(Sign(wcscmp(c.b, c.a)), -c.cmp);
    }
    EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
    // The fourth characters differ and are now within the count.
    EXPECT_LT(wcsncmp(u"abcX", u"abcY", 4), 0);
    // The count exceeds both texts, so the comparison has to stop at the terminators.
    EXPECT_EQ(wcsncmp(u"ab", u"ab", 10), 0);
    EXPECT_GT(wcsncmp(u"abc", u"ab", 10), 0);
    EXPECT_EQ(wcsncmp(u"a", u"b", 0), 0);
}

TEST(WideString, CopyAndSearch) {
    WCHAR buf[16];
    EXPECT_EQ(wcslen(u""), 0u);
    EXPECT_EQ(wcslen(u"Murrelin"), 8u);
    EXPECT_EQ(wcscpy(buf, u"Add"), buf);
    EXPECT_EQ(std::u16string(buf), u"Add");
    EXPECT_EQ(wcscat(buf, u" task"), buf);
    EXPECT_EQ(std::u16string(buf), u"Add task");

    // wcsncpy pads a short source with zeros and leaves a long one unterminated.
    for (WCHAR& c : buf) c = u'#';
    wcsncpy(buf, u"ab", 5);
    // The explicit length keeps the zeros inside the text, where a plain pointer would stop at the
    // first. The sixth character, still '#', shows that exactly five were written.
    EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"ab\0\0\0#", 6));
    for (WCHAR& c : buf) c = u'#';
    wcsncpy(buf, u"AlarmTime=0730", 4);
    EXPECT_EQ(std::u16string(buf, 5), u"Alar#");

    // A writable array selects the non-const wcschr; constText below selects the const one.
    WCHAR text[] = u"a=b=c";
    EXPECT_EQ(wcschr(text, u'='), text + 1);
    EXPECT_EQ(wcschr(text, u'x'), nullptr);
    EXPECT_EQ(wcschr(text, u'\0'), text + 5);  // the terminator is part of the text
    const WCHAR* constText = text;
    EXPECT_EQ(wcschr(constText, u'c'), text + 4);
}

TEST(WideString, TextToNumber) {
    struct Case {
        const char16_t* text;
        LONG value;
    };
    // 4294967297 is 2^32 + 1 and wraps to 1. A sign must be followed directly by a digit, so "- 5"
    // and "+-5" give 0, and a leading zero doesn't mean octal: "0730" is 730.
    const Case kCases[] = {
        {u" 12", 12},
        {u"-7x", -7},
        {u"+3", 3},
        {u"", 0},
        {u"abc", 0},
        {u"2147483648", INT_MIN},  // beyond the range: wraps as a 32-bit value
        {u"4294967297", 1},
        {u"-2147483648", INT_MIN},
        {u"\t\n\r 5", 5},
        {u"- 5", 0},
        {u"+-5", 0},
        {u"0730", 730},
        {u"12 34", 12},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(_wtol(c.text), c.value);
        EXPECT_EQ(_wtoi(c.text), c.value);
    }
}

TEST(WideString, NumberToText) {
    struct Case {
        int value;
        int radix;
        const char16_t* text;
    };
    // In base 8 the 32 one-bits of -1 make 11 digits: ten groups of three bits give the sevens,
    // and the two bits left at the top give the 3.
    const Case kCases[] = {
        {0, 10, u"0"},
        {1234, 10, u"1234"},
        {-123, 10, u"-123"},
        {INT_MIN, 10, u"-2147483648"},
        {INT_MAX, 10, u"2147483647"},
        {255, 16, u"ff"},
        {-1, 16, u"ffffffff"},  // other bases print the 32-bit pattern
        {-1, 8, u"37777777777"},
        {-1, 2, u"11111111111111111111111111111111"},
        {5, 2, u"101"},
        {35, 36, u"z"},
        {36, 36, u"10"},
        {10, 1, u""},  // no such radix
        {10, 37, u""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.value) + " in base " + std::to_string(c.radix));
        // The longest result is 32 binary digits and the terminator, 33 characters.
        WCHAR buf[40];
        // The buffer is returned for a refused radix too, holding an empty text.
        EXPECT_EQ(_itow(c.value, buf, c.radix), buf);
        EXPECT_EQ(std::u16string(buf), c.text);
    }
}

}  // namespace
