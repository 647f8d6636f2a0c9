// The list view's pool of row texts: each row's sub-items kept apart from every other row's, as
// blocks grow, move, shift and go.
#include "controls/row_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dev {
namespace {

std::vector<std::u16string> TextsOf(const RowTextPool& pool, const RowTextBlock& b, size_t n) {
    std::vector<std::u16string> out;
    for (size_t i = 0; i < n; ++i) out.emplace_back(pool.Get(b, i));
    return out;
}

using Texts = std::vector<std::u16string>;

TEST(RowTextPool, EachRowKeepsItsTextsAsBlocksMove) {
    RowTextPool pool;
    RowTextBlock a, b;
    pool.Set(a, 0, u"alpha");
    pool.Set(a, 1, u"1");
    pool.Set(b, 0, u"beta");
    pool.Set(a, 2, u"Complete");  // a is no longer its chunk's last block: it moves
    EXPECT_EQ(TextsOf(pool, a, 4), (Texts{u"alpha", u"1", u"Complete", u""}));
    EXPECT_EQ(TextsOf(pool, b, 2), (Texts{u"beta", u""}));
    pool.Set(a, 1, u"a longer text than before");
    pool.Set(b, 3, u"x");  // the sub-items between become ""
    EXPECT_EQ(TextsOf(pool, a, 3), (Texts{u"alpha", u"a longer text than before", u"Complete"}));
    EXPECT_EQ(TextsOf(pool, b, 4), (Texts{u"beta", u"", u"", u"x"}));
    EXPECT_EQ(pool.Count(b), 4u);
    pool.InsertEmpty(a, 1);
    EXPECT_EQ(TextsOf(pool, a, 4), (Texts{u"alpha", u"", u"a longer text than before", u"Complete"}));
    pool.Erase(a, 0);
    pool.Erase(b, 3);
    EXPECT_EQ(TextsOf(pool, a, 3), (Texts{u"", u"a longer text than before", u"Complete"}));
    EXPECT_EQ(TextsOf(pool, b, 2), (Texts{u"beta", u""}));
    pool.Set(a, 0, u"");
    EXPECT_EQ(TextsOf(pool, a, 2), (Texts{u"", u"a longer text than before"}));
    RowTextBlock none;
    EXPECT_EQ(pool.Get(none, 0), u"");
    pool.Erase(none, 0);
    pool.InsertEmpty(none, 0);
    EXPECT_EQ(pool.Count(none), 0u);
}

TEST(RowTextPool, LongTextsAndPackedRowsKeepTheirTexts) {
    RowTextPool pool;
    std::vector<RowTextBlock> rows(3000);
    for (size_t i = 0; i < rows.size(); ++i) {
        pool.Set(rows[i], 0, u"Task " + std::u16string(40, char16_t(u'a' + i % 26)));
        pool.Set(rows[i], 1, std::u16string(1, char16_t(u'0' + i % 10)));
    }
    RowTextBlock longest;
    const std::u16string big(40000, u'z');
    pool.Set(longest, 0, big);
    EXPECT_EQ(pool.Get(longest, 0), big);
    EXPECT_FALSE(pool.Crowded());
    for (size_t i = 0; i < rows.size(); i += 3) pool.Free(rows[i]);
    for (size_t i = 1; i < rows.size(); i += 3) pool.Free(rows[i]);
    EXPECT_TRUE(pool.Crowded());
    RowTextPool packed;
    for (size_t i = 2; i < rows.size(); i += 3) rows[i] = packed.Copy(pool, rows[i]);
    longest = packed.Copy(pool, longest);
    pool.Clear();
    EXPECT_FALSE(packed.Crowded());
    for (size_t i = 2; i < rows.size(); i += 3) {
        EXPECT_EQ(packed.Get(rows[i], 0), u"Task " + std::u16string(40, char16_t(u'a' + i % 26)));
        EXPECT_EQ(packed.Get(rows[i], 1), std::u16string(1, char16_t(u'0' + i % 10)));
    }
    EXPECT_EQ(packed.Get(longest, 0), big);
}

}  // namespace
}  // namespace dev
