// The sync against a real Radicale on 127.0.0.1, with a second client changing the collection
// between syncs, and the fault proxy in front of it for what Radicale cannot be made to do.
#include "host/sync/task_sync.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "host/testing/caldav_test_support.h"
#include "pim/ical/task_ical.h"
#include "pim/store_lock.h"

namespace {

using dev::testing::FaultProxy;
using dev::testing::OtherClient;
using dev::testing::OtherTask;
using dev::testing::RadicaleServer;
using dev::testing::ScratchFolder;
using dev::testing::WriteBytes;
using dev::HttpResponse;

struct SyncRun {
    dev::SyncOutcome outcome;
    dev::SyncCounts counts;
    std::vector<std::string> conflicts, skipped;
    std::string why;
    int requests = 0;
};

SyncRun RunSync(dev::TaskStore& store, const std::string& url, const std::string& netrc, size_t batch = 100,
               std::function<void(int, int)> progress = {}) {
    dev::HttpOptions options;
    options.netrcFile = netrc;
    options.stallSeconds = 3;
    dev::HttpSession http(options);
    dev::CaldavClient client(http);
    SyncRun run;
    dev::SyncReport report;
    report.conflict = [&](const std::string& l) { run.conflicts.push_back(l); };
    report.skipped = [&](const std::string& l) { run.skipped.push_back(l); };
    report.progress = std::move(progress);
    dev::SyncSettings settings;
    settings.url = url;
    settings.batch = batch;
    run.outcome = dev::SyncTasks(store, client, settings, report, run.why);
    run.counts = report.counts;
    run.requests = http.Requests();
    return run;
}

std::string Counts(const SyncRun& r) { return dev::SyncSummary(r.counts); }

class TaskSync : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = dev::testing::StartCaldavTestServer().release(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->Ready()) << server_->Name() << " did not start:\n" << server_->Log();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        collection_ = server_->Base() + "/alice/" + name + "/";
        ASSERT_EQ(other_.MakeCollection(collection_), 201);
    }
    std::unique_ptr<dev::TaskStore> Store(const std::string& name) {
        std::string why;
        auto store = dev::TaskStore::Open(folder_.File(name), why);
        EXPECT_TRUE(store) << why;
        return store;
    }
    static dev::TaskRecord Add(dev::TaskStore& store, const std::u16string& subject) {
        dev::TaskRecord t;
        t.subject = subject;
        std::string why;
        EXPECT_EQ(store.Save(t, why), dev::StoreResult::Ok) << why;
        return t;
    }
    static std::map<std::u16string, dev::TaskRecord> BySubject(dev::TaskStore& store) {
        std::vector<dev::TaskRecord> tasks;
        std::string why;
        EXPECT_EQ(store.LoadAll(tasks, why), dev::StoreResult::Ok) << why;
        std::map<std::u16string, dev::TaskRecord> by;
        for (auto& t : tasks) by[t.subject] = t;
        return by;
    }
    // The server's tasks, UID to the text of the resource.
    std::map<std::string, std::string> ServerTasks() {
        std::map<std::string, std::string> tasks;
        for (const std::string& href : other_.Members(collection_)) {
            const std::string body = other_.Get(server_->Base() + href);
            dev::IcalFile f = dev::ReadIcalFile(body);
            EXPECT_EQ(f.tasks.size(), 1u) << href;
            if (f.tasks.size() == 1) {
                EXPECT_EQ(tasks.count(f.tasks[0].uid), 0u) << "the UID " << f.tasks[0].uid << " is on the server twice";
                tasks[f.tasks[0].uid] = body;
            }
        }
        return tasks;
    }
    std::string HrefOf(const std::string& uid) {
        for (const std::string& href : other_.Members(collection_))
            if (other_.Get(server_->Base() + href).find("UID:" + uid + "\r\n") != std::string::npos) return href;
        return {};
    }
    SyncRun Sync(dev::TaskStore& store) { return RunSync(store, collection_, server_->Netrc()); }

    static dev::testing::CaldavTestServer* server_;
    ScratchFolder folder_;
    OtherClient other_{server_ ? server_->Netrc() : ""};
    std::string collection_;
};

dev::testing::CaldavTestServer* TaskSync::server_ = nullptr;

TEST_F(TaskSync, TheFirstSyncMatchesByUid) {
    auto store = Store("a.db");
    Add(*store, u"Buy milk");
    const dev::TaskRecord shared = Add(*store, u"Shared");
    ASSERT_EQ(other_.Put(collection_ + "x.ics", OtherTask("from-server", "From the server", "X-OTHER:kept\r\n")), 201);
    ASSERT_EQ(other_.Put(collection_ + "y.ics", OtherTask(shared.uid, "Shared")), 201);

    SyncRun first = Sync(*store);
    ASSERT_EQ(first.outcome, dev::SyncOutcome::Done) << first.why;
    EXPECT_EQ(Counts(first), "pulled 1 new, 0 changed, 0 deleted; pushed 1 new, 0 changed, 0 deleted; 0 conflicts settled");
    for (int again = 0; again < 3; ++again) {
        SyncRun later = Sync(*store);
        ASSERT_EQ(later.outcome, dev::SyncOutcome::Done) << later.why;
        EXPECT_EQ(Counts(later), "pulled 0 new, 0 changed, 0 deleted; pushed 0 new, 0 changed, 0 deleted; 0 conflicts settled");
        EXPECT_EQ(later.requests, 1) << "a sync with nothing changed is one sync-collection request";
    }
    EXPECT_EQ(ServerTasks().size(), 3u);
    auto tasks = BySubject(*store);
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[u"From the server"].uid, "from-server");

    // A second device starting from nothing gets the same three, once each.
    auto second = Store("b.db");
    SyncRun joined = Sync(*second);
    ASSERT_EQ(joined.outcome, dev::SyncOutcome::Done) << joined.why;
    EXPECT_EQ(joined.counts.pulledNew, 3);
    EXPECT_EQ(BySubject(*second).size(), 3u);
}

TEST_F(TaskSync, EachSidesChangesArriveAndOtherLinesStay) {
    auto store = Store("a.db");
    const dev::TaskRecord edited = Add(*store, u"Edited here");
    const dev::TaskRecord gone = Add(*store, u"Deleted there");
    Add(*store, u"Changed there");
    ASSERT_EQ(other_.Put(collection_ + "p.ics", OtherTask("with-props", "With props", "X-OTHER;P=1:kept\r\nLOCATION:Shop\r\n")), 201);
    ASSERT_EQ(Sync(*store).outcome, dev::SyncOutcome::Done);

    // The other client: a change, a deletion, a new task.
    const std::string changedHref = HrefOf(BySubject(*store)[u"Changed there"].uid);
    std::string body = other_.Get(server_->Base() + changedHref);
    body.replace(body.find("SUMMARY:Changed there"), 21, "SUMMARY:Changed on the server");
    ASSERT_LT(other_.Put(server_->Base() + changedHref, body), 300);
    ASSERT_EQ(other_.Delete(server_->Base() + HrefOf(gone.uid)) / 100, 2);
    ASSERT_EQ(other_.Put(collection_ + "n.ics", OtherTask("new-there", "New there")), 201);
    // The device: an edit of its own and of the task with properties it has no field for.
    std::string why;
    dev::TaskRecord t = edited;
    t.note = u"a note";
    ASSERT_EQ(store->Save(t, why), dev::StoreResult::Ok);
    dev::TaskRecord props = BySubject(*store)[u"With props"];
    props.importance = 2;
    ASSERT_EQ(store->Save(props, why), dev::StoreResult::Ok);

    SyncRun run = Sync(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    EXPECT_EQ(Counts(run), "pulled 1 new, 1 changed, 1 deleted; pushed 0 new, 2 changed, 0 deleted; 0 conflicts settled");
    auto tasks = BySubject(*store);
    EXPECT_EQ(tasks.count(u"Deleted there"), 0u);
    EXPECT_EQ(tasks.count(u"New there"), 1u);
    EXPECT_EQ(tasks.count(u"Changed on the server"), 1u);
    auto server = ServerTasks();
    EXPECT_NE(server[edited.uid].find("DESCRIPTION:a note"), std::string::npos);
    EXPECT_NE(server["with-props"].find("X-OTHER;P=1:kept"), std::string::npos) << server["with-props"];
    EXPECT_NE(server["with-props"].find("LOCATION:Shop"), std::string::npos);
    EXPECT_NE(server["with-props"].find("PRIORITY:1"), std::string::npos) << "high importance";
    EXPECT_EQ(Counts(Sync(*store)), "pulled 0 new, 0 changed, 0 deleted; pushed 0 new, 0 changed, 0 deleted; 0 conflicts settled");
}

// A reminder answered on one side is acknowledged on the other: a Dismiss here goes to the server
// as the alarm's ACKNOWLEDGED, and one made by another client comes back as the store's answer.
TEST_F(TaskSync, AReminderAnswerTravelsBothWays) {
    auto store = Store("a.db");
    dev::TaskRecord here;
    here.subject = u"Dismissed here";
    here.reminderSet = true;
    here.reminder = 46450.375;  // 2027-03-04 09:00
    dev::TaskRecord there = here;
    there.subject = u"Dismissed there";
    std::string why;
    ASSERT_EQ(store->Save(here, why), dev::StoreResult::Ok);
    ASSERT_EQ(store->Save(there, why), dev::StoreResult::Ok);
    ASSERT_EQ(Sync(*store).outcome, dev::SyncOutcome::Done);

    constexpr int64_t kAnswered = 1804150000;  // 2027-03-04 08:46:40 UTC
    ASSERT_EQ(store->AnswerReminder(here.oid, kAnswered, 0, why), dev::StoreResult::Ok) << why;
    const std::string href = HrefOf(there.uid);
    std::string body = other_.Get(server_->Base() + href);
    const size_t alarmEnd = body.find("END:VALARM");
    ASSERT_NE(alarmEnd, std::string::npos) << body;
    body.insert(alarmEnd, "ACKNOWLEDGED:20270304T100000Z\r\n");
    ASSERT_LT(other_.Put(server_->Base() + href, body), 300);

    SyncRun run = Sync(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    EXPECT_EQ(Counts(run), "pulled 0 new, 1 changed, 0 deleted; pushed 0 new, 1 changed, 0 deleted; 0 conflicts settled");
    auto server = ServerTasks();
    EXPECT_NE(server[here.uid].find("ACKNOWLEDGED:20270304T084640Z"), std::string::npos) << server[here.uid];
    dev::TaskRecord pulled;
    ASSERT_EQ(store->Load(there.oid, pulled, why), dev::StoreResult::Ok);
    EXPECT_EQ(pulled.reminderAcknowledged, 1804154400);  // 2027-03-04 10:00:00 UTC
    EXPECT_EQ(Counts(Sync(*store)), "pulled 0 new, 0 changed, 0 deleted; pushed 0 new, 0 changed, 0 deleted; 0 conflicts settled");
}

TEST_F(TaskSync, BothSidesChangedSettlesFieldByFieldAndSaysSo) {
    auto store = Store("a.db");
    const dev::TaskRecord task = Add(*store, u"Buy milk");
    ASSERT_EQ(Sync(*store).outcome, dev::SyncOutcome::Done);
    const std::string href = server_->Base() + HrefOf(task.uid);
    // The server: the subject, later than the device's change, and a new property; the device:
    // the subject too, and the note.
    std::string body = other_.Get(href);
    body.replace(body.find("SUMMARY:Buy milk"), 16, "SUMMARY:Buy oat milk");
    body.replace(body.find("LAST-MODIFIED:"), 30, "LAST-MODIFIED:20991231T000000Z\r\nX-NEW:1");
    ASSERT_LT(other_.Put(href, body), 300);
    std::string why;
    dev::TaskRecord t = BySubject(*store)[u"Buy milk"];
    t.subject = u"Buy soy milk";
    t.note = u"two litres";
    ASSERT_EQ(store->Save(t, why), dev::StoreResult::Ok);

    SyncRun run = Sync(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    ASSERT_EQ(run.conflicts.size(), 1u);
    EXPECT_EQ(run.conflicts[0], "conflict " + task.uid + " \"Buy soy milk\": subject from the server");
    EXPECT_EQ(run.counts.conflicts, 1);
    auto tasks = BySubject(*store);
    ASSERT_EQ(tasks.count(u"Buy oat milk"), 1u);
    EXPECT_EQ(tasks[u"Buy oat milk"].note, u"two litres");
    const std::string merged = other_.Get(href);
    EXPECT_NE(merged.find("DESCRIPTION:two litres"), std::string::npos) << merged;
    EXPECT_NE(merged.find("X-NEW:1"), std::string::npos);
    EXPECT_NE(merged.find("SUMMARY:Buy oat milk"), std::string::npos);
}

TEST_F(TaskSync, AnEditBeatsADeletionOnEitherSide) {
    auto store = Store("a.db");
    const dev::TaskRecord editedHere = Add(*store, u"Edited here");
    const dev::TaskRecord editedThere = Add(*store, u"Edited there");
    ASSERT_EQ(Sync(*store).outcome, dev::SyncOutcome::Done);
    // Deleted on the server, edited here.
    ASSERT_EQ(other_.Delete(server_->Base() + HrefOf(editedHere.uid)) / 100, 2);
    std::string why;
    dev::TaskRecord t = BySubject(*store)[u"Edited here"];
    t.note = u"still wanted";
    ASSERT_EQ(store->Save(t, why), dev::StoreResult::Ok);
    // Deleted here, edited on the server.
    const std::string href = server_->Base() + HrefOf(editedThere.uid);
    std::string body = other_.Get(href);
    body.replace(body.find("SUMMARY:Edited there"), 20, "SUMMARY:Edited on the server");
    ASSERT_LT(other_.Put(href, body), 300);
    ASSERT_EQ(store->Delete(BySubject(*store)[u"Edited there"].oid, why), dev::StoreResult::Ok);

    SyncRun run = Sync(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    EXPECT_EQ(run.counts.conflicts, 2);
    auto tasks = BySubject(*store);
    EXPECT_EQ(tasks[u"Edited here"].note, u"still wanted");
    EXPECT_EQ(tasks.count(u"Edited on the server"), 1u);
    auto server = ServerTasks();
    ASSERT_EQ(server.size(), 2u);
    EXPECT_NE(server[editedHere.uid].find("DESCRIPTION:still wanted"), std::string::npos);
    EXPECT_EQ(Counts(Sync(*store)), "pulled 0 new, 0 changed, 0 deleted; pushed 0 new, 0 changed, 0 deleted; 0 conflicts settled");

    // A deletion with no edit on the other side goes through, both ways.
    ASSERT_EQ(store->Delete(tasks[u"Edited here"].oid, why), dev::StoreResult::Ok);
    ASSERT_EQ(other_.Delete(server_->Base() + HrefOf(editedThere.uid)) / 100, 2);
    SyncRun deletions = Sync(*store);
    EXPECT_EQ(Counts(deletions), "pulled 0 new, 0 changed, 1 deleted; pushed 0 new, 0 changed, 1 deleted; 0 conflicts settled");
    EXPECT_TRUE(ServerTasks().empty());
    EXPECT_TRUE(BySubject(*store).empty());
}

// A task deleted here and edited on the server comes back (an edit beats a deletion) as the same
// task: with the oid it had, which the deletion record kept.
TEST_F(TaskSync, ATaskBackTakesItsOldOid) {
    auto store = Store("a.db");
    const dev::TaskRecord back = Add(*store, u"Comes back");
    Add(*store, u"Made after it");
    ASSERT_EQ(Sync(*store).outcome, dev::SyncOutcome::Done);
    std::string why;
    ASSERT_EQ(store->Delete(back.oid, why), dev::StoreResult::Ok) << why;
    const std::string href = server_->Base() + HrefOf(back.uid);
    std::string body = other_.Get(href);
    body.replace(body.find("SUMMARY:Comes back"), 18, "SUMMARY:Came back");
    ASSERT_LT(other_.Put(href, body), 300);

    SyncRun run = Sync(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    EXPECT_EQ(run.counts.conflicts, 1);
    auto tasks = BySubject(*store);
    ASSERT_EQ(tasks.count(u"Came back"), 1u);
    EXPECT_EQ(tasks[u"Came back"].oid, back.oid);
    EXPECT_EQ(tasks[u"Came back"].uid, back.uid);
    EXPECT_EQ(tasks.size(), 2u);
    // Its deletion record is gone with the step: a later deletion is a new one, and goes through.
    ASSERT_EQ(store->Delete(back.oid, why), dev::StoreResult::Ok) << why;
    EXPECT_EQ(Counts(Sync(*store)), "pulled 0 new, 0 changed, 0 deleted; pushed 0 new, 0 changed, 1 deleted; 0 conflicts settled");
    EXPECT_EQ(ServerTasks().count(back.uid), 0u);
}

// The device deletes tasks through its own connection while the sync talks to the server: at the
// sync's first step, which is a pull when the server changed and a push when it did not.
TEST_F(TaskSync, ADeletionDuringASyncStays) {
    struct Case {
        const char* name;
        bool serverChanged;  // another client added a task, so that the sync pulls first
        bool deleteSynced;   // the deleted tasks are synced ones, else new ones being pushed
    };
    const Case kCases[] = {
        {"synced, during the pull", true, true},
        {"synced, during the push", false, true},
        {"new, during their push", false, false},
        {"new, during the pull", true, false},
    };
    int round = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string name = "d" + std::to_string(round++) + ".db";
        auto store = Store(name);
        std::vector<std::string> doomed;
        for (int i = 0; i < 3; ++i) doomed.push_back(Add(*store, u"Synced " + dev::testing::Utf16Number(i)).uid);
        Add(*store, u"Kept");
        ASSERT_EQ(Sync(*store).outcome, dev::SyncOutcome::Done);
        if (!c.deleteSynced) {
            doomed.clear();
            for (int i = 0; i < 3; ++i) doomed.push_back(Add(*store, u"New " + dev::testing::Utf16Number(i)).uid);
        }
        if (c.serverChanged) {
            const std::string uid = "other-" + std::to_string(round);
            ASSERT_EQ(other_.Put(collection_ + uid + ".ics", OtherTask(uid, "From another client")), 201);
        }
        auto device = Store(name);
        bool deleted = false;
        SyncRun during = RunSync(*store, collection_, server_->Netrc(), 100, [&](int, int) {
            if (deleted) return;
            deleted = true;
            std::string why;
            for (const std::string& uid : doomed) {
                dev::TaskRecord t;
                ASSERT_EQ(device->LoadByUid(uid, t, why), dev::StoreResult::Ok) << why;
                ASSERT_EQ(device->Delete(t.oid, why), dev::StoreResult::Ok) << why;
            }
        });
        ASSERT_EQ(during.outcome, dev::SyncOutcome::Done) << during.why;
        ASSERT_TRUE(deleted);
        EXPECT_TRUE(during.conflicts.empty()) << during.conflicts.front();
        SyncRun after = Sync(*store);
        ASSERT_EQ(after.outcome, dev::SyncOutcome::Done) << after.why;
        EXPECT_TRUE(after.conflicts.empty()) << after.conflicts.front();
        EXPECT_EQ(after.counts.pulledNew + after.counts.pulledChanged, 0) << Counts(after);
        for (const std::string& uid : doomed) {
            dev::TaskRecord t;
            std::string why;
            EXPECT_EQ(store->LoadByUid(uid, t, why), dev::StoreResult::NotFound) << uid << " came back";
            EXPECT_TRUE(HrefOf(uid).empty()) << uid << " is still on the server";
        }
        EXPECT_EQ(BySubject(*store).count(u"Kept"), 1u);
        EXPECT_EQ(Counts(Sync(*store)), "pulled 0 new, 0 changed, 0 deleted; pushed 0 new, 0 changed, 0 deleted; 0 conflicts settled");
        // The next case starts from an empty collection.
        for (const std::string& href : other_.Members(collection_)) other_.Delete(server_->Base() + href);
    }
}

// An edit made during a sync, to a task the sync sends, is sent by the next sync as the device's
// own change: never taken for a change on the server.
TEST_F(TaskSync, AnEditDuringASyncIsSentNext) {
    auto store = Store("a.db");
    Add(*store, u"Synced");
    ASSERT_EQ(Sync(*store).outcome, dev::SyncOutcome::Done);
    dev::TaskRecord before = BySubject(*store)[u"Synced"];
    before.subject = u"Edited twice";
    std::string why;
    ASSERT_EQ(store->Save(before, why), dev::StoreResult::Ok);
    auto device = Store("a.db");
    bool edited = false;
    SyncRun during = RunSync(*store, collection_, server_->Netrc(), 100, [&](int, int) {
        if (edited) return;
        edited = true;
        dev::TaskRecord t = BySubject(*device)[u"Edited twice"];
        t.subject = u"Edited during the sync";
        std::string why;
        ASSERT_EQ(device->Save(t, why), dev::StoreResult::Ok) << why;
    });
    ASSERT_EQ(during.outcome, dev::SyncOutcome::Done) << during.why;
    ASSERT_TRUE(edited);
    dev::TaskRecord t = BySubject(*store)[u"Edited during the sync"];
    t.subject = u"Edited after it";
    ASSERT_EQ(store->Save(t, why), dev::StoreResult::Ok);
    SyncRun after = Sync(*store);
    ASSERT_EQ(after.outcome, dev::SyncOutcome::Done) << after.why;
    EXPECT_TRUE(after.conflicts.empty()) << after.conflicts.front();
    EXPECT_EQ(Counts(after), "pulled 0 new, 0 changed, 0 deleted; pushed 0 new, 1 changed, 0 deleted; 0 conflicts settled");
    auto server = ServerTasks();
    ASSERT_EQ(server.size(), 1u);
    EXPECT_NE(server.begin()->second.find("SUMMARY:Edited after it"), std::string::npos);
}

// Devices A, B and C hold a task; B deletes it, A edits it (the edit beats the deletion: A puts it
// back under a new href), and then C syncs, with an edit of its own or with none.
TEST_F(TaskSync, AMovedTaskIsTheSameTask) {
    for (const bool cEdits : {true, false}) {
        SCOPED_TRACE(cEdits ? "C edits" : "C changed nothing");
        const std::string tag = cEdits ? "e" : "n";
        auto a = Store(tag + "a.db");
        auto b = Store(tag + "b.db");
        auto c = Store(tag + "c.db");
        const dev::TaskRecord task = Add(*a, u"Shared " + dev::testing::Utf16Number(cEdits));
        for (dev::TaskStore* s : {a.get(), b.get(), c.get()}) ASSERT_EQ(Sync(*s).outcome, dev::SyncOutcome::Done);
        const std::string oldHref = HrefOf(task.uid);
        std::string why;
        dev::TaskRecord t;
        ASSERT_EQ(b->LoadByUid(task.uid, t, why), dev::StoreResult::Ok);
        ASSERT_EQ(b->Delete(t.oid, why), dev::StoreResult::Ok);
        ASSERT_EQ(Sync(*b).outcome, dev::SyncOutcome::Done);
        ASSERT_EQ(a->LoadByUid(task.uid, t, why), dev::StoreResult::Ok);
        t.note = u"edited on A";
        ASSERT_EQ(a->Save(t, why), dev::StoreResult::Ok);
        ASSERT_EQ(Sync(*a).outcome, dev::SyncOutcome::Done);
        ASSERT_NE(HrefOf(task.uid), oldHref) << "A put it back under a new href";

        dev::TaskRecord before;
        ASSERT_EQ(c->LoadByUid(task.uid, before, why), dev::StoreResult::Ok);
        if (cEdits) {
            dev::TaskRecord edited = before;
            edited.subject = u"Edited on C";
            ASSERT_EQ(c->Save(edited, why), dev::StoreResult::Ok);
        }
        SyncRun run = Sync(*c);
        ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
        EXPECT_TRUE(run.conflicts.empty()) << run.conflicts.front();
        EXPECT_TRUE(run.skipped.empty()) << run.skipped.front();
        dev::TaskRecord after;
        ASSERT_EQ(c->LoadByUid(task.uid, after, why), dev::StoreResult::Ok) << "C lost the task";
        EXPECT_EQ(after.oid, before.oid);
        EXPECT_EQ(after.note, u"edited on A");
        EXPECT_EQ(after.subject, cEdits ? u"Edited on C" : before.subject);
        auto server = ServerTasks();
        ASSERT_EQ(server.count(task.uid), 1u);
        if (cEdits) {
            EXPECT_NE(server[task.uid].find("SUMMARY:Edited on C"), std::string::npos);
        }
        // C's later tasks go up; every device ends with the one task.
        Add(*c, u"Later on C " + dev::testing::Utf16Number(cEdits));
        SyncRun later = Sync(*c);
        ASSERT_EQ(later.outcome, dev::SyncOutcome::Done) << later.why;
        EXPECT_EQ(later.counts.pushedNew, 1);
        for (dev::TaskStore* s : {a.get(), b.get()}) {
            ASSERT_EQ(Sync(*s).outcome, dev::SyncOutcome::Done);
            EXPECT_EQ(s->LoadByUid(task.uid, t, why), dev::StoreResult::Ok);
        }
        for (const std::string& href : other_.Members(collection_)) other_.Delete(server_->Base() + href);
    }
}

TEST_F(TaskSync, ADeletionBeforeTheFirstSyncStays) {
    auto store = Store("a.db");
    const dev::TaskRecord task = Add(*store, u"Old");
    std::string why;
    ASSERT_EQ(store->Delete(task.oid, why), dev::StoreResult::Ok);
    ASSERT_EQ(other_.Put(collection_ + "old.ics", OtherTask(task.uid, "Old")), 201);
    SyncRun run = Sync(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    EXPECT_EQ(run.counts.pulledNew, 1);
    EXPECT_EQ(ServerTasks().size(), 1u);
    EXPECT_EQ(BySubject(*store).count(u"Old"), 1u);
}

TEST_F(TaskSync, ARefusedTokenMeansAFullListing) {
    auto store = Store("a.db");
    Add(*store, u"One");
    ASSERT_EQ(Sync(*store).outcome, dev::SyncOutcome::Done);
    ASSERT_EQ(other_.Put(collection_ + "two.ics", OtherTask("two", "Two")), 201);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store->Path().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE sync_collection SET token = 'http://radicale.org/ns/sync/unknown'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    SyncRun run = Sync(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    EXPECT_EQ(Counts(run), "pulled 1 new, 0 changed, 0 deleted; pushed 0 new, 0 changed, 0 deleted; 0 conflicts settled");
    EXPECT_EQ(BySubject(*store).size(), 2u);
    EXPECT_EQ(ServerTasks().size(), 2u);
    EXPECT_EQ(Sync(*store).requests, 1);
}

TEST_F(TaskSync, DiscoveryFindsTheTaskCollection) {
    if (!server_->HasLogins()) GTEST_SKIP() << server_->Name() << " keeps no logins";
    // Bob's own server space: a calendar of events only, and one of tasks.
    WriteBytes(folder_.File("bob"), "machine 127.0.0.1 login bob password other\n");
    OtherClient bob(folder_.File("bob"));
    ASSERT_EQ(bob.MakeCollection(server_->Base() + "/bob/events/", {"VEVENT"}), 201);
    ASSERT_EQ(bob.MakeCollection(server_->Base() + "/bob/tasks/", {"VTODO"}), 201);
    auto store = Store("a.db");
    SyncRun found = RunSync(*store, server_->Base() + "/", folder_.File("bob"));
    ASSERT_EQ(found.outcome, dev::SyncOutcome::Done) << found.why;
    dev::SyncCollection c;
    std::string why;
    ASSERT_EQ(store->LoadSyncCollection(c, why), dev::StoreResult::Ok);
    EXPECT_EQ(c.url, server_->Base() + "/bob/tasks/");
    EXPECT_TRUE(c.reportsChanges);
    // The store syncs with that one only.
    SyncRun other = RunSync(*store, server_->Base() + "/bob/events/", folder_.File("bob"));
    EXPECT_EQ(other.outcome, dev::SyncOutcome::Refused);
    EXPECT_NE(other.why.find("syncs with " + server_->Base() + "/"), std::string::npos) << other.why;

    // A collection that names no components takes tasks too: now there are two.
    ASSERT_EQ(bob.MakeCollection(server_->Base() + "/bob/all/", {}), 201);
    auto fresh = Store("b.db");
    SyncRun several = RunSync(*fresh, server_->Base() + "/", folder_.File("bob"));
    EXPECT_EQ(several.outcome, dev::SyncOutcome::Refused);
    EXPECT_NE(several.why.find(server_->Base() + "/bob/tasks/"), std::string::npos) << several.why;
    EXPECT_NE(several.why.find(server_->Base() + "/bob/all/"), std::string::npos) << several.why;
    EXPECT_EQ(several.why.find("/bob/events/"), std::string::npos) << several.why;
}

TEST_F(TaskSync, ARefusedLoginStopsWithoutThePassword) {
    if (!server_->HasLogins()) GTEST_SKIP() << server_->Name() << " keeps no logins";
    auto store = Store("a.db");
    Add(*store, u"One");
    SyncRun run = RunSync(*store, collection_, server_->WrongNetrc());
    EXPECT_EQ(run.outcome, dev::SyncOutcome::Failed);
    EXPECT_NE(run.why.find("401"), std::string::npos) << run.why;
    EXPECT_EQ(run.why.find("not-the-password"), std::string::npos);
    // Alice cannot reach Bob's collections: a 403 that names no sync token is a refusal too.
    SyncRun foreign = RunSync(*Store("b.db"), server_->Base() + "/bob/", server_->Netrc());
    EXPECT_EQ(foreign.outcome, dev::SyncOutcome::Failed);
    EXPECT_NE(foreign.why.find("403"), std::string::npos) << foreign.why;
}

TEST_F(TaskSync, AnAnswerLargerThanTheBoundIsNotRead) {
    dev::HttpOptions options;
    options.netrcFile = server_->Netrc();
    options.maxBody = 200;
    dev::HttpSession http(options);
    dev::CaldavClient client(http);
    std::vector<dev::CalendarCollection> found;
    std::string why;
    EXPECT_FALSE(client.FindCollections(collection_, found, why));
    EXPECT_NE(why.find("larger than 200 bytes"), std::string::npos) << why;
}

TEST_F(TaskSync, AStepIsSkippedForATaskChangedMeanwhile) {
    auto store = Store("a.db");
    dev::TaskRecord read = Add(*store, u"Read by the sync");
    std::string why;
    dev::TaskRecord saved = read;
    saved.note = u"saved by the device meanwhile";
    ASSERT_EQ(store->Save(saved, why), dev::StoreResult::Ok);
    dev::SyncChange change;
    change.uid = read.uid;
    change.expected = read;
    change.task = dev::SyncChange::TaskStep::Write;
    change.written = read;
    change.written.subject = u"From the server";
    change.item = dev::SyncItem{read.uid, "/x.ics", "\"1\"", "base"};
    int skipped = 0;
    ASSERT_EQ(store->ApplySync({change}, nullptr, skipped, why), dev::StoreResult::Ok) << why;
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(BySubject(*store)[u"Read by the sync"].note, u"saved by the device meanwhile");
    std::vector<dev::SyncItem> items;
    ASSERT_EQ(store->LoadSyncItems(items, why), dev::StoreResult::Ok);
    EXPECT_TRUE(items.empty()) << "nothing of a skipped step is written";
}

// HTTPS is checked against the system's certificates, or the one CA given in their place; there
// is no way to turn the check off.
TEST(TaskSyncTls, ASelfSignedServerNeedsItsCertificate) {
    RadicaleServer server(true);
    ASSERT_TRUE(server.Ready()) << server.Log();
    dev::HttpOptions options;
    options.netrcFile = server.Netrc();
    options.caFile = server.Certificate();
    {
        dev::HttpSession http(options);
        HttpResponse made;
        std::string why;
        ASSERT_TRUE(http.Send({"MKCOL", server.Base() + "/alice/tls/",
                               "<?xml version=\"1.0\"?><D:mkcol xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                               "<D:set><D:prop><D:resourcetype><D:collection/><C:calendar/></D:resourcetype></D:prop>"
                               "</D:set></D:mkcol>",
                               "application/xml", {}},
                              made, why))
            << why;
        ASSERT_EQ(made.status, 201);
    }
    ScratchFolder folder;
    std::string why;
    auto store = dev::TaskStore::Open(folder.File("a.db"), why);
    ASSERT_TRUE(store) << why;
    SyncRun untrusted = RunSync(*store, server.Base() + "/alice/tls/", server.Netrc());
    EXPECT_EQ(untrusted.outcome, dev::SyncOutcome::Failed);
    EXPECT_NE(untrusted.why.find("certificate"), std::string::npos) << untrusted.why;

    dev::HttpSession http(options);
    dev::CaldavClient client(http);
    dev::SyncReport report;
    dev::SyncSettings settings;
    settings.url = server.Base() + "/alice/tls/";
    EXPECT_EQ(dev::SyncTasks(*store, client, settings, report, why), dev::SyncOutcome::Done) << why;
}

// ---- Faults from the proxy -----------------------------------------------------------------

class TaskSyncFaults : public TaskSync {
protected:
    void SetUp() override {
        TaskSync::SetUp();
        proxy_ = std::make_unique<FaultProxy>(*server_);
        ASSERT_TRUE(proxy_->Ready());
        proxied_ = proxy_->Base() + collection_.substr(server_->Base().size());
    }
    SyncRun SyncThroughProxy(dev::TaskStore& store, size_t batch = 100) {
        return RunSync(store, proxied_, server_->Netrc(), batch);
    }
    std::unique_ptr<FaultProxy> proxy_;
    std::string proxied_;
};

TEST_F(TaskSyncFaults, EachFaultStopsWithOneLine) {
    struct Fault {
        const char* faults;
        const char* said;  // part of the line the sync stops with
    };
    const Fault kFaults[] = {
        {"drop PUT 1\n", "PUT"},
        {"status REPORT 500 1\n", "the server failed (500"},
        {"status PUT 503 1\n", "the server failed (503"},
        {"status PUT 507 1\n", "the server is full"},
        {"malformed 1\n", "cannot be read"},
        {"hang REPORT 1\n", "in time"},
        {"status PROPFIND 401 1\n", "401"},
        {"status PROPFIND 405 1\n", "is not a CalDAV server"},
    };
    int tasks = 0;
    for (const Fault& f : kFaults) {
        SCOPED_TRACE(f.faults);
        auto store = Store("s" + std::to_string(tasks) + ".db");
        Add(*store, u"Task " + dev::testing::Utf16Number(++tasks));
        Add(*store, u"Task " + dev::testing::Utf16Number(++tasks));
        proxy_->Inject(f.faults);
        SyncRun broken = SyncThroughProxy(*store, 1);
        EXPECT_EQ(broken.outcome, dev::SyncOutcome::Failed);
        EXPECT_NE(broken.why.find(f.said), std::string::npos) << broken.why;
        EXPECT_EQ(broken.why.find('\n'), std::string::npos) << broken.why;
        proxy_->Inject("");
        SyncRun healed = SyncThroughProxy(*store);
        ASSERT_EQ(healed.outcome, dev::SyncOutcome::Done) << healed.why;
        EXPECT_EQ(Counts(SyncThroughProxy(*store)),
                  "pulled 0 new, 0 changed, 0 deleted; pushed 0 new, 0 changed, 0 deleted; 0 conflicts settled");
    }
    // Every store pushed its own two, once.
    auto server = ServerTasks();
    EXPECT_EQ(server.size(), size_t(tasks));
}

TEST_F(TaskSyncFaults, HrefsOutsideAreSkipped) {
    auto store = Store("a.db");
    Add(*store, u"Mine");
    ASSERT_EQ(SyncThroughProxy(*store).outcome, dev::SyncOutcome::Done);
    ASSERT_EQ(other_.Put(collection_ + "theirs.ics", OtherTask("theirs", "Theirs")), 201);
    proxy_->Inject("outside 2\n");
    SyncRun run = SyncThroughProxy(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    std::string said;
    for (const std::string& l : run.skipped) said += l + "\n";
    EXPECT_NE(said.find("/victim/v.ics: it is not inside the collection"), std::string::npos) << said;
    EXPECT_NE(said.find("http://other.invalid:9/cal/o.ics: it is not inside the collection"), std::string::npos) << said;
    EXPECT_EQ(run.counts.pulledNew, 1) << Counts(run);
    // Named again on the next run, and still never asked for.
    SyncRun again = SyncThroughProxy(*store);
    ASSERT_EQ(again.outcome, dev::SyncOutcome::Done) << again.why;
    EXPECT_EQ(again.skipped.size(), 2u);
    proxy_->Inject("");
    const std::string path = collection_.substr(server_->Base().size());
    for (const std::string& request : proxy_->Requests())
        EXPECT_NE(request.find(" " + path), std::string::npos) << "a request outside the collection: " << request;
    EXPECT_EQ(BySubject(*store).size(), 2u);
}

TEST_F(TaskSyncFaults, NotUtf8IsSkipped) {
    auto store = Store("a.db");
    Add(*store, u"Synced before");
    ASSERT_EQ(SyncThroughProxy(*store).outcome, dev::SyncOutcome::Done);
    ASSERT_EQ(other_.Put(collection_ + "latin.ics", OtherTask("latin", "Caf")), 201);
    ASSERT_EQ(other_.Put(collection_ + "fine.ics", OtherTask("fine", "Fine")), 201);
    Add(*store, u"New on the device");
    proxy_->Inject("latin1 latin\n");
    SyncRun run = SyncThroughProxy(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    ASSERT_EQ(run.skipped.size(), 1u);
    EXPECT_NE(run.skipped[0].find("latin.ics: it is not proper UTF-8"), std::string::npos) << run.skipped[0];
    auto tasks = BySubject(*store);
    EXPECT_EQ(tasks.count(u"Fine"), 1u);
    EXPECT_EQ(tasks.count(u"Caf"), 0u);
    EXPECT_EQ(ServerTasks().size(), 4u);
    proxy_->Inject("");
    SyncRun healed = SyncThroughProxy(*store);
    ASSERT_EQ(healed.outcome, dev::SyncOutcome::Done) << healed.why;
    EXPECT_TRUE(healed.skipped.empty());
    EXPECT_EQ(BySubject(*store).count(u"Caf"), 1u);
}

// The server holds the UID at an href the listing did not give (a change after it): the PUT of the
// device's new task meets no-uid-conflict, and the task is the one at that href.
TEST_F(TaskSyncFaults, NoUidConflictAdoptsHref) {
    auto store = Store("a.db");
    const dev::TaskRecord task = Add(*store, u"On the device");
    ASSERT_EQ(other_.Put(collection_ + "hidden.ics", OtherTask(task.uid, "On the device", "DESCRIPTION:from elsewhere\r\n")),
              201);
    proxy_->Inject("hide hidden\n");
    SyncRun run = SyncThroughProxy(*store);
    proxy_->Inject("");
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    EXPECT_TRUE(run.skipped.empty()) << run.skipped.front();
    auto server = ServerTasks();
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(HrefOf(task.uid), collection_.substr(server_->Base().size()) + "hidden.ics");
    auto tasks = BySubject(*store);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks.begin()->second.oid, task.oid);
    EXPECT_EQ(Counts(SyncThroughProxy(*store)),
              "pulled 0 new, 0 changed, 0 deleted; pushed 0 new, 0 changed, 0 deleted; 0 conflicts settled");
}

TEST_F(TaskSyncFaults, AHugeHeaderIsNamed) {
    auto store = Store("a.db");
    proxy_->Inject("bigheader PROPFIND 1\n");
    SyncRun run = SyncThroughProxy(*store);
    EXPECT_EQ(run.outcome, dev::SyncOutcome::Failed);
    EXPECT_NE(run.why.find("header"), std::string::npos) << run.why;
    EXPECT_EQ(run.why.find("Out of memory"), std::string::npos) << run.why;
}

TEST_F(TaskSyncFaults, ADrippingAnswerIsBounded) {
    auto store = Store("a.db");
    proxy_->Inject("drip PROPFIND 1\n");
    dev::HttpOptions options;
    options.netrcFile = server_->Netrc();
    options.requestSeconds = 2;
    dev::HttpSession http(options);
    dev::CaldavClient client(http);
    dev::SyncReport report;
    dev::SyncSettings settings;
    settings.url = proxied_;
    std::string why;
    EXPECT_EQ(dev::SyncTasks(*store, client, settings, report, why), dev::SyncOutcome::Failed);
    EXPECT_NE(why.find("did not come in time: it took over 2 seconds"), std::string::npos) << why;
    proxy_->Inject("");
}

TEST_F(TaskSyncFaults, APutAnswerWithoutAnEtagIsReadBack) {
    auto store = Store("a.db");
    Add(*store, u"One");
    proxy_->Inject("noetag\n");
    SyncRun run = SyncThroughProxy(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    std::vector<dev::SyncItem> items;
    std::string why;
    ASSERT_EQ(store->LoadSyncItems(items, why), dev::StoreResult::Ok);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].etag.empty());
    const std::vector<std::string> requests = proxy_->Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const std::string& r) { return r.rfind("GET ", 0) == 0; }), 1);
    proxy_->Inject("");
    EXPECT_EQ(SyncThroughProxy(*store).requests, 1) << "the ETag read back is the server's";
}

TEST_F(TaskSyncFaults, A412RaceIsMergedAndTriedAgain) {
    auto store = Store("a.db");
    const dev::TaskRecord task = Add(*store, u"Raced");
    ASSERT_EQ(SyncThroughProxy(*store).outcome, dev::SyncOutcome::Done);
    std::string why;
    dev::TaskRecord t = BySubject(*store)[u"Raced"];
    t.note = u"the device's note";
    ASSERT_EQ(store->Save(t, why), dev::StoreResult::Ok);
    proxy_->Inject("race 1\n");
    SyncRun run = SyncThroughProxy(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    const std::string body = ServerTasks()[task.uid];
    EXPECT_NE(body.find("SUMMARY:Changed elsewhere"), std::string::npos) << body;
    EXPECT_NE(body.find("DESCRIPTION:the device's note"), std::string::npos) << body;
    EXPECT_EQ(BySubject(*store).count(u"Changed elsewhere"), 1u);
}

TEST_F(TaskSyncFaults, ACutShortListingGoesOn) {
    auto store = Store("a.db");
    ASSERT_EQ(SyncThroughProxy(*store).outcome, dev::SyncOutcome::Done);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(other_.Put(collection_ + "n" + std::to_string(i) + ".ics",
                             OtherTask("n" + std::to_string(i), "New " + std::to_string(i))),
                  201);
    proxy_->Inject("cut 1\n");
    SyncRun run = SyncThroughProxy(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    EXPECT_EQ(run.counts.pulledNew, 6);
    EXPECT_EQ(BySubject(*store).size(), 6u);
}

TEST_F(TaskSyncFaults, AnUnreadableTaskIsNamedAndLeft) {
    auto store = Store("a.db");
    ASSERT_EQ(other_.Put(collection_ + "good.ics", OtherTask("good", "Good")), 201);
    ASSERT_EQ(other_.Put(collection_ + "broken.ics", OtherTask("broken", "Broken")), 201);
    proxy_->Inject("garble broken\n");
    SyncRun run = SyncThroughProxy(*store);
    ASSERT_EQ(run.outcome, dev::SyncOutcome::Done) << run.why;
    ASSERT_EQ(run.skipped.size(), 1u);
    EXPECT_NE(run.skipped[0].find("broken.ics"), std::string::npos) << run.skipped[0];
    EXPECT_EQ(BySubject(*store).size(), 1u);
    EXPECT_EQ(ServerTasks().size(), 2u);
    proxy_->Inject("");
    EXPECT_EQ(SyncThroughProxy(*store).counts.pulledNew, 1) << "read once it can be";
}

TEST_F(TaskSyncFaults, CredentialsStayWithTheSameOrigin) {
    if (!server_->HasLogins()) GTEST_SKIP() << server_->Name() << " keeps no logins";
    auto store = Store("a.db");
    Add(*store, u"One");
    proxy_->Inject("redirect other 1\n");
    SyncRun elsewhere = SyncThroughProxy(*store);
    EXPECT_EQ(elsewhere.outcome, dev::SyncOutcome::Failed);
    EXPECT_NE(elsewhere.why.find("401"), std::string::npos) << "no login went to localhost: " << elsewhere.why;
    proxy_->Inject("redirect same 1\n");
    SyncRun same = SyncThroughProxy(*store);
    EXPECT_EQ(same.outcome, dev::SyncOutcome::Done) << same.why;
    EXPECT_EQ(same.counts.pushedNew, 1);
}

// ---- The tool ----------------------------------------------------------------------------

#ifdef MURRELIN_STORE_TOOL
struct ToolRun {
    int status = -1;
    std::string out, err;
};

ToolRun RunTool(const ScratchFolder& folder, const std::string& arguments) {
    const std::string err = folder.File("tool.err");
    const std::string command = std::string("'") + MURRELIN_STORE_TOOL + "' " + arguments + " 2>'" + err + "'";
    ToolRun r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = dev::testing::ReadBytes(err);
    return r;
}

TEST_F(TaskSync, TheToolSaysWhatItDidAndExitsByWhatWentWrong) {
    if (!server_->HasLogins()) GTEST_SKIP() << server_->Name() << " keeps no logins";
    const std::string store = "--store '" + folder_.File("tool.db") + "' ";
    const std::string netrc = "--netrc-file '" + server_->Netrc() + "' ";
    ASSERT_EQ(RunTool(folder_, store + "add --subject 'Buy milk'").status, 0);
    struct Refusal {
        std::string arguments;
        const char* said;
    };
    const Refusal kRefusals[] = {
        {netrc + "http://alice:secret@127.0.0.1:1/x/", "netrc"},
        {netrc + "ftp://127.0.0.1/x/", "only http and https"},
        {"--netrc-file '" + folder_.File("missing") + "' " + collection_, "cannot read the netrc file"},
        {netrc + "--quiet", "sync takes one URL"},
    };
    for (const Refusal& r : kRefusals) {
        ToolRun run = RunTool(folder_, store + "sync " + r.arguments);
        EXPECT_EQ(run.status, 2) << r.arguments;
        EXPECT_NE(run.err.find(r.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
    }
    ToolRun first = RunTool(folder_, store + "sync " + netrc + collection_);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "pulled 0 new, 0 changed, 0 deleted; pushed 1 new, 0 changed, 0 deleted; 0 conflicts settled\n");
    EXPECT_EQ(first.err, "");
    ToolRun quiet = RunTool(folder_, store + "sync --quiet " + netrc + collection_);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");

    ToolRun another = RunTool(folder_, store + "sync " + netrc + server_->Base() + "/alice/another/");
    EXPECT_EQ(another.status, 2);
    EXPECT_NE(another.err.find("syncs with " + collection_), std::string::npos) << another.err;
    ToolRun refused = RunTool(folder_, store + "sync --netrc-file '" + server_->WrongNetrc() + "' " + collection_);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("401"), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(refused.err.find("not-the-password"), std::string::npos);

    // A conflict is said with --quiet too.
    const std::string href = server_->Base() + HrefOf(BySubject(*Store("tool.db"))[u"Buy milk"].uid);
    std::string body = other_.Get(href);
    body.replace(body.find("SUMMARY:Buy milk"), 16, "SUMMARY:Buy tea");
    body.replace(body.find("LAST-MODIFIED:"), 30, "LAST-MODIFIED:20991231T000000Z\r\nX-A:1");
    ASSERT_LT(other_.Put(href, body), 300);
    ASSERT_EQ(RunTool(folder_, store + "edit 1 --subject 'Buy coffee'").status, 0);
    ToolRun conflict = RunTool(folder_, store + "sync --quiet " + netrc + collection_);
    EXPECT_EQ(conflict.status, 0) << conflict.err;
    EXPECT_NE(conflict.out.find("\"Buy coffee\": subject from the server\n"), std::string::npos) << conflict.out;
    EXPECT_EQ(conflict.out.find("pulled"), std::string::npos);
}

TEST_F(TaskSync, ANetrcOthersMayReadIsRefused) {
    const std::string store = "--store '" + folder_.File("tool.db") + "' sync ";
    struct Case {
        const char* name;
        std::string text;
        mode_t mode;
        bool othersOwn;  // owned by another user (as root only)
        int status;
        const char* said;
    };
    const std::string login = "machine 127.0.0.1 login alice password secret\n";
    const Case kCases[] = {
        {"group may read", login, 0640, false, 2, "others may read it (mode 0640); it is not used: chmod 600 "},
        {"anyone may read", login, 0644, false, 2, "(mode 0644)"},
        {"another user's", login, 0600, true, 2, "belongs to another user"},
        {"no password in it", "machine 127.0.0.1 login alice\n", 0644, false, 1, "401"},
        {"the user's alone", login, 0600, false, 0, ""},
    };
    int made = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if ((c.othersOwn && geteuid() != 0) || (c.status == 1 && !server_->HasLogins())) continue;
        const std::string netrc = folder_.File("netrc-" + std::to_string(made++));
        WriteBytes(netrc, c.text);
        ASSERT_EQ(chmod(netrc.c_str(), c.mode), 0);
        if (c.othersOwn) {
            ASSERT_EQ(chown(netrc.c_str(), 65534, 65534), 0);
        }
        ToolRun run = RunTool(folder_, store + "--netrc-file '" + netrc + "' " + collection_);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
    }
}

TEST_F(TaskSync, ToolSyncsByItselfOneAtATime) {
    const std::string store = "--store '" + folder_.File("tool.db") + "' ";
    const std::string netrc = "--netrc-file '" + server_->Netrc() + "' ";
    ToolRun none = RunTool(folder_, store + "sync " + netrc);
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("has not synced with a collection yet"), std::string::npos) << none.err;
    EXPECT_NE(access(folder_.File("tool.db").c_str(), F_OK), 0) << "no store is made for it";
    ASSERT_EQ(RunTool(folder_, store + "add --subject 'Buy milk'").status, 0);
    ToolRun stillNone = RunTool(folder_, store + "sync " + netrc);
    EXPECT_EQ(stillNone.status, 2);
    ASSERT_EQ(RunTool(folder_, store + "sync --quiet " + netrc + collection_).status, 0);

    ASSERT_EQ(other_.Put(collection_ + "later.ics", OtherTask("later", "Later")), 201);
    ToolRun recorded = RunTool(folder_, store + "sync --timeout 30 " + netrc);
    EXPECT_EQ(recorded.status, 0) << recorded.err;
    EXPECT_EQ(recorded.out, "pulled 1 new, 0 changed, 0 deleted; pushed 0 new, 0 changed, 0 deleted; 0 conflicts settled\n");

    for (const char* bad : {"0", "-3", "2x", "86401", ""}) {
        ToolRun refused = RunTool(folder_, store + "sync --timeout '" + bad + "' " + netrc);
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("--timeout"), std::string::npos) << refused.err;
    }

    // While another process holds the store's sync lock, a sync does nothing and says why.
    std::string why;
    auto held = dev::StoreLock::TryTake(folder_.File("tool.db"), dev::StoreLockKind::Sync, why);
    ASSERT_TRUE(held) << why;
    ASSERT_EQ(RunTool(folder_, store + "add --subject 'Waits'").status, 0);
    ToolRun busy = RunTool(folder_, store + "sync " + netrc);
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("another sync of this store is running"), std::string::npos) << busy.err;
    EXPECT_EQ(ServerTasks().size(), 2u);
    held.reset();
    ToolRun after = RunTool(folder_, store + "sync --quiet " + netrc);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(ServerTasks().size(), 3u);
}

// A first sync killed at some moment, with the journal it may leave, or one whose header is
// zeroed (as a kill once left one, which SQLite does not play back): the store opens and syncs.
TEST_F(TaskSync, AKilledFirstSyncLeavesAStoreThatOpens) {
    const std::string command = std::string(MURRELIN_STORE_TOOL);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "first" + std::to_string(round) + ".db";
        const std::string path = folder_.File(name);
        {
            auto store = Store(name);
            for (int i = 0; i < 20; ++i) Add(*store, u"Round task " + dev::testing::Utf16Number(round * 100 + i));
        }
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(command.c_str(), command.c_str(), "--store", path.c_str(), "sync", "--netrc-file",
                  server_->Netrc().c_str(), collection_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 20));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (access((path + "-journal").c_str(), F_OK) != 0) WriteBytes(path + "-journal", std::string(512, '\0'));
        ToolRun after = RunTool(folder_, "--store '" + path + "' sync --quiet --netrc-file '" + server_->Netrc() + "' " + collection_);
        EXPECT_EQ(after.status, 0) << after.err;
        EXPECT_EQ(BySubject(*Store(name)).size(), size_t(20 * (round + 1))) << "its own and the rounds' before";
    }
    EXPECT_EQ(ServerTasks().size(), 80u);
}

TEST_F(TaskSync, AKillAtAnyMomentLosesNothing) {
    const std::string path = folder_.File("killed.db");
    const std::string command = std::string(MURRELIN_STORE_TOOL);
    int made = 0;
    for (int round = 0; round < 6; ++round) {
        {
            auto store = Store("killed.db");
            for (int i = 0; i < 15; ++i) Add(*store, u"Device " + dev::testing::Utf16Number(made++));
        }
        for (int i = 0; i < 8; ++i) {
            const std::string uid = "s" + std::to_string(round) + "-" + std::to_string(i);
            ASSERT_EQ(other_.Put(collection_ + uid + ".ics", OtherTask(uid, "Server " + uid)), 201);
            ++made;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(command.c_str(), command.c_str(), "--store", path.c_str(), "sync", "--netrc-file",
                  server_->Netrc().c_str(), collection_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + round * 25));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    auto store = Store("killed.db");
    SyncRun last = Sync(*store);
    ASSERT_EQ(last.outcome, dev::SyncOutcome::Done) << last.why;
    EXPECT_TRUE(last.skipped.empty());
    std::vector<dev::TaskRecord> tasks;
    std::string why;
    ASSERT_EQ(store->LoadAll(tasks, why), dev::StoreResult::Ok);
    std::set<std::string> uids;
    for (const auto& t : tasks) uids.insert(t.uid);
    EXPECT_EQ(tasks.size(), size_t(made));
    EXPECT_EQ(uids.size(), size_t(made));
    EXPECT_EQ(ServerTasks().size(), size_t(made));
    EXPECT_EQ(Counts(Sync(*store)), "pulled 0 new, 0 changed, 0 deleted; pushed 0 new, 0 changed, 0 deleted; 0 conflicts settled");
}
#endif

}  // namespace
