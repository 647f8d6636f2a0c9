// The glyph cache: a face made from kept answers answers as a freshly opened face does, opens its
// file only for what was not kept, and a damaged, foreign or stale file keeps nothing.
#include "gdi/glyph_cache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Latin, Japanese, a space, and characters no face has (unassigned, and the last code point).
constexpr char32_t kAsked[] = {U'A', U'g', U'x', U' ', U'0', U'\u65E5', U'\u3042', U'\u0378', U'\U0010FFFF'};

class GlyphCache : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/murrelin-glyphs-XXXXXX";
        folder = mkdtemp(pattern);
        cache = folder + "/cache/murrelin/glyphs";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Every question a drawing asks, of each character.
    static void AskEverything(dev::SizedFace& face) {
        for (char32_t c : kAsked) {
            face.HasChar(c);
            face.AdvanceOf(c);
        }
        for (char32_t c : {U'A', U'\u65E5', U'\u0378'}) face.GlyphOf(c);
    }
    dev::KeptFace Kept(const dev::FaceFile& file, int em, const dev::FaceAnswers& answers) {
        std::optional<dev::FaceFileStamp> stamp = dev::StampOfFaceFile(file.path);
        EXPECT_TRUE(stamp);
        return dev::KeptFace{file.path, file.index, file.emboldened, em, stamp.value_or(dev::FaceFileStamp{}), answers};
    }
    std::string Bytes() const {
        std::ifstream in(cache, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Rewrite(const std::string& bytes) const { std::ofstream(cache, std::ios::binary | std::ios::trunc) << bytes; }

    std::string folder, cache;
};

TEST_F(GlyphCache, KeptAnswersAreWhatAFreshFaceAnswers) {
    for (bool bold : {false, true}) {
        SCOPED_TRACE(bold ? "bold" : "regular");
        dev::FaceFile file = dev::DeviceFaceFile(false);
        file.emboldened = bold;  // the emboldened regular file, as a device without a bold file draws it
        dev::SizedFace fresh(file, 13);
        ASSERT_TRUE(fresh.ok());
        AskEverything(fresh);
        dev::WriteGlyphCache(cache, {Kept(file, 13, fresh.answers())});
        const std::vector<dev::KeptFace> read = dev::ReadGlyphCache(cache);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].path, file.path);
        EXPECT_EQ(read[0].emboldened, bold);
        EXPECT_EQ(read[0].emPixels, 13);
        EXPECT_TRUE(read[0].answers == fresh.answers());

        dev::SizedFace kept(file, 13, read[0].answers);
        EXPECT_EQ(kept.ascent(), fresh.ascent());
        EXPECT_EQ(kept.descent(), fresh.descent());
        EXPECT_EQ(kept.maxAdvance(), fresh.maxAdvance());
        EXPECT_EQ(kept.averageWidth(), fresh.averageWidth());
        EXPECT_EQ(kept.fixedPitch(), fresh.fixedPitch());
        for (char32_t c : kAsked) {
            EXPECT_EQ(kept.HasChar(c), fresh.HasChar(c)) << uint32_t(c);
            EXPECT_EQ(kept.AdvanceOf(c), fresh.AdvanceOf(c)) << uint32_t(c);
        }
        EXPECT_TRUE(kept.GlyphOf(U'\u65E5') == fresh.GlyphOf(U'\u65E5'));
        EXPECT_FALSE(kept.opened());  // all of it was kept
        EXPECT_FALSE(kept.answeredMore());
        // A character drawn for the first time opens the file, and draws as the fresh face does.
        EXPECT_TRUE(kept.GlyphOf(U'\u306E') == fresh.GlyphOf(U'\u306E'));
        EXPECT_TRUE(kept.opened());
        EXPECT_TRUE(kept.answeredMore());
        EXPECT_TRUE(kept.answers() == fresh.answers());
    }
}

TEST_F(GlyphCache, ADamagedOrForeignFileKeepsNothing) {
    const dev::FaceFile& file = dev::DeviceFaceFile(false);
    dev::SizedFace fresh(file, 12);
    AskEverything(fresh);
    dev::WriteGlyphCache(cache, {Kept(file, 12, fresh.answers()), Kept(file, 12, fresh.answers())});
    const std::string good = Bytes();
    ASSERT_EQ(dev::ReadGlyphCache(cache).size(), 2u);
    struct stat st {};
    ASSERT_EQ(stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    struct Damage {
        const char* what;
        std::string bytes;
    };
    std::vector<Damage> damages = {
        {"empty", ""},
        {"cut to its mark", good.substr(0, 10)},
        {"cut before its checksum", good.substr(0, good.size() - 8)},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"one byte more", good + "x"},
        {"another file's text", "murrelin face cache 1\nkey\tx\n"},
    };
    for (size_t at : {size_t(0), size_t(20), good.size() / 3, good.size() / 2, good.size() - 9, good.size() - 1}) {
        std::string flipped = good;
        flipped[at] = char(flipped[at] ^ 0x10);
        damages.push_back({"a byte changed", flipped});
    }
    // A changed byte anywhere, a glyph's pixels among them, which the file's shape alone would let
    // through: only the checksum tells.
    for (size_t at = 7; at < good.size(); at += 61) {
        std::string flipped = good;
        flipped[at] = char(flipped[at] ^ 0x01);
        damages.push_back({"a byte changed, one of many", flipped});
    }
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Rewrite(d.bytes);
        EXPECT_TRUE(dev::ReadGlyphCache(cache).empty());
    }
    // Not through a link, nor from a file that is not there.
    Rewrite(good);
    const std::string link = folder + "/link";
    ASSERT_EQ(symlink(cache.c_str(), link.c_str()), 0);
    EXPECT_TRUE(dev::ReadGlyphCache(link).empty());
    EXPECT_TRUE(dev::ReadGlyphCache(folder + "/none").empty());
    EXPECT_EQ(dev::ReadGlyphCache(cache).size(), 2u);
    // FreeType set otherwise through its environment renders otherwise.
    setenv("FREETYPE_PROPERTIES", "truetype:interpreter-version=35", 1);
    EXPECT_TRUE(dev::ReadGlyphCache(cache).empty());
    unsetenv("FREETYPE_PROPERTIES");
    EXPECT_EQ(dev::ReadGlyphCache(cache).size(), 2u);
}

TEST_F(GlyphCache, AnswersAreFoundOnlyForTheirFaceAndFile) {
    const dev::FaceFileStamp stamp{1, 2, 3, 4, 5};
    std::vector<dev::KeptFace> kept = {{"/fonts/a.ttf", 0, false, 12, stamp, {}}, {"/fonts/a.ttf", 1, true, 14, stamp, {}}};
    const dev::FaceFile a{"/fonts/a.ttf", 0, u"A", false};
    struct Case {
        const char* what;
        dev::FaceFile file;
        int em;
        std::optional<dev::FaceFileStamp> stampNow;
        int found;  // the index in kept, or -1
    };
    const Case kCases[] = {
        {"the same face, file unchanged", a, 12, stamp, 0},
        {"another family name for the same file", {"/fonts/a.ttf", 0, u"B", false}, 12, stamp, 0},
        {"the second face of the file, emboldened", {"/fonts/a.ttf", 1, u"A", true}, 14, stamp, 1},
        {"another size", a, 13, stamp, -1},
        {"another face of the file", {"/fonts/a.ttf", 1, u"A", false}, 12, stamp, -1},
        {"emboldened", {"/fonts/a.ttf", 0, u"A", true}, 12, stamp, -1},
        {"another file", {"/fonts/b.ttf", 0, u"A", false}, 12, stamp, -1},
        {"the file changed", a, 12, dev::FaceFileStamp{1, 2, 3, 4, 6}, -1},
        {"the file replaced", a, 12, dev::FaceFileStamp{1, 9, 3, 4, 5}, -1},
        {"the file gone", a, 12, std::nullopt, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        dev::KeptFace* found = dev::FindKeptFace(kept, c.file, c.em, c.stampNow);
        EXPECT_EQ(found, c.found < 0 ? nullptr : &kept[size_t(c.found)]);
    }
}

// Kept answers are used again only for the same file unchanged: a face file rewritten, touched
// or replaced by another under its name has another stamp.
TEST_F(GlyphCache, AFaceFileChangedHasAnotherStamp) {
    const std::string face = folder + "/face.ttf", other = folder + "/other.ttf";
    std::ofstream(face) << "a face";
    std::ofstream(other) << "a face";
    const std::optional<dev::FaceFileStamp> first = dev::StampOfFaceFile(face);
    ASSERT_TRUE(first);
    EXPECT_EQ(dev::StampOfFaceFile(face), first);
    struct Change {
        const char* what;
        void (*make)(const std::string& face, const std::string& other);
    };
    const Change kChanges[] = {
        {"touched", [](const std::string& f, const std::string&) {
             struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
             utimensat(AT_FDCWD, f.c_str(), times, 0);
         }},
        {"rewritten longer", [](const std::string& f, const std::string&) { std::ofstream(f, std::ios::app) << "!"; }},
        {"replaced", [](const std::string& f, const std::string& o) { std::filesystem::rename(o, f); }},
    };
    std::optional<dev::FaceFileStamp> before = first;
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        c.make(face, other);
        const std::optional<dev::FaceFileStamp> now = dev::StampOfFaceFile(face);
        ASSERT_TRUE(now);
        EXPECT_NE(now, before);
        before = now;
    }
    std::filesystem::remove(face);
    EXPECT_FALSE(dev::StampOfFaceFile(face));
    EXPECT_FALSE(dev::StampOfFaceFile(folder));  // not a file
}

}  // namespace
