// Every task of the folder as read at one moment, kept compact: one fixed-size entry per task
// and every text in one block, one task's texts after another, each text one byte a character
// when all its characters are below U+0100. A fill walks the tasks in an order of its own; with
// the entries small and the texts packed, 100,000 tasks stay a few megabytes rather than a heap
// of separate strings.
#pragma once
#include <pimstore.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pim/task_record.h"

namespace dev {

// One text of a task, read in place: one byte a character (each byte the character's code) or
// UTF-16. The block keeps a text in one byte a character exactly when every character is below
// U+0100, so equal texts of one block are kept alike; equal texts compare equal whichever way
// each is kept.
class TaskText {
public:
    TaskText() = default;
    TaskText(std::u16string_view wide) : at_(wide.empty() ? u"" : wide.data()), length_(wide.size()) {}  // NOLINT: a view
    static TaskText OneByte(const char* at, size_t length) {
        TaskText t;
        t.at_ = at;
        t.length_ = length;
        t.oneByte_ = true;
        return t;
    }

    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    bool oneByte() const { return oneByte_; }
    char16_t operator[](size_t i) const {
        return oneByte_ ? char16_t(static_cast<const unsigned char*>(at_)[i]) : static_cast<const char16_t*>(at_)[i];
    }
    // The characters as kept: bytes of a one-byte text, units of a UTF-16 one.
    std::string_view Bytes() const { return {static_cast<const char*>(at_), oneByte_ ? length_ : 0}; }
    std::u16string_view Units() const { return {static_cast<const char16_t*>(at_), oneByte_ ? 0 : length_}; }
    // Writes the text as UTF-16 to out, which has room for size() units.
    void CopyTo(char16_t* out) const;
    std::u16string Wide() const;
    operator std::u16string() const { return Wide(); }  // NOLINT: a text is its characters

    friend bool operator==(const TaskText& a, const TaskText& b);
    friend bool operator==(const TaskText& a, std::u16string_view b) { return a == TaskText(b); }

private:
    const void* at_ = u"";
    size_t length_ = 0;
    bool oneByte_ = false;
};

struct TaskTextHash {
    // Alike for texts kept alike; the block keeps equal texts alike.
    size_t operator()(const TaskText& t) const {
        return t.oneByte() ? std::hash<std::string_view>()(t.Bytes()) : std::hash<std::u16string_view>()(t.Units());
    }
};

// One task's values as the interfaces give them: dates are plain, 1 January 4501 for no date.
struct TaskView {
    LONG oid = 0;
    TaskText subject;
    TaskText categories;
    TaskText note;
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
    // The texts may come one byte a character or as UTF-16 either way.
    bool Add(LONG oid, const TaskText& subject, const TaskText& categories, const TaskText& note,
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

    // What Put and Remove did to the block since StartChanges, in order: an order of its tasks
    // taken before them (a sorted collection's) can be brought up to date from them rather than
    // made again. Any other change to the block (a whole read, Add, Append, a copy) ends its
    // lineage.
    struct Change {
        enum Kind : uint8_t { Replaced, Inserted, Removed };
        uint32_t index;  // the entry's index when it changed; an inserted one's new index
        Kind kind;
    };
    // A lineage of its own, from now on, with no changes yet; the block's tasks stay as they are.
    void StartChanges();
    // The block's lineage, 0 while it has none; the same for a block changed only by Put and
    // Remove since StartChanges.
    uint64_t Lineage() const { return lineage_.id; }
    const std::vector<Change>& Changes() const { return changes_; }

    TaskView View(size_t index) const;
    // The task as a record of its own, to be changed and saved.
    TaskRecord Record(size_t index) const;

    LONG Oid(size_t index) const { return entries_[index].oid; }
    TaskText Subject(size_t index) const {
        const Entry& e = entries_[index];
        return TextAt(SubjectAt(e), SubjectLength(e), e.more & kSubjectOneByte);
    }
    TaskText Categories(size_t index) const {
        const Entry& e = entries_[index];
        return TextAt(SubjectAt(e) + UnitsOf(SubjectLength(e), e.more & kSubjectOneByte), CategoriesLength(e),
                      e.more & kCategoriesOneByte);
    }
    DATE Due(size_t index) const { return entries_[index].due; }
    DATE Start(size_t index) const { return Rare(entries_[index]).start; }
    bool Complete(size_t index) const { return (entries_[index].flags & kComplete) != 0; }
    LONG Importance(size_t index) const { return ImportanceOf(entries_[index]); }

    // Asks the processor to fetch a task's entry ahead of its use; and its texts, which needs
    // the entry, so it is best asked once the entry has had time to arrive.
    void PrefetchEntry(size_t index) const {
        const char* at = reinterpret_cast<const char*>(&entries_[index]);
        __builtin_prefetch(at);
        __builtin_prefetch(at + sizeof(Entry) - 1);  // an entry may run into the next line
    }
    void PrefetchTexts(size_t index) const {
        const char16_t* at = texts_.data() + SubjectAt(entries_[index]);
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
        kHasRare = 64,
    };
    enum : uint8_t {  // Entry::more: the texts kept one byte a character, and a small importance
        kSubjectOneByte = 1,
        kCategoriesOneByte = 2,
        kNoteOneByte = 4,
        kImportanceShift = 3,
        kImportanceMask = 7,         // after the shift
        kImportanceInRare = 7,       // the importance is the RareValues' one
    };
    // What few tasks have, kept apart from the entries: a task with a start, a reminder or a
    // completion date, with a text of 65,535 characters or more, or with an importance outside
    // 0..6 has one of these (kHasRare). Its texts then begin with the index of its RareValues in
    // rare_ (two units), so that an entry needs no room for it; a fill, which reads the due
    // date, the texts and the importance, finds all of them in the entry but for an importance or
    // a length too large for it.
    struct RareValues {
        DATE start = POOM_NO_DATE;  // the interface's value: POOM_NO_DATE when the task has none
        DATE reminder = POOM_NO_DATE;
        DATE completed = POOM_NO_DATE;
        uint32_t subjectLength = 0;
        uint32_t categoriesLength = 0;
        uint32_t noteLength = 0;
        LONG importance = olImportanceNormal;
    };
    static constexpr size_t kRareIndexUnits = 2;
    static constexpr uint16_t kLengthInRare = 0xFFFF;  // an entry's length: the RareValues' one
    // 24 bytes a task.
    struct Entry {
        DATE due;  // the interface's value: POOM_NO_DATE when the task has none
        LONG oid;
        uint32_t textAt;  // the unit of texts_ where the task's texts begin (the rare index first, with kHasRare)
        uint16_t subjectLength;  // in characters, or kLengthInRare
        uint16_t categoriesLength;
        uint16_t noteLength;
        uint8_t flags;  // kHasDue ...
        uint8_t more;   // kSubjectOneByte ..., and the importance
    };
    static_assert(sizeof(Entry) == 24);
    static std::optional<DATE> DateOf(const Entry& e, DATE value, uint8_t present) {
        return (e.flags & present) ? std::optional<DATE>(value) : std::nullopt;
    }
    uint32_t RareIndex(const Entry& e) const {
        uint32_t index;
        std::memcpy(&index, texts_.data() + e.textAt, sizeof index);
        return index;
    }
    void SetRareIndex(const Entry& e, uint32_t index) { std::memcpy(texts_.data() + e.textAt, &index, sizeof index); }
    const RareValues& Rare(const Entry& e) const {
        static const RareValues kNone;
        return (e.flags & kHasRare) ? rare_[RareIndex(e)] : kNone;
    }
    size_t SubjectAt(const Entry& e) const { return size_t(e.textAt) + ((e.flags & kHasRare) ? kRareIndexUnits : 0); }
    size_t SubjectLength(const Entry& e) const {
        return e.subjectLength != kLengthInRare ? e.subjectLength : Rare(e).subjectLength;
    }
    size_t CategoriesLength(const Entry& e) const {
        return e.categoriesLength != kLengthInRare ? e.categoriesLength : Rare(e).categoriesLength;
    }
    size_t NoteLength(const Entry& e) const { return e.noteLength != kLengthInRare ? e.noteLength : Rare(e).noteLength; }
    LONG ImportanceOf(const Entry& e) const {
        const uint8_t small = (e.more >> kImportanceShift) & kImportanceMask;
        return small != kImportanceInRare ? LONG(small) : Rare(e).importance;
    }

    size_t IndexOf(LONG oid) const;  // of the first task whose oid is not less than oid
    // Units of texts_ a text takes: a one-byte text two characters a unit.
    static size_t UnitsOf(size_t length, bool oneByte) { return oneByte ? (length + 1) / 2 : length; }
    size_t TextsOf(const Entry& e) const {
        return ((e.flags & kHasRare) ? kRareIndexUnits : 0) + UnitsOf(SubjectLength(e), e.more & kSubjectOneByte) +
               UnitsOf(CategoriesLength(e), e.more & kCategoriesOneByte) + UnitsOf(NoteLength(e), e.more & kNoteOneByte);
    }
    TaskText TextAt(size_t unit, size_t length, bool oneByte) const {
        if (oneByte) return TaskText::OneByte(reinterpret_cast<const char*>(texts_.data() + unit), length);
        return TaskText(std::u16string_view(texts_.data() + unit, length));
    }
    void PackTextsWhenMostlyLeft();
    void PackRareValuesWhenMostlyLeft();
    // Counts what a task's entry leaves behind when it is replaced or taken out.
    void Leave(const Entry& e);

    // A block's lineage is its own: a copy has none, a moved block takes it along.
    struct LineageId {
        uint64_t id = 0;
        LineageId() = default;
        LineageId(const LineageId&) {}
        LineageId& operator=(const LineageId&) {
            id = 0;
            return *this;
        }
        LineageId(LineageId&& other) noexcept : id(other.id) { other.id = 0; }
        LineageId& operator=(LineageId&& other) noexcept {
            id = other.id;
            other.id = 0;
            return *this;
        }
    };
    void EndLineage() {
        lineage_.id = 0;
        changes_.clear();
    }
    void NoteChange(size_t index, Change::Kind kind);
    bool AddEntry(LONG oid, const TaskText& subject, const TaskText& categories, const TaskText& note,
                  const std::optional<DATE>& due, const std::optional<DATE>& start, const std::optional<DATE>& reminder,
                  bool reminderSet, bool complete, const std::optional<DATE>& completed, LONG importance);
    bool AddEntry(const TaskRecord& task);

    LineageId lineage_;
    std::vector<Change> changes_;  // since StartChanges, while the block has a lineage
    std::vector<Entry> entries_;
    std::u16string texts_;  // UTF-16 texts, and one-byte texts two characters a unit
    std::vector<RareValues> rare_;
    size_t rareLeft_ = 0;  // of rare_, that no task uses
    size_t textsLeft_ = 0;  // units of texts_ that no task uses (Put and Remove leave them)
};

}  // namespace dev
