#include "recorder.h"

#include <algorithm>

namespace dev {

namespace {
// Asked by every message and every recorded call: reached with no first-use check.
std::vector<Recorder*> activeRecorders;

std::vector<Recorder*>& ActiveRecorders() { return activeRecorders; }
}  // namespace

Recorder::Recorder() { ActiveRecorders().push_back(this); }

Recorder::~Recorder() {
    auto& all = ActiveRecorders();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

std::vector<std::string> Recorder::Calls() const {
    std::vector<std::string> calls;
    for (const RecordedEvent& e : events_)
        if (e.kind == RecordedEvent::Kind::Call) calls.push_back(e.call);
    return calls;
}

bool Recording() { return !ActiveRecorders().empty(); }

void RecordEvent(const RecordedEvent& event) {
    for (Recorder* r : ActiveRecorders()) r->events_.push_back(event);
}

void RecordMessage(RecordedEvent::Kind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Recording()) return;
    RecordEvent({kind, hwnd, message, wParam, lParam, {}});
}

void RecordCall(const char* name) {
    if (!Recording()) return;
    RecordEvent({RecordedEvent::Kind::Call, nullptr, 0, 0, 0, name});
}

}  // namespace dev
