// The order of texts in the store's sorts: without regard to case first, and texts that differ
// only in case by their characters, so that equal texts always come together.
#pragma once
#include <string_view>

namespace dev {

// < 0, 0 or > 0 as a comes before, with or after b without regard to case.
int CompareFolded(std::u16string_view a, std::u16string_view b);
// CompareFolded, and for texts equal in it, the plain order of their units.
int CompareForSort(std::u16string_view a, std::u16string_view b);

}  // namespace dev
