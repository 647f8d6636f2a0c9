// Message boxes: every box shown is recorded, and answered by the front end or a queued answer.
#pragma once
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dev {

struct MessageBoxRecord {
    HWND owner = nullptr;
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
    int answer = 0;  // the id returned (IDOK ...)
};

// The boxes answered so far, oldest first.
const std::vector<MessageBoxRecord>& MessageBoxLog();
void ClearMessageBoxes();  // empties the log and the answer queue

// Answers queued for the next boxes (scripts, tests). A box takes the oldest queued answer; a
// queued answer that is not one of the box's buttons is an error reported to the error hook and
// the box gets its default button.
void QueueMessageBoxAnswer(int id);
size_t QueuedMessageBoxAnswers();
// The buttons of a box type, in order (MB_OKCANCEL: IDOK, IDCANCEL), and its default button.
std::vector<int> MessageBoxButtons(UINT type);
int DefaultMessageBoxButton(UINT type);
// The button that closing the device answers a box with: its Cancel, else its No, else its
// default (its only button, for a box with one).
int CloseMessageBoxButton(UINT type);

// The innermost box open as a window (its answerer let it run): its type, and answering it with
// one of its buttons as a tap on that button would (false when no box is open or the id is none
// of its buttons).
std::optional<UINT> OpenMessageBoxType();

// What a box's window shows, for a front end that draws it in its own way (the terminal's
// cells): its caption, its text as wrapped, and its buttons (client coordinates), the one with
// the focus and the one pressed.
struct MessageBoxButtonView {
    std::u16string label;
    RECT rect{};
    bool focused = false;
    bool pressed = false;
};
struct MessageBoxView {
    std::u16string caption;
    std::vector<std::u16string> lines;
    RECT captionRect{}, textRect{};
    std::vector<MessageBoxButtonView> buttons;
};
// False when `box` is not a message box's window.
bool MessageBoxViewOf(HWND box, MessageBoxView& view);
bool AnswerOpenMessageBox(int id);

// How a box without a queued answer is answered: when no answerer is set (headless, tests) the
// default button answers at once; an interactive front end sets an answerer that returns 0 to let
// the box run as a modal window until the user picks a button.
void SetMessageBoxAnswerer(std::function<int(const MessageBoxRecord&)> answerer);
// Told of every box when it is answered (the automation host prints it).
void SetMessageBoxListener(std::function<void(const MessageBoxRecord&)> listener);
// Where MessageBeep's sound goes: the window front end plays it, the terminal rings its bell;
// without a speaker (headless) a beep is only recorded.
void SetBeepSpeaker(std::function<void(UINT type)> speaker);
// Told of a queued answer that does not fit the box it was meant for.
void SetMessageBoxErrorHook(std::function<void(const std::string&)> hook);

}  // namespace dev
