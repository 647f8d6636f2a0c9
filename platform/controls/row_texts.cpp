// The list view's pool of row texts.
#include "controls/row_texts.h"

#include <algorithm>
#include <cstring>

#include "kernel/unicode.h"

namespace dev {

namespace {

// Where sub-item `sub` begins in a block's joined texts.
template <class View>
size_t StartIn(View joined, size_t sub) {
    size_t at = 0;
    for (size_t k = 0; k < sub; ++k) at = joined.find(typename View::value_type(0), at) + 1;
    return at;
}

}  // namespace

// A block holds its texts end to end, each closed by a NUL: "ab", "" and "c" are stored as
// ab\0\0c\0, length 6, count 3. A block without capacity has no chunk to look into.
std::u16string_view RowTextPool::Joined(const RowTextBlock& b) const {
    if (b.capacity == 0) return std::u16string_view();
    return std::u16string_view(chunks_[b.chunk].text.get() + b.at, b.length);
}

std::string_view RowTextPool::JoinedBytes(const RowTextBlock& b) const {
    if (b.capacity == 0) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(chunks_[b.chunk].text.get() + b.at), b.length);
}

std::u16string_view RowTextPool::Wide(const RowTextBlock& b) {
    if (!Narrow(b)) return Joined(b);
    const std::string_view bytes = JoinedBytes(b);
    scratch_.resize(bytes.size());
    for (size_t k = 0; k < bytes.size(); ++k) scratch_[k] = char16_t(uint8_t(bytes[k]));
    return scratch_;
}

std::u16string_view RowTextPool::Get(const RowTextBlock& b, size_t sub) const {
    if (sub >= Count(b)) return std::u16string_view(u"", 0);
    if (!Narrow(b)) {
        const std::u16string_view joined = Joined(b);
        const size_t begin = StartIn(joined, sub);
        return joined.substr(begin, joined.find(u'\0', begin) - begin);
    }
    const std::string_view joined = JoinedBytes(b);
    const size_t begin = StartIn(joined, sub);
    const size_t end = joined.find('\0', begin);
    given_.resize(end - begin);
    for (size_t k = begin; k < end; ++k) given_[k - begin] = char16_t(uint8_t(joined[k]));
    return given_;
}

char16_t* RowTextPool::Room(RowTextBlock& b, size_t units, bool keep) {
    if (units <= b.capacity) return b.capacity > 0 ? chunks_[b.chunk].text.get() + b.at : nullptr;
    // The last block of its chunk grows where it is while the chunk has room.
    if (b.capacity > 0) {
        Chunk& c = chunks_[b.chunk];
        if (b.at + b.capacity == c.used && b.at + units <= c.size) {
            used_ += units - b.capacity;
            c.used = b.at + units;
            b.capacity = uint32_t(units);
            return c.text.get() + b.at;
        }
    }
    // Any other moves to the end of the last chunk, or of a new one.
    if (chunks_.empty() || chunks_.back().used + units > chunks_.back().size) {
        Chunk c;
        c.size = std::max(kChunkCharacters, units);
        // Left as it comes: a block's characters are written before they are read, and the
        // pages of a chunk are touched only as blocks fill it.
        c.text.reset(new char16_t[c.size]);
        chunks_.push_back(std::move(c));
    }
    Chunk& last = chunks_.back();
    char16_t* to = last.text.get() + last.used;
    if (keep && b.length > 0) std::copy_n(chunks_[b.chunk].text.get() + b.at, UnitsOf(b), to);
    left_ += b.capacity;
    b.chunk = uint32_t(chunks_.size() - 1);
    b.at = uint32_t(last.used);
    b.capacity = uint32_t(units);
    last.used += units;
    used_ += units;
    return to;
}

void RowTextPool::WriteWide(RowTextBlock& b, std::u16string_view joined) {
    char16_t* to = Room(b, joined.size(), false);
    std::copy(joined.begin(), joined.end(), to);
    b.length = uint32_t(joined.size());
    b.count &= ~RowTextBlock::kNarrow;
}

void RowTextPool::Write(RowTextBlock& b, std::u16string_view joined) {
    if (joined.empty() || !FitsInOneByte(joined)) return WriteWide(b, joined);
    char* to = reinterpret_cast<char*>(Room(b, (joined.size() + 1) / 2, false));
    NarrowToBytes(joined, reinterpret_cast<unsigned char*>(to));
    b.length = uint32_t(joined.size());
    b.count |= RowTextBlock::kNarrow;
}

void RowTextPool::AppendWide(RowTextBlock& b, size_t blanks, std::u16string_view text) {
    char16_t* to = Room(b, b.length + blanks + text.size() + 1, true) + b.length;
    std::fill_n(to, blanks, u'\0');
    std::copy(text.begin(), text.end(), to + blanks);
    to[blanks + text.size()] = u'\0';
    b.length += uint32_t(blanks + text.size() + 1);
}

// A sub-item past the last is written on at the block's end, as a row's texts come one after
// another while it is inserted: a block with no text yet, or a narrow one, stays narrow while
// the texts allow it; a character that needs two bytes makes the whole block wide.
void RowTextPool::Set(RowTextBlock& b, size_t sub, std::u16string_view text) {
    const size_t count = Count(b);
    if (sub >= count) {
        const size_t blanks = sub - count;
        if ((b.length == 0 || Narrow(b)) && FitsInOneByte(text)) {
            const size_t length = b.length + blanks + text.size() + 1;
            char* to = reinterpret_cast<char*>(Room(b, (length + 1) / 2, true)) + b.length;
            std::memset(to, 0, blanks);
            NarrowToBytes(text, reinterpret_cast<unsigned char*>(to + blanks));
            to[blanks + text.size()] = '\0';
            b.length = uint32_t(length);
            b.count = uint32_t(sub + 1) | RowTextBlock::kNarrow;
            return;
        }
        if (Narrow(b)) {
            written_.assign(Wide(b));
            WriteWide(b, written_);
        }
        AppendWide(b, blanks, text);
        b.count = uint32_t(sub + 1);
        return;
    }
    const std::u16string_view joined = Wide(b);
    const size_t begin = StartIn(joined, sub);
    const size_t end = joined.find(u'\0', begin);
    written_.assign(joined.substr(0, begin)).append(text).append(joined.substr(end));
    Write(b, written_);
}

void RowTextPool::InsertEmpty(RowTextBlock& b, size_t at) {
    if (at >= Count(b)) return;
    const std::u16string_view joined = Wide(b);
    const size_t begin = StartIn(joined, at);
    written_.assign(joined.substr(0, begin)).append(1, u'\0').append(joined.substr(begin));
    Write(b, written_);
    b.count = (b.count & RowTextBlock::kNarrow) | uint32_t(Count(b) + 1);
}

void RowTextPool::Erase(RowTextBlock& b, size_t at) {
    if (at >= Count(b)) return;
    const std::u16string_view joined = Wide(b);
    const size_t begin = StartIn(joined, at);
    const size_t end = joined.find(u'\0', begin) + 1;
    written_.assign(joined.substr(0, begin)).append(joined.substr(end));
    Write(b, written_);
    b.count = (b.count & RowTextBlock::kNarrow) | uint32_t(Count(b) - 1);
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

RowTextBlock RowTextPool::Copy(const RowTextPool& from, const RowTextBlock& b) {
    RowTextBlock copy;
    if (b.length > 0 && Narrow(b)) {
        const std::string_view bytes = from.JoinedBytes(b);
        std::memcpy(Room(copy, (bytes.size() + 1) / 2, false), bytes.data(), bytes.size());
        copy.length = uint32_t(bytes.size());
    } else if (b.length > 0) {
        WriteWide(copy, from.Joined(b));
    }
    copy.count = b.count;
    return copy;
}

}  // namespace dev
