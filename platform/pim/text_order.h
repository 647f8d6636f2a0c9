// The order of texts in the store's sorts: without regard to case first, and texts that differ
// only in case by their characters, so that equal texts always come together.
#pragma once
#include <string_view>

#include "kernel/host_text.h"

namespace dev {

// CompareFolded, and for texts equal in it, the plain order of their units.
int CompareForSort(std::u16string_view a, std::u16string_view b);
// The same for texts as the folder's block keeps them, one byte or two a character.
class TaskText;
int CompareForSort(const TaskText& a, const TaskText& b);

}  // namespace dev
