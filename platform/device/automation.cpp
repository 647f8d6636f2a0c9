#include "device/automation.h"

#include <ostream>

#include "controls/toolbar.h"
#include "device/dump.h"
#include "device/json.h"
#include "gdi/gdi_object.h"
#include "kernel/clock.h"
#include "kernel/diagnostics.h"
#include "kernel/unicode.h"
#include "shell/reminder_notice.h"
#include "shell/shell_state.h"
#include "user/menu_object.h"

namespace dev {

namespace {


std::string Quoted(const std::u16string& text) { return "'" + Utf16ToUtf8(text) + "'"; }

// The items of the left soft key's menu of the active form, for an error that names them.
std::string LeftMenuItems() {
    std::vector<ToolbarButtonView> buttons = ToolbarButtons(MenuBarOf(ActiveForm()));
    if (buttons.empty()) return {};
    const Menu* menu = MenuFromHandle(reinterpret_cast<HMENU>(buttons[0].data));
    if (!menu) return {};
    std::string list;
    for (const MenuItem& item : menu->items) {
        if (item.text.empty()) continue;
        if (!list.empty()) list += ", ";
        list += Quoted(item.text);
    }
    return " (items: " + list + ")";
}

}  // namespace

AutomationHost::AutomationHost(std::istream& script, std::ostream& out, std::ostream& err)
    : reader_(script), out_(out), err_(err) {
    SetInputSource(this);
    SetMessageBoxListener([this](const MessageBoxRecord& box) { OnMessageBox(box); });
    SetMessageBoxErrorHook([this](const std::string& message) { OnAnswerMismatch(message); });
    SetMessageBoxAnswerer([this](const MessageBoxRecord& box) { return AnswerBox(box); });
    SetReminderShownListener([this](const ReminderNotice& notice) { PrintLine(ReminderEvent(notice)); });
}

AutomationHost::~AutomationHost() {
    if (CurrentInputSource() == this) SetInputSource(nullptr);
    SetMessageBoxListener(nullptr);
    SetMessageBoxErrorHook(nullptr);
    SetMessageBoxAnswerer(nullptr);
    SetReminderShownListener(nullptr);
}

void AutomationHost::PrintLine(const std::string& json) {
    out_ << json << '\n';
    out_.flush();
}

void AutomationHost::ScriptError(int line, const std::string& message) {
    err_ << TextForPerson("murrelin: script line " + std::to_string(line) + ": " + message) << '\n';
    err_.flush();
    failed_ = true;
    phase_ = Phase::Ending;
    pendingMenu_.reset();
}

std::optional<ScriptLine> AutomationHost::NextLine() {
    if (pending_) {
        std::optional<ScriptLine> line = std::move(pending_);
        pending_.reset();
        return line;
    }
    return reader_.Next();
}

void AutomationHost::QueueLeadingAnswers() {
    while (std::optional<ScriptLine> line = reader_.Next()) {
        bool command = line->kind == ScriptLine::Kind::Command;
        if (command && line->command.verb == ScriptVerb::Hold) {
            // What follows a hold is for the held box, once it is open.
            holdNextBox_ = true;
            return;
        }
        if (!command || line->command.verb != ScriptVerb::Answer) {
            pending_ = std::move(line);
            return;
        }
        QueueMessageBoxAnswer(line->command.answer);
        answerLines_.push_back(line->command.line);
    }
}

// A box without a queued answer: answered at once with its default button, unless the script
// holds it; then it stays open as a window (0), and the script goes on while it is up, so that it
// can be seen on a screenshot and answered by "answer", a tap on a button or a key.
int AutomationHost::AnswerBox(const MessageBoxRecord& box) {
    if (holdNextBox_) {
        holdNextBox_ = false;
        return 0;
    }
    return DefaultMessageBoxButton(box.type);
}

// "answer BUTTON" answers the box that is open, or else is queued for the next box.
void AutomationHost::RunAnswer(const ScriptCommand& c) {
    if (OpenMessageBoxType()) {
        if (!AnswerOpenMessageBox(c.answer))
            ScriptError(c.line, std::string("answer: the open message box has no button ") + AnswerName(c.answer));
        return;
    }
    QueueMessageBoxAnswer(c.answer);
    answerLines_.push_back(c.line);
}

std::optional<int> AutomationHost::SyncAnswers() {
    std::optional<int> last;
    while (answerLines_.size() > QueuedMessageBoxAnswers()) {
        last = answerLines_.front();
        answerLines_.pop_front();
    }
    return last;
}

void AutomationHost::OnMessageBox(const MessageBoxRecord& box) {
    SyncAnswers();
    JsonWriter j;
    j.BeginObject();
    j.Key("event").String("messagebox");
    j.Key("caption").String(box.caption);
    j.Key("text").String(box.text);
    j.Key("type").Number(box.type);
    j.Key("answer").Number(box.answer);
    j.EndObject();
    PrintLine(j.Text());
}

void AutomationHost::OnAnswerMismatch(const std::string& message) {
    // The box has taken the answer (or is about to): it is the oldest one not yet accounted for.
    std::optional<int> line = SyncAnswers();
    if (!line && !answerLines_.empty()) line = answerLines_.front();
    ScriptError(line.value_or(reader_.LineNumber()), message);
}

bool AutomationHost::WaitForInput() {
    if (pendingMenu_) {
        ChoosePendingMenuItem();
        return true;
    }
    if (phase_ == Phase::Running) {
        // A command runs on the screen as it is now: the task bar's clock shows the device's time.
        if (RefreshTaskBarClock()) return true;
        std::optional<ScriptLine> line = NextLine();
        if (!line) {
            phase_ = Phase::Ending;
        } else if (line->kind == ScriptLine::Kind::Error) {
            ScriptError(line->command.line, line->error);
        } else {
            Run(line->command);
            // The command's input (if any) is queued; the program handles it before asking again.
            if (phase_ == Phase::Running || pendingMenu_) return true;
        }
    }
    return EndStep();
}

void AutomationHost::Run(const ScriptCommand& c) {
    switch (c.verb) {
    case ScriptVerb::Tap:
    case ScriptVerb::TapHold: {
        const bool hold = c.verb == ScriptVerb::TapHold;
        const ScreenConfig& screen = CurrentScreen();
        if (c.point.x >= screen.width || c.point.y >= screen.height) {
            ScriptError(c.line, std::string(hold ? "taphold" : "tap") + ": (" + std::to_string(c.point.x) + ", " +
                                    std::to_string(c.point.y) + ") is outside the " + std::to_string(screen.width) +
                                    "x" + std::to_string(screen.height) + " screen");
            return;
        }
        // Tap-and-hold: the stylus goes down, stays still for the hold time, and lifts.
        PostStylusDown(c.point);
        if (hold) PostStylusHold(c.point);
        PostStylusUp(c.point);
        return;
    }
    case ScriptVerb::Key:
        if (c.softKey) {
            // The hardware key is there whatever the form shows: without a soft key under it,
            // pressing it does nothing, as on the device.
            PressSoftKey(c.softKeyIndex);
            return;
        }
        PostKey(c.vk, c.mods);
        return;
    case ScriptVerb::Type:
        for (char16_t unit : c.text) PostChar(unit);
        return;
    case ScriptVerb::SoftKey:
        if (!PressSoftKey(c.softKeyIndex))
            ScriptError(c.line, std::string("softkey: the active form has no menu bar with a ") +
                                    (c.softKeyIndex == 0 ? "left" : "right") + " soft key");
        return;
    case ScriptVerb::Menu:
        RunMenu(c);
        return;
    case ScriptVerb::Done:
        if (!PressDoneButton()) ScriptError(c.line, "done: the active form has no ok button");
        return;
    case ScriptVerb::Answer:
        RunAnswer(c);
        return;
    case ScriptVerb::Hold:
        holdNextBox_ = true;
        return;
    case ScriptVerb::Rotate:
        RotateScreen();
        return;
    case ScriptVerb::Sip:
        SetSipShown(c.on);
        return;
    case ScriptVerb::Clock:
        SetDeviceClock(c.time);
        return;
    case ScriptVerb::Dump:
        PrintLine(DumpScreen());
        return;
    case ScriptVerb::Reminder:
        if (!AnswerReminderNotice(c.oid, c.snooze ? ReminderAnswer::Snooze : ReminderAnswer::Dismiss))
            ScriptError(c.line, c.oid ? "reminder: no reminder of task " + std::to_string(c.oid) + " is open"
                                      : std::string("reminder: no reminder is open"));
        return;
    case ScriptVerb::Screenshot: {
        std::string error;
        if (!WriteScreenshotPng(c.path, &error))
            ScriptError(c.line, "screenshot: cannot write '" + c.path + "'" + (error.empty() ? "" : ": " + error));
        return;
    }
    }
}

// "menu TEXT": the left soft key opens its popup, whose modal loop asks for input again; that
// request chooses the item. The popup may also open later, from a message the key press posted.
void AutomationHost::RunMenu(const ScriptCommand& c) {
    pendingMenu_ = PendingMenu{c.text, c.line};
    if (!PressSoftKey(0)) ScriptError(c.line, "menu: the active form has no menu bar with a left soft key");
}

void AutomationHost::ChoosePendingMenuItem() {
    PendingMenu menu = *pendingMenu_;
    if (!OpenPopupMenu()) {
        ScriptError(menu.line, "menu: the left soft key opened no menu");
        return;
    }
    std::string items = LeftMenuItems();
    pendingMenu_.reset();
    if (!ChooseOpenPopupItem(menu.text)) {
        ScriptError(menu.line, "menu: the menu has no item " + Quoted(menu.text) + items);
        CancelOpenPopupMenu();
    }
}

// The end of the script (or a script error): the device is closed as its user would close it,
// one step per request, so that the program handles each step before the next.
bool AutomationHost::EndStep() { return closer_.Step(); }

int AutomationHost::Finish(int programExitCode) {
    SyncAnswers();
    // The program ended before the script did (its form closed by "done", say): a command left
    // over would never run, which the script's writer must hear about.
    if (!failed_) {
        if (std::optional<ScriptLine> left = NextLine()) {
            const std::string& source = left->command.source;
            ScriptError(left->command.line, "'" + source + "' comes after the program has ended, and does not run");
        }
    }
    if (!answerLines_.empty()) {
        for (int line : answerLines_)
            err_ << TextForPerson("murrelin: script line " + std::to_string(line) +
                                  ": the answer was never used: no message box asked for it")
                 << '\n';
        err_.flush();
        failed_ = true;
    }
    // The event carries the code the process ends with: a script error's 2 over the program's.
    const int code = failed_ ? 2 : programExitCode;
    JsonWriter j;
    j.BeginObject().Key("event").String("exit").Key("code").Number(code).EndObject();
    PrintLine(j.Text());
    return code;
}

}  // namespace dev
