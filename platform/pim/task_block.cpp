/*
 * Keeps many tasks in little memory: a small fixed entry for each, one shared run of text, and a
 * side table for values few tasks need. Filling goes through Add and Append, which write at the
 * end; Put and Remove then change single tasks by binary search, so the entries must by then stand
 * in ascending oid order. Replaced and removed tasks leave their texts and rare values behind,
 * counted until packing drops them. Put and Remove also note what they changed under a lineage,
 * which bulk filling ends. View reads a task in place, and Record makes a full copy.
 */
#include "pim/task_block.h"

#include <sys/mman.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kernel/unicode.h"

namespace dev {

// The texts are borrowed from the record, which must outlive the view and stay unchanged. Dates
// become plain DATEs here, so whether the task has a completion date is carried separately.
TaskView ViewOf(const TaskRecord& task) {
    TaskView v;
    v.oid = task.oid;
    v.subject = std::u16string_view(task.subject);
    v.categories = std::u16string_view(task.categories);
    v.note = std::u16string_view(task.note);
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

// The counts of what was left must go back to 0 with the contents: packing subtracts them from the
// sizes to reserve room.
void TaskBlock::clear() {
    EndLineage();
    entries_.clear();
    texts_.clear();
    textsLeft_ = 0;
    rare_.clear();
    rareLeft_ = 0;
}

namespace {

// A fill reads the entries and texts in its own order, which leaps about the block: in pages of
// 2 MiB, where the system gives them, a million tasks take a few dozen translations rather than
// tens of thousands, and the leaps miss the processor's translation cache far less often. Only
// the pages wholly inside the room reserved are asked for, and none is touched before it is used.
void AskForLargePages(const void* begin, size_t bytes) {
    constexpr uintptr_t kLargePage = 2 * 1024 * 1024;
    // The start is rounded up and the end down, to stay within the room. For 6 MiB beginning at 3
    // MiB, the range asked for is 4 to 8 MiB; for 2 MiB beginning there, both round to 4 MiB and
    // nothing is asked.
    const uintptr_t first = (uintptr_t(begin) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (uintptr_t(begin) + bytes) & ~(kLargePage - 1);
    // The result is ignored because this is only advice: if it is refused, the block works the
    // same on ordinary pages.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Whether the text can be kept one byte a character.
bool FitsOneByte(const TaskText& text) { return text.oneByte() || FitsInOneByte(text.Units()); }

// A one-byte text goes two characters a unit, the first in the unit's first byte; an odd
// length leaves the last unit's second byte 0.
void AppendText(std::u16string& texts, const TaskText& text, bool oneByte) {
    if (!oneByte) {
        texts.append(text.Units());
        return;
    }
    const size_t at = texts.size();
    // Five characters take (5 + 1) / 2 = 3 units, of which the sixth byte is the spare one.
    texts.resize(at + (text.size() + 1) / 2);  // an odd length's last byte stays 0
    unsigned char* out = reinterpret_cast<unsigned char*>(texts.data() + at);
    if (text.oneByte()) {
        if (!text.empty()) std::memcpy(out, text.Bytes().data(), text.size());
        return;
    }
    // Narrowing loses nothing here, since oneByte was set only after FitsOneByte had looked at the
    // whole text.
    NarrowToBytes(text.Units(), out);
}

}  // namespace

// Writes exactly length_ units and no terminator, so the caller must have room for that many.
void TaskText::CopyTo(char16_t* out) const {
    if (length_ == 0) return;
    if (!oneByte_) {
        std::memcpy(out, at_, length_ * sizeof(char16_t));
        return;
    }
    const unsigned char* in = static_cast<const unsigned char*>(at_);
    size_t i = 0;
#ifdef __SSE2__
    // Interleaving eight bytes with zeros widens them to eight units at once. A text of 19
    // characters takes two rounds, and the loop below does the last 3; without SSE2 that loop does
    // them all.
    for (; i + 8 <= length_; i += 8) {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(eight, _mm_setzero_si128()));
    }
#endif
    for (; i < length_; ++i) out[i] = char16_t(in[i]);
}

std::u16string TaskText::Wide() const {
    std::u16string wide(length_, u'\0');
    CopyTo(wide.data());
    return wide;
}

// Equality is of characters, not of storage: a text kept one byte a character equals the same text
// kept in two.
bool operator==(const TaskText& a, const TaskText& b) {
    if (a.length_ != b.length_) return false;
    // Empty texts are settled before memcmp, which must not be given a null pointer even for no
    // bytes.
    if (a.length_ == 0) return true;
    if (a.oneByte_ == b.oneByte_)
        return std::memcmp(a.at_, b.at_, a.length_ * (a.oneByte_ ? 1 : sizeof(char16_t))) == 0;
    for (size_t i = 0; i < a.length_; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The advice covers the capacity actually obtained, which may exceed what was asked for, and is
// given before filling so that the pages can be large when first touched. The characters are
// counted in two-byte units, so one-byte texts need about half as many.
void TaskBlock::reserve(size_t tasks, size_t characters) {
    entries_.reserve(tasks);
    texts_.reserve(characters);
    AskForLargePages(entries_.data(), entries_.capacity() * sizeof(Entry));
    AskForLargePages(texts_.data(), texts_.capacity() * sizeof(char16_t));
}

// Adds at the end whatever the oid, so a caller that will use IndexOf, Put or Remove has to add in
// ascending oid order. The lineage ends even when the task is then refused.
bool TaskBlock::Add(LONG oid, const TaskText& subject, const TaskText& categories, const TaskText& note,
                    const std::optional<DATE>& due, const std::optional<DATE>& start,
                    const std::optional<DATE>& reminder, bool reminderSet, bool complete,
                    const std::optional<DATE>& completed, LONG importance) {
    if (lineage_.id != 0) EndLineage();
    return AddEntry(oid, subject, categories, note, due, start, reminder, reminderSet, complete, completed, importance);
}

// Every limit is checked before anything is written, so a refusal leaves the block as it was. It
// leaves the lineage alone, which lets Put note the change itself. The texts passed must not lie
// in this block's own texts_, which may move as it grows.
bool TaskBlock::AddEntry(LONG oid, const TaskText& subject, const TaskText& categories, const TaskText& note,
                         const std::optional<DATE>& due, const std::optional<DATE>& start,
                         const std::optional<DATE>& reminder, bool reminderSet, bool complete,
                         const std::optional<DATE>& completed, LONG importance) {
    constexpr size_t kLimit = std::numeric_limits<uint32_t>::max();
    const bool subjectOneByte = FitsOneByte(subject), categoriesOneByte = FitsOneByte(categories),
               noteOneByte = FitsOneByte(note);
    const size_t added = UnitsOf(subject.size(), subjectOneByte) + UnitsOf(categories.size(), categoriesOneByte) +
                         UnitsOf(note.size(), noteOneByte);
    // Offsets into the texts are 32 bits wide. Testing the present size first keeps the
    // subtraction from wrapping below zero.
    if (texts_.size() > kLimit || added > kLimit - texts_.size()) return false;
    // kLengthInRare itself is the mark that the real length is in the rare values, so a text of
    // exactly that length goes there too.
    auto shortLength = [](size_t length) { return length < kLengthInRare ? uint16_t(length) : kLengthInRare; };
    const bool smallImportance = importance >= 0 && importance < kImportanceInRare;
    const bool hasRare = start || reminder || completed || subject.size() >= kLengthInRare ||
                         categories.size() >= kLengthInRare || note.size() >= kLengthInRare || !smallImportance;
    // A rare task also needs units for its index in the texts, so these are counted against the
    // same limit.
    if (hasRare && (rare_.size() > std::numeric_limits<uint32_t>::max() || kRareIndexUnits > kLimit - texts_.size() - added))
        return false;
    Entry e{};
    e.due = DateForInterface(due);
    e.oid = oid;
    e.textAt = uint32_t(texts_.size());
    e.subjectLength = shortLength(subject.size());
    e.categoriesLength = shortLength(categories.size());
    e.noteLength = shortLength(note.size());
    e.flags = uint8_t((due ? kHasDue : 0) | (start ? kHasStart : 0) | (reminder ? kHasReminder : 0) |
                      (completed ? kHasCompleted : 0) | (reminderSet ? kReminderSet : 0) | (complete ? kComplete : 0) |
                      (hasRare ? kHasRare : 0));
    e.more = uint8_t((subjectOneByte ? kSubjectOneByte : 0) | (categoriesOneByte ? kCategoriesOneByte : 0) |
                     (noteOneByte ? kNoteOneByte : 0) |
                     ((smallImportance ? uint8_t(importance) : uint8_t(kImportanceInRare)) << kImportanceShift));
    if (hasRare) {
        // The index units come first, at textAt, with the subject after them. They are appended
        // before SetRareIndex so that there is room to write the index.
        texts_.append(kRareIndexUnits, u'\0');
        SetRareIndex(e, uint32_t(rare_.size()));
        rare_.push_back({DateForInterface(start), DateForInterface(reminder), DateForInterface(completed),
                         uint32_t(subject.size()), uint32_t(categories.size()), uint32_t(note.size()), importance});
    }
    AppendText(texts_, subject, subjectOneByte);
    AppendText(texts_, categories, categoriesOneByte);
    AppendText(texts_, note, noteOneByte);
    entries_.push_back(e);
    return true;
}

bool TaskBlock::Add(const TaskRecord& t) {
    if (lineage_.id != 0) EndLineage();
    return AddEntry(t);
}

bool TaskBlock::AddEntry(const TaskRecord& t) {
    return AddEntry(t.oid, std::u16string_view(t.subject), std::u16string_view(t.categories), std::u16string_view(t.note), t.due, t.start, t.reminder, t.reminderSet, t.complete,
               t.completed, t.importance);
}

// Takes the other block whole, including the texts and rare values it had left, so its counts of
// those are added too. The entries are not merged: oid order holds only if the other's oids all
// follow this block's.
bool TaskBlock::Append(const TaskBlock& other) {
    EndLineage();
    constexpr size_t kLimit = std::numeric_limits<uint32_t>::max();
    if (texts_.size() > kLimit || other.texts_.size() > kLimit - texts_.size()) return false;
    if (other.rare_.size() > std::numeric_limits<uint32_t>::max() - rare_.size()) return false;
    const uint32_t base = uint32_t(texts_.size()), rareBase = uint32_t(rare_.size());
    texts_.append(other.texts_);
    rare_.insert(rare_.end(), other.rare_.begin(), other.rare_.end());
    const size_t first = entries_.size();
    entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
    for (size_t i = first; i < entries_.size(); ++i) {
        // The offset is moved first, because the rare index is then found through it. With 5 rare
        // values already here, the other block's index 2 becomes 7.
        entries_[i].textAt += base;
        if (entries_[i].flags & kHasRare) SetRareIndex(entries_[i], RareIndex(entries_[i]) + rareBase);
    }
    textsLeft_ += other.textsLeft_;
    rareLeft_ += other.rareLeft_;
    return true;
}

// Gives the place of the oid or, when it is absent, the place where it belongs, which is the size
// when all oids are smaller. Callers must therefore compare the oid found there.
size_t TaskBlock::IndexOf(LONG oid) const {
    return size_t(std::lower_bound(entries_.begin(), entries_.end(), oid,
                                   [](const Entry& e, LONG key) { return e.oid < key; }) -
                  entries_.begin());
}

// Add writes the task at the end, and it is then moved to its place: one move of the entries
// after it, the same as an insertion.
bool TaskBlock::Put(const TaskRecord& task) {
    // The place is found before AddEntry puts the new entry at the end, out of order. With oids 3,
    // 5 and 9, putting 7 gives place 2.
    const size_t at = IndexOf(task.oid);
    const bool replaces = at < entries_.size() && entries_[at].oid == task.oid;
    if (!AddEntry(task)) return false;
    const Entry added = entries_.back();
    entries_.pop_back();
    if (replaces) {
        Leave(entries_[at]);
        entries_[at] = added;
    } else {
        entries_.insert(entries_.begin() + ptrdiff_t(at), added);
    }
    NoteChange(at, replaces ? Change::Replaced : Change::Inserted);
    // Packing waits until the new entry is in its place, since it keeps only what the entries
    // refer to.
    PackTextsWhenMostlyLeft();
    PackRareValuesWhenMostlyLeft();
    return true;
}

// An oid the block does not hold changes nothing and is not noted.
void TaskBlock::Remove(LONG oid) {
    const size_t at = IndexOf(oid);
    if (at >= entries_.size() || entries_[at].oid != oid) return;
    Leave(entries_[at]);
    entries_.erase(entries_.begin() + ptrdiff_t(at));
    NoteChange(at, Change::Removed);
    PackTextsWhenMostlyLeft();
    PackRareValuesWhenMostlyLeft();
}

namespace {
// Lineages are handed out once each, from any thread (a read in two fills blocks side by side).
std::atomic<uint64_t> lastLineage{0};
// Past this many changes a lineage ends: an order is then made again rather than brought up to date.
constexpr size_t kMostChangesNoted = 4096;
}  // namespace

// Only uniqueness matters, so relaxed order is enough. The 1 added makes the first id 1, as 0
// stands for no lineage.
void TaskBlock::StartChanges() {
    lineage_.id = lastLineage.fetch_add(1, std::memory_order_relaxed) + 1;
    changes_.clear();
}

// Each index is the place at the time of that change, so changes have to be followed in order: two
// removals at index 2 took out what were first the tasks at 2 and 3.
void TaskBlock::NoteChange(size_t index, Change::Kind kind) {
    if (lineage_.id == 0) return;
    if (changes_.size() >= kMostChangesNoted) return EndLineage();
    changes_.push_back({uint32_t(index), kind});
}

// Only counts; it needs the old entry, so it is called before that entry is overwritten or erased.
void TaskBlock::Leave(const Entry& e) {
    textsLeft_ += TextsOf(e);
    if (e.flags & kHasRare) ++rareLeft_;
}

// The same for the rare values: once most are left, those in use are copied in the tasks' order.
void TaskBlock::PackRareValuesWhenMostlyLeft() {
    constexpr size_t kLeastLeftToPack = 1024;
    // At least half must be left as well: 1500 of 3000 are packed, 1500 of 3001 are not.
    if (rareLeft_ < kLeastLeftToPack || rareLeft_ * 2 < rare_.size()) return;
    std::vector<RareValues> packed;
    packed.reserve(rare_.size() - rareLeft_);
    for (Entry& e : entries_) {
        if (!(e.flags & kHasRare)) continue;
        packed.push_back(rare_[RareIndex(e)]);
        SetRareIndex(e, uint32_t(packed.size() - 1));
    }
    rare_ = std::move(packed);
    rareLeft_ = 0;
}

// Texts left by replaced and removed tasks are dropped once they outweigh the rest (and are more
// than a little): each task's texts copied to a new block of texts, in the tasks' order.
void TaskBlock::PackTextsWhenMostlyLeft() {
    constexpr size_t kLeastLeftToPack = 64 * 1024;
    if (textsLeft_ < kLeastLeftToPack || textsLeft_ * 2 < texts_.size()) return;
    std::u16string packed;
    packed.reserve(texts_.size() - textsLeft_);
    for (Entry& e : entries_) {
        const size_t at = packed.size();
        // A task's units are copied as one run, so its texts keep their places relative to textAt
        // and any rare index goes along.
        packed.append(texts_, e.textAt, TextsOf(e));
        e.textAt = uint32_t(at);
    }
    texts_ = std::move(packed);
    textsLeft_ = 0;
}

// Only the start of a task's texts is stored, and the rest follows from the lengths: a one-byte
// subject of 5 characters at 100 puts the categories at 103. The texts are borrowed, so a change
// to the block may leave the view's texts dangling. The index must be below the number of tasks.
TaskView TaskBlock::View(size_t index) const {
    const Entry& e = entries_[index];
    const size_t subjectLength = SubjectLength(e);
    const size_t categoriesAt = SubjectAt(e) + UnitsOf(subjectLength, e.more & kSubjectOneByte);
    const size_t categoriesLength = CategoriesLength(e);
    const size_t noteAt = categoriesAt + UnitsOf(categoriesLength, e.more & kCategoriesOneByte);
    TaskView v;
    v.oid = e.oid;
    v.subject = TextAt(SubjectAt(e), subjectLength, e.more & kSubjectOneByte);
    v.categories = TextAt(categoriesAt, categoriesLength, e.more & kCategoriesOneByte);
    v.note = TextAt(noteAt, NoteLength(e), e.more & kNoteOneByte);
    v.due = e.due;
    const RareValues& rare = Rare(e);
    v.start = rare.start;
    v.reminder = rare.reminder;
    v.completed = rare.completed;
    v.hasCompleted = (e.flags & kHasCompleted) != 0;
    v.reminderSet = (e.flags & kReminderSet) != 0;
    v.complete = (e.flags & kComplete) != 0;
    v.importance = ImportanceOf(e);
    return v;
}

TaskRecord TaskBlock::Record(size_t index) const {
    const Entry& e = entries_[index];
    const TaskView v = View(index);
    TaskRecord t;
    t.oid = e.oid;
    t.subject = v.subject.Wide();
    t.categories = v.categories.Wide();
    t.note = v.note.Wide();
    // The flag, not the value, decides whether a date is there, so a missing date comes back as
    // missing.
    t.due = DateOf(e, e.due, kHasDue);
    const RareValues& rare = Rare(e);
    t.start = DateOf(e, rare.start, kHasStart);
    t.reminder = DateOf(e, rare.reminder, kHasReminder);
    t.reminderSet = v.reminderSet;
    t.complete = v.complete;
    t.completed = DateOf(e, rare.completed, kHasCompleted);
    t.importance = ImportanceOf(e);
    return t;
}

}  // namespace dev
