// The screen: the device's framebuffer, its size and dpi, clipping, and screenshots.
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "gdi/gdi_state.h"
#include "kernel/device_state.h"

namespace dev {

namespace {

// Holds one shared GdiState with the framebuffer, the screen's size and dpi, and the GDI objects,
// and gives drawing code access to it. Gdi() starts that state on first use, while ResetGdi starts
// it afresh with a given configuration. A fill is cut to the clip and the screen by DrawableParts,
// written as 0x00RRGGBB pixels in unpadded top-down rows, reported to the display driver, and then
// counted by TouchFrame. A reader notices a new frame by comparing FrameSerial values.
// WriteScreenshotPng repacks the same pixels as RGB bytes for libpng.
constexpr uint32_t kBlankPixel = 0x00FFFFFF;

// Asks for the pages of a fresh block in one go: a page first touched one at a time costs a fault
// each, several times what the kernel takes to give them all at once. Where the kernel cannot, the
// pages come one fault at a time as before.
void TakePagesOf(void* block, size_t size) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)size;
#endif
}

void BlankFramebuffer(GdiState& state) {
    const size_t pixels = static_cast<size_t>(state.screen.width) * state.screen.height;
    state.framebuffer.clear();
    if (state.framebuffer.capacity() < pixels) {
        state.framebuffer.shrink_to_fit();
        state.framebuffer.reserve(pixels);
        TakePagesOf(state.framebuffer.data(), pixels * sizeof(uint32_t));
    }
    state.framebuffer.resize(pixels);
    FillPixels(state.framebuffer.data(), pixels, kBlankPixel);
}

void StartState(GdiState& state, const ScreenConfig& config) {
    state.screen = config;
    state.screen.width = std::max(config.width, 0);
    state.screen.height = std::max(config.height, 0);
    if (state.screen.dpi <= 0) state.screen.dpi = 96;
    BlankFramebuffer(state);
    ++state.serial;
    // Every object the program or the platform made goes; stock objects stay, rebuilt below.
    std::erase_if(state.objects, [](const auto& entry) { return !entry.second.stock; });
}

}  // namespace

uintptr_t nextGdiHandle = kFirstMadeGdiHandle;

namespace {
// Made before main; started (a default screen, the stock objects) on first use, which every
// drawing and font call passes through, so the check is one flag.
DeviceState<GdiState> theGdi;

// The flag is set before the work, so a call to Gdi() made during the start returns the state
// instead of starting it again.
[[gnu::noinline]] void StartGdi() {
    theGdi->started = true;
    StartState(*theGdi, ScreenConfig{});
    RegisterStockObjects();
}
}  // namespace

GdiState& Gdi() {
    if (!theGdi->started) [[unlikely]]
        StartGdi();
    return *theGdi;
}

// Sets the flag itself; otherwise the next Gdi() would run StartGdi and replace this configuration
// with the default screen.
void ResetGdi(const ScreenConfig& config) {
    theGdi->started = true;
    StartState(*theGdi, config);
    RegisterStockObjects();
}

const ScreenConfig& CurrentScreen() { return Gdi().screen; }

void SetScreenSize(int width, int height) {
    GdiState& state = Gdi();
    state.screen.width = std::max(width, 0);
    state.screen.height = std::max(height, 0);
    BlankFramebuffer(state);
    ++state.serial;
}

uint32_t* Framebuffer() { return Gdi().framebuffer.data(); }

// Outside the screen the answer is 0, the same value as a black pixel.
uint32_t PixelAt(int x, int y) {
    const GdiState& state = Gdi();
    if (x < 0 || y < 0 || x >= state.screen.width || y >= state.screen.height) return 0;
    return state.framebuffer[static_cast<size_t>(y) * state.screen.width + x];
}

uint64_t FrameSerial() { return Gdi().serial; }

void TouchFrame() { ++Gdi().serial; }

// A COLORREF keeps red in its low byte, a pixel keeps it in bits 16 to 23: RGB(0, 100, 180) is
// 0x00B46400 and becomes 0x000064B4.
uint32_t ToPixel(COLORREF color) {
    return (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
}

COLORREF ToColorRef(uint32_t pixel) { return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF); }

// Right and bottom edges are exclusive. An area from x 10 to 50 under a clip from 0 to 30 leaves
// 10 to 30. A context with an empty clip list yields no parts.
std::vector<RECT> DrawableParts(const DeviceContext& dc, const RECT& area) {
    const ScreenConfig& screen = Gdi().screen;
    std::vector<RECT> parts;
    for (const RECT& c : dc.clip) {
        RECT r{std::max({area.left, c.left, LONG{0}}), std::max({area.top, c.top, LONG{0}}),
               std::min({area.right, c.right, LONG(screen.width)}), std::min({area.bottom, c.bottom, LONG(screen.height)})};
        if (r.left < r.right && r.top < r.bottom) parts.push_back(r);
    }
    return parts;
}

// A few pixels one by one, then the filled part copied onto the rest, doubling each time: the
// copies go a vector register at a time, where a loop of single pixels would not.
void FillPixels(uint32_t* to, size_t count, uint32_t pixel) {
    constexpr size_t kFirstPixels = 16;
    size_t done = std::min(count, kFirstPixels);
    std::fill_n(to, done, pixel);
    while (done < count) {
        const size_t n = std::min(done, count - done);
        std::memcpy(to + done, to, n * sizeof *to);
        done += n;
    }
}

void FillFramebufferRect(const RECT& r, uint32_t pixel) {
    GdiState& state = Gdi();
    if (r.left >= r.right || r.top >= r.bottom) return;
    const size_t width = static_cast<size_t>(r.right - r.left);
    uint32_t* first = state.framebuffer.data() + static_cast<size_t>(r.top) * state.screen.width + r.left;
    FillPixels(first, width, pixel);
    for (LONG y = r.top + 1; y < r.bottom; ++y)
        std::memcpy(state.framebuffer.data() + static_cast<size_t>(y) * state.screen.width + r.left, first,
                    width * sizeof *first);
}

bool FillScreenRect(const DeviceContext& dc, const RECT& screenRect, uint32_t pixel) {
    bool touched = false;
    for (const RECT& r : DrawableParts(dc, screenRect)) {
        FillFramebufferRect(r, pixel);
        touched = true;
    }
    if (touched) TouchFrame();
    return touched;
}

namespace {

// A plain array, so it needs no destructor; it lives in the caller of WritePngRows and so outlasts
// the longjmp.
struct PngFailure {
    char message[256] = {};
};

// libpng forbids an error handler to return, so the text is copied first, cut to 255 characters if
// longer, and then control jumps to the setjmp in WritePngRows.
void OnPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Writes the rows with libpng. Nothing with a destructor lives in this frame, because a libpng
// error returns here through longjmp.
bool WritePngRows(std::FILE* file, int width, int height, png_bytepp rows, PngFailure* failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, OnPngWarning);
    if (!png) {
        std::snprintf(failure->message, sizeof failure->message, "libpng could not start a PNG writer");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(failure->message, sizeof failure->message, "libpng could not start a PNG writer");
        return false;
    }
    // Must come before the first call that can fail, since errors in the calls below land here
    // with a nonzero result. Neither png nor info is assigned after this point, so both still hold
    // their values for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WriteScreenshotPng(const std::string& path, std::string* error) {
    const GdiState& state = Gdi();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const int width = state.screen.width, height = state.screen.height;
    if (width <= 0 || height <= 0) return fail("the screen has no pixels to write to " + path);

    std::vector<png_byte> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < state.framebuffer.size(); ++i) {
        uint32_t p = state.framebuffer[i];
        pixels[i * 3 + 0] = static_cast<png_byte>((p >> 16) & 0xFF);
        pixels[i * 3 + 1] = static_cast<png_byte>((p >> 8) & 0xFF);
        pixels[i * 3 + 2] = static_cast<png_byte>(p & 0xFF);
    }
    // libpng takes one pointer per row; these point into pixels, which must keep its size until
    // the write is over.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = pixels.data() + static_cast<size_t>(y) * width * 3;

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return fail("cannot open " + path + " for writing: " + std::strerror(errno));
    PngFailure failure;
    bool written = WritePngRows(file, width, height, rows.data(), &failure);
    // Closing flushes buffered bytes, so a full disk may show up only here. The file is closed
    // after a failed write too, and that earlier failure is the one reported.
    bool closed = std::fclose(file) == 0;
    if (!written) return fail("cannot write the PNG " + path + ": " + failure.message);
    if (!closed) return fail("cannot finish writing " + path + ": " + std::strerror(errno));
    return true;
}

}  // namespace dev
