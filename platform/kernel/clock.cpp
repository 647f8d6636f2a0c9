#include "clock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "kernel/device_state.h"
#include "kernel/recorder.h"

namespace dev {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct DeviceClockState {
    SteadyClock::time_point started = SteadyClock::now();  // device start, for GetTickCount
    // With a set time: the local time in milliseconds since 1970 at the moment `setAt`.
    std::optional<LONGLONG> setLocal;
    SteadyClock::time_point setAt;
    LONGLONG advanced = 0;      // milliseconds added by AdvanceDeviceClock to the time of day
    LONGLONG tickAdvanced = 0;  // ... and to the tick count, which a new time does not reset
};

DeviceClockState& Clock() {
    static DeviceState<DeviceClockState> clock;
    return *clock;
}

LONGLONG MillisecondsSince(SteadyClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t).count();
}

LONGLONG HostUtcMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LONGLONG FloorDiv(LONGLONG a, LONGLONG b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The host's offset of local time from UTC, in seconds, at a UTC instant.
LONGLONG HostOffsetAtUtc(LONGLONG utcSeconds) {
    time_t t = static_cast<time_t>(utcSeconds);
    struct tm local {};
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

// The host's offset of local time from UTC, in seconds, for a local wall-clock time.
LONGLONG HostOffsetAtLocal(LONGLONG localSeconds) {
    // Two steps find the offset that holds at the instant this local time names (near a change
    // of daylight saving time the first guess may be an hour off).
    LONGLONG offset = HostOffsetAtUtc(localSeconds);
    return HostOffsetAtUtc(localSeconds - offset);
}

LONGLONG LocalMilliseconds() {
    DeviceClockState& c = Clock();
    if (c.setLocal) return *c.setLocal + MillisecondsSince(c.setAt) + c.advanced;
    LONGLONG utc = HostUtcMilliseconds() + c.advanced;
    return utc + HostOffsetAtUtc(FloorDiv(utc, 1000)) * 1000;
}

LONGLONG UtcMilliseconds() {
    DeviceClockState& c = Clock();
    if (!c.setLocal) return HostUtcMilliseconds() + c.advanced;
    LONGLONG local = LocalMilliseconds();
    return local - HostOffsetAtLocal(FloorDiv(local, 1000)) * 1000;
}

constexpr LONGLONG kDaySeconds = 86400;

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int DayOfWeek(int year, int month, int day) {
    LONGLONG days = DaysFromCivil(year, month, day);
    return int(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
}

LONGLONG DaysFromCivil(int year, int month, int day) {
    LONGLONG y = year - (month <= 2);
    LONGLONG era = FloorDiv(y, 400);
    LONGLONG yoe = y - era * 400;
    LONGLONG doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    LONGLONG doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(LONGLONG days, LONGLONG& year, int& month, int& day) {
    LONGLONG z = days + 719468;
    LONGLONG era = FloorDiv(z, 146097);
    LONGLONG doe = z - era * 146097;
    LONGLONG yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    LONGLONG doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    LONGLONG mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2);
}

bool SystemTimeFromMilliseconds(LONGLONG ms, SYSTEMTIME& out) {
    LONGLONG days = FloorDiv(ms, 86400000);
    LONGLONG rest = ms - days * 86400000;
    LONGLONG year = 0;
    int month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    if (year < 1601 || year > 30827) return false;
    out.wYear = static_cast<WORD>(year);
    out.wMonth = static_cast<WORD>(month);
    out.wDay = static_cast<WORD>(day);
    out.wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    out.wHour = static_cast<WORD>(rest / 3600000);
    out.wMinute = static_cast<WORD>(rest / 60000 % 60);
    out.wSecond = static_cast<WORD>(rest / 1000 % 60);
    out.wMilliseconds = static_cast<WORD>(rest % 1000);
    return true;
}

bool IsValidSystemTime(const SYSTEMTIME& t) {
    return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
           t.wMilliseconds < 1000;
}

LONGLONG DeviceUtcSeconds() { return FloorDiv(UtcMilliseconds(), 1000); }

LONGLONG HostLocalFromUtc(LONGLONG utcSeconds) { return utcSeconds + HostOffsetAtUtc(utcSeconds); }

LONGLONG UtcFromHostLocal(LONGLONG localSeconds) {
    // A change of daylight saving time lies between the offsets a day before and a day after.
    const LONGLONG before = HostOffsetAtUtc(localSeconds - kDaySeconds);
    const LONGLONG after = HostOffsetAtUtc(localSeconds + kDaySeconds);
    for (LONGLONG offset : {before, after}) {
        const LONGLONG utc = localSeconds - offset;
        if (HostOffsetAtUtc(utc) == offset) return utc;
    }
    // In the gap: read with the offset from before the change, which lands past the gap.
    return localSeconds - before;
}

bool SetDeviceClock(const SYSTEMTIME& t) {
    if (!IsValidSystemTime(t)) return false;
    DeviceClockState& c = Clock();
    c.setLocal = DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400000 + t.wHour * 3600000LL + t.wMinute * 60000LL +
                 t.wSecond * 1000LL + t.wMilliseconds;
    c.setAt = SteadyClock::now();
    c.advanced = 0;
    return true;
}

void UseHostClock() {
    Clock().setLocal.reset();
    Clock().advanced = 0;
}

void AdvanceDeviceClock(DWORD milliseconds) {
    Clock().advanced += milliseconds;
    Clock().tickAdvanced += milliseconds;
}

void RestartTickCount() {
    Clock().started = SteadyClock::now();
    Clock().tickAdvanced = 0;
}

// ---- Calendar arithmetic of dates in the range kMinCalendarYear..kMaxCalendarYear (the date
// picker and its month calendar).

bool IsValidCalendarTime(const SYSTEMTIME& st) {
    return st.wYear >= kMinCalendarYear && st.wYear <= kMaxCalendarYear && st.wMonth >= 1 && st.wMonth <= 12 &&
           st.wDay >= 1 && st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 &&
           st.wSecond < 60 && st.wMilliseconds < 1000;
}

void FillDayOfWeek(SYSTEMTIME& st) { st.wDayOfWeek = static_cast<WORD>(DayOfWeek(st.wYear, st.wMonth, st.wDay)); }

// Orders dates by their calendar day and time of day.
long long CalendarOrder(const SYSTEMTIME& st) {
    long long day = (st.wYear * 12LL + st.wMonth) * 31 + st.wDay;
    return ((day * 24 + st.wHour) * 60 + st.wMinute) * 60000LL + st.wSecond * 1000LL + st.wMilliseconds;
}

bool SameCalendarDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

// Moves a date by whole days, keeping its time of day.
SYSTEMTIME AddCalendarDays(SYSTEMTIME st, int days) {
    while (days > 0) {
        if (st.wDay < DaysInMonth(st.wYear, st.wMonth)) {
            ++st.wDay;
        } else if (st.wMonth < 12) {
            ++st.wMonth, st.wDay = 1;
        } else if (st.wYear < kMaxCalendarYear) {
            ++st.wYear, st.wMonth = 1, st.wDay = 1;
        }
        --days;
    }
    while (days < 0) {
        if (st.wDay > 1) {
            --st.wDay;
        } else if (st.wMonth > 1) {
            --st.wMonth, st.wDay = static_cast<WORD>(DaysInMonth(st.wYear, st.wMonth));
        } else if (st.wYear > kMinCalendarYear) {
            --st.wYear, st.wMonth = 12, st.wDay = 31;
        }
        ++days;
    }
    FillDayOfWeek(st);
    return st;
}

// Moves a date by whole months; the day is clamped to the new month's length.
SYSTEMTIME AddCalendarMonths(SYSTEMTIME st, int months) {
    int index = st.wYear * 12 + (st.wMonth - 1) + months;
    index = std::clamp(index, kMinCalendarYear * 12, kMaxCalendarYear * 12 + 11);
    st.wYear = static_cast<WORD>(index / 12);
    st.wMonth = static_cast<WORD>(index % 12 + 1);
    st.wDay = static_cast<WORD>(std::min<int>(st.wDay, DaysInMonth(st.wYear, st.wMonth)));
    FillDayOfWeek(st);
    return st;
}

}  // namespace dev

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    dev::RecordCall("GetLocalTime");
    if (!lpSystemTime) return;
    dev::SystemTimeFromMilliseconds(dev::LocalMilliseconds(), *lpSystemTime);
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
    dev::RecordCall("GetSystemTime");
    if (!lpSystemTime) return;
    dev::SystemTimeFromMilliseconds(dev::UtcMilliseconds(), *lpSystemTime);
}

// Milliseconds since the device started; wraps around after 49.7 days as a 32-bit count.
DWORD WINAPI GetTickCount(void) {
    dev::DeviceClockState& c = dev::Clock();
    return static_cast<DWORD>(dev::MillisecondsSince(c.started) + c.tickAdvanced);
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
