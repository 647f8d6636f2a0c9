// Test support: a fixture that starts a fresh device for each test, and message-sequence checks.
#pragma once
#include <gtest/gtest.h>
#include <oleauto.h>
#include <windows.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "device/device.h"
#include "kernel/recorder.h"
#include "user/window_object.h"

namespace dev::testing {

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    DeviceOptions options;  // change before calling Restart()
    void Restart();
};

// Input for a modal loop (a menu, a drop-down, a message box): each time the device waits for
// input the next step runs; with none left there is no more input. The source that was in place
// comes back when the steps go.
class StepInput : public InputSource {
public:
    explicit StepInput(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
        previous_ = CurrentInputSource();
        SetInputSource(this);
    }
    ~StepInput() override { SetInputSource(previous_); }
    StepInput(const StepInput&) = delete;
    StepInput& operator=(const StepInput&) = delete;
    bool WaitForInput() override {
        if (next_ >= steps_.size()) return false;
        steps_[next_++]();
        return true;
    }
    size_t StepsRun() const { return next_; }

private:
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
    InputSource* previous_ = nullptr;
};

// One expected message: its id, the window it goes to (null: any window) and, when given, the
// notification code it carries (a WM_NOTIFY's NMHDR code, a WM_COMMAND's HIWORD of wParam).
struct ExpectedMessage {
    ExpectedMessage(UINT id, HWND window = nullptr) : message(id), to(window) {}
    ExpectedMessage(UINT id, HWND window, UINT notification) : message(id), to(window), code(notification) {}
    UINT message;
    HWND to = nullptr;
    std::optional<UINT> code;
};
struct To {
    HWND hwnd;
    explicit To(HWND h) : hwnd(h) {}
    operator HWND() const { return hwnd; }
};

// The messages of the recording that carry one of the expected message ids (to the expected
// windows), in order; the expected list must equal them exactly, codes included where given.
::testing::AssertionResult MatchSequence(const Recorder& rec, const std::vector<ExpectedMessage>& expected);
#define EXPECT_SEQUENCE(rec, ...) EXPECT_TRUE(::dev::testing::MatchSequence(rec, __VA_ARGS__))

// Names a message id for failure output ("WM_SETTEXT" or "0x1234").
std::string MessageName(UINT message);
std::string Utf8(const char16_t* text);
std::u16string Utf16(const std::string& text);
// A window's text, read as the program reads it (GetWindowTextLengthW, then GetWindowTextW).
std::u16string WindowText(HWND hwnd);
// A local date and time as a DATE.
DATE Day(int year, int month, int day, int hour = 0, int minute = 0);

}  // namespace dev::testing
