// The device's recorder: every message delivered to a window and every named platform call, in
// order, so that tests can compare whole sequences with what the program must do.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace dev {

struct RecordedEvent {
    enum class Kind { Sent, Posted, Call };
    Kind kind;
    HWND hwnd;       // target window (null for calls)
    UINT message;    // message id (0 for calls)
    WPARAM wParam;
    LPARAM lParam;
    std::string call;  // the call's name, for Kind::Call
    // Taken when a message is sent, since what lParam points at may be gone once the call
    // returns: a WM_NOTIFY's NMHDR code, a WM_COMMAND's notification code (HIWORD of wParam),
    // and a copy of a WM_SETTEXT's text.
    UINT code = 0;
    std::u16string text;
};

// Records while alive; recorders nest, each sees everything recorded during its own life.
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    const std::vector<RecordedEvent>& Events() const { return events_; }
    void Clear() { events_.clear(); }
    // The calls recorded, by name, in order.
    std::vector<std::string> Calls() const;

private:
    friend void RecordEvent(const RecordedEvent&);
    std::vector<RecordedEvent> events_;
};

void RecordEvent(const RecordedEvent& event);
// Every message and every recorded call asks whether a recorder is on: answered in place, from a
// count of the live recorders, so that a run without one pays a test and no call.
extern int liveRecorders;
inline bool Recording() { return liveRecorders != 0; }
void RecordMessageNow(RecordedEvent::Kind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void RecordCallNow(const char* name);
inline void RecordMessage(RecordedEvent::Kind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Recording()) RecordMessageNow(kind, hwnd, message, wParam, lParam);
}
inline void RecordCall(const char* name) {
    if (Recording()) RecordCallNow(name);
}

}  // namespace dev
