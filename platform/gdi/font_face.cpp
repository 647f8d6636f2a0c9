// Faces and glyphs through fontconfig and FreeType.
#include "gdi/font_face.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <tuple>

#include "gdi/face_cache.h"
#include "gdi/glyph_cache.h"
#include "kernel/diagnostics.h"
#include "kernel/unicode.h"

namespace dev {

namespace {

// Finds font files through fontconfig, sizes and renders them through FreeType, and keeps what it
// learns in memory and in two cache files. A lookup by name or for the device yields a FaceFile;
// SizedFaceOf turns that and a pixel size into a shared SizedFace, and ResolvedFontOf pairs such a
// face with the device face, so that characters missing from one are drawn from another. The face
// cache is read on the first use of FaceState, the glyph cache on the first face SizedFaceOf has
// to make. KeepFaceAnswers writes the glyph cache back.
FT_Library FreeTypeLibrary() {
    // Made on the first call and never released here: the faces held in Keeping's static are
    // closed at process exit, and FT_Done_Face still needs the library then.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) {
            ReportLine("murrelin: FreeType could not be initialised");
            std::abort();
        }
        return lib;
    }();
    return library;
}

// Owns a fontconfig pattern.
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

FcConfig* FontConfig() {
    static FcConfig* config = [] {
        if (!FcInit()) {
            ReportLine("murrelin: fontconfig could not be initialised");
            std::abort();
        }
        return FcConfigGetCurrent();
    }();
    return config;
}

// With a family the pattern asks by name, without one by language. The configuration's rules go in
// before the defaults, which fill only what is still unset; FcFontMatch and FcFontSort expect both
// steps done.
Pattern PreparedPattern(const std::string* family, bool bold) {
    Pattern p(FcPatternCreate());
    if (family) {
        FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family->c_str()));
    } else {
        FcPatternAddString(p.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    }
    FcPatternAddInteger(p.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(FontConfig(), p.get(), FcMatchPattern);
    FcDefaultSubstitute(p.get());
    return p;
}

// The strings fontconfig returns belong to the pattern, so they are copied into the FaceFile,
// which may outlive it. Only a missing file path is a failure; a missing index stays 0 and a
// missing family stays empty.
std::optional<FaceFile> FaceFileOf(FcPattern* font, bool bold) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    FaceFile face;
    face.path = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch) face.index = index;
    FcChar8* family = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family)
        face.family = Utf8ToUtf16(reinterpret_cast<const char*>(family));
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    // fontconfig reports a regular file asked for in bold as bold with "embolden" set.
    FcBool embolden = FcFalse;
    FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden);
    // False whenever bold was not asked for. With bold, a file of regular weight gives true, a
    // real bold file gives false, and a weight reported as bold gives true only if "embolden" is
    // set.
    face.emboldened = bold && (weight < FC_WEIGHT_DEMIBOLD || embolden);
    return face;
}

bool HasFamily(FcPattern* font, const std::string& family) {
    FcChar8* name = nullptr;
    // A font can carry several family names, for instance one per language, so each is compared
    // until fontconfig has no further value.
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) return true;
    }
    return false;
}

// The faces that fontconfig orders for the device face, for characters the device face lacks.
FcFontSet* FallbackFaces() {
    static FcFontSet* set = [] {
        // Sorted for the regular weight even when the caller wants bold; FaceFileOf then marks the
        // chosen file for emboldening if it is too light. FcTrue drops fonts that add no
        // characters to those before them, which shortens the search in FaceWithChar.
        Pattern p = PreparedPattern(nullptr, false);
        FcResult result;
        return FcFontSort(FontConfig(), p.get(), FcTrue, nullptr, &result);
    }();
    return set;
}

struct FaceUnits {
    int unitsPerEm = 0;
    int cellUnits = 0;  // ascender - descender
};

// Reads the design units once per file. A file that cannot be opened is remembered as zeros, so it
// is not tried again, and EmForCellHeight takes the zeros as "unknown".
FaceUnits UnitsOf(const FaceFile& file) {
    static std::map<FaceFile, FaceUnits> cache;
    auto it = cache.find(file);
    if (it != cache.end()) return it->second;
    FaceUnits units;
    FT_Face face = nullptr;
    if (FT_New_Face(FreeTypeLibrary(), file.path.c_str(), file.index, &face) == 0) {
        units.unitsPerEm = face->units_per_EM;
        // The descender is negative below the baseline, so subtracting adds its depth: 880 and
        // -120 give 1000.
        units.cellUnits = face->ascender - face->descender;
        FT_Done_Face(face);
    }
    cache.emplace(file, units);
    return units;
}

// Rounds a 26.6 value (64 to the pixel) up to whole pixels: 640 gives 10, 641 gives 11.
int Ceil26_6(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }

}  // namespace

// ---- SizedFace

SizedFace::SizedFace(const FaceFile& file, int emPixels) : file_(file), emPixels_(emPixels), answeredMore_(true) {
    if (!Open()) return;
    // Set before the average width is worked out: GlyphOf checks ok(), and would otherwise measure
    // the notdef glyph in place of 'x'.
    answers_.ok = true;
    const FT_Size_Metrics& m = face_->size->metrics;
    answers_.ascent = Ceil26_6(m.ascender);
    answers_.descent = Ceil26_6(-m.descender);
    answers_.maxAdvance = Ceil26_6(m.max_advance);
    answers_.fixedPitch = FT_IS_FIXED_WIDTH(face_);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    if (os2 && os2->xAvgCharWidth > 0) {
        // x_scale is 16.16 and turns font units into 26.6 pixels; adding 32 rounds to the nearest
        // pixel. An average of 500 units in a 1000-unit em at 20 pixels gives 640, then (640 + 32)
        // >> 6 = 10.
        answers_.averageWidth = static_cast<int>((FT_MulFix(os2->xAvgCharWidth, m.x_scale) + 32) >> 6);
    } else {
        answers_.averageWidth = GlyphOf(U'x').advance;
    }
}

// Leaves the file closed and answeredMore_ false: metrics and known characters come from the kept
// answers, and Open runs only for a character they lack.
SizedFace::SizedFace(const FaceFile& file, int emPixels, FaceAnswers kept)
    : file_(file), emPixels_(emPixels), answers_(std::move(kept)) {}

SizedFace::~SizedFace() {
    if (face_) FT_Done_Face(face_);
}

// Opens the face at its size, once; false when it cannot be.
bool SizedFace::Open() {
    if (openTried_) return face_ != nullptr;
    // Set before the attempt, so a file that fails is not opened again for each new character.
    openTried_ = true;
    FT_Face face = nullptr;
    if (FT_New_Face(FreeTypeLibrary(), file_.path.c_str(), file_.index, &face) != 0) return false;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(emPixels_)) != 0) {
        // face_ is set only once the size is set too, so a non-null face_ means a face ready to
        // load glyphs.
        FT_Done_Face(face);
        return false;
    }
    face_ = face;
    return true;
}

// A character drawn or asked about before answers as it did, without asking the face's
// character map again.
bool SizedFace::HasChar(char32_t c) {
    if (auto drawn = answers_.glyphs.find(c); drawn != answers_.glyphs.end()) return drawn->second.found;
    if (auto asked = answers_.chars.find(c); asked != answers_.chars.end()) return asked->second;
    const bool has = ok() && Open() && FT_Get_Char_Index(face_, c) != 0;
    answeredMore_ = true;
    return answers_.chars.emplace(c, has).first->second;
}

// Renders a character once and keeps it, notdef included. The reference stays good while the face
// lives: entries are never erased, and an unordered_map does not move its elements when it grows.
const Glyph& SizedFace::GlyphOf(char32_t c) {
    auto it = answers_.glyphs.find(c);
    if (it != answers_.glyphs.end()) return it->second;
    const bool opened = ok() && Open();
    unsigned index = opened ? FT_Get_Char_Index(face_, c) : 0;
    Glyph glyph = Render(index);
    glyph.found = index != 0;
    answeredMore_ = true;
    return answers_.glyphs.emplace(c, std::move(glyph)).first->second;
}

int SizedFace::AdvanceOf(char32_t c) {
    if (auto rendered = answers_.glyphs.find(c); rendered != answers_.glyphs.end()) return rendered->second.advance;
    auto it = answers_.advances.find(c);
    if (it != answers_.advances.end()) return it->second;
    int advance = 0;
    const bool opened = ok() && Open();
    const unsigned index = opened ? FT_Get_Char_Index(face_, c) : 0;
    FT_Fixed scaled = 0;
    // An emboldened face takes the other branch, since emboldening can change the advance. The
    // result here is 16.16, rounded first to 26.6 and then to whole pixels, as Render's advance
    // is: 7.5 pixels is 491520, which becomes 480, then 8.
    if (opened && !file_.emboldened && FT_Get_Advance(face_, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_AUTOHINT, &scaled) == 0) {
        // Light hinting leaves advances alone but for rounding to whole pixels: the metrics give
        // them without loading the outline.
        advance = static_cast<int>((((scaled + 0x200) >> 10) + 32) >> 6);
    } else if (opened && FT_Load_Glyph(face_, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_AUTOHINT) == 0) {
        // Loaded as Render loads it (emboldened alike), so that the two agree.
        if (file_.emboldened) FT_GlyphSlot_Embolden(face_->glyph);
        advance = static_cast<int>((face_->glyph->advance.x + 32) >> 6);
    }
    // If neither way worked the advance is 0, and that is kept as the answer too.
    answeredMore_ = true;
    return answers_.advances.emplace(c, advance).first->second;
}

// Works in the face's single glyph slot, which the next load overwrites, so the pixels are copied
// out. A failure before the advance is read returns an empty glyph; a later one returns the
// advance with no bitmap.
Glyph SizedFace::Render(unsigned glyphIndex) const {
    Glyph glyph;
    if (!face_) return glyph;
    // Outlines only (never the embedded bitmaps, which are one bit deep), lightly hinted so
    // that stems stay crisp without changing the shapes.
    if (FT_Load_Glyph(face_, glyphIndex, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_AUTOHINT) != 0) return glyph;
    FT_GlyphSlot slot = face_->glyph;
    if (file_.emboldened) FT_GlyphSlot_Embolden(slot);
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return glyph;
    glyph.bitmap.left = slot->bitmap_left;
    glyph.bitmap.top = slot->bitmap_top;
    glyph.bitmap.width = static_cast<int>(bm.width);
    glyph.bitmap.rows = static_cast<int>(bm.rows);
    glyph.bitmap.coverage.resize(static_cast<size_t>(bm.width) * bm.rows);
    for (unsigned row = 0; row < bm.rows; ++row) {
        // Rows in FreeType's buffer lie pitch bytes apart, which can be more than the width, so
        // they are copied one by one and packed. With width 5 and pitch 8, row 2 is read from byte
        // 16 and written at byte 10.
        const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
        std::copy(src, src + bm.width, glyph.bitmap.coverage.begin() + static_cast<ptrdiff_t>(row) * bm.width);
    }
    return glyph;
}

// ---- ResolvedFont

ResolvedFont::ResolvedFont(SizedFace* primary, SizedFace* device, int emPixels, bool bold)
    : primary_(primary), device_(device), emPixels_(emPixels), bold_(bold) {}

// AdvanceFor must choose faces in this same order, or text would be measured with one face and
// drawn with another. Both fill fallback_, so whichever runs first settles the face for a
// character, including null for none.
const Glyph& ResolvedFont::GlyphFor(char32_t c) const {
    if (primary_->HasChar(c)) return primary_->GlyphOf(c);
    if (device_ != primary_ && device_->HasChar(c)) return device_->GlyphOf(c);
    auto it = fallback_.find(c);
    if (it == fallback_.end()) {
        const FaceFile* file = FaceWithChar(c, bold_);
        SizedFace* face = file ? SizedFaceOf(*file, emPixels_) : nullptr;
        it = fallback_.emplace(c, face && face->ok() ? face : nullptr).first;
    }
    if (it->second) return it->second->GlyphOf(c);
    return device_->GlyphOf(c);  // the device face's notdef
}

int ResolvedFont::AdvanceFor(char32_t c) const {
    if (primary_->HasChar(c)) return primary_->AdvanceOf(c);
    if (device_ != primary_ && device_->HasChar(c)) return device_->AdvanceOf(c);
    auto it = fallback_.find(c);
    if (it == fallback_.end()) {
        const FaceFile* file = FaceWithChar(c, bold_);
        SizedFace* face = file ? SizedFaceOf(*file, emPixels_) : nullptr;
        it = fallback_.emplace(c, face && face->ok() ? face : nullptr).first;
    }
    if (it->second) return it->second->AdvanceOf(c);
    return device_->AdvanceOf(c);  // the device face's notdef
}

// ---- Lookups

// The device's system face is proportional and covers Latin and Japanese: IPA PGothic when it
// is installed, else the face fontconfig gives for Japanese text.
constexpr const char* kPreferredFamilies[] = {"IPAPGothic"};

// The face fontconfig matches: of the family named, when one is installed (fontconfig would
// otherwise give some other family), or for Japanese text with no family given.
std::optional<FaceFile> MatchedFaceFile(const std::string* family, bool bold) {
    Pattern p = PreparedPattern(family, bold);
    FcResult result;
    Pattern m(FcFontMatch(FontConfig(), p.get(), &result));
    // A match that lacks the requested family is refused, so the caller can tell "not installed"
    // from a substitute.
    if (!m || (family && !HasFamily(m.get(), *family))) return std::nullopt;
    return FaceFileOf(m.get(), bold);
}

std::optional<FaceFile> PreferredFaceFile(bool bold) {
    for (const char* family : kPreferredFamilies) {
        const std::string name = family;
        if (std::optional<FaceFile> f = MatchedFaceFile(&name, bold)) return f;
    }
    return MatchedFaceFile(nullptr, bold);
}

// The device's faces, and the faces asked for by name: from the face cache when nothing they
// depend on changed, else from fontconfig, which then writes the cache again.
struct FaceCacheState {
    DeviceFaces faces;
    std::string key, path;
};

FaceCacheState& FaceState() {
    static FaceCacheState state = [] {
        FaceCacheState s;
        // The key records what the choice of device faces rests on, here "IPAPGothic,lang=ja", so
        // a change to the preferred list gives a different key.
        for (const char* family : kPreferredFamilies) s.key += std::string(family) + ",";
        s.key += "lang=ja";
        s.path = FaceCachePath();
        if (std::optional<DeviceFaces> cached = ReadFaceCache(s.path, s.key)) {
            s.faces = std::move(*cached);
            return s;
        }
        std::optional<FaceFile> regular = PreferredFaceFile(false);
        if (!regular) {
            ReportLine("murrelin: fontconfig finds no font for the device (install fonts-ipafont-gothic)");
            std::abort();
        }
        s.faces.regular = *regular;
        // Only the regular face is required. Without a bold one the path stays empty, and
        // DeviceFaceFile emboldens the regular face instead.
        if (std::optional<FaceFile> bold = PreferredFaceFile(true)) s.faces.bold = *bold;
        WriteFaceCache(s.path, s.key, s.faces);
        return s;
    }();
    return state;
}

const DeviceFaces& ResolvedDeviceFaces() { return FaceState().faces; }

const FaceFile& DeviceFaceFile(bool bold) {
    const DeviceFaces& faces = ResolvedDeviceFaces();
    if (bold && !faces.bold.path.empty()) return faces.bold;
    if (bold) {
        static FaceFile emboldened = [&] {
            FaceFile f = faces.regular;
            f.emboldened = true;
            return f;
        }();
        return emboldened;
    }
    return faces.regular;
}

// Names are remembered as spelled, so two spellings that differ in case take two entries although
// the match ignores case. Misses are stored as well, and each new name rewrites the face cache.
// The pointer stays good because map entries do not move.
const FaceFile* InstalledFace(const std::u16string& family, bool bold) {
    std::string name = Utf16ToUtf8(family);
    if (name.empty()) return nullptr;
    FaceCacheState& state = FaceState();
    auto key = std::make_pair(name, bold);
    auto it = state.faces.named.find(key);
    if (it == state.faces.named.end()) {
        // An empty path: no installed face has the name.
        const FaceFile found = MatchedFaceFile(&name, bold).value_or(FaceFile{});
        it = state.faces.named.emplace(key, found).first;
        WriteFaceCache(state.path, state.key, state.faces);
    }
    return it->second.path.empty() ? nullptr : &it->second;
}

const FaceFile* FaceWithChar(char32_t c, bool bold) {
    static std::map<std::pair<char32_t, bool>, std::optional<FaceFile>> cache;
    auto key = std::make_pair(c, bold);
    auto it = cache.find(key);
    if (it == cache.end()) {
        std::optional<FaceFile> found;
        if (FcFontSet* set = FallbackFaces()) {
            // If a font has the character but yields no file path, found stays empty and the
            // search goes on to the next font.
            for (int i = 0; i < set->nfont && !found; ++i) {
                FcCharSet* chars = nullptr;
                if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch &&
                    FcCharSetHasChar(chars, c)) {
                    found = FaceFileOf(set->fonts[i], bold);
                }
            }
        }
        it = cache.emplace(key, found).first;
    }
    return it->second ? &*it->second : nullptr;
}

namespace {

// The faces made in this start, with the glyph cache as it was read (or last written) and the
// stamps of the face files they came from.
struct FaceKeeping {
    bool read = false;
    std::string path;
    std::vector<KeptFace> kept;
    std::map<std::pair<FaceFile, int>, std::unique_ptr<SizedFace>> faces;
    std::map<std::string, std::optional<FaceFileStamp>> stamps;
};

FaceKeeping& Keeping() {
    static FaceKeeping keeping;
    return keeping;
}

// A file is stamped once per process, so the stamp used to look up kept answers is also the one
// written back with them.
const std::optional<FaceFileStamp>& StampOf(FaceKeeping& keeping, const std::string& path) {
    auto it = keeping.stamps.find(path);
    if (it == keeping.stamps.end()) it = keeping.stamps.emplace(path, StampOfFaceFile(path)).first;
    return it->second;
}

// The answers an earlier start kept for the face, when its file is the one they came from. The
// face takes them over: what is written back for it is what it answered.
KeptFace* KeptAnswersOf(FaceKeeping& keeping, const FaceFile& file, int emPixels) {
    if (!keeping.read) {
        keeping.read = true;
        keeping.path = GlyphCachePath();
        keeping.kept = ReadGlyphCache(keeping.path);
    }
    return FindKeptFace(keeping.kept, file, emPixels, StampOf(keeping, file.path));
}

}  // namespace

// Never returns null, but the face may not be ok(), so callers check. Failed faces are kept too,
// and are not retried.
SizedFace* SizedFaceOf(const FaceFile& file, int emPixels) {
    FaceKeeping& keeping = Keeping();
    auto key = std::make_pair(file, emPixels);
    auto it = keeping.faces.find(key);
    if (it == keeping.faces.end()) {
        KeptFace* kept = KeptAnswersOf(keeping, file, emPixels);
        std::unique_ptr<SizedFace> face = kept && kept->answers.ok
                                              ? std::make_unique<SizedFace>(file, emPixels, std::move(kept->answers))
                                              : std::make_unique<SizedFace>(file, emPixels);
        it = keeping.faces.emplace(key, std::move(face)).first;
    }
    return it->second.get();
}

// Does nothing unless some usable face has learnt something new. Once one has, the whole cache is
// written again, with the unchanged faces too.
void KeepFaceAnswers() {
    FaceKeeping& keeping = Keeping();
    bool more = false;
    for (const auto& [key, face] : keeping.faces) more = more || (face->answeredMore() && face->ok());
    if (!more || keeping.path.empty()) return;
    // This start's faces first, then those of earlier starts it did not use, while they fit.
    std::vector<KeptFace> faces;
    for (const auto& [key, face] : keeping.faces) {
        const std::optional<FaceFileStamp>& stamp = StampOf(keeping, key.first.path);
        if (!face->ok() || !stamp) continue;
        faces.push_back(KeptFace{key.first.path, key.first.index, key.first.emboldened, key.second, *stamp, face->answers()});
        face->MarkKept();
    }
    const size_t made = faces.size();
    for (KeptFace& kept : keeping.kept) {
        // Compares only with this start's faces, the first `made` entries, as the vector grows
        // during the loop. The stamp is left out, so old answers from a since changed file give
        // way to the new ones.
        const bool used = std::any_of(faces.begin(), faces.begin() + ptrdiff_t(made), [&](const KeptFace& f) {
            return f.path == kept.path && f.index == kept.index && f.emboldened == kept.emboldened &&
                   f.emPixels == kept.emPixels;
        });
        if (!used) faces.push_back(std::move(kept));
    }
    WriteGlyphCache(keeping.path, faces);
    // Moved only after the write, which still needs the list. A later call then carries over the
    // entries that were just written.
    keeping.kept = std::move(faces);
}

// Scales by the design units, then corrects for rounding. With 1000 units per em, ascender 880,
// descender -120 and a cell height of 15, em starts at 15; ascent 14 plus descent 2 is too tall,
// so it drops to 14, where 13 + 2 fits. Each size tried stays in the face cache in memory.
int EmForCellHeight(const FaceFile& file, int cellHeight) {
    FaceUnits units = UnitsOf(file);
    // With no usable units the cell height itself serves as the em size.
    if (units.unitsPerEm <= 0 || units.cellUnits <= 0) return cellHeight;
    int em = static_cast<int>(std::lround(static_cast<double>(cellHeight) * units.unitsPerEm / units.cellUnits));
    if (em < 1) em = 1;
    // The size metrics round the ascent and descent up; step down while the cell is too tall.
    while (em > 1) {
        SizedFace* face = SizedFaceOf(file, em);
        if (!face->ok() || face->ascent() + face->descent() <= cellHeight) break;
        --em;
    }
    return em;
}

const ResolvedFont& ResolvedFontOf(const FaceFile& file, int emPixels, bool bold) {
    static std::map<std::tuple<FaceFile, int, bool>, std::unique_ptr<ResolvedFont>> cache;
    // bold is part of the key beside the file because it also picks the device face and the
    // fallback faces.
    auto key = std::make_tuple(file, emPixels, bold);
    auto it = cache.find(key);
    if (it == cache.end()) {
        SizedFace* device = SizedFaceOf(DeviceFaceFile(bold), emPixels);
        SizedFace* primary = SizedFaceOf(file, emPixels);
        // ResolvedFont asks its primary face for metrics without checking ok(), so a face that
        // failed to open is replaced by the device face at the same size.
        if (!primary->ok()) primary = device;
        it = cache.emplace(key, std::make_unique<ResolvedFont>(primary, device, emPixels, bold)).first;
    }
    return *it->second;
}

}  // namespace dev
