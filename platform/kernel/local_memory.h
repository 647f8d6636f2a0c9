// Text in local memory blocks, the form in which the clipboard carries CF_UNICODETEXT.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace dev {

// A block holding the text and its terminating null; null when memory runs out.
HLOCAL TextToLocalBlock(std::u16string_view text);
// A block's text, up to its first null or its end; empty for a handle that is no block.
std::u16string TextOfLocalBlock(HANDLE block);

}  // namespace dev
