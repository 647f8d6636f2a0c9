// The device clock: the host's time, or a set start time that then runs on. The device's time
// zone is the host's.
#pragma once
#include <windows.h>

namespace dev {

// Sets the device's local time to start now and run on from there. Returns false, leaving the
// clock as it was, for a time that is not a valid date and time (wDayOfWeek is not examined).
bool SetDeviceClock(const SYSTEMTIME& localTime);
// Returns to the host's clock.
void UseHostClock();
// Moves the device clock on by the given milliseconds, whichever clock it follows (for scripts
// and tests that need time to pass without waiting). GetTickCount moves on with it.
void AdvanceDeviceClock(DWORD milliseconds);
// Restarts the tick count at zero: the device starts now.
void RestartTickCount();

// Civil date arithmetic of the device clock, exposed for the platform's other date code.
// Days since 1970-01-01 for a year, month (1..12) and day (1..31), proleptic Gregorian.
LONGLONG DaysFromCivil(int year, int month, int day);
// The year, month and day of a count of days since 1970-01-01, the reverse of DaysFromCivil.
void CivilFromDays(LONGLONG days, LONGLONG& year, int& month, int& day);
// The days of a month (1..12) of a year; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
// The day of the week of a date: 0 is Sunday, as SYSTEMTIME counts them.
int DayOfWeek(int year, int month, int day);
// The date and time of a count of milliseconds since 1970-01-01 00:00, wDayOfWeek filled in
// (0 is Sunday). Years before 1601 or after 30827 do not fit; returns false then.
bool SystemTimeFromMilliseconds(LONGLONG milliseconds, SYSTEMTIME& out);
bool IsValidSystemTime(const SYSTEMTIME& t);

// Calendar arithmetic for the dates a date picker takes (proleptic Gregorian, years of four
// digits, as the short date format writes them).
constexpr int kMinCalendarYear = 1601;
constexpr int kMaxCalendarYear = 9999;
// A date and time in that range, every field in its own range.
bool IsValidCalendarTime(const SYSTEMTIME& st);
// Sets wDayOfWeek from the date.
void FillDayOfWeek(SYSTEMTIME& st);
// A number that orders dates by their calendar day and time of day.
long long CalendarOrder(const SYSTEMTIME& st);
bool SameCalendarDay(const SYSTEMTIME& a, const SYSTEMTIME& b);
// A date moved by whole days (its time of day kept) or whole months (the day clamped to the
// new month's length), staying in the range; wDayOfWeek filled in.
SYSTEMTIME AddCalendarDays(SYSTEMTIME st, int days);
SYSTEMTIME AddCalendarMonths(SYSTEMTIME st, int months);

// The device clock now, in UTC: seconds since 1970-01-01 00:00 UTC.
LONGLONG DeviceUtcSeconds();
// A wall-clock time of the host's zone (seconds since 1970 as if it were UTC) and the instant it
// names. A time that occurs twice (when daylight saving time ends) takes the earlier offset, the
// first of the two; one that does not occur (in the gap when it starts) moves forward by the gap.
LONGLONG UtcFromHostLocal(LONGLONG localSeconds);
LONGLONG HostLocalFromUtc(LONGLONG utcSeconds);

}  // namespace dev
