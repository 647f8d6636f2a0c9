// Local memory: the blocks LocalAlloc hands out, which the clipboard takes over. Each block
// carries its size in front of it; a fixed block's handle is the address of its bytes, and a
// movable one has the same handle (a block never moves here), so LocalLock gives it back.
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// The bytes kept in front of a block: its size, aligned for any type the caller stores.
struct alignas(std::max_align_t) BlockHeader {
    SIZE_T bytes;
    unsigned magic;
};
constexpr unsigned kBlockMagic = 0x4C4D454D;  // marks a live block; cleared when freed

BlockHeader* HeaderOf(HLOCAL hMem) {
    if (!hMem) return nullptr;
    auto* header = reinterpret_cast<BlockHeader*>(static_cast<char*>(hMem) - sizeof(BlockHeader));
    return header->magic == kBlockMagic ? header : nullptr;
}

}  // namespace

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    if (uBytes > SIZE_T(0x7FFFFFFF)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + uBytes));
    if (!header) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    header->bytes = uBytes;
    header->magic = kBlockMagic;
    void* bytes = header + 1;
    if (uFlags & LMEM_ZEROINIT) std::memset(bytes, 0, uBytes);
    return bytes;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
    if (!hMem) return nullptr;
    BlockHeader* header = HeaderOf(hMem);
    if (!header) {
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    header->magic = 0;
    std::free(header);
    return nullptr;
}

LPVOID WINAPI LocalLock(HLOCAL hMem) {
    if (!HeaderOf(hMem)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return hMem;
}

// A block is never held in place by a lock, so there is no lock count to report: FALSE, with no
// error for a live block.
BOOL WINAPI LocalUnlock(HLOCAL hMem) {
    SetLastError(HeaderOf(hMem) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
    return FALSE;
}

SIZE_T WINAPI LocalSize(HLOCAL hMem) {
    BlockHeader* header = HeaderOf(hMem);
    return header ? header->bytes : 0;
}
