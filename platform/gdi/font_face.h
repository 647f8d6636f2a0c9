// Faces and glyphs: fontconfig finds the files, FreeType sizes and renders them. Faces are cached
// per (file, pixel size, emboldening) and glyphs per face, for the life of the process.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;

namespace dev {

// An installed font file as fontconfig names it.
struct FaceFile {
    std::string path;
    int index = 0;
    std::u16string family;  // the first family name fontconfig gives
    bool emboldened = false;  // bold asked for but the file is not bold: FreeType emboldens it
    auto operator<=>(const FaceFile&) const = default;
};

// A glyph's 8-bit coverage bitmap, placed relative to the pen position on the baseline.
struct GlyphBitmap {
    int left = 0;  // from the pen position to the bitmap's left column
    int top = 0;   // from the baseline up to the bitmap's top row
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> coverage;  // rows * width, row by row
    bool operator==(const GlyphBitmap&) const = default;
};

struct Glyph {
    int advance = 0;  // rounded to whole pixels
    GlyphBitmap bitmap;
    bool found = false;  // false: the face's notdef stands in
    bool operator==(const Glyph&) const = default;
};

// What a face at one size answers: its metrics, and each character asked of it so far.
struct FaceAnswers {
    bool ok = false;  // false: FreeType could not open the face at this size
    int ascent = 0, descent = 0, maxAdvance = 0, averageWidth = 0;
    bool fixedPitch = false;
    std::unordered_map<char32_t, Glyph> glyphs;
    std::unordered_map<char32_t, int> advances;
    std::unordered_map<char32_t, bool> chars;  // whether the face has each
    bool operator==(const FaceAnswers&) const = default;
};

// One face at one pixel size. Made from the answers a face gave in an earlier start (see
// glyph_cache.h), it opens its file only when asked about a character those do not hold.
class SizedFace {
public:
    SizedFace(const FaceFile& file, int emPixels);
    SizedFace(const FaceFile& file, int emPixels, FaceAnswers kept);
    ~SizedFace();
    SizedFace(const SizedFace&) = delete;
    SizedFace& operator=(const SizedFace&) = delete;

    bool ok() const { return answers_.ok; }
    bool HasChar(char32_t c);
    const Glyph& GlyphOf(char32_t c);  // the notdef glyph when the face lacks c
    // The glyph's advance alone: measuring a text loads no bitmap.
    int AdvanceOf(char32_t c);

    const FaceFile& file() const { return file_; }
    int emPixels() const { return emPixels_; }
    int ascent() const { return answers_.ascent; }
    int descent() const { return answers_.descent; }
    int maxAdvance() const { return answers_.maxAdvance; }
    int averageWidth() const { return answers_.averageWidth; }
    bool fixedPitch() const { return answers_.fixedPitch; }

    // Everything answered so far, and whether any of it is new since the face was made from
    // kept answers (or since MarkKept).
    const FaceAnswers& answers() const { return answers_; }
    bool answeredMore() const { return answeredMore_; }
    void MarkKept() { answeredMore_ = false; }
    bool opened() const { return face_ != nullptr; }

private:
    bool Open();
    Glyph Render(unsigned glyphIndex) const;

    FaceFile file_;
    int emPixels_ = 0;
    ::FT_FaceRec_* face_ = nullptr;
    bool openTried_ = false;
    bool answeredMore_ = false;
    FaceAnswers answers_;
};

// A logical font made concrete: its face at its pixel size, with the device face (and, for
// characters neither has, any installed face that has them) standing in glyph by glyph.
class ResolvedFont {
public:
    ResolvedFont(SizedFace* primary, SizedFace* device, int emPixels, bool bold);

    // The glyph that shows c: from the font's face, else the device face, else another
    // installed face that has it, else the device face's notdef.
    const Glyph& GlyphFor(char32_t c) const;
    int AdvanceFor(char32_t c) const;

    SizedFace& primary() const { return *primary_; }
    int emPixels() const { return emPixels_; }
    bool bold() const { return bold_; }
    int ascent() const { return primary_->ascent(); }
    int descent() const { return primary_->descent(); }
    int lineHeight() const { return primary_->ascent() + primary_->descent(); }

private:
    SizedFace* primary_;
    SizedFace* device_;
    int emPixels_;
    bool bold_;
    mutable std::unordered_map<char32_t, SizedFace*> fallback_;  // null: no installed face has it
};

// The device face: what fontconfig gives for Japanese, which also covers Latin.
const FaceFile& DeviceFaceFile(bool bold);
// The installed face whose family is `family` (case-insensitive); null when none is installed.
const FaceFile* InstalledFace(const std::u16string& family, bool bold);
// The first installed face (in fontconfig's order for the device face) that has c.
const FaceFile* FaceWithChar(char32_t c, bool bold);

// A face at a size, opened once and kept.
SizedFace* SizedFaceOf(const FaceFile& file, int emPixels);
// The pixel size whose cell height (ascent + descent) is closest to cellHeight in this file.
int EmForCellHeight(const FaceFile& file, int cellHeight);
// A resolved font for a face file at an em size, made once and kept.
const ResolvedFont& ResolvedFontOf(const FaceFile& file, int emPixels, bool bold);

// Writes what the faces answered in this start to the glyph cache, when they answered anything
// it does not hold yet; a start calls it once its frame is out.
void KeepFaceAnswers();

}  // namespace dev
