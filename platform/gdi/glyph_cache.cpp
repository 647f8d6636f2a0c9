// The glyph cache: one binary file of kept faces, checked as a whole by its checksum and each
// face by its file's stamp. Numbers are kept in the machine's own byte order; a file from a
// machine of the other order fails its mark and is not read.
#include "gdi/glyph_cache.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kernel/user_folders.h"

namespace dev {

namespace {

constexpr char kMark[] = "murrelin glyphs 1\n";
constexpr size_t kMarkSize = sizeof kMark - 1;
constexpr uint32_t kByteOrder = 0x01020304;
// Past this the file stops growing: the faces a form draws take a few kilobytes.
constexpr size_t kLargestFile = 4 * 1024 * 1024;
constexpr int kLargestBitmapSide = 4096;

// The build ids of the loaded objects that render glyphs: the one holding FreeType and the one
// holding this code (the same file when FreeType is linked in). A glyph kept by another build, or
// with another FreeType, is not used, since either may render it otherwise. Empty when an object
// carries no build id: then nothing is kept.
struct RendererSearch {
    uintptr_t code[2];
    bool found[2] = {false, false};
    std::string ids;
};

std::string BuildIdOf(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        const char* at = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
        const char* end = at + ph.p_memsz;
        while (size_t(end - at) >= sizeof(ElfW(Nhdr))) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            const size_t nameRoom = (note.n_namesz + 3) & ~size_t(3), descRoom = (note.n_descsz + 3) & ~size_t(3);
            const char* name = at + sizeof note;
            const char* desc = name + nameRoom;
            if (size_t(end - name) < nameRoom + descRoom) break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 && note.n_descsz > 0) {
                static const char kHex[] = "0123456789abcdef";
                std::string id;
                for (size_t b = 0; b < note.n_descsz; ++b) {
                    id += kHex[static_cast<unsigned char>(desc[b]) >> 4];
                    id += kHex[static_cast<unsigned char>(desc[b]) & 15];
                }
                return id;
            }
            at = desc + descRoom;
        }
    }
    return "";
}

int NoteRenderer(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<RendererSearch*>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t from = info->dlpi_addr + ph.p_vaddr, to = from + ph.p_memsz;
        for (int c = 0; c < 2; ++c)
            if (!search->found[c] && search->code[c] >= from && search->code[c] < to) search->found[c] = holds = true;
    }
    if (!holds) return 0;
    const std::string id = BuildIdOf(info);
    if (id.empty()) {
        search->ids.clear();
        return 1;  // stops the search: an object without an id cannot be told from its next build
    }
    search->ids += id + ";";
    return search->found[0] && search->found[1] ? 1 : 0;
}

const std::string& RendererIdentity() {
    static const std::string identity = [] {
        RendererSearch search;
        search.code[0] = reinterpret_cast<uintptr_t>(&FT_Load_Glyph);
        search.code[1] = reinterpret_cast<uintptr_t>(&RendererIdentity);
        dl_iterate_phdr(NoteRenderer, &search);
        return search.found[0] && search.found[1] ? search.ids : std::string();
    }();
    return identity;
}

// FNV-1a taken eight bytes at a time: a damaged or cut file fails it.
uint64_t Checksum(const char* data, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, data + i, sizeof word);
        hash = (hash ^ word) * 0x100000001b3ull;
    }
    for (; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ull;
    return (hash ^ size) * 0x100000001b3ull;
}

class Writer {
public:
    template <typename T>
    void Put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        text_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void PutBytes(const void* data, size_t size) {
        if (size > 0) text_.append(static_cast<const char*>(data), size);
    }
    void PutText(const std::string& text) {
        Put(uint32_t(text.size()));
        PutBytes(text.data(), text.size());
    }
    size_t size() const { return text_.size(); }
    std::string& text() { return text_; }

private:
    std::string text_;
};

// Reads fields off a buffer; any read past its end fails the reader for good.
class Reader {
public:
    Reader(const char* data, size_t size) : at_(data), end_(data + size) {}
    template <typename T>
    bool Get(T& value) {
        if (size_t(end_ - at_) < sizeof value) return Fail();
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    bool GetBytes(void* to, size_t size) {
        if (size_t(end_ - at_) < size) return Fail();
        if (size > 0) std::memcpy(to, at_, size);  // an empty bitmap has no room to copy to
        at_ += size;
        return true;
    }
    bool GetText(std::string& text) {
        uint32_t size = 0;
        if (!Get(size) || size_t(end_ - at_) < size) return Fail();
        text.assign(at_, size);
        at_ += size;
        return true;
    }
    // A count of records of at least `least` bytes each, no more than the rest can hold.
    bool GetCount(uint32_t& count, size_t least) { return Get(count) && (count <= size_t(end_ - at_) / least || Fail()); }
    bool AtEnd() const { return at_ == end_; }

private:
    bool Fail() {
        at_ = end_;
        return false;
    }
    const char* at_;
    const char* end_;
};

bool GetFlag(Reader& in, bool& flag) {
    uint8_t byte = 2;
    if (!in.Get(byte) || byte > 1) return false;
    flag = byte == 1;
    return true;
}

bool GetChar(Reader& in, char32_t& c) {
    uint32_t code = 0;
    if (!in.Get(code) || code > 0x10FFFF) return false;
    c = char32_t(code);
    return true;
}

void PutGlyph(Writer& out, char32_t c, const Glyph& g) {
    out.Put(uint32_t(c));
    out.Put(uint8_t(g.found));
    out.Put(int32_t(g.advance));
    out.Put(int32_t(g.bitmap.left));
    out.Put(int32_t(g.bitmap.top));
    out.Put(int32_t(g.bitmap.width));
    out.Put(int32_t(g.bitmap.rows));
    out.PutBytes(g.bitmap.coverage.data(), g.bitmap.coverage.size());
}

bool GetGlyph(Reader& in, char32_t& c, Glyph& g) {
    int32_t advance = 0, left = 0, top = 0, width = 0, rows = 0;
    if (!GetChar(in, c) || !GetFlag(in, g.found) || !in.Get(advance) || !in.Get(left) || !in.Get(top) ||
        !in.Get(width) || !in.Get(rows))
        return false;
    if (width < 0 || rows < 0 || width > kLargestBitmapSide || rows > kLargestBitmapSide) return false;
    g.advance = advance;
    g.bitmap.left = left;
    g.bitmap.top = top;
    g.bitmap.width = width;
    g.bitmap.rows = rows;
    g.bitmap.coverage.resize(size_t(width) * size_t(rows));
    return in.GetBytes(g.bitmap.coverage.data(), g.bitmap.coverage.size());
}

// Maps are written in character order, so that the same answers always make the same bytes.
template <typename Map>
std::vector<char32_t> SortedChars(const Map& map) {
    std::vector<char32_t> chars;
    chars.reserve(map.size());
    for (const auto& entry : map) chars.push_back(entry.first);
    std::sort(chars.begin(), chars.end());
    return chars;
}

void PutFace(Writer& out, const KeptFace& face) {
    out.PutText(face.path);
    out.Put(int32_t(face.index));
    out.Put(uint8_t(face.emboldened));
    out.Put(int32_t(face.emPixels));
    out.Put(face.stamp.device);
    out.Put(face.stamp.inode);
    out.Put(face.stamp.size);
    out.Put(face.stamp.modifiedSeconds);
    out.Put(face.stamp.modifiedNanoseconds);
    const FaceAnswers& a = face.answers;
    out.Put(uint8_t(a.ok));
    out.Put(int32_t(a.ascent));
    out.Put(int32_t(a.descent));
    out.Put(int32_t(a.maxAdvance));
    out.Put(int32_t(a.averageWidth));
    out.Put(uint8_t(a.fixedPitch));
    out.Put(uint32_t(a.glyphs.size()));
    for (char32_t c : SortedChars(a.glyphs)) PutGlyph(out, c, a.glyphs.at(c));
    out.Put(uint32_t(a.advances.size()));
    for (char32_t c : SortedChars(a.advances)) {
        out.Put(uint32_t(c));
        out.Put(int32_t(a.advances.at(c)));
    }
    out.Put(uint32_t(a.chars.size()));
    for (char32_t c : SortedChars(a.chars)) {
        out.Put(uint32_t(c));
        out.Put(uint8_t(a.chars.at(c)));
    }
}

bool GetFace(Reader& in, KeptFace& face) {
    int32_t index = 0, em = 0, ascent = 0, descent = 0, maxAdvance = 0, averageWidth = 0;
    FaceAnswers& a = face.answers;
    if (!in.GetText(face.path) || !in.Get(index) || !GetFlag(in, face.emboldened) || !in.Get(em) ||
        !in.Get(face.stamp.device) || !in.Get(face.stamp.inode) || !in.Get(face.stamp.size) ||
        !in.Get(face.stamp.modifiedSeconds) || !in.Get(face.stamp.modifiedNanoseconds) || !GetFlag(in, a.ok) ||
        !in.Get(ascent) || !in.Get(descent) || !in.Get(maxAdvance) || !in.Get(averageWidth) ||
        !GetFlag(in, a.fixedPitch))
        return false;
    face.index = index;
    face.emPixels = em;
    a.ascent = ascent;
    a.descent = descent;
    a.maxAdvance = maxAdvance;
    a.averageWidth = averageWidth;
    uint32_t count = 0;
    if (!in.GetCount(count, 25)) return false;
    a.glyphs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        char32_t c = 0;
        Glyph g;
        if (!GetGlyph(in, c, g) || !a.glyphs.emplace(c, std::move(g)).second) return false;
    }
    if (!in.GetCount(count, 8)) return false;
    a.advances.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        char32_t c = 0;
        int32_t advance = 0;
        if (!GetChar(in, c) || !in.Get(advance) || !a.advances.emplace(c, advance).second) return false;
    }
    if (!in.GetCount(count, 5)) return false;
    a.chars.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        char32_t c = 0;
        bool has = false;
        if (!GetChar(in, c) || !GetFlag(in, has) || !a.chars.emplace(c, has).second) return false;
    }
    return true;
}

void PutHeader(Writer& out) {
    out.PutBytes(kMark, kMarkSize);
    out.Put(kByteOrder);
    out.Put(int32_t(FREETYPE_MAJOR));
    out.Put(int32_t(FREETYPE_MINOR));
    out.Put(int32_t(FREETYPE_PATCH));
    out.PutText(RendererIdentity());
    // FreeType's own settings from the environment (the TrueType interpreter, say) change glyphs too.
    const char* properties = std::getenv("FREETYPE_PROPERTIES");
    out.PutText(properties ? properties : "");
}

}  // namespace

std::optional<FaceFileStamp> StampOfFaceFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FaceFileStamp{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
                         int64_t(st.st_mtim.tv_nsec)};
}

KeptFace* FindKeptFace(std::vector<KeptFace>& kept, const FaceFile& file, int emPixels,
                       const std::optional<FaceFileStamp>& stampNow) {
    for (KeptFace& k : kept)
        if (k.path == file.path && k.index == file.index && k.emboldened == file.emboldened && k.emPixels == emPixels)
            return stampNow && *stampNow == k.stamp ? &k : nullptr;
    return nullptr;
}

std::string GlyphCachePath() {
    const std::string cache = UserFolder("XDG_CACHE_HOME", ".cache");
    return cache.empty() ? std::string() : cache + "/murrelin/glyphs";
}

std::vector<KeptFace> ReadGlyphCache(const std::string& path) {
    if (path.empty() || RendererIdentity().empty()) return {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && size_t(st.st_size) <= kLargestFile) {
        text.resize(size_t(st.st_size));
        if (read(fd, text.data(), text.size()) != ssize_t(text.size())) text.clear();
    }
    close(fd);
    uint64_t sum = 0;
    if (text.size() < sizeof sum) return {};
    const size_t body = text.size() - sizeof sum;
    std::memcpy(&sum, text.data() + body, sizeof sum);
    if (sum != Checksum(text.data(), body)) return {};
    Writer header;
    PutHeader(header);
    if (body < header.size() || text.compare(0, header.size(), header.text()) != 0) return {};
    Reader in(text.data() + header.size(), body - header.size());
    uint32_t count = 0;
    if (!in.GetCount(count, 64)) return {};
    std::vector<KeptFace> faces(count);
    for (KeptFace& face : faces)
        if (!GetFace(in, face)) return {};
    if (!in.AtEnd()) return {};
    return faces;
}

void WriteGlyphCache(const std::string& path, const std::vector<KeptFace>& faces) {
    if (path.empty() || RendererIdentity().empty()) return;
    Writer out;
    PutHeader(out);
    const size_t countAt = out.size();
    out.Put(uint32_t(0));
    uint32_t written = 0;
    for (const KeptFace& face : faces) {
        Writer one;
        PutFace(one, face);
        if (out.size() + one.size() + sizeof(uint64_t) > kLargestFile) continue;
        out.PutBytes(one.text().data(), one.size());
        ++written;
    }
    std::memcpy(out.text().data() + countAt, &written, sizeof written);
    out.Put(Checksum(out.text().data(), out.size()));
    MakePrivateFoldersTo(path);
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return;
    const bool done = write(fd, out.text().data(), out.size()) == ssize_t(out.size());
    close(fd);
    if (!done || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace dev
