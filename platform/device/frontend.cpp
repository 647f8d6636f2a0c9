// What the interactive front ends share: delivering the user's actions to the device, and running
// the program under a front end.
#include "device/frontend.h"

#include <algorithm>
#include <optional>

#include "device/device.h"
#include "device/reminders.h"
#include "gdi/gdi_object.h"
#include "kernel/device_state.h"
#include "kernel/diagnostics.h"
#include "kernel/module.h"
#include "shell/shell_state.h"
#include "user/menu_object.h"
#include "user/message_box.h"

namespace dev {

namespace {

POINT OnScreen(POINT p) {
    const ScreenConfig& screen = CurrentScreen();
    return POINT{std::clamp<LONG>(p.x, 0, std::max(screen.width - 1, 0)),
                 std::clamp<LONG>(p.y, 0, std::max(screen.height - 1, 0))};
}

// Text pasted into the terminal is typed into the device as it stands. Its line breaks and other
// control characters are no keys (a pasted line break must not be an ENTER that ends the form):
// each run of them types one space.
void TypePastedText(const std::u16string& text) {
    bool spaced = false;
    for (char16_t unit : text) {
        const bool control = unit < 0x20 || IsTerminalControl(unit);  // tabs and line breaks too
        if (control) {
            if (!spaced) PostChar(u' ');
            spaced = true;
            continue;
        }
        PostChar(unit);
        spaced = false;
    }
}

}  // namespace

HWND ProgramMainForm() {
    HWND form = ActiveForm();
    for (Window* w = WindowFromHandle(form); w && w->owner && WindowFromHandle(w->owner); w = WindowFromHandle(w->owner))
        form = w->owner;
    return form;
}

void DeliverAction(const FrontEndAction& action) {
    using Kind = FrontEndAction::Kind;
    switch (action.kind) {
    case Kind::Key: PostKey(action.vk, action.mods); return;
    case Kind::Char: PostChar(action.ch); return;
    case Kind::SoftKey: PressSoftKey(action.softKey); return;  // a form without that soft key ignores it
    case Kind::Rotate: RotateScreen(); return;
    case Kind::ToggleSip: SetSipShown(!SipShown()); return;
    case Kind::StylusDown: PostStylusDown(OnScreen(action.point)); return;
    case Kind::StylusMove: PostStylusMove(OnScreen(action.point)); return;
    case Kind::StylusUp: PostStylusUp(OnScreen(action.point)); return;
    case Kind::StylusHold: PostStylusHold(OnScreen(action.point)); return;
    case Kind::Close: StartClosing(); return;
    case Kind::Paste: TypePastedText(action.text); return;
    }
}

namespace {

constexpr int kEscapesBeforeClose = 3;

std::optional<DeviceCloser>& Closing() {
    static DeviceState<std::optional<DeviceCloser>> closing;
    return *closing;
}

// Whether a closer has begun to close the device (the script's end, the window closed).
bool& CloseBegun() {
    static DeviceState<bool> begun;
    return *begun;
}

}  // namespace

bool DeviceClosing() { return CloseBegun(); }

bool DeviceCloser::Step() {
    CloseBegun() = true;
    if (std::optional<UINT> type = OpenMessageBoxType()) {
        AnswerOpenMessageBox(CloseMessageBoxButton(*type));
        return true;
    }
    if (OpenPopupMenu()) {
        CancelOpenPopupMenu();
        return true;
    }
    HWND form = ActiveForm();
    Window* w = WindowFromHandle(form);
    if (!w) return false;  // no form left to close: there will be no more input
    if (form != escapeTarget_) {
        escapeTarget_ = form;
        escapesSent_ = 0;
    }
    // An owned form is a modal one (a dialog or drop-down over the program's form): ESCAPE
    // cancels it as the user would.
    if (w->owner && escapesSent_ < kEscapesBeforeClose) {
        ++escapesSent_;
        PostKey(VK_ESCAPE, KeyModifiers{});
        return true;
    }
    if (form != closedForm_) {
        closedForm_ = form;
        PostMessageW(form, WM_CLOSE, 0, 0);
        return true;
    }
    return false;  // the form stays open after WM_CLOSE: nothing more will come
}

void StartClosing() {
    if (!Closing()) Closing().emplace();
    ContinueClosing();
}

bool ContinueClosing() {
    std::optional<DeviceCloser>& closing = Closing();
    if (!closing) return false;
    if (closing->Step()) return true;
    closing.reset();
    return false;
}

SIZE TerminalCellSize(int dpi) {
    if (dpi <= 0) dpi = 96;
    return SIZE{std::max(1, (6 * dpi + 48) / 96), std::max(1, (12 * dpi + 48) / 96)};
}

int RunInteractive(const ParseResult& options, FrontEnd frontEnd, const ProgramImage& program,
                   const InteractiveHost& host, std::string* err) {
    auto fail = [&](const std::string& why) {
        if (err) *err = why;
        StopDevice();
        return 2;
    };
    StartDevice(options.device);
    HINSTANCE instance = RegisterModule(options.device.programPath, program.resources, program.resourcesSize);
    if (!instance) return fail("murrelin: the program's resources cannot be read: " + ModuleError());
    SetProgramModule(instance);

    std::string why;
    std::unique_ptr<InteractiveFrontEnd> ui =
        frontEnd == FrontEnd::Window ? OpenWindowFrontEnd(WindowScale(options.host, options.device.dpi), &why)
                                     : OpenTerminalFrontEnd(host.terminalIn, host.terminalOut, &why, options.host.terminalGraphics);
    if (!ui) return fail(why);
    if (host.onOpened) host.onOpened(*ui);

    // The user answers every message box: it runs as a modal window until a button is chosen.
    SetMessageBoxAnswerer([](const MessageBoxRecord&) { return 0; });
    SetInputSource(ui.get());
    std::u16string commandLine = ProgramCommandLine(options.programArguments);
    std::optional<DeviceReminders> reminders(std::in_place, options.device.storePath);
    int result = program.entry(ProgramInstance(), nullptr, commandLine.data(), SW_SHOW);
    reminders.reset();
    SetInputSource(nullptr);
    SetMessageBoxAnswerer(nullptr);
    Closing().reset();
    ui.reset();  // the window closes, the terminal is restored
    if (host.onProgramEnded) host.onProgramEnded(result);
    StopDevice();
    return result;
}

}  // namespace dev
