// The device clock.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <windows.h>

#include <optional>
#include <string>

#include "kernel/clock.h"

namespace {

// Nothing is range-checked here, so the helper can also build the invalid dates some tests need.
// wDayOfWeek stays 0 from the initialiser, which SetDeviceClock accepts because it does not
// examine that field.
SYSTEMTIME Time(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0) {
    SYSTEMTIME t{};
    t.wYear = y, t.wMonth = mo, t.wDay = d, t.wHour = h, t.wMinute = mi, t.wSecond = s;
    return t;
}

// Sets the host's time zone for a scope.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // The value is copied into a string, since the setenv below may invalidate the pointer
        // getenv returned.
        if (const char* old = getenv("TZ")) saved_ = old;
        setenv("TZ", tz, 1);
        // localtime_r need not reread TZ by itself, so tzset makes the new zone take effect.
        tzset();
    }
    ~ScopedTimeZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all, which the destructor restores with unsetenv rather than by
    // setting an empty value.
    std::optional<std::string> saved_;
};

class ClockTest : public ::testing::Test {
protected:
    // The clock state outlives a test, so a set time would otherwise carry over into the next one.
    // This runs after a failed ASSERT too, but leaves the milliseconds added to the tick count.
    void TearDown() override { dev::UseHostClock(); }
};

TEST_F(ClockTest, SetTimeGivesDateAndWeekday) {
    struct Case {
        SYSTEMTIME set;
        WORD dayOfWeek;  // 0 is Sunday
    };
    // Dates before 1970 give negative day counts: 1601-01-01 is day -134774, whose remainder by 7
    // is -3, and (-3 + 7 + 4) % 7 is 1, a Monday.
    const Case kCases[] = {
        {Time(1970, 1, 1), 4},
        {Time(2000, 2, 29, 12), 2},
        {Time(1601, 1, 1), 1},
        {Time(2038, 1, 19, 3, 14, 7), 2},
        {Time(2024, 3, 7, 8, 30), 4},
        {Time(1900, 3, 1), 4},
        {Time(4501, 1, 1), 6},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.set.wYear) + "-" + std::to_string(c.set.wMonth) + "-" +
                     std::to_string(c.set.wDay));
        ASSERT_TRUE(dev::SetDeviceClock(c.set));
        SYSTEMTIME now{};
        GetLocalTime(&now);
        // Seconds are not compared because the clock runs on once set; the 03:14:07 case has 53
        // seconds left before its minute changes.
        EXPECT_EQ(now.wYear, c.set.wYear);
        EXPECT_EQ(now.wMonth, c.set.wMonth);
        EXPECT_EQ(now.wDay, c.set.wDay);
        EXPECT_EQ(now.wHour, c.set.wHour);
        EXPECT_EQ(now.wMinute, c.set.wMinute);
        EXPECT_EQ(now.wDayOfWeek, c.dayOfWeek);
    }
}

TEST_F(ClockTest, RefusesInvalidTimes) {
    ASSERT_TRUE(dev::SetDeviceClock(Time(2024, 3, 7, 8, 30)));
    const SYSTEMTIME kInvalid[] = {Time(2023, 2, 29), Time(2024, 13, 1), Time(2024, 4, 31), Time(2024, 1, 0),
                                   Time(2024, 1, 1, 24), Time(2024, 1, 1, 0, 60), Time(1600, 12, 31)};
    for (const auto& t : kInvalid) {
        EXPECT_FALSE(dev::SetDeviceClock(t));
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(now.wDay, 7);  // unchanged
}

TEST_F(ClockTest, AdvancesAcrossMidnightAndMonths) {
    ASSERT_TRUE(dev::SetDeviceClock(Time(2024, 2, 28, 23, 0)));
    dev::AdvanceDeviceClock(2 * 3600 * 1000);  // two hours on: the leap day
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(now.wMonth, 2);
    EXPECT_EQ(now.wDay, 29);
    EXPECT_EQ(now.wHour, 1);
    EXPECT_EQ(now.wDayOfWeek, 4);
    // Advances add up: 26 hours after 28 February 23:00 is 1 March 01:00.
    dev::AdvanceDeviceClock(24 * 3600 * 1000);
    GetLocalTime(&now);
    EXPECT_EQ(now.wMonth, 3);
    EXPECT_EQ(now.wDay, 1);
}

TEST_F(ClockTest, SystemTimeIsLocalTimeLessTheZone) {
    // POSIX zone strings count west as positive, so JST-9 is nine hours ahead of UTC: 08:30 on the
    // 7th is 23:30 on the 6th.
    ScopedTimeZone tokyo("JST-9");
    ASSERT_TRUE(dev::SetDeviceClock(Time(2024, 3, 7, 8, 30)));
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    EXPECT_EQ(utc.wDay, 6);
    EXPECT_EQ(utc.wHour, 23);
    EXPECT_EQ(utc.wMinute, 30);
    EXPECT_EQ(utc.wDayOfWeek, 3);
}

// Wall-clock times of the host's zone to instants, across both changes of daylight saving time.
TEST(HostLocalTime, TwiceTakesTheEarlierGapsMoveOn) {
    // Summer time runs from the last Sunday of March at 02:00 to the last Sunday of October at
    // 03:00, local time; in 2024 these are 31 March and 27 October.
    ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    auto seconds = [](int y, int mo, int d, int h, int mi) { return dev::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60; };
    struct Case {
        const char* what;
        LONGLONG local, utc;
    };
    // In the gap neither offset fits: 02:30 less one hour is 01:30 UTC, already summer time, and
    // less two hours is 00:30 UTC, still winter, so the earlier offset is used. For the repeated
    // 02:30, the two-hour offset is tried first and holds at 00:30 UTC.
    const Case kCases[] = {
        {"winter", seconds(2024, 1, 10, 12, 0), seconds(2024, 1, 10, 11, 0)},
        {"summer", seconds(2024, 7, 1, 12, 0), seconds(2024, 7, 1, 10, 0)},
        {"in the gap: 02:30 becomes 03:30", seconds(2024, 3, 31, 2, 30), seconds(2024, 3, 31, 1, 30)},
        {"twice: the first, in summer time", seconds(2024, 10, 27, 2, 30), seconds(2024, 10, 27, 0, 30)},
        {"just after the second", seconds(2024, 10, 27, 3, 0), seconds(2024, 10, 27, 2, 0)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dev::UtcFromHostLocal(c.local), c.utc);
    }
    EXPECT_EQ(dev::HostLocalFromUtc(seconds(2024, 10, 27, 1, 30)), seconds(2024, 10, 27, 2, 30));  // the second
    EXPECT_EQ(dev::HostLocalFromUtc(seconds(2024, 3, 31, 1, 30)), seconds(2024, 3, 31, 3, 30));
}

TEST_F(ClockTest, HostClockFollowsTheHost) {
    ScopedTimeZone tokyo("JST-9");
    dev::UseHostClock();
    SYSTEMTIME local{}, utc{};
    GetLocalTime(&local);
    GetSystemTime(&utc);
    time_t t = time(nullptr);
    struct tm host {};
    localtime_r(&t, &host);
    EXPECT_EQ(local.wYear, host.tm_year + 1900);
    EXPECT_EQ(local.wMonth, host.tm_mon + 1);
    EXPECT_EQ(local.wDayOfWeek, host.tm_wday);
    // Adding 24 keeps the difference positive when the local day is ahead: 05 local and 20 UTC
    // give 29 - 20 = 9.
    EXPECT_EQ((local.wHour + 24 - utc.wHour) % 24, 9);
}

TEST_F(ClockTest, TickCountCountsFromDeviceStart) {
    dev::RestartTickCount();
    DWORD start = GetTickCount();
    EXPECT_LT(start, 60000u);
    dev::AdvanceDeviceClock(5000);
    // At least, not exactly, since real time also passes between the two readings.
    EXPECT_GE(GetTickCount(), start + 5000);
    // A new time of day does not move the tick count back.
    ASSERT_TRUE(dev::SetDeviceClock(Time(2024, 3, 7)));
    EXPECT_GE(GetTickCount(), start + 5000);
}

}  // namespace

namespace {

// The time records keep the device's layout: they hold no pointers.
TEST(TimeRecords, KeepTheDeviceSizes) {
    // Eight WORD fields make 16 bytes, and the two DWORD halves of a FILETIME make 8.
    EXPECT_EQ(sizeof(SYSTEMTIME), 16u);
    EXPECT_EQ(sizeof(FILETIME), 8u);
}

// The calendar the date picker and the option parser share: leap years by the Gregorian rule,
// weekdays over the whole range of device years.
TEST(Calendar, MonthLengthsAndWeekdays) {
    struct Case {
        int year, month, day;
        int daysInMonth, dayOfWeek;
    };
    const Case kCases[] = {
        {1601, 1, 1, 31, 1},    // the first device year began on a Monday
        {1900, 2, 28, 28, 3},   // a hundredth year is not a leap year
        {2000, 2, 29, 29, 2},   // a four-hundredth year is
        {2024, 2, 29, 29, 4},
        {2026, 12, 22, 31, 2},
        {2027, 4, 30, 30, 5},
        {9999, 12, 31, 31, 5},  // the last date of four-digit years: a Friday
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        EXPECT_EQ(dev::DaysInMonth(c.year, c.month), c.daysInMonth);
        EXPECT_EQ(dev::DayOfWeek(c.year, c.month, c.day), c.dayOfWeek);
    }
    // A month outside 1..12 must be turned away before it indexes the table of lengths, where
    // month 0 would read element -1.
    EXPECT_EQ(dev::DaysInMonth(2026, 0), 0);
    EXPECT_EQ(dev::DaysInMonth(2026, 13), 0);
}

}  // namespace
