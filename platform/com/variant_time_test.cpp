/*
 * Checks the OLE date conversions in both directions, SystemTimeToVariantTime and
 * VariantTimeToSystemTime. Two tables pin down fixed dates, the edges of the range, rounding and
 * refused input, and a sweep then sends times of day through one function and back through the
 * other. The last test asks for dates in changing order, because VariantTimeToSystemTime keeps its
 * last successful conversion per thread and could answer from it.
 */
#include <gtest/gtest.h>
#include <oleauto.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Values are not checked here, so a table can hold month 13 or day 0. wDayOfWeek stays 0, and
// SystemTimeToVariantTime does not read it.
SYSTEMTIME Time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME st{};
    st.wYear = WORD(y);
    st.wMonth = WORD(mo);
    st.wDay = WORD(d);
    st.wHour = WORD(h);
    st.wMinute = WORD(mi);
    st.wSecond = WORD(s);
    st.wMilliseconds = WORD(ms);
    return st;
}

constexpr double kSecond = 1.0 / 86400.0;

// `date` is compared only when `ok` is true.
struct ToDateCase {
    const char* what;
    SYSTEMTIME time;
    bool ok;
    double date;
};

TEST(VariantTime, SystemTimeToVariantTime) {
    // Expected values are day counts from 30 December 1899. For year 29 that is 36526 (1 January
    // 2000) plus 29 years of 365 days plus the 8 leap days of 2000 to 2028. 1900 has no leap day,
    // so its 29 February lands on 1 March, day 61.
    const ToDateCase kCases[] = {
        {"no date: 1 January 4501", Time(4501, 1, 1), true, 949998.0},
        {"day zero", Time(1899, 12, 30), true, 0.0},
        {"noon of day one", Time(1899, 12, 31, 12), true, 1.5},
        {"negative date, time still forward", Time(1899, 12, 29, 6), true, -1.25},
        {"first day of the range", Time(100, 1, 1), true, -657434.0},
        {"last second of the range", Time(9999, 12, 31, 23, 59, 59), true, 2958465.0 + 86399 * kSecond},
        {"leap day 2000", Time(2000, 2, 29), true, 36585.0},
        {"29 February 1900 rolls into March", Time(1900, 2, 29), true, 61.0},
        {"day 0 rolls back into February", Time(2024, 3, 0), true, 45351.0},
        {"31 April rolls into May", Time(2024, 4, 31), true, 45413.0},
        {"hour 24 rolls into the next day", Time(2024, 1, 1, 24), true, 45293.0},
        {"minute 60 rolls into the hour", Time(2024, 1, 1, 10, 60), true, 45292.0 + 11.0 / 24.0},
        {"second 60 rolls into the minute", Time(2024, 1, 1, 0, 0, 60), true, 45292.0 + 60 * kSecond},
        {"milliseconds are ignored", Time(2024, 1, 1, 0, 0, 1, 999), true, 45292.0 + kSecond},
        {"year 0 is 2000", Time(0, 1, 1), true, 36526.0},
        {"year 29 is 2029", Time(29, 1, 1), true, double(36526 + 29 * 365 + 8)},
        {"year 30 is 1930", Time(30, 1, 1), true, 10959.0},
        {"year 99 is 1999", Time(99, 1, 1), true, 36161.0},
        {"month 13", Time(2024, 13, 1), false, 0},
        {"month 0", Time(2024, 0, 1), false, 0},
        {"day 32", Time(2024, 1, 32), false, 0},
        {"year 10000", Time(10000, 1, 1), false, 0},
        {"rolled past the end of the range", Time(9999, 12, 31, 24), false, 0},
    };
    for (const ToDateCase& c : kCases) {
        SCOPED_TRACE(c.what);
        SYSTEMTIME st = c.time;
        // No case expects this value, so a success that wrote nothing would fail the comparison.
        DATE date = -12345.0;
        INT ok = SystemTimeToVariantTime(&st, &date);
        EXPECT_EQ(ok != 0, c.ok);
        if (c.ok) {
            // 1e-9 of a day is under 0.1 milliseconds, yet still wider than the spacing of doubles
            // near 2958465, about 4.7e-10.
            EXPECT_NEAR(date, c.date, 1e-9);
        }
    }
}

// The weekday (0 is Sunday) has its own field because Time() leaves wDayOfWeek at 0.
struct FromDateCase {
    const char* what;
    double date;
    bool ok;
    SYSTEMTIME time;
    int dayOfWeek;
};

TEST(VariantTime, VariantTimeToSystemTime) {
    // -1.25 truncates to day -1 with 0.25 left, so 06:00, and its weekday is (-1 + 7 + 6) % 7 = 5,
    // a Friday. A date 0.1 seconds short of 2958466 passes the first range check, rounds up to
    // 86400 seconds, carries into day 2958466 and is refused by the second. NaN fails both
    // comparisons of the first check.
    const FromDateCase kCases[] = {
        {"no date: 1 January 4501", 949998.0, true, Time(4501, 1, 1), 6},
        {"day zero, a Saturday", 0.0, true, Time(1899, 12, 30), 6},
        {"noon of day one", 1.5, true, Time(1899, 12, 31, 12), 0},
        {"negative date", -1.25, true, Time(1899, 12, 29, 6), 5},
        {"between -1 and 0 is day zero", -0.5, true, Time(1899, 12, 30, 12), 6},
        {"first day of the range", -657434.0, true, Time(100, 1, 1), 5},
        {"noon of the first day", -657434.5, true, Time(100, 1, 1, 12), 5},
        {"before the range", -657435.0, false, {}, 0},
        {"last second of the range", 2958465.0 + 86399 * kSecond, true, Time(9999, 12, 31, 23, 59, 59), 5},
        {"after the range", 2958466.0, false, {}, 0},
        {"rounds up past the end of the range", 2958466.0 - 0.1 * kSecond, false, {}, 0},
        {"leap day 2024, a Thursday", 45351.0, true, Time(2024, 2, 29), 4},
        {"just below a whole second rounds up", 1.5 + 0.9999 * kSecond, true, Time(1899, 12, 31, 12, 0, 1), 0},
        {"a little past a second rounds down", 1.5 + 0.4 * kSecond, true, Time(1899, 12, 31, 12), 0},
        {"just below noon is noon", 1.5 - 1e-9, true, Time(1899, 12, 31, 12), 0},
        {"just below midnight is the next day", 2.0 - 1e-10, true, Time(1900, 1, 1), 1},
        {"end of a negative day rounds into the next day", -1.0 - (1.0 - 0.1 * kSecond), true, Time(1899, 12, 30), 6},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), false, {}, 0},
    };
    for (const FromDateCase& c : kCases) {
        SCOPED_TRACE(c.what);
        SYSTEMTIME st{};
        INT ok = VariantTimeToSystemTime(c.date, &st);
        EXPECT_EQ(ok != 0, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(st.wYear, c.time.wYear);
        EXPECT_EQ(st.wMonth, c.time.wMonth);
        EXPECT_EQ(st.wDay, c.time.wDay);
        EXPECT_EQ(st.wHour, c.time.wHour);
        EXPECT_EQ(st.wMinute, c.time.wMinute);
        EXPECT_EQ(st.wSecond, c.time.wSecond);
        EXPECT_EQ(st.wMilliseconds, 0);
        EXPECT_EQ(st.wDayOfWeek, c.dayOfWeek);
    }
}

TEST(VariantTime, EverySecondOfADayRoundTrips) {
    // Steps of 7 give 12343 times of day. As 7 shares no factor with 60, every value of the
    // seconds field occurs.
    for (int s = 0; s < 86400; s += 7) {
        SYSTEMTIME st = Time(2031, 7, 15, s / 3600, s / 60 % 60, s % 60);
        // This date lies before day zero, so its fraction is subtracted on the way out and must
        // still read as forward time on the way back.
        SYSTEMTIME negative = Time(1800, 3, 1, s / 3600, s / 60 % 60, s % 60);
        for (SYSTEMTIME* in : {&st, &negative}) {
            DATE date = 0;
            ASSERT_TRUE(SystemTimeToVariantTime(in, &date));
            SYSTEMTIME back{};
            ASSERT_TRUE(VariantTimeToSystemTime(date, &back));
            ASSERT_EQ(back.wYear, in->wYear);
            ASSERT_EQ(back.wDay, in->wDay);
            ASSERT_EQ(back.wHour * 3600 + back.wMinute * 60 + back.wSecond, s);
        }
    }
}

}  // namespace

// The same date asked again (as a list sorted by date asks it) converts as it did the first
// time, whatever was asked between, a date out of range included.
TEST(VariantTime, ADateAskedAgainConvertsTheSame) {
    // The repeated 45000.0 is answered from the stored conversion, and 1e9 is refused without
    // replacing it. -0.0 and 0.0 compare equal but differ in their bits, which are what the store
    // is matched on.
    const DATE kDates[] = {45000.0, 45000.0, 45000.5, -1.25, 45000.0, 1e9, 45000.0, -0.0, 0.0, 2958465.99, 45001.0};
    auto fields = [](const SYSTEMTIME& st) {
        return std::vector<int>{st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond,
                                st.wMilliseconds};
    };
    std::vector<std::pair<INT, std::vector<int>>> forward;
    for (DATE d : kDates) {
        SYSTEMTIME st{};
        const INT ok = VariantTimeToSystemTime(d, &st);
        // A refused date records an empty list, since its output carries no result.
        forward.push_back({ok, ok ? fields(st) : std::vector<int>{}});
    }
    // Going backwards gives most dates a different predecessor than in the first pass. Testing
    // before the decrement lets the unsigned index reach 0 and stop.
    for (size_t i = std::size(kDates); i-- > 0;) {
        // The second request for an accepted date is served from the store, while 1e9 has to be
        // refused both times.
        for (int twice = 0; twice < 2; ++twice) {
            SCOPED_TRACE(std::to_string(kDates[i]));
            SYSTEMTIME st{};
            const INT ok = VariantTimeToSystemTime(kDates[i], &st);
            EXPECT_EQ(ok, forward[i].first);
            if (ok) {
                EXPECT_EQ(fields(st), forward[i].second);
            }
        }
    }
}
