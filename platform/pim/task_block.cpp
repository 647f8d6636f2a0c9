/*
 * Packs tasks into an array of fixed-size entries and one shared UTF-16 string, and gives them
 * back as views or as records. Adding a task appends its three texts and notes where the first
 * begins and how long each is; readers find the later texts by adding up those lengths. Views
 * borrow from the shared string, so they must not be used after the block is added to, cleared or
 * destroyed. Indexes are not checked, so callers keep them below size().
 */
#include "pim/task_block.h"

#include <limits>

namespace dev {

// The view's texts borrow from task, which has to outlive it.
TaskView ViewOf(const TaskRecord& task) {
    TaskView v;
    v.oid = task.oid;
    v.subject = task.subject;
    v.categories = task.categories;
    v.note = task.note;
    v.due = DateForInterface(task.due);
    v.start = DateForInterface(task.start);
    v.reminder = DateForInterface(task.reminder);
    v.completed = DateForInterface(task.completed);
    v.hasCompleted = task.completed.has_value();
    v.reminderSet = task.reminderSet;
    v.complete = task.complete;
    v.importance = task.importance;
    return v;
}

void TaskBlock::clear() {
    entries_.clear();
    texts_.clear();
}

void TaskBlock::reserve(size_t tasks, size_t characters) {
    entries_.reserve(tasks);
    texts_.reserve(characters);
}

bool TaskBlock::Add(LONG oid, std::u16string_view subject, std::u16string_view categories, std::u16string_view note,
                    const std::optional<DATE>& due, const std::optional<DATE>& start,
                    const std::optional<DATE>& reminder, bool reminderSet, bool complete,
                    const std::optional<DATE>& completed, LONG importance) {
    constexpr size_t kLimit = std::numeric_limits<uint32_t>::max();
    const size_t added = subject.size() + categories.size() + note.size();
    // The first test keeps the subtraction from wrapping, and comparing with the room left avoids
    // a sum that could overflow. With 4,294,967,290 characters held, five more fit and six are
    // refused.
    if (texts_.size() > kLimit || added > kLimit - texts_.size()) return false;
    Entry e{};
    e.due = DateForInterface(due);
    e.start = DateForInterface(start);
    e.reminder = DateForInterface(reminder);
    e.completed = DateForInterface(completed);
    e.oid = oid;
    e.importance = importance;
    // Taken before the texts are appended, so it is where the subject will begin. In an empty
    // block, "Buy milk" starts at 0, its categories "Errands" at 8 and the note at 15.
    e.textAt = uint32_t(texts_.size());
    e.subjectLength = uint32_t(subject.size());
    e.categoriesLength = uint32_t(categories.size());
    e.noteLength = uint32_t(note.size());
    // The flags record which dates were present, which the plain dates above cannot tell. A task
    // with only a due date that is complete gets 1 + 32 = 33.
    e.flags = uint8_t((due ? kHasDue : 0) | (start ? kHasStart : 0) | (reminder ? kHasReminder : 0) |
                      (completed ? kHasCompleted : 0) | (reminderSet ? kReminderSet : 0) | (complete ? kComplete : 0));
    texts_.append(subject).append(categories).append(note);
    entries_.push_back(e);
    return true;
}

bool TaskBlock::Add(const TaskRecord& t) {
    return Add(t.oid, t.subject, t.categories, t.note, t.due, t.start, t.reminder, t.reminderSet, t.complete,
               t.completed, t.importance);
}

bool TaskBlock::Append(const TaskBlock& other) {
    constexpr size_t kLimit = std::numeric_limits<uint32_t>::max();
    if (texts_.size() > kLimit || other.texts_.size() > kLimit - texts_.size()) return false;
    const uint32_t base = uint32_t(texts_.size());
    texts_.append(other.texts_);
    const size_t first = entries_.size();
    entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
    // The copied offsets count from the start of the other block's texts. If this block held 100
    // characters, an offset of 20 becomes 120; entries before first already point to the right
    // place.
    for (size_t i = first; i < entries_.size(); ++i) entries_[i].textAt += base;
    return true;
}

std::u16string_view TaskBlock::Subject(size_t index) const {
    const Entry& e = entries_[index];
    return std::u16string_view(texts_).substr(e.textAt, e.subjectLength);
}

std::u16string_view TaskBlock::Categories(size_t index) const {
    const Entry& e = entries_[index];
    // For empty categories and note at the very end of the block the start equals the string's
    // size, which substr allows, giving an empty view.
    return std::u16string_view(texts_).substr(size_t(e.textAt) + e.subjectLength, e.categoriesLength);
}

TaskView TaskBlock::View(size_t index) const {
    const Entry& e = entries_[index];
    const std::u16string_view texts(texts_);
    TaskView v;
    v.oid = e.oid;
    v.subject = texts.substr(e.textAt, e.subjectLength);
    v.categories = texts.substr(size_t(e.textAt) + e.subjectLength, e.categoriesLength);
    v.note = texts.substr(size_t(e.textAt) + e.subjectLength + e.categoriesLength, e.noteLength);
    v.due = e.due;
    v.start = e.start;
    v.reminder = e.reminder;
    v.completed = e.completed;
    v.hasCompleted = (e.flags & kHasCompleted) != 0;
    v.reminderSet = (e.flags & kReminderSet) != 0;
    v.complete = (e.flags & kComplete) != 0;
    v.importance = e.importance;
    return v;
}

TaskRecord TaskBlock::Record(size_t index) const {
    const Entry& e = entries_[index];
    const TaskView v = View(index);
    TaskRecord t;
    t.oid = e.oid;
    // Assigning a view copies its characters, so the record stays valid when the block changes.
    t.subject = v.subject;
    t.categories = v.categories;
    t.note = v.note;
    // The flag decides, not the value, so a missing date comes back as no value rather than as
    // POOM_NO_DATE.
    t.due = DateOf(e, e.due, kHasDue);
    t.start = DateOf(e, e.start, kHasStart);
    t.reminder = DateOf(e, e.reminder, kHasReminder);
    t.reminderSet = v.reminderSet;
    t.complete = v.complete;
    t.completed = DateOf(e, e.completed, kHasCompleted);
    t.importance = e.importance;
    return t;
}

}  // namespace dev
