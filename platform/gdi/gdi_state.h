// The graphics subsystem's internal state: the object table, device contexts and the screen.
// Only the files of this folder include it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gdi/font_face.h"
#include "gdi/gdi_object.h"

namespace dev {

enum class GdiKind { Font, Brush, Pen, DC };

struct FontObject {
    LOGFONTW logfont{};
    bool programMade = false;               // made by CreateFontIndirectW: counted as live
    const ResolvedFont* resolved = nullptr;  // filled on first use; cleared when fonts re-resolve
};

struct BrushObject {
    COLORREF color = 0;
    bool hollow = false;  // NULL_BRUSH: fills nothing
};

struct PenObject {
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct DeviceContext {
    POINT origin{};
    std::vector<RECT> clip;  // screen coordinates; the rectangles do not overlap
    // A paint DC's other clip: outside a NonClientDrawing the visible part of the whole window
    // (for its own non-client ring: borders, scroll bar), inside it the client area's, which
    // `clip` then holds in its place. Only a DC with a ring (hasRing) has one.
    std::vector<RECT> otherClip;
    bool hasRing = false;
    int ringDepth = 0;
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    POINT position{};
};

// One entry of the object table. Stock objects (and the platform's own fonts) survive ResetGdi
// and ignore DeleteObject; everything else is freed by it.
struct GdiEntry {
    GdiKind kind = GdiKind::Brush;
    bool stock = false;
    FontObject font;
    BrushObject brush;
    PenObject pen;
    std::unique_ptr<DeviceContext> dc;
};

struct GdiState {
    ScreenConfig screen;
    std::vector<uint32_t> framebuffer;
    uint64_t serial = 1;
    std::unordered_map<uintptr_t, GdiEntry> objects;  // keyed by handle value
    std::map<std::pair<int, bool>, uintptr_t> platformFonts;  // (pixel height, bold) -> handle
    bool started = false;  // a screen and the stock objects are set up
};

// Made objects take handle values from here up and never reuse one: the next one is the
// process's, not the device's, and runs on when the device starts again.
constexpr uintptr_t kFirstMadeGdiHandle = 0x100000;
extern uintptr_t nextGdiHandle;

GdiState& Gdi();

// Looks an entry of the given kind up; null for an unknown, deleted or other-kind handle.
GdiEntry* FindEntry(const void* handle, GdiKind kind);
DeviceContext* FindDC(HDC hdc);
// The resolved font behind a font handle; the system font for an unknown handle.
const ResolvedFont& ResolveFont(HFONT font);
const ResolvedFont& FontOfDC(const DeviceContext& dc);
// The colour of a brush handle: a made or stock brush, or a system colour index + 1 as the
// platform allows in place of a brush. Empty for a hollow or unknown brush.
std::optional<COLORREF> BrushColor(HBRUSH brush);
// The stock objects' handles; their values are fixed so that they stay valid across resets.
HGDIOBJ StockHandle(int index);
HBRUSH SysColorBrushHandle(int index);
void RegisterStockObjects();  // (re)builds the stock entries for the current screen

// ---- Pixels. Colours here are framebuffer colours (0x00RRGGBB).
uint32_t ToPixel(COLORREF color);
COLORREF ToColorRef(uint32_t pixel);
// The rectangles a DC may draw into within `area` (screen coordinates): area ∩ clip ∩ screen.
std::vector<RECT> DrawableParts(const DeviceContext& dc, const RECT& area);
// Fills a screen rectangle, clipped to the DC; true when any pixel changed hands.
bool FillScreenRect(const DeviceContext& dc, const RECT& screenRect, uint32_t pixel);
// Sets count pixels from `to` on; and a rectangle of the framebuffer (inside the screen).
void FillPixels(uint32_t* to, size_t count, uint32_t pixel);
void FillFramebufferRect(const RECT& r, uint32_t pixel);
void TouchFrame();  // a drawing call wrote pixels

// ---- Text drawing on the framebuffer (screen coordinates), clipped to `parts`.
// Draws the glyphs of a text with its pen position starting at (x, baseline); `advances`
// gives each character's advance (lpDx) or is empty for the font's own.
bool DrawGlyphRun(const ResolvedFont& font, const WCHAR* text, int count, const int* advances, int x,
                  int baseline, uint32_t color, const std::vector<RECT>& parts);

}  // namespace dev
