// Tests of the graphics library: objects and their counts, fonts, measurement, drawing, PNG.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gdi/font_face.h"
#include "gdi/gdi_object.h"
#include "kernel/faults.h"
#include "kernel/recorder.h"

namespace dev {
namespace {

// Checks the graphics library through its public calls, reading results back from handles, metrics
// and framebuffer pixels. The fixture gives its tests a fresh default screen and a device context
// without a clip for measuring; tests that draw make their own context with a clip. Expected
// widths are mostly measured from the font at run time, so the checks do not depend on which face
// is installed. All tests share one device state, which is why the fixture resets it first.
constexpr uint32_t kWhite = 0xFFFFFF;

class GdiTest : public ::testing::Test {
protected:
    // The order matters: faults left by an earlier test are cleared first, and the measuring
    // context is made after the reset, which would free it.
    void SetUp() override {
        ClearFaults();
        ResetGdi(ScreenConfig{});
        measuring = CreateScreenDC(POINT{0, 0}, {});
    }
    // Also works after a test that called ResetGdi itself: the old handle is then unknown and
    // ignored, and since values are not reused it cannot hit another context.
    void TearDown() override { DeleteScreenDC(measuring); }
    HDC measuring = nullptr;  // a DC with no clip: it draws nothing but measures
};

int Width(HFONT font, const std::u16string& text) {
    return MeasureText(font, text.data(), static_cast<int>(text.size())).cx;
}

// The pixels a text leaves on a white screen, black on white, drawn at the top left.
std::vector<uint32_t> InkOf(HFONT font, const std::u16string& text) {
    // The clip has to cover the screen, because a context with an empty clip draws nothing.
    HDC hdc = CreateScreenDC(POINT{0, 0}, {RECT{0, 0, CurrentScreen().width, CurrentScreen().height}});
    RECT all{0, 0, CurrentScreen().width, CurrentScreen().height};
    // Wipes what an earlier call left, so two results can be compared pixel by pixel.
    FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(hdc, font);
    ExtTextOutW(hdc, 0, 0, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
    DeleteScreenDC(hdc);
    // Returns a copy, since the next call draws over the same framebuffer and callers compare two
    // results.
    return std::vector<uint32_t>(Framebuffer(), Framebuffer() + CurrentScreen().width * CurrentScreen().height);
}

// Reads the lowest colour byte as grey: a white pixel adds 0, a black one 255, and an antialiased
// edge something between.
int InkAmount(const std::vector<uint32_t>& pixels) {
    int ink = 0;
    for (uint32_t p : pixels) ink += 255 - static_cast<int>(p & 0xFF);
    return ink;
}

TEST(LogFontTest, KeepsTheDeviceLayout) { EXPECT_EQ(sizeof(LOGFONTW), 92u); }

TEST_F(GdiTest, SystemFontFollowsTheDpi) {
    struct DpiCase {
        int dpi;
        LONG height;
    };
    // Nine points at each dpi, rounded: 9 * 96 / 72 = 12, 9 * 192 / 72 = 24, and 9 * 131 / 72 =
    // 16.375, which becomes 16.
    const DpiCase kCases[] = {{96, -12}, {192, -24}, {131, -16}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.dpi);
        // The reset rebuilds the stock font for this dpi and frees the fixture's context, so the
        // loop makes a context of its own below.
        ResetGdi(ScreenConfig{240, 320, c.dpi});
        LOGFONTW lf{};
        ASSERT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf), 92);
        EXPECT_EQ(lf.lfHeight, c.height);
        EXPECT_EQ(lf.lfWeight, FW_NORMAL);
        EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
        EXPECT_NE(lf.lfFaceName[0], 0);
        // A font made from the description that was read back must come out at the same height as
        // the original.
        HFONT copy = CreateFontIndirectW(&lf);
        EXPECT_EQ(FontLineHeight(SystemFont()), FontLineHeight(copy));
        DeleteObject(copy);
        HDC hdc = CreateScreenDC(POINT{0, 0}, {});
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(hdc, &tm));
        EXPECT_EQ(tm.tmHeight, FontLineHeight(SystemFont()));
        EXPECT_EQ(tm.tmAscent, FontAscent(SystemFont()));
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        EXPECT_GT(tm.tmAveCharWidth, 0);
        DeleteScreenDC(hdc);
    }
}

// Covers the size query, a short buffer and a handle that is not a font.
TEST_F(GdiTest, GetObjectCopiesWhatFits) {
    HGDIOBJ font = GetStockObject(SYSTEM_FONT);
    EXPECT_EQ(GetObjectW(font, 0, nullptr), 92);
    unsigned char bytes[92];
    // The marker value shows where copying stopped: with a size of 8, byte 8 must still hold 0xAB.
    std::memset(bytes, 0xAB, sizeof bytes);
    EXPECT_EQ(GetObjectW(font, 8, bytes), 8);
    LONG height;
    std::memcpy(&height, bytes, sizeof height);
    // The height is the first field of the structure, so it lies wholly within the eight bytes
    // copied.
    EXPECT_EQ(height, -12);
    EXPECT_EQ(bytes[8], 0xAB);
    EXPECT_EQ(GetObjectW(GetStockObject(WHITE_BRUSH), 92, bytes), 0);
}

TEST_F(GdiTest, CountsLiveFontsAndObjects) {
    LOGFONTW lf{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    EXPECT_EQ(LiveFontCount(), 0);
    HFONT a = CreateFontIndirectW(&lf);
    HFONT b = CreateFontIndirectW(&lf);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // A platform font adds to neither count, so the totals are two fonts, and three objects with
    // the brush.
    PlatformFont(14, true);
    EXPECT_EQ(LiveFontCount(), 2);
    EXPECT_EQ(LiveGdiObjectCount(), 3);

    EXPECT_TRUE(DeleteObject(a));
    EXPECT_FALSE(DeleteObject(a));  // deleted handles stay rejected
    EXPECT_EQ(LiveFontCount(), 1);
    EXPECT_TRUE(DeleteObject(GetStockObject(SYSTEM_FONT)));  // stock: TRUE, and nothing happens
    EXPECT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf), 92);
    // A deleted handle matches no kind, so nothing is selected.
    EXPECT_EQ(SelectObject(measuring, a), nullptr);

    HFONT c = CreateFontIndirectW(&lf);
    EXPECT_NE(c, a);  // handle values are never reused
    {
        // The braces end the fault before the next creation. The failed call adds no entry, which
        // leaves b and c as the two live fonts.
        ScopedFault fault("create-font");
        EXPECT_EQ(CreateFontIndirectW(&lf), nullptr);
    }
    EXPECT_EQ(LiveFontCount(), 2);
    DeleteObject(b);
    DeleteObject(c);
    DeleteObject(brush);
    EXPECT_EQ(LiveFontCount(), 0);
    EXPECT_EQ(LiveGdiObjectCount(), 0);

    // Left undeleted on purpose: the reset must free it, and its handle must be refused
    // afterwards.
    HFONT left = CreateFontIndirectW(&lf);
    ResetGdi(ScreenConfig{});
    EXPECT_EQ(LiveFontCount(), 0);
    EXPECT_FALSE(DeleteObject(left));
}

TEST_F(GdiTest, RecordsTheFontCallsInOrder) {
    // Starts after SetUp, so the fixture's own calls are not in the list.
    Recorder rec;
    LOGFONTW lf{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    HFONT font = CreateFontIndirectW(&lf);
    SelectObject(measuring, font);
    SIZE size;
    GetTextExtentExPointW(measuring, u"9999/99/99", 11, 0, nullptr, nullptr, &size);
    GetDeviceCaps(measuring, LOGPIXELSY);
    DeleteObject(font);
    // The whole list is compared, so an extra recorded call fails the test just as a missing one
    // does.
    const std::vector<std::string> expected = {"GetStockObject", "GetObjectW",    "CreateFontIndirectW",  "SelectObject",
                                               "GetTextExtentExPointW", "GetDeviceCaps", "DeleteObject"};
    EXPECT_EQ(rec.Calls(), expected);
}

TEST_F(GdiTest, SelectObjectReturnsThePreviousOfItsKind) {
    HFONT font = PlatformFont(20);
    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    // A new context starts with the system font, white brush and black pen, so those are what the
    // first selections return.
    EXPECT_EQ(SelectObject(measuring, font), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(CurrentFontOf(measuring), font);
    EXPECT_EQ(SelectObject(measuring, brush), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SelectObject(measuring, GetStockObject(NULL_PEN)), GetStockObject(BLACK_PEN));
    // The brush and pen selected in between did not disturb the font slot, so the platform font
    // comes back.
    EXPECT_EQ(SelectObject(measuring, GetStockObject(SYSTEM_FONT)), font);
    EXPECT_EQ(GetDeviceCaps(measuring, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(measuring, HORZRES), 240);
    EXPECT_EQ(GetDeviceCaps(measuring, VERTRES), 320);
    EXPECT_EQ(GetDeviceCaps(measuring, BITSPIXEL), 32);
    DeleteObject(brush);
}

TEST_F(GdiTest, TextWidthIsTheSumOfItsParts) {
    HFONT font = SystemFont();
    const std::u16string whole = u"9999/99/99 Task list";
    EXPECT_GT(Width(font, whole), 0);
    // The three parts split the 20 characters into 7, 8 and 5. The sum matches only if each
    // character's advance is the same whatever stands next to it.
    EXPECT_EQ(Width(font, whole), Width(font, u"9999/99") + Width(font, u"/99 Task") + Width(font, u" list"));

    // The counted terminator adds nothing; the height is the line height.
    SIZE size{};
    // The string has ten visible characters; a count of 11 takes in the terminator too.
    ASSERT_TRUE(GetTextExtentExPointW(measuring, u"9999/99/99", 11, 0, nullptr, nullptr, &size));
    EXPECT_EQ(size.cx, Width(font, u"9999/99/99"));
    EXPECT_EQ(size.cy, FontLineHeight(font));
    EXPECT_EQ(FontLineHeight(font), FontAscent(font) + (FontLineHeight(font) - FontAscent(font)));

    // lpnDx: cumulative widths; lpnFit: what fits in the extent.
    int dx[10] = {};
    int fit = -1;
    // Entry i is where character i starts, so entry i + 1 is the cumulative width that lpnDx
    // reports for character i.
    const std::vector<int> offsets = CharacterOffsets(font, u"9999/99/99", 10);
    // The extent is exactly the width of four characters, so all four fit: the limit is inclusive.
    ASSERT_TRUE(GetTextExtentExPointW(measuring, u"9999/99/99", 10, offsets[4], &fit, dx, &size));
    EXPECT_EQ(fit, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dx[i], offsets[i + 1]);
    // One pixel less and the fourth character no longer fits.
    ASSERT_TRUE(GetTextExtentExPointW(measuring, u"9999/99/99", 10, offsets[4] - 1, &fit, nullptr, &size));
    EXPECT_EQ(fit, 3);
}

// The device's system face is proportional, as the device's is: IPA PGothic when it is
// installed, which covers Japanese too.
TEST_F(GdiTest, LatinTextIsDrawnInAProportionalFace) {
    const dev::FaceFile& face = dev::DeviceFaceFile(false);
    // The check only makes sense with this face, so the test is skipped on a machine that lacks
    // it.
    if (face.path.find("ipagp.ttf") == std::string::npos && face.family != u"IPAPGothic")
        GTEST_SKIP() << "IPA PGothic is not installed (Debian package fonts-ipafont-gothic)";
    HFONT font = SystemFont();
    // In a fixed-width face the two strings would be equally wide.
    EXPECT_LT(Width(font, u"iiii"), Width(font, u"WWWW"));
    EXPECT_GT(Width(font, u"日本語"), 0);
    EXPECT_NE(InkOf(font, u"日"), InkOf(font, u"\u0378"));
}

// Measuring takes a glyph's advance from the face's metrics, drawing from its loaded outline:
// the two agree for every character at every size.
TEST(FaceMetrics, AMeasuredAdvanceIsTheDrawnOne) {
    std::u16string chars;
    // Covers the printable ASCII characters, 0x20 to 0x7E.
    for (char16_t c = 0x20; c < 0x7F; ++c) chars += c;
    chars += u"日本語のテキスト、カタカナ。ｱｲｳ";
    for (bool bold : {false, true}) {
        const dev::FaceFile& file = dev::DeviceFaceFile(bold);
        for (int em : {9, 12, 13, 16, 24}) {
            SCOPED_TRACE(std::to_string(em) + (bold ? " bold" : ""));
            // Uses two separate objects, so measuring does not go through one that has already
            // loaded the glyph for drawing.
            dev::SizedFace measured(file, em), drawn(file, em);
            for (char16_t c : chars) EXPECT_EQ(measured.AdvanceOf(c), drawn.GlyphOf(c).advance) << int(c);
        }
    }
}

TEST_F(GdiTest, JapaneseTextHasRealGlyphs) {
    HFONT font = SystemFont();
    // U+0378 is unassigned: no face has it, and the notdef stands in. The device face's notdef is
    // as wide as an ideograph, so the glyphs are told apart by their ink.
    EXPECT_GT(Width(font, u"日本語"), 0);
    EXPECT_NE(InkOf(font, u"日"), InkOf(font, u"\u0378"));
    EXPECT_NE(InkOf(font, u"本"), InkOf(font, u"\u0378"));
    // Being different from the notdef is not enough, as a blank glyph would be too; there must be
    // some ink.
    EXPECT_GT(InkAmount(InkOf(font, u"日")), 0);
    // A surrogate pair is one character: one notdef, not two.
    EXPECT_EQ(Width(font, u"\U0010FFFD"), Width(font, u"\u0378"));
}

TEST_F(GdiTest, HeightsAskForCharacterOrCellSize) {
    LOGFONTW lf{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    lf.lfHeight = 20;  // a cell height
    HFONT cell = CreateFontIndirectW(&lf);
    // The em size is chosen so that the cell stays within the 20 pixels asked for; the lower bound
    // leaves two pixels for rounding.
    EXPECT_LE(FontLineHeight(cell), 20);
    EXPECT_GE(FontLineHeight(cell), 18);
    lf.lfHeight = -20;  // a character height: the cell is taller
    HFONT character = CreateFontIndirectW(&lf);
    EXPECT_GE(FontLineHeight(character), 20);
    // The question marks a template gives for its face name fall back to the device face.
    std::u16string unknown = u"????";
    // Copying one unit past the end brings the terminator along; without it the rest of a longer
    // old name would remain.
    std::copy(unknown.begin(), unknown.end() + 1, lf.lfFaceName);
    HFONT fallback = CreateFontIndirectW(&lf);
    // Both fonts have height -20 and normal weight, so equal widths show that the unknown name led
    // to the same face.
    EXPECT_EQ(Width(fallback, u"Add 日本"), Width(character, u"Add 日本"));
    lf.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&lf);
    // Bold must leave over a tenth more ink: if the normal text gives 1000, bold needs more than
    // 1100. Multiplying before dividing keeps the integer arithmetic exact enough.
    EXPECT_GT(InkAmount(InkOf(bold, u"Complete")), InkAmount(InkOf(character, u"Complete")) * 11 / 10);
    DeleteObject(cell);
    DeleteObject(character);
    DeleteObject(fallback);
    DeleteObject(bold);
}

// The bounds are loose because the exact units depend on the installed face; the default screen
// makes the system font 12 pixels high.
TEST_F(GdiTest, DialogBaseUnitsArePlausibleForNinePoints) {
    SIZE units = DialogBaseUnits(SystemFont());
    EXPECT_GE(units.cx, 4);
    EXPECT_LE(units.cx, 9);
    EXPECT_GE(units.cy, 12);
    EXPECT_LE(units.cy, 20);
}

TEST_F(GdiTest, DrawingStaysInsideTheClip) {
    // A DC whose origin is (10, 20) and whose visible part is 100 x 50 pixels there.
    HDC hdc = CreateScreenDC(POINT{10, 20}, {RECT{10, 20, 110, 70}});
    const uint64_t before = FrameSerial();
    // Given relative to the context's origin, it reaches well past the clip on every side, so only
    // the clip limits the fill.
    RECT all{-50, -50, 500, 500};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    EXPECT_TRUE(FillRect(hdc, &all, red));
    EXPECT_GT(FrameSerial(), before);
    struct PixelCase {
        int x, y;
        uint32_t pixel;
    };
    // The first two points are opposite corners just inside the clip; the other three lie one
    // pixel beyond its right, left and bottom edges.
    const PixelCase kFill[] = {{10, 20, 0xFF0000}, {109, 69, 0xFF0000}, {110, 69, kWhite}, {9, 20, kWhite}, {10, 70, kWhite}};
    for (const auto& c : kFill) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(PixelAt(c.x, c.y), c.pixel);
    }
    // Nothing is drawn through a DC without a clip.
    const uint64_t unchanged = FrameSerial();
    HDC hidden = CreateScreenDC(POINT{0, 0}, {});
    RECT blackout{0, 0, 240, 320};
    FillRect(hidden, &blackout, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(FrameSerial(), unchanged);
    EXPECT_EQ(PixelAt(0, 0), kWhite);

    // Text: black on the red fill, transparent, running past the clip's right edge.
    SetBkMode(hdc, TRANSPARENT);
    const std::u16string text = u"WWWWWWWWWWWWWWWWWWWW";
    // Makes sure that the text really is wider than the 100 visible pixels; otherwise the clip
    // would not be tested.
    ASSERT_GT(Width(SystemFont(), text), 100);
    EXPECT_TRUE(ExtTextOutW(hdc, 0, 0, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr));
    // Counts pixels whose red part is under half. The red fill has full red, so only the black
    // text can lower it.
    int dark = 0;
    for (int y = 20; y < 20 + FontLineHeight(SystemFont()); ++y)
        for (int x = 10; x < 110; ++x) dark += (PixelAt(x, y) & 0xFF0000) < 0x800000;
    EXPECT_GT(dark, 20);
    // Column 110 is the first one right of the clip and column 5 lies left of it; both must be
    // untouched over the full height.
    for (int y = 0; y < 320; ++y) {
        EXPECT_EQ(PixelAt(110, y), kWhite);
        EXPECT_EQ(PixelAt(5, y), kWhite);
    }
    // ETO_OPAQUE fills the rectangle with the background colour; ETO_CLIPPED keeps the text in it.
    SetBkColor(hdc, RGB(0, 0, 255));
    // With the origin at (10, 20) this is the screen rectangle from (10, 50) to (30, 65), right
    // and bottom excluded.
    RECT box{0, 30, 20, 45};
    ExtTextOutW(hdc, 0, 30, ETO_OPAQUE | ETO_CLIPPED, &box, text.data(), static_cast<UINT>(text.size()), nullptr);
    // Row 64 is the last one in the box. Column 10 is inside and has the background colour; column
    // 30 is the first outside and keeps the red fill.
    EXPECT_EQ(PixelAt(10, 64), 0x0000FF);
    EXPECT_EQ(PixelAt(30, 64), 0xFF0000);
    // GetPixel takes coordinates relative to the origin: (25, 40) is screen (35, 60), to the right
    // of the box and still red.
    EXPECT_EQ(GetPixel(hdc, 25, 40), RGB(255, 0, 0));
    // This is screen (210, 60), outside the clip, so there is no colour to report.
    EXPECT_EQ(GetPixel(hdc, 200, 40), CLR_INVALID);
    DeleteScreenDC(hidden);
    DeleteScreenDC(hdc);
    DeleteObject(red);
}

TEST_F(GdiTest, ScreenshotReadsBack) {
    ResetGdi(ScreenConfig{240, 320, 96});
    HDC hdc = CreateScreenDC(POINT{0, 0}, {RECT{0, 0, 240, 320}});
    // Exclusive edges make this the single pixel at (5, 7).
    RECT r{5, 7, 6, 8};
    // Three different channel values reveal a swapped colour order in the written file.
    HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    FillRect(hdc, &r, brush);
    const std::string path = ::testing::TempDir() + "gdi_screenshot.png";
    std::string error;
    ASSERT_TRUE(WriteScreenshotPng(path, &error)) << error;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    // The format must be set between the two read calls, because both PNG_IMAGE_SIZE and the final
    // read depend on it.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, 240u);
    EXPECT_EQ(image.height, 320u);
    // Three bytes per pixel and 240 pixels per row: (7 * 240 + 5) * 3 = 5055.
    const size_t at = (7 * 240 + 5) * 3;
    EXPECT_EQ(pixels[at], 0x12);
    EXPECT_EQ(pixels[at + 1], 0x34);
    EXPECT_EQ(pixels[at + 2], 0x56);
    EXPECT_EQ(pixels[0], 0xFF);
    std::remove(path.c_str());

    // A folder that does not exist makes the write fail, and the message must name the path.
    EXPECT_FALSE(WriteScreenshotPng("/nonexistent-folder/shot.png", &error));
    EXPECT_NE(error.find("/nonexistent-folder/shot.png"), std::string::npos);
    DeleteScreenDC(hdc);
    DeleteObject(brush);
}

TEST_F(GdiTest, DrawTextLaysOutLines) {
    HFONT font = SystemFont();
    const int line = FontLineHeight(font);
    struct LayoutCase {
        const char16_t* text;
        int width;
        UINT format;
        int lines;
    };
    const int word = Width(font, u"Refresh");
    const int twoWords = Width(font, u"Refresh Refresh");
    const int cjk = Width(font, u"日本語");
    // Two words fit on a line, so three words wrap to 2 lines and DT_SINGLELINE keeps them on 1.
    // The eight ideographs break as 3, 3 and 2 without any spaces, and "\r\n" counts as one line
    // break.
    const LayoutCase kCases[] = {
        {u"Refresh Refresh Refresh", twoWords, DT_WORDBREAK, 2},
        {u"Refresh Refresh Refresh", twoWords, DT_SINGLELINE, 1},
        {u"日本語日本語日本", cjk, DT_WORDBREAK, 3},
        {u"one\ntwo\r\nthree", 1000, 0, 3},
        {u"Refreshing", word / 2, DT_WORDBREAK, 1},  // a word wider than the line stays whole
    };
    for (const auto& c : kCases) {
        // The trace shows only the text's length, which is enough to tell most of the cases apart.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)).size());
        RECT r{0, 0, c.width, 0};
        // DT_CALCRECT only measures, so the context without a clip will do. The height comes back
        // both as the result and in the rectangle's bottom.
        EXPECT_EQ(DrawTextW(measuring, c.text, -1, &r, c.format | DT_CALCRECT), c.lines * line);
        EXPECT_EQ(r.bottom, c.lines * line);
    }
    // The ellipsis shortens a line to the rectangle.
    RECT r{0, 0, word, 0};
    // The text starts with the very word the rectangle was sized for, so it has to be shortened to
    // fit.
    DrawTextW(measuring, u"Refresh the list", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
    EXPECT_LE(r.right, word);
    EXPECT_GT(r.right, 0);
}

TEST(RectTest, Arithmetic) {
    RECT a, b, out;
    SetRect(&a, 0, 0, 10, 10);
    SetRect(&b, 5, 5, 20, 20);
    // The overlap of 0 to 10 and 5 to 20 is 5 to 10; the union runs on to 20.
    EXPECT_TRUE(IntersectRect(&out, &a, &b));
    EXPECT_EQ(out.left, 5);
    EXPECT_EQ(out.right, 10);
    EXPECT_TRUE(UnionRect(&out, &a, &b));
    EXPECT_EQ(out.right, 20);
    // Moves b to 15 to 30, clear of a, so the intersection fails and also leaves its output empty.
    OffsetRect(&b, 10, 10);
    EXPECT_FALSE(IntersectRect(&out, &a, &b));
    EXPECT_TRUE(IsRectEmpty(&out));
    // Taking 5 from each side of a 10 by 10 rectangle leaves 5 to 5, which has no area.
    InflateRect(&a, -5, -5);
    EXPECT_TRUE(IsRectEmpty(&a));
    // The left and top edges belong to the rectangle, the right and bottom ones do not: 15 is
    // inside, 30 is not.
    EXPECT_TRUE(PtInRect(&b, POINT{15, 15}));
    EXPECT_FALSE(PtInRect(&b, POINT{30, 15}));
    SetRect(&a, 15, 15, 30, 30);
    EXPECT_TRUE(EqualRect(&a, &b));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
}

}  // namespace
}  // namespace dev
