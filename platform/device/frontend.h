// The interactive front ends: the desktop window (SDL2) and the terminal. Both show the device
// screen and turn the user's keys, mouse and typing into device input; what they share is here.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/options.h"
#include "device/window_cells.h"
#include "user/window_object.h"

namespace dev {

// ---- What the user asked of the device, in the device's terms.
struct FrontEndAction {
    enum class Kind {
        Key,         // a key press (vk, mods)
        Char,        // a typed UTF-16 unit (ch)
        SoftKey,     // a soft key of the menu bar: 0 left (F1), 1 right (F2)
        Rotate,      // CTRL+R
        ToggleSip,   // CTRL+K
        StylusDown,  // point: a screen pixel (window) or a cell (terminal decoder)
        StylusMove,
        StylusUp,
        StylusHold,  // the stylus held still where it went down: tap-and-hold
        Close,       // the window closed, CTRL+C in the terminal: WM_CLOSE to the program
        Paste,       // text pasted into the terminal (text): typed, its control characters as spaces
    };
    Kind kind = Kind::Key;
    UINT vk = 0;
    KeyModifiers mods;
    char16_t ch = 0;
    int softKey = 0;
    POINT point{};
    std::u16string text;

    static FrontEndAction Of(Kind kind) {
        FrontEndAction a;
        a.kind = kind;
        return a;
    }
    static FrontEndAction Press(UINT vk, KeyModifiers mods = {}) {
        FrontEndAction a = Of(Kind::Key);
        a.vk = vk;
        a.mods = mods;
        return a;
    }
    static FrontEndAction Typed(char16_t ch) {
        FrontEndAction a = Of(Kind::Char);
        a.ch = ch;
        return a;
    }
    static FrontEndAction SoftKeyPress(int index) {
        FrontEndAction a = Of(Kind::SoftKey);
        a.softKey = index;
        return a;
    }
    static FrontEndAction Pasted(std::u16string text) {
        FrontEndAction a = Of(Kind::Paste);
        a.text = std::move(text);
        return a;
    }
    static FrontEndAction Stylus(Kind kind, POINT point) {
        FrontEndAction a = Of(kind);
        a.point = point;
        return a;
    }
};

// Hands an action to the device: posts the input, presses the soft key, rotates ... A stylus
// point is a screen pixel, clamped to the screen.
void DeliverAction(const FrontEndAction& action);

// The program's main form: the root owner of the active form (a modal box is owned by it).
HWND ProgramMainForm();

// Closing the device as its user would, one step a call so that the program handles each step
// before the next: an open message box is answered with its Cancel or No (else its only
// button), an open popup menu is cancelled, a modal form (the task form, a drop-down) is
// cancelled with ESCAPE, and then the program's form gets WM_CLOSE, as its Exit does. Nothing
// is decided or saved for the user on the way.
class DeviceCloser {
public:
    // False once there is nothing left to close (or the last form stays open after WM_CLOSE).
    bool Step();

private:
    HWND escapeTarget_ = nullptr;
    int escapesSent_ = 0;
    HWND closedForm_ = nullptr;
};

// Whether the device is being closed: a closer has taken its first step.
bool DeviceClosing();

// The interactive front ends: a close (the window closed, CTRL+C, SIGTERM) starts closing; each
// wait for input first takes the next step, true when it took one.
void StartClosing();
bool ContinueClosing();

// The device key for a desktop key (an SDL keycode and SDL modifier bits), or nothing for keys the
// device does not have. Printable characters arrive as text input, not here.
std::optional<FrontEndAction> WindowKeyAction(int32_t keycode, uint16_t modifiers);

// ---- The terminal's input: bytes as the terminal sends them (UTF-8 text, control characters,
// escape sequences, xterm SGR mouse reports) become actions; stylus points are cells, 0-based.
class TerminalInputDecoder {
public:
    std::vector<FrontEndAction> Feed(std::string_view bytes);
    // The input has paused: a lone ESC pending is the ESCAPE key.
    std::vector<FrontEndAction> Flush();
    // True while the bytes so far end in an unfinished sequence (wait briefly, then Flush). A
    // paste under way waits for its end however long it takes.
    bool Pending() const { return !pending_.empty() && !pasting_; }

private:
    // Moves pasted bytes out of pending_ up to the paste's end mark; true when the end came
    // (the Paste action is then in `out`).
    bool TakePaste(std::vector<FrontEndAction>& out);
    // Decodes one sequence at the start of pending_; returns the bytes it took, 0 when the
    // sequence is not complete yet.
    size_t DecodeOne(std::vector<FrontEndAction>& out, bool atPause);
    std::string pending_;
    bool stylusDown_ = false;
    bool pasting_ = false;  // between ESC [ 200 ~ and ESC [ 201 ~ (bracketed paste)
    std::string paste_;     // the pasted bytes so far
};

// ---- The terminal's output.
// How many colours the terminal shows: NoColor draws with attributes alone (NO_COLOR).
enum class ColorMode { TrueColor, Palette256, Palette16, NoColor };
// The terminal's colours as its environment tells: none when NO_COLOR is set and not empty,
// true colour when COLORTERM is truecolor or 24bit, 256 when TERM holds "256color", else 16.
ColorMode ColorModeFromEnvironment();
// The index (0-15) of the nearest of the 16 colours of an xterm.
int Palette16Index(uint32_t rgb);
// The escape text that brings the terminal from `before` (null: unknown, draw everything) to
// `now`, cut to the terminal's columns and rows. A double-width character that would not fit at
// the right edge shows as a space.
std::string PaintCells(const CellFrame& now, const CellFrame* before, int columns, int rows, ColorMode mode);
// The palette index of the 256-colour terminal nearest to a colour.
int Palette256Index(uint32_t rgb);

// The device pixels one terminal cell stands for at a dpi: 6 x 12 at 96 dpi, scaled with it.
SIZE TerminalCellSize(int dpi);

// The terminal's keys line below the screen, the longest of its forms that fits the columns.
std::string KeysLine(int columns);

// ---- The terminal's image protocols.
enum class ImageProtocol { None, Kitty, Sixel, Iterm };
// What the terminal answered to kTerminalQueries (which ends in the primary device attributes,
// which every terminal answers): kitty's graphics, sixels (attribute 4), the pixel-position
// mouse mode (1016), the size of a cell in pixels. `complete` once the attributes came; `rest`
// is what else came in between (the user's typing).
extern const char kTerminalQueries[];
struct TerminalReplies {
    bool complete = false;
    bool kitty = false;
    bool sixel = false;
    bool pixelMouse = false;
    SIZE cellPixels{};
    size_t consumed = 0;
    std::string rest;
};
TerminalReplies ParseTerminalReplies(std::string_view bytes);
// The protocol the environment tells of, as libchafa reads it (TERM, TERM_PROGRAM, ...).
ImageProtocol ImageProtocolFromEnvironment();
// Whether libchafa, which writes the images, could be loaded; without it the terminal shows cells.
bool ImageEncoderLoaded();
// Where the screen's image goes: the largest whole factor that fits the terminal's columns x rows
// of cells (0: none fits), its first cell and the cells it covers, the margin inside its first
// cell, and its left and top edge in the terminal's pixels.
struct ImagePlacement {
    int scale = 0;
    int column = 0, row = 0;
    int columns = 0, rows = 0;
    int padLeft = 0, padTop = 0;
    int left = 0, top = 0;
};
ImagePlacement PlaceScreenImage(SIZE screen, SIZE cellPixels, int columns, int rows);
// The framebuffer as an image in a protocol, to be written with the cursor at the placement's
// first cell; the cells around the screen in `background`.
std::string EncodeScreenImage(ImageProtocol protocol, const ImagePlacement& placement, SIZE cellPixels, uint32_t background);

// ---- The front ends.
class InteractiveFrontEnd : public InputSource {
public:
    // Told after each presented frame (benchmarks, tests).
    void SetPresentListener(std::function<void()> listener) { presentListener_ = std::move(listener); }

protected:
    void Presented() {
        if (presentListener_) presentListener_();
    }

private:
    std::function<void()> presentListener_;
};

// A display can be opened: the environment names one (DISPLAY, WAYLAND_DISPLAY, or an SDL video
// driver asked for) and SDL's video starts on it.
bool DisplayAvailable(std::string* whyNot = nullptr);

// The window front end on the current device screen; null with the reason when no window opens.
std::unique_ptr<InteractiveFrontEnd> OpenWindowFrontEnd(int scale, std::string* error);
// The terminal front end reading inFd and drawing to outFd; the terminal is put in raw mode with
// mouse reports and restored when the front end ends (and on CTRL+C, a hang-up or a crash).
// `graphics` chooses how it shows the screen (Auto: the protocol the environment or the terminal
// tells of, when the output is a terminal; else cells).
std::unique_ptr<InteractiveFrontEnd> OpenTerminalFrontEnd(int inFd, int outFd, std::string* error,
                                                          TerminalGraphics graphics = TerminalGraphics::Auto);

// The program an executable carries: its entry and its compiled resources.
struct ProgramImage {
    int(WINAPI* entry)(HINSTANCE, HINSTANCE, LPWSTR, int) = nullptr;
    const unsigned char* resources = nullptr;
    size_t resourcesSize = 0;
};

// Where an interactive run meets its host: the terminal's descriptors, and a hook given the
// front end before the program starts (benchmarks listen to its frames).
struct InteractiveHost {
    int terminalIn = 0;
    int terminalOut = 1;
    std::function<void(InteractiveFrontEnd&)> onOpened;
    // Given the program's exit code once the front end has closed, before the device stops.
    std::function<void(int)> onProgramEnded;
};

// Starts the device, opens the front end and runs the program under it until it ends; message
// boxes wait for the user. Returns the program's exit code, or 2 with a message on `err` when
// the front end or the program's resources cannot be set up.
int RunInteractive(const ParseResult& options, FrontEnd frontEnd, const ProgramImage& program,
                   const InteractiveHost& host, std::string* err);

}  // namespace dev
