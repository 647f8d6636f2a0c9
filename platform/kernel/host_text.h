// Text crossing between the host (UTF-8 bytes: paths, file contents) and the device (UTF-16).
#pragma once
#include <windef.h>

#include <string>
#include <string_view>

namespace dev {

// A host path as the device shows it. Valid UTF-8 is decoded; a byte that is not part of valid
// UTF-8 becomes the lone low surrogate U+DC80 + (byte - 0x80), so that every host path survives
// the trip to the device and back unchanged.
std::u16string HostPathToDevice(std::string_view hostPath);
// The host path for a device path: UTF-8, with the escaped bytes of HostPathToDevice restored and
// any other lone surrogate written as U+FFFD.
std::string DevicePathToHost(std::u16string_view devicePath);

// Length of a terminated WCHAR string (for code that must not depend on the overloads in wcrt.h).
size_t WideLength(const WCHAR* s);

// The lower-case form of a character, for the comparisons that ignore case: ASCII, Latin-1,
// Latin Extended-A (the dotted capital I left as it is),
// Greek, Cyrillic and the full-width Latin letters. The store and the combo box share it.
WCHAR FoldCase(WCHAR c);
bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b);
// < 0, 0 or > 0 as a comes before, with or after b without regard to case, unit by unit.
int CompareFolded(std::u16string_view a, std::u16string_view b);

// A message for the host on one line: line breaks and other control characters that it quotes
// (from a command line, say) are shown as escapes.
std::string OneLine(const std::string& text);

}  // namespace dev
