// Conversions between the host's UTF-8 and the device's UTF-16 text.
#pragma once
#include <string>
#include <string_view>

namespace dev {

// The halves of a UTF-16 surrogate pair, and the code point a pair stands for.
constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }
constexpr char32_t CodePointOfPair(char16_t high, char16_t low) {
    return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}

// Appends one code point (a scalar value) in each form.
void AppendUtf8(std::string& out, char32_t c);
void AppendUtf16(std::u16string& out, char32_t c);

// Decodes UTF-8; returns false (and stops) at the first byte sequence that is not valid UTF-8.
bool DecodeUtf8(std::string_view utf8, std::u16string& out);
// Decodes UTF-8, with U+FFFD for each invalid byte.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Whether every unit of the text is below U+0100, so that it can be kept one byte a character.
bool FitsInOneByte(std::u16string_view text);
// The text's units, each below U+0100, one byte each from out on.
void NarrowToBytes(std::u16string_view text, unsigned char* out);

}  // namespace dev
