// Every task of the folder as read at one moment, kept compact: one fixed-size entry per task
// and every text in one block, one task's texts after another. A fill walks the tasks in an
// order of its own; with the entries small and the texts packed, 100,000 tasks stay a few
// megabytes rather than a heap of separate strings.
#pragma once
#include <pimstore.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pim/task_record.h"

namespace dev {

// One task's values as the interfaces give them: dates are plain, 1 January 4501 for no date.
struct TaskView {
    LONG oid = 0;
    std::u16string_view subject;
    std::u16string_view categories;
    std::u16string_view note;
    DATE due = POOM_NO_DATE;
    DATE start = POOM_NO_DATE;
    DATE reminder = POOM_NO_DATE;
    DATE completed = POOM_NO_DATE;
    bool hasCompleted = false;
    bool reminderSet = false;
    bool complete = false;
    LONG importance = olImportanceNormal;
};

TaskView ViewOf(const TaskRecord& task);

class TaskBlock {
public:
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear();
    void reserve(size_t tasks, size_t characters = 0);

    // Adds one task. False, with nothing added, when the texts would outgrow the block's
    // offsets (4,294,967,295 characters).
    bool Add(LONG oid, std::u16string_view subject, std::u16string_view categories, std::u16string_view note,
             const std::optional<DATE>& due, const std::optional<DATE>& start, const std::optional<DATE>& reminder,
             bool reminderSet, bool complete, const std::optional<DATE>& completed, LONG importance);
    bool Add(const TaskRecord& task);
    // Adds every task of another block after this one's. False, with nothing added, when the
    // texts would outgrow the offsets.
    bool Append(const TaskBlock& other);
    // Brings a block in oid order (as the store reads it) up to date with one task: the task is
    // put at its place by oid, over the one with its oid when the block holds it. The texts it
    // replaces are left where they are until they are more than the texts in use; then the
    // block's texts are packed. False, with nothing changed, when the texts would outgrow the
    // offsets.
    bool Put(const TaskRecord& task);
    // Takes the task with the oid out of a block in oid order, when the block holds it.
    void Remove(LONG oid);

    TaskView View(size_t index) const;
    // The task as a record of its own, to be changed and saved.
    TaskRecord Record(size_t index) const;

    LONG Oid(size_t index) const { return entries_[index].oid; }
    std::u16string_view Subject(size_t index) const;
    std::u16string_view Categories(size_t index) const;
    DATE Due(size_t index) const { return entries_[index].due; }
    DATE Start(size_t index) const { return entries_[index].start; }
    bool Complete(size_t index) const { return (entries_[index].flags & kComplete) != 0; }
    LONG Importance(size_t index) const { return entries_[index].importance; }

    // Asks the processor to fetch a task's entry ahead of its use; and its texts, which needs
    // the entry, so it is best asked once the entry has had time to arrive.
    void PrefetchEntry(size_t index) const { __builtin_prefetch(&entries_[index]); }
    void PrefetchTexts(size_t index) const {
        const char16_t* at = texts_.data() + entries_[index].textAt;
        __builtin_prefetch(at);
        __builtin_prefetch(at + 32);  // a subject and its categories often run into the next line
    }

private:
    enum : uint8_t {
        kHasDue = 1,
        kHasStart = 2,
        kHasReminder = 4,
        kHasCompleted = 8,
        kReminderSet = 16,
        kComplete = 32,
    };
    // 64 bytes: one cache line a task.
    struct Entry {
        DATE due;  // the interface's value: POOM_NO_DATE when the task has none
        DATE start;
        DATE reminder;
        DATE completed;
        LONG oid;
        LONG importance;
        uint32_t textAt;  // the subject, then the categories, then the note
        uint32_t subjectLength;
        uint32_t categoriesLength;
        uint32_t noteLength;
        uint8_t flags;
    };
    static std::optional<DATE> DateOf(const Entry& e, DATE value, uint8_t present) {
        return (e.flags & present) ? std::optional<DATE>(value) : std::nullopt;
    }

    size_t IndexOf(LONG oid) const;  // of the first task whose oid is not less than oid
    static size_t TextsOf(const Entry& e) { return size_t(e.subjectLength) + e.categoriesLength + e.noteLength; }
    void PackTextsWhenMostlyLeft();

    std::vector<Entry> entries_;
    std::u16string texts_;
    size_t textsLeft_ = 0;  // characters of texts_ that no task uses (Put and Remove leave them)
};

}  // namespace dev
