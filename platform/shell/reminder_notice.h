// The device's reminder notification ("ReminderNotification"): a window over whatever is on the
// screen, below the task bar, that shows the front reminder (its subject and, when the task has
// one, its due date) with soft keys of its own, Dismiss and Snooze, over the form's. It takes
// neither the focus nor the activation from the form; the form's menu bar is left as it was and
// is seen again once the last reminder has been answered.
#pragma once
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dev {

struct ReminderNotice {
    LONG oid = 0;  // the task's
    std::u16string subject;
    std::optional<SYSTEMTIME> due;  // the task's due date, when it has one
};

enum class ReminderAnswer { Dismiss, Snooze };

// Adds a reminder behind those already open (the first one opens the window) and beeps
// (MessageBeep). A reminder of a task that is open already is not shown twice.
void ShowReminderNotice(const ReminderNotice& notice);
// Takes the task's reminder away; the next one comes to the front, or the window closes.
// False when no reminder of that task is open.
bool CloseReminderNotice(LONG oid);
// The open reminders, the front one first.
const std::vector<ReminderNotice>& OpenReminderNotices();
// The window while a reminder is open, else null.
HWND ReminderNoticeWindow();
// Told when the user answers the front reminder with its soft keys (or PressSoftKey): the
// schedule writes the answer and closes the reminder. Without a listener a key just closes it.
void SetReminderAnswerListener(std::function<void(LONG oid, ReminderAnswer answer)> listener);
// Told of each reminder as it is shown (the automation's event).
void SetReminderShownListener(std::function<void(const ReminderNotice& notice)> listener);
// Answers the front reminder (oid 0) or the task's as its soft key does; false when there is
// no such reminder open.
bool AnswerReminderNotice(LONG oid, ReminderAnswer answer);

// The window's class, registered by StartShell; its place on the current screen (after a
// rotation).
void RegisterReminderNoticeClass();
void LayOutReminderNotice();

}  // namespace dev
