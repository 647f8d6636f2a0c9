// A packed task: its UID and iCalendar text first (the bytes as they are), so that the reader's
// look-ups by UID and its overrides find them without unpacking the rest; then a byte of flags
// (which dates it has, reminder set, complete), the dates it has (8 bytes each, as they are), the
// numbers (zigzag varints: oid, importance, created, modified, sequence, acknowledged, snoozed),
// and the subject, categories and note. Every length is a varint. A text of UTF-16 holds any code
// units at all, so it is never converted: it is kept one byte a unit when every unit is below
// 0x100 (the length's lowest bit clear), else two bytes a unit.
#include "pim/ical/packed_tasks.h"

#include <algorithm>
#include <cstring>

namespace dev {

namespace {

enum : uint8_t {
    kHasDue = 1,
    kHasStart = 2,
    kHasReminder = 4,
    kHasCompleted = 8,
    kReminderSet = 16,
    kComplete = 32,
};

void PutVarint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(char(uint8_t(value) | 0x80));
        value >>= 7;
    }
    out.push_back(char(uint8_t(value)));
}

void PutNumber(std::string& out, int64_t value) {
    PutVarint(out, (uint64_t(value) << 1) ^ (value < 0 ? ~uint64_t(0) : 0));
}

void PutBytes(std::string& out, std::string_view bytes) {
    PutVarint(out, bytes.size());
    out.append(bytes);
}

void PutDate(std::string& out, const std::optional<DATE>& date) {
    if (!date) return;
    char bytes[sizeof(DATE)];
    std::memcpy(bytes, &*date, sizeof bytes);
    out.append(bytes, sizeof bytes);
}

void PutText(std::string& out, const std::u16string& text) {
    const bool wide = std::any_of(text.begin(), text.end(), [](char16_t unit) { return unit >= 0x100; });
    PutVarint(out, (uint64_t(text.size()) << 1) | (wide ? 1 : 0));
    if (wide) {
        out.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
    } else {
        for (char16_t unit : text) out.push_back(char(uint8_t(unit)));
    }
}

// Reads a record that Add wrote: every length in it is its own.
class RecordReader {
public:
    explicit RecordReader(const char* at) : at_(reinterpret_cast<const uint8_t*>(at)) {}

    uint64_t Varint() {
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t byte = *at_++;
            value |= uint64_t(byte & 0x7F) << shift;
            if (byte < 0x80) return value;
        }
    }
    int64_t Number() {
        const uint64_t zigzag = Varint();
        return int64_t((zigzag >> 1) ^ (~(zigzag & 1) + 1));
    }
    uint8_t Byte() { return *at_++; }
    std::string_view Bytes() {
        const size_t size = size_t(Varint());
        const std::string_view bytes(reinterpret_cast<const char*>(at_), size);
        at_ += size;
        return bytes;
    }
    void SkipBytes() { at_ += size_t(Varint()); }
    std::optional<DATE> Date(bool present) {
        if (!present) return std::nullopt;
        DATE date;
        std::memcpy(&date, at_, sizeof date);
        at_ += sizeof date;
        return date;
    }
    std::u16string Text() {
        const uint64_t mark = Varint();
        const size_t units = size_t(mark >> 1);
        std::u16string text(units, u'\0');
        if (mark & 1) {
            std::memcpy(text.data(), at_, units * sizeof(char16_t));
            at_ += units * sizeof(char16_t);
        } else {
            for (size_t i = 0; i < units; ++i) text[i] = char16_t(at_[i]);
            at_ += units;
        }
        return text;
    }

private:
    const uint8_t* at_;
};

}  // namespace

void PackedTasks::Add(const TaskRecord& t) {
    std::string& out = scratch_;
    out.clear();
    PutBytes(out, t.uid);
    PutBytes(out, t.ical);
    out.push_back(char((t.due ? kHasDue : 0) | (t.start ? kHasStart : 0) | (t.reminder ? kHasReminder : 0) |
                       (t.completed ? kHasCompleted : 0) | (t.reminderSet ? kReminderSet : 0) |
                       (t.complete ? kComplete : 0)));
    PutDate(out, t.due);
    PutDate(out, t.start);
    PutDate(out, t.reminder);
    PutDate(out, t.completed);
    for (int64_t number : {int64_t(t.oid), int64_t(t.importance), t.created, t.modified, t.sequence,
                           t.reminderAcknowledged, t.reminderSnoozed})
        PutNumber(out, number);
    PutText(out, t.subject);
    PutText(out, t.categories);
    PutText(out, t.note);
    Place place;
    std::memcpy(RoomFor(out.size(), place), out.data(), out.size());
    at_.push_back(place);
    if (out.capacity() > kChunkBytes) std::string().swap(out);  // a huge task's room is not kept
}

// Room at the end of the open block, or a new block; a record larger than a block gets one of
// its own, and the open block stays open.
char* PackedTasks::RoomFor(size_t bytes, Place& place) {
    if (bytes > kChunkBytes) {
        chunks_.push_back({std::make_unique_for_overwrite<char[]>(bytes), bytes, bytes});
        place = {uint32_t(chunks_.size() - 1), 0};
        return chunks_.back().bytes.get();
    }
    if (open_ == SIZE_MAX || chunks_[open_].room - chunks_[open_].used < bytes) {
        chunks_.push_back({std::make_unique_for_overwrite<char[]>(kChunkBytes), 0, kChunkBytes});
        open_ = chunks_.size() - 1;
    }
    Chunk& chunk = chunks_[open_];
    place = {uint32_t(open_), uint32_t(chunk.used)};
    chunk.used += bytes;
    return chunk.bytes.get() + place.offset;
}

void PackedTasks::Clear() {
    std::vector<Chunk>().swap(chunks_);
    open_ = SIZE_MAX;
    std::vector<Place>().swap(at_);
    replacedIcal_.clear();
    std::string().swap(scratch_);
}

const char* PackedTasks::Record(size_t i) const {
    const Place place = at_.at(i);
    return chunks_[place.chunk].bytes.get() + place.offset;
}

std::string_view PackedTasks::UidAt(size_t i) const { return RecordReader(Record(i)).Bytes(); }

std::string_view PackedTasks::IcalAt(size_t i) const {
    if (!replacedIcal_.empty())
        if (auto replaced = replacedIcal_.find(i); replaced != replacedIcal_.end()) return replaced->second;
    RecordReader record(Record(i));
    record.SkipBytes();
    return record.Bytes();
}

void PackedTasks::ReplaceIcal(size_t i, std::string ical) {
    (void)at_.at(i);
    replacedIcal_[i] = std::move(ical);
}

std::vector<TaskRecord> PackedTasks::TakeAll() {
    std::vector<size_t> lastOf(chunks_.size());
    for (size_t i = 0; i < at_.size(); ++i) lastOf[at_[i].chunk] = i;
    std::vector<TaskRecord> tasks;
    tasks.reserve(at_.size());
    for (size_t i = 0; i < at_.size(); ++i) {
        tasks.push_back(At(i));
        if (lastOf[at_[i].chunk] == i) chunks_[at_[i].chunk].bytes.reset();
    }
    Clear();
    return tasks;
}

TaskRecord PackedTasks::At(size_t i) const {
    RecordReader record(Record(i));
    TaskRecord t;
    t.uid = record.Bytes();
    const std::string_view ical = record.Bytes();
    const auto replaced = replacedIcal_.empty() ? replacedIcal_.end() : replacedIcal_.find(i);
    t.ical = replaced != replacedIcal_.end() ? std::string_view(replaced->second) : ical;
    const uint8_t flags = record.Byte();
    t.due = record.Date(flags & kHasDue);
    t.start = record.Date(flags & kHasStart);
    t.reminder = record.Date(flags & kHasReminder);
    t.completed = record.Date(flags & kHasCompleted);
    t.reminderSet = (flags & kReminderSet) != 0;
    t.complete = (flags & kComplete) != 0;
    t.oid = LONG(record.Number());
    t.importance = LONG(record.Number());
    t.created = record.Number();
    t.modified = record.Number();
    t.sequence = record.Number();
    t.reminderAcknowledged = record.Number();
    t.reminderSnoozed = record.Number();
    t.subject = record.Text();
    t.categories = record.Text();
    t.note = record.Text();
    return t;
}

}  // namespace dev
