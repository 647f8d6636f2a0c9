// The reminders' schedule (when each task's reminder goes off, what an answer makes of it) and the
// store's records of it (the answers, up to when reminders were looked at).
#include <gtest/gtest.h>
#include <oleauto.h>

#include <optional>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "pim/reminder_schedule.h"
#include "pim/task_store.h"
#include "testing/store_test_support.h"

using namespace dev;
using dev::testing::ScratchFolder;

namespace {

// A device time (local), as a DATE and as the instant it names.
DATE LocalDate(int hour, int minute, int second = 0) {
    // SYSTEMTIME has the day of the week before the day of the month: the first 4 is Thursday, the
    // second the date.
    SYSTEMTIME st{2027, 3, 4, 4, WORD(hour), WORD(minute), WORD(second), 0};
    DATE d = 0;
    SystemTimeToVariantTime(&st, &d);
    return d;
}
int64_t Utc(int hour, int minute, int second = 0) {
    // Goes through the same local-to-UTC conversion as the schedule, so the expected instants
    // agree with it in the host's time zone.
    return UtcFromHostLocal(DaysFromCivil(2027, 3, 4) * 86400 + hour * 3600 + minute * 60 + second);
}

// An oid of 0 makes a task the store has not saved yet; the schedule tests give oids of their own.
TaskRecord Reminding(LONG oid, std::optional<DATE> at, bool on = true) {
    TaskRecord t;
    t.oid = oid;
    t.subject = u"task";
    t.reminder = at;
    t.reminderSet = on;
    return t;
}

TEST(ReminderSchedule, WhenATasksReminderGoesOff) {
    struct Case {
        const char* name;
        TaskRecord task;
        std::optional<int64_t> next;
    };
    TaskRecord acknowledged = Reminding(1, LocalDate(9, 0));
    acknowledged.reminderAcknowledged = Utc(9, 0);  // acknowledged at its own time, elsewhere
    TaskRecord acknowledgedBefore = Reminding(1, LocalDate(9, 0));
    acknowledgedBefore.reminderAcknowledged = Utc(8, 0);  // an earlier time was; this one is not
    TaskRecord snoozed = Reminding(1, LocalDate(9, 0));
    // The snooze acknowledges at 09:01 and sets the alarm to 09:06. The reminder time of 09:00 is
    // then no longer after the acknowledgement, so 09:06 is the next one.
    SnoozeReminder(snoozed, Utc(9, 1));
    TaskRecord dismissed = Reminding(1, LocalDate(9, 0));
    DismissReminder(dismissed, Utc(9, 1));
    // Copied while still snoozed, so that the dismissal has a snooze alarm to clear.
    TaskRecord snoozedThenDismissed = snoozed;
    DismissReminder(snoozedThenDismissed, Utc(9, 6));
    TaskRecord complete = Reminding(1, LocalDate(9, 0));
    complete.complete = true;
    // The acknowledgement of 09:01 stays in the copy; 10:00 goes off only because it is later than
    // that.
    TaskRecord movedLater = dismissed;
    movedLater.reminder = LocalDate(10, 0);  // a new time after the answer goes off again
    const Case kCases[] = {
        {"on", Reminding(1, LocalDate(9, 0)), Utc(9, 0)},
        {"off", Reminding(1, LocalDate(9, 0), false), std::nullopt},
        {"on without a time", Reminding(1, std::nullopt), std::nullopt},
        {"acknowledged elsewhere", acknowledged, std::nullopt},
        {"acknowledged before its time", acknowledgedBefore, Utc(9, 0)},
        {"snoozed", snoozed, Utc(9, 6)},
        {"dismissed", dismissed, std::nullopt},
        {"snoozed, then dismissed", snoozedThenDismissed, std::nullopt},
        {"complete", complete, std::nullopt},
        {"dismissed, then moved later", movedLater, Utc(10, 0)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NextReminderUtc(c.task), c.next);
    }
    EXPECT_EQ(snoozed.reminderAcknowledged, Utc(9, 1));
    EXPECT_EQ(snoozed.reminderSnoozed, Utc(9, 1) + kSnoozeSeconds);
    EXPECT_EQ(snoozedThenDismissed.reminderSnoozed, 0);
}

TEST(ReminderSchedule, WhatComesDueInAStretchOfTimeInOrder) {
    // Its own time, 08:00, was answered by the snooze at 09:00, so only the alarm at 09:05 can
    // come due.
    TaskRecord snoozed = Reminding(5, LocalDate(8, 0));
    SnoozeReminder(snoozed, Utc(9, 0));  // again at 09:05
    // Listed out of order, with two tasks at 09:00, so that the sort by time and then by oid
    // shows. Task 6 is off and must not appear in any case.
    const std::vector<TaskRecord> tasks = {Reminding(4, LocalDate(9, 0)), Reminding(2, LocalDate(9, 0)),
                                           Reminding(3, LocalDate(8, 30)), Reminding(6, LocalDate(9, 0), false),
                                           snoozed};
    struct Case {
        const char* name;
        int64_t after, until;
        std::vector<LONG> due;
    };
    // A stretch leaves out its start and takes in its end. The 09:00 reminders therefore belong to
    // the stretch ending at 09:00 and not to the one starting there, so stretches that follow on
    // from each other give each reminder once. The last case covers 08:30, 09:00 twice and 09:05,
    // in that order.
    const Case kCases[] = {
        {"before any", Utc(7, 0), Utc(8, 29, 59), {}},
        {"one minute's worth", Utc(8, 59), Utc(9, 0), {2, 4}},  // two of one time by oid
        {"up to the time itself", Utc(8, 0), Utc(8, 30), {3}},
        {"after it", Utc(9, 0), Utc(9, 4), {}},
        {"the clock moved on past several", Utc(8, 0), Utc(10, 0), {3, 2, 4, 5}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<LONG> due;
        for (const DueReminder& d : RemindersDue(tasks, c.after, c.until)) due.push_back(d.oid);
        EXPECT_EQ(due, c.due);
    }
}

TEST(ReminderSchedule, MissedAfterLastLookAndFirstSync) {
    const int64_t now = Utc(9, 30);
    EXPECT_EQ(MissedRemindersAfter(std::nullopt, std::nullopt, now), now) << "a first start misses nothing";
    EXPECT_EQ(MissedRemindersAfter(Utc(8, 0), std::nullopt, now), Utc(8, 0));
    // The first sync began after the last look, so the later of the two, 09:15, is the start.
    EXPECT_EQ(MissedRemindersAfter(Utc(8, 0), Utc(9, 15), now), Utc(9, 15)) << "no flood from a first sync";
    EXPECT_EQ(MissedRemindersAfter(Utc(9, 20), Utc(9, 15), now), Utc(9, 20));
}

TEST(ReminderRecords, AnAnswerMovesModifiedNotSequence) {
    ScratchFolder folder;
    std::string why;
    auto store = TaskStore::Open(folder.File("tasks.db"), why);
    ASSERT_TRUE(store) << why;
    TaskRecord task = Reminding(0, LocalDate(9, 0));
    ASSERT_EQ(store->Save(task, why), StoreResult::Ok) << why;
    // Copied after the save, so that the differences found below come from the answer alone.
    const TaskRecord before = task;
    ASSERT_EQ(store->AnswerReminder(task.oid, Utc(9, 1), Utc(9, 6), why), StoreResult::Ok) << why;
    TaskRecord after;
    ASSERT_EQ(store->Load(task.oid, after, why), StoreResult::Ok);
    EXPECT_EQ(after.reminderAcknowledged, Utc(9, 1));
    EXPECT_EQ(after.reminderSnoozed, Utc(9, 6));
    EXPECT_EQ(after.sequence, before.sequence);
    // Holds even when the save and the answer fall in the same second, because the answer adds at
    // least one to modified.
    EXPECT_GT(after.modified, before.modified);
    // The answers and modified differ between the two records, so this also shows that SameFields
    // leaves them out.
    EXPECT_TRUE(SameFields(after, before));
    // A later save of the device's fields keeps the answers.
    after.subject = u"renamed";
    ASSERT_EQ(store->Save(after, why), StoreResult::Ok);
    ASSERT_EQ(store->Load(task.oid, after, why), StoreResult::Ok);
    EXPECT_EQ(after.reminderAcknowledged, Utc(9, 1));
    // The store holds a single task, so the next oid names none.
    EXPECT_EQ(store->AnswerReminder(task.oid + 1, 1, 0, why), StoreResult::NotFound);
}

TEST(ReminderRecords, UpToWhenRemindersWereLookedAtIsKept) {
    ScratchFolder folder;
    std::string why;
    std::optional<int64_t> seen;
    {
        // This store is closed at the end of the block, so the value read further down must come
        // from the file.
        auto store = TaskStore::Open(folder.File("tasks.db"), why);
        ASSERT_TRUE(store) << why;
        ASSERT_EQ(store->LoadRemindersSeen(seen, why), StoreResult::Ok);
        EXPECT_FALSE(seen.has_value()) << "nothing before the first look";
        ASSERT_EQ(store->SaveRemindersSeen(Utc(9, 0), why), StoreResult::Ok) << why;
        // The second save must replace the first: the load after reopening expects 09:05.
        ASSERT_EQ(store->SaveRemindersSeen(Utc(9, 5), why), StoreResult::Ok) << why;
    }
    // ExistingOnly keeps the open from making a new, empty store, should the file be missing.
    auto store = TaskStore::Open(folder.File("tasks.db"), why, StoreOpenMode::ExistingOnly);
    ASSERT_TRUE(store) << why;
    ASSERT_EQ(store->LoadRemindersSeen(seen, why), StoreResult::Ok);
    EXPECT_EQ(seen, Utc(9, 5));
}

}  // namespace
