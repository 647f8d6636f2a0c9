// Lines for a person: the messages the platform and its tools print on standard error. Text in
// them may come from outside (a file name, a store's error text, a task's subject), so each
// control character in it that a terminal would act on is shown as U+FFFD. While a front end
// draws the device's screen in the terminal, the lines go to the log instead, and are printed
// on standard error once the terminal is given back.
#pragma once
#include <string>
#include <string_view>

namespace dev {

// Whether a terminal acts on the code point: C0 controls other than TAB and the line ends,
// DEL, and the C1 controls U+0080-U+009F (CSI, OSC, ST among them).
bool IsTerminalControl(char32_t c);
// The UTF-8 text with each such control, and each byte that is not valid UTF-8, as U+FFFD.
std::string TextForPerson(std::string_view utf8);

// One line for a person (its line break is added), on standard error or into the log.
void ReportLine(std::string_view line);

// From Hold on, lines go to the log, $XDG_STATE_HOME/murrelin/murrelin.log
// (~/.local/state/... when unset; mode 0600, appended, started again before it would pass
// 1 MiB), and are kept; Release prints the kept lines on standard error and goes back to it.
void HoldReportLines();
void ReleaseReportLines();
// The log's path, as Hold uses it.
std::string ReportLogPath();

}  // namespace dev
