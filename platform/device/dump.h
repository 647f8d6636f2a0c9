// The screen's state as one JSON object: the automation host's "dump".
#pragma once
#include <string>

#include "shell/reminder_notice.h"

namespace dev {

// {"event":"dump","screen":…,"sip":…,"focus":…,"liveFonts":N,"windows":[…],"reminders":[…]}
// without a line end; each open reminder, the front one first, as {"oid":N,"subject":…,"due":…}.
std::string DumpScreen();

// {"event":"reminder","oid":N,"subject":…,"due":"YYYY-MM-DD" or null}: a reminder shown.
std::string ReminderEvent(const ReminderNotice& notice);

}  // namespace dev
