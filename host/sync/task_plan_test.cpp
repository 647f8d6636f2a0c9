// The sync's planner by a table: each row gives what the device holds (no row, a deletion, the
// task as agreed, or changed), whether both sides agreed on the UID, and the server's copy (none,
// as agreed, read as agreed or changed, at another href, gone, unreadable, outside), with the step
// the planner returns and why.
#include "host/sync/task_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pim/ical/task_ical.h"

namespace {

using dev::DeviceRow;
using dev::ServerCopy;
using dev::SyncItem;
using dev::SyncStep;
using dev::TaskRecord;
using Kind = SyncStep::Kind;
using State = ServerCopy::State;

// The href in AgreedItem. A row that uses kOtherHref instead puts the server's copy where the
// agreed one was not, either moved or a second copy.
constexpr const char* kHref = "/cal/a.ics";
constexpr const char* kOtherHref = "/cal/b.ics";

// NoRow and Deleted both give the planner a null task; they differ in deletedHere alone, which
// decides whether a changed server copy counts as a conflict or as simply new.
enum class Here { NoRow, Deleted, AsAgreed, Changed, ReminderAnswered };
// AsAgreed is known from the listing, with no text read. ReadAsAgreed is a copy that was read and
// turned out to have the agreed fields, as after a rename or a rewrite.
enum class There { None, AsAgreed, ReadAsAgreed, Changed, Gone, Unreadable, Outside };

struct Case {
    const char* why;
    Here here;
    // False passes the planner a null agreed copy, although the item is built for every row.
    bool agreed;
    There there;
    const char* href;      // the server's copy's href
    // Looked at when the copy was read at an href other than the agreed one; in the rows with
    // kHref its value has no effect.
    bool agreedHrefGone;   // at another href: whether the listing says the agreed href is gone
    Kind kind;
    bool adopt;
    // Compared as exact text, so rewording a conflict line in the planner means changing the rows
    // here too.
    const char* conflict;  // the conflict line's text, or ""
};

TaskRecord AgreedTask() {
    TaskRecord task;
    task.uid = "t1";
    task.subject = u"Buy milk";
    task.note = u"two litres";
    // AgreedItem records the same sequence and modified time. While both match, ChangedSince
    // answers false without comparing any field.
    task.sequence = 2;
    task.modified = 1'700'000'000;
    return task;
}

SyncItem AgreedItem() {
    const TaskRecord task = AgreedTask();
    // The base is real iCalendar text, because the planner parses it to compare fields. The quotes
    // are part of the ETag's value.
    SyncItem item{task.uid, kHref, "\"e1\"", dev::WriteIcalFile({task}, 1'700'000'000)};
    item.taskSequence = task.sequence;
    item.taskModified = task.modified;
    return item;
}

// The agreed text as read back: the task the server holds when nobody changed it.
TaskRecord AgreedAsRead() { return dev::ReadIcalFile(AgreedItem().base).tasks.front(); }

// Rows that differ in one input show where a rule turns: with a deletion here, a copy that still
// has the agreed fields gives DeleteThere, while one with another note gives Pull and a conflict.
const Case kCases[] = {
    {"new on the device: sent", Here::Changed, false, There::None, kHref, true, Kind::Push, false, ""},
    {"new on the server: taken", Here::NoRow, false, There::Changed, kHref, true, Kind::Pull, false, ""},
    {"unchanged on both sides: nothing", Here::AsAgreed, true, There::AsAgreed, kHref, true, Kind::Nothing, false, ""},
    {"changed on the device only: sent", Here::Changed, true, There::AsAgreed, kHref, true, Kind::Push, false, ""},
    {"a reminder answered here travels", Here::ReminderAnswered, true, There::AsAgreed, kHref, true, Kind::Push, false, ""},
    {"changed on the server only: taken", Here::AsAgreed, true, There::Changed, kHref, true, Kind::Pull, false, ""},
    {"changed on both sides: merged", Here::Changed, true, There::Changed, kHref, true, Kind::Merge, false, ""},
    {"on both sides, never agreed on: merged", Here::AsAgreed, false, There::Changed, kHref, true, Kind::Merge, false, ""},
    {"deleted here, unchanged there: deleted there", Here::Deleted, true, There::AsAgreed, kHref, true, Kind::DeleteThere,
     false, ""},
    {"deleted here, only rewritten there: the deletion stands", Here::Deleted, true, There::ReadAsAgreed, kHref, true,
     Kind::DeleteThere, false, ""},
    {"deleted here, changed there: an edit beats a deletion", Here::Deleted, true, There::Changed, kHref, true, Kind::Pull,
     false, "deleted on the device, changed on the server: kept"},
    {"no row, no deletion record: taken as new", Here::NoRow, true, There::Changed, kHref, true, Kind::Pull, false, ""},
    {"a deletion before both sides agreed is not applied", Here::Deleted, false, There::Changed, kHref, true, Kind::Pull,
     false, ""},
    {"gone there, unchanged here: deleted here", Here::AsAgreed, true, There::Gone, kHref, true, Kind::DeleteHere, false, ""},
    {"gone there, changed here: an edit beats a deletion", Here::Changed, true, There::Gone, kHref, true, Kind::PushAnew,
     false, "deleted on the server, changed on the device: kept"},
    {"gone on both sides: forgotten", Here::Deleted, true, There::Gone, kHref, true, Kind::Forget, false, ""},
    {"gone there, never agreed on: nothing", Here::NoRow, false, There::Gone, kHref, true, Kind::Nothing, false, ""},
    {"moved href, unchanged here: adopted and taken", Here::AsAgreed, true, There::ReadAsAgreed, kOtherHref, true,
     Kind::Pull, true, ""},
    {"moved href, changed on both sides: adopted and merged", Here::Changed, true, There::Changed, kOtherHref, true,
     Kind::Merge, true, ""},
    {"moved href, deleted here: the deletion stands there", Here::Deleted, true, There::ReadAsAgreed, kOtherHref, true,
     Kind::DeleteThere, true, ""},
    {"one UID at two hrefs: the second is skipped", Here::AsAgreed, true, There::Changed, kOtherHref, false, Kind::Skip,
     false, ""},
    {"unreadable: skipped", Here::AsAgreed, true, There::Unreadable, kHref, true, Kind::Skip, false, ""},
    {"outside the collection: skipped", Here::NoRow, false, There::Outside, "http://other.invalid:9/cal/o.ics", true,
     Kind::Skip, false, ""},
};

TEST(TaskPlan, EachCaseGivesItsStep) {
    for (const Case& c : kCases) {
        // One test runs the whole table, so this trace is what tells which row failed; the EXPECT
        // checks let the remaining rows run.
        SCOPED_TRACE(c.why);
        TaskRecord task = AgreedTask();
        // A new subject alone would go unseen: the sequence (2 to 3) or the time must move as well
        // before ChangedSince compares the fields.
        if (c.here == Here::Changed) {
            task.subject = u"Buy oat milk";
            ++task.sequence;
            task.modified += 60;
        } else if (c.here == Here::ReminderAnswered) {
            // Both values end at 1'700'000'030. The moved time gets ChangedSince past its first
            // test; the fields are then equal, so the push rests on the reminder alone.
            task.reminderAcknowledged = task.modified + 30;
            task.modified += 30;
        }
        const bool hasRow = c.here != Here::NoRow && c.here != Here::Deleted;
        const DeviceRow device{hasRow ? &task : nullptr, c.here == Here::Deleted};
        const SyncItem item = AgreedItem();

        // Taken from the agreed text and not from AgreedTask, so that ReadAsAgreed compares equal
        // to the base even if writing and reading alter a detail of the record.
        TaskRecord remote = AgreedAsRead();
        if (c.there == There::Changed) remote.note = u"three litres";
        ServerCopy server;
        server.href = c.href;
        // Unlike the agreed "e1", but the planner does not compare ETags: what the caller learned
        // from them arrives as the state.
        server.etag = "\"e2\"";
        switch (c.there) {
        case There::None: server.state = State::None; break;
        case There::AsAgreed:
            // task stays null here, so the planner has to decide from the device's side and the
            // agreed copy.
            server.state = State::AsAgreed;
            server.etag = item.etag;
            break;
        case There::ReadAsAgreed:
        case There::Changed:
            // The planner dereferences task in this state without a check, so the two are set
            // together. remote lives until the end of the loop's turn, past the call.
            server.state = State::Read;
            server.task = &remote;
            break;
        case There::Gone: server.state = State::Gone; break;
        case There::Unreadable:
            server.state = State::Unreadable;
            server.why = "it is not proper UTF-8, and cannot be read";
            break;
        case There::Outside:
            server.state = State::Outside;
            server.collection = "http://127.0.0.1:9/cal/";
            break;
        }
        server.agreedHrefGone = c.agreedHrefGone;

        const SyncStep step = dev::PlanTask(device, c.agreed ? &item : nullptr, server);
        // Cast to int so that a failure prints numbers, since a scoped enum has no printed form of
        // its own; the reason tells which rule was taken.
        EXPECT_EQ(int(step.kind), int(c.kind)) << step.reason;
        EXPECT_EQ(step.adopt, c.adopt);
        EXPECT_EQ(step.conflict, c.conflict);
        // Holds for the steps that do nothing as well. The planner's last return, after its
        // switch, has an empty reason, so this also shows that no row fell through to it.
        EXPECT_FALSE(step.reason.empty());
    }
}

// A skip's reason is the whole line after "skipped ": it names the href, and what was found.
TEST(TaskPlan, SkipsNameTheHrefAndTheReason) {
    struct Row {
        State state;
        const char* href;
        const char* expected;
    };
    // The expected lines are written out in full, since the sync shows a skip's reason to the user
    // as it stands.
    const Row rows[] = {
        {State::Unreadable, "/cal/x.ics", "/cal/x.ics: it cannot be read as one task (2 tasks)"},
        {State::Outside, "/victim/v.ics",
         "/victim/v.ics: it is not inside the collection http://127.0.0.1:9/cal/, and is neither read nor written"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.href);
        ServerCopy server;
        server.state = r.state;
        server.href = r.href;
        // Both why and collection are filled in for each row, so a reason that used the wrong one
        // for its state would show up in the comparison.
        server.why = "it cannot be read as one task (2 tasks)";
        server.collection = "http://127.0.0.1:9/cal/";
        // No row and no agreed copy are needed: these two states are settled before either is
        // looked at.
        const SyncStep step = dev::PlanTask({}, nullptr, server);
        EXPECT_EQ(int(step.kind), int(Kind::Skip));
        EXPECT_EQ(step.reason, r.expected);
    }
    const SyncItem item = AgreedItem();
    const TaskRecord task = AgreedTask(), remote = AgreedAsRead();
    // agreedHrefGone keeps its default, false, so the agreed href still holds its copy and this
    // one is a second resource with the same UID, not a move.
    ServerCopy twice;
    twice.state = State::Read;
    twice.href = kOtherHref;
    twice.task = &remote;
    // The device's task is unchanged, yet the answer is a skip, because the check for two hrefs
    // comes before any comparison of the copies.
    const SyncStep step = dev::PlanTask({&task, false}, &item, twice);
    EXPECT_EQ(step.reason, "/cal/b.ics: its UID t1 is also at /cal/a.ics, where it stays");
}

}  // namespace
