// wsprintfW: the device's formatter of wide text.
//
// Conversions: %d %i %u %x %X %s (a WCHAR string) %c (a WCHAR) %%, with the flags '-' (left
// align), '0' (pad numbers with zeros), '#' (0x before hexadecimal), a width, a precision (the
// most characters of a %s; the fewest digits of a number), and the size prefixes 'l' (the
// device's long, 32 bits, as int) and 'h' (a short for numbers; a narrow string or character for
// %hs and %hc, read as UTF-8). %S and %C are the narrow forms too. A null string prints "(null)".
// An unknown conversion character is copied as it stands.
//
// As on the device, the output is limited to 1024 characters with the terminator: at most 1023
// characters are written and the rest is dropped. Returns the number of characters written,
// the terminator not counted.
#include <stdarg.h>
#include <windows.h>

#include <string>

#include "kernel/host_text.h"

namespace dev {

namespace {

constexpr int kFormatLimit = 1024;  // WCHARs, the terminator included

class WideOutput {
public:
    explicit WideOutput(LPWSTR buffer) : buffer_(buffer) {}
    void Put(WCHAR c) {
        if (count_ < kFormatLimit - 1) buffer_[count_++] = c;
    }
    void Repeat(WCHAR c, int n) {
        for (n = Room(n); n > 0; --n) buffer_[count_++] = c;
    }
    void Append(const WCHAR* text, int n) {
        n = Room(n);
        for (int i = 0; i < n; ++i) buffer_[count_ + i] = text[i];
        count_ += n;
    }
    // The place of n more characters, or null when they would pass the limit.
    WCHAR* Take(int n) {
        if (n > kFormatLimit - 1 - count_) return nullptr;
        WCHAR* at = buffer_ + count_;
        count_ += n;
        return at;
    }
    int Finish() {
        buffer_[count_] = 0;
        return count_;
    }

private:
    // As many of n characters as fit before the limit.
    int Room(int n) const { return n < kFormatLimit - 1 - count_ ? n : kFormatLimit - 1 - count_; }

    LPWSTR buffer_;
    int count_ = 0;
};

struct FieldSpec {
    bool left = false;
    bool zero = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
    char size = 0;  // 'h', 'l' or 0
};

// Writes `zeros` zeros and then body with the field's width; prefix (a sign or 0x) goes before
// any zero padding. zeroPad says whether the width is padded with zeros rather than spaces.
void PutField(WideOutput& out, const FieldSpec& f, std::u16string_view prefix, int zeros, std::u16string_view body,
              bool zeroPad) {
    int length = static_cast<int>(prefix.size() + body.size()) + zeros;
    int pad = f.width > length ? f.width - length : 0;
    if (!f.left && !zeroPad) out.Repeat(u' ', pad);
    out.Append(prefix.data(), int(prefix.size()));
    if (!f.left && zeroPad) out.Repeat(u'0', pad);
    out.Repeat(u'0', zeros);
    out.Append(body.data(), int(body.size()));
    if (f.left) out.Repeat(u' ', pad);
}

// The digits of a 32-bit value, in base 8 or more, fit in this many characters.
constexpr int kNumberDigits = 16;

uint32_t MagnitudeOf(int v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// "00" to "99", each number's two digits.
struct DigitPairs {
    WCHAR digits[200];
    constexpr DigitPairs() : digits() {
        for (int i = 0; i < 100; ++i) {
            digits[2 * i] = static_cast<WCHAR>(u'0' + i / 10);
            digits[2 * i + 1] = static_cast<WCHAR>(u'0' + i % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

// The common field, a decimal right-aligned in a width and padded with spaces or zeros, written
// in one step with its digits straight into their places. False, with nothing written, when it
// would run into the output limit.
bool PutPlainDecimal(WideOutput& out, uint32_t magnitude, bool negative, int width, bool zero) {
    int count = 1;
    for (uint32_t bound = 10; count < 10 && magnitude >= bound; bound *= 10) ++count;
    const int length = count + (negative ? 1 : 0);
    const int pad = width > length ? width - length : 0;
    WCHAR* to = out.Take(pad + length);
    if (to == nullptr) return false;
    if (!zero)
        for (int i = 0; i < pad; ++i) *to++ = u' ';
    if (negative) *to++ = u'-';
    if (zero)
        for (int i = 0; i < pad; ++i) *to++ = u'0';
    // Two digits a step, from the last ones back.
    WCHAR* digit = to + count;
    for (; magnitude >= 100; magnitude /= 100) {
        const uint32_t pair = magnitude % 100;
        digit -= 2;
        digit[0] = kDigitPairs.digits[2 * pair];
        digit[1] = kDigitPairs.digits[2 * pair + 1];
    }
    if (magnitude >= 10) {
        digit[-2] = kDigitPairs.digits[2 * magnitude];
        digit[-1] = kDigitPairs.digits[2 * magnitude + 1];
    } else {
        digit[-1] = static_cast<WCHAR>(u'0' + magnitude);
    }
    return true;
}

void PutNumber(WideOutput& out, const FieldSpec& f, uint32_t magnitude, bool negative, int base, bool upper) {
    if (base == 10 && f.precision < 0 && !f.left && PutPlainDecimal(out, magnitude, negative, f.width, f.zero)) return;
    // Digits from the last one back, in a buffer of the call's own: a number makes no allocation.
    WCHAR digits[kNumberDigits];
    WCHAR* const end = digits + kNumberDigits;
    WCHAR* first = end;
    if (base == 10) {
        // By a constant: a division by a base known only when running takes tens of cycles a digit.
        for (; magnitude != 0; magnitude /= 10) *--first = static_cast<WCHAR>(u'0' + magnitude % 10);
    } else {
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        for (; magnitude != 0; magnitude >>= 4) *--first = static_cast<WCHAR>(set[magnitude & 15]);
    }
    if (f.precision < 0 && first == end) *--first = u'0';
    const int count = int(end - first);
    // A precision sets the fewest digits: the missing ones are zeros before the body.
    const int zeros = f.precision > count ? f.precision - count : 0;
    const bool justZero = (zeros == 1 && count == 0) || (zeros == 0 && count == 1 && *first == u'0');
    std::u16string_view prefix;
    if (negative) prefix = u"-";
    if (f.alternate && base == 16 && zeros + count > 0 && !justZero) prefix = upper ? u"0X" : u"0x";
    // A precision sets the digits; the width then pads with spaces.
    PutField(out, f, prefix, zeros, std::u16string_view(first, size_t(count)), f.zero && f.precision < 0);
}

// Reads a count of digits into n, stopping its growth past 100000; returns what follows.
const WCHAR* ParseCount(const WCHAR* p, int& n) {
    for (; *p >= u'0' && *p <= u'9'; ++p) n = n < 100000 ? n * 10 + (*p - u'0') : n;
    return p;
}

// Reads a field's flags and width after its '%'; returns the place of what follows.
const WCHAR* ParseFlagsAndWidth(const WCHAR* p, FieldSpec& f) {
    for (;; ++p) {
        if (*p == u'-') f.left = true;
        else if (*p == u'0') f.zero = true;
        else if (*p == u'#') f.alternate = true;
        else break;
    }
    return ParseCount(p, f.width);
}

void PutText(WideOutput& out, const FieldSpec& f, std::u16string_view text) {
    if (f.precision >= 0 && static_cast<int>(text.size()) > f.precision) text = text.substr(0, f.precision);
    PutField(out, f, {}, 0, text, false);
}

}  // namespace

}  // namespace dev

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    if (!buffer) return 0;
    dev::WideOutput out(buffer);
    if (!format) return out.Finish();
    va_list args;
    va_start(args, format);
    for (const WCHAR* p = format; *p; ++p) {
        if (*p != u'%') {
            out.Put(*p);
            continue;
        }
        const WCHAR* start = p++;
        // The commonest fields ("%d", "%5d", "%02d": no flag but '0', a width, no precision and no
        // size) are read and written here. A width's leading zeros are the '0' flag; read as
        // digits, they leave the width as the flags' reading does.
        if (const WCHAR* q = p; (*q >= u'0' && *q <= u'9') || *q == u'd' || *q == u'i') {
            const bool zero = *q == u'0';
            int width = 0;
            q = dev::ParseCount(q, width);
            if (*q == u'd' || *q == u'i') {
                const int v = va_arg(args, int);
                p = q;
                if (dev::PutPlainDecimal(out, dev::MagnitudeOf(v), v < 0, width, zero)) continue;
                dev::FieldSpec f;
                f.zero = zero;
                f.width = width;
                dev::PutNumber(out, f, dev::MagnitudeOf(v), v < 0, 10, false);
                continue;
            }
        }
        dev::FieldSpec f;
        p = dev::ParseFlagsAndWidth(p, f);
        if (*p == u'd' || *p == u'i') {
            const int v = va_arg(args, int);
            dev::PutNumber(out, f, dev::MagnitudeOf(v), v < 0, 10, false);
            continue;
        }
        if (*p == u'.') {
            f.precision = 0;
            p = dev::ParseCount(p + 1, f.precision);
        }
        if (*p == u'l' || *p == u'h') f.size = static_cast<char>(*p++);
        switch (*p) {
        case u'd':
        case u'i': {
            int v = va_arg(args, int);
            if (f.size == 'h') v = static_cast<int16_t>(v);
            dev::PutNumber(out, f, dev::MagnitudeOf(v), v < 0, 10, false);
            break;
        }
        case u'u':
        case u'x':
        case u'X': {
            uint32_t v = va_arg(args, unsigned int);
            if (f.size == 'h') v = static_cast<uint16_t>(v);
            dev::PutNumber(out, f, v, false, *p == u'u' ? 10 : 16, *p == u'X');
            break;
        }
        case u'c':
        case u'C': {
            int v = va_arg(args, int);
            bool narrow = *p == u'C' ? f.size != 'l' : f.size == 'h';
            WCHAR c = narrow ? static_cast<WCHAR>(static_cast<unsigned char>(v)) : static_cast<WCHAR>(v);
            dev::PutText(out, f, std::u16string_view(&c, 1));
            break;
        }
        case u's':
        case u'S': {
            bool narrow = *p == u'S' ? f.size != 'l' : f.size == 'h';
            if (narrow) {
                const char* s = va_arg(args, const char*);
                dev::PutText(out, f, s ? dev::HostPathToDevice(s) : std::u16string(u"(null)"));
            } else {
                const WCHAR* s = va_arg(args, const WCHAR*);
                if (!s) s = u"(null)";
                // Only as many characters as the precision allows are read.
                size_t n = 0;
                while (s[n] && (f.precision < 0 || n < static_cast<size_t>(f.precision))) ++n;
                dev::PutText(out, f, std::u16string_view(s, n));
            }
            break;
        }
        case u'%':
            out.Put(u'%');
            break;
        case 0:
            // A lone '%' at the end: copied, and the format ends.
            for (const WCHAR* q = start; *q; ++q) out.Put(*q);
            --p;
            break;
        default:
            out.Put(*p);
            break;
        }
    }
    va_end(args);
    return out.Finish();
}
