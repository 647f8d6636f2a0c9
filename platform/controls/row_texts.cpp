// The list view's pool of row texts.
#include "controls/row_texts.h"

#include <algorithm>

namespace dev {

namespace {

// Characters a chunk holds: 64 KB.
constexpr size_t kChunkCharacters = 32 * 1024;
// Room left below this is never worth packing.
constexpr size_t kLeastRoomToPack = 64 * 1024;

}  // namespace

// A block holds its texts end to end, each closed by a NUL: "ab", "" and "c" are stored as
// ab\0\0c\0, length 6, count 3. A block without capacity has no chunk to look into.
std::u16string_view RowTextPool::Joined(const RowTextBlock& b) const {
    if (b.capacity == 0) return std::u16string_view();
    return std::u16string_view(chunks_[b.chunk].text.get() + b.at, b.length);
}

// Skips one NUL for each text before sub; in ab\0c\0 text 1 starts at 3. The caller must check sub
// against the count first, as a failed find would wrap round to 0.
size_t RowTextPool::Start(std::u16string_view joined, size_t sub) {
    size_t at = 0;
    for (size_t k = 0; k < sub; ++k) at = joined.find(u'\0', at) + 1;
    return at;
}

// A missing text reads as empty. The view points into the pool, so a later change to the block or
// Clear can spoil it.
std::u16string_view RowTextPool::Get(const RowTextBlock& b, size_t sub) const {
    if (sub >= b.count) return std::u16string_view(u"", 0);
    const std::u16string_view joined = Joined(b);
    const size_t begin = Start(joined, sub);
    return joined.substr(begin, joined.find(u'\0', begin) - begin);
}

// Sets place and capacity only; length and count are the caller's to update. Null comes back only
// when nothing is asked of a block that has nothing.
char16_t* RowTextPool::Room(RowTextBlock& b, size_t length, bool keep) {
    if (length <= b.capacity) return b.capacity > 0 ? chunks_[b.chunk].text.get() + b.at : nullptr;
    // The last block of its chunk grows where it is while the chunk has room.
    if (b.capacity > 0) {
        Chunk& c = chunks_[b.chunk];
        // For example, a block at 100 with capacity 20 in a chunk used up to 120 grows to 30 by
        // moving that mark to 130.
        if (b.at + b.capacity == c.used && b.at + length <= c.size) {
            used_ += length - b.capacity;
            c.used = b.at + length;
            b.capacity = uint32_t(length);
            return c.text.get() + b.at;
        }
    }
    // Any other moves to the end of the last chunk, or of a new one.
    if (chunks_.empty() || chunks_.back().used + length > chunks_.back().size) {
        Chunk c;
        c.size = std::max(kChunkCharacters, length);
        // Left as it comes: a block's characters are written before they are read, and the
        // pages of a chunk are touched only as blocks fill it.
        c.text.reset(new char16_t[c.size]);
        chunks_.push_back(std::move(c));
    }
    Chunk& last = chunks_.back();
    char16_t* to = last.text.get() + last.used;
    // Must come before the block's chunk and position are overwritten, as they still lead to the
    // old characters.
    if (keep && b.length > 0) std::copy_n(chunks_[b.chunk].text.get() + b.at, b.length, to);
    left_ += b.capacity;
    b.chunk = uint32_t(chunks_.size() - 1);
    b.at = uint32_t(last.used);
    b.capacity = uint32_t(length);
    last.used += length;
    used_ += length;
    return to;
}

// The text must not lie in this block, which may be overwritten in place; the editing methods
// build it in scratch_ first.
void RowTextPool::Write(RowTextBlock& b, std::u16string_view joined) {
    char16_t* to = Room(b, joined.size(), false);
    std::copy(joined.begin(), joined.end(), to);
    b.length = uint32_t(joined.size());
}

void RowTextPool::Set(RowTextBlock& b, size_t sub, std::u16string_view text) {
    if (sub >= b.count) {
        // Gaps become empty texts: setting text 3 to "x" in ab\0 adds two blanks and gives
        // ab\0\0\0x\0, length 7, count 4.
        const size_t blanks = sub - b.count;
        char16_t* to = Room(b, b.length + blanks + text.size() + 1, true) + b.length;
        std::fill_n(to, blanks, u'\0');
        std::copy(text.begin(), text.end(), to + blanks);
        to[blanks + text.size()] = u'\0';
        b.length += uint32_t(blanks + text.size() + 1);
        b.count = uint32_t(sub + 1);
        return;
    }
    const std::u16string_view joined = Joined(b);
    const size_t begin = Start(joined, sub);
    const size_t end = joined.find(u'\0', begin);
    scratch_.assign(joined.substr(0, begin)).append(text).append(joined.substr(end));
    Write(b, scratch_);
}

void RowTextPool::InsertEmpty(RowTextBlock& b, size_t at) {
    // Nothing to shift: texts past the count already read as empty.
    if (at >= b.count) return;
    const std::u16string_view joined = Joined(b);
    const size_t begin = Start(joined, at);
    scratch_.assign(joined.substr(0, begin)).append(1, u'\0').append(joined.substr(begin));
    Write(b, scratch_);
    ++b.count;
}

void RowTextPool::Erase(RowTextBlock& b, size_t at) {
    if (at >= b.count) return;
    const std::u16string_view joined = Joined(b);
    const size_t begin = Start(joined, at);
    // One past the NUL, so the text goes together with its terminator.
    const size_t end = joined.find(u'\0', begin) + 1;
    scratch_.assign(joined.substr(0, begin)).append(joined.substr(end));
    Write(b, scratch_);
    --b.count;
}

void RowTextPool::Free(RowTextBlock& b) {
    // The characters are only counted as left behind; the chunk does not reuse them.
    left_ += b.capacity;
    b = RowTextBlock{};
}

// Blocks handed out earlier now point at nothing, so their owners must reset them.
void RowTextPool::Clear() {
    chunks_.clear();
    used_ = 0;
    left_ = 0;
}

// used_ includes what was left behind, so this asks for more waste than live text: 110,000 left of
// 200,000 used is crowded, 90,000 is not.
bool RowTextPool::Crowded() const { return left_ > kLeastRoomToPack && left_ > used_ - left_; }

// The copy's capacity is just its length, so slack from earlier edits is not carried over.
RowTextBlock RowTextPool::Copy(const RowTextPool& from, const RowTextBlock& b) {
    RowTextBlock copy;
    if (b.length > 0) Write(copy, from.Joined(b));
    copy.count = b.count;
    return copy;
}

}  // namespace dev
