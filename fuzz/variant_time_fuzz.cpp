// OLE dates: any double converts to a valid time of day in the years 100 to 9999 or is refused;
// a converted time converts back to the same moment (to the second) and then to the same fields;
// any SYSTEMTIME is refused or gives a date inside the range that converts back.
#include <oleauto.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz_input.h"

namespace {

constexpr double kFirstDate = -657434.0;  // 1 January 100, 00:00
constexpr double kLastDate = 2958465.0;   // 31 December 9999, 00:00

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

bool ValidFields(const SYSTEMTIME& st) {
    return st.wYear >= 100 && st.wYear <= 9999 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
           st.wDayOfWeek < 7;
}

bool SameFields(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// The moment a date stands for, in days on one forward-running line: the whole days of the
// date plus its time of day, which runs forward whatever the date's sign.
double Moment(double date) {
    double whole = std::trunc(date);
    return whole + std::fabs(date - whole);
}

void CheckDate(double date) {
    SYSTEMTIME st{};
    BOOL ok = VariantTimeToSystemTime(date, &st);
    bool inRange = date > kFirstDate - 1.0 && date < kLastDate + 1.0;  // NaN is never in range
    if (!inRange) {
        FUZZ_CHECK(!ok);
        return;
    }
    if (!ok) return;  // the last half second of 31 December 9999 rounds past the range
    FUZZ_CHECK(ValidFields(st));
    DATE back = 0;
    FUZZ_CHECK(SystemTimeToVariantTime(&st, &back));
    // Rounded to the nearest second: at most half a second away, plus the double's own error.
    double apart = std::fabs(Moment(back) - Moment(date)) * 86400.0;
    FUZZ_CHECK(apart <= 0.5 + 1e-3 * (1.0 + std::fabs(date) / 1e5));
    SYSTEMTIME again{};
    FUZZ_CHECK(VariantTimeToSystemTime(back, &again));
    FUZZ_CHECK(SameFields(st, again));
}

void CheckFields(SYSTEMTIME st) {
    DATE date = 0;
    if (!SystemTimeToVariantTime(&st, &date)) {
        // Every field in its ordinary range is always taken (years below 100 are read as
        // two-digit years).
        SYSTEMTIME full = st;
        if (full.wYear < 30) full.wYear = WORD(full.wYear + 2000);
        else if (full.wYear < 100) full.wYear = WORD(full.wYear + 1900);
        full.wDayOfWeek = 0;
        FUZZ_CHECK(!ValidFields(full));
        return;
    }
    FUZZ_CHECK(std::isfinite(date));
    FUZZ_CHECK(date > kFirstDate - 1.0 && date < kLastDate + 1.0);
    SYSTEMTIME out{};
    FUZZ_CHECK(VariantTimeToSystemTime(date, &out));
    FUZZ_CHECK(ValidFields(out));
    SYSTEMTIME canonical = st;
    if (canonical.wYear < 30) canonical.wYear = WORD(canonical.wYear + 2000);
    else if (canonical.wYear < 100) canonical.wYear = WORD(canonical.wYear + 1900);
    canonical.wDayOfWeek = 0;
    if (ValidFields(canonical)) FUZZ_CHECK(SameFields(out, canonical));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size >= sizeof(double)) {
        double date;
        std::memcpy(&date, bytes, sizeof(date));
        CheckDate(date);
        // The same bits read as a number of seconds near the range, where most dates live.
        int64_t seconds;
        std::memcpy(&seconds, bytes, sizeof(seconds));
        CheckDate(double(seconds % (int64_t(3700000) * 86400)) / 86400.0);
    }
    if (size >= sizeof(SYSTEMTIME)) {
        SYSTEMTIME st;
        std::memcpy(&st, bytes + size - sizeof(SYSTEMTIME), sizeof(st));
        CheckFields(st);
        // Small values, so that valid times come up often.
        st.wYear = WORD(st.wYear % 10100);
        st.wMonth = WORD(st.wMonth % 14);
        st.wDay = WORD(st.wDay % 33);
        st.wHour = WORD(st.wHour % 26);
        st.wMinute = WORD(st.wMinute % 62);
        st.wSecond = WORD(st.wSecond % 62);
        CheckFields(st);
    }
    return 0;
}
