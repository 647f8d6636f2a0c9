// DrawTextW: text laid out in a rectangle, in lines, aligned, wrapped and shortened.
//
// Ampersands are drawn as they are: the device's controls never ask for underlined mnemonics,
// so DT_NOPREFIX and its absence behave alike. Tabs are measured as characters (no
// DT_EXPANDTABS).
#include <algorithm>
#include <string>

#include "gdi/gdi_state.h"

namespace dev {
namespace {

// Kana, CJK ideographs and punctuation, Hangul, full-width forms: text that may break between
// any two of its characters.
bool IsCjk(WCHAR c) {
    return (c >= 0x2E80 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3100 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

struct TextSpan {
    int begin;
    int end;
};

// Splits a paragraph into lines no wider than `width`: breaks fall at spaces (which are dropped
// at the break) and between two CJK characters. A word wider than the whole line stays whole.
void WrapParagraph(const std::u16string& text, const std::vector<int>& offsets, TextSpan paragraph, int width,
                   std::vector<TextSpan>* lines) {
    struct Segment {
        int begin, wordEnd, end;
    };
    std::vector<Segment> segments;
    for (int i = paragraph.begin; i < paragraph.end;) {
        const int begin = i;
        while (i < paragraph.end && text[i] != u' ' && !(i > begin && IsCjk(text[i - 1]) && IsCjk(text[i]))) ++i;
        const int wordEnd = i;
        while (i < paragraph.end && text[i] == u' ') ++i;
        segments.push_back({begin, wordEnd, i});
    }
    if (segments.empty()) {
        lines->push_back(paragraph);
        return;
    }
    int lineBegin = segments[0].begin;
    for (size_t k = 1; k < segments.size(); ++k) {
        if (offsets[segments[k].wordEnd] - offsets[lineBegin] > width) {
            lines->push_back({lineBegin, segments[k - 1].wordEnd});
            lineBegin = segments[k].begin;
        }
    }
    lines->push_back({lineBegin, segments.back().wordEnd});
}

// The line as drawn: shortened with "..." when DT_END_ELLIPSIS asks and it is too wide.
std::u16string FittedLine(HFONT font, const std::u16string& text, const std::vector<int>& offsets, TextSpan span,
                          int width, bool ellipsis) {
    std::u16string line = text.substr(static_cast<size_t>(span.begin), static_cast<size_t>(span.end - span.begin));
    if (!ellipsis || offsets[span.end] - offsets[span.begin] <= width) return line;
    static const std::u16string kEllipsis = u"...";
    const int room = width - MeasureText(font, kEllipsis.data(), 3).cx;
    int keep = span.end;
    while (keep > span.begin && offsets[keep] - offsets[span.begin] > room) --keep;
    // Never split a surrogate pair.
    if (keep > span.begin && keep < span.end && text[keep] >= 0xDC00 && text[keep] < 0xE000) --keep;
    while (keep > span.begin && text[keep - 1] == u' ') --keep;
    return text.substr(static_cast<size_t>(span.begin), static_cast<size_t>(keep - span.begin)) + kEllipsis;
}

}  // namespace
}  // namespace dev

using namespace dev;

int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !lprc || (!lpchText && cchText != 0)) return 0;
    int count = cchText;
    if (count < 0) {
        count = 0;
        while (lpchText[count]) ++count;
    }
    if (count == 0) {
        if (format & DT_CALCRECT) {
            lprc->right = lprc->left;
            lprc->bottom = lprc->top;
        }
        return 0;
    }
    const std::u16string text(lpchText, static_cast<size_t>(count));
    const HFONT font = dc->font;
    const std::vector<int> offsets = CharacterOffsets(font, text.data(), count);
    const int lineHeight = FontLineHeight(font);
    const int width = lprc->right - lprc->left;

    // Lines: the hard breaks first (unless single-line), then wrapping within each paragraph.
    std::vector<TextSpan> lines;
    if (format & DT_SINGLELINE) {
        lines.push_back({0, count});
    } else {
        int begin = 0;
        for (int i = 0; i <= count; ++i) {
            if (i == count || text[i] == u'\n' || text[i] == u'\r') {
                if (format & DT_WORDBREAK) {
                    WrapParagraph(text, offsets, {begin, i}, width, &lines);
                } else {
                    lines.push_back({begin, i});
                }
                if (i < count && text[i] == u'\r' && i + 1 < count && text[i + 1] == u'\n') ++i;
                begin = i + 1;
            }
        }
    }

    std::vector<std::u16string> shown;
    int widest = 0;
    for (const TextSpan& span : lines) {
        shown.push_back(FittedLine(font, text, offsets, span, width, (format & DT_END_ELLIPSIS) != 0));
        widest = std::max<int>(widest, MeasureText(font, shown.back().data(), static_cast<int>(shown.back().size())).cx);
    }
    const int height = static_cast<int>(lines.size()) * lineHeight;

    if (format & DT_CALCRECT) {
        lprc->right = lprc->left + widest;
        lprc->bottom = lprc->top + height;
        return height;
    }

    int y = lprc->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) {
            y = lprc->top + (lprc->bottom - lprc->top - lineHeight) / 2;
        } else if (format & DT_BOTTOM) {
            y = lprc->bottom - lineHeight;
        }
    }
    const UINT clip = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    int lineY = y;
    for (const std::u16string& line : shown) {
        const int lineWidth = MeasureText(font, line.data(), static_cast<int>(line.size())).cx;
        int x = lprc->left;
        if (format & DT_CENTER) {
            x = lprc->left + (width - lineWidth) / 2;
        } else if (format & DT_RIGHT) {
            x = lprc->right - lineWidth;
        }
        ExtTextOutW(hdc, x, lineY, clip, lprc, line.data(), static_cast<UINT>(line.size()), nullptr);
        lineY += lineHeight;
    }
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return y - lprc->top + height;
    return height;
}
