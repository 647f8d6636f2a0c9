// The list view's pool of row texts: each row's sub-items kept apart from every other row's, as
// blocks grow, move, shift and go.
#include "controls/row_texts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace dev {
namespace {

// Reading past the kept count is allowed, as Get gives "" there, so callers pass an `n` above the
// count to check those texts too.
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

// Random sets, inserts, erases, frees, packs and clears against a plain model, each row a vector
// of strings: after every step each row reads back as its model says, and so does each row after
// the pool is packed into a new one as the list packs it. Rows go from one byte a character to
// two and back as their texts change.
TEST(RowTextPool, RandomOperationsReadBackAsAPlainModel) {
    std::mt19937 random(30);
    // Half the texts of one-byte characters only (the last letter is the one that needs two).
    auto randomText = [&] {
        static const char16_t kLetters[] = u"abcXYZ 09\u00e9\u00ff\u4e2d";
        const size_t letters = std::size(kLetters) - (random() % 2 ? 2 : 1);
        const size_t length = random() % 200 == 0 ? 33000 + random() % 100 : random() % 40;
        std::u16string text;
        for (size_t k = 0; k < length; ++k) text += kLetters[random() % letters];
        return text;
    };
    RowTextPool pool;
    std::vector<RowTextBlock> rows;
    std::vector<Texts> model;
    auto check = [&](const RowTextPool& p) {
        for (size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(p.Count(rows[r]), model[r].size()) << "row " << r;
            for (size_t sub = 0; sub < model[r].size() + 2; ++sub)
                ASSERT_EQ(p.Get(rows[r], sub), sub < model[r].size() ? model[r][sub] : u"") << "row " << r << " sub " << sub;
        }
    };
    for (int step = 0; step < 5000; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        const unsigned op = random() % 100;
        if (rows.empty() || op < 15) {  // a new row, its sub-items set in order as the list sets them
            rows.emplace_back();
            model.emplace_back();
            for (size_t sub = 0, n = random() % 5; sub < n; ++sub) {
                Texts& m = model.back();
                const std::u16string text = randomText();
                pool.Set(rows.back(), sub, text);
                m.push_back(text);
            }
        } else {
            const size_t r = random() % rows.size();
            Texts& m = model[r];
            const size_t sub = random() % (m.size() + 3);
            if (op < 60) {  // set any sub-item, past the last ones too
                const std::u16string text = randomText();
                pool.Set(rows[r], sub, text);
                if (sub >= m.size()) m.resize(sub + 1);
                m[sub] = text;
            } else if (op < 70) {  // a column inserted
                pool.InsertEmpty(rows[r], sub);
                if (sub < m.size()) m.insert(m.begin() + ptrdiff_t(sub), u"");
            } else if (op < 80) {  // a column deleted
                pool.Erase(rows[r], sub);
                if (sub < m.size()) m.erase(m.begin() + ptrdiff_t(sub));
            } else if (op < 99) {  // the row deleted
                pool.Free(rows[r]);
                rows.erase(rows.begin() + ptrdiff_t(r));
                model.erase(model.begin() + ptrdiff_t(r));
            } else {  // every row deleted
                pool.Clear();
                rows.clear();
                model.clear();
            }
        }
        if (pool.Crowded()) {
            RowTextPool packed;
            for (RowTextBlock& b : rows) b = packed.Copy(pool, b);
            pool = std::move(packed);
            EXPECT_FALSE(pool.Crowded());
        }
        check(pool);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace dev
