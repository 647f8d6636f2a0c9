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
};

struct Glyph {
    int advance = 0;  // rounded to whole pixels
    GlyphBitmap bitmap;
    bool found = false;  // false: the face's notdef stands in
};

// One face opened at one pixel size.
class SizedFace {
public:
    SizedFace(const FaceFile& file, int emPixels);
    ~SizedFace();
    SizedFace(const SizedFace&) = delete;
    SizedFace& operator=(const SizedFace&) = delete;

    bool ok() const { return face_ != nullptr; }
    bool HasChar(char32_t c) const;
    const Glyph& GlyphOf(char32_t c);  // the notdef glyph when the face lacks c
    // The glyph's advance alone: measuring a text loads no bitmap.
    int AdvanceOf(char32_t c);

    const FaceFile& file() const { return file_; }
    int emPixels() const { return emPixels_; }
    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    int maxAdvance() const { return maxAdvance_; }
    int averageWidth() const { return averageWidth_; }
    bool fixedPitch() const { return fixedPitch_; }

private:
    Glyph Render(unsigned glyphIndex) const;

    FaceFile file_;
    int emPixels_ = 0;
    ::FT_FaceRec_* face_ = nullptr;
    int ascent_ = 0, descent_ = 0, maxAdvance_ = 0, averageWidth_ = 0;
    bool fixedPitch_ = false;
    std::unordered_map<char32_t, Glyph> glyphs_;
    std::unordered_map<char32_t, int> advances_;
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

}  // namespace dev
