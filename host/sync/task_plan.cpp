// The sync's decisions, one UID at a time. The rules, in the words of the README: a change made
// on one side only is taken by the other; changes on both sides are merged field by field; an
// edit beats a deletion; a task that moved to another href is the same task; what cannot be read,
// or lies outside the collection, is named and left as it is.
#include "host/sync/task_plan.h"

#include "pim/ical/task_ical.h"

namespace dev {

namespace {

using Kind = SyncStep::Kind;

SyncStep Make(Kind kind, std::string reason, std::string conflict = {}) {
    SyncStep step;
    step.kind = kind;
    step.reason = std::move(reason);
    step.conflict = std::move(conflict);
    return step;
}

// Removed on the server.
SyncStep PlanGone(const DeviceRow& device, const SyncItem* agreed) {
    if (agreed == nullptr) return Make(Kind::Nothing, "never agreed on, and gone there");
    if (device.task == nullptr) return Make(Kind::Forget, "gone on both sides");
    if (!ChangedSince(*device.task, *agreed)) return Make(Kind::DeleteHere, "deleted on the server, unchanged here");
    return Make(Kind::PushAnew, "changed here, deleted on the server: an edit beats a deletion",
                "deleted on the server, changed on the device: kept");
}

// Listed with the ETag both sides agreed on.
SyncStep PlanAsAgreed(const DeviceRow& device, const SyncItem* agreed) {
    if (device.task != nullptr && (agreed == nullptr || ChangedSince(*device.task, *agreed)))
        return Make(Kind::Push, "changed on the device only");
    if (device.task != nullptr) return Make(Kind::Nothing, "unchanged on both sides");
    if (agreed == nullptr) return Make(Kind::Nothing, "on neither side");
    return Make(Kind::DeleteThere, "deleted on the device, unchanged on the server");
}

// The server's copy, read.
SyncStep PlanRead(const DeviceRow& device, const SyncItem* agreed, const ServerCopy& server) {
    const TaskRecord& there = *server.task;
    const bool moved = agreed != nullptr && agreed->href != server.href;
    if (moved && !server.agreedHrefGone)
        return Make(Kind::Skip, server.href + ": its UID " + there.uid + " is also at " + agreed->href + ", where it stays");
    SyncStep step;
    if (device.task == nullptr) {
        // A deletion made before both sides agreed on the task is not applied to it.
        if (agreed == nullptr || !device.deletedHere) step = Make(Kind::Pull, "new on the server");
        else if (UnchangedSince(*agreed, there))
            step = Make(Kind::DeleteThere, "deleted on the device; only renamed or rewritten on the server");
        else
            step = Make(Kind::Pull, "deleted on the device, changed on the server: an edit beats a deletion",
                        "deleted on the device, changed on the server: kept");
    } else if (agreed == nullptr) {
        step = Make(Kind::Merge, "on both sides, never agreed on");
    } else if (ChangedSince(*device.task, *agreed)) {
        step = Make(Kind::Merge, "changed on both sides");
    } else {
        step = Make(Kind::Pull, "changed on the server only");
    }
    step.adopt = moved;
    return step;
}

}  // namespace

bool UnchangedSince(const SyncItem& agreed, const TaskRecord& server) {
    const IcalFile base = ReadIcalFile(agreed.base);
    return base.tasks.size() == 1 && base.tasks.front().uid == server.uid && SameFields(base.tasks.front(), server);
}

bool ChangedSince(const TaskRecord& task, const SyncItem& agreed) {
    if (task.sequence == agreed.taskSequence && task.modified == agreed.taskModified) return false;
    const IcalFile base = ReadIcalFile(agreed.base);
    if (base.tasks.size() != 1 || !SameFields(task, base.tasks.front())) return true;
    // A reminder answered here (Dismiss, Snooze) changes no field, and travels all the same.
    const TaskRecord& was = base.tasks.front();
    return task.reminderAcknowledged != was.reminderAcknowledged || task.reminderSnoozed != was.reminderSnoozed;
}

SyncStep PlanTask(const DeviceRow& device, const SyncItem* agreed, const ServerCopy& server) {
    switch (server.state) {
    case ServerCopy::State::Outside:
        return Make(Kind::Skip, server.href + ": it is not inside the collection " + server.collection +
                                    ", and is neither read nor written");
    case ServerCopy::State::Unreadable: return Make(Kind::Skip, server.href + ": " + server.why);
    case ServerCopy::State::Gone: return PlanGone(device, agreed);
    case ServerCopy::State::None:
        if (device.task != nullptr) return Make(Kind::Push, "new on the device");
        return Make(Kind::Nothing, "on neither side");
    case ServerCopy::State::AsAgreed: return PlanAsAgreed(device, agreed);
    case ServerCopy::State::Read: return PlanRead(device, agreed, server);
    }
    return Make(Kind::Nothing, "");
}

}  // namespace dev
