// What each face at each size answered (its metrics, and the glyphs, advances and characters asked
// of it), kept between starts in one small file, so that a start whose first frame draws only
// characters drawn before opens no face file: FreeType's opening of a face checks every one of
// its character maps, which is most of what drawing an empty form costs.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gdi/font_face.h"

namespace dev {

// Which file a face's answers came from: answers are used again only for the same file, unchanged.
struct FaceFileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;
    bool operator==(const FaceFileStamp&) const = default;
};
std::optional<FaceFileStamp> StampOfFaceFile(const std::string& path);

struct KeptFace {
    std::string path;
    int index = 0;
    bool emboldened = false;
    int emPixels = 0;
    FaceFileStamp stamp;
    FaceAnswers answers;
};

// The kept answers for the face at a size, when the file is the one they were kept from (the
// stamp it has now, if it is there, equals theirs); null otherwise.
KeptFace* FindKeptFace(std::vector<KeptFace>& kept, const FaceFile& file, int emPixels,
                       const std::optional<FaceFileStamp>& stampNow);

// $XDG_CACHE_HOME/murrelin/glyphs (~/.cache/murrelin/glyphs when unset); empty without a home.
std::string GlyphCachePath();

// The faces kept at path; none when the file is missing, damaged, or written with another
// version of FreeType (whose glyphs may differ).
std::vector<KeptFace> ReadGlyphCache(const std::string& path);
// Writes the faces through a temporary file beside path, renamed over it. Faces past the file's
// size limit are left out.
void WriteGlyphCache(const std::string& path, const std::vector<KeptFace>& faces);

}  // namespace dev
