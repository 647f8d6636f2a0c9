// The list view's texts: each row's sub-item texts in one block (each text followed by a 0, in
// sub-item order; a text given to the list ends at its first 0, so none holds one), and every
// block in chunks the list owns. A list of many rows so makes no allocation a row and keeps no
// room it does not use: a block grows in place while it is the last one of its chunk, as a row
// that was just inserted is while its sub-items are set; any other block that grows moves to
// the end, and the room it leaves is counted until the list packs its blocks again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dev {

// Where one row's texts are; a row without texts has an empty block.
struct RowTextBlock {
    uint32_t chunk = 0;
    uint32_t at = 0;        // characters from the chunk's start
    uint32_t length = 0;    // characters used, every 0 included
    uint32_t capacity = 0;  // characters the block may hold where it is
    uint32_t count = 0;     // sub-items kept; those past the last are ""
};

class RowTextPool {
public:
    size_t Count(const RowTextBlock& b) const { return b.count; }
    std::u16string_view Get(const RowTextBlock& b, size_t sub) const;
    // Sets a sub-item's text; sub-items between the last kept and it become "".
    void Set(RowTextBlock& b, size_t sub, std::u16string_view text);
    // A new empty sub-item at `at`, moving those from `at` on one place on.
    void InsertEmpty(RowTextBlock& b, size_t at);
    void Erase(RowTextBlock& b, size_t at);
    // The row goes: its room is counted as left.
    void Free(RowTextBlock& b);
    void Clear();

    // True when the room left by moved and freed blocks is more than the blocks use: the list
    // then packs them (Pack).
    bool Crowded() const;
    // A copy of the block `b` of `from` in this pool, the last one made.
    RowTextBlock Copy(const RowTextPool& from, const RowTextBlock& b);

private:
    std::u16string_view Joined(const RowTextBlock& b) const;
    static size_t Start(std::u16string_view joined, size_t sub);
    // Makes the block hold `length` characters where it is or at the end, its content kept when
    // `keep` (a block that is written whole next needs no copy); gives the block's first character.
    char16_t* Room(RowTextBlock& b, size_t length, bool keep);
    void Write(RowTextBlock& b, std::u16string_view joined);

    struct Chunk {
        std::unique_ptr<char16_t[]> text;
        size_t size = 0;
        size_t used = 0;
    };
    std::vector<Chunk> chunks_;
    size_t used_ = 0;  // characters of all chunks in blocks, moved and freed ones included
    size_t left_ = 0;  // characters of moved and freed blocks
    std::u16string scratch_;
};

}  // namespace dev
