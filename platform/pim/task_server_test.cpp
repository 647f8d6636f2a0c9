// The task store server through its COM interfaces, as the program uses it.
#include <gtest/gtest.h>
#include <pimstore.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "kernel/faults.h"
#include "kernel/recorder.h"
#include "pim/pim_objects.h"
#include "pim/store_objects.h"
#include "testing/store_test_support.h"
#include "pim/task_form.h"
#include "pim/task_store.h"

namespace {

using dev::testing::ScratchFolder;
using dev::testing::StoreConnection;
using dev::testing::TakeBstr;

// Drives the task store through the COM interfaces against a scratch file. Most tests log on with
// a StoreConnection, make or fetch objects through its application and folder, and check either
// what the interfaces return or what a second connection finds in the file. The runtime, the
// faults, the store's path and the form handler belong to the process and not to the fixture, so
// SetUp and TearDown reset them around a test. Objects are counted by reference, and TearDown
// expects none left, so a test has to release whatever it was given.
class TaskServer : public ::testing::Test {
protected:
    void SetUp() override {
        dev::ResetComRuntime();
        dev::ClearFaults();
        dev::StartTaskStore(store);
    }
    void TearDown() override {
        EXPECT_EQ(dev::LiveStoreObjects(), 0) << "a store object was not released";
        // EditShowsTheTaskForm installs a handler of its own, which would otherwise stay for the
        // next test.
        dev::SetTaskFormHandler({});
        dev::ClearFaults();
        dev::ResetComRuntime();
        dev::SetStorePath("");
    }
    ScratchFolder folder;
    // Initialised from folder, so it must be declared after it.
    std::string store = folder.File("tasks.db");
};

// Every property of a task, as the interfaces give them.
struct TaskValues {
    std::u16string subject, categories, note;
    // These defaults are also the values expected of a new task: NewTaskDefaults compares one with
    // TaskValues{}.
    DATE due = POOM_NO_DATE, start = POOM_NO_DATE, reminder = POOM_NO_DATE, completed = POOM_NO_DATE;
    VARIANT_BOOL reminderSet = VARIANT_FALSE, complete = VARIANT_FALSE;
    LONG importance = olImportanceNormal;
    // Compares member by member, the dates exactly and without a tolerance. A property added to
    // the struct joins the comparison by itself, but ReadValues and WriteValues must be given it
    // by hand.
    bool operator==(const TaskValues&) const = default;
};

TaskValues ReadValues(ITask* t) {
    TaskValues v;
    // One variable serves three getters, so TakeBstr has to take each string before the next
    // getter overwrites the pointer.
    BSTR text = nullptr;
    t->get_Subject(&text);
    v.subject = TakeBstr(text);
    t->get_Categories(&text);
    v.categories = TakeBstr(text);
    t->get_Body(&text);
    v.note = TakeBstr(text);
    t->get_DueDate(&v.due);
    t->get_StartDate(&v.start);
    t->get_ReminderTime(&v.reminder);
    t->get_DateCompleted(&v.completed);
    t->get_ReminderSet(&v.reminderSet);
    t->get_Complete(&v.complete);
    t->get_Importance(&v.importance);
    return v;
}

void WriteValues(ITask* t, const TaskValues& v) {
    t->put_Subject(const_cast<BSTR>(v.subject.c_str()));
    t->put_Categories(const_cast<BSTR>(v.categories.c_str()));
    t->put_Body(const_cast<BSTR>(v.note.c_str()));
    t->put_DueDate(v.due);
    t->put_StartDate(v.start);
    t->put_ReminderTime(v.reminder);
    t->put_ReminderSet(v.reminderSet);
    t->put_Complete(v.complete);
    // Must come after put_Complete, which stamps today's date when set and clears the date when
    // unset. The other way round, the third case's 36526.0 would be lost to today's date.
    t->put_DateCompleted(v.completed);
    t->put_Importance(v.importance);
}

TEST_F(TaskServer, EveryPropertyRoundTripsByteExact) {
    // The texts hold quotes, SQL, format signs, line breaks and characters that take two UTF-16
    // units, none of which may be altered or take effect. The dates include a negative one and
    // times within a day, such as 45292.375, which is 09:00. The importances cover 0, 1 and 2.
    const TaskValues kCases[] = {
        {u"buy milk", u"home", u"", 45292.0, POOM_NO_DATE, 45292.375, POOM_NO_DATE, VARIANT_TRUE, VARIANT_FALSE, 1},
        {u"say \"hi\"; it's 'fine'", u"a;b;c", u"line 1\r\nline 2", -1.25, 0.5, 2958465.5, 45300.0, VARIANT_FALSE,
         VARIANT_TRUE, 2},
        {u"'); DROP TABLE tasks; --", u"\"; DELETE FROM tasks; --", u"%s %n \\ \t", 36526.0, 36526.0, 36526.0,
         36526.0, VARIANT_TRUE, VARIANT_TRUE, 0},
        {u"\U0001F426 \U00020BB7 non-BMP", u"\u4ed5\u4e8b", u"\U0001F600", 100.0, 200.0, 300.0, POOM_NO_DATE,
         VARIANT_FALSE, VARIANT_FALSE, 1},
        {std::u16string(1000, u'x'), u"", u"", POOM_NO_DATE, POOM_NO_DATE, POOM_NO_DATE, POOM_NO_DATE, VARIANT_FALSE,
         VARIANT_FALSE, 1},
    };
    std::vector<LONG> oids;
    {
        StoreConnection c(store);
        ASSERT_TRUE(c.Ok());
        for (const TaskValues& v : kCases) {
            ITask* t = nullptr;
            ASSERT_EQ(c.app->CreateItem(olTaskItem, reinterpret_cast<IDispatch**>(&t)), S_OK);
            WriteValues(t, v);
            EXPECT_EQ(t->Save(), S_OK);
            LONG oid = 0;
            // The oid is given by the save, so it is read after it; the new object had 0.
            t->get_Oid(&oid);
            EXPECT_NE(oid, 0);
            oids.push_back(oid);
            t->Release();
        }
    }
    StoreConnection again(store);  // a new logon reads the file afresh
    ASSERT_TRUE(again.Ok());
    // The oids were collected in the order of the cases, so the same index finds the values a task
    // was written with.
    for (size_t i = 0; i < oids.size(); ++i) {
        SCOPED_TRACE(i);
        ITask* t = nullptr;
        ASSERT_EQ(again.app->GetItemFromOid(oids[i], reinterpret_cast<IDispatch**>(&t)), S_OK);
        EXPECT_TRUE(ReadValues(t) == kCases[i]);
        t->Release();
    }
    IPOutlookItemCollection* items = again.Items();
    ASSERT_NE(items, nullptr);
    int count = 0;
    items->get_Count(&count);
    // One task for each case: no save added a second one, and the SQL in the texts removed none.
    EXPECT_EQ(count, int(std::size(kCases)));
    items->Release();
}

TEST_F(TaskServer, NewTaskDefaults) {
    StoreConnection c(store);
    ASSERT_TRUE(c.Ok());
    ITask* t = nullptr;
    ASSERT_EQ(c.app->CreateItem(olTaskItem, reinterpret_cast<IDispatch**>(&t)), S_OK);
    EXPECT_TRUE(ReadValues(t) == TaskValues{});
    LONG oid = -1;
    t->get_Oid(&oid);
    EXPECT_EQ(oid, 0);  // not saved yet
    // The importances run from 0 to 2, so 3 is the first value above the range.
    EXPECT_EQ(t->put_Importance(3), E_INVALIDARG);
    // Completing stamps today's date; uncompleting clears it.
    t->put_Complete(VARIANT_TRUE);
    DATE completed = 0;
    t->get_DateCompleted(&completed);
    EXPECT_NE(completed, POOM_NO_DATE);
    // The stamp is a day without a time, so it has no fraction.
    EXPECT_EQ(completed, std::floor(completed));
    t->put_Complete(VARIANT_FALSE);
    t->get_DateCompleted(&completed);
    EXPECT_EQ(completed, POOM_NO_DATE);
    t->Release();
}

// The device's setting for new items decides a new task's reminder flag; the store's own default
// is off.
TEST_F(TaskServer, NewTaskReminderFlagFollowsTheSetting) {
    StoreConnection c(store);
    ASSERT_TRUE(c.Ok());
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        // The setting changes while the connection stays open, so it has to be looked at when an
        // item is created and not just at logon.
        dev::SetNewTaskReminders(on);
        ITask* t = nullptr;
        ASSERT_EQ(c.app->CreateItem(olTaskItem, reinterpret_cast<IDispatch**>(&t)), S_OK);
        // Starts as the opposite of what is expected, so a getter that left it alone would fail
        // the test.
        VARIANT_BOOL flag = on ? VARIANT_FALSE : VARIANT_TRUE;
        t->get_ReminderSet(&flag);
        EXPECT_EQ(flag != VARIANT_FALSE, on);
        t->Release();
    }
    // The setting outlasts the connection and TearDown does not reset it, so it is put back to off
    // here.
    dev::SetNewTaskReminders(false);
}

TEST_F(TaskServer, OidsAreUniqueAndNeverReused) {
    StoreConnection c(store);
    ASSERT_TRUE(c.Ok());
    LONG a = c.Add(u"a"), b = c.Add(u"b");
    ASSERT_NE(a, 0);
    ASSERT_NE(b, a);
    IItem* item = nullptr;
    ASSERT_EQ(c.app->GetItemFromOidEx(b, 0, &item), S_OK);
    CEOID itemOid = 0;
    item->get_Oid(&itemOid);
    EXPECT_EQ(itemOid, b);
    EXPECT_EQ(item->Delete(), S_OK);
    EXPECT_NE(item->Delete(), S_OK);  // already gone
    item->Release();
    // Starts as a pointer that is not null, to show that the failed call clears it; a caller that
    // tests the pointer and not the result then never uses a stray one.
    IDispatch* gone = reinterpret_cast<IDispatch*>(1);
    EXPECT_NE(c.app->GetItemFromOid(b, &gone), S_OK);
    EXPECT_EQ(gone, nullptr);
    EXPECT_NE(c.app->GetItemFromOidEx(b, 0, &item), S_OK);
    // 0 is the oid of a task not yet saved, so it names no stored task.
    EXPECT_NE(c.app->GetItemFromOid(0, &gone), S_OK);
    LONG next = c.Add(u"c");
    // The deleted b was the highest oid, so a store that took the highest one present plus one
    // would hand it out again. It has to be greater, or an old reference to b would reach another
    // task.
    EXPECT_GT(next, b);
}

TEST_F(TaskServer, SortIsStableAndCaseInsensitive) {
    StoreConnection c(store);
    ASSERT_TRUE(c.Ok());
    struct Row {
        const char16_t* subject;
        const char16_t* categories;
        DATE due;
    };
    // The category spellings differ just in the case of their letters, with ASCII and non-ASCII
    // ones, and the due dates are out of step with the order of adding, so that each key gives an
    // order of its own.
    const Row kRows[] = {
        {u"w1", u"work", 45300.0}, {u"h1", u"Home", 45301.0},          {u"w2", u"Work", 45302.0},
        {u"n1", u"", POOM_NO_DATE}, {u"w3", u"work", 45299.0},         {u"h2", u"home", 45298.0},
        {u"h3", u"Home", 45305.0},  {u"e1", u"\u00c9t\u00e9", 45290.0}, {u"e2", u"\u00e9t\u00e9", 45291.0},
    };
    for (const Row& r : kRows) ASSERT_NE(c.Add(r.subject, r.categories, r.due), 0);

    // Applies the sorts one after another to a new collection. As each is stable, the last one
    // asked is the main key and the earlier ones settle its ties.
    auto order = [&](std::initializer_list<std::pair<const char16_t*, VARIANT_BOOL>> sorts) {
        IPOutlookItemCollection* items = c.Items();
        for (auto& [property, descending] : sorts) EXPECT_EQ(items->Sort(property, descending), S_OK);
        int count = 0;
        items->get_Count(&count);
        std::u16string subjects;
        for (int i = 1; i <= count; ++i) {
            ITask* t = nullptr;
            items->Item(i, reinterpret_cast<IDispatch**>(&t));
            BSTR s = nullptr;
            t->get_Subject(&s);
            subjects += TakeBstr(s) + u" ";
            t->Release();
        }
        items->Release();
        return dev::testing::TakeBstr(SysAllocString(subjects.c_str()));
    };
    // The program's fill: due date descending (no date is the latest), then categories.
    EXPECT_EQ(order({{u"[DueDate]", VARIANT_TRUE}, {u"[Categories]", VARIANT_FALSE}}),
              u"n1 h3 h1 h2 w2 w1 w3 e1 e2 ");
    // Descending also turns the order of spellings round: w1 and w3 (work) come before w2 (Work).
    // Tasks of the same spelling keep their earlier order, so w1 stays before w3 and h1 before h3.
    EXPECT_EQ(order({{u"[Categories]", VARIANT_TRUE}}), u"e2 e1 w1 w3 w2 h2 h1 h3 n1 ");
    EXPECT_EQ(order({{u"[Subject]", VARIANT_FALSE}}), u"e1 e2 h1 h2 h3 n1 w1 w2 w3 ");
    // The oids rise as tasks are added, so this is the rows from last to first.
    EXPECT_EQ(order({{u"[Oid]", VARIANT_TRUE}}), u"e2 e1 h3 h2 w3 n1 w2 h1 w1 ");

    IPOutlookItemCollection* items = c.Items();
    // A property that is not known and a null name are refused, while the names that are known
    // match in any case, as [duedate] shows below.
    EXPECT_EQ(items->Sort(u"[Nothing]", VARIANT_FALSE), E_INVALIDARG);
    EXPECT_EQ(items->Sort(nullptr, VARIANT_FALSE), E_INVALIDARG);
    for (const char16_t* p : {u"[Importance]", u"[StartDate]", u"[Complete]", u"[duedate]"})
        EXPECT_EQ(items->Sort(p, VARIANT_FALSE), S_OK);
    IDispatch* out = reinterpret_cast<IDispatch*>(1);
    // Items are numbered from 1 to the count, so 0 and, with nine rows, 10 are both out of range.
    EXPECT_EQ(items->Item(0, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(items->Item(int(std::size(kRows)) + 1, &out), E_INVALIDARG);
    items->Release();
}

// A folder's next collection, after the store's own writes, starts from the order its last one
// was sorted in, with the changed tasks put in their places. Under random writes of every kind
// (adds, changes, deletes, adds at chosen oids among the others, another program's write) and
// sorts, its order is always the one a new folder's collection, read and sorted afresh, gives.
TEST_F(TaskServer, AKeptOrderIsWhatAFreshSortGives) {
    StoreConnection c(store);
    ASSERT_TRUE(c.Ok());
    // The application's own store, so that the test's writes through it count as the folder's own.
    // A write through a store opened apart, as further down, is another program's.
    dev::TaskStore* own = static_cast<dev::OutlookApp*>(c.app)->Store();
    ASSERT_NE(own, nullptr);
    // A fixed seed, so that a failing step comes back at the same number in the next run.
    std::mt19937 random(2929);
    const std::u16string kCategories[] = {u"", u"Work", u"work", u"Home", u"\u00c9t\u00e9", u"Home, Work"};
    // The values come from small ranges (seven subjects, six category spellings, twenty due days,
    // and about one task in three without a date), so that ties are common and the order among
    // equal keys is tested.
    auto someTask = [&](int n) {
        dev::TaskRecord t;
        t.subject = u"task " + dev::testing::Utf16Number(n % 7);
        t.categories = kCategories[random() % std::size(kCategories)];
        if (random() % 3) t.due = 45000.0 + double(random() % 20);
        t.complete = random() % 4 == 0;
        t.importance = LONG(random() % 3);
        return t;
    };
    std::string why;
    std::vector<dev::TaskRecord> first;
    for (int i = 0; i < 60; ++i) first.push_back(someTask(i));
    ASSERT_EQ(own->AddAll(first, why), dev::StoreResult::Ok) << why;
    auto someOid = [&]() -> LONG {
        std::vector<dev::TaskRecord> all;
        own->LoadAll(all, why);
        // An empty store gives 1, which then names no task, so the callers have to bear a task
        // that is not found.
        return all.empty() ? 1 : all[random() % all.size()].oid;
    };

    using Sorts = std::vector<std::pair<const char16_t*, VARIANT_BOOL>>;
    // The sorts of the program's own list, asked about three times in four below; the others make
    // the sort change from one collection to the next.
    const Sorts kFill = {{u"[DueDate]", VARIANT_TRUE}, {u"[Categories]", VARIANT_FALSE}};
    const Sorts kOthers[] = {
        {{u"[Subject]", VARIANT_FALSE}},
        {{u"[Categories]", VARIANT_TRUE}},
        {{u"[Oid]", VARIANT_TRUE}},
        {{u"[Importance]", VARIANT_FALSE}, {u"[Complete]", VARIANT_TRUE}, {u"[DueDate]", VARIANT_FALSE}},
        {{u"[StartDate]", VARIANT_FALSE}, {u"[Subject]", VARIANT_TRUE}},
    };
    // The oids in the collection's order, its sorts asked with an item taken after the first
    // sort or not.
    auto order = [](IPOutlookItemCollection* items, const Sorts& sorts, bool itemBetween) {
        std::vector<LONG> oids;
        for (size_t k = 0; k < sorts.size(); ++k) {
            EXPECT_EQ(items->Sort(sorts[k].first, sorts[k].second), S_OK);
            // Taking an item here means that the order of the first sort is needed before the
            // second is asked. The final order must be the same either way.
            if (k == 0 && itemBetween) {
                IDispatch* one = nullptr;
                if (items->Item(1, &one) == S_OK) one->Release();
            }
        }
        int count = 0;
        items->get_Count(&count);
        for (int i = 1; i <= count; ++i) {
            ITask* t = nullptr;
            EXPECT_EQ(items->Item(i, reinterpret_cast<IDispatch**>(&t)), S_OK);
            LONG oid = 0;
            // The oid is read before the release, as the object may be gone after it. A missing
            // item puts 0 in the list, which then differs from the fresh one.
            if (t) t->get_Oid(&oid), t->Release();
            oids.push_back(oid);
        }
        // The lambda takes over the caller's reference, so a collection can be handed to it
        // straight from Items() or new.
        items->Release();
        return oids;
    };

    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Ten equally likely values: 0 and 1 add, 2 to 7 are the other writes, and 8 and 9 write
        // nothing, so that a collection after no change is tested too.
        const unsigned op = random() % 10;
        if (op <= 1) {  // the program's own add
            dev::TaskRecord t = someTask(step);
            ASSERT_EQ(own->Save(t, why), dev::StoreResult::Ok) << why;
        } else if (op == 2) {  // a task changed
            dev::TaskRecord t;
            // The loaded record keeps its oid, so the save changes that task in place; a new
            // category or due date should then move it within the order.
            if (own->Load(someOid(), t, why) == dev::StoreResult::Ok) {
                const dev::TaskRecord other = someTask(step);
                t.categories = other.categories;
                t.due = other.due;
                t.subject = other.subject;
                ASSERT_EQ(own->Save(t, why), dev::StoreResult::Ok) << why;
            }
        } else if (op == 3) {  // a task deleted
            own->Delete(someOid(), why);
        } else if (op == 4) {  // tasks at chosen oids, below the rest and among them
            std::vector<dev::TaskRecord> many;
            for (int i = 0; i < 3; ++i) {
                many.push_back(someTask(step + i));
                // From -200 to 199, which puts tasks before and between those the store numbered
                // itself. 0 would ask for a new oid, so it is replaced by one far above that
                // range.
                many.back().oid = LONG(random() % 400) - 200;
                if (many.back().oid == 0) many.back().oid = 1000 + step;
            }
            // The result is not checked, because a refused write is as good a step as any: nothing
            // may then have changed in the order.
            own->AddAll(many, why);  // a taken oid rolls the whole write back
        } else if (op == 5 || op == 7) {  // another program's add, or its change
            auto other = dev::TaskStore::Open(store, why, dev::StoreOpenMode::ExistingOnly);
            ASSERT_TRUE(other) << why;
            dev::TaskRecord t = someTask(step);
            // For 5 the Load is skipped, so t still has oid 0 and the save adds it. For 7 the
            // loaded task gets another category and is saved under its own oid.
            if (op == 7 && other->Load(someOid(), t, why) == dev::StoreResult::Ok)
                t.categories = t.categories == u"Work" ? u"" : u"Work";
            ASSERT_EQ(other->Save(t, why), dev::StoreResult::Ok) << why;
        } else if (op == 6) {  // several writes between two fills
            // The folder sees four writes at its next collection, three adds and a delete, and has
            // to bring its kept order up to date for all of them at once.
            for (int i = 0; i < 3; ++i) {
                dev::TaskRecord t = someTask(step + i);
                ASSERT_EQ(own->Save(t, why), dev::StoreResult::Ok) << why;
            }
            own->Delete(someOid(), why);
        }  // else nothing was written
        const Sorts& sorts = random() % 4 ? kFill : kOthers[random() % std::size(kOthers)];
        const bool itemBetween = random() % 8 == 0;
        // The folder's own collection, which may start from the order kept since the last step.
        const std::vector<LONG> kept = order(c.Items(), sorts, itemBetween);
        // Read by a connection of its own, so that the folder's next refresh stays its own.
        auto reader = dev::TaskStore::Open(store, why, dev::StoreOpenMode::ExistingOnly);
        ASSERT_TRUE(reader) << why;
        auto block = std::make_shared<dev::TaskBlock>();
        ASSERT_EQ(reader->LoadAll(*block, why), dev::StoreResult::Ok) << why;
        auto* app = static_cast<dev::OutlookApp*>(c.app);
        // Built by hand from the block just read, so no kept order goes into it. Its one reference
        // is given up inside order, or TearDown would count it as left over.
        EXPECT_EQ(kept, order(new dev::TaskCollection(app, block, app->Generation()), sorts, false));
        // Once the orders differ the later steps would only repeat the failure, so the first bad
        // step is the one reported.
        if (HasFailure()) break;
    }
}

TEST_F(TaskServer, ItemsAreASnapshotAndTheNextOneSeesChanges) {
    StoreConnection c(store);
    ASSERT_TRUE(c.Ok());
    LONG oid = c.Add(u"first");
    // Taken before either change below, so it should go on showing one task with its first
    // subject.
    IPOutlookItemCollection* before = c.Items();
    // Another connection to the same file changes the store meanwhile, as a second process would.
    {
        std::string why;
        auto other = dev::TaskStore::Open(store, why);
        ASSERT_TRUE(other) << why;
        dev::TaskRecord added;
        added.subject = u"from elsewhere";
        ASSERT_EQ(other->Save(added, why), dev::StoreResult::Ok) << why;
    }
    ITask* t = nullptr;
    ASSERT_EQ(before->Item(1, reinterpret_cast<IDispatch**>(&t)), S_OK);
    t->put_Subject(const_cast<BSTR>(u"changed"));
    // The item came out of the snapshot, yet its save goes to the store: the collection keeps
    // "first", while a fetch by oid gives "changed".
    EXPECT_EQ(t->Save(), S_OK);
    t->Release();
    int count = 0;
    before->get_Count(&count);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(before->Item(1, reinterpret_cast<IDispatch**>(&t)), S_OK);
    BSTR s = nullptr;
    t->get_Subject(&s);
    EXPECT_EQ(TakeBstr(s), u"first");  // the snapshot keeps what it read
    t->Release();
    before->Release();

    IPOutlookItemCollection* after = c.Items();
    after->get_Count(&count);
    // The task added here and the one saved by the other connection.
    EXPECT_EQ(count, 2);
    ASSERT_EQ(c.app->GetItemFromOid(oid, reinterpret_cast<IDispatch**>(&t)), S_OK);
    t->get_Subject(&s);
    EXPECT_EQ(TakeBstr(s), u"changed");
    t->Release();
    after->Release();
}

// A save writes the fields changed on the object since it was read, and no other: what another
// process (a sync) saved meanwhile to the others stays, a second save included.
TEST_F(TaskServer, ASaveKeepsOtherProcessesFields) {
    StoreConnection c(store);
    ASSERT_TRUE(c.Ok());
    const LONG oid = c.Add(u"first", u"home");
    // One object is kept across both saves and not read again, so its categories still say "home"
    // after the other connection has stored "work".
    ITask* t = nullptr;
    ASSERT_EQ(c.app->GetItemFromOid(oid, reinterpret_cast<IDispatch**>(&t)), S_OK);
    std::string why;
    auto other = dev::TaskStore::Open(store, why);
    ASSERT_TRUE(other) << why;
    auto changeElsewhere = [&](auto change) {
        dev::TaskRecord r;
        // An assertion that fails here leaves the lambda alone; the test itself goes on.
        ASSERT_EQ(other->Load(oid, r, why), dev::StoreResult::Ok);
        change(r);
        ASSERT_EQ(other->Save(r, why), dev::StoreResult::Ok) << why;
    };
    changeElsewhere([](dev::TaskRecord& r) { r.note = u"from the sync"; });
    t->put_Subject(const_cast<BSTR>(u"changed here"));
    EXPECT_EQ(t->Save(), S_OK);
    changeElsewhere([](dev::TaskRecord& r) { r.categories = u"work"; });
    // This second save may write importance alone. If it wrote all that the object holds, it would
    // put "home" back over "work"; if it still held the subject as changed, nothing here would
    // show it.
    t->put_Importance(olImportanceHigh);
    EXPECT_EQ(t->Save(), S_OK);
    t->Release();
    dev::TaskRecord stored;
    ASSERT_EQ(other->Load(oid, stored, why), dev::StoreResult::Ok);
    EXPECT_EQ(stored.subject, u"changed here");
    EXPECT_EQ(stored.note, u"from the sync");
    EXPECT_EQ(stored.categories, u"work");
    EXPECT_EQ(stored.importance, olImportanceHigh);
}

// A call's result, once the object it gave out (if any) is released; a failed call gives none.
template <class T>
HRESULT Released(HRESULT hr, T** object) {
    // The pointer must be null exactly when the call did not return S_OK, so a failure that left
    // an object behind is caught as well.
    EXPECT_EQ(*object == nullptr, hr != S_OK);
    if (*object) (*object)->Release();
    return hr;
}

TEST_F(TaskServer, FaultsMakeTheirCallFail) {
    StoreConnection c(store);
    ASSERT_TRUE(c.Ok());
    LONG oid = c.Add(u"there");
    struct FaultCase {
        const char* fault;
        // A plain function pointer, so the lambdas in the table cannot capture; the connection and
        // the oid are handed to them instead.
        HRESULT (*call)(StoreConnection&, LONG oid);
    };
    const FaultCase kCases[] = {
        {"com-init", [](StoreConnection&, LONG) { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }},
        {"create-app",
         [](StoreConnection&, LONG) {
             IPOutlookApp2* app = nullptr;
             HRESULT hr = CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp2,
                                           reinterpret_cast<void**>(&app));
             EXPECT_EQ(app == nullptr, FAILED(hr));
             if (app) app->Release();
             return hr;
         }},
        {"logon",
         [](StoreConnection&, LONG) {
             // An application of its own, not yet logged on. Creating it has to succeed while the
             // "logon" fault is set, as that fault is meant for Logon alone.
             IPOutlookApp2* app = nullptr;
             CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp2,
                              reinterpret_cast<void**>(&app));
             HRESULT hr = app->Logon(0);
             app->Logoff();
             app->Release();
             return hr;
         }},
        {"tasks-folder",
         [](StoreConnection& c, LONG) {
             IFolder* f = nullptr;
             return Released(c.app->GetDefaultFolder(olFolderTasks, &f), &f);
         }},
        {"get-items",
         [](StoreConnection& c, LONG) {
             IPOutlookItemCollection* items = nullptr;
             return Released(c.folder->get_Items(&items), &items);
         }},
        {"create-item",
         [](StoreConnection& c, LONG) {
             IDispatch* t = nullptr;
             return Released(c.app->CreateItem(olTaskItem, &t), &t);
         }},
        {"get-item",
         [](StoreConnection& c, LONG oid) {
             IDispatch* t = nullptr;
             return Released(c.app->GetItemFromOid(oid, &t), &t);
         }},
        {"get-item",
         [](StoreConnection& c, LONG oid) {
             // The same fault name as in the row before: it has to stop both ways of fetching a
             // task by its oid.
             IItem* t = nullptr;
             return Released(c.app->GetItemFromOidEx(oid, 0, &t), &t);
         }},
    };
    for (const FaultCase& f : kCases) {
        SCOPED_TRACE(f.fault);
        {
            // The fault ends with this block, so the call below runs without it and shows that a
            // failure leaves the connection usable.
            dev::ScopedFault fault(f.fault);
            EXPECT_LT(f.call(c, oid), 0);
        }
        HRESULT without = f.call(c, oid);
        // Asks for success and not for S_OK, since CoInitializeEx returns S_FALSE, also a success,
        // on a thread that is already initialised.
        EXPECT_GE(without, 0);
        // The call without the fault added an initialisation to that of the connection, and each
        // success needs its own CoUninitialize.
        if (std::string(f.fault) == "com-init") CoUninitialize();
    }
}

TEST_F(TaskServer, RecordsTheConnectionAndReleasesEverything) {
    dev::Recorder rec;
    {
        // The block ends the connection while the recorder is still there, so the calls made on
        // closing are in the list as well.
        StoreConnection c(store);
        ASSERT_TRUE(c.Ok());
        IPOutlookItemCollection* items = c.Items();
        items->Sort(u"[DueDate]", VARIANT_TRUE);
        items->Release();
        EXPECT_EQ(dev::LiveStoreObjects(), 2);  // the application and the folder
    }
    EXPECT_EQ(dev::LiveStoreObjects(), 0);
    // The closing order matters: the collection and the folder are released first, then comes
    // Logoff, then the application's release, and CoUninitialize is last, when no object is left.
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{
                               "CoInitializeEx", "CoCreateInstance", "IPOutlookApp2::Logon",
                               "IPOutlookApp2::GetDefaultFolder", "IFolder::get_Items",
                               "IPOutlookItemCollection::Sort", "IPOutlookItemCollection::Release",
                               "IFolder::Release", "IPOutlookApp2::Logoff", "IPOutlookApp2::Release",
                               "CoUninitialize"}));
}

TEST_F(TaskServer, ObjectsOutliveTheApplicationsLastReference) {
    StoreConnection c(store);
    ASSERT_TRUE(c.Ok());
    c.Add(u"kept");
    IPOutlookItemCollection* items = c.Items();
    c.folder->Release();
    // Set to null, as is the application below, so that the connection does not release them again
    // when it closes.
    c.folder = nullptr;
    c.app->Release();  // the collection still holds the application
    c.app = nullptr;
    // The collection and the application, which lives on through the collection's reference.
    EXPECT_EQ(dev::LiveStoreObjects(), 2);
    ITask* t = nullptr;
    // Fetching an item still works without any reference of the test's own to the application.
    ASSERT_EQ(items->Item(1, reinterpret_cast<IDispatch**>(&t)), S_OK);
    IItem* item = nullptr;
    ASSERT_EQ(t->QueryInterface(IID_IItem, reinterpret_cast<void**>(&item)), S_OK);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    t->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    item->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    // COM's rule of identity: asked for IUnknown, an object gives the same pointer whichever of
    // its interfaces is asked. Each QueryInterface added a reference, hence the releases of a, b
    // and item besides that of t.
    EXPECT_EQ(a, b);  // one object
    a->Release();
    b->Release();
    item->Release();
    t->Release();
    items->Release();
}

TEST_F(TaskServer, EditShowsTheTaskForm) {
    StoreConnection c(store);
    ASSERT_TRUE(c.Ok());
    LONG oid = c.Add(u"to edit");
    IItem* item = nullptr;
    ASSERT_EQ(c.app->GetItemFromOidEx(oid, 0, &item), S_OK);
    // Has to follow the logon, or at least SetUp, where the store's start put its own form in
    // place.
    dev::SetTaskFormHandler({});                 // the store's own form taken away
    EXPECT_EQ(item->Edit(nullptr), E_NOTIMPL);  // no form installed
    // The handler gets the task being edited and saves it itself; what it returns is what Edit
    // returns.
    dev::SetTaskFormHandler([](ITask* task) {
        task->put_Subject(const_cast<BSTR>(u"edited"));
        return task->Save();
    });
    EXPECT_EQ(item->Edit(nullptr), S_OK);
    item->Release();
    ITask* t = nullptr;
    // Fetched anew by its oid, so the subject is the one the handler saved and not one left in the
    // edited object.
    ASSERT_EQ(c.app->GetItemFromOid(oid, reinterpret_cast<IDispatch**>(&t)), S_OK);
    BSTR s = nullptr;
    t->get_Subject(&s);
    EXPECT_EQ(TakeBstr(s), u"edited");
    t->Release();
}

TEST_F(TaskServer, CallsBeforeLogonFail) {
    // Set up by hand, because a StoreConnection would log on at once and leave no time before it
    // to test.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IPOutlookApp2* app = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp2,
                               reinterpret_cast<void**>(&app)),
              S_OK);
    IFolder* f = nullptr;
    EXPECT_LT(app->GetDefaultFolder(olFolderTasks, &f), 0);
    IDispatch* t = nullptr;
    EXPECT_NE(app->CreateItem(olTaskItem, &t), S_OK);
    // The same application object can log on after the calls refused above. From here a call fails
    // for its argument: a folder or item type that is not the one for tasks.
    EXPECT_EQ(app->Logon(0), S_OK);
    EXPECT_EQ(app->GetDefaultFolder(9, &f), E_INVALIDARG);
    EXPECT_EQ(app->CreateItem(1, &t), E_INVALIDARG);
    IUnknown* unknown = nullptr;
    // The application is not a task, so it must refuse that interface and not hand out a pointer
    // of the wrong type.
    EXPECT_EQ(app->QueryInterface(IID_ITask, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
    app->Logoff();
    app->Release();
    CoUninitialize();
}

}  // namespace
