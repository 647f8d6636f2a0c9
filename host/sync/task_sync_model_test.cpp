// The sync as a state machine: random sequences of device edits, adds and deletions, edits,
// deletions and moves by another client, 412 races, connections cut in the middle of a sync,
// device changes made while a sync runs and changes of the host's time zone, against a
// collection kept in memory behind the sync's CollectionCalls. After each sync the invariants
// that hold at any moment are checked (no UID twice on the server or on a device, no task that
// nobody made); at the end of each sequence every device syncs until nothing changes, and then
// every device holds what the server holds, a deletion came back only through an edit the deleting
// device had not seen, and no last edit of a task was lost to a deletion that had not seen it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "host/sync/task_sync.h"
#include "kernel/clock.h"
#include "kernel/unicode.h"
#include "pim/ical/task_ical.h"
#include "testing/store_test_support.h"

namespace {

using dev::DavResult;
using dev::RemoteItem;

constexpr const char* kCollection = "http://127.0.0.1:9/cal/";

// A CalDAV collection in memory: resources by href, a change log for sync-collection, ETags that
// change with every write, the no-uid-conflict precondition, and faults on request.
class MemoryCollection : public dev::CollectionCalls {
public:
    struct Resource {
        std::string etag, data;
    };

    // Faults for the sync that runs next.
    int failAfter = -1;                     // calls answered before the connection is cut
    int races = 0;                          // PUTs with If-Match that meet a change made just before
    std::function<void(int call)> onCall;   // called at each call, with its number
    int calls = 0;

    std::map<std::string, Resource> resources;
    std::vector<std::pair<std::string, std::u16string>> racedEdits;  // (UID, note) of each race's edit

    bool FindCollections(const std::string&, std::vector<dev::CalendarCollection>& found, std::string&) override {
        found = {{kCollection, "", true}};
        return true;
    }
    DavResult SyncChanges(const std::string&, const std::string& token, std::vector<RemoteItem>& changes,
                          std::string& newToken, bool& cutShort, std::string& why) override {
        if (!Call(why)) return DavResult::Failed;
        changes.clear();
        cutShort = false;
        newToken = "t" + std::to_string(log_.size());
        if (token.empty()) {
            for (const auto& [href, r] : resources) changes.push_back({href, r.etag, "", false});
            return DavResult::Ok;
        }
        const size_t from = size_t(std::strtoull(token.c_str() + 1, nullptr, 10));
        if (token[0] != 't' || from > log_.size()) return DavResult::Refused;
        std::set<std::string> changed(log_.begin() + long(from), log_.end());
        for (const std::string& href : changed) {
            auto r = resources.find(href);
            changes.push_back(r == resources.end() ? RemoteItem{href, "", "", true} : RemoteItem{href, r->second.etag, "", false});
        }
        return DavResult::Ok;
    }
    bool ListTasks(const std::string&, std::vector<RemoteItem>& items, std::string& why) override {
        if (!Call(why)) return false;
        items.clear();
        for (const auto& [href, r] : resources) items.push_back({href, r.etag, "", false});
        return true;
    }
    DavResult Fetch(const std::string&, const std::vector<std::string>& hrefs, std::vector<RemoteItem>& items,
                    std::string& why) override {
        if (!Call(why)) return DavResult::Failed;
        items.clear();
        for (const std::string& href : hrefs) {
            auto r = resources.find(href);
            items.push_back(r == resources.end() ? RemoteItem{href, "", "", true} : RemoteItem{href, r->second.etag, r->second.data, false});
        }
        return DavResult::Ok;
    }
    bool FindUid(const std::string&, const std::string& uid, std::vector<std::string>& hrefs, std::string& why) override {
        if (!Call(why)) return false;
        hrefs.clear();
        for (const auto& [href, r] : resources)
            if (UidOf(r.data) == uid) hrefs.push_back(href);
        return true;
    }
    DavResult Get(const std::string&, const std::string& href, RemoteItem& item, std::string& why) override {
        if (!Call(why)) return DavResult::Failed;
        auto r = resources.find(href);
        if (r == resources.end()) return DavResult::Missing;
        item = {href, r->second.etag, r->second.data, false};
        return DavResult::Ok;
    }
    DavResult Put(const std::string&, const std::string& href, const std::string& body, std::string& etag,
                  std::string& why, std::string* location, std::string* uidAt) override {
        if (!Call(why)) return DavResult::Failed;
        if (location) location->clear();
        auto r = resources.find(href);
        if (!etag.empty() && r != resources.end() && races > 0) {
            --races;
            const std::u16string note = u"raced " + dev::testing::Utf16Number(++raced_);
            EditAsAnother(href, note);
            racedEdits.push_back({UidOf(resources[href].data), note});
            r = resources.find(href);
        }
        if (etag.empty() ? r != resources.end() : (r == resources.end() || r->second.etag != etag)) return DavResult::Refused;
        const std::string uid = UidOf(body);
        for (const auto& [other, resource] : resources)
            if (other != href && UidOf(resource.data) == uid) {
                // A server need not name the resource: every other time it does not.
                if (uidAt) *uidAt = (++uidConflicts_ % 2) ? other : std::string();
                why = "no-uid-conflict";
                return DavResult::UidTaken;
            }
        etag = Write(href, body);
        return DavResult::Ok;
    }
    DavResult Delete(const std::string&, const std::string& href, const std::string& etag, std::string& why) override {
        if (!Call(why)) return DavResult::Failed;
        auto r = resources.find(href);
        if (r == resources.end()) return DavResult::Missing;
        if (r->second.etag != etag) return DavResult::Refused;
        resources.erase(r);
        log_.push_back(href);
        return DavResult::Ok;
    }

    // Another client's changes.
    std::string Write(const std::string& href, const std::string& body) {
        const std::string etag = "\"e" + std::to_string(++etags_) + "\"";
        resources[href] = {etag, body};
        log_.push_back(href);
        return etag;
    }
    void EditAsAnother(const std::string& href, const std::u16string& note) {
        dev::IcalFile f = dev::ReadIcalFile(resources[href].data);
        if (f.tasks.size() != 1) return;
        dev::TaskRecord t = f.tasks.front();
        t.note = note;
        t.modified = dev::DeviceUtcSeconds();
        ++t.sequence;
        Write(href, dev::WriteIcalFile({t}, dev::DeviceUtcSeconds()));
    }
    void Remove(const std::string& href) {
        resources.erase(href);
        log_.push_back(href);
    }
    // The same resource under a new name, as a server that renames its members does.
    void Move(const std::string& href, const std::string& to) {
        const std::string data = resources[href].data;
        Remove(href);
        Write(to, data);
    }
    static std::string UidOf(const std::string& data) {
        const dev::IcalFile f = dev::ReadIcalFile(data);
        return f.tasks.size() == 1 ? f.tasks.front().uid : std::string();
    }

private:
    bool Call(std::string& why) {
        const int call = calls++;
        if (onCall) onCall(call);
        if (failAfter >= 0 && call >= failAfter) {
            why = "the connection was cut";
            return false;
        }
        return true;
    }
    std::vector<std::string> log_;  // the href of each change, in order
    int etags_ = 0, raced_ = 0, uidConflicts_ = 0;
};

// What a person sees of a task: the fields the model edits.
struct Seen {
    std::u16string subject, note;
    bool operator==(const Seen&) const = default;
    auto operator<=>(const Seen&) const = default;
};

struct Figures {
    int sequences = 0, steps = 0, syncs = 0, failedSyncs = 0, checks = 0;
};

class SyncModel {
public:
    SyncModel(const dev::testing::ScratchFolder& folder, int devices, uint32_t seed) : random_(seed) {
        for (int d = 0; d < devices; ++d) {
            std::string why;
            paths_.push_back(folder.File("device" + std::to_string(d) + "-" + std::to_string(seed) + ".db"));
            stores_.push_back(dev::TaskStore::Open(paths_.back(), why));
            EXPECT_TRUE(stores_.back()) << why;
        }
    }

    void Step(Figures& figures) {
        ++figures.steps;
        dev::AdvanceDeviceClock(2000);  // every change a later second than the one before
        const int device = Pick(int(stores_.size()));
        switch (Pick(12)) {
        case 0: case 1: Add(device); break;
        case 2: case 3: EditOnDevice(device); break;
        case 4: DeleteOnDevice(device); break;
        case 5: EditOnServer(); break;
        case 6: DeleteOnServer(); break;
        case 7: MoveOnServer(); break;
        case 8: ChangeZone(); break;
        default: Sync(device, figures, true); break;
        }
    }

    // Every device syncs until a round changes nothing; then the end state is checked.
    void Settle(Figures& figures) {
        collection_.failAfter = -1;
        collection_.races = 0;
        collection_.onCall = nullptr;
        for (int round = 0; round < 6; ++round) {
            bool changed = false;
            for (size_t d = 0; d < stores_.size(); ++d) changed = Sync(int(d), figures, false) || changed;
            if (!changed) break;
            ASSERT_LT(round, 5) << "the devices do not settle";
        }
        CheckEnd(figures);
    }

private:
    int Pick(int n) { return int(random_() % uint32_t(n)); }
    std::u16string Marker() { return u"m" + dev::testing::Utf16Number(++markers_); }

    std::vector<dev::TaskRecord> Tasks(int device) {
        std::vector<dev::TaskRecord> tasks;
        std::string why;
        EXPECT_EQ(stores_[size_t(device)]->LoadAll(tasks, why), dev::StoreResult::Ok) << why;
        return tasks;
    }
    void Deleted(const std::string& uid, const Seen& seen) { seenByDeletion_[uid].insert(seen); }
    void Edited(const std::string& uid, const std::u16string& marker) {
        made_.insert(uid);
        lastEdit_[uid] = marker;
    }

    void Add(int device) {
        dev::TaskRecord t;
        t.subject = u"Task " + dev::testing::Utf16Number(++tasks_);
        t.note = Marker();
        if (Pick(2)) t.due = 47000.0 + Pick(400);  // a day, which a time zone must not move
        std::string why;
        ASSERT_EQ(stores_[size_t(device)]->Save(t, why), dev::StoreResult::Ok) << why;
        Edited(t.uid, t.note);
        Trace("device " + std::to_string(device) + " adds " + t.uid.substr(0, 4) + " " + dev::Utf16ToUtf8(t.note));
    }
    void EditOnDevice(int device) {
        std::vector<dev::TaskRecord> tasks = Tasks(device);
        if (tasks.empty()) return;
        dev::TaskRecord t = tasks[size_t(Pick(int(tasks.size())))];
        t.note = Marker();
        if (Pick(3) == 0) t.subject += u"+";
        std::string why;
        ASSERT_EQ(stores_[size_t(device)]->Save(t, why), dev::StoreResult::Ok) << why;
        Edited(t.uid, t.note);
        Trace("device " + std::to_string(device) + " edits " + t.uid.substr(0, 4) + " " + dev::Utf16ToUtf8(t.note));
    }
    void DeleteOnDevice(int device) {
        std::vector<dev::TaskRecord> tasks = Tasks(device);
        if (tasks.empty()) return;
        const dev::TaskRecord t = tasks[size_t(Pick(int(tasks.size())))];
        std::string why;
        ASSERT_EQ(stores_[size_t(device)]->Delete(t.oid, why), dev::StoreResult::Ok) << why;
        Deleted(t.uid, {t.subject, t.note});
        Trace("device " + std::to_string(device) + " deletes " + t.uid.substr(0, 4) + " " + dev::Utf16ToUtf8(t.note));
    }
    std::string AnyHref() {
        if (collection_.resources.empty()) return {};
        auto r = collection_.resources.begin();
        std::advance(r, Pick(int(collection_.resources.size())));
        return r->first;
    }
    void EditOnServer() {
        const std::string href = AnyHref();
        if (href.empty()) return;
        const std::u16string marker = Marker();
        collection_.EditAsAnother(href, marker);
        Edited(MemoryCollection::UidOf(collection_.resources[href].data), marker);
        Trace("server edits " + href + " " + MemoryCollection::UidOf(collection_.resources[href].data).substr(0, 4) + " " +
              dev::Utf16ToUtf8(marker));
    }
    void DeleteOnServer() {
        const std::string href = AnyHref();
        if (href.empty()) return;
        const dev::IcalFile f = dev::ReadIcalFile(collection_.resources[href].data);
        if (f.tasks.size() == 1) Deleted(f.tasks.front().uid, {f.tasks.front().subject, f.tasks.front().note});
        collection_.Remove(href);
        Trace("server deletes " + href);
    }
    void MoveOnServer() {
        const std::string href = AnyHref();
        if (href.empty()) return;
        collection_.Move(href, "/cal/moved-" + std::to_string(++moves_) + ".ics");
        Trace("server moves " + href + " to moved-" + std::to_string(moves_));
    }
    void ChangeZone() {
        static const char* const kZones[] = {"UTC", "America/New_York", "Asia/Kolkata", "Pacific/Chatham"};
        setenv("TZ", kZones[Pick(4)], 1);
        tzset();
    }

    // One sync of a device, with faults when asked for. True when it changed anything.
    bool Sync(int device, Figures& figures, bool withFaults) {
        std::unique_ptr<dev::TaskStore> meanwhile;
        if (withFaults) {
            collection_.calls = 0;
            collection_.failAfter = Pick(4) == 0 ? Pick(12) : -1;
            collection_.races = Pick(4) == 0 ? 1 : 0;
            if (Pick(4) == 0) {
                // The device changes a task while the sync runs, through its own connection.
                std::string why;
                meanwhile = dev::TaskStore::Open(paths_[size_t(device)], why);
                const int at = Pick(8);
                collection_.onCall = [this, at, store = meanwhile.get()](int call) {
                    if (call != at) return;
                    std::vector<dev::TaskRecord> tasks;
                    std::string why;
                    if (store->LoadAll(tasks, why) != dev::StoreResult::Ok || tasks.empty()) return;
                    dev::TaskRecord t = tasks[size_t(Pick(int(tasks.size())))];
                    if (Pick(2)) {
                        Deleted(t.uid, {t.subject, t.note});
                        store->Delete(t.oid, why);
                        Trace("  during the sync, deletes " + t.uid.substr(0, 4) + " " + dev::Utf16ToUtf8(t.note));
                    } else {
                        t.note = Marker();
                        if (store->Save(t, why) == dev::StoreResult::Ok) Edited(t.uid, t.note);
                        Trace("  during the sync, edits " + t.uid.substr(0, 4) + " " + dev::Utf16ToUtf8(t.note));
                    }
                };
            }
        }
        dev::SyncReport report;
        std::string lines;
        report.conflict = [&](const std::string& l) { lines += "\n    " + l; };
        report.skipped = [&](const std::string& l) { lines += "\n    " + l; };
        Trace("device " + std::to_string(device) + " syncs" + (collection_.failAfter >= 0 ? ", cut after " + std::to_string(collection_.failAfter) : "") +
              (collection_.races ? ", a race" : ""));
        dev::SyncSettings settings;
        settings.url = kCollection;
        settings.batch = 3;
        std::string why;
        const dev::SyncOutcome outcome = dev::SyncTasks(*stores_[size_t(device)], collection_, settings, report, why);
        collection_.failAfter = -1;
        collection_.races = 0;
        collection_.onCall = nullptr;
        ++figures.syncs;
        for (const auto& [uid, note] : collection_.racedEdits) Edited(uid, note);
        collection_.racedEdits.clear();
        Trace("  " + dev::SyncSummary(report.counts) + (outcome == dev::SyncOutcome::Done ? "" : ": " + why) + lines);
        if (outcome != dev::SyncOutcome::Done) {
            ++figures.failedSyncs;
            EXPECT_EQ(outcome, dev::SyncOutcome::Failed) << why;
            EXPECT_EQ(why, "the connection was cut");
        }
        CheckAlways(figures);
        const dev::SyncCounts& c = report.counts;
        return c.pulledNew + c.pulledChanged + c.pulledDeleted + c.pushedNew + c.pushedChanged + c.pushedDeleted > 0;
    }

    std::map<std::string, Seen> ServerTasks() {
        std::map<std::string, Seen> tasks;
        for (const auto& [href, r] : collection_.resources) {
            const dev::IcalFile f = dev::ReadIcalFile(r.data);
            EXPECT_EQ(f.tasks.size(), 1u) << href;
            if (f.tasks.size() != 1) continue;
            EXPECT_FALSE(tasks.count(f.tasks.front().uid)) << "the UID " << f.tasks.front().uid << " is on the server twice";
            tasks[f.tasks.front().uid] = {f.tasks.front().subject, f.tasks.front().note};
        }
        return tasks;
    }
    std::map<std::string, Seen> DeviceTasks(int device) {
        std::map<std::string, Seen> tasks;
        for (const dev::TaskRecord& t : Tasks(device)) {
            EXPECT_FALSE(tasks.count(t.uid)) << "the UID " << t.uid << " is on device " << device << " twice";
            tasks[t.uid] = {t.subject, t.note};
        }
        return tasks;
    }

    // What holds after any sync, finished or not.
    void CheckAlways(Figures& figures) {
        ++figures.checks;
        for (const auto& [uid, seen] : ServerTasks()) EXPECT_TRUE(made_.count(uid)) << "nobody made " << uid;
        for (size_t d = 0; d < stores_.size(); ++d)
            for (const auto& [uid, seen] : DeviceTasks(int(d))) EXPECT_TRUE(made_.count(uid)) << "nobody made " << uid;
    }

    // What holds once every device synced until nothing changed.
    void CheckEnd(Figures& figures) {
        ++figures.checks;
        const std::map<std::string, Seen> server = ServerTasks();
        for (size_t d = 0; d < stores_.size(); ++d) EXPECT_EQ(DeviceTasks(int(d)), server) << "device " << d << " differs";
        for (const auto& [uid, seen] : server) {
            auto deleted = seenByDeletion_.find(uid);
            if (deleted != seenByDeletion_.end()) {
                EXPECT_FALSE(deleted->second.count(seen))
                    << uid << " came back as a deletion saw it (" << dev::Utf16ToUtf8(seen.note) << ")";
            }
        }
        for (const auto& [uid, marker] : lastEdit_) {
            if (server.count(uid)) continue;
            auto deleted = seenByDeletion_.find(uid);
            EXPECT_TRUE(deleted != seenByDeletion_.end() &&
                        std::any_of(deleted->second.begin(), deleted->second.end(), [&](const Seen& s) { return s.note == marker; }))
                << uid << " is gone, and no deletion saw its last edit " << dev::Utf16ToUtf8(marker);
        }
        // A sync with nothing changed changes nothing, in this time zone or another.
        ChangeZone();
        for (size_t d = 0; d < stores_.size(); ++d) EXPECT_FALSE(Sync(int(d), figures, false)) << "device " << d;
    }

public:
    void Trace(const std::string& line) { trace_ += line + "\n"; }
    const std::string& TraceText() const { return trace_; }

private:
    std::string trace_;
    std::mt19937 random_;
    std::vector<std::string> paths_;
    std::vector<std::unique_ptr<dev::TaskStore>> stores_;
    MemoryCollection collection_;
    std::set<std::string> made_;                               // every UID a device or client made
    std::map<std::string, std::u16string> lastEdit_;           // the latest edit of each UID
    std::map<std::string, std::set<Seen>> seenByDeletion_;  // what each deletion of a UID saw
    int markers_ = 0, tasks_ = 0, moves_ = 0;
};

TEST(TaskSyncModel, RandomSequencesKeepInvariants) {
    const char* zone = std::getenv("TZ");
    const std::string savedZone = zone ? zone : "";
    dev::testing::ScratchFolder folder;
    Figures figures;
    constexpr int kSteps = 40, kDevices = 3;
    // 60 in the suite; MURRELIN_MODEL_SEQUENCES asks for a longer run by hand.
    const char* asked = std::getenv("MURRELIN_MODEL_SEQUENCES");
    const int kSequences = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 60;
    for (int s = 0; s < kSequences && !HasFailure(); ++s) {
        SCOPED_TRACE("sequence " + std::to_string(s));
        SyncModel model(folder, kDevices, uint32_t(1000 + s));
        ++figures.sequences;
        for (int i = 0; i < kSteps && !HasFailure(); ++i) model.Step(figures);
        model.Settle(figures);
        if (HasFailure()) std::printf("%s", model.TraceText().c_str());
    }
    if (zone) {
        setenv("TZ", savedZone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    dev::UseHostClock();
    std::printf("model: %d sequences, %d steps, %d syncs (%d cut short), %d invariant checks\n", figures.sequences,
                figures.steps, figures.syncs, figures.failedSyncs, figures.checks);
}

}  // namespace
