// BSTR texts: a 32-bit byte count, the characters, and a null character, in one allocation; the
// BSTR points at the first character.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

uint32_t* PrefixOf(BSTR bstr) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(bstr) - kPrefixBytes); }

}  // namespace

BSTR WINAPI SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    // The byte count must fit the 32-bit prefix.
    if (cch > (std::numeric_limits<uint32_t>::max() - kPrefixBytes - sizeof(OLECHAR)) / sizeof(OLECHAR))
        return nullptr;
    size_t bytes = size_t(cch) * sizeof(OLECHAR);
    char* block = static_cast<char*>(std::malloc(kPrefixBytes + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    uint32_t count = uint32_t(bytes);
    std::memcpy(block, &count, kPrefixBytes);
    BSTR text = reinterpret_cast<BSTR>(block + kPrefixBytes);
    if (pch != nullptr)
        std::memcpy(text, pch, bytes);
    else
        std::memset(text, 0, bytes);
    text[cch] = 0;
    return text;
}

BSTR WINAPI SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) return nullptr;
    UINT cch = 0;
    while (psz[cch] != 0) ++cch;
    return SysAllocStringLen(psz, cch);
}

UINT WINAPI SysStringByteLen(BSTR bstr) {
    if (bstr == nullptr) return 0;
    return *PrefixOf(bstr);
}

UINT WINAPI SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

void WINAPI SysFreeString(BSTR bstr) {
    if (bstr == nullptr) return;
    std::free(PrefixOf(bstr));
}
