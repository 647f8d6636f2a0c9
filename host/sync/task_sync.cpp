// The sync's course: find the collection (once), list what the server changed, fetch it in
// batches and merge each task with the device's copy, then send the device's own changes,
// deletions and new tasks. Every step that changes the store waits in a batch that is committed
// with the items it belongs to; the token of the listing is kept only once all of it is done, so
// that a sync cut short at any moment is taken up again by the next, which converges. What is
// done with each UID is PlanTask's decision (task_plan.h); this file reads both sides, carries
// the step out, and asks again when the server's copy changes under it (412).
#include "host/sync/task_sync.h"

#include <map>
#include <set>

#include "kernel/clock.h"
#include "kernel/unicode.h"
#include "host/sync/task_merge.h"
#include "host/sync/task_plan.h"
#include "pim/ical/task_ical.h"

namespace dev {

namespace {

constexpr int kMaxListingRounds = 1000;  // a server that keeps cutting its answer short

std::string Plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// The task as iCalendar, its fields over its last text.
std::string DeviceText(const TaskRecord& task) { return WriteIcalFile({task}, DeviceUtcSeconds()); }

std::string Utf8Subject(const TaskRecord& task) { return Utf16ToUtf8(task.subject); }

// The text a task keeps of an iCalendar body it sent or agreed on (its VTODO, overrides and
// time zones), or none when the body is not one task.
std::optional<std::string> StoredTextOf(const std::string& body) {
    IcalFile sent = ReadIcalFile(body);
    if (sent.tasks.size() != 1) return std::nullopt;
    return std::move(sent.tasks.front().ical);
}

class TaskSync {
public:
    TaskSync(TaskStore& store, CollectionCalls& client, const SyncSettings& settings, SyncReport& report)
        : store_(store), client_(client), settings_(settings), report_(report) {}

    SyncOutcome Run(std::string& why);

private:
    SyncOutcome Begin(std::string& why);
    bool ListChanges(std::vector<RemoteItem>& changed, std::vector<std::string>& removed, std::string& token,
                     std::string& why);
    bool Pull(const std::vector<RemoteItem>& changed, std::string& why);
    bool PullOne(const RemoteItem& server, std::string& why);
    bool RemovedOnServer(const std::string& href, std::string& why);
    bool PushLocal(std::string& why);
    bool PushItem(const SyncItem& item, const std::optional<TaskRecord>& local, std::string& why);
    bool PushNew(const TaskRecord& task, std::string& why, const SyncItem* before = nullptr);
    bool AdoptHref(const TaskRecord& task, const SyncItem* before, std::string href, std::string& why);
    bool FetchEach(const std::vector<std::string>& hrefs, std::vector<RemoteItem>& fetched, std::string& why);
    // A task or resource left as it is, named with the reason; the sync goes on.
    bool Skip(const std::string& uid, const std::string& what);
    // After a request about one task: false stops the sync (the server or the network failed);
    // a refusal of that task alone skips it.
    bool GoesOn(DavResult r, const std::string& uid, const std::string& name, const std::string& why);
    // Plans the UID against the server's copy read at server.href and carries the step out,
    // planning again when the server's copy changes meanwhile. parsedFirst, when given, is
    // server.data already read.
    bool SettleWithServer(const SyncItem* item, const std::optional<TaskRecord>& local, RemoteItem server,
                          std::string& why, IcalFile* parsedFirst = nullptr, bool agreedHrefGone = true);
    bool MergeWithServer(const SyncItem* item, const TaskRecord& local, const TaskRecord& remote, RemoteItem& server,
                         bool& again, std::string& why);
    bool DeleteThere(const SyncItem& item, RemoteItem& server, bool& again, std::string& why);
    bool SkipStep(const SyncStep& step, const std::string& uid);
    bool SkipUnreadable(const std::string& uid, const std::string& href, const std::string& reason);
    bool Vanished(const SyncItem& item, const std::optional<TaskRecord>& local, std::string& why);
    DeviceRow RowOf(const std::optional<TaskRecord>& local, const std::string& uid) const;
    bool Flush(const SyncCollection* collection, std::string& why);
    void Step(SyncChange change);
    std::optional<TaskRecord> Local(const std::string& uid, std::string& why, bool& failed);
    bool ReadDeletions(std::string& why);
    void Conflict(const std::string& uid, const std::string& subject, const std::string& what);
    void Progress();

    TaskStore& store_;
    CollectionCalls& client_;
    const SyncSettings& settings_;
    SyncReport& report_;
    SyncCollection collection_;
    std::map<std::string, SyncItem> byHref_;
    std::map<std::string, std::string> hrefOfUid_;
    std::map<std::string, TaskDeletion> deletions_;
    std::set<std::string> settled_;  // UIDs this sync has dealt with
    std::set<std::string> gone_;     // hrefs the listing says the server no longer has
    std::set<std::string> adopted_;  // UIDs taken at another href this sync (once each)
    std::vector<SyncChange> pending_;
    int done_ = 0, total_ = 0;
    // A task was left as it was: the listing's token is not kept, so that the next sync lists it
    // again rather than never.
    bool leftSome_ = false;
};

SyncOutcome TaskSync::Begin(std::string& why) {
    const StoreResult found = store_.LoadSyncCollection(collection_, why);
    if (found == StoreResult::Failed) return SyncOutcome::Failed;
    if (found == StoreResult::Ok) {
        if (settings_.url == collection_.given || settings_.url == collection_.url) return SyncOutcome::Done;
        why = "this store syncs with " + collection_.given + " (" + collection_.url +
              "); a store syncs with one collection, and " + settings_.url + " is another";
        return SyncOutcome::Refused;
    }
    std::vector<CalendarCollection> collections;
    if (!client_.FindCollections(settings_.url, collections, why)) return SyncOutcome::Failed;
    if (collections.size() > 1) {
        why = "there are " + std::to_string(collections.size()) + " task collections at " + settings_.url +
              "; give the URL of one of them:";
        for (const CalendarCollection& c : collections) why += "\n  " + c.url + (c.name.empty() ? "" : "  (" + c.name + ")");
        return SyncOutcome::Refused;
    }
    collection_ = {settings_.url, collections.front().url, "", collections.front().reportsChanges, DeviceUtcSeconds()};
    // The collection is recorded before anything is synced: from now on the store syncs with it,
    // and a deletion made before this moment is not applied to it.
    int skipped = 0;
    const StoreResult recorded = store_.ApplySync({}, &collection_, skipped, why);
    if (recorded != StoreResult::Ok && recorded != StoreResult::NotDurable) return SyncOutcome::Failed;
    return SyncOutcome::Done;
}

bool TaskSync::ListChanges(std::vector<RemoteItem>& changed, std::vector<std::string>& removed, std::string& token,
                           std::string& why) {
    changed.clear();
    removed.clear();
    bool full = true;
    std::vector<RemoteItem> listed;
    if (collection_.reportsChanges) {
        token = collection_.token;
        full = token.empty();
        for (int round = 0;; ++round) {
            if (round == kMaxListingRounds) {
                why = "the server's list of changes does not end";
                return false;
            }
            std::vector<RemoteItem> part;
            bool cutShort = false;
            std::string next;
            const DavResult r = client_.SyncChanges(collection_.url, token, part, next, cutShort, why);
            if (r == DavResult::Refused && !token.empty()) {
                // The server no longer knows the token: a full listing, compared with the store.
                token.clear();
                listed.clear();
                full = true;
                continue;
            }
            if (r != DavResult::Ok) return false;
            listed.insert(listed.end(), part.begin(), part.end());
            token = next;
            if (!cutShort) break;
        }
    } else if (!client_.ListTasks(collection_.url, listed, why)) {
        return false;
    }
    std::set<std::string> present;
    for (RemoteItem& item : listed) {
        if (item.outside) {
            ServerCopy outside;
            outside.state = ServerCopy::State::Outside;
            outside.href = item.href;
            outside.collection = collection_.url;
            SkipStep(PlanTask({}, nullptr, outside), "");
            continue;
        }
        if (item.removed) {
            removed.push_back(item.href);
            continue;
        }
        present.insert(item.href);
        auto known = byHref_.find(item.href);
        if (known == byHref_.end() || known->second.etag != item.etag) changed.push_back(std::move(item));
    }
    if (full)
        for (const auto& [href, item] : byHref_)
            if (!present.count(href)) removed.push_back(href);
    return true;
}

std::optional<TaskRecord> TaskSync::Local(const std::string& uid, std::string& why, bool& failed) {
    TaskRecord task;
    const StoreResult r = store_.LoadByUid(uid, task, why);
    failed = r == StoreResult::Failed;
    if (r != StoreResult::Ok) return std::nullopt;
    return task;
}

bool TaskSync::ReadDeletions(std::string& why) {
    std::vector<TaskDeletion> deletions;
    if (store_.LoadDeletions(deletions, why) != StoreResult::Ok) return false;
    deletions_.clear();
    for (TaskDeletion& d : deletions) deletions_[d.uid] = d;
    return true;
}

void TaskSync::Step(SyncChange change) {
    settled_.insert(change.uid);
    if (change.item && change.item->etag.empty()) {
        // The server gave no ETag for its copy: an empty one is never recorded. The item is
        // left as it was, and the listing is read again next time, which gives the ETag.
        change.item.reset();
        leftSome_ = true;
    }
    if (change.item) {
        hrefOfUid_[change.uid] = change.item->href;
        byHref_[change.item->href] = *change.item;
    }
    pending_.push_back(std::move(change));
}

bool TaskSync::Flush(const SyncCollection* collection, std::string& why) {
    if (pending_.empty() && collection == nullptr) return true;  // nothing to write
    int skipped = 0;
    const StoreResult applied = store_.ApplySync(pending_, collection, skipped, why);
    if (applied != StoreResult::Ok && applied != StoreResult::NotDurable) return false;
    // In the store, though the disk said it could not make it durable: told, and the sync goes on.
    if (applied == StoreResult::NotDurable && report_.skipped) report_.skipped("warning: " + why);
    if (skipped > 0) leftSome_ = true;
    if (skipped > 0 && report_.skipped)
        report_.skipped(Plural(skipped, "task was", "tasks were") +
                        " changed on the device during the sync; the next sync takes the change");
    pending_.clear();
    return true;
}

void TaskSync::Conflict(const std::string& uid, const std::string& subject, const std::string& what) {
    ++report_.counts.conflicts;
    if (report_.conflict) report_.conflict("conflict " + uid + " \"" + subject + "\": " + what);
}

bool TaskSync::Skip(const std::string& uid, const std::string& what) {
    leftSome_ = true;
    if (!uid.empty()) settled_.insert(uid);
    if (report_.skipped) report_.skipped("skipped " + what);
    return true;
}

bool TaskSync::GoesOn(DavResult r, const std::string& uid, const std::string& name, const std::string& why) {
    if (r == DavResult::Failed || r == DavResult::Unreadable) return false;
    return Skip(uid, name + ": " + why);
}

void TaskSync::Progress() {
    ++done_;
    if (report_.progress) report_.progress(done_, total_);
}

DeviceRow TaskSync::RowOf(const std::optional<TaskRecord>& local, const std::string& uid) const {
    return DeviceRow{local ? &*local : nullptr, !local && deletions_.count(uid) > 0};
}

bool TaskSync::SkipStep(const SyncStep& step, const std::string& uid) { return Skip(uid, step.reason); }

bool TaskSync::SkipUnreadable(const std::string& uid, const std::string& href, const std::string& reason) {
    ServerCopy copy;
    copy.state = ServerCopy::State::Unreadable;
    copy.href = href;
    copy.why = reason;
    return SkipStep(PlanTask({}, nullptr, copy), uid);
}

bool TaskSync::SettleWithServer(const SyncItem* given, const std::optional<TaskRecord>& local, RemoteItem server,
                                std::string& why, IcalFile* parsedFirst, bool agreedHrefGone) {
    // A copy: the step may move the agreed copy away from where given points.
    const std::optional<SyncItem> agreed = given ? std::optional<SyncItem>(*given) : std::nullopt;
    const SyncItem* item = agreed ? &*agreed : nullptr;
    for (int attempt = 0; attempt < settings_.attempts; ++attempt) {
        IcalFile parsed = attempt == 0 && parsedFirst ? std::move(*parsedFirst) : ReadIcalFile(server.data);
        ServerCopy copy;
        copy.href = server.href;
        copy.etag = server.etag;
        copy.agreedHrefGone = agreedHrefGone;
        if (!parsed.error.empty() || parsed.tasks.size() != 1) {
            copy.state = ServerCopy::State::Unreadable;
            copy.why = "it cannot be read as one task (" +
                       (parsed.error.empty() ? std::to_string(parsed.tasks.size()) + " tasks" : parsed.error) + ")";
        } else {
            copy.state = ServerCopy::State::Read;
            copy.task = &parsed.tasks.front();
        }
        const std::string uid = copy.task ? copy.task->uid : item ? item->uid : std::string();
        const SyncStep step = PlanTask(RowOf(local, uid), item, copy);
        if (step.adopt && attempt == 0) {
            // The task moved: from now on it is known at the server's href.
            auto old = byHref_.find(item->href);
            if (old != byHref_.end() && old->second.uid == item->uid) byHref_.erase(old);
            auto at = hrefOfUid_.find(item->uid);
            if (at != hrefOfUid_.end() && at->second == item->href) hrefOfUid_.erase(at);
        }
        bool again = false;
        switch (step.kind) {
        case SyncStep::Kind::Skip:
            return SkipStep(step, copy.state == ServerCopy::State::Unreadable ? (item ? item->uid : server.href) : "");
        case SyncStep::Kind::DeleteThere:
            if (!DeleteThere(*item, server, again, why)) return false;
            break;
        case SyncStep::Kind::Pull:
            if (!local) {
                // New on the server, or deleted here and changed there: an edit beats a deletion.
                const TaskRecord& remote = *copy.task;
                SyncChange change =
                    SyncChange::Pulled(std::nullopt, remote, SyncItem{remote.uid, server.href, server.etag, server.data});
                if (!step.conflict.empty()) {
                    Conflict(remote.uid, Utf8Subject(remote), step.conflict);
                    ++report_.counts.pulledChanged;
                } else {
                    ++report_.counts.pulledNew;
                }
                Step(std::move(change));
                return true;
            }
            // The server's copy over the device's row: merged, which keeps what only the device holds.
            [[fallthrough]];
        case SyncStep::Kind::Merge:
            if (!MergeWithServer(item, *local, *copy.task, server, again, why)) return false;
            break;
        case SyncStep::Kind::Nothing:
        case SyncStep::Kind::Push:
        case SyncStep::Kind::PushAnew:
        case SyncStep::Kind::DeleteHere:
        case SyncStep::Kind::Forget:
            return true;  // not steps for a copy just read
        }
        if (!again) return true;
    }
    leftSome_ = true;
    if (report_.skipped)
        report_.skipped("skipped " + server.href + ": its copy on the server kept changing; the next sync tries again");
    settled_.insert(local ? local->uid : server.href);
    return true;
}

// Deleted here, and not changed there: the deletion is carried out at the server's href. A copy
// that changed meanwhile (412) is read into server, and again is set.
bool TaskSync::DeleteThere(const SyncItem& item, RemoteItem& server, bool& again, std::string& why) {
    const DavResult r = client_.Delete(collection_.url, server.href, server.etag, why);
    if (r == DavResult::Refused) {
        RemoteItem now;
        const DavResult got = client_.Get(collection_.url, server.href, now, why);
        if (got != DavResult::Ok && got != DavResult::Missing) return GoesOn(got, item.uid, server.href, why);
        if (got == DavResult::Ok) {
            server = now;
            again = true;
            return true;
        }
    } else if (r != DavResult::Ok && r != DavResult::Missing) {
        return GoesOn(r, item.uid, server.href, why);
    }
    if (r == DavResult::Ok) ++report_.counts.pushedDeleted;
    Step(SyncChange::Gone(item.uid));
    return true;
}

// Merges the server's copy with the device's and writes the result on both sides. When the
// server's copy changed meanwhile, its new copy is read into server and again is set.
bool TaskSync::MergeWithServer(const SyncItem* item, const TaskRecord& local, const TaskRecord& remote,
                               RemoteItem& server, bool& again, std::string& why) {
    const std::string base = item ? item->base : std::string();
    const std::string deviceText = DeviceText(local);
    const MergedTask merged = base.empty() ? MergeUnagreedTask(local, deviceText, remote, server.data)
                                           : MergeTask(base, deviceText, local.modified, server.data, remote.modified);
    if (!merged.error.empty()) return Skip(local.uid, server.href + ": " + merged.error);
    std::string agreed = server.data, etag = server.etag;
    if (merged.serverChanged) {
        std::string answered = server.etag;
        const DavResult put = client_.Put(collection_.url, server.href, merged.ical, answered, why);
        if (put == DavResult::Refused) {
            // Changed on the server meanwhile: its new copy is merged in turn.
            RemoteItem now;
            const DavResult got = client_.Get(collection_.url, server.href, now, why);
            if (got == DavResult::Missing) return PushNew(local, why, item);  // deleted there meanwhile: the edit wins
            if (got != DavResult::Ok) return GoesOn(got, local.uid, server.href, why);
            server = now;
            again = true;
            return true;
        }
        if (put != DavResult::Ok) return GoesOn(put, local.uid, server.href, why);
        agreed = merged.ical;
        etag = answered;
        if (etag.empty() || IsWeakEtag(etag)) {
            // No ETag to trust: the copy the server keeps is read back, and a copy other than
            // the one sent is a change from elsewhere, merged in the next round.
            RemoteItem kept;
            const DavResult got = client_.Get(collection_.url, server.href, kept, why);
            if (got != DavResult::Ok)
                return GoesOn(got == DavResult::Missing ? DavResult::Rejected : got, local.uid, server.href,
                              got == DavResult::Missing ? "gone just after it was written" : why);
            etag = kept.etag;
            if (kept.data != merged.ical) {
                server = kept;
                again = true;
                return true;
            }
        }
        ++report_.counts.pushedChanged;
    }
    std::string fields;
    for (const FieldConflict& c : merged.conflicts)
        fields += (fields.empty() ? "" : ", ") + c.field + (c.winner == MergeSide::Server ? " from the server" : " from the device");
    if (!fields.empty()) Conflict(local.uid, Utf8Subject(local), fields);
    const SyncItem agreedItem{local.uid, server.href, etag, agreed};
    IcalFile result = ReadIcalFile(merged.ical);
    if (merged.deviceChanged && result.tasks.size() == 1) {
        TaskRecord written = result.tasks.front();
        written.created = written.created ? written.created : local.created;
        ++report_.counts.pulledChanged;
        Step(SyncChange::Pulled(local, std::move(written), agreedItem));
    } else {
        // The device's fields, over the agreed text.
        std::optional<std::string> text;
        if (result.tasks.size() == 1) text = std::move(result.tasks.front().ical);
        else text = local.ical;
        Step(SyncChange::Sent(local, agreedItem, std::move(text)));
    }
    return true;
}

bool TaskSync::PullOne(const RemoteItem& server, std::string& why) {
    std::u16string decoded;
    if (!DecodeUtf8(server.data, decoded)) return SkipUnreadable("", server.href, "it is not proper UTF-8, and cannot be read");
    IcalFile parsed = ReadIcalFile(server.data);
    if (!parsed.error.empty() || parsed.tasks.size() != 1)
        return SettleWithServer(nullptr, std::nullopt, server, why, &parsed);
    const std::string uid = parsed.tasks.front().uid;
    auto known = byHref_.find(server.href);
    const SyncItem* item = known != byHref_.end() ? &known->second : nullptr;
    // The UID agreed at another href: the task moved when the listing says that href is gone.
    bool agreedHrefGone = true;
    if (item == nullptr) {
        auto other = hrefOfUid_.find(uid);
        if (other != hrefOfUid_.end() && other->second != server.href) {
            item = &byHref_[other->second];
            agreedHrefGone = gone_.count(other->second) > 0;
        }
    }
    bool failed = false;
    std::optional<TaskRecord> local = Local(uid, why, failed);
    if (failed) return false;
    // A task the sync knows that is gone from the device without a deletion read at the start was
    // deleted since: the deletions are read again, after the task.
    if (!local && item != nullptr && !deletions_.count(uid) && !ReadDeletions(why)) return false;
    return SettleWithServer(item, local, server, why, &parsed, agreedHrefGone);
}

bool TaskSync::Pull(const std::vector<RemoteItem>& changed, std::string& why) {
    for (size_t first = 0; first < changed.size(); first += settings_.batch) {
        std::vector<std::string> hrefs;
        for (size_t i = first; i < std::min(changed.size(), first + settings_.batch); ++i) hrefs.push_back(changed[i].href);
        std::vector<RemoteItem> fetched;
        const DavResult r = client_.Fetch(collection_.url, hrefs, fetched, why);
        if (r == DavResult::Unreadable && !FetchEach(hrefs, fetched, why)) return false;
        if (r != DavResult::Ok && r != DavResult::Unreadable) return false;
        for (const RemoteItem& server : fetched) {
            Progress();
            if (server.removed) {
                if (!RemovedOnServer(server.href, why)) return false;
                continue;
            }
            if (!PullOne(server, why)) return false;
        }
        if (!Flush(nullptr, why)) return false;
    }
    return true;
}

// One request a task, when the batch's answer as a whole cannot be read: each that cannot be
// read is named and skipped, and the rest go on.
bool TaskSync::FetchEach(const std::vector<std::string>& hrefs, std::vector<RemoteItem>& fetched, std::string& why) {
    fetched.clear();
    for (const std::string& href : hrefs) {
        RemoteItem one;
        const DavResult got = client_.Get(collection_.url, href, one, why);
        if (got == DavResult::Ok) fetched.push_back(std::move(one));
        else if (got == DavResult::Missing) fetched.push_back({href, "", "", true});
        else if (!GoesOn(got, "", href, why)) return false;
    }
    return true;
}

bool TaskSync::RemovedOnServer(const std::string& href, std::string& why) {
    auto known = byHref_.find(href);
    if (known == byHref_.end()) return true;
    const SyncItem item = known->second;
    bool failed = false;
    std::optional<TaskRecord> local = Local(item.uid, why, failed);
    if (failed) return false;
    byHref_.erase(href);
    hrefOfUid_.erase(item.uid);
    return Vanished(item, local, why);
}

// The agreed copy is gone from the server.
bool TaskSync::Vanished(const SyncItem& item, const std::optional<TaskRecord>& local, std::string& why) {
    ServerCopy copy;
    copy.state = ServerCopy::State::Gone;
    copy.href = item.href;
    const SyncStep step = PlanTask(RowOf(local, item.uid), &item, copy);
    switch (step.kind) {
    case SyncStep::Kind::Forget: Step(SyncChange::Gone(item.uid)); return true;
    case SyncStep::Kind::DeleteHere:
        Step(SyncChange::RemovedHere(*local));
        ++report_.counts.pulledDeleted;
        return true;
    case SyncStep::Kind::PushAnew:
        // The edit wins, and the task goes back up under a new name.
        Conflict(item.uid, Utf8Subject(*local), step.conflict);
        settled_.insert(item.uid);
        return PushNew(*local, why, &item);
    default: return true;
    }
}

bool TaskSync::PushNew(const TaskRecord& task, std::string& why, const SyncItem* before) {
    const std::string body = DeviceText(task);
    for (int attempt = 0; attempt < settings_.attempts; ++attempt) {
        // A fresh name: never one made from the UID, which may hold "/", ".." or "?".
        std::string href = CaldavClient::HrefIn(collection_.url + (collection_.url.back() == '/' ? "" : "/"),
                                                NewUuid() + ".ics");
        std::string etag, location, uidAt;
        const DavResult put = client_.Put(collection_.url, href, body, etag, why, &location, &uidAt);
        if (put == DavResult::Refused) continue;  // the name is taken
        if (put == DavResult::UidTaken && adopted_.insert(task.uid).second) return AdoptHref(task, before, uidAt, why);
        if (put != DavResult::Ok) return GoesOn(put, task.uid, "the task " + task.uid + " (\"" + Utf8Subject(task) + "\")", why);
        // A server that keeps the task under a name of its own says so; that name is used.
        if (!location.empty()) href = CaldavClient::HrefIn(collection_.url, location);
        std::string agreed = body;
        if (etag.empty() || IsWeakEtag(etag)) {
            RemoteItem kept;
            const DavResult got = client_.Get(collection_.url, href, kept, why);
            if (got != DavResult::Ok)
                return GoesOn(got == DavResult::Missing ? DavResult::Rejected : got, task.uid, href,
                              got == DavResult::Missing ? "gone just after it was written" : why);
            etag = kept.etag;
            agreed = kept.data;
        }
        Step(SyncChange::Sent(task, SyncItem{task.uid, href, etag, agreed}, StoredTextOf(body)));
        ++report_.counts.pushedNew;
        return true;
    }
    return Skip(task.uid, "the new task " + task.uid + ": no free name was found for it");
}

// The server holds the task's UID in another resource: that is the same task, fetched there,
// merged (with the copy agreed before when there is one) and kept at that href from now on.
bool TaskSync::AdoptHref(const TaskRecord& task, const SyncItem* before, std::string href, std::string& why) {
    const std::string name = "the task " + task.uid + " (\"" + Utf8Subject(task) + "\")";
    if (href.empty()) {
        // The answer need not name it: a search for the UID does.
        std::vector<std::string> found;
        if (!client_.FindUid(collection_.url, task.uid, found, why)) return false;
        for (const std::string& candidate : found) {
            RemoteItem copy;
            const DavResult got = client_.Get(collection_.url, candidate, copy, why);
            if (got == DavResult::Failed) return false;
            IcalFile parsed = got == DavResult::Ok ? ReadIcalFile(copy.data) : IcalFile{};
            if (parsed.tasks.size() == 1 && parsed.tasks.front().uid == task.uid) {
                href = candidate;
                break;
            }
        }
        if (href.empty()) return Skip(task.uid, name + ": the server holds its UID elsewhere and does not say where");
    }
    RemoteItem server;
    const DavResult got = client_.Get(collection_.url, href, server, why);
    if (got == DavResult::Missing) return PushNew(task, why, before);
    if (got != DavResult::Ok) return GoesOn(got, task.uid, href, why);
    if (std::u16string decoded; !DecodeUtf8(server.data, decoded))
        return SkipUnreadable(task.uid, href, "it is not proper UTF-8, and cannot be read");
    byHref_.erase(href);
    return SettleWithServer(before, task, server, why);
}

bool TaskSync::PushItem(const SyncItem& item, const std::optional<TaskRecord>& local, std::string& why) {
    ServerCopy listed;
    listed.state = ServerCopy::State::AsAgreed;
    listed.href = item.href;
    listed.etag = item.etag;
    const SyncStep step = PlanTask(RowOf(local, item.uid), &item, listed);
    if (step.kind != SyncStep::Kind::Push && step.kind != SyncStep::Kind::DeleteThere) return true;
    std::string etag = item.etag;
    RemoteItem server;
    bool read = false;  // server holds the server's copy, changed since both sides agreed on it
    // A weak ETag is not matched: the server's copy is read, and written over only when it is
    // still the one both sides agreed on.
    if (IsWeakEtag(etag)) {
        const DavResult got = client_.Get(collection_.url, item.href, server, why);
        if (got != DavResult::Ok && got != DavResult::Missing) return GoesOn(got, item.uid, item.href, why);
        if (got == DavResult::Missing) return Vanished(item, local, why);
        read = server.data != item.base;
    }
    if (!read && step.kind == SyncStep::Kind::DeleteThere) {
        bool again = false;
        server = RemoteItem{item.href, etag, "", false};
        if (!DeleteThere(item, server, again, why)) return false;
        if (!again) return true;
        read = true;
    }
    if (!read && step.kind == SyncStep::Kind::Push) {
        const std::string body = DeviceText(*local);
        const DavResult r = client_.Put(collection_.url, item.href, body, etag, why);
        if (r != DavResult::Ok && r != DavResult::Refused) return GoesOn(r, item.uid, item.href, why);
        if (r == DavResult::Ok && !etag.empty() && !IsWeakEtag(etag)) {
            std::optional<std::string> stored = StoredTextOf(body);
            Step(SyncChange::Sent(*local, SyncItem{item.uid, item.href, etag, body}, stored ? std::move(stored) : local->ical));
            ++report_.counts.pushedChanged;
            return true;
        }
        if (r == DavResult::Ok) {
            // Written, but without an ETag: what the server keeps is read back and merged.
            SyncItem sent{item.uid, item.href, "", body};
            RemoteItem kept;
            const DavResult got = client_.Get(collection_.url, item.href, kept, why);
            if (got != DavResult::Ok)
                return GoesOn(got == DavResult::Missing ? DavResult::Rejected : got, item.uid, item.href,
                              got == DavResult::Missing ? "gone just after it was written" : why);
            ++report_.counts.pushedChanged;
            return SettleWithServer(&sent, local, kept, why);
        }
    }
    if (!read) {
        // The server's copy changed since the last sync (412): it is read and merged.
        const DavResult got = client_.Get(collection_.url, item.href, server, why);
        if (got != DavResult::Ok && got != DavResult::Missing) return GoesOn(got, item.uid, item.href, why);
        if (got == DavResult::Missing) return Vanished(item, local, why);
    }
    if (std::u16string decoded; !DecodeUtf8(server.data, decoded))
        return SkipUnreadable(item.uid, item.href, "it is not proper UTF-8, and cannot be read");
    return SettleWithServer(&item, local, server, why);
}

bool TaskSync::PushLocal(std::string& why) {
    std::vector<SyncItem> items;
    for (const auto& [href, item] : byHref_)
        if (!settled_.count(item.uid)) items.push_back(item);
    // One read of the store for the whole pass; a task the device changes after it is left by
    // ApplySync, which compares each step's task with the store's.
    std::vector<TaskRecord> tasks;
    if (store_.LoadAll(tasks, why) != StoreResult::Ok) return false;
    // The deletions after the tasks: a task deleted while the sync ran is either still among the
    // tasks or has its deletion read here, never neither.
    if (!ReadDeletions(why)) return false;
    std::map<std::string, const TaskRecord*> byUid;
    std::vector<const TaskRecord*> fresh;
    for (const TaskRecord& t : tasks) {
        byUid[t.uid] = &t;
        if (!settled_.count(t.uid) && !hrefOfUid_.count(t.uid)) fresh.push_back(&t);
    }
    total_ += int(items.size() + fresh.size());
    for (const SyncItem& item : items) {
        Progress();
        auto local = byUid.find(item.uid);
        if (!PushItem(item, local == byUid.end() ? std::nullopt : std::optional<TaskRecord>(*local->second), why))
            return false;
        if (pending_.size() >= settings_.batch && !Flush(nullptr, why)) return false;
    }
    for (const TaskRecord* t : fresh) {
        Progress();
        if (PlanTask({t, false}, nullptr, ServerCopy{}).kind == SyncStep::Kind::Push && !PushNew(*t, why)) return false;
        if (pending_.size() >= settings_.batch && !Flush(nullptr, why)) return false;
    }
    return true;
}

SyncOutcome TaskSync::Run(std::string& why) {
    const SyncOutcome begun = Begin(why);
    if (begun != SyncOutcome::Done) return begun;
    std::vector<SyncItem> items;
    if (store_.LoadSyncItems(items, why) != StoreResult::Ok || !ReadDeletions(why)) return SyncOutcome::Failed;
    for (SyncItem& item : items) {
        hrefOfUid_[item.uid] = item.href;
        byHref_[item.href] = std::move(item);
    }

    std::vector<RemoteItem> changed;
    std::vector<std::string> removed;
    std::string token;
    if (!ListChanges(changed, removed, token, why)) return SyncOutcome::Failed;
    total_ = int(changed.size() + removed.size());
    // What was done before a failure is kept: its batch is committed, without the new token.
    auto failed = [&] {
        std::string ignored;
        Flush(nullptr, ignored);
        return SyncOutcome::Failed;
    };
    // The changes first, so that a task that moved to another href is taken there before its old
    // href's removal is looked at.
    gone_.insert(removed.begin(), removed.end());
    if (!Pull(changed, why)) return failed();
    for (const std::string& href : removed) {
        Progress();
        if (!RemovedOnServer(href, why)) return failed();
    }
    if (!PushLocal(why)) return failed();
    // The token is kept only once every step is in: a step left out as the last batch is applied
    // (the device changed its task meanwhile) has the listing read again next time.
    if (!Flush(nullptr, why)) return SyncOutcome::Failed;
    if (!leftSome_) collection_.token = token;
    if (!Flush(&collection_, why)) return SyncOutcome::Failed;
    return SyncOutcome::Done;
}

}  // namespace

std::string SyncSummary(const SyncCounts& c) {
    return "pulled " + std::to_string(c.pulledNew) + " new, " + std::to_string(c.pulledChanged) + " changed, " +
           std::to_string(c.pulledDeleted) + " deleted; pushed " + std::to_string(c.pushedNew) + " new, " +
           std::to_string(c.pushedChanged) + " changed, " + std::to_string(c.pushedDeleted) + " deleted; " +
           Plural(c.conflicts, "conflict", "conflicts") + " settled";
}

SyncOutcome SyncTasks(TaskStore& store, CollectionCalls& client, const SyncSettings& settings, SyncReport& report,
                      std::string& why) {
    TaskSync sync(store, client, settings, report);
    return sync.Run(why);
}

}  // namespace dev
