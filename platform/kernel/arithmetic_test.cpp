// MulDiv and the last error.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <string>

namespace {

TEST(MulDiv, RoundsHalfAwayFromZero) {
    struct Case {
        int a, b, c, result;
    };
    // {7, 1, -2} works on magnitudes: (7 + 2 / 2) / 2 is 4, and the sign goes back on last. A
    // result of -1 has two meanings here: {-2, 1, 3} really rounds to -1, while {INT_MIN, -1, 1}
    // gives 2^31, one more than a positive int holds.
    const Case kCases[] = {
        {9, 96, 72, 12},     // a 9-point font at 96 dpi
        {10, 96, 72, 13},    // 13.33
        {8, 96, 72, 11},     // 10.67
        {9, 192, 72, 24},
        {3, 1, 2, 2},        // 1.5
        {-3, 1, 2, -2},      // -1.5
        {3, -1, 2, -2},
        {7, 1, -2, -4},      // -3.5
        {-7, -1, -2, -4},
        {-3, -1, 2, 2},
        {1, 1, 3, 0},
        {2, 1, 3, 1},
        {-2, 1, 3, -1},
        {0, 5, 7, 0},
        {5, 1, 0, -1},       // no denominator
        {INT_MAX, 2, 1, -1}, // does not fit in 32 bits
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 64 bits
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MIN, -1, 1, -1},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.a) + " * " + std::to_string(c.b) + " / " + std::to_string(c.c));
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result);
    }
}

TEST(LastError, KeepsTheLastValue) {
    // A non-zero code goes first, so the later 0 has to replace something.
    SetLastError(ERROR_RESOURCE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(GetLastError(), 0u);
}

}  // namespace
