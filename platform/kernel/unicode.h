// Conversions between the host's UTF-8 and the device's UTF-16 text.
#pragma once
#include <string>
#include <string_view>

namespace dev {

// Appends one code point (a scalar value) in each form.
void AppendUtf8(std::string& out, char32_t c);
void AppendUtf16(std::u16string& out, char32_t c);

// Decodes UTF-8; returns false (and stops) at the first byte sequence that is not valid UTF-8.
bool DecodeUtf8(std::string_view utf8, std::u16string& out);
// Decodes UTF-8, with U+FFFD for each invalid byte.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace dev
