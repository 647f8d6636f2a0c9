// The packed tasks against a plain vector of the same tasks, as a model: random tasks with every
// field varied, read back and compared, with some texts replaced on the way.
#include "pim/ical/packed_tasks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

class RandomTasks {
public:
    explicit RandomTasks(uint64_t seed) : random_(seed) {}

    dev::TaskRecord Next() {
        dev::TaskRecord t;
        t.oid = LONG(Number());
        t.subject = Text();
        t.categories = Text();
        t.note = Text();
        t.due = Date();
        t.start = Date();
        t.reminder = Date();
        t.reminderSet = Pick(2) == 1;
        t.complete = Pick(2) == 1;
        t.completed = Date();
        t.importance = LONG(Number());
        t.uid = Bytes();
        t.created = Number();
        t.modified = Number();
        t.sequence = Number();
        t.ical = Bytes();
        t.reminderAcknowledged = Number();
        t.reminderSnoozed = Number();
        return t;
    }

    // A text of another size than a task's usual: more than a block.
    std::string HugeBytes() { return std::string(dev::PackedTasks::kChunkBytes + Pick(1000), char('a' + Pick(26))); }
    std::u16string HugeText() { return std::u16string(dev::PackedTasks::kChunkBytes / 2 + Pick(1000), u'\u0100'); }

    size_t Pick(size_t n) { return size_t(random_() % n); }

private:
    int64_t Number() {
        constexpr int64_t kEdges[] = {0, 1, -1, 127, 128, -64, -65, std::numeric_limits<int64_t>::max(),
                                      std::numeric_limits<int64_t>::min(), std::numeric_limits<int32_t>::max(),
                                      std::numeric_limits<int32_t>::min()};
        if (Pick(2)) return kEdges[Pick(std::size(kEdges))];
        return int64_t(random_());
    }

    std::optional<DATE> Date() {
        constexpr DATE kEdges[] = {0.0, -0.0, 45000.5, -657434.0, 2958465.999988426, 1e300, -1e-300};
        switch (Pick(3)) {
        case 0: return std::nullopt;
        case 1: return kEdges[Pick(std::size(kEdges))];
        default: return std::uniform_real_distribution<double>(-1e6, 1e6)(random_);
        }
    }

    // Texts of one-byte units, of units at the edge (U+00FF, U+0100), of wide ones and of lone or
    // paired surrogates, or empty.
    std::u16string Text() {
        constexpr char16_t kUnits[] = {u'a', u'\0', u'\u007F', u'\u0080', u'\u00FF', u'\u0100', u'\u20AC',
                                       u'\uFFFF', char16_t(0xD83D), char16_t(0xDE00), char16_t(0xDC00)};
        std::u16string text;
        const size_t size = Pick(4) == 0 ? 0 : Pick(60);
        const bool narrow = Pick(2) == 1;
        for (size_t i = 0; i < size; ++i)
            text.push_back(narrow ? char16_t(Pick(0x100)) : kUnits[Pick(std::size(kUnits))]);
        return text;
    }

    std::string Bytes() {
        std::string bytes;
        const size_t size = Pick(4) == 0 ? 0 : Pick(500);
        for (size_t i = 0; i < size; ++i) bytes.push_back(char(Pick(256)));
        return bytes;
    }

    std::mt19937_64 random_;
};

TEST(PackedTasks, TasksComeBackAsTheyWereAdded) {
    RandomTasks random(26);
    std::vector<dev::TaskRecord> model;
    dev::PackedTasks packed;
    for (int i = 0; i < 6000; ++i) {
        dev::TaskRecord t = random.Next();
        switch (random.Pick(500)) {  // now and then a text larger than a block
        case 0: t.ical = random.HugeBytes(); break;
        case 1: t.note = random.HugeText(); break;
        case 2: t.subject = std::u16string(dev::PackedTasks::kChunkBytes + 3, u'\u00FF'); break;
        }
        packed.Add(t);
        model.push_back(std::move(t));
        if (random.Pick(300) == 0) {
            // The reader's replacement of a master's text once its overrides are read.
            const size_t at = random.Pick(model.size());
            model[at].ical = random.Next().ical + "replaced " + std::to_string(i);
            packed.ReplaceIcal(at, model[at].ical);
        }
    }
    ASSERT_EQ(packed.size(), model.size());
    for (size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(packed.At(i), model[i]) << "task " << i;
        EXPECT_EQ(packed.UidAt(i), model[i].uid) << "task " << i;
        EXPECT_EQ(packed.IcalAt(i), model[i].ical) << "task " << i;
    }
    EXPECT_EQ(packed.TakeAll(), model);
    EXPECT_TRUE(packed.empty());
    packed.Add(model.back());
    EXPECT_EQ(packed.At(0), model.back());
    packed.Clear();
    EXPECT_TRUE(packed.empty());
}

// A task of empty texts and no dates, and one of every field at its widest.
TEST(PackedTasks, EmptyAndExtremeTasksComeBackAsTheyWere) {
    dev::TaskRecord empty;
    empty.importance = 0;
    dev::TaskRecord wide;
    wide.oid = std::numeric_limits<LONG>::min();
    wide.subject = std::u16string(1, char16_t(0xDFFF)) + u"\u00FF\u0100";
    wide.categories = u"\u00FF";
    wide.note = std::u16string(3, u'\0');
    wide.due = wide.start = wide.reminder = wide.completed = -std::numeric_limits<double>::max();
    wide.reminderSet = wide.complete = true;
    wide.importance = std::numeric_limits<LONG>::max();
    wide.uid = std::string(3, '\0');
    wide.created = wide.sequence = wide.reminderSnoozed = std::numeric_limits<int64_t>::min();
    wide.modified = wide.reminderAcknowledged = std::numeric_limits<int64_t>::max();
    wide.ical = "\xFF\x80";
    dev::PackedTasks packed;
    for (const dev::TaskRecord* t : {&empty, &wide, &empty}) packed.Add(*t);
    EXPECT_EQ(packed.At(0), empty);
    EXPECT_EQ(packed.At(1), wide);
    EXPECT_EQ(packed.At(2), empty);
    EXPECT_EQ(packed.UidAt(1), wide.uid);
    packed.ReplaceIcal(0, "new");
    EXPECT_EQ(packed.IcalAt(0), "new");
    EXPECT_EQ(packed.At(0).ical, "new");
    EXPECT_EQ(packed.At(2), empty);
}

}  // namespace
