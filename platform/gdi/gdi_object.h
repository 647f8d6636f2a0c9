// The graphics subsystem's own view of its objects, for the window manager, controls and shell.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dev {

// ---- The screen: a 32-bit framebuffer (0x00RRGGBB per pixel) of the device's size.
struct ScreenConfig {
    int width = 240;
    int height = 320;
    int dpi = 96;  // LOGPIXELSX and LOGPIXELSY
};
void ResetGdi(const ScreenConfig& config);  // new framebuffer, fonts re-resolved, objects freed
const ScreenConfig& CurrentScreen();
void SetScreenSize(int width, int height);  // rotation swaps the two; the framebuffer follows
uint32_t* Framebuffer();                     // width * height pixels, row by row
uint32_t PixelAt(int x, int y);              // 0x00RRGGBB
bool WriteScreenshotPng(const std::string& path, std::string* error);
// Increases each time anything is drawn; a front end presents a frame only when it changed.
uint64_t FrameSerial();

// ---- Device contexts. The window manager makes one per GetDC/BeginPaint: drawing is offset by
// the origin (a window's client origin on the screen) and clipped to the clip rectangles (screen
// coordinates; the visible parts of the window's client area).
HDC CreateScreenDC(POINT origin, const std::vector<RECT>& clip);
// A paint DC: it draws in `clip` (the visible, invalid part of the client area), and in `ring`
// (the same of the whole window) only inside a NonClientDrawing.
HDC CreatePaintDC(POINT origin, const std::vector<RECT>& clip, const std::vector<RECT>& ring);
void DeleteScreenDC(HDC hdc);
// A window draws its own non-client ring (its borders and its scroll bar) within this scope:
// the paint DC's clip takes in the whole window while it lasts. Everything else a control draws
// stays inside its client area, however far its text runs.
class NonClientDrawing {
public:
    explicit NonClientDrawing(HDC hdc);
    ~NonClientDrawing();
    NonClientDrawing(const NonClientDrawing&) = delete;
    NonClientDrawing& operator=(const NonClientDrawing&) = delete;

private:
    HDC hdc_;
};
// The font selected into a DC (the stock system font when none was selected).
HFONT CurrentFontOf(HDC hdc);

// ---- Fonts.
HFONT SystemFont();  // the stock SYSTEM_FONT: 9 points in the device face at the screen's dpi
// Size of a text in a font: the width is the sum of the advances of every character counted
// (U+0000 among them, with zero advance); the height is the font's line height.
SIZE MeasureText(HFONT font, const WCHAR* text, int count);
// The x offset of each character boundary: result[i] = width of the first i characters.
std::vector<int> CharacterOffsets(HFONT font, const WCHAR* text, int count);
int FontLineHeight(HFONT font);  // ascent + descent, in pixels
int FontAscent(HFONT font);
// The dialog base units of a font: width = (extent of A-Z a-z / 26 + 1) / 2, height = line height.
SIZE DialogBaseUnits(HFONT font);
// Fonts made with CreateFontIndirectW and not yet deleted (stock and platform fonts not counted).
int LiveFontCount();
// Live GDI objects of every kind made by the program (fonts, brushes, pens) not yet deleted.
int LiveGdiObjectCount();
// A font for the platform's own use (chrome, message boxes); never counted as live.
HFONT PlatformFont(int pixelHeight, bool bold = false);


}  // namespace dev
