// The object table: fonts, brushes, pens and device contexts behind handle values, the stock
// objects, and the calls that make, select, read and delete objects.
#include <algorithm>
#include <cstring>
#include <utility>

#include "gdi/gdi_state.h"
#include "kernel/faults.h"
#include "kernel/recorder.h"

namespace dev {

// Keeps fonts, brushes, pens and device contexts as entries of one table keyed by handle value,
// and serves the calls that make, select, read and delete them. The creating calls build an entry
// and pass it to MakeObject, which numbers it; later calls go back through FindEntry, which turns
// away a handle of another kind. A device context stores handles, not pointers, so the object
// behind one is looked up again at each use. The screen must be set before RegisterStockObjects
// runs, and that must run before any font is resolved, because the system font is the fallback.
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW keeps the device's layout");

namespace {

// Stock objects and system colour brushes have fixed handle values below the made ones.
constexpr uintptr_t kStockBase = 0x1000;
// The highest stock index, DEFAULT_GUI_FONT (17), gives 0x1000 + 17 * 0x10 = 0x1110, so the stock
// range ends well before this one starts.
constexpr uintptr_t kSysColorBrushBase = 0x2000;
constexpr uintptr_t kHandleStep = 0x10;
// One more than the highest colour index; it bounds both the brush loop in RegisterStockObjects
// and the index + 1 values BrushColor accepts.
constexpr int kSysColorCount = COLOR_STATICTEXT + 1;

void* HandleValue(uintptr_t value) { return reinterpret_cast<void*>(value); }
uintptr_t ValueOf(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

// The negative height asks for a character height rather than a cell height. MulDiv rounds to
// nearest: 9 points at 131 dpi is 16.375, so lfHeight becomes -16.
LOGFONTW DeviceLogFont(int points, int dpi) {
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(points, dpi, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    const std::u16string& family = DeviceFaceFile(false).family;
    // Copying at most LF_FACESIZE - 1 units leaves the last one zero from the initialiser, so the
    // name stays terminated.
    size_t n = std::min(family.size(), size_t{LF_FACESIZE - 1});
    std::copy_n(family.begin(), n, lf.lfFaceName);
    return lf;
}

// Assignment replaces an entry already there, so a second registration rebuilds the object under
// the same handle.
void PutStock(uintptr_t value, GdiEntry entry) {
    entry.stock = true;
    Gdi().objects[value] = std::move(entry);
}

GdiEntry BrushEntry(COLORREF color, bool hollow = false) {
    GdiEntry e;
    e.kind = GdiKind::Brush;
    e.brush.color = color;
    e.brush.hollow = hollow;
    return e;
}

GdiEntry PenEntry(int style, int width, COLORREF color) {
    GdiEntry e;
    e.kind = GdiKind::Pen;
    e.pen.style = style;
    e.pen.width = width;
    e.pen.color = color;
    return e;
}

GdiEntry FontEntry(const LOGFONTW& lf, bool programMade) {
    GdiEntry e;
    e.kind = GdiKind::Font;
    e.font.logfont = lf;
    e.font.programMade = programMade;
    return e;
}

// The counter only moves up, so the emplace does not meet an existing key and a deleted handle
// cannot come to mean a newer object.
void* MakeObject(GdiEntry entry) {
    GdiState& state = Gdi();
    uintptr_t value = nextGdiHandle;
    nextGdiHandle += kHandleStep;
    state.objects.emplace(value, std::move(entry));
    return HandleValue(value);
}

// The length check comes first, so a name that fills the whole array without a terminator is still
// read within bounds.
std::u16string FaceNameOf(const LOGFONTW& lf) {
    size_t n = 0;
    while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
    return std::u16string(lf.lfFaceName, n);
}

// Picks the face first, since turning a cell height into an em size depends on it. A name that is
// not installed falls back to the device face of the same weight class.
const ResolvedFont& Resolve(const LOGFONTW& lf) {
    const bool bold = lf.lfWeight >= 600;
    const FaceFile* named = InstalledFace(FaceNameOf(lf), bold);
    const FaceFile& file = named ? *named : DeviceFaceFile(bold);
    int em;
    if (lf.lfHeight < 0) {
        // Negating INT32_MIN would overflow, so that value goes straight to the upper limit.
        em = lf.lfHeight == INT32_MIN ? 1000 : -lf.lfHeight;
    } else if (lf.lfHeight > 0) {
        // A positive height is a cell height, which this face's metrics turn into an em size; it
        // is capped before the conversion.
        em = EmForCellHeight(file, std::min<LONG>(lf.lfHeight, 1000));
    } else {
        // Height zero means the default size: 12 pixels at 96 dpi, 24 at 192.
        em = MulDiv(12, Gdi().screen.dpi, 96);
    }
    // A face taller than any screen would only cost memory.
    em = std::clamp(em, 1, 1000);
    // ResolveFont keeps the address of this result in the entry, so it must stay in place until
    // the cached pointer is cleared.
    return ResolvedFontOf(file, em, bold);
}

}  // namespace

HGDIOBJ StockHandle(int index) { return HandleValue(kStockBase + static_cast<uintptr_t>(index) * kHandleStep); }

HBRUSH SysColorBrushHandle(int index) {
    return static_cast<HBRUSH>(HandleValue(kSysColorBrushBase + static_cast<uintptr_t>(index) * kHandleStep));
}

// Can run again after a screen change: the stock entries are overwritten in place, then the cached
// face of every font left in the table is dropped.
void RegisterStockObjects() {
    auto stock = [](int index) { return ValueOf(StockHandle(index)); };
    PutStock(stock(WHITE_BRUSH), BrushEntry(RGB(255, 255, 255)));
    PutStock(stock(LTGRAY_BRUSH), BrushEntry(RGB(192, 192, 192)));
    PutStock(stock(GRAY_BRUSH), BrushEntry(RGB(128, 128, 128)));
    PutStock(stock(DKGRAY_BRUSH), BrushEntry(RGB(64, 64, 64)));
    PutStock(stock(BLACK_BRUSH), BrushEntry(RGB(0, 0, 0)));
    // The colour 0 is never read as black here, because BrushColor returns empty for a hollow
    // brush.
    PutStock(stock(NULL_BRUSH), BrushEntry(0, true));
    PutStock(stock(WHITE_PEN), PenEntry(PS_SOLID, 1, RGB(255, 255, 255)));
    PutStock(stock(BLACK_PEN), PenEntry(PS_SOLID, 1, RGB(0, 0, 0)));
    PutStock(stock(NULL_PEN), PenEntry(PS_NULL, 1, 0));
    // The stock font heights derive from this value, so the screen must already be the new one.
    const int dpi = Gdi().screen.dpi;
    PutStock(stock(SYSTEM_FONT), FontEntry(DeviceLogFont(9, dpi), false));
    PutStock(stock(DEFAULT_GUI_FONT), FontEntry(DeviceLogFont(8, dpi), false));
    for (int i = 0; i < kSysColorCount; ++i)
        PutStock(ValueOf(SysColorBrushHandle(i)), BrushEntry(GetSysColor(i)));
    // The platform's own fonts keep their handles; they re-resolve on next use.
    for (auto& [value, entry] : Gdi().objects)
        if (entry.kind == GdiKind::Font) entry.font.resolved = nullptr;
}

// The pointer leads into the table: it survives later insertions but not the erasure of its entry.
// A null handle finds nothing, as the lowest key is 0x1000.
GdiEntry* FindEntry(const void* handle, GdiKind kind) {
    auto& objects = Gdi().objects;
    auto it = objects.find(ValueOf(handle));
    if (it == objects.end() || it->second.kind != kind) return nullptr;
    return &it->second;
}

DeviceContext* FindDC(HDC hdc) {
    GdiEntry* e = FindEntry(hdc, GdiKind::DC);
    return e ? e->dc.get() : nullptr;
}

const ResolvedFont& ResolveFont(HFONT font) {
    GdiEntry* e = FindEntry(font, GdiKind::Font);
    // The fallback entry is used without a check, so the stock objects must be registered by now.
    if (!e) e = FindEntry(StockHandle(SYSTEM_FONT), GdiKind::Font);
    if (!e->font.resolved) e->font.resolved = &Resolve(e->font.logfont);
    return *e->font.resolved;
}

const ResolvedFont& FontOfDC(const DeviceContext& dc) { return ResolveFont(dc.font); }

// Value 1 gives the colour of index 0. The small values cannot be mistaken for handles, which
// start at 0x1000.
std::optional<COLORREF> BrushColor(HBRUSH brush) {
    uintptr_t value = ValueOf(brush);
    // The platform lets a system colour index + 1 stand for that colour's brush.
    if (value >= 1 && value <= static_cast<uintptr_t>(kSysColorCount)) return GetSysColor(static_cast<int>(value - 1));
    GdiEntry* e = FindEntry(brush, GdiKind::Brush);
    if (!e || e->brush.hollow) return std::nullopt;
    return e->brush.color;
}

HFONT SystemFont() { return static_cast<HFONT>(StockHandle(SYSTEM_FONT)); }

// Makes one font per height and weight and hands the same handle out again. The cached handle
// counts only while its entry is still in the table; otherwise a new font is made and replaces it
// in the cache.
HFONT PlatformFont(int pixelHeight, bool bold) {
    GdiState& state = Gdi();
    auto key = std::make_pair(pixelHeight, bold);
    auto it = state.platformFonts.find(key);
    if (it != state.platformFonts.end() && state.objects.count(it->second)) return static_cast<HFONT>(HandleValue(it->second));
    LOGFONTW lf = DeviceLogFont(9, state.screen.dpi);
    // Replaces the 9 point height, so the caller's pixels are used as they are, whatever the dpi.
    lf.lfHeight = -pixelHeight;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    GdiEntry entry = FontEntry(lf, false);
    // Makes DeleteObject leave this shared font alone and keeps it out of LiveGdiObjectCount.
    entry.stock = true;
    void* handle = MakeObject(std::move(entry));
    state.platformFonts[key] = ValueOf(handle);
    return static_cast<HFONT>(handle);
}

int LiveFontCount() {
    const auto& objects = Gdi().objects;
    return static_cast<int>(std::count_if(objects.begin(), objects.end(), [](const auto& e) {
        return e.second.kind == GdiKind::Font && e.second.font.programMade;
    }));
}

int LiveGdiObjectCount() {
    const auto& objects = Gdi().objects;
    return static_cast<int>(std::count_if(objects.begin(), objects.end(), [](const auto& e) {
        return !e.second.stock && e.second.kind != GdiKind::DC;
    }));
}

// Starts with the system font, white brush and black pen selected. The caller releases it with
// DeleteScreenDC, as DeleteObject refuses device contexts.
HDC CreateScreenDC(POINT origin, const std::vector<RECT>& clip) {
    GdiEntry entry;
    entry.kind = GdiKind::DC;
    entry.dc = std::make_unique<DeviceContext>();
    entry.dc->origin = origin;
    entry.dc->clip = clip;
    entry.dc->font = SystemFont();
    entry.dc->brush = static_cast<HBRUSH>(StockHandle(WHITE_BRUSH));
    entry.dc->pen = static_cast<HPEN>(StockHandle(BLACK_PEN));
    return static_cast<HDC>(MakeObject(std::move(entry)));
}

HDC CreatePaintDC(POINT origin, const std::vector<RECT>& clip, const std::vector<RECT>& ring) {
    HDC hdc = CreateScreenDC(origin, clip);
    if (DeviceContext* dc = FindDC(hdc)) {
        dc->otherClip = ring;
        dc->hasRing = true;
    }
    return hdc;
}

// The two clips trade places for the scope: no copy is made on a paint's way.
NonClientDrawing::NonClientDrawing(HDC hdc) : hdc_(hdc) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !dc->hasRing) return;
    if (dc->ringDepth++ == 0) std::swap(dc->clip, dc->otherClip);
}

NonClientDrawing::~NonClientDrawing() {
    DeviceContext* dc = FindDC(hdc_);
    if (!dc || !dc->hasRing || dc->ringDepth == 0) return;
    if (--dc->ringDepth == 0) std::swap(dc->clip, dc->otherClip);
}

void DeleteScreenDC(HDC hdc) {
    // The kind check keeps a font, brush or pen handle passed here from being erased.
    if (FindDC(hdc)) Gdi().objects.erase(ValueOf(hdc));
}

HFONT CurrentFontOf(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->font : SystemFont();
}

}  // namespace dev

using namespace dev;

HGDIOBJ WINAPI GetStockObject(int i) {
    RecordCall("GetStockObject");

    if (i < WHITE_BRUSH || i > DEFAULT_GUI_FONT) return nullptr;
    HGDIOBJ h = StockHandle(i);
    // Some indices within the range have no entry, such as 9, and give null.
    return Gdi().objects.count(ValueOf(h)) ? h : nullptr;
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
    RecordCall("CreateFontIndirectW");

    // The "create-font" fault lets a test see how callers cope with a failed creation.
    if (!lplf || FaultActive("create-font")) return nullptr;
    return static_cast<HFONT>(MakeObject(FontEntry(*lplf, true)));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    return static_cast<HBRUSH>(MakeObject(BrushEntry(color & 0x00FFFFFF)));
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
    // A width of 0 or less becomes 1.
    return static_cast<HPEN>(MakeObject(PenEntry(iStyle, std::max(cWidth, 1), color & 0x00FFFFFF)));
}

// A device context may still hold the deleted handle; for a font, ResolveFont then falls back to
// the system font.
BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    RecordCall("DeleteObject");

    auto& objects = Gdi().objects;
    auto it = objects.find(ValueOf(ho));
    if (it == objects.end() || it->second.kind == GdiKind::DC) return FALSE;
    // Stock objects report success but stay, so this test has to come before the erase.
    if (it->second.stock) return TRUE;
    objects.erase(it);
    return TRUE;
}

// Only fonts can be read; any other handle gives 0. A null buffer asks for the size, 92.
int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
    RecordCall("GetObjectW");

    GdiEntry* e = FindEntry(h, GdiKind::Font);
    if (!e) return 0;
    constexpr int size = sizeof(LOGFONTW);
    if (!pv) return size;
    // A short buffer gets the leading bytes only, and a negative size copies nothing.
    int n = std::clamp(c, 0, size);
    std::memcpy(pv, &e->font.logfont, static_cast<size_t>(n));
    return n;
}

// The kind of the handle decides which slot changes, and the old handle of that same slot is
// returned so that the caller can restore it. An unknown or deleted handle changes nothing and
// gives null.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    RecordCall("SelectObject");

    DeviceContext* dc = FindDC(hdc);
    if (!dc) return nullptr;
    HGDIOBJ previous = nullptr;
    if (FindEntry(h, GdiKind::Font)) {
        previous = dc->font;
        dc->font = static_cast<HFONT>(h);
    } else if (FindEntry(h, GdiKind::Brush)) {
        previous = dc->brush;
        dc->brush = static_cast<HBRUSH>(h);
    } else if (FindEntry(h, GdiKind::Pen)) {
        previous = dc->pen;
        dc->pen = static_cast<HPEN>(h);
    }
    return previous;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
    RecordCall("GetDeviceCaps");

    if (!FindDC(hdc)) return 0;
    const ScreenConfig& screen = Gdi().screen;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return screen.dpi;
    case HORZRES: return screen.width;
    case VERTRES: return screen.height;
    case BITSPIXEL: return 32;
    }
    return 0;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc) return CLR_INVALID;
    return std::exchange(dc->textColor, color & 0x00FFFFFF);
}

COLORREF WINAPI GetTextColor(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->textColor : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc) return CLR_INVALID;
    return std::exchange(dc->bkColor, color & 0x00FFFFFF);
}

COLORREF WINAPI GetBkColor(HDC hdc) {
    DeviceContext* dc = FindDC(hdc);
    return dc ? dc->bkColor : CLR_INVALID;
}

// A mode other than the two known ones gives 0 and leaves the current mode as it was.
int WINAPI SetBkMode(HDC hdc, int mode) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    return std::exchange(dc->bkMode, mode);
}
