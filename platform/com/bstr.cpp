// BSTR texts: a 32-bit byte count, the characters, and a null character, in one allocation; the
// BSTR points at the first character.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "kernel/kept_blocks.h"

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

uint32_t* PrefixOf(BSTR bstr) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(bstr) - kPrefixBytes); }

// Freed texts are kept for the next ones of about their size, as the device's automation library
// does. Blocks up to kLargestKeptBlock bytes are made in steps of kKeptStep bytes, whichever
// thread frees them and whether or not it keeps them, and each thread keeps up to
// kBlocksPerStep freed ones of each step.
constexpr size_t kKeptStep = 32;
constexpr size_t kLargestKeptBlock = 256;
constexpr int kBlocksPerStep = 4;
struct KeptTexts;
using FreedTexts = dev::KeptBlocks<KeptTexts, int(kLargestKeptBlock / kKeptStep), kBlocksPerStep>;

size_t BlockBytes(size_t textBytes) { return kPrefixBytes + textBytes + sizeof(OLECHAR); }
// The step of a block, counted from 1; 0 for a block too large to keep.
size_t StepOf(size_t blockBytes) { return blockBytes <= kLargestKeptBlock ? (blockBytes + kKeptStep - 1) / kKeptStep : 0; }

char* AllocateBlock(size_t blockBytes) {
    const size_t step = StepOf(blockBytes);
    if (step == 0) return static_cast<char*>(std::malloc(blockBytes));
    if (void* kept = FreedTexts::Take(int(step - 1))) return static_cast<char*>(kept);
    return static_cast<char*>(std::malloc(step * kKeptStep));
}

void FreeBlock(char* block, size_t blockBytes) {
    const size_t step = StepOf(blockBytes);
    if (step == 0 || !FreedTexts::Keep(int(step - 1), block)) std::free(block);
}

}  // namespace

BSTR WINAPI SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    // The byte count must fit the 32-bit prefix.
    if (cch > (std::numeric_limits<uint32_t>::max() - kPrefixBytes - sizeof(OLECHAR)) / sizeof(OLECHAR))
        return nullptr;
    size_t bytes = size_t(cch) * sizeof(OLECHAR);
    char* block = AllocateBlock(BlockBytes(bytes));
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
    FreeBlock(reinterpret_cast<char*>(PrefixOf(bstr)), BlockBytes(*PrefixOf(bstr)));
}
