// The tasks of a large file, packed: each task's fields and texts one after another in blocks of
// about a megabyte, so that a file's hundred thousand tasks take about the size of their texts
// while they wait to be written to the store, with no room left over in each task's own strings
// and no growing buffer copied to a larger one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pim/task_record.h"

namespace dev {

class PackedTasks {
public:
    // The size of a block; a task larger than that gets a block of its own.
    static constexpr size_t kChunkBytes = size_t(1) << 20;

    PackedTasks() = default;
    PackedTasks(PackedTasks&&) = default;
    PackedTasks& operator=(PackedTasks&&) = default;

    // Room for the places of that many tasks.
    void Reserve(size_t tasks) { at_.reserve(tasks); }
    // Adds the task at the end, exactly as it is.
    void Add(const TaskRecord& task);
    size_t size() const { return at_.size(); }
    bool empty() const { return at_.empty(); }
    // Every task let go, and the room with them.
    void Clear();

    // Task i as it was added (with its text as last replaced).
    TaskRecord At(size_t i) const;
    std::string_view UidAt(size_t i) const;
    std::string_view IcalAt(size_t i) const;
    // Task i's iCalendar text from now on (the others stay packed as they are).
    void ReplaceIcal(size_t i, std::string ical);
    // Every task as a record, in order; each block is let go once its last task is taken, so
    // that the tasks are not held twice over. Leaves this empty.
    std::vector<TaskRecord> TakeAll();

private:
    struct Place {
        uint32_t chunk;
        uint32_t offset;
    };
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        size_t used = 0, room = 0;
    };
    const char* Record(size_t i) const;
    char* RoomFor(size_t bytes, Place& place);

    std::vector<Chunk> chunks_;
    size_t open_ = SIZE_MAX;   // the block that tasks are added to; SIZE_MAX before the first
    std::vector<Place> at_;    // where each task begins
    std::map<size_t, std::string> replacedIcal_;  // the texts replaced, by task
    std::string scratch_;      // the task being packed, before it is copied to its block
};

}  // namespace dev
