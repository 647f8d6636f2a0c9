// The terminal's image protocols: which one the terminal speaks (its environment as libchafa
// reads it, and the terminal's own answers to a few queries), and the device's framebuffer as an
// image in it, enlarged by a whole factor without smoothing and centred, through libchafa.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "device/frontend.h"
#include "gdi/gdi_object.h"

// After the platform's headers: glib keeps their TRUE and FALSE.
#include <chafa.h>

extern char** environ;

namespace dev {

namespace {

// libchafa, loaded when a terminal's images are first asked about: a run in a window, headless
// or in cells loads neither it nor glib. Only the functions the front end calls are taken.
#define MURRELIN_CHAFA_FUNCTIONS(X)                                                                   \
    X(chafa_term_db_get_default) X(chafa_term_db_detect) X(chafa_term_db_get_fallback_info)         \
    X(chafa_term_info_have_seq) X(chafa_term_info_supplement) X(chafa_term_info_unref)              \
    X(chafa_canvas_config_new) X(chafa_canvas_config_set_pixel_mode)                                 \
    X(chafa_canvas_config_set_canvas_mode) X(chafa_canvas_config_set_dither_mode)                    \
    X(chafa_canvas_config_set_cell_geometry) X(chafa_canvas_config_set_geometry)                     \
    X(chafa_canvas_config_unref) X(chafa_canvas_new) X(chafa_canvas_draw_all_pixels)                 \
    X(chafa_canvas_print) X(chafa_canvas_unref) X(g_string_free)

struct ChafaLibrary {
#define MURRELIN_CHAFA_POINTER(name) decltype(&::name) name = nullptr;
    MURRELIN_CHAFA_FUNCTIONS(MURRELIN_CHAFA_POINTER)
#undef MURRELIN_CHAFA_POINTER
    bool loaded = false;
};

constexpr char kChafaLibrary[] = "libchafa.so.0";

ChafaLibrary LoadChafa() {
    ChafaLibrary chafa;
    void* library = dlopen(kChafaLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return chafa;
    bool complete = true;
    // g_string_free is glib's, which libchafa brings: dlsym looks in its dependencies too.
#define MURRELIN_CHAFA_TAKE(name)                                              \
    chafa.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    complete = complete && chafa.name != nullptr;
    MURRELIN_CHAFA_FUNCTIONS(MURRELIN_CHAFA_TAKE)
#undef MURRELIN_CHAFA_TAKE
    // The library stays loaded for the life of the process, as a linked one would.
    chafa.loaded = complete;
    return chafa;
}

const ChafaLibrary& Chafa() {
    static const ChafaLibrary chafa = LoadChafa();
    return chafa;
}

// The numbers of a CSI sequence's parameters ("?62;4;22" gives 62, 4, 22).
std::vector<int> Numbers(std::string_view text) {
    std::vector<int> out{0};
    bool any = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            out.back() = std::min(out.back() * 10 + (c - '0'), 100000);
            any = true;
        } else if (c == ';') {
            out.push_back(0);
        }
    }
    if (!any) out.clear();
    return out;
}

}  // namespace

const char kTerminalQueries[] =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"  // kitty: can it show an image?
    "\x1b[?1016$p"                                // is there a pixel-position mouse mode?
    "\x1b[16t"                                    // the size of a cell in pixels
    "\x1b[c";                                     // primary device attributes: every terminal answers

TerminalReplies ParseTerminalReplies(std::string_view bytes) {
    TerminalReplies r;
    size_t i = 0;
    std::string rest;
    while (i < bytes.size()) {
        if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) {
            rest += bytes[i++];
            continue;
        }
        const char kind = bytes[i + 1];
        if (kind == '_') {
            // APC ... ST: kitty's answer "Gi=31;OK".
            const size_t end = bytes.find("\x1b\\", i + 2);
            if (end == std::string_view::npos) break;
            const std::string_view body = bytes.substr(i + 2, end - i - 2);
            if (body.substr(0, 5) == "Gi=31" && body.find(";OK") != std::string_view::npos) r.kitty = true;
            i = end + 2;
            continue;
        }
        if (kind == '[') {
            size_t j = i + 2;
            while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x3F) ++j;
            while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x2F) ++j;
            if (j >= bytes.size()) break;
            const std::string_view params = bytes.substr(i + 2, j - i - 2);
            const char final = bytes[j];
            const std::vector<int> n = Numbers(params);
            if (final == 'c' && !params.empty() && params[0] == '?') {
                r.sixel = std::find(n.begin() + std::min<ptrdiff_t>(1, ptrdiff_t(n.size())), n.end(), 4) != n.end();
                r.complete = true;
                r.consumed = j + 1;
                i = j + 1;
                // What came after the answers is the user's typing: it stays for the keys.
                r.rest = rest + std::string(bytes.substr(i));
                return r;
            }
            if (final == 'y' && params.find("1016") != std::string_view::npos && n.size() >= 2)
                r.pixelMouse = n[1] == 1 || n[1] == 2;
            else if (final == 't' && n.size() >= 3 && n[0] == 6 && n[1] > 0 && n[2] > 0)
                r.cellPixels = SIZE{n[2], n[1]};
            else
                rest += std::string(bytes.substr(i, j + 1 - i));
            i = j + 1;
            continue;
        }
        rest += bytes[i++];
    }
    r.rest = rest + std::string(bytes.substr(i));
    return r;
}

bool ImageEncoderLoaded() { return Chafa().loaded; }

ImageProtocol ImageProtocolFromEnvironment() {
    const ChafaLibrary& c = Chafa();
    if (!c.loaded) return ImageProtocol::None;
    ChafaTermInfo* info = c.chafa_term_db_detect(c.chafa_term_db_get_default(), environ);
    ImageProtocol protocol = ImageProtocol::None;
    if (c.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
        protocol = ImageProtocol::Kitty;
    else if (c.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE))
        protocol = ImageProtocol::Iterm;
    else if (c.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS))
        protocol = ImageProtocol::Sixel;
    c.chafa_term_info_unref(info);
    return protocol;
}

ImagePlacement PlaceScreenImage(SIZE screen, SIZE cellPixels, int columns, int rows) {
    ImagePlacement p;
    if (screen.cx <= 0 || screen.cy <= 0 || cellPixels.cx <= 0 || cellPixels.cy <= 0 || columns <= 0 || rows <= 0) return p;
    const long width = long(columns) * cellPixels.cx, height = long(rows) * cellPixels.cy;
    p.scale = int(std::min(width / screen.cx, height / screen.cy));
    if (p.scale < 1) {
        p.scale = 0;
        return p;
    }
    const long w = long(screen.cx) * p.scale, h = long(screen.cy) * p.scale;
    // The image's left and top edges in the terminal's pixels, then as a cell and a margin in it.
    const long left = (width - w) / 2, top = (height - h) / 2;
    p.column = int(left / cellPixels.cx);
    p.row = int(top / cellPixels.cy);
    p.padLeft = int(left - long(p.column) * cellPixels.cx);
    p.padTop = int(top - long(p.row) * cellPixels.cy);
    p.columns = int((p.padLeft + w + cellPixels.cx - 1) / cellPixels.cx);
    p.rows = int((p.padTop + h + cellPixels.cy - 1) / cellPixels.cy);
    p.left = int(left);
    p.top = int(top);
    return p;
}

std::string EncodeScreenImage(ImageProtocol protocol, const ImagePlacement& p, SIZE cellPixels, uint32_t background) {
    const ChafaLibrary& c = Chafa();
    if (protocol == ImageProtocol::None || p.scale < 1 || !c.loaded) return {};
    const ScreenConfig& screen = CurrentScreen();
    const uint32_t* pixels = Framebuffer();
    // The image covers its cells whole, the size libchafa makes it, so that it has nothing to
    // resample: the screen enlarged, on the background around it.
    const int width = p.columns * int(cellPixels.cx);
    const int height = p.rows * int(cellPixels.cy);
    if (width <= 0 || height <= 0) return {};
    std::vector<uint8_t> image(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = (x - p.padLeft) >= 0 ? (x - p.padLeft) / p.scale : -1;
            const int sy = (y - p.padTop) >= 0 ? (y - p.padTop) / p.scale : -1;
            const bool inside = sx >= 0 && sy >= 0 && sx < screen.width && sy < screen.height;
            const uint32_t c = inside ? pixels[size_t(sy) * size_t(screen.width) + size_t(sx)] : background;
            uint8_t* out = &image[(size_t(y) * size_t(width) + size_t(x)) * 3];
            out[0] = uint8_t(c >> 16), out[1] = uint8_t(c >> 8), out[2] = uint8_t(c);
        }
    ChafaCanvasConfig* config = c.chafa_canvas_config_new();
    c.chafa_canvas_config_set_pixel_mode(config, protocol == ImageProtocol::Kitty   ? CHAFA_PIXEL_MODE_KITTY
                                               : protocol == ImageProtocol::Iterm ? CHAFA_PIXEL_MODE_ITERM2
                                                                                  : CHAFA_PIXEL_MODE_SIXELS);
    c.chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    c.chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    c.chafa_canvas_config_set_cell_geometry(config, int(cellPixels.cx), int(cellPixels.cy));
    c.chafa_canvas_config_set_geometry(config, p.columns, p.rows);
    ChafaCanvas* canvas = c.chafa_canvas_new(config);
    c.chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, image.data(), width, height, width * 3);
    ChafaTermDb* db = c.chafa_term_db_get_default();
    ChafaTermInfo* info = c.chafa_term_db_detect(db, environ);
    ChafaTermInfo* fallback = c.chafa_term_db_get_fallback_info(db);
    // The protocol chosen by hand may be one the environment does not tell of.
    c.chafa_term_info_supplement(info, fallback);
    GString* text = c.chafa_canvas_print(canvas, info);
    std::string out(text->str, text->len);
    c.g_string_free(text, TRUE);
    c.chafa_term_info_unref(fallback);
    c.chafa_term_info_unref(info);
    c.chafa_canvas_unref(canvas);
    c.chafa_canvas_config_unref(config);
    return out;
}

}  // namespace dev
