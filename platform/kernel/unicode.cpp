#include "kernel/unicode.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace dev {

namespace {

// One code point from utf8 at i: its value and length, or length 0 when the bytes there are not
// a valid, shortest-form encoding of a scalar value.
struct Decoded {
    char32_t value;
    size_t length;
};

Decoded DecodeOne(std::string_view s, size_t i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    size_t n;
    char32_t c;
    char32_t least;
    if ((b & 0xE0) == 0xC0) {
        n = 2, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, c = b & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (i + n > s.size()) return {0, 0};
    for (size_t k = 1; k < n; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (t & 0x3F);
    }
    // The bytes C0 AF decode to 0x2F, which is below the two-byte minimum of 0x80 and so is
    // refused as overlong.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return {0, 0};
    return {c, n};
}

}  // namespace

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
        // give DE00.
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
        out += char16_t(c);
    }
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Appends to out without clearing it; after a failure, out still holds what was decoded before the
// bad bytes.
bool DecodeUtf8(std::string_view utf8, std::u16string& out) {
    for (size_t i = 0; i < utf8.size();) {
        Decoded d = DecodeOne(utf8, i);
        if (d.length == 0) return false;
        AppendUtf16(out, d.value);
        i += d.length;
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        Decoded d = DecodeOne(utf8, i);
        if (d.length == 0) {
            out += u'\uFFFD';
            // Moving on by a single byte lets a valid character right after a broken sequence
            // survive: C3 61 becomes U+FFFD and "a".
            ++i;
        } else {
            AppendUtf16(out, d.value);
            i += d.length;
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (IsHighSurrogate(char16_t(c)) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
            c = CodePointOfPair(char16_t(c), utf16[i + 1]);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// The loops over a text's units take eight at a time where the processor allows it: a read of a
// million tasks narrows, and a fill of a long list checks, every text.
bool FitsInOneByte(std::u16string_view text) {
    size_t i = 0;
    char16_t any = 0;
#ifdef __SSE2__
    __m128i anyEight = _mm_setzero_si128();
    for (; i + 8 <= text.size(); i += 8)
        anyEight = _mm_or_si128(anyEight, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)));
    // Each unit's high byte is set in the mask's odd bits.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_srli_epi16(anyEight, 8), _mm_setzero_si128())) != 0xFFFF) return false;
#endif
    for (; i < text.size(); ++i) any |= text[i];
    return any < 0x100;
}

void NarrowToBytes(std::u16string_view text, unsigned char* out) {
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(eight, eight));
    }
#endif
    for (; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
}

}  // namespace dev
