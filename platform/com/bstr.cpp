// BSTR texts: a 32-bit byte count, the characters, and a null character, in one allocation; the
// BSTR points at the first character.
#include <oleauto.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

uint32_t* PrefixOf(BSTR bstr) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(bstr) - kPrefixBytes); }

// Freed texts are kept for the next ones of about their size, as the device's automation library
// does: a program that reads a property of every item of a list allocates and frees a text or two
// an item. Blocks up to kLargestCachedBlock bytes are made in steps of kCacheStep bytes, and each
// thread keeps up to kBlocksPerStep freed ones of each step. Under AddressSanitizer nothing is
// kept, so that a text used after it was freed is still caught.
constexpr size_t kCacheStep = 32;
constexpr size_t kLargestCachedBlock = 256;
constexpr size_t kCacheSteps = kLargestCachedBlock / kCacheStep;
constexpr int kBlocksPerStep = 4;

size_t BlockBytes(size_t textBytes) { return kPrefixBytes + textBytes + sizeof(OLECHAR); }
// The cache's step of a block, counted from 1; 0 for a block too large to keep.
size_t StepOf(size_t blockBytes) { return blockBytes <= kLargestCachedBlock ? (blockBytes + kCacheStep - 1) / kCacheStep : 0; }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCacheTexts = false;
#else
constexpr bool kCacheTexts = true;
#endif

// Set once the thread's kept texts are given back as the thread ends: a text freed after that
// (by a destructor that runs later) is freed at once.
thread_local bool t_freedGone = false;

struct FreedTexts {
    char* blocks[kCacheSteps][kBlocksPerStep] = {};
    int counts[kCacheSteps] = {};
    ~FreedTexts() {
        for (size_t step = 0; step < kCacheSteps; ++step)
            for (int i = 0; i < counts[step]; ++i) std::free(blocks[step][i]);
        t_freedGone = true;
    }
};

thread_local FreedTexts t_freed;

// A block small enough to be kept is always made the size of its step, whichever thread frees
// it, and whether or not that thread keeps it.
char* AllocateBlock(size_t blockBytes) {
    const size_t step = StepOf(blockBytes);
    if (step == 0) return static_cast<char*>(std::malloc(blockBytes));
    if (kCacheTexts && !t_freedGone && t_freed.counts[step - 1] > 0)
        return t_freed.blocks[step - 1][--t_freed.counts[step - 1]];
    return static_cast<char*>(std::malloc(step * kCacheStep));
}

void FreeBlock(char* block, size_t blockBytes) {
    const size_t step = kCacheTexts && !t_freedGone ? StepOf(blockBytes) : 0;
    if (step != 0) {
        if (int& count = t_freed.counts[step - 1]; count < kBlocksPerStep) {
            t_freed.blocks[step - 1][count++] = block;
            return;
        }
    }
    std::free(block);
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
