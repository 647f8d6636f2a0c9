// The sync's course: find the collection (once), list what the server changed, fetch it in
// batches and merge each task with the device's copy, then send the device's own changes,
// deletions and new tasks. Every step that changes the store waits in a batch that is committed
// with the items it belongs to; the token of the listing is kept only once all of it is done, so
// that a sync cut short at any moment is taken up again by the next, which converges.
#include "host/sync/task_sync.h"

#include <map>
#include <set>

#include "kernel/clock.h"
#include "kernel/unicode.h"
#include "host/sync/task_merge.h"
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
    TaskSync(TaskStore& store, CaldavClient& client, const SyncSettings& settings, SyncReport& report)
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
    bool PushNew(const TaskRecord& task, std::string& why);
    bool SettleWithServer(const SyncItem* item, const std::optional<TaskRecord>& local, RemoteItem server,
                          std::string& why, IcalFile* parsedFirst = nullptr);
    bool Flush(const SyncCollection* collection, std::string& why);
    void Step(SyncChange change);
    std::optional<TaskRecord> Local(const std::string& uid, std::string& why, bool& failed);
    bool LocalChanged(const TaskRecord& local, const SyncItem& item) const;
    void Conflict(const std::string& uid, const std::string& subject, const std::string& what);
    void Progress();

    TaskStore& store_;
    CaldavClient& client_;
    const SyncSettings& settings_;
    SyncReport& report_;
    SyncCollection collection_;
    std::map<std::string, SyncItem> byHref_;
    std::map<std::string, std::string> hrefOfUid_;
    std::map<std::string, TaskDeletion> deletions_;
    std::set<std::string> settled_;  // UIDs this sync has dealt with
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
    if (store_.ApplySync({}, &collection_, skipped, why) != StoreResult::Ok) return SyncOutcome::Failed;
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

// Whether the device changed the task since both sides agreed on it.
bool TaskSync::LocalChanged(const TaskRecord& local, const SyncItem& item) const {
    if (local.sequence == item.taskSequence && local.modified == item.taskModified) return false;
    const IcalFile agreed = ReadIcalFile(item.base);
    if (agreed.tasks.size() != 1 || !SameFields(local, agreed.tasks.front())) return true;
    // A reminder answered here (Dismiss, Snooze) changes no field, and travels all the same.
    const TaskRecord& base = agreed.tasks.front();
    return local.reminderAcknowledged != base.reminderAcknowledged || local.reminderSnoozed != base.reminderSnoozed;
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
    int skipped = 0;
    if (store_.ApplySync(pending_, collection, skipped, why) != StoreResult::Ok) return false;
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

void TaskSync::Progress() {
    ++done_;
    if (report_.progress) report_.progress(done_, total_);
}

// Merges the server's copy with the device's (none: the device deleted it, or never had it)
// and writes the result on both sides, trying again when the server's copy changes meanwhile.
// parsedFirst, when given, is server.data already read.
bool TaskSync::SettleWithServer(const SyncItem* item, const std::optional<TaskRecord>& local, RemoteItem server,
                                std::string& why, IcalFile* parsedFirst) {
    const std::string base = item ? item->base : std::string();
    for (int attempt = 0; attempt < settings_.attempts; ++attempt) {
        IcalFile parsed = attempt == 0 && parsedFirst ? std::move(*parsedFirst) : ReadIcalFile(server.data);
        if (!parsed.error.empty() || parsed.tasks.size() != 1) {
            leftSome_ = true;
            if (report_.skipped)
                report_.skipped("skipped " + server.href + ": it cannot be read as one task (" +
                                (parsed.error.empty() ? std::to_string(parsed.tasks.size()) + " tasks" : parsed.error) + ")");
            settled_.insert(item ? item->uid : server.href);
            return true;
        }
        const TaskRecord& remote = parsed.tasks.front();
        if (!local) {
            // New on the server, or deleted here and changed there: an edit beats a deletion.
            SyncChange change{remote.uid, std::nullopt, SyncChange::TaskStep::Write, remote,
                              SyncItem{remote.uid, server.href, server.etag, server.data}, false, true};
            if (item) {
                Conflict(remote.uid, Utf8Subject(remote), "deleted on the device, changed on the server: kept");
                ++report_.counts.pulledChanged;
            } else {
                ++report_.counts.pulledNew;
            }
            Step(std::move(change));
            return true;
        }
        const std::string deviceText = DeviceText(*local);
        const MergedTask merged = base.empty() ? MergeUnagreedTask(*local, deviceText, remote, server.data)
                                               : MergeTask(base, deviceText, local->modified, server.data, remote.modified);
        if (!merged.error.empty()) {
            leftSome_ = true;
            if (report_.skipped) report_.skipped("skipped " + server.href + ": " + merged.error);
            settled_.insert(local->uid);
            return true;
        }
        std::string agreed = server.data, etag = server.etag;
        if (merged.serverChanged) {
            std::string answered = server.etag;
            const DavResult put = client_.Put(collection_.url, server.href, merged.ical, answered, why);
            if (put == DavResult::Refused) {
                // Changed on the server meanwhile: its new copy is merged in turn.
                RemoteItem again;
                const DavResult got = client_.Get(collection_.url, server.href, again, why);
                if (got == DavResult::Failed) return false;
                if (got == DavResult::Missing) return PushNew(*local, why);  // deleted there meanwhile: the edit wins
                server = again;
                continue;
            }
            if (put != DavResult::Ok) return false;
            agreed = merged.ical;
            etag = answered;
            if (etag.empty() || IsWeakEtag(etag)) {
                // No ETag to trust: the copy the server keeps is read back, and a copy other than
                // the one sent is a change from elsewhere, merged in the next round.
                RemoteItem kept;
                if (client_.Get(collection_.url, server.href, kept, why) != DavResult::Ok) return false;
                etag = kept.etag;
                if (kept.data != merged.ical) {
                    server = kept;
                    continue;
                }
            }
            ++report_.counts.pushedChanged;
        }
        std::string fields;
        for (const FieldConflict& c : merged.conflicts)
            fields += (fields.empty() ? "" : ", ") + c.field + (c.winner == MergeSide::Server ? " from the server" : " from the device");
        if (!fields.empty()) Conflict(local->uid, Utf8Subject(*local), fields);
        SyncChange change{local->uid, *local, SyncChange::TaskStep::Write, *local,
                          SyncItem{local->uid, server.href, etag, agreed}, false, false};
        IcalFile result = ReadIcalFile(merged.ical);
        if (merged.deviceChanged && result.tasks.size() == 1) {
            change.written = result.tasks.front();
            change.written.created = change.written.created ? change.written.created : local->created;
            ++report_.counts.pulledChanged;
        } else if (result.tasks.size() == 1) {
            change.written.ical = result.tasks.front().ical;  // the device's fields, over the agreed text
        }
        Step(std::move(change));
        return true;
    }
    leftSome_ = true;
    if (report_.skipped)
        report_.skipped("skipped " + server.href + ": its copy on the server kept changing; the next sync tries again");
    settled_.insert(local ? local->uid : server.href);
    return true;
}

bool TaskSync::PullOne(const RemoteItem& server, std::string& why) {
    IcalFile parsed = ReadIcalFile(server.data);
    if (!parsed.error.empty() || parsed.tasks.size() != 1)
        return SettleWithServer(nullptr, std::nullopt, server, why, &parsed);
    const std::string uid = parsed.tasks.front().uid;
    auto known = byHref_.find(server.href);
    const SyncItem* item = known != byHref_.end() ? &known->second : nullptr;
    if (item == nullptr) {
        auto other = hrefOfUid_.find(uid);
        if (other != hrefOfUid_.end() && other->second != server.href) {
            leftSome_ = true;
            if (report_.skipped)
                report_.skipped("skipped " + server.href + ": its UID " + uid + " is also at " + other->second);
            return true;
        }
    }
    bool failed = false;
    std::optional<TaskRecord> local = Local(uid, why, failed);
    if (failed) return false;
    // A deletion made before the first sync with this collection is not applied to it.
    if (!local && (item == nullptr || !deletions_.count(uid)))
        return SettleWithServer(nullptr, std::nullopt, server, why, &parsed);
    return SettleWithServer(item, local, server, why, &parsed);
}

bool TaskSync::Pull(const std::vector<RemoteItem>& changed, std::string& why) {
    for (size_t first = 0; first < changed.size(); first += settings_.batch) {
        std::vector<std::string> hrefs;
        for (size_t i = first; i < std::min(changed.size(), first + settings_.batch); ++i) hrefs.push_back(changed[i].href);
        std::vector<RemoteItem> fetched;
        if (!client_.Fetch(collection_.url, hrefs, fetched, why)) return false;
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

bool TaskSync::RemovedOnServer(const std::string& href, std::string& why) {
    auto known = byHref_.find(href);
    if (known == byHref_.end()) return true;
    const SyncItem item = known->second;
    bool failed = false;
    std::optional<TaskRecord> local = Local(item.uid, why, failed);
    if (failed) return false;
    byHref_.erase(href);
    hrefOfUid_.erase(item.uid);
    if (!local) {
        Step({item.uid, std::nullopt, SyncChange::TaskStep::Keep, {}, std::nullopt, true, true});
        return true;
    }
    if (!LocalChanged(*local, item)) {
        Step({item.uid, *local, SyncChange::TaskStep::Remove, {}, std::nullopt, true, false});
        ++report_.counts.pulledDeleted;
        return true;
    }
    // Changed here, deleted there: the edit wins, and the task goes back up under a new name.
    Conflict(item.uid, Utf8Subject(*local), "deleted on the server, changed on the device: kept");
    settled_.insert(item.uid);
    return PushNew(*local, why);
}

bool TaskSync::PushNew(const TaskRecord& task, std::string& why) {
    const std::string body = DeviceText(task);
    for (int attempt = 0; attempt < settings_.attempts; ++attempt) {
        // A fresh name: never one made from the UID, which may hold "/", ".." or "?".
        std::string href = CaldavClient::HrefIn(collection_.url + (collection_.url.back() == '/' ? "" : "/"),
                                                NewUuid() + ".ics");
        std::string etag, location;
        const DavResult put = client_.Put(collection_.url, href, body, etag, why, &location);
        if (put == DavResult::Refused) continue;  // the name is taken
        if (put != DavResult::Ok) return false;
        // A server that keeps the task under a name of its own says so; that name is used.
        if (!location.empty()) href = CaldavClient::HrefIn(collection_.url, location);
        std::string agreed = body;
        if (etag.empty() || IsWeakEtag(etag)) {
            RemoteItem kept;
            if (client_.Get(collection_.url, href, kept, why) != DavResult::Ok) return false;
            etag = kept.etag;
            agreed = kept.data;
        }
        SyncChange change{task.uid, task, SyncChange::TaskStep::Keep, {}, SyncItem{task.uid, href, etag, agreed}, false, false};
        if (std::optional<std::string> stored = StoredTextOf(body)) {
            change.task = SyncChange::TaskStep::Write;
            change.written = task;
            change.written.ical = std::move(*stored);
        }
        Step(std::move(change));
        ++report_.counts.pushedNew;
        return true;
    }
    leftSome_ = true;
    if (report_.skipped) report_.skipped("skipped the new task " + task.uid + ": no free name was found for it");
    return true;
}

bool TaskSync::PushItem(const SyncItem& item, const std::optional<TaskRecord>& local, std::string& why) {
    if (local && !LocalChanged(*local, item)) return true;
    std::string etag = item.etag;
    // A weak ETag is not matched: the server's copy is read, and written over only when it is
    // still the one both sides agreed on.
    bool unchangedThere = !IsWeakEtag(etag);
    if (!unchangedThere) {
        RemoteItem server;
        const DavResult got = client_.Get(collection_.url, item.href, server, why);
        if (got == DavResult::Failed) return false;
        unchangedThere = got == DavResult::Ok && server.data == item.base;
    }
    if (!local && deletions_.count(item.uid) && unchangedThere) {
        const DavResult r = client_.Delete(collection_.url, item.href, etag, why);
        if (r == DavResult::Failed) return false;
        if (r != DavResult::Refused) {
            if (r == DavResult::Ok) ++report_.counts.pushedDeleted;
            Step({item.uid, std::nullopt, SyncChange::TaskStep::Keep, {}, std::nullopt, true, true});
            return true;
        }
    }
    if (local && unchangedThere) {
        const std::string body = DeviceText(*local);
        const DavResult r = client_.Put(collection_.url, item.href, body, etag, why);
        if (r == DavResult::Failed) return false;
        if (r == DavResult::Ok && !etag.empty() && !IsWeakEtag(etag)) {
            SyncChange change{item.uid, *local, SyncChange::TaskStep::Write, *local, SyncItem{item.uid, item.href, etag, body},
                              false, false};
            if (std::optional<std::string> stored = StoredTextOf(body)) change.written.ical = std::move(*stored);
            Step(std::move(change));
            ++report_.counts.pushedChanged;
            return true;
        }
        if (r == DavResult::Ok) {
            // Written, but without an ETag: what the server keeps is read back and merged.
            SyncItem sent{item.uid, item.href, "", body};
            RemoteItem kept;
            if (client_.Get(collection_.url, item.href, kept, why) != DavResult::Ok) return false;
            ++report_.counts.pushedChanged;
            return SettleWithServer(&sent, local, kept, why);
        }
    }
    // The server's copy changed since the last sync (412), or its ETag cannot be matched: it is
    // read and merged.
    RemoteItem server;
    const DavResult got = client_.Get(collection_.url, item.href, server, why);
    if (got == DavResult::Failed) return false;
    if (got == DavResult::Missing) {
        if (!local) {
            Step({item.uid, std::nullopt, SyncChange::TaskStep::Keep, {}, std::nullopt, true, true});
            return true;
        }
        Conflict(item.uid, Utf8Subject(*local), "deleted on the server, changed on the device: kept");
        return PushNew(*local, why);
    }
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
        if (!PushNew(*t, why)) return false;
        if (pending_.size() >= settings_.batch && !Flush(nullptr, why)) return false;
    }
    return true;
}

SyncOutcome TaskSync::Run(std::string& why) {
    const SyncOutcome begun = Begin(why);
    if (begun != SyncOutcome::Done) return begun;
    std::vector<SyncItem> items;
    std::vector<TaskDeletion> deletions;
    if (store_.LoadSyncItems(items, why) != StoreResult::Ok || store_.LoadDeletions(deletions, why) != StoreResult::Ok)
        return SyncOutcome::Failed;
    for (SyncItem& item : items) {
        hrefOfUid_[item.uid] = item.href;
        byHref_[item.href] = std::move(item);
    }
    for (TaskDeletion& d : deletions) deletions_[d.uid] = d;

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
    for (const std::string& href : removed) {
        Progress();
        if (!RemovedOnServer(href, why)) return failed();
    }
    if (!Pull(changed, why)) return failed();
    if (!PushLocal(why)) return failed();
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

SyncOutcome SyncTasks(TaskStore& store, CaldavClient& client, const SyncSettings& settings, SyncReport& report,
                      std::string& why) {
    TaskSync sync(store, client, settings, report);
    return sync.Run(why);
}

}  // namespace dev
