// The terminal front end: the device screen as the device's own pixels where the terminal speaks
// an image protocol (kitty, sixel, iTerm2, through libchafa), else drawn in character cells from
// the window tree (device/window_cells.h) in true colour, 256 or 16 colours or none, with the
// keys and the xterm SGR mouse as input. Plain terminal
// control: raw mode, the alternate screen, the mouse reports; all undone at the end, on CTRL+C
// (which closes the program as its Exit does), on a hang-up or termination signal and on a crash.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "device/frontend.h"
#include "gdi/gdi_object.h"
#include "device/window_cells.h"
#include "shell/shell_state.h"
#include "user/message_box.h"
#include "user/window_object.h"
#include "kernel/diagnostics.h"
#include "kernel/unicode.h"

namespace dev {

// ---- Input ---------------------------------------------------------------------------------

namespace {

using Kind = FrontEndAction::Kind;

FrontEndAction KeyAction(UINT vk, KeyModifiers mods = {}) { return FrontEndAction::Press(vk, mods); }

// A CSI or SS3 sequence's final byte (with its first parameter for "~" keys) as a device key.
std::optional<FrontEndAction> FinalKey(char final, int number, KeyModifiers mods) {
    switch (final) {
    case 'A': return KeyAction(VK_UP, mods);
    case 'B': return KeyAction(VK_DOWN, mods);
    case 'C': return KeyAction(VK_RIGHT, mods);
    case 'D': return KeyAction(VK_LEFT, mods);
    case 'H': return KeyAction(VK_HOME, mods);
    case 'F': return KeyAction(VK_END, mods);
    case 'Z': return KeyAction(VK_TAB, KeyModifiers{true, mods.control});
    case 'P': return FrontEndAction::SoftKeyPress(0);
    case 'Q': return FrontEndAction::SoftKeyPress(1);
    case 'M': return KeyAction(VK_RETURN, mods);  // keypad ENTER in application mode
    case '~':
        switch (number) {
        case 1:
        case 7: return KeyAction(VK_HOME, mods);
        case 4:
        case 8: return KeyAction(VK_END, mods);
        case 3: return KeyAction(VK_DELETE, mods);
        case 11: return FrontEndAction::SoftKeyPress(0);
        case 12: return FrontEndAction::SoftKeyPress(1);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Bracketed paste: the terminal marks pasted text with these, so that it is not taken as keys.
constexpr int kPasteStartCode = 200;
constexpr char kPasteEnd[] = "\x1b[201~";
constexpr size_t kLongestPaste = 1 << 20;  // bytes; the rest of a larger paste is dropped

// xterm's modifier parameter: 1 + (shift 1, alt 2, control 4).
KeyModifiers ModifiersFrom(int parameter) {
    if (parameter < 2) return {};
    return KeyModifiers{((parameter - 1) & 1) != 0, ((parameter - 1) & 4) != 0};
}

std::vector<int> Parameters(std::string_view text) {
    std::vector<int> numbers{0};
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 100000);
        } else if (c == ';') {
            numbers.push_back(0);
        }
    }
    return numbers;
}

// The length of the UTF-8 sequence a lead byte starts (0 for a byte that cannot start one).
size_t Utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead < 0xE0) return 2;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xF0 && lead < 0xF5) return 4;
    return 0;
}

}  // namespace

size_t TerminalInputDecoder::DecodeOne(std::vector<FrontEndAction>& out, bool atPause) {
    const std::string& p = pending_;
    const unsigned char b = static_cast<unsigned char>(p[0]);
    if (b == 0x1B) {
        if (p.size() == 1) {
            if (!atPause) return 0;
            out.push_back(KeyAction(VK_ESCAPE));
            return 1;
        }
        if (p[1] == '[' || p[1] == 'O') {
            // CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F, a final byte 0x40-0x7E.
            // SS3 (ESC O): one final byte. The Linux console's F1 is ESC [ [ A.
            size_t i = 2;
            if (p[1] == '[') {
                if (p.size() > 2 && p[2] == '[') {
                    if (p.size() < 4) return atPause ? 3 : 0;
                    if (p[3] == 'A') out.push_back(FrontEndAction::SoftKeyPress(0));
                    if (p[3] == 'B') out.push_back(FrontEndAction::SoftKeyPress(1));
                    return 4;
                }
                while (i < p.size() && p[i] >= 0x20 && p[i] <= 0x3F) ++i;
            }
            if (i >= p.size()) return atPause ? p.size() : 0;  // unfinished; dropped if input stops
            const char final = p[i];
            if (final < 0x40 || final > 0x7E) return i;  // not a sequence: drop what was read
            std::string_view params(p.data() + 2, i - 2);
            if (p[1] == '[' && !params.empty() && params[0] == '<' && (final == 'M' || final == 'm')) {
                // SGR mouse: ESC [ < button ; column ; row M (press, drag) or m (release).
                std::vector<int> n = Parameters(params.substr(1));
                if (n.size() >= 3 && n[1] >= 1 && n[2] >= 1) {
                    const int button = n[0];
                    const POINT cell{n[1] - 1, n[2] - 1};
                    const bool motion = (button & 32) != 0, wheel = (button & 64) != 0;
                    if (!wheel && (button & 3) == 0) {
                        if (final == 'm') {
                            if (stylusDown_) out.push_back(FrontEndAction::Stylus(Kind::StylusUp, cell));
                            stylusDown_ = false;
                        } else if (motion) {
                            if (stylusDown_) out.push_back(FrontEndAction::Stylus(Kind::StylusMove, cell));
                        } else {
                            out.push_back(FrontEndAction::Stylus(Kind::StylusDown, cell));
                            stylusDown_ = true;
                        }
                    }
                }
                return i + 1;
            }
            std::vector<int> n = Parameters(params);
            if (p[1] == '[' && final == '~' && n[0] == kPasteStartCode) {
                pasting_ = true;
                paste_.clear();
                return i + 1;
            }
            KeyModifiers mods = ModifiersFrom(n.size() >= 2 ? n[1] : 0);
            if (std::optional<FrontEndAction> a = FinalKey(final, n[0], mods)) out.push_back(*a);
            return i + 1;
        }
        // ESC then another byte (an Alt chord, or ESC typed before a key): ESCAPE, then the byte.
        out.push_back(KeyAction(VK_ESCAPE));
        return 1;
    }
    switch (b) {
    case '\r':
    case '\n': out.push_back(KeyAction(VK_RETURN)); return 1;
    case '\t': out.push_back(KeyAction(VK_TAB)); return 1;
    case 0x7F:
    case 0x08: out.push_back(KeyAction(VK_BACK)); return 1;
    case ' ': out.push_back(KeyAction(VK_SPACE)); return 1;
    case 0x03: out.push_back(FrontEndAction::Of(Kind::Close)); return 1;       // CTRL+C
    case 0x12: out.push_back(FrontEndAction::Of(Kind::Rotate)); return 1;      // CTRL+R
    case 0x0B: out.push_back(FrontEndAction::Of(Kind::ToggleSip)); return 1;   // CTRL+K
    case 0x16:                                                                 // CTRL+V
    case 0x18:                                                                 // CTRL+X
    case 0x1A: out.push_back(FrontEndAction::Press(UINT('A' + b - 1), KeyModifiers{false, true})); return 1;  // CTRL+Z
    }
    if (b < 0x20) return 1;  // other control characters: no device key
    const size_t length = Utf8Length(b);
    if (length == 0) return 1;  // a stray continuation or invalid byte
    if (p.size() < length) return atPause ? p.size() : 0;
    std::u16string units;
    if (DecodeUtf8(std::string_view(p.data(), length), units))
        for (char16_t u : units) out.push_back(FrontEndAction::Typed(u));
    return length;
}

bool TerminalInputDecoder::TakePaste(std::vector<FrontEndAction>& out) {
    const size_t end = pending_.find(kPasteEnd);
    const size_t room = paste_.size() < kLongestPaste ? kLongestPaste - paste_.size() : 0;
    if (end == std::string::npos) {
        // Keep back what could be the start of the end mark; a paste past the most is cut there.
        const size_t keep = std::min(pending_.size(), sizeof kPasteEnd - 2);
        const size_t move = pending_.size() - keep;
        paste_.append(pending_, 0, std::min(move, room));
        pending_.erase(0, move);
        return false;
    }
    paste_.append(pending_, 0, std::min(end, room));
    pending_.erase(0, end + sizeof kPasteEnd - 1);
    pasting_ = false;
    // A byte that is not UTF-8 (or a character cut at the most) pastes as U+FFFD.
    std::u16string text = Utf8ToUtf16(paste_);
    paste_.clear();
    if (!text.empty()) out.push_back(FrontEndAction::Pasted(std::move(text)));
    return true;
}

std::vector<FrontEndAction> TerminalInputDecoder::Feed(std::string_view bytes) {
    pending_.append(bytes);
    std::vector<FrontEndAction> out;
    while (!pending_.empty()) {
        if (pasting_) {
            if (!TakePaste(out)) break;
            continue;
        }
        size_t taken = DecodeOne(out, false);
        if (taken == 0) break;
        pending_.erase(0, taken);
    }
    return out;
}

std::vector<FrontEndAction> TerminalInputDecoder::Flush() {
    std::vector<FrontEndAction> out;
    while (!pending_.empty() && !pasting_) pending_.erase(0, std::max<size_t>(DecodeOne(out, true), 1));
    return out;
}

// ---- Output --------------------------------------------------------------------------------

ColorMode ColorModeFromEnvironment() {
    const char* none = std::getenv("NO_COLOR");
    if (none && *none) return ColorMode::NoColor;
    const char* colorterm = std::getenv("COLORTERM");
    if (colorterm && (std::strstr(colorterm, "truecolor") || std::strstr(colorterm, "24bit"))) return ColorMode::TrueColor;
    const char* term = std::getenv("TERM");
    if (term && std::strstr(term, "256color")) return ColorMode::Palette256;
    return ColorMode::Palette16;
}

int Palette16Index(uint32_t rgb) {
    // xterm's default 16 colours.
    static const uint32_t kColors[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
                                         0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    const int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    int best = 0, bestDistance = INT32_MAX;
    for (int i = 0; i < 16; ++i) {
        const int dr = r - int((kColors[i] >> 16) & 0xFF), dg = g - int((kColors[i] >> 8) & 0xFF), db = b - int(kColors[i] & 0xFF);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) bestDistance = distance, best = i;
    }
    return best;
}

int Palette256Index(uint32_t rgb) {
    const int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    static const int kLevels[] = {0, 95, 135, 175, 215, 255};
    auto nearestLevel = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; ++i)
            if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
        return best;
    };
    const int ri = nearestLevel(r), gi = nearestLevel(g), bi = nearestLevel(b);
    auto distance = [&](int cr, int cg, int cb) { return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b); };
    const int cube = 16 + 36 * ri + 6 * gi + bi;
    const int cubeDistance = distance(kLevels[ri], kLevels[gi], kLevels[bi]);
    // The grey ramp 232..255 runs 8, 18 .. 238.
    const int grey = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
    const int level = 8 + 10 * grey;
    return distance(level, level, level) < cubeDistance ? 232 + grey : cube;
}

namespace {

std::string ColorCode(bool foreground, uint32_t rgb, ColorMode mode) {
    if (mode == ColorMode::NoColor) return {};
    if (mode == ColorMode::Palette16) {
        const int index = Palette16Index(rgb);
        return ";" + std::to_string((foreground ? 30 : 40) + (index & 7) + (index >= 8 ? 60 : 0));
    }
    if (mode == ColorMode::TrueColor)
        return std::string(foreground ? ";38;2;" : ";48;2;") + std::to_string((rgb >> 16) & 0xFF) + ';' +
               std::to_string((rgb >> 8) & 0xFF) + ';' + std::to_string(rgb & 0xFF);
    return std::string(foreground ? ";38;5;" : ";48;5;") + std::to_string(Palette256Index(rgb));
}

// A line or a bracket of a frame: the focus shows in its shape, not underlined.
bool IsFramePart(char32_t c) { return (c >= 0x2500 && c <= 0x259F) || c == U'[' || c == U']'; }

// The attributes and colours a cell is written in. With colours, the cell's own (a selected row
// in the selection's colours, as the device draws it), the focused window's label underlined.
// Without (NO_COLOR): a selected row, entry or key in reverse video, a heading (a category row)
// bold and underlined, text that stands out (a task due by today) bold, greyed text (a completed
// task, a disabled control) dim, the focused label underlined; the focused frame is heavy.
std::string PenOf(const Cell& cell, ColorMode mode) {
    std::string pen = "\x1b[0";
    const bool underline = cell.focus && !IsFramePart(cell.ch);
    if (mode == ColorMode::NoColor) {
        if (cell.selected) pen += ";7";
        if (cell.heading) pen += ";1;4";
        else if (underline) pen += ";4";
        if (cell.strong && !cell.heading) pen += ";1";
        if (cell.dim) pen += ";2";
    } else {
        if (underline) pen += ";4";
        pen += ColorCode(true, cell.fg, mode) + ColorCode(false, cell.bg, mode);
    }
    return pen + "m";
}

}  // namespace

std::string PaintCells(const CellFrame& now, const CellFrame* before, int columns, int rows, ColorMode mode) {
    if (before && (before->columns != now.columns || before->rows != now.rows)) before = nullptr;
    std::string out;
    const int shownRows = std::min(rows, now.rows), shownColumns = std::min(columns, now.columns);
    std::string pen;  // the pen written last
    int cursorRow = -1, cursorColumn = -1;  // where the terminal's cursor is, when known
    for (int row = 0; row < shownRows; ++row) {
        for (int column = 0; column < shownColumns; ++column) {
            const Cell& cell = now.At(column, row);
            if (cell.ch == 0) continue;  // the right half of a double-width character
            const bool wideFits = cell.wide && column + 1 < shownColumns;
            bool changed = !before || !(before->At(column, row) == cell);
            if (!changed && wideFits) changed = !(before->At(column + 1, row) == now.At(column + 1, row));
            if (!changed) continue;
            if (cursorRow != row || cursorColumn != column)
                out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
            const char32_t shown = cell.wide && !wideFits ? U' ' : cell.ch;
            const std::string wanted = PenOf(cell, mode);
            if (wanted != pen) out += wanted;
            pen = wanted;
            AppendUtf8(out, shown);
            cursorRow = row;
            cursorColumn = column + (wideFits ? 2 : 1);
        }
    }
    return out;
}

std::string KeysLine(int columns) {
    static const char* const kForms[] = {
        "F1/F2 soft keys  ^R rotate  ^K input panel  ^C close  ENTER/ESC on the list: exit",
        "F1/F2 soft keys  ^R rotate  ^K input panel  ^C close  ENTER/ESC: exit",
        "F1/F2 soft keys  ^R rotate  ^K input panel  ^C close",
        "F1/F2 soft keys ^R rotate ^K panel ^C close",
        "F1/F2 keys ^R turn ^K panel ^C close",
        "F1/F2 ^R ^K ^C",
    };
    for (const char* form : kForms)
        if (int(std::strlen(form)) <= columns) return form;
    return std::string(kForms[std::size(kForms) - 1]).substr(0, size_t(std::max(columns, 0)));
}

// ---- The front end -------------------------------------------------------------------------

namespace {

constexpr const char kEnterTerminal[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?2004h\x1b[0m\x1b[2J";
constexpr const char kLeaveTerminal[] = "\x1b[?1016l\x1b[?2004l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// Kitty keeps every image it was sent: the one before goes when the next comes.
constexpr const char kKittyDeleteImages[] = "\x1b_Ga=d\x1b\\";
// How long the terminal is given to answer the queries, in steps.
constexpr int kQueryWaitMs = 250;
constexpr int kQueryStepMs = 25;
// A cell's pixels when the terminal tells neither by its size nor by its answer.
constexpr SIZE kAssumedCellPixels{8, 16};

// What a signal handler needs to give the terminal back: set while a terminal front end runs.
struct TerminalRestore {
    int fd = -1;
    bool raw = false;
    termios saved{};
    int wakeWrite = -1;  // SIGWINCH, SIGTERM and SIGHUP wake the front end through this pipe
    volatile sig_atomic_t closeAsked = 0;  // SIGTERM or SIGHUP came: close as the Exit does
};
TerminalRestore& Restore() {
    static TerminalRestore restore;
    return restore;
}

void RestoreTerminalNow() {
    TerminalRestore& r = Restore();
    if (r.fd < 0) return;
    ssize_t ignored = write(r.fd, kLeaveTerminal, sizeof kLeaveTerminal - 1);
    (void)ignored;
    if (r.raw) tcsetattr(r.fd, TCSAFLUSH, &r.saved);
    r.fd = -1;
}

extern "C" void OnFatalSignal(int signal) {
    RestoreTerminalNow();
    // The default action (end, or end with a core for a crash) follows.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// SIGTERM and SIGHUP close the program as its Exit does, so that an open box or form is
// answered as a close answers it; a second one ends it at once, the terminal given back.
extern "C" void OnCloseSignal(int signal) {
    if (Restore().closeAsked) return OnFatalSignal(signal);
    Restore().closeAsked = 1;
    int saved = errno;
    if (Restore().wakeWrite >= 0) {
        ssize_t ignored = write(Restore().wakeWrite, "c", 1);
        (void)ignored;
    }
    errno = saved;
}

extern "C" void OnWindowChange(int) {
    int saved = errno;
    if (Restore().wakeWrite >= 0) {
        ssize_t ignored = write(Restore().wakeWrite, "w", 1);
        (void)ignored;
    }
    errno = saved;
}

constexpr int kFatalSignals[] = {SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kCloseSignals[] = {SIGTERM, SIGHUP};

// The device's tap-and-hold: the stylus down this long without leaving its cell opens the
// context menu of what is under it.
constexpr int kTapAndHoldMilliseconds = 600;

class TerminalFrontEnd : public InteractiveFrontEnd {
public:
    TerminalFrontEnd(int inFd, int outFd, int wakeRead, int wakeWrite, TerminalGraphics graphics);
    ~TerminalFrontEnd() override;

    bool WaitForInput() override;

private:
    void ChooseGraphics(TerminalGraphics graphics);
    void QuerySize();
    void Present();
    void PresentCells();
    void PresentImage();
    void Write(const std::string& text);
    POINT PixelOf(POINT point) const;
    bool Deliver(const std::vector<FrontEndAction>& actions);
    SIZE CellSize() const { return TerminalCellSize(CurrentScreen().dpi); }

    int in_, out_, wakeRead_, wakeWrite_;
    ColorMode mode_ = ColorModeFromEnvironment();
    TerminalInputDecoder decoder_;
    std::optional<CellFrame> shown_;
    uint64_t presentedSerial_ = 0;
    int columns_ = 80, rows_ = 24;
    bool redrawAll_ = true;
    bool inputEnded_ = false;
    bool closeSent_ = false;
    // The image protocol, when the screen is shown as the device's pixels.
    ImageProtocol protocol_ = ImageProtocol::None;
    bool pixelMouse_ = false;       // mouse reports in the terminal's pixels (mode 1016)
    SIZE answeredCell_{};           // a cell's pixels as the terminal answered
    SIZE cellPixels_{};             // a cell's pixels now
    ImagePlacement placement_;      // where the last image went (scale 0: cells were shown)
    std::string typedEarly_;        // keys that came with the terminal's answers
    // While the stylus (the mouse button) is down and has not left its cell: when it becomes a
    // tap-and-hold, and where.
    std::optional<std::chrono::steady_clock::time_point> holdDue_;
    POINT holdAt_{};
    int MillisecondsToHold() const;
    struct sigaction savedActions_[std::size(kFatalSignals)]{};
    struct sigaction savedCloseActions_[std::size(kCloseSignals)]{};
    struct sigaction savedWinch_{};
};

TerminalFrontEnd::TerminalFrontEnd(int inFd, int outFd, int wakeRead, int wakeWrite, TerminalGraphics graphics)
    : in_(inFd), out_(outFd), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {
    TerminalRestore& r = Restore();
    r.fd = out_;
    r.wakeWrite = wakeWrite_;
    if (isatty(in_) && tcgetattr(in_, &r.saved) == 0) {
        termios raw = r.saved;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        r.raw = tcsetattr(in_, TCSAFLUSH, &raw) == 0;
    }
    struct sigaction fatal{};
    fatal.sa_handler = OnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &fatal, &savedActions_[i]);
    struct sigaction close{};
    close.sa_handler = OnCloseSignal;
    sigemptyset(&close.sa_mask);
    close.sa_flags = SA_RESTART;
    r.closeAsked = 0;
    for (size_t i = 0; i < std::size(kCloseSignals); ++i) sigaction(kCloseSignals[i], &close, &savedCloseActions_[i]);
    struct sigaction winch{};
    winch.sa_handler = OnWindowChange;
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &winch, &savedWinch_);
    // Lines for a person would be drawn over the screen: they go to the log until it is given back.
    HoldReportLines();
    Write(kEnterTerminal);
    ChooseGraphics(graphics);
    QuerySize();
    // MessageBeep's sound is the terminal's bell.
    SetBeepSpeaker([this](UINT) { Write("\a"); });
}

TerminalFrontEnd::~TerminalFrontEnd() {
    SetBeepSpeaker({});
    if (protocol_ == ImageProtocol::Kitty) Write(kKittyDeleteImages);
    RestoreTerminalNow();
    ReleaseReportLines();
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &savedActions_[i], nullptr);
    for (size_t i = 0; i < std::size(kCloseSignals); ++i) sigaction(kCloseSignals[i], &savedCloseActions_[i], nullptr);
    sigaction(SIGWINCH, &savedWinch_, nullptr);
    Restore().wakeWrite = -1;
    close(wakeRead_);
    close(wakeWrite_);
}

// The protocol asked for, or (auto) the one the environment tells of, else the one the terminal
// answers for: libchafa reads only the environment, which ssh mostly leaves behind and which
// does not tell of xterm's sixels. The terminal is asked when it is one, with a short wait.
void TerminalFrontEnd::ChooseGraphics(TerminalGraphics graphics) {
    if (graphics == TerminalGraphics::Cells) return;
    const bool terminal = isatty(in_) && isatty(out_);
    if (graphics == TerminalGraphics::Auto && !terminal) return;
    TerminalReplies replies;
    if (terminal) {
        Write(kTerminalQueries);
        std::string answers;
        for (int waited = 0; waited < kQueryWaitMs && !replies.complete;) {
            pollfd fd{in_, POLLIN, 0};
            const int ready = poll(&fd, 1, kQueryStepMs);
            waited += kQueryStepMs;
            if (ready <= 0) continue;
            char bytes[512];
            const ssize_t n = read(in_, bytes, sizeof bytes);
            if (n <= 0) break;
            answers.append(bytes, size_t(n));
            replies = ParseTerminalReplies(answers);
        }
        if (!replies.complete) replies = ParseTerminalReplies(answers);
        typedEarly_ = replies.rest;
        answeredCell_ = replies.cellPixels;
        pixelMouse_ = replies.pixelMouse;
    }
    switch (graphics) {
    case TerminalGraphics::Kitty: protocol_ = ImageProtocol::Kitty; break;
    case TerminalGraphics::Sixel: protocol_ = ImageProtocol::Sixel; break;
    case TerminalGraphics::Iterm: protocol_ = ImageProtocol::Iterm; break;
    default:
        protocol_ = ImageProtocolFromEnvironment();
        if (protocol_ == ImageProtocol::None) protocol_ = replies.kitty ? ImageProtocol::Kitty : replies.sixel ? ImageProtocol::Sixel : ImageProtocol::None;
    }
    if (!ImageEncoderLoaded()) protocol_ = ImageProtocol::None;  // no encoder: the cells
    if (protocol_ != ImageProtocol::None && pixelMouse_) Write("\x1b[?1016h");
}

void TerminalFrontEnd::Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(out_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal has gone; input will end too
        done += size_t(n);
    }
}

void TerminalFrontEnd::QuerySize() {
    winsize size{};
    cellPixels_ = answeredCell_;
    if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns_ = size.ws_col;
        rows_ = size.ws_row;
        if (size.ws_xpixel > 0 && size.ws_ypixel > 0)
            cellPixels_ = SIZE{size.ws_xpixel / size.ws_col, size.ws_ypixel / size.ws_row};
    }
    if (cellPixels_.cx <= 0 || cellPixels_.cy <= 0) cellPixels_ = kAssumedCellPixels;
    redrawAll_ = true;
}

void TerminalFrontEnd::Present() {
    if (!redrawAll_ && FrameSerial() == presentedSerial_) return;
    const ScreenConfig& screen = CurrentScreen();
    // The keys line keeps the terminal's last row.
    placement_ = protocol_ == ImageProtocol::None
                     ? ImagePlacement{}
                     : PlaceScreenImage(SIZE{screen.width, screen.height}, cellPixels_, columns_, std::max(1, rows_ - 1));
    if (placement_.scale >= 1)
        PresentImage();
    else
        PresentCells();
    presentedSerial_ = FrameSerial();
    redrawAll_ = false;
    Presented();
}

void TerminalFrontEnd::PresentImage() {
    std::string text;
    if (redrawAll_ || shown_) {
        text += "\x1b[0m\x1b[2J";
        text += "\x1b[" + std::to_string(rows_) + ";1H\x1b[2m" + KeysLine(columns_) + "\x1b[0m";
        shown_.reset();
    }
    if (protocol_ == ImageProtocol::Kitty) text += kKittyDeleteImages;
    text += "\x1b[" + std::to_string(placement_.row + 1) + ';' + std::to_string(placement_.column + 1) + 'H';
    text += EncodeScreenImage(protocol_, placement_, cellPixels_, 0x000000);
    text += "\x1b[?25l";
    Write(text);
}

void TerminalFrontEnd::PresentCells() {
    CellFrame frame = DrawWindowCells(CellSize());
    std::string text;
    if (redrawAll_ || !shown_) {
        // An image kitty still holds from before (the terminal was larger) goes too.
        if (protocol_ == ImageProtocol::Kitty) text += kKittyDeleteImages;
        text += "\x1b[0m\x1b[2J";
        if (rows_ > frame.rows) {
            // The keys, below the screen when there is room, in a form that fits the width.
            text += "\x1b[" + std::to_string(frame.rows + 1) + ";1H\x1b[2m";
            text += KeysLine(columns_);
            text += "\x1b[0m";
        }
    }
    text += PaintCells(frame, redrawAll_ || !shown_ ? nullptr : &*shown_, columns_, rows_, mode_);
    text += "\x1b[0m";
    // The terminal's own cursor stands at the caret of the focused edit box, and is hidden
    // without one.
    if (frame.hasCaret && frame.caret.x < columns_ && frame.caret.y < rows_) {
        text += "\x1b[" + std::to_string(frame.caret.y + 1) + ';' + std::to_string(frame.caret.x + 1) + "H\x1b[?25h";
    } else {
        text += "\x1b[?25l";
    }
    Write(text);
    shown_ = std::move(frame);
}

// The device pixel under the mouse: in cells, the pixel the cell stands for; over the image,
// the pixel under it (the mouse's own pixel where the terminal reports pixels, else the middle
// of its cell).
POINT TerminalFrontEnd::PixelOf(POINT point) const {
    const ScreenConfig& screen = CurrentScreen();
    if (placement_.scale < 1) {
        if (shown_ && point.x >= 0 && point.y >= 0 && point.x < shown_->columns && point.y < shown_->rows)
            return shown_->At(point.x, point.y).pixel;
        const SIZE cell = CellSize();
        return POINT{std::clamp<LONG>(point.x * cell.cx + cell.cx / 2, 0, screen.width - 1),
                     std::clamp<LONG>(point.y * cell.cy + cell.cy / 2, 0, screen.height - 1)};
    }
    const LONG x = pixelMouse_ ? point.x : point.x * cellPixels_.cx + cellPixels_.cx / 2;
    const LONG y = pixelMouse_ ? point.y : point.y * cellPixels_.cy + cellPixels_.cy / 2;
    return POINT{std::clamp<LONG>((x - placement_.left) / placement_.scale, 0, screen.width - 1),
                 std::clamp<LONG>((y - placement_.top) / placement_.scale, 0, screen.height - 1)};
}

bool TerminalFrontEnd::Deliver(const std::vector<FrontEndAction>& actions) {
    for (FrontEndAction a : actions) {
        if (a.kind == Kind::StylusDown || a.kind == Kind::StylusMove || a.kind == Kind::StylusUp) a.point = PixelOf(a.point);
        if (a.kind == Kind::StylusDown) {
            holdAt_ = a.point;
            holdDue_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTapAndHoldMilliseconds);
        } else if (a.kind == Kind::StylusUp || (a.kind == Kind::StylusMove && (a.point.x != holdAt_.x || a.point.y != holdAt_.y))) {
            holdDue_.reset();
        }
        if (a.kind == Kind::Rotate) redrawAll_ = true;
        DeliverAction(a);
    }
    return !actions.empty();
}

// The milliseconds until the stylus held down becomes a tap-and-hold; -1 when it is not down.
int TerminalFrontEnd::MillisecondsToHold() const {
    if (!holdDue_) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*holdDue_ - std::chrono::steady_clock::now());
    return std::max<int>(0, int(left.count()));
}

bool TerminalFrontEnd::WaitForInput() {
    if (!typedEarly_.empty()) {
        const std::string early = std::move(typedEarly_);
        typedEarly_.clear();
        if (Deliver(decoder_.Feed(early))) return true;
    }
    for (;;) {
        // The task bar's clock moved on to another minute: the device repaints it first.
        if (RefreshTaskBarClock()) return true;
        Present();
        if (ContinueClosing()) return true;
        if (inputEnded_) {
            // The terminal is gone: the program is asked to close once, as by its Exit.
            if (closeSent_) return false;
            closeSent_ = true;
            DeliverAction(FrontEndAction::Of(Kind::Close));
            return true;
        }
        pollfd fds[2] = {{in_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // A lone ESC waits a moment for the rest of a key's sequence.
        // Otherwise it wakes when the minute is up, for the clock, or when a stylus held down
        // becomes a tap-and-hold.
        int timeout = decoder_.Pending() ? 30 : MillisecondsToNextMinute();
        if (MillisecondsToHold() >= 0) timeout = std::min(timeout, MillisecondsToHold());
        // The device's own work (a reminder) is looked at when it is due.
        const std::optional<DWORD> idle = MillisecondsToIdleWork();
        if (idle && DWORD(timeout) > *idle) timeout = int(*idle);
        int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            inputEnded_ = true;
            continue;
        }
        if (ready == 0) {
            if (Deliver(decoder_.Flush())) return true;
            if (holdDue_ && MillisecondsToHold() == 0) {
                holdDue_.reset();
                DeliverAction(FrontEndAction::Stylus(Kind::StylusHold, holdAt_));
                return true;
            }
            if (idle) return true;  // the device's own work may be due
            continue;
        }
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(wakeRead_, drain, sizeof drain) > 0) {
            }
            QuerySize();
            if (Restore().closeAsked == 1) {
                Restore().closeAsked = 2;  // asked once; a second signal ends the program at once
                StartClosing();
                return true;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char bytes[4096];
            ssize_t n = read(in_, bytes, sizeof bytes);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                inputEnded_ = true;
                continue;
            }
            if (Deliver(decoder_.Feed(std::string_view(bytes, size_t(n))))) return true;
        }
    }
}

}  // namespace

std::unique_ptr<InteractiveFrontEnd> OpenTerminalFrontEnd(int inFd, int outFd, std::string* error, TerminalGraphics graphics) {
    int wake[2];
    if (pipe(wake) != 0) {
        if (error) *error = std::string("murrelin: the terminal front end cannot start: ") + std::strerror(errno);
        return nullptr;
    }
    for (int fd : wake) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return std::make_unique<TerminalFrontEnd>(inFd, outFd, wake[0], wake[1], graphics);
}

}  // namespace dev
