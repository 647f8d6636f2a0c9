// The window front end: an SDL2 window titled "Murrelin" showing the device screen scaled by a
// whole number. The mouse is the stylus, the keyboard the device's keys; typed text comes
// through SDL's text input, so an input method can compose Japanese. A frame is presented only
// when the screen changed (or the window was uncovered).
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/frontend.h"
#include "gdi/gdi_object.h"
#include "kernel/unicode.h"
#include "shell/shell_state.h"
#include "user/message_box.h"
#include "user/window_object.h"

namespace dev {

namespace {

// SDL2, loaded when a window is first asked for: a headless or terminal run loads no windowing,
// input-method or sound library at all. Only the functions the front end calls are taken.
#define MURRELIN_SDL_FUNCTIONS(X)                                                                     \
    X(SDL_SetHint) X(SDL_QuitSubSystem) X(SDL_GetError) X(SDL_InitSubSystem) X(SDL_WaitEvent) X(SDL_WaitEventTimeout)         \
    X(SDL_UpdateWindowSurface) X(SDL_StopTextInput) X(SDL_StartTextInput) X(SDL_SetWindowSize)        \
    X(SDL_SetSurfaceBlendMode) X(SDL_Quit) X(SDL_PollEvent) X(SDL_GetWindowSurface) X(SDL_GetWindowSize) \
    X(SDL_GetNumVideoDisplays) X(SDL_GetModState) X(SDL_GetCurrentVideoDriver) X(SDL_FreeSurface)     \
    X(SDL_DestroyWindow) X(SDL_CreateWindow) X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_UpperBlit)   \
    X(SDL_UpperBlitScaled) X(SDL_SetClipboardText) X(SDL_GetClipboardText) X(SDL_HasClipboardText) X(SDL_free)  \
    X(SDL_OpenAudioDevice) X(SDL_QueueAudio) X(SDL_PauseAudioDevice) X(SDL_GetQueuedAudioSize)

struct SdlLibrary {
#define MURRELIN_SDL_POINTER(name) decltype(&::name) name = nullptr;
    MURRELIN_SDL_FUNCTIONS(MURRELIN_SDL_POINTER)
#undef MURRELIN_SDL_POINTER
    bool loaded = false;
    std::string why;  // why it could not be loaded
};

constexpr char kSdlLibrary[] = "libSDL2-2.0.so.0";

SdlLibrary LoadSdl() {
    SdlLibrary sdl;
    void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        sdl.why = std::string("SDL2 cannot be loaded (") + (error ? error : kSdlLibrary) + ")";
        return sdl;
    }
    bool complete = true;
#define MURRELIN_SDL_TAKE(name)                                                        \
    sdl.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));             \
    if (!sdl.name) {                                                                   \
        complete = false;                                                              \
        if (sdl.why.empty()) sdl.why = std::string("SDL2 (") + kSdlLibrary + ") has no " #name; \
    }
    MURRELIN_SDL_FUNCTIONS(MURRELIN_SDL_TAKE)
#undef MURRELIN_SDL_TAKE
    // The library stays loaded for the life of the process, as a linked one would.
    sdl.loaded = complete;
    return sdl;
}

const SdlLibrary& Sdl() {
    static const SdlLibrary sdl = LoadSdl();
    return sdl;
}

// Start-up pays for no renderer: the window's own surface takes the scaled frame.
void SetWindowHints() {
    Sdl().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Sdl().SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    Sdl().SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    Sdl().SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
    Sdl().SDL_SetHint(SDL_HINT_VIDEO_X11_XVIDMODE, "0");
    Sdl().SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Only the drivers of a desktop, the one named first: SDL would go on to drivers that show
    // nothing. SDL_VIDEODRIVER, when set, still decides.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    Sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? "wayland,x11" : "x11");
}

// A display that SDL reached: one of the drivers that show a window on a desktop, or the one
// SDL_VIDEODRIVER asks for. Without a server behind DISPLAY, SDL would take a driver that shows
// nothing and the program would wait for input nobody can give.
bool RealDisplay(std::string& whyNot) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked && *asked) return true;
    const char* driver = Sdl().SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0) && Sdl().SDL_GetNumVideoDisplays() > 0)
        return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (x && *x)
        whyNot = std::string("DISPLAY ") + x + " names no running X server";
    else if (wayland && *wayland)
        whyNot = std::string("WAYLAND_DISPLAY ") + wayland + " names no running Wayland compositor";
    else
        whyNot = "no display can be reached";
    return false;
}

bool DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// The device's clipboard text is the desktop's while the window is open: what is copied on the
// device can be pasted on the desktop, and the other way round.
void ShareClipboard() {
    ClipboardHost host;
    host.publish = [](const std::u16string& text) { Sdl().SDL_SetClipboardText(Utf16ToUtf8(text).c_str()); };
    host.fetch = [](std::u16string& text) {
        if (!Sdl().SDL_HasClipboardText()) return false;
        char* utf8 = Sdl().SDL_GetClipboardText();
        if (!utf8) return false;
        text = Utf8ToUtf16(utf8);
        Sdl().SDL_free(utf8);
        return true;
    };
    SetClipboardHost(std::move(host));
}

// MessageBeep's sound: a short tone on the host's sound device, opened at the first beep so that
// a start pays nothing for it. Where the host has no sound, a beep is silent.
// SDL_Quit, as the window closes, closes it again.
class BeepSound {
public:
    void Play() {
        if (!Open()) return;
        if (Sdl().SDL_GetQueuedAudioSize(device_) > 0) return;  // one beep at a time
        Sdl().SDL_QueueAudio(device_, tone_.data(), Uint32(tone_.size() * sizeof tone_[0]));
        Sdl().SDL_PauseAudioDevice(device_, 0);
    }

private:
    static constexpr int kRate = 22050;
    static constexpr int kToneHz = 880;
    static constexpr int kToneMs = 150;
    bool Open() {
        if (tried_) return device_ != 0;
        tried_ = true;
        if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{}, got{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        device_ = Sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
        if (device_ == 0) return false;
        // A square wave, faded in and out so that it does not click.
        const int samples = kRate * kToneMs / 1000, period = kRate / kToneHz, fade = kRate / 200;
        tone_.resize(size_t(samples));
        for (int i = 0; i < samples; ++i) {
            const int edge = std::min({i, samples - 1 - i, fade});
            const int amplitude = 6000 * edge / fade;
            tone_[size_t(i)] = Sint16((i % period) < period / 2 ? amplitude : -amplitude);
        }
        return true;
    }
    bool tried_ = false;
    SDL_AudioDeviceID device_ = 0;
    std::vector<Sint16> tone_;
};

// The device's tap-and-hold: the stylus down this long, moving no more than the slack (pixels at
// 96 dpi), opens the context menu of what is under it.
constexpr int kTapAndHoldMilliseconds = 600;
constexpr int kTapAndHoldSlack96 = 4;

class WindowFrontEnd : public InteractiveFrontEnd {
public:
    WindowFrontEnd(SDL_Window* window, int scale) : window_(window), scale_(scale) {
        ShareClipboard();
        SetBeepSpeaker([this](UINT) { beep_.Play(); });
    }
    ~WindowFrontEnd() override {
        SetBeepSpeaker({});
        SetClipboardHost({});
        Sdl().SDL_StopTextInput();
        Sdl().SDL_DestroyWindow(window_);
        // All of SDL ends, so that what it set up for the desktop (its D-Bus connection) goes too.
        Sdl().SDL_Quit();
    }

    bool WaitForInput() override;

private:
    void Present();
    bool Handle(const SDL_Event& e);  // true when the event gave the device input
    POINT ScreenPoint(int x, int y) const { return POINT{x / scale_, y / scale_}; }

    SDL_Window* window_;
    int scale_;
    uint64_t presentedSerial_ = 0;
    bool exposed_ = true;
    bool stylusDown_ = false;
    // While the button is down and the mouse still: when it becomes a tap-and-hold, and where.
    std::optional<std::chrono::steady_clock::time_point> holdDue_;
    POINT holdAt_{};
    BeepSound beep_;
};

void WindowFrontEnd::Present() {
    const ScreenConfig& screen = CurrentScreen();
    if (!exposed_ && FrameSerial() == presentedSerial_) return;
    int w = 0, h = 0;
    Sdl().SDL_GetWindowSize(window_, &w, &h);
    if (w != screen.width * scale_ || h != screen.height * scale_) {
        // The screen rotated: the window follows it.
        Sdl().SDL_SetWindowSize(window_, screen.width * scale_, screen.height * scale_);
    }
    SDL_Surface* target = Sdl().SDL_GetWindowSurface(window_);
    if (!target) return;
    SDL_Surface* frame = Sdl().SDL_CreateRGBSurfaceWithFormatFrom(Framebuffer(), screen.width, screen.height, 32,
                                                            screen.width * 4, SDL_PIXELFORMAT_RGB888);
    if (!frame) return;
    Sdl().SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    SDL_Rect to{0, 0, screen.width * scale_, screen.height * scale_};
    if (scale_ == 1)
        Sdl().SDL_UpperBlit(frame, nullptr, target, &to);
    else
        Sdl().SDL_UpperBlitScaled(frame, nullptr, target, &to);
    Sdl().SDL_FreeSurface(frame);
    Sdl().SDL_UpdateWindowSurface(window_);
    presentedSerial_ = FrameSerial();
    exposed_ = false;
    Presented();
}

bool WindowFrontEnd::Handle(const SDL_Event& e) {
    using Kind = FrontEndAction::Kind;
    auto deliver = [](FrontEndAction a) {
        DeliverAction(a);
        return true;
    };
    switch (e.type) {
    case SDL_QUIT:
        // Closing the window (or SIGINT/SIGTERM, which SDL turns into a quit) ends the program as
        // its own Exit does; a second close while the program still runs asks again.
        return deliver(FrontEndAction::Of(Kind::Close));
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN)
            exposed_ = true;
        // The window's close button: SDL follows it with SDL_QUIT, which closes the program.
        return false;
    case SDL_KEYDOWN:
        if (std::optional<FrontEndAction> a = WindowKeyAction(e.key.keysym.sym, e.key.keysym.mod)) return deliver(*a);
        return false;
    case SDL_TEXTINPUT: {
        std::u16string text = Utf8ToUtf16(e.text.text);
        if (text == u" ") return false;  // the space bar arrives as its key
        if (Sdl().SDL_GetModState() & KMOD_CTRL) return false;
        for (char16_t unit : text) DeliverAction(FrontEndAction::Typed(unit));
        return !text.empty();
    }
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button != SDL_BUTTON_LEFT) return false;
        stylusDown_ = true;
        holdAt_ = ScreenPoint(e.button.x, e.button.y);
        holdDue_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTapAndHoldMilliseconds);
        return deliver(FrontEndAction::Stylus(Kind::StylusDown, holdAt_));
    case SDL_MOUSEMOTION: {
        if (!stylusDown_) return false;
        const POINT at = ScreenPoint(e.motion.x, e.motion.y);
        const int slack = MulDiv(kTapAndHoldSlack96, CurrentScreen().dpi, 96);
        if (std::abs(at.x - holdAt_.x) > slack || std::abs(at.y - holdAt_.y) > slack) holdDue_.reset();
        return deliver(FrontEndAction::Stylus(Kind::StylusMove, at));
    }
    case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT || !stylusDown_) return false;
        stylusDown_ = false;
        holdDue_.reset();
        return deliver(FrontEndAction::Stylus(Kind::StylusUp, ScreenPoint(e.button.x, e.button.y)));
    }
    return false;
}

bool WindowFrontEnd::WaitForInput() {
    for (;;) {
        // The task bar's clock moved on to another minute: the device repaints it first.
        if (RefreshTaskBarClock()) return true;
        Present();
        if (ContinueClosing()) return true;
        SDL_Event e;
        int wait = MillisecondsToNextMinute();
        // The device's own work (a reminder) is looked at when it is due.
        const std::optional<DWORD> idle = MillisecondsToIdleWork();
        if (idle && DWORD(wait) > *idle) wait = int(*idle);
        if (holdDue_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*holdDue_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                // The stylus has stayed down and still for the hold time: tap-and-hold.
                holdDue_.reset();
                DeliverAction(FrontEndAction::Stylus(FrontEndAction::Kind::StylusHold, holdAt_));
                return true;
            }
            wait = std::min<int>(wait, int(left.count()));
        }
        const auto waitStarted = std::chrono::steady_clock::now();
        if (!Sdl().SDL_WaitEventTimeout(&e, wait)) {
            // The minute is up: the clock is looked at again. A wait that ends at once with no
            // event is SDL's event queue failing: no input can come.
            const auto waited = std::chrono::steady_clock::now() - waitStarted;
            if (waited >= std::chrono::milliseconds(wait / 2) || holdDue_) {
                if (idle) return true;  // the device's own work may be due
                continue;
            }
            return false;
        }
        bool gave = Handle(e);
        while (Sdl().SDL_PollEvent(&e)) gave |= Handle(e);
        if (gave) return true;
    }
}

}  // namespace

std::optional<FrontEndAction> WindowKeyAction(int32_t keycode, uint16_t modifiers) {
    using Kind = FrontEndAction::Kind;
    const KeyModifiers mods{(modifiers & KMOD_SHIFT) != 0, (modifiers & KMOD_CTRL) != 0};
    if (mods.control && !mods.shift) {
        if (keycode == SDLK_r) return FrontEndAction::Of(Kind::Rotate);
        if (keycode == SDLK_k) return FrontEndAction::Of(Kind::ToggleSip);
    }
    // CTRL with a letter (cut, copy, paste, undo in a text box) is the letter's key with CTRL.
    if (mods.control && keycode >= SDLK_a && keycode <= SDLK_z) return FrontEndAction::Press(UINT('A' + (keycode - SDLK_a)), mods);
    if (keycode == SDLK_F1) return FrontEndAction::SoftKeyPress(0);
    if (keycode == SDLK_F2) return FrontEndAction::SoftKeyPress(1);
    UINT vk = 0;
    switch (keycode) {
    case SDLK_UP: vk = VK_UP; break;
    case SDLK_DOWN: vk = VK_DOWN; break;
    case SDLK_LEFT: vk = VK_LEFT; break;
    case SDLK_RIGHT: vk = VK_RIGHT; break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: vk = VK_RETURN; break;
    case SDLK_ESCAPE: vk = VK_ESCAPE; break;
    case SDLK_TAB: vk = VK_TAB; break;
    case SDLK_BACKSPACE: vk = VK_BACK; break;
    case SDLK_DELETE: vk = VK_DELETE; break;
    case SDLK_HOME: vk = VK_HOME; break;
    case SDLK_END: vk = VK_END; break;
    case SDLK_SPACE: vk = VK_SPACE; break;
    default: return std::nullopt;
    }
    return FrontEndAction::Press(vk, mods);
}

bool DisplayAvailable(std::string* whyNot) {
    if (!DisplayNamed()) return false;
    // A missing or unloadable SDL2 is no display: the fallback is the same, with the reason.
    if (!Sdl().loaded) {
        if (whyNot) *whyNot = Sdl().why;
        return false;
    }
    SetWindowHints();
    std::string why;
    bool usable = false;
    if (Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = RealDisplay(why) ? Sdl().SDL_GetError() : why;
    } else {
        usable = RealDisplay(why);
        Sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (!usable && whyNot) *whyNot = why;
    return usable;
}

std::unique_ptr<InteractiveFrontEnd> OpenWindowFrontEnd(int scale, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<InteractiveFrontEnd> {
        if (error) *error = "murrelin: the window cannot be opened: " + why + " (try --frontend terminal)";
        return nullptr;
    };
    // SDL would fall back to drivers that show nothing (and wait forever) when no display is named.
    if (!DisplayNamed()) return fail("no display is named (DISPLAY and WAYLAND_DISPLAY are not set)");
    if (!Sdl().loaded) return fail(Sdl().why);
    SetWindowHints();
    if (Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::string why;
        return fail(RealDisplay(why) ? std::string(Sdl().SDL_GetError()) : why);
    }
    if (std::string why; !RealDisplay(why)) {
        Sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail(why);
    }
    scale = std::max(scale, 1);
    const ScreenConfig& screen = CurrentScreen();
    SDL_Window* window = Sdl().SDL_CreateWindow("Murrelin", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          screen.width * scale, screen.height * scale, SDL_WINDOW_SHOWN);
    if (!window) {
        std::string why = Sdl().SDL_GetError();
        Sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail(why);
    }
    Sdl().SDL_StartTextInput();
    return std::make_unique<WindowFrontEnd>(window, scale);
}

}  // namespace dev
