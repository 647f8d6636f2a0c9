// Text: measuring it in a font, its metrics, and drawing it anti-aliased onto the framebuffer.
#include <algorithm>

#include "gdi/gdi_state.h"
#include "kernel/recorder.h"
#include "kernel/unicode.h"

namespace dev {
namespace {

// The character that starts at text[i] and how many units it takes (2 for a surrogate pair).
char32_t CharAt(const WCHAR* text, int count, int i, int* units) {
    // The count is checked before the next unit is read, so a high surrogate at the very end reads
    // nothing past the text. A surrogate without its partner comes back as a character of one
    // unit, so callers' loops move on at every step.
    if (IsHighSurrogate(text[i]) && i + 1 < count && IsLowSurrogate(text[i + 1])) {
        *units = 2;
        return CodePointOfPair(text[i], text[i + 1]);
    }
    *units = 1;
    return text[i];
}

// A null character takes no width and is never asked of the font; DrawGlyphRun draws nothing for
// it either.
int AdvanceOf(const ResolvedFont& font, char32_t c) { return c == 0 ? 0 : font.AdvanceFor(c); }

// Offsets of a text's character boundaries; a character's whole advance belongs to its first unit.
std::vector<int> OffsetsIn(const ResolvedFont& font, const WCHAR* text, int count) {
    // Null text or a negative count measures as empty text. The result still holds one 0, so
    // callers may take back() without a check.
    if (!text || count < 0) count = 0;
    std::vector<int> offsets(static_cast<size_t>(count) + 1, 0);
    int x = 0;
    for (int i = 0; i < count;) {
        int units;
        char32_t c = CharAt(text, count, i, &units);
        x += AdvanceOf(font, c);
        // Both units of a pair get the offset after the whole character. An advance of 7 followed
        // by a pair of 12 gives 0, 7, 19, 19.
        for (int u = 1; u <= units; ++u) offsets[static_cast<size_t>(i + u)] = x;
        i += units;
    }
    return offsets;
}

// Mixes each colour channel by coverage out of 255; the added 127 rounds to the nearest value.
// Black over white at coverage 128 gives (255 * 127 + 127) / 255 = 127. The top byte of a mixed
// pixel is 0.
uint32_t Blend(uint32_t under, uint32_t over, unsigned coverage) {
    if (coverage >= 255) return over;
    auto channel = [&](int shift) {
        unsigned u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
        return ((o * coverage + u * (255 - coverage) + 127) / 255) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

}  // namespace

std::vector<int> CharacterOffsets(HFONT font, const WCHAR* text, int count) {
    return OffsetsIn(ResolveFont(font), text, count);
}

SIZE MeasureText(HFONT font, const WCHAR* text, int count) {
    const ResolvedFont& f = ResolveFont(font);
    return SIZE{OffsetsIn(f, text, count).back(), f.lineHeight()};
}

int FontLineHeight(HFONT font) { return ResolveFont(font).lineHeight(); }

int FontAscent(HFONT font) { return ResolveFont(font).ascent(); }

SIZE DialogBaseUnits(HFONT font) {
    static const WCHAR kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent = MeasureText(font, kAlphabet, 52);
    // 52 letters divided by 26 is twice the average width, so adding 1 and halving rounds it: 338
    // pixels give 13, then 7 for an average of 6.5.
    return SIZE{(extent.cx / 26 + 1) / 2, extent.cy};
}

// Pixels are written with no check against the screen, so the parts must already lie within it, as
// those from DrawableParts do. When given, advances holds one entry for each UTF-16 unit, not for
// each character.
bool DrawGlyphRun(const ResolvedFont& font, const WCHAR* text, int count, const int* advances, int x, int baseline,
                  uint32_t color, const std::vector<RECT>& parts) {
    GdiState& state = Gdi();
    bool touched = false;
    for (int i = 0; i < count;) {
        int units;
        char32_t c = CharAt(text, count, i, &units);
        int advance = 0;
        if (advances) {
            // A pair moves the pen by the sum of its two entries, for example 8 and 0.
            for (int u = 0; u < units; ++u) advance += advances[i + u];
        } else {
            advance = AdvanceOf(font, c);
        }
        if (c != 0) {
            const GlyphBitmap& bm = font.GlyphFor(c).bitmap;
            // The bitmap's top counts upwards from the baseline: with a baseline of 20 and a top
            // of 9, the first row lands on 11.
            const int left = x + bm.left, top = baseline - bm.top;
            for (const RECT& part : parts) {
                const int x0 = std::max<int>(left, part.left), x1 = std::min<int>(left + bm.width, part.right);
                const int y0 = std::max<int>(top, part.top), y1 = std::min<int>(top + bm.rows, part.bottom);
                for (int y = y0; y < y1; ++y) {
                    // Shifted back by left, so that src and row take the same screen column: px
                    // equal to left reads the first coverage value of the glyph's row.
                    const uint8_t* src = bm.coverage.data() + static_cast<size_t>(y - top) * bm.width - left;
                    uint32_t* row = state.framebuffer.data() + static_cast<size_t>(y) * state.screen.width;
                    for (int px = x0; px < x1; ++px) {
                        // Pixels without coverage are skipped, so a run that leaves no ink does
                        // not count as touching the frame.
                        if (unsigned a = src[px]) {
                            row[px] = Blend(row[px], color, a);
                            touched = true;
                        }
                    }
                }
            }
        }
        x += advance;
        i += units;
    }
    if (touched) TouchFrame();
    return touched;
}

}  // namespace dev

namespace dev {
namespace {

BOOL TextExtent(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit, LPINT lpnDx, LPSIZE lpSize) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !lpSize || cchString < 0 || (!lpszString && cchString > 0)) return FALSE;
    const ResolvedFont& font = FontOfDC(*dc);
    std::vector<int> offsets = OffsetsIn(font, lpszString, cchString);
    int counted = cchString;
    if (lpnFit) {
        // A negative limit means no limit. With offsets 0, 7, 14, 21 and a limit of 15, two units
        // fit. The units of a pair share one offset, so a pair fits whole or not at all.
        if (nMaxExtent >= 0) {
            counted = 0;
            while (counted < cchString && offsets[static_cast<size_t>(counted) + 1] <= nMaxExtent) ++counted;
        }
        *lpnFit = counted;
    }
    // These are running totals from the start of the text, not single widths, and only for the
    // units that fit. Without lpnFit the limit is ignored and every unit gets one. The size below
    // covers the whole text in either case.
    if (lpnDx) {
        for (int i = 0; i < counted; ++i) lpnDx[i] = offsets[static_cast<size_t>(i) + 1];
    }
    *lpSize = SIZE{offsets.back(), font.lineHeight()};
    return TRUE;
}

}  // namespace
}  // namespace dev

using namespace dev;

BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit,
                                  LPINT lpnDx, LPSIZE lpSize) {
    RecordCall("GetTextExtentExPointW");
    return TextExtent(hdc, lpszString, cchString, nMaxExtent, lpnFit, lpnDx, lpSize);
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
    RecordCall("GetTextExtentPoint32W");
    return TextExtent(hdc, lpString, c, -1, nullptr, nullptr, psizl);
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !lptm) return FALSE;
    const ResolvedFont& font = FontOfDC(*dc);
    GdiEntry* entry = FindEntry(dc->font, GdiKind::Font);
    // Without a font entry the zeroed LOGFONTW stands in, and the weight below falls back to
    // FW_NORMAL unless the face is bold.
    const LOGFONTW lf = entry ? entry->font.logfont : LOGFONTW{};
    SizedFace& face = font.primary();
    TEXTMETRICW tm{};
    tm.tmHeight = font.lineHeight();
    tm.tmAscent = font.ascent();
    tm.tmDescent = font.descent();
    // What the line height has beyond the em size: a line of 16 with an em of 13 gives 3, never
    // less than 0.
    tm.tmInternalLeading = std::max(0, font.lineHeight() - font.emPixels());
    tm.tmExternalLeading = 0;
    tm.tmAveCharWidth = face.averageWidth();
    tm.tmMaxCharWidth = face.maxAdvance();
    // A bold face reports at least FW_BOLD even if a lighter weight was asked for; otherwise a
    // weight of 0 is reported as FW_NORMAL.
    tm.tmWeight = font.bold() ? std::max<LONG>(lf.lfWeight, FW_BOLD) : (lf.lfWeight ? lf.lfWeight : FW_NORMAL);
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = Gdi().screen.dpi;
    tm.tmDigitizedAspectY = Gdi().screen.dpi;
    tm.tmFirstChar = 0x0020;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = u'?';
    tm.tmBreakChar = u' ';
    tm.tmItalic = lf.lfItalic;
    tm.tmUnderlined = lf.lfUnderline;
    tm.tmStruckOut = lf.lfStrikeOut;
    // Outline faces; the low bit set means a proportional face.
    tm.tmPitchAndFamily = static_cast<BYTE>(0x02 | 0x04 | (face.fixedPitch() ? 0 : 0x01) | (lf.lfPitchAndFamily & 0xF0));
    tm.tmCharSet = lf.lfCharSet;
    *lptm = tm;
    return TRUE;
}

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                        const INT* lpDx) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || (!lpString && c > 0)) return FALSE;
    const int count = static_cast<int>(std::min<UINT>(c, 0x7FFFFFFF));
    const LONG ox = dc->origin.x, oy = dc->origin.y;
    const RECT screenRect = lprect ? RECT{lprect->left + ox, lprect->top + oy, lprect->right + ox, lprect->bottom + oy} : RECT{};
    const uint32_t bk = ToPixel(dc->bkColor);
    // Comes before the return for empty text, so a call without characters can still fill a
    // rectangle.
    if ((options & ETO_OPAQUE) && lprect) FillScreenRect(*dc, screenRect, bk);
    if (count == 0) return TRUE;

    const ResolvedFont& font = FontOfDC(*dc);
    int width = 0;
    if (lpDx) {
        for (int i = 0; i < count; ++i) width += lpDx[i];
    } else {
        width = OffsetsIn(font, lpString, count).back();
    }
    const RECT everywhere{0, 0, Gdi().screen.width, Gdi().screen.height};
    // The rectangle limits the glyphs only under ETO_CLIPPED; with ETO_OPAQUE alone, text may run
    // beyond the filled area.
    const RECT area = (options & ETO_CLIPPED) && lprect ? screenRect : everywhere;
    const std::vector<RECT> parts = DrawableParts(*dc, area);
    if (parts.empty()) return TRUE;

    const int sx = x + ox, sy = y + oy;
    // The background mode works apart from ETO_OPAQUE and fills the text's own cell. It has to
    // come before the glyphs, whose edges blend with the pixels already there.
    if (dc->bkMode == OPAQUE) {
        const RECT cell{sx, sy, sx + width, sy + font.lineHeight()};
        bool touched = false;
        for (const RECT& part : parts) {
            RECT r;
            if (IntersectRect(&r, &part, &cell)) {
                // FillFramebufferRect does not clip, so it gets only the overlap with a part
                // already cut to the screen.
                FillFramebufferRect(r, bk);
                touched = true;
            }
        }
        if (touched) TouchFrame();
    }
    // y names the top of the cell, so the ascent is added to reach the baseline: 40 with an ascent
    // of 12 draws at 52.
    DrawGlyphRun(font, lpString, count, lpDx, sx, sy + font.ascent(), ToPixel(dc->textColor), parts);
    return TRUE;
}
