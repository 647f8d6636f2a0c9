/*
 * Checks the exact bytes that JsonString and JsonWriter produce. The escaping cases feed UTF-16
 * text straight in, a shorter set goes through the UTF-8 overload, and one nested document
 * exercises the writer's comma handling as a whole.
 */
#include "device/json.h"

#include <gtest/gtest.h>

namespace dev {
namespace {

TEST(JsonString, EscapesAsTheDumpNeeds) {
    struct Case {
        std::u16string text;
        const char* json;
    };
    const Case kCases[] = {
        {u"", "\"\""},
        {u"plain", "\"plain\""},
        {u"say \"hi\"", "\"say \\\"hi\\\"\""},
        {u"back\\slash", "\"back\\\\slash\""},
        {u"line\nfeed\ttab\r", "\"line\\u000afeed\\u0009tab\\u000d\""},
        {std::u16string(u"nul\0x", 5), "\"nul\\u0000x\""},
        {u"\x1f\x7f", "\"\\u001f\\u007f\""},
        {u"\u0080\u009b\u009c\u009f\u00a0", "\"\\u0080\\u009b\\u009c\\u009f\xC2\xA0\""},  // C1 controls; NBSP is text
        {u"caf\u00E9 \u65E5\u672C", "\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\""},
        {u"\U0001F600", "\"\xF0\x9F\x98\x80\""},                          // a pair: one character
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\"\\ud83dx\""},     // a lone high surrogate
        {u"x" + std::u16string(1, char16_t(0xDE00)), "\"x\\ude00\""},     // a lone low surrogate
        {std::u16string(1, char16_t(0xDE00)) + std::u16string(1, char16_t(0xD83D)), "\"\\ude00\\ud83d\""},
        {u"/<>&'", "\"/<>&'\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonString(std::u16string_view(c.text)), c.json);
    }
}

TEST(JsonString, Utf8InputIsDecodedFirst) {
    EXPECT_EQ(JsonString("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(JsonString("\xC3\xA9"), "\"\xC3\xA9\"");
    EXPECT_EQ(JsonString("bad\xFF"), "\"bad\xEF\xBF\xBD\"");  // an invalid byte becomes U+FFFD
}

TEST(JsonWriter, PutsCommasBetweenMembersOnly) {
    JsonWriter j;
    j.BeginObject();
    j.Key("event").String("dump");
    j.Key("n").Number(-5);
    // The empty object and array show that closing a container brings back the outer one's flag:
    // the [] after {} still gets its comma.
    j.Key("list").BeginArray().Number(1).Bool(true).Null().BeginObject().EndObject().BeginArray().EndArray().EndArray();
    j.Key("rect").Numbers({1, 2, 3, 4});
    j.Key("inner").BeginObject().Key("a").Bool(false).EndObject();
    j.EndObject();
    EXPECT_EQ(j.Text(), R"({"event":"dump","n":-5,"list":[1,true,null,{},[]],"rect":[1,2,3,4],"inner":{"a":false}})");
}

}  // namespace
}  // namespace dev
