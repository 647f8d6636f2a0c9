/*
 * Converts text between the host's UTF-8 and the device's UTF-16, and compares device text without
 * regard to case. The two path functions are a pair: bytes that do not decode are carried as
 * U+DC80..U+DCFF one way and turned back into the same bytes the other, so a change to one needs
 * the same change in the other. EqualIgnoringCase and CompareFolded both rest on FoldCase, which
 * maps one unit to one unit, so folding leaves lengths alone.
 */
#include "host_text.h"

#include "kernel/unicode.h"

namespace dev {

std::u16string HostPathToDevice(std::string_view in) {
    std::u16string out;
    size_t i = 0;
    while (i < in.size()) {
        unsigned char b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out += char16_t(b);
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte.
        int extra = 0;
        // The narrowed second-byte ranges refuse overlong forms (E0, F0), surrogates (ED) and
        // values above U+10FFFF (F4). Accepting them would lose the original bytes on the way
        // back.
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        // A stray continuation byte, C0, C1 or F5 and up matches no branch, so extra stays 0 and
        // the byte is escaped.
        bool valid = extra > 0;
        for (int k = 1; valid && k <= extra; ++k) {
            if (i + k >= in.size()) {
                valid = false;
                break;
            }
            unsigned char c = static_cast<unsigned char>(in[i + k]);
            unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (c < l || c > h) valid = false;
            else cp = (cp << 6) | (c & 0x3F);
        }
        if (valid) {
            AppendUtf16(out, cp);
            i += extra + 1;
        } else {
            // Only the first byte is escaped, and decoding resumes at the next: a cut E3 81
            // becomes U+DCE3 U+DC81.
            out += char16_t(0xDC00 + b);  // b is 0x80..0xFF: U+DC80..U+DCFF
            ++i;
        }
    }
    return out;
}

std::string DevicePathToHost(std::u16string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        char16_t c = in[i];
        // Pairs are tried first, since the low half of a real pair may lie in the escape range.
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (in[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += char(c - 0xDC00);  // an escaped host byte
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

size_t WideLength(const WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

WCHAR FoldCase(WCHAR c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? WCHAR(c + 0x20) : c;
    // 0xD7 is the multiplication sign, which has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return WCHAR(c + 0x20);  // Latin-1 capitals
    // Latin Extended-A: upper and lower case side by side, the upper one first.
    if (c >= 0x100 && c <= 0x137 && c != 0x130) return (c % 2 == 0) ? WCHAR(c + 1) : c;
    // Here capitals are odd; U+0138 and U+0149, between the runs, have no partner and stay as they
    // are.
    if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? WCHAR(c + 1) : c;
    if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? WCHAR(c + 1) : c;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c % 2 == 1) ? WCHAR(c + 1) : c;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return WCHAR(c + 0x20);  // Greek capitals
    if (c >= 0x410 && c <= 0x42F) return WCHAR(c + 0x20);                // Cyrillic capitals
    if (c >= 0x400 && c <= 0x40F) return WCHAR(c + 0x50);
    if (c >= 0xFF21 && c <= 0xFF3A) return WCHAR(c + 0x20);              // full-width Latin
    return c;
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

int CompareFolded(std::u16string_view a, std::u16string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Equal units need no folding.
        if (a[i] == b[i]) continue;
        char16_t fa = FoldCase(a[i]), fb = FoldCase(b[i]);
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string OneLine(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace dev
