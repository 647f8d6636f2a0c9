// The headless automation host: the device's input source when it runs from a script. Each
// command runs once the program is idle (every queued message handled, the screen painted);
// events and dumps go to standard output as JSON Lines, errors to standard error.
#pragma once
#include <windows.h>

#include <deque>
#include <iosfwd>
#include <optional>
#include <string>

#include "device/frontend.h"
#include "device/script.h"
#include "user/message_box.h"
#include "user/window_object.h"

namespace dev {

class AutomationHost : public InputSource {
public:
    // Becomes the device's input source and listens to its message boxes until destroyed.
    AutomationHost(std::istream& script, std::ostream& out, std::ostream& err);
    ~AutomationHost() override;
    AutomationHost(const AutomationHost&) = delete;
    AutomationHost& operator=(const AutomationHost&) = delete;

    // Queues the answers that the script gives before its first other command, so that they
    // answer the message boxes of the program's start-up; a "hold" among them ends them and
    // holds the next box. Call before the program starts.
    void QueueLeadingAnswers();

    bool WaitForInput() override;

    // After the program has ended: reports answers never used, prints the exit event with the
    // program's exit code and returns the device's exit code (2 after a script error).
    int Finish(int programExitCode);

    bool ScriptFailed() const { return failed_; }

private:
    enum class Phase { Running, Ending };

    std::optional<ScriptLine> NextLine();
    void Run(const ScriptCommand& c);
    void RunMenu(const ScriptCommand& c);
    void RunAnswer(const ScriptCommand& c);
    int AnswerBox(const MessageBoxRecord& box);
    void ChoosePendingMenuItem();
    bool EndStep();
    void ScriptError(int line, const std::string& message);
    void PrintLine(const std::string& json);
    void OnMessageBox(const MessageBoxRecord& box);
    void OnAnswerMismatch(const std::string& message);
    // Drops the lines of answers the boxes have taken; returns the line of the last one taken.
    std::optional<int> SyncAnswers();

    ScriptReader reader_;
    std::ostream& out_;
    std::ostream& err_;
    std::optional<ScriptLine> pending_;  // read ahead by QueueLeadingAnswers
    Phase phase_ = Phase::Running;
    bool failed_ = false;
    bool holdNextBox_ = false;  // "hold": the next box without a queued answer stays open

    struct PendingMenu {
        std::u16string text;
        int line;
    };
    std::optional<PendingMenu> pendingMenu_;
    std::deque<int> answerLines_;  // the script lines of the answers still queued, oldest first

    // Ending: how the open windows are being closed.
    DeviceCloser closer_;
};

}  // namespace dev
