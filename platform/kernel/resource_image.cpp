/*
 * Turns the bytes of a .res image into a list of entries, and tells whether two resource ids are
 * the same. ParseResourceImage walks the image with one offset: it checks an entry's two sizes
 * against the image, reads type and name through ReadIdField, takes the fixed fields and steps
 * over the data. Bounds are checked before each read, since ImageReader's Dword and Word check
 * nothing themselves. Data is not copied: an entry holds an offset and a size, so the image must
 * outlive any use of its data.
 */
#include "resource_image.h"

#include <cstring>

#include "kernel/host_text.h"

namespace dev {

ResourceId ResourceId::FromArgument(LPCWSTR argument) {
    ResourceId id;
    // A null argument counts as an integer resource too, giving ordinal 0, so argument[0] below is
    // never read through null.
    if (IS_INTRESOURCE(argument)) {
        id.ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(argument));
        return id;
    }
    if (argument[0] == u'#') {
        // "#101" names the ordinal 101; a text that is not a number stays a text.
        uint32_t n = 0;
        size_t i = 1;
        // The bound on n ends the loop before it can overflow: n is at most 655359 here. "#70000"
        // stops at 70000, fails the range test below and stays a text.
        for (; argument[i] >= u'0' && argument[i] <= u'9' && n <= 0xFFFF; ++i) n = n * 10 + (argument[i] - u'0');
        if (i > 1 && argument[i] == 0 && n <= 0xFFFF) {
            id.ordinal = static_cast<WORD>(n);
            return id;
        }
    }
    id.isOrdinal = false;
    id.text.assign(argument, WideLength(argument));
    return id;
}

bool ResourceId::Matches(const ResourceId& other) const {
    // The text "101" never matches the ordinal 101; "#101" does, because FromArgument has already
    // made it an ordinal.
    if (isOrdinal != other.isOrdinal) return false;
    if (isOrdinal) return ordinal == other.ordinal;
    return EqualIgnoringCase(text, other.text);
}

namespace {

class ImageReader {
public:
    ImageReader(const unsigned char* image, size_t size) : image_(image), size_(size) {}
    size_t Size() const { return size_; }
    // Subtracting after the first test keeps a huge count from wrapping round, as offset + count
    // could.
    bool Has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
    DWORD Dword(size_t offset) const {
        DWORD v;
        // memcpy lets the image start at any address; a cast pointer would need an aligned one.
        std::memcpy(&v, image_ + offset, 4);
        return v;
    }
    WORD Word(size_t offset) const {
        WORD v;
        std::memcpy(&v, image_ + offset, 2);
        return v;
    }

private:
    const unsigned char* image_;
    size_t size_;
};

size_t AlignDword(size_t n) { return (n + 3) & ~size_t(3); }

std::string Hex(size_t n) {
    char text[32];
    snprintf(text, sizeof text, "0x%zx", n);
    return text;
}

// Reads a type or name field at offset within a header that ends at end; advances offset.
bool ReadIdField(const ImageReader& in, size_t& offset, size_t end, ResourceId& id, const char* what,
                 std::string& error) {
    // The caller has already checked that end lies within the image, so staying below end is
    // enough for the reads here.
    if (offset + 2 > end) {
        error = std::string("the ") + what + " runs past the end of the header";
        return false;
    }
    // A first unit of 0xFFFF means that an ordinal follows in the next two bytes; any other value
    // is already the first character of a text.
    if (in.Word(offset) == 0xFFFF) {
        if (offset + 4 > end) {
            error = std::string("the ") + what + " ordinal runs past the end of the header";
            return false;
        }
        id.isOrdinal = true;
        id.ordinal = in.Word(offset + 2);
        offset += 4;
        return true;
    }
    id.isOrdinal = false;
    id.text.clear();
    for (;;) {
        if (offset + 2 > end) {
            error = std::string("the ") + what + " text has no terminator within the header";
            return false;
        }
        WORD c = in.Word(offset);
        offset += 2;
        if (c == 0) break;
        id.text += static_cast<char16_t>(c);
    }
    if (id.text.empty()) {
        error = std::string("the ") + what + " is an empty text";
        return false;
    }
    return true;
}

}  // namespace

bool ParseResourceImage(const unsigned char* image, size_t size, std::vector<ResourceEntry>& entries,
                        std::string& error) {
    entries.clear();
    error.clear();
    if (size == 0) return true;
    if (!image) {
        error = "resource image: no bytes for a size of " + std::to_string(size);
        return false;
    }
    ImageReader in(image, size);
    // Fixed part of a header: the two sizes (8), at least two ordinals (8), then 16 bytes.
    constexpr size_t kSmallestHeader = 32;
    size_t offset = 0;
    int index = 0;
    while (offset < size) {
        // Entries read before the fault are dropped, so a caller gets either the whole image or
        // nothing.
        auto fail = [&](const std::string& what) {
            error = "resource image: entry " + std::to_string(index) + " at offset " + Hex(offset) + ": " + what;
            entries.clear();
            return false;
        };
        if (!in.Has(offset, 8)) return fail("the header's sizes run past the end of the image");
        DWORD dataSize = in.Dword(offset);
        DWORD headerSize = in.Dword(offset + 4);
        if (headerSize < kSmallestHeader) return fail("header size " + std::to_string(headerSize) + " is below 32");
        if (headerSize % 4 != 0) return fail("header size " + std::to_string(headerSize) + " is not a multiple of 4");
        if (!in.Has(offset, headerSize))
            return fail("the header (" + std::to_string(headerSize) + " bytes) runs past the end of the image (" +
                        std::to_string(size) + " bytes)");
        size_t headerEnd = offset + headerSize;
        if (!in.Has(headerEnd, dataSize))
            return fail("the data (" + std::to_string(dataSize) + " bytes) runs past the end of the image (" +
                        std::to_string(size) + " bytes)");
        ResourceEntry e;
        size_t field = offset + 8;
        std::string fieldError;
        if (!ReadIdField(in, field, headerEnd, e.type, "type", fieldError) ||
            !ReadIdField(in, field, headerEnd, e.name, "name", fieldError))
            return fail(fieldError);
        // Entries start on multiples of 4, so aligning the image offset also aligns within the
        // header. In a first entry with type "AB" (6 bytes) and an ordinal name (4), field goes
        // from 18 to 20, and the header needs at least 36 bytes.
        field = AlignDword(field);
        if (field + 16 > headerEnd) return fail("the type and name leave no room for the rest of the header");
        e.dataVersion = in.Dword(field);
        e.memoryFlags = in.Word(field + 4);
        e.language = in.Word(field + 6);
        e.version = in.Dword(field + 8);
        e.characteristics = in.Dword(field + 12);
        e.dataOffset = headerEnd;
        e.dataSize = dataSize;
        // Only the first entry has to be a marker, but later ones are left out of the list as
        // well.
        bool marker = e.type.isOrdinal && e.type.ordinal == 0 && e.name.isOrdinal && e.name.ordinal == 0 && dataSize == 0;
        if (index == 0 && !marker) return fail("the image does not begin with the empty entry of a resource file");
        if (!marker) entries.push_back(std::move(e));
        // The next entry starts after the data, padded to 4 bytes; padding may be cut at the end.
        size_t next = AlignDword(headerEnd + dataSize);
        // With 5 bytes of data after a header ending at 32, next is 40; an image that stops at 37
        // has no padding, and the clamp ends the loop there.
        offset = next < size ? next : size;
        ++index;
    }
    return true;
}

}  // namespace dev
