// The folder's compact block of tasks: every value of every task comes back as it went in, and
// reading the store into a block gives what reading it into records gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pim/store_test_support.h"
#include "pim/task_block.h"
#include "pim/task_store.h"

namespace {

std::vector<dev::TaskRecord> SampleTasks() {
    std::vector<dev::TaskRecord> tasks(5);
    tasks[0].oid = 7;  // every value left at its default: no dates, empty texts
    dev::TaskRecord& full = tasks[1];
    full.oid = 8;
    full.subject = u"Buy milk";
    full.categories = u"Errands";
    full.note = u"two litres\r\nlow fat";
    full.due = 45123.0;
    full.start = 45100.0;
    full.reminder = 45122.375;
    full.reminderSet = true;
    full.complete = true;
    full.completed = 45124.0;
    full.importance = olImportanceHigh;
    dev::TaskRecord& noDateDay = tasks[2];  // a date kept on the day the interfaces call no date
    noDateDay.oid = 9;
    noDateDay.subject = u"Far away";
    noDateDay.due = POOM_NO_DATE + 0.5;
    noDateDay.importance = olImportanceLow;
    dev::TaskRecord& wide = tasks[3];  // texts beyond the basic plane, and a long note
    wide.oid = 10;
    wide.subject = u"\U0001F600 smile";
    wide.categories = u"Home, \u4ED5\u4E8B";
    wide.note = std::u16string(5000, u'n');
    wide.completed = 45000.0;  // a completion date without the flag
    tasks[4].oid = 11;
    tasks[4].categories = u"Errands";
    tasks[4].reminderSet = true;
    return tasks;
}

TEST(TaskBlock, EveryValueComesBackAsItWentIn) {
    const std::vector<dev::TaskRecord> tasks = SampleTasks();
    dev::TaskBlock block;
    for (const dev::TaskRecord& t : tasks) ASSERT_TRUE(block.Add(t));
    ASSERT_EQ(block.size(), tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE("task " + std::to_string(i));
        const dev::TaskRecord& t = tasks[i];
        EXPECT_EQ(block.Record(i), t);
        const dev::TaskView v = block.View(i);
        const dev::TaskView expected = dev::ViewOf(t);
        EXPECT_EQ(v.oid, expected.oid);
        EXPECT_EQ(v.subject, expected.subject);
        EXPECT_EQ(v.categories, expected.categories);
        EXPECT_EQ(v.note, expected.note);
        EXPECT_EQ(v.due, expected.due);
        EXPECT_EQ(v.start, expected.start);
        EXPECT_EQ(v.reminder, expected.reminder);
        EXPECT_EQ(v.completed, expected.completed);
        EXPECT_EQ(v.hasCompleted, expected.hasCompleted);
        EXPECT_EQ(v.reminderSet, expected.reminderSet);
        EXPECT_EQ(v.complete, expected.complete);
        EXPECT_EQ(v.importance, expected.importance);
        EXPECT_EQ(block.Subject(i), t.subject);
        EXPECT_EQ(block.Categories(i), t.categories);
        EXPECT_EQ(block.Due(i), dev::DateForInterface(t.due));
        EXPECT_EQ(block.Start(i), dev::DateForInterface(t.start));
        EXPECT_EQ(block.Complete(i), t.complete);
        EXPECT_EQ(block.Importance(i), t.importance);
        EXPECT_EQ(block.Oid(i), t.oid);
    }
    block.clear();
    EXPECT_TRUE(block.empty());
}

TEST(TaskBlock, ReadFromTheStoreAsRecordsAre) {
    dev::testing::ScratchFolder folder;
    std::string why;
    auto store = dev::TaskStore::Open(folder.File("tasks.db"), why);
    ASSERT_TRUE(store) << why;
    std::vector<dev::TaskRecord> tasks = SampleTasks();
    ASSERT_EQ(store->AddAll(tasks, why), dev::StoreResult::Ok) << why;
    std::vector<dev::TaskRecord> records;
    ASSERT_EQ(store->LoadAll(records, why), dev::StoreResult::Ok) << why;
    dev::TaskBlock block;
    block.Add(dev::TaskRecord{});  // what was in the block before is gone
    ASSERT_EQ(store->LoadAll(block, why), dev::StoreResult::Ok) << why;
    ASSERT_EQ(block.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("task " + std::to_string(i));
        EXPECT_EQ(block.Record(i).oid, records[i].oid);
        EXPECT_TRUE(dev::SameFields(block.Record(i), records[i]));
    }
}

}  // namespace
