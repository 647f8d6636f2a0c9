// MulDiv and the calling thread's last error.
#include <windows.h>

// (nNumber * nNumerator) / nDenominator with a 64-bit product, rounded to the nearest integer,
// a half away from zero. -1 when the denominator is 0 or the result does not fit in 32 bits.
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0) return -1;
    int64_t product = static_cast<int64_t>(nNumber) * nNumerator;
    bool negative = (product < 0) != (nDenominator < 0);
    // Magnitudes: |product| <= 2^62 and |denominator| <= 2^31 both fit in 64 bits unsigned.
    uint64_t p = product < 0 ? 0ull - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
    uint64_t d = nDenominator < 0 ? 0ull - static_cast<uint64_t>(static_cast<int64_t>(nDenominator))
                                  : static_cast<uint64_t>(nDenominator);
    uint64_t q = (p + d / 2) / d;
    if (!negative && q > 0x7FFFFFFFull) return -1;
    if (negative && q > 0x80000000ull) return -1;
    return negative ? static_cast<int>(0ll - static_cast<int64_t>(q)) : static_cast<int>(q);
}

namespace {
DWORD& LastError() {
    // The device runs the program on one thread; one value serves it.
    static DWORD error = 0;
    return error;
}
}  // namespace

DWORD WINAPI GetLastError(void) { return LastError(); }

void WINAPI SetLastError(DWORD dwErrCode) { LastError() = dwErrCode; }
