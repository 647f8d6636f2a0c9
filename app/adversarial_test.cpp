// Hostile texts through the entry row: typed into the subject and category boxes or set in them
// with WM_SETTEXT, added, and then read back from the store and from the list. Every text is
// kept exactly as the program's rules say (the subject cut at 255 characters, the category at
// 127, the row at 254, never half a surrogate pair), a surrogate without its other half is
// stored as U+FFFD, and nothing makes the program fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_test_support.h"

using namespace dev;
using namespace dev::testing;

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// What a read of a box into a buffer of `cch` characters keeps: at most cch - 1 characters, and a
// high surrogate left alone at the end of a full buffer is dropped.
std::u16string ReadCut(const std::u16string& text, size_t cch) {
    std::u16string kept = text.substr(0, cch - 1);
    if (kept.size() == cch - 1 && !kept.empty() && IsHigh(kept.back())) kept.pop_back();
    return kept;
}

// What the store keeps of a text: every surrogate without its other half becomes U+FFFD.
std::u16string Stored(std::u16string text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1]))
            ++i;
        else if (IsHigh(text[i]) || IsLow(text[i]))
            text[i] = u'\uFFFD';
    }
    return text;
}

// The row of a task: one space and at most 254 characters of the subject, never half a pair.
std::u16string RowOf(const std::u16string& subject) {
    std::u16string shown = subject.substr(0, 254);
    if (shown.size() < subject.size() && !shown.empty() && IsHigh(shown.back())) shown.pop_back();
    return u" " + shown;
}

std::u16string Repeat(const std::u16string& piece, size_t units) {
    std::u16string out;
    while (out.size() < units) out += piece;
    out.resize(units);
    return out;
}

std::u16string RowText16(HWND list, int row) {
    std::vector<WCHAR> buffer(1024, 0);
    LVITEMW item{};
    item.pszText = buffer.data();
    item.cchTextMax = 1024;
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
    return buffer.data();
}

int RowOfOid(HWND list, LONG oid) {
    int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (LONG(RowParam(list, i)) == oid) return i;
    return -1;
}

// Types a text one WM_CHAR at a time into the focused box, as the keyboard and the input panel do.
void TypeInto(HWND box, const std::u16string& text) {
    SetFocus(box);
    for (char16_t c : text) SendMessageW(GetFocus(), WM_CHAR, WPARAM(c), 1);
}

// Whether box holds characters of typed, in their order, none doubled (each surrogate pair whole
// or not at all).
bool IsTakenInOrder(const std::u16string& box, const std::u16string& typed) {
    size_t at = 0;
    for (char16_t c : box) {
        while (at < typed.size() && typed[at] != c) ++at;
        if (at == typed.size()) return false;
        ++at;
    }
    return true;
}

struct Hostile {
    const char* name;
    std::u16string subject;
    std::u16string category;
};

std::vector<Hostile> HostileTexts() {
    const std::u16string emoji = u"\U0001F600";  // two UTF-16 units
    return {
        {"quotes", u"He said \"no\" and 'yes' `maybe`", u"\"quoted\" 'cat'"},
        {"backslashes", u"C:\\My Documents\\list \\n \\0 \\\\", u"a\\b\\"},
        {"format directives", u"%s %n %d %x %p %%s %1$s", u"%n%n%n%s"},
        {"SQL", u"'); DROP TABLE tasks; --", u"x' OR '1'='1"},
        {"SQL in double quotes", u"\" OR 1=1; DELETE FROM tasks WHERE \"\"=\"", u"\"; VACUUM; --"},
        {"10,000 characters", Repeat(u"0123456789", 10000), Repeat(u"abcdefghij", 10000)},
        {"a pair across the subject's and the row's cut",
         Repeat(u"x", 253) + emoji + Repeat(u"y", 20), Repeat(u"c", 126) + emoji + u"tail"},
        {"a pair across the stored cut", Repeat(u"x", 254) + emoji + u"z", Repeat(u"c", 125) + emoji + u"d"},
        {"combining marks", u"e\u0301 a\u0308 n\u0303 \u0915\u094D\u0937 Z\u0351\u0352\u0353\u0354", u"o\u0308\u0304"},
        {"right-to-left", u"\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 abc \u202Eevil\u202C",
         u"\u05E7\u05D8\u05D2\u05D5\u05E8\u05D9\u05D4"},
        {"emoji", u"\U0001F600\U0001F44D\U0001F3FD \U0001F1EF\U0001F1F5 \U0001F468\u200D\U0001F469\u200D\U0001F467",
         u"\U0001F4C5"},
        {"a lone high surrogate", u"ab\xD83D" u"cd", u"k\xD800"},
        {"a lone low surrogate", u"ab\xDE00" u"cd", u"\xDC00k"},
        {"a lone high surrogate at the end", u"end\xD83D", u"cat"},
        {"reversed halves", u"\xDE00\xD83D", u"x"},
    };
}

struct Outcome {
    std::u16string subjectBox, categoryBox;  // the boxes' texts just before the add
    std::u16string row, header;              // the task's row and the header row above it
    int comboEntries = -1;
};

// Adds every text in one run of the program, each through the Add command, and returns what the
// boxes held and what the list showed after each add.
std::vector<Outcome> AddAll(const std::vector<Hostile>& texts, bool typed, std::vector<TaskRecord>& stored,
                            int& exitCode) {
    std::vector<Outcome> outcomes(texts.size());
    ProgramRun run = NewProgramRun();
    run.WriteSettings("DefaultViewComplete=TRUE\nDefaultFocus=1\n");
    SeedStore(run.StorePath(), {});
    for (size_t i = 0; i < texts.size(); ++i) {
        run.Step([&, i] {
            HWND form = run.Form();
            HWND subject = GetDlgItem(form, IDC_SUBJECT), category = GetDlgItem(form, IDC_CATEGORY);
            if (typed) {
                TypeInto(subject, texts[i].subject);
                TypeInto(category, texts[i].category);
            } else {
                SendMessageW(subject, WM_SETTEXT, 0, LPARAM(texts[i].subject.c_str()));
                SendMessageW(category, WM_SETTEXT, 0, LPARAM(texts[i].category.c_str()));
            }
            outcomes[i].subjectBox = WindowText(subject);
            outcomes[i].categoryBox = WindowText(category);
            SendMessageW(form, WM_COMMAND, IDM_ADD, 0);
            HWND list = GetDlgItem(form, IDC_TASKLIST);
            int row = RowOfOid(list, LONG(i + 1));
            if (row > 0) {
                outcomes[i].row = RowText16(list, row);
                outcomes[i].header = RowText16(list, row - 1);
            }
            outcomes[i].comboEntries = int(SendMessageW(category, CB_GETCOUNT, 0, 0));
        });
    }
    exitCode = run.Run();
    stored = StoredTasks(run.StorePath());
    return outcomes;
}

void CheckAll(bool typed) {
    std::vector<Hostile> texts = HostileTexts();
    std::vector<TaskRecord> stored;
    int exitCode = -1;
    std::vector<Outcome> outcomes = AddAll(texts, typed, stored, exitCode);
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(stored.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].name);
        const Outcome& o = outcomes[i];
        if (typed) {
            // The subject box takes no character that would pass its width (a narrower one after
            // it may still fit, in a proportional face); the category box scrolls.
            EXPECT_TRUE(IsTakenInOrder(o.subjectBox, texts[i].subject)) << "not the typed characters in order";
            EXPECT_FALSE(o.subjectBox.empty());
            if (texts[i].subject.size() > 200) {
                EXPECT_LT(o.subjectBox.size(), 255u);
            }
            EXPECT_EQ(o.categoryBox, texts[i].category);
        } else {
            EXPECT_EQ(o.subjectBox, texts[i].subject);
            EXPECT_EQ(o.categoryBox, texts[i].category);
        }
        std::u16string subject = Stored(ReadCut(o.subjectBox, 256));
        std::u16string category = Stored(ReadCut(o.categoryBox, 128));
        const TaskRecord& task = stored[i];
        EXPECT_EQ(task.oid, LONG(i + 1));
        EXPECT_EQ(Utf8(task.subject.c_str()), Utf8(subject.c_str()));
        EXPECT_TRUE(task.subject == subject) << "stored subject differs";
        EXPECT_TRUE(task.categories == category) << "stored category differs";
        EXPECT_TRUE(o.row == RowOf(subject)) << Utf8(o.row.c_str());
        EXPECT_TRUE(o.header == category) << Utf8(o.header.c_str());
        EXPECT_GT(o.comboEntries, 0);
    }
}

TEST(HostileInput, WmSetTextIsCutByTheRules) { CheckAll(false); }

TEST(HostileInput, TypedIsStoredAndShownAsTheRulesCutIt) { CheckAll(true); }

}  // namespace
