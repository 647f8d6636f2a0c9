// Small readers of iCalendar values shared by the mapping and the rule walker: the digits of a
// DATE or DATE-TIME, and a libical time's wall clock in seconds.
#pragma once
#include <libical/ical.h>

#include <cstdint>
#include <string_view>

#include "kernel/clock.h"

namespace dev {

// The count digits of text from at as a number; false when they are not all there or not digits.
inline bool ReadDigits(std::string_view text, size_t at, size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// A time's wall clock in its own zone, as seconds since 1970 as if it were UTC; a DATE at its
// midnight.
inline int64_t WallSeconds(const icaltimetype& t) {
    constexpr int64_t kSecondsOfDay = 86400;
    return DaysFromCivil(t.year, t.month, t.day) * kSecondsOfDay +
           (t.is_date ? 0 : t.hour * 3600 + t.minute * 60 + t.second);
}

}  // namespace dev
