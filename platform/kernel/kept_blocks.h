// Blocks a thread freed, kept for the next ones it makes: a program that reads an item of a list
// at a time makes and frees a text or an object an item. A thread keeps up to kCount blocks of
// each of kKinds kinds (a kind is a size), given back with free() as the thread ends; a block
// freed after that is freed at once. The blocks must have come from malloc. Under
// AddressSanitizer nothing is kept, so that a block used after it was freed is still caught.
#pragma once
#include <cstdlib>

namespace dev {

template <class Owner, int kKinds, int kCount>
class KeptBlocks {
public:
    // A kept block of the kind, or null.
    static void* Take(int kind) {
        if (!kKeep || gone_ || kept_.counts[kind] == 0) return nullptr;
        return kept_.blocks[kind][--kept_.counts[kind]];
    }
    // False when the block is not kept: the caller frees it.
    static bool Keep(int kind, void* block) {
        if (!kKeep || gone_ || kept_.counts[kind] == kCount) return false;
        kept_.blocks[kind][kept_.counts[kind]++] = block;
        return true;
    }

private:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool kKeep = false;
#else
    static constexpr bool kKeep = true;
#endif
    struct Kept {
        void* blocks[kKinds][kCount] = {};
        int counts[kKinds] = {};
        ~Kept() {
            for (int kind = 0; kind < kKinds; ++kind)
                for (int i = 0; i < counts[kind]; ++i) std::free(blocks[kind][i]);
            gone_ = true;
        }
    };
    static thread_local inline bool gone_ = false;  // trivially destroyed: readable to the thread's end
    static thread_local inline Kept kept_;
};

}  // namespace dev
