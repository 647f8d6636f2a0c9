#include "recorder.h"

#include <algorithm>

namespace dev {

namespace {
// Asked by every message and every recorded call: reached with no first-use check.
std::vector<Recorder*> activeRecorders;

std::vector<Recorder*>& ActiveRecorders() { return activeRecorders; }
}  // namespace

int liveRecorders = 0;

Recorder::Recorder() {
    ActiveRecorders().push_back(this);
    liveRecorders = int(ActiveRecorders().size());
}

Recorder::~Recorder() {
    auto& all = ActiveRecorders();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    liveRecorders = int(all.size());
}

std::vector<std::string> Recorder::Calls() const {
    std::vector<std::string> calls;
    for (const RecordedEvent& e : events_)
        if (e.kind == RecordedEvent::Kind::Call) calls.push_back(e.call);
    return calls;
}

void RecordEvent(const RecordedEvent& event) {
    for (Recorder* r : ActiveRecorders()) r->events_.push_back(event);
}

void RecordMessageNow(RecordedEvent::Kind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    RecordedEvent event{kind, hwnd, message, wParam, lParam, {}, 0, {}};
    // Only a sent message's lParam is sure to point at what its message says it does.
    const bool sent = kind == RecordedEvent::Kind::Sent && lParam != 0;
    if (message == WM_COMMAND) event.code = HIWORD(wParam);
    if (message == WM_NOTIFY && sent) event.code = reinterpret_cast<const NMHDR*>(lParam)->code;
    if (message == WM_SETTEXT && sent) event.text = reinterpret_cast<const WCHAR*>(lParam);
    RecordEvent(event);
}

void RecordCallNow(const char* name) {
    RecordEvent({RecordedEvent::Kind::Call, nullptr, 0, 0, 0, name, 0, {}});
}

}  // namespace dev
