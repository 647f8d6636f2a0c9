#include "pim/text_order.h"

#include "kernel/host_text.h"
#include "pim/task_block.h"

namespace dev {

int CompareForSort(std::u16string_view a, std::u16string_view b) {
    if (int folded = CompareFolded(a, b); folded != 0) return folded;
    int plain = a.compare(b);
    return plain < 0 ? -1 : (plain > 0 ? 1 : 0);
}

int CompareForSort(const TaskText& a, const TaskText& b) {
    if (!a.oneByte() && !b.oneByte()) return CompareForSort(a.Units(), b.Units());
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    int plain = 0;  // the first difference of units, for texts equal without regard to case
    for (size_t i = 0; i < n; ++i) {
        const char16_t ca = a[i], cb = b[i];
        if (ca == cb) continue;
        const char16_t fa = FoldCase(ca), fb = FoldCase(cb);
        if (fa != fb) return fa < fb ? -1 : 1;
        if (plain == 0) plain = ca < cb ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return plain;
}

}  // namespace dev
