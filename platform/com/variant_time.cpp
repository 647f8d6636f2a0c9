// OLE automation dates: whole days since 30 December 1899 with the time of day as the fraction.
// A negative date counts its days back from there, and its fraction still runs forward through
// that day: -1.25 is 29 December 1899, 06:00. The range is 1 January 100 to 31 December 9999.
#include <oleauto.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Day numbers, counted from 30 December 1899.
constexpr int64_t kFirstDay = -657434;  // 1 January 100
constexpr int64_t kLastDay = 2958465;   // 31 December 9999
constexpr int64_t kUnixEpochDay = 25569;  // 1 January 1970

// Days from 1 January 1970 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDate {
    int64_t year, month, day;
};

CivilDate CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (m <= 2), m, d};
}

}  // namespace

INT WINAPI SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DATE* pvtime) {
    if (lpSystemTime == nullptr || pvtime == nullptr) return FALSE;
    const SYSTEMTIME& st = *lpSystemTime;
    if (st.wMonth < 1 || st.wMonth > 12 || st.wDay > 31 || st.wYear > 9999) return FALSE;
    int64_t year = st.wYear;
    if (year < 30)
        year += 2000;
    else if (year < 100)
        year += 1900;
    // A day 0 or a day past the month's end rolls into the neighbouring month, and an hour,
    // minute or second past its range into the next unit; milliseconds are not kept.
    int64_t day = DaysFromCivil(year, st.wMonth, 1) + kUnixEpochDay + (int64_t(st.wDay) - 1);
    int64_t seconds = int64_t(st.wHour) * 3600 + int64_t(st.wMinute) * 60 + int64_t(st.wSecond);
    day += seconds / kSecondsPerDay;
    seconds %= kSecondsPerDay;
    if (day < kFirstDay || day > kLastDay) return FALSE;
    const double fraction = double(seconds) / double(kSecondsPerDay);
    *pvtime = day >= 0 ? double(day) + fraction : double(day) - fraction;
    return TRUE;
}

namespace {
// The last date converted, on each thread: a list of tasks sorted by their dates asks for the
// same one many times in a row.
struct LastConversion {
    uint64_t bits = 0;
    bool valid = false;
    SYSTEMTIME st{};
};
thread_local LastConversion lastConversion;
}  // namespace

INT WINAPI VariantTimeToSystemTime(DATE vtime, LPSYSTEMTIME lpSystemTime) {
    if (lpSystemTime == nullptr) return FALSE;
    uint64_t bits;
    std::memcpy(&bits, &vtime, sizeof bits);
    LastConversion& last = lastConversion;
    if (last.valid && last.bits == bits) {
        *lpSystemTime = last.st;
        return TRUE;
    }
    // The lowest date is 1 January 100 at the end of its day, -657434.99999...
    if (!(vtime > double(kFirstDay - 1) && vtime < double(kLastDay + 1))) return FALSE;
    const double whole = std::trunc(vtime);
    int64_t day = int64_t(whole);
    // The fraction is the time of that day, whatever the sign of the date.
    int64_t seconds = int64_t(std::round(std::fabs(vtime - whole) * double(kSecondsPerDay)));
    if (seconds >= kSecondsPerDay) {
        day += 1;
        seconds -= kSecondsPerDay;
    }
    if (day < kFirstDay || day > kLastDay) return FALSE;
    const CivilDate date = CivilFromDays(day - kUnixEpochDay);
    SYSTEMTIME st{};
    st.wYear = WORD(date.year);
    st.wMonth = WORD(date.month);
    st.wDay = WORD(date.day);
    // 30 December 1899 was a Saturday.
    st.wDayOfWeek = WORD(((day % 7) + 7 + 6) % 7);
    st.wHour = WORD(seconds / 3600);
    st.wMinute = WORD(seconds / 60 % 60);
    st.wSecond = WORD(seconds % 60);
    st.wMilliseconds = 0;
    *lpSystemTime = st;
    last = {bits, true, st};
    return TRUE;
}
