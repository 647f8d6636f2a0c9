// Local memory: the blocks LocalAlloc hands out, which the clipboard takes over. A block's handle
// is the address of its bytes, fixed or movable alike (a block never moves here), so LocalLock
// gives it back. The live blocks are known by handle, so a handle that is not one is refused
// rather than followed.
#include "kernel/local_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct LiveBlocks {
    std::mutex lock;
    std::unordered_map<void*, SIZE_T> sizes;  // by handle
};

LiveBlocks& Blocks() {
    static LiveBlocks* blocks = new LiveBlocks;  // outlives every static that holds a block
    return *blocks;
}

bool SizeOf(HLOCAL hMem, SIZE_T* bytes) {
    LiveBlocks& b = Blocks();
    std::lock_guard<std::mutex> hold(b.lock);
    auto it = b.sizes.find(hMem);
    if (it == b.sizes.end()) return false;
    if (bytes) *bytes = it->second;
    return true;
}

}  // namespace

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    void* bytes = uBytes > SIZE_T(0x7FFFFFFF) ? nullptr : std::malloc(uBytes ? uBytes : 1);
    if (!bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (uFlags & LMEM_ZEROINIT) std::memset(bytes, 0, uBytes);
    LiveBlocks& b = Blocks();
    std::lock_guard<std::mutex> hold(b.lock);
    b.sizes[bytes] = uBytes;
    return bytes;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
    if (!hMem) return nullptr;
    LiveBlocks& b = Blocks();
    std::lock_guard<std::mutex> hold(b.lock);
    if (!b.sizes.erase(hMem)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    std::free(hMem);
    return nullptr;
}

LPVOID WINAPI LocalLock(HLOCAL hMem) {
    if (!SizeOf(hMem, nullptr)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return hMem;
}

// A block is never held in place by a lock, so there is no lock count to report: FALSE, with no
// error for a live block.
BOOL WINAPI LocalUnlock(HLOCAL hMem) {
    SetLastError(SizeOf(hMem, nullptr) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
    return FALSE;
}

SIZE_T WINAPI LocalSize(HLOCAL hMem) {
    SIZE_T bytes = 0;
    return SizeOf(hMem, &bytes) ? bytes : 0;
}

namespace dev {

HLOCAL TextToLocalBlock(std::u16string_view text) {
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, (text.size() + 1) * sizeof(WCHAR));
    if (!block) return nullptr;
    auto* units = static_cast<WCHAR*>(LocalLock(block));
    std::copy(text.begin(), text.end(), units);
    units[text.size()] = 0;
    LocalUnlock(block);
    return block;
}

std::u16string TextOfLocalBlock(HANDLE block) {
    const auto* units = static_cast<const WCHAR*>(LocalLock(block));
    if (!units) return {};
    const size_t most = LocalSize(block) / sizeof(WCHAR);
    std::u16string text(units, std::find(units, units + most, u'\0'));
    LocalUnlock(block);
    return text;
}

}  // namespace dev
