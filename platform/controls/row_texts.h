// The list view's texts: each row's sub-item texts in one block (each text followed by a 0, in
// sub-item order; a text given to the list ends at its first 0, so none holds one), and every
// block in chunks the list owns. A block whose characters are all below U+0100 (as a list's
// texts mostly are) keeps them one byte each, two to a unit of its chunk: half the room. A list of many rows so makes no allocation a row and keeps no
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
    uint32_t at = 0;        // units (two bytes each) from the chunk's start
    uint32_t length = 0;    // characters used, every 0 included
    uint32_t capacity = 0;  // units the block may hold where it is
    uint32_t count = 0;     // sub-items kept (those past the last are ""), and kNarrow
    static constexpr uint32_t kNarrow = 0x80000000u;  // one byte a character
};

class RowTextPool {
public:
    size_t Count(const RowTextBlock& b) const { return b.count & ~RowTextBlock::kNarrow; }
    // The text of a narrow block is given in the pool's own buffer: it holds until the next Get.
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
    bool Crowded() const { return left_ > kLeastRoomToPack && left_ > used_ - left_; }
    // A copy of the block `b` of `from` in this pool, the last one made.
    RowTextBlock Copy(const RowTextPool& from, const RowTextBlock& b);

private:
    static bool Narrow(const RowTextBlock& b) { return (b.count & RowTextBlock::kNarrow) != 0; }
    static size_t UnitsOf(const RowTextBlock& b) { return Narrow(b) ? (size_t(b.length) + 1) / 2 : b.length; }
    std::u16string_view Joined(const RowTextBlock& b) const;
    std::string_view JoinedBytes(const RowTextBlock& b) const;
    // The block's texts as two-byte characters: its own, or a copy in scratch_.
    std::u16string_view Wide(const RowTextBlock& b);
    // Makes the block hold `units` where it is or at the end, its content kept when `keep` (a
    // block that is written whole next needs no copy); gives the block's first unit.
    char16_t* Room(RowTextBlock& b, size_t units, bool keep);
    // Writes the block's texts whole: narrow when every character allows it.
    void Write(RowTextBlock& b, std::u16string_view joined);
    void WriteWide(RowTextBlock& b, std::u16string_view joined);
    void AppendWide(RowTextBlock& b, size_t blanks, std::u16string_view text);

    // Units a chunk holds: 64 KB; room left below a chunk's is never worth packing.
    static constexpr size_t kChunkCharacters = 32 * 1024;
    static constexpr size_t kLeastRoomToPack = kChunkCharacters;

    struct Chunk {
        std::unique_ptr<char16_t[]> text;
        size_t size = 0;
        size_t used = 0;
    };
    std::vector<Chunk> chunks_;
    size_t used_ = 0;  // units of all chunks in blocks, moved and freed ones included
    size_t left_ = 0;  // units of moved and freed blocks
    std::u16string scratch_, written_;
    mutable std::u16string given_;  // what Get gave of a narrow block
};

}  // namespace dev
