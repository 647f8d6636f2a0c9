#include "pim/task_record.h"

namespace dev {

std::optional<DATE> DateFromInterface(DATE date) {
    if (date >= POOM_NO_DATE && date < POOM_NO_DATE + 1.0) return std::nullopt;
    return date;
}

DATE DateForInterface(const std::optional<DATE>& date) { return date ? *date : POOM_NO_DATE; }

DATE DeviceToday() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
    DATE date = 0;
    SystemTimeToVariantTime(&now, &date);
    return date;
}

}  // namespace dev
