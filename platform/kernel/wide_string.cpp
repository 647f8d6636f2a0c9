// The device's wide-character string functions and number conversions, on WCHAR (char16_t).
#include <wcrt.h>

#include "kernel/host_text.h"

int wcscmp(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b ? 0 : (*a < *b ? -1 : 1);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (; n > 0; --n, ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return 0;
    }
    return 0;
}

// Compares the lower-case forms, so that characters between 'Z' and 'a' ('_', '[') sort before
// the letters, as the device's runtime orders them.
int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        WCHAR x = dev::FoldCase(*a), y = dev::FoldCase(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

size_t wcslen(const WCHAR* s) { return dev::WideLength(s); }

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
    WCHAR* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

// Copies at most n characters; pads with zeros up to n when the source is shorter, and leaves the
// destination unterminated when it is not.
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
    wcscpy(dst + dev::WideLength(dst), src);
    return dst;
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        if (*s == c) return s;
        if (*s == 0) return nullptr;
    }
}

WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }

// Only base 10 shows a negative value with a minus sign; every other base prints the value's
// 32-bit pattern as an unsigned number. Digits above 9 are lower-case letters. A radix outside
// 2..36 gives an empty text.
WCHAR* _itow(int value, WCHAR* buffer, int radix) {
    if (!buffer) return buffer;
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return buffer;
    }
    bool negative = radix == 10 && value < 0;
    uint32_t u = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The digits from the last one back, then copied out in order.
    WCHAR digits[33];
    WCHAR* const end = digits + 33;
    WCHAR* first = end;
    if (radix == 10) {
        // By a constant, which the compiler turns into a multiplication: a division by a base
        // known only when running takes tens of cycles a digit.
        do {
            *--first = static_cast<WCHAR>(u'0' + u % 10);
            u /= 10;
        } while (u != 0);
    } else {
        const uint32_t base = static_cast<uint32_t>(radix);
        do {
            const uint32_t d = u % base;
            *--first = static_cast<WCHAR>(d < 10 ? u'0' + d : u'a' + d - 10);
            u /= base;
        } while (u != 0);
    }
    WCHAR* p = buffer;
    if (negative) *p++ = u'-';
    while (first != end) *p++ = *first++;
    *p = 0;
    return buffer;
}

// Leading white space is skipped, then an optional sign and decimal digits up to the first other
// character; no digits give 0. A value beyond the 32-bit range wraps around as a 32-bit value
// (it is accumulated modulo 2^32), so "2147483648" reads as -2147483648; the result is never
// clamped and no error is set.
LONG _wtol(const WCHAR* s) {
    if (!s) return 0;
    while (*s == u' ' || (*s >= u'\t' && *s <= u'\r')) ++s;
    bool negative = false;
    if (*s == u'+' || *s == u'-') negative = *s++ == u'-';
    uint32_t u = 0;
    for (; *s >= u'0' && *s <= u'9'; ++s) u = u * 10u + static_cast<uint32_t>(*s - u'0');
    if (negative) u = 0u - u;
    return static_cast<LONG>(u);
}

int _wtoi(const WCHAR* s) { return _wtol(s); }
