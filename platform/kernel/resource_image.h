// A module's resources as the resource compiler writes them (a .res image): a sequence of
// entries, each a header (data size, header size, type, name, data version, memory flags,
// language, version, characteristics) followed by its data, every part aligned to 4 bytes. The
// first entry of an image is an empty one (type and name ordinal 0, no data) that marks the format.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace dev {

// A type or name of a resource: an ordinal, or a text (compared ignoring case).
struct ResourceId {
    bool isOrdinal = true;
    WORD ordinal = 0;
    std::u16string text;

    // The id that a type or name argument of the platform names: MAKEINTRESOURCE(n), a text, or a
    // text "#n" that names the ordinal n.
    static ResourceId FromArgument(LPCWSTR argument);
    bool Matches(const ResourceId& other) const;
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    WORD language = 0;
    WORD memoryFlags = 0;
    DWORD dataVersion = 0;
    DWORD version = 0;
    DWORD characteristics = 0;
    size_t dataOffset = 0;  // into the image
    DWORD dataSize = 0;
};

// Parses an image. An empty image (size 0) has no resources. A malformed one gives false and a
// one-line description of the first fault in error; nothing is read past size.
bool ParseResourceImage(const unsigned char* image, size_t size, std::vector<ResourceEntry>& entries,
                        std::string& error);

}  // namespace dev
