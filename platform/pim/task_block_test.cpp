// The folder's compact block of tasks: every value of every task comes back as it went in, and
// reading the store into a block gives what reading it into records gives.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/store_test_support.h"
#include "pim/task_block.h"
#include "pim/task_store.h"
#include "pim/text_order.h"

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

// Put and Remove keep a block in oid order, each task as it was last put: random puts (new oids
// and oids the block holds, texts long enough that the texts left behind are packed many times)
// and removes against a map of records.
TEST(TaskBlock, PutAndRemoveKeepTheBlockAsAMapOfRecords) {
    std::mt19937 random(25);
    std::map<LONG, dev::TaskRecord> model;
    dev::TaskBlock block;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const LONG oid = LONG(random() % 400) - 100;
        if (random() % 4 == 0) {
            block.Remove(oid);
            model.erase(oid);
        } else {
            dev::TaskRecord t;
            t.oid = oid;
            t.subject = u"Task " + std::u16string(random() % 30, u'a' + char16_t(random() % 26));
            t.categories = random() % 2 ? u"Work" : u"";
            t.note = std::u16string(random() % 8 == 0 ? 5000 : random() % 10, u'n');
            if (random() % 2) t.due = 45000.0 + double(random() % 100);
            t.complete = random() % 3 == 0;
            t.importance = LONG(random() % 3);
            ASSERT_TRUE(block.Put(t));
            model[oid] = t;
        }
        ASSERT_EQ(block.size(), model.size());
        if (step % 50 != 0) continue;
        size_t i = 0;
        for (const auto& [key, t] : model) {
            ASSERT_EQ(block.Record(i), t) << "task " << i;
            ASSERT_EQ(block.Subject(i), t.subject);
            ++i;
        }
    }
}

// A random text of up to 40 characters drawn from a few alphabets: plain letters, letters up
// to U+00FF (kept one byte a character), and now and then one at or above U+0100, which makes
// the text UTF-16.
std::u16string RandomText(std::mt19937& random) {
    static const char16_t kCharacters[] = {u'a', u'B', u'z', u' ', u'\0', u'\x7F', u'\x80', u'\xC9',
                                           u'\xE9', u'\xFF', u'\x100', u'\x130', u'\xFF21', u'\xD83D'};
    const bool wide = random() % 4 == 0;
    const size_t kinds = wide ? std::size(kCharacters) : std::size(kCharacters) - 4;
    std::u16string text(random() % 41, u' ');
    for (char16_t& c : text) c = kCharacters[random() % kinds];
    return text;
}

// Texts kept one byte a character where they can be, against the records they came from:
// random puts and removes of tasks whose texts are one-byte, UTF-16 or a mix of the two within a
// task (odd and even lengths, empty texts, U+00FF and U+0100 at the edge), packed many times;
// and with them the start, reminder and completion dates that some tasks have, and categories,
// notes and importances too long or large for a task's entry.
// Every text reads back as it went in, by View, by Subject and Categories, as a record and as
// UTF-16 units; texts compare and hash as their characters do, whichever way each is kept.
TEST(TaskBlock, OneByteTextsReadBackAsTheirRecords) {
    std::mt19937 random(29);
    std::map<LONG, dev::TaskRecord> model;
    dev::TaskBlock block;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const LONG oid = LONG(random() % 300);
        if (random() % 5 == 0) {
            block.Remove(oid);
            model.erase(oid);
        } else {
            dev::TaskRecord t;
            t.oid = oid;
            t.subject = RandomText(random);
            t.categories = random() % 3 ? RandomText(random) : u"";
            t.note = random() % 10 == 0 ? std::u16string(3000 + random() % 2, u'\xE9') : RandomText(random);
            // The dates a few tasks have are kept apart from the entries, and packed too.
            if (random() % 2) t.due = 45000.0 + double(random() % 100) / 8;
            if (random() % 4 == 0) t.start = 44000.5 + double(random() % 100);
            if (random() % 5 == 0) t.reminder = 45000.25 + double(random() % 100);
            t.reminderSet = t.reminder && random() % 2;
            if (random() % 6 == 0) t.completed = random() % 2 ? 45100.75 : POOM_NO_DATE;  // a date that is the no-date value too
            t.complete = t.completed.has_value();
            t.importance = LONG(random() % 3);
            // Lengths and an importance past what an entry holds itself, at the edge and past it.
            if (random() % 30 == 0) t.note = std::u16string(65534 + random() % 3, random() % 2 ? u'n' : u'\x100');
            if (random() % 40 == 0) t.categories = std::u16string(65534 + random() % 3, u'c');
            if (random() % 40 == 0) t.subject = std::u16string(65534 + random() % 3, random() % 2 ? u's' : u'\x100');
            if (random() % 10 == 0) t.importance = LONG(random() % 9) - 1;  // -1 to 7; 0 to 6 in the entry
            if (random() % 40 == 0) t.importance = 256;
            ASSERT_TRUE(block.Put(t));
            model[oid] = t;
        }
        ASSERT_EQ(block.size(), model.size());
        if (step % 40 != 0) continue;
        size_t i = 0;
        for (const auto& [key, t] : model) {
            SCOPED_TRACE("task " + std::to_string(i));
            ASSERT_EQ(block.Record(i), t);
            const dev::TaskView v = block.View(i);
            ASSERT_EQ(v.subject.Wide(), t.subject);
            ASSERT_EQ(v.categories.Wide(), t.categories);
            ASSERT_EQ(v.note.Wide(), t.note);
            ASSERT_EQ(block.Start(i), dev::DateForInterface(t.start));
            ASSERT_EQ(v.reminder, dev::DateForInterface(t.reminder));
            ASSERT_EQ(v.completed, dev::DateForInterface(t.completed));
            ASSERT_EQ(v.hasCompleted, t.completed.has_value());
            ASSERT_EQ(block.Importance(i), t.importance);
            ASSERT_EQ(block.Subject(i).Wide(), t.subject);
            ASSERT_EQ(block.Categories(i).Wide(), t.categories);
            const bool oneByte = std::all_of(t.subject.begin(), t.subject.end(), [](char16_t c) { return c < 0x100; });
            EXPECT_EQ(block.Subject(i).oneByte(), oneByte);
            std::u16string copied(t.subject.size(), u'?');
            block.Subject(i).CopyTo(copied.data());
            EXPECT_EQ(copied, t.subject);
            for (size_t k = 0; k < t.subject.size(); ++k) ASSERT_EQ(block.Subject(i)[k], t.subject[k]);
            ++i;
        }
        // Every pair of subjects against the plain texts' order and equality; equal texts hash alike.
        for (size_t a = 0; a < block.size(); a += 7)
            for (size_t b = 0; b < block.size(); b += 5) {
                const dev::TaskText ta = block.Subject(a), tb = block.Subject(b);
                const std::u16string wa = ta.Wide(), wb = tb.Wide();
                ASSERT_EQ(dev::CompareForSort(ta, tb), dev::CompareForSort(std::u16string_view(wa), std::u16string_view(wb)));
                ASSERT_EQ(ta == tb, wa == wb);
                if (wa == wb) {
                    ASSERT_EQ(dev::TaskTextHash()(ta), dev::TaskTextHash()(tb));
                }
            }
    }
}

// A block added after another (as a read in two ranges is joined) keeps each task's texts and
// rare values, those of tasks with rare values before and after included.
TEST(TaskBlock, AppendedTasksKeepTheirTextsAndDates) {
    std::mt19937 random(30);
    std::vector<dev::TaskRecord> tasks;
    dev::TaskBlock first, second;
    for (LONG oid = 1; oid <= 400; ++oid) {
        dev::TaskRecord t;
        t.oid = oid;
        t.subject = RandomText(random);
        t.categories = RandomText(random);
        if (random() % 2) t.reminder = 45000.5 + double(oid);
        if (random() % 3 == 0) t.completed = 45100.25 + double(oid);
        t.importance = LONG(random() % 9) - 1;
        ASSERT_TRUE((oid <= 200 ? first : second).Add(t));
        tasks.push_back(t);
    }
    ASSERT_TRUE(first.Append(second));
    ASSERT_EQ(first.size(), tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) ASSERT_EQ(first.Record(i), tasks[i]) << "task " << i;
}

// A one-byte text equals the same characters as UTF-16, in both orders, and sorts beside them
// as the plain texts do.
TEST(TaskBlock, OneByteAndWideTextsOfOneTextAreEqual) {
    struct Case {
        std::u16string a, b;
    };
    const Case cases[] = {
        {u"", u""}, {u"abc", u"abc"}, {u"abc", u"abd"}, {u"ab", u"abc"}, {u"ABC", u"abc"},
        {u"\xE9t\xE9", u"\xC9T\xC9"}, {u"\xFF", u"\x100"}, {u"caf\xE9", u"caf\xE9!"}, {u"Zed", u"apple"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a.begin(), c.a.end()) + " / " + std::string(c.b.begin(), c.b.end()));
        std::string bytesA(c.a.begin(), c.a.end()), bytesB(c.b.begin(), c.b.end());
        const bool aFits = std::all_of(c.a.begin(), c.a.end(), [](char16_t ch) { return ch < 0x100; });
        const bool bFits = std::all_of(c.b.begin(), c.b.end(), [](char16_t ch) { return ch < 0x100; });
        const dev::TaskText wideA(c.a), wideB(c.b);
        const dev::TaskText narrowA = aFits ? dev::TaskText::OneByte(bytesA.data(), bytesA.size()) : wideA;
        const dev::TaskText narrowB = bFits ? dev::TaskText::OneByte(bytesB.data(), bytesB.size()) : wideB;
        const int expected = dev::CompareForSort(std::u16string_view(c.a), std::u16string_view(c.b));
        for (const dev::TaskText& x : {wideA, narrowA})
            for (const dev::TaskText& y : {wideB, narrowB}) {
                EXPECT_EQ(dev::CompareForSort(x, y), expected);
                EXPECT_EQ(dev::CompareForSort(y, x), -expected);
                EXPECT_EQ(x == y, c.a == c.b);
                EXPECT_EQ(x.Wide(), c.a);
            }
        EXPECT_TRUE(narrowA == c.a);
    }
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

// A large store is read on two connections at once, each taking half of the oids. Whatever the
// oids, that gives what one read gives: every task once, in oid order, and the same refusal of
// an oid no task store holds, wherever it lies.
TEST(TaskBlock, AReadInTwoGivesWhatOneReadGives) {
    struct Case {
        const char* name;
        std::vector<int64_t> oids;
        const char* badOid;  // one no task store holds, added by another program
    };
    auto range = [](int64_t first, int64_t count) {
        std::vector<int64_t> oids;
        for (int64_t i = 0; i < count; ++i) oids.push_back(first + i);
        return oids;
    };
    auto joined = [](std::vector<int64_t> a, const std::vector<int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"dense", range(1, 3000), "4294967297"},
        {"both signs", joined(range(-1500, 1500), range(1, 1500)), "-4294967297"},
        {"one far above the rest", joined(range(1, 2999), {2147483647}), "9223372036854775807"},
        {"all near the top", range(2147480000, 3000), "-9223372036854775808"},
        {"the lowest and the highest", {-2147483648LL, 2147483647}, "4294967297"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev::testing::ScratchFolder folder;
        const std::string path = folder.File("tasks.db");
        std::string why;
        auto store = dev::TaskStore::Open(path, why);
        ASSERT_TRUE(store) << why;
        std::vector<dev::TaskRecord> tasks(c.oids.size());
        // Long notes make even two tasks a store large enough to be read in two.
        const size_t noteLength = c.oids.size() > 2 ? 600 : 1000000;
        for (size_t i = 0; i < tasks.size(); ++i) {
            tasks[i].oid = LONG(c.oids[i]);
            tasks[i].subject = u"task " + dev::testing::Utf16Number(int(i));
            tasks[i].categories = i % 3 ? u"Home" : u"";
            tasks[i].note = std::u16string(noteLength, char16_t(u'a' + i % 26));
            if (i % 2) tasks[i].due = 45000.0 + double(i);
        }
        ASSERT_EQ(store->AddAll(tasks, why), dev::StoreResult::Ok) << why;
        dev::TaskBlock one, two;
        dev::SetStoreReadSplit(dev::StoreReadSplit::Never);
        ASSERT_EQ(store->LoadAll(one, why), dev::StoreResult::Ok) << why;
        dev::SetStoreReadSplit(dev::StoreReadSplit::Always);
        ASSERT_EQ(store->LoadAll(two, why), dev::StoreResult::Ok) << why;
        ASSERT_EQ(one.size(), c.oids.size());
        ASSERT_EQ(two.size(), one.size());
        for (size_t i = 0; i < one.size(); ++i) {
            ASSERT_EQ(two.Record(i), one.Record(i)) << "task " << i;
            ASSERT_EQ(one.Oid(i), LONG(c.oids[i])) << "task " << i;  // the cases list their oids in order
        }

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const std::string insert = std::string("PRAGMA ignore_check_constraints = 1; "
                                               "INSERT INTO tasks (oid, subject) VALUES (") +
                                   c.badOid + ", 'no task of a store')";
        ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        std::string whyOne, whyTwo;
        dev::SetStoreReadSplit(dev::StoreReadSplit::Never);
        EXPECT_EQ(store->LoadAll(one, whyOne), dev::StoreResult::Failed);
        dev::SetStoreReadSplit(dev::StoreReadSplit::Always);
        EXPECT_EQ(store->LoadAll(two, whyTwo), dev::StoreResult::Failed);
        EXPECT_NE(whyOne.find(std::string("the oid ") + c.badOid + ","), std::string::npos) << whyOne;
        EXPECT_EQ(whyTwo, whyOne);
        EXPECT_TRUE(one.empty() && two.empty());
        dev::SetStoreReadSplit(dev::StoreReadSplit::WhenProcessorsSpare);
    }
}

// The read in two takes its read lock first and keeps it until both halves are read, so that a
// commit of another connection lands before the read or after it, never between its parts:
// whatever the writer does meanwhile, every read gives the store as it was at one commit. The
// writer begins a commit as each read begins, giving the lowest, a middle and the highest task
// (read by different connections) one new subject; a read is consistent when the three agree.
TEST(TaskBlock, AReadInTwoDuringACommitIsOneSnapshot) {
    dev::testing::ScratchFolder folder;
    const std::string path = folder.File("tasks.db");
    std::string why;
    auto store = dev::TaskStore::Open(path, why);
    ASSERT_TRUE(store) << why;
    constexpr int kTasks = 3000;
    std::vector<dev::TaskRecord> tasks(kTasks);
    for (int i = 0; i < kTasks; ++i) {
        tasks[size_t(i)].subject = u"gen 0";
        tasks[size_t(i)].note = std::u16string(600, char16_t(u'a' + i % 26));
    }
    ASSERT_EQ(store->AddAll(tasks, why), dev::StoreResult::Ok) << why;
    const LONG watched[] = {tasks.front().oid, tasks[kTasks / 2].oid, tasks.back().oid};

    constexpr int kReads = 24;
    std::atomic<int> readsBegun{0};
    std::atomic<int> committed{0};
    std::thread writer([&] {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return;
        }
        sqlite3_busy_timeout(db, 10000);
        sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        for (int gen = 1; gen <= kReads; ++gen) {
            while (readsBegun.load() < gen) std::this_thread::yield();
            const std::string sql = "BEGIN IMMEDIATE; UPDATE tasks SET subject = 'gen " + std::to_string(gen) +
                                    "' WHERE oid IN (" + std::to_string(watched[0]) + ", " +
                                    std::to_string(watched[1]) + ", " + std::to_string(watched[2]) + "); COMMIT";
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                break;
            }
            committed.store(gen);
        }
        sqlite3_close(db);
    });

    dev::SetStoreReadSplit(dev::StoreReadSplit::Always);
    std::set<std::u16string> seen;
    for (int read = 1; read <= kReads; ++read) {
        SCOPED_TRACE("read " + std::to_string(read));
        readsBegun.store(read);
        dev::TaskBlock block;
        ASSERT_EQ(store->LoadAll(block, why), dev::StoreResult::Ok) << why;
        ASSERT_EQ(block.size(), size_t(kTasks));
        std::u16string subjects[3];
        for (size_t i = 0, w = 0; i < block.size() && w < 3; ++i)
            if (block.Oid(i) == watched[w]) subjects[w++] = block.Subject(i);
        EXPECT_EQ(subjects[0], subjects[1]);
        EXPECT_EQ(subjects[1], subjects[2]);
        seen.insert(subjects[0]);
    }
    readsBegun.store(kReads + 1);
    writer.join();
    dev::SetStoreReadSplit(dev::StoreReadSplit::WhenProcessorsSpare);
    EXPECT_EQ(committed.load(), kReads);
    EXPECT_GE(seen.size(), 2u) << "no commit of the writer was seen";
}
// A block refreshed gives what a fresh read gives, whatever was written since: the store's own
// adds, changes and deletes (one by one and many in one transaction, one of which fails and is
// rolled back), read again task by task, and another program's writes, after which every task is
// read again. Random writes, each followed by a refresh and a fresh read side by side.
TEST(TaskBlock, ARefreshedBlockIsWhatAFreshReadGives) {
    dev::testing::ScratchFolder folder;
    const std::string path = folder.File("tasks.db");
    std::string why;
    auto store = dev::TaskStore::Open(path, why);
    ASSERT_TRUE(store) << why;
    std::vector<dev::TaskRecord> first(50);
    for (size_t i = 0; i < first.size(); ++i) first[i].subject = u"first " + dev::testing::Utf16Number(int(i));
    ASSERT_EQ(store->AddAll(first, why), dev::StoreResult::Ok) << why;
    dev::TaskBlock kept;
    dev::TaskStore::BlockMark mark;
    ASSERT_EQ(store->LoadAll(kept, mark, why), dev::StoreResult::Ok) << why;
    EXPECT_NE(mark.serial, 0u);

    std::mt19937 random(29);
    auto someOid = [&]() -> LONG {
        std::vector<dev::TaskRecord> all;
        store->LoadAll(all, why);
        return all.empty() ? 1 : all[random() % all.size()].oid;
    };
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const unsigned op = random() % 8;
        if (op == 0) {  // a new task
            dev::TaskRecord t;
            t.subject = u"added " + dev::testing::Utf16Number(step);
            if (random() % 2) t.due = 45000.0 + step;
            ASSERT_EQ(store->Save(t, why), dev::StoreResult::Ok) << why;
        } else if (op == 1) {  // a task changed
            dev::TaskRecord t;
            if (store->Load(someOid(), t, why) == dev::StoreResult::Ok) {
                t.subject += u" changed";
                t.categories = random() % 2 ? u"Work" : u"Home";
                t.complete = !t.complete;
                t.note = std::u16string(random() % 3000, u'n');
                ASSERT_EQ(store->Save(t, why), dev::StoreResult::Ok) << why;
            }
        } else if (op == 2) {  // a task deleted
            store->Delete(someOid(), why);
        } else if (op == 3) {  // several at chosen oids, below the rest and among them
            std::vector<dev::TaskRecord> many(3);
            for (size_t i = 0; i < many.size(); ++i) {
                many[i].oid = LONG(random() % 400) - 200;
                if (many[i].oid == 0) many[i].oid = 1000 + step;
                many[i].subject = u"chosen " + dev::testing::Utf16Number(int(i));
            }
            // A taken oid makes the whole transaction fail and roll back.
            store->AddAll(many, why);
        } else if (op == 4) {  // another program's write
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            const std::string sql = "UPDATE tasks SET subject = 'by another program' WHERE oid = " +
                                    std::to_string(someOid());
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else if (op == 5) {  // another store's write
            auto other = dev::TaskStore::Open(path, why, dev::StoreOpenMode::ExistingOnly);
            ASSERT_TRUE(other) << why;
            EXPECT_EQ(other->Delete(someOid(), why), dev::StoreResult::Ok) << why;
        }  // else nothing was written
        ASSERT_EQ(store->Refresh(kept, mark, why), dev::StoreResult::Ok) << why;
        dev::TaskBlock fresh;
        ASSERT_EQ(store->LoadAll(fresh, why), dev::StoreResult::Ok) << why;
        ASSERT_EQ(kept.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i) ASSERT_EQ(kept.Record(i), fresh.Record(i)) << "task " << i;
    }

    // A mark that is not the last one given reads every task: the other block's refresh is whole.
    dev::TaskBlock other;
    dev::TaskStore::BlockMark otherMark;
    ASSERT_EQ(store->LoadAll(other, otherMark, why), dev::StoreResult::Ok) << why;
    dev::TaskRecord t;
    t.subject = u"after both";
    ASSERT_EQ(store->Save(t, why), dev::StoreResult::Ok) << why;
    dev::TaskBlock stale;
    stale.Add(dev::TaskRecord{});
    ASSERT_EQ(store->Refresh(stale, mark, why), dev::StoreResult::Ok) << why;
    ASSERT_EQ(store->Refresh(other, otherMark, why), dev::StoreResult::Ok) << why;
    dev::TaskBlock fresh;
    ASSERT_EQ(store->LoadAll(fresh, why), dev::StoreResult::Ok) << why;
    for (const dev::TaskBlock* b : {&stale, &other}) {
        ASSERT_EQ(b->size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i) ASSERT_EQ(b->Record(i), fresh.Record(i)) << "task " << i;
    }
}
}  // namespace
