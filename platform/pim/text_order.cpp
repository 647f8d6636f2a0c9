#include "pim/text_order.h"

namespace dev {

char16_t FoldCase(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 0x20);  // Latin-1 letters
    // Latin Extended-A: upper and lower case side by side, the upper one first.
    if (c >= 0x100 && c <= 0x137 && c != 0x130) return (c % 2 == 0) ? char16_t(c + 1) : c;
    if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? char16_t(c + 1) : c;
    if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? char16_t(c + 1) : c;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c % 2 == 1) ? char16_t(c + 1) : c;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 0x20);  // Greek
    if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
    if (c >= 0xFF21 && c <= 0xFF3A) return char16_t(c + 0x20);  // full-width Latin
    return c;
}

int CompareFolded(std::u16string_view a, std::u16string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        char16_t fa = FoldCase(a[i]), fb = FoldCase(b[i]);
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CompareForSort(std::u16string_view a, std::u16string_view b) {
    if (int folded = CompareFolded(a, b); folded != 0) return folded;
    int plain = a.compare(b);
    return plain < 0 ? -1 : (plain > 0 ? 1 : 0);
}

}  // namespace dev
