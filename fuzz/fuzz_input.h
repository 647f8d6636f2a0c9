// Shared by the fuzz targets: the fuzzer's bytes cut into words, and a check that stops the run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// The bytes as a list of words, one word per NUL-separated piece, as argv hands them over.
inline std::vector<std::string> Words(const uint8_t* bytes, size_t size) {
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(char(bytes[i]));
        }
    }
    if (!word.empty() || size == 0 || bytes[size - 1] == 0) words.push_back(word);
    return words;
}

inline bool AnyLineBreak(const std::vector<std::string>& words) {
    for (const std::string& w : words)
        if (w.find('\n') != std::string::npos || w.find('\r') != std::string::npos) return true;
    return false;
}

// A broken promise of the code under test: print what broke and abort, so that the fuzzer keeps
// the input that did it.
[[noreturn]] inline void Broken(const char* what) {
    std::fprintf(stderr, "fuzz: broken promise: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) ::fuzz::Broken(#condition); \
    } while (0)

}  // namespace fuzz
