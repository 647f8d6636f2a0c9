/*
 * Breaks ties of the case-folded comparison by UTF-16 code units, as -1, 0 or 1.
 */
#include "pim/text_order.h"

#include "kernel/host_text.h"

namespace dev {

int CompareForSort(std::u16string_view a, std::u16string_view b) {
    if (int folded = CompareFolded(a, b); folded != 0) return folded;
    int plain = a.compare(b);
    return plain < 0 ? -1 : (plain > 0 ? 1 : 0);
}

}  // namespace dev
