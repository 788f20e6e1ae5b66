// GP0 decoder: packet assembly, polylines, VRAM transfers, environment commands
// and the vertices and draw states handed to the backend.
#include "gpu/gp0.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "gpu/gpu_commands.h"
#include "gpu/gpu_state.h"

namespace {

// Optional hooks, null until set. s_precise supplies a finer position for a vertex word that has a
// RAM address; s_wide2d is asked about such a word too, and a vertex it does not confirm is
// squeezed horizontally.
PreciseLookupFunc s_precise;
VertexFromGteFunc s_wide2d;

// VRAM-to-VRAM copies read the whole source before writing, so that overlapping
// rectangles behave as on the console.
uint16_t s_copy_buffer[kVramPixels];
// A transfer's own words under the check-mask rule, and whether the backend's
// write may read them now.
uint16_t s_upload_words[kVramPixels];
bool s_upload_words_ready = false;

// Command word bits.
constexpr uint32_t kCmdRawTexture = 1u << 24;
constexpr uint32_t kCmdSemiTransparent = 1u << 25;
constexpr uint32_t kCmdTextured = 1u << 26;
constexpr uint32_t kCmdQuad = 1u << 27;      // polygons
constexpr uint32_t kCmdPolyline = 1u << 27;  // lines
constexpr uint32_t kCmdShaded = 1u << 28;
constexpr int kCmdRectSizeShift = 27;

constexpr uint32_t kPolylineEnd = 0x50005000;
// Only the top four bits of each half count, so 0x55555555 ends a polyline just as 0x50005000
// does.
constexpr uint32_t kPolylineEndMask = 0xF000F000;
// A polyline only counts its words to tell when a terminator may come; past this
// the exact count no longer matters.
constexpr int32_t kPolylineCountCap = 1 << 20;

// Largest spans of a triangle the console draws, in 1/16 pixel.
constexpr int64_t kMaxTriangleWidth = 0x3FF0;
constexpr int64_t kMaxTriangleHeight = 0x1FF0;

// Moves bit 10 to the sign position and shifts it back down, so higher bits are dropped and packed
// words can go in unmasked: 0x7FF gives -1 and 0x400 gives -1024.
inline int32_t sext11(uint32_t v) { return static_cast<int32_t>(v << 21) >> 21; }

inline uint16_t& vram_at(uint32_t x, uint32_t y) { return g_vram[((y & kVramYMask) * kVramWidth) + (x & kVramXMask)]; }

// Copies and transfers: a position word, and 0 in a size field meaning the
// largest size.
inline int32_t position_x(uint32_t pos) { return static_cast<int32_t>(pos & 0x3FF); }
inline int32_t position_y(uint32_t pos) { return static_cast<int32_t>((pos >> 16) & 0x1FF); }
inline int32_t transfer_width(uint32_t size) { return static_cast<int32_t>(((size - 1) & 0x3FF) + 1); }
inline int32_t transfer_height(uint32_t size) { return static_cast<int32_t>((((size >> 16) - 1) & 0x1FF) + 1); }

// A vertex at the draw offset plus the word's own coordinates, in 1/16 pixels.
inline int64_t plain_x16(uint32_t word) { return (int64_t{g_gpu.offset_x} + sext11(word)) * 16; }
inline int64_t plain_y16(uint32_t word) { return (int64_t{g_gpu.offset_y} + sext11(word >> 16)) * 16; }

// Reads red from the lowest byte and ignores the top one, so a command word can serve as the
// colour.
inline GpuVertex coloured_vertex(int64_t x, int64_t y, uint32_t colour) {
    GpuVertex v{};
    v.x = static_cast<int32_t>(x);
    v.y = static_cast<int32_t>(y);
    v.r = static_cast<uint8_t>(colour);
    v.g = static_cast<uint8_t>(colour >> 8);
    v.b = static_cast<uint8_t>(colour >> 16);
    return v;
}

// With the widescreen squeeze on, everything but the vertices the GTE placed
// (whose projection is already narrowed) is narrowed to three quarters about
// the display's centre.
bool squeezed(uint32_t word, uint32_t ram_addr) {
    return s_wide2d && !(ram_addr != kCpuWordAddr && s_wide2d(ram_addr, word));
}

int64_t squeeze_x(int64_t x) {
    const int64_t half = gpu_display_width(g_gpu.display_mode) / 2;
    const int64_t c = (g_gpu.offset_x + half) * 16;
    return c + (3 * (x - c)) / 4;
}

[[gnu::noinline]] GpuVertex make_vertex_hooked(uint32_t word, uint32_t colour, uint32_t ram_addr) {
    int64_t x;
    int64_t y;
    int32_t x16;
    int32_t y16;
    if (ram_addr != kCpuWordAddr && s_precise && s_precise(ram_addr, word, &x16, &y16)) {
        x = int64_t{g_gpu.offset_x} * 16 + x16;
        y = int64_t{g_gpu.offset_y} * 16 + y16;
    } else {
        x = plain_x16(word);
        y = plain_y16(word);
    }
    if (squeezed(word, ram_addr)) x = squeeze_x(x);
    return coloured_vertex(x, y, colour);
}

// Display lists run through here word by word; with neither hook in use a vertex
// is only the offset added.
[[gnu::always_inline]] inline GpuVertex make_vertex(uint32_t word, uint32_t colour, uint32_t ram_addr) {
    // The precise hook needs a RAM address, but the widescreen hook also affects words without
    // one, so s_wide2d alone is enough to leave the fast path.
    if (s_wide2d || (s_precise && ram_addr != kCpuWordAddr)) return make_vertex_hooked(word, colour, ram_addr);
    return coloured_vertex(plain_x16(word), plain_y16(word), colour);
}

// Takes the environment as it stands at this moment, so a polygon must store its texture page in
// draw_mode first. The texture and shading flags are left to the caller.
GpuDrawState make_state(uint32_t cmd, uint16_t clut, bool dither_allowed) {
    GpuDrawState s{};
    s.texpage = g_gpu.draw_mode;
    s.clut = clut;
    s.texture_window = g_gpu.texture_window;
    s.clip_x1 = static_cast<int16_t>(g_gpu.area_x1);
    s.clip_y1 = static_cast<int16_t>(g_gpu.area_y1);
    s.clip_x2 = static_cast<int16_t>(g_gpu.area_x2);
    s.clip_y2 = static_cast<int16_t>(g_gpu.area_y2);
    uint8_t f = 0;
    if (cmd & kCmdSemiTransparent) f |= kDrawSemiTransparent;
    if (g_gpu.set_mask) f |= kDrawSetMask;
    if (g_gpu.check_mask) f |= kDrawCheckMask;
    if (dither_allowed && (g_gpu.draw_mode & kModeDither)) f |= kDrawDither;
    s.flags = f;
    s.blend = static_cast<uint8_t>((g_gpu.draw_mode >> kModeBlendShift) & 3);
    return s;
}

// Shared by single lines and polylines. Lines go to the backend alone and g_vram is not touched;
// without a line callback they are dropped.
void emit_line(uint32_t cmd, const GpuVertex& a, const GpuVertex& b) {
    GpuRenderer* r = g_gpu.renderer;
    if (!r || !r->line) return;
    const bool shaded = cmd & kCmdShaded;
    GpuDrawState s = make_state(cmd, 0, shaded);
    if (shaded) s.flags |= kDrawShaded;
    const GpuVertex v[2] = {a, b};
    r->line(r->ctx, &s, v);
}

bool triangle_fits(const GpuVertex& a, const GpuVertex& b, const GpuVertex& c) {
    const int64_t w = int64_t{std::max({a.x, b.x, c.x})} - std::min({a.x, b.x, c.x});
    const int64_t h = int64_t{std::max({a.y, b.y, c.y})} - std::min({a.y, b.y, c.y});
    return w <= kMaxTriangleWidth && h <= kMaxTriangleHeight;
}

// One body per polygon shape, so that the walk over the packet words is straight
// code.
template <int N, bool Textured, bool Shaded, bool Raw>
void exec_polygon_t() {
    const uint32_t cmd = g_gpu.words[0];
    GpuVertex v[4];
    uint16_t clut = 0;
    int idx = 1;
    for (int i = 0; i < N; ++i) {
        const uint32_t colour = (Shaded && i > 0) ? g_gpu.words[idx++] : cmd;
        v[i] = make_vertex(g_gpu.words[idx], colour, g_gpu.word_addrs[idx]);
        ++idx;
        if constexpr (Textured) {
            const uint32_t t = g_gpu.words[idx++];
            v[i].u = static_cast<uint8_t>(t);
            v[i].v = static_cast<uint8_t>(t >> 8);
            if (i == 0) clut = static_cast<uint16_t>(t >> 16);
            // The second texture word carries the texture page, which stays in
            // force for the primitives that follow.
            if (i == 1) {
                g_gpu.draw_mode = static_cast<uint16_t>(((t >> 16) & kModePageAttributeBits) |
                                                        (g_gpu.draw_mode & ~kModePageAttributeBits));
            }
        }
    }
    constexpr bool dither_allowed = Textured ? (!Raw || Shaded) : Shaded;
    GpuDrawState s = make_state(cmd, clut, dither_allowed);
    if (Textured) s.flags |= kDrawTextured;
    if (Textured && Raw) s.flags |= kDrawRawTexture;
    if (Shaded) s.flags |= kDrawShaded;
    GpuRenderer* r = g_gpu.renderer;
    if (!r || !r->triangle) return;
    if (triangle_fits(v[0], v[1], v[2])) r->triangle(r->ctx, &s, v);
    if (N == 4 && triangle_fits(v[1], v[2], v[3])) r->triangle(r->ctx, &s, v + 1);
}

using PolygonFn = void (*)();

// By command bits 24 (raw), 26 (textured), 27 (four vertices) and 28 (shaded).
template <size_t... K>
constexpr std::array<PolygonFn, sizeof...(K)> polygon_table(std::index_sequence<K...>) {
    return {&exec_polygon_t < (K & 4) ? 4 : 3, (K & 2) != 0, (K & 8) != 0, (K & 1) != 0 > ...};
}
constexpr auto kPolygon = polygon_table(std::make_index_sequence<16>{});

void exec_polygon() {
    const uint32_t cmd = g_gpu.words[0];
    // Bit 25, semi-transparency, is left out of the index because make_state handles it at run
    // time. Command 0x2C has bits 26 and 27 set, giving 2 | 4 = 6, the flat textured quad.
    kPolygon[((cmd >> 24) & 1) | ((cmd >> 25) & 2) | ((cmd >> 25) & 4) | ((cmd >> 25) & 8)]();
}

void exec_line() {
    const uint32_t cmd = g_gpu.words[0];
    const bool shaded = cmd & kCmdShaded;
    const GpuVertex a = make_vertex(g_gpu.words[1], cmd, g_gpu.word_addrs[1]);
    const int last = shaded ? 3 : 2;
    const GpuVertex b = make_vertex(g_gpu.words[last], shaded ? g_gpu.words[2] : cmd, g_gpu.word_addrs[last]);
    emit_line(cmd, a, b);
}

// Polylines have no fixed length, so each word is handled on arrival and a segment goes out as
// soon as its second end is known. For a shaded line, line_want_colour alternates between colour
// and vertex words; the first vertex uses the command word's colour, stored by start_packet.
[[gnu::noinline]] void polyline_word(uint32_t word, uint32_t ram_addr) {
    const uint32_t cmd = g_gpu.words[0];
    const bool shaded = cmd & kCmdShaded;
    // The count starts at 1 for the command, so two more words must have been taken before a
    // terminator is accepted. The test comes before the colour step because the terminator may
    // stand where a colour is due.
    if (g_gpu.line_have_prev && g_gpu.word_count >= 3 && (word & kPolylineEndMask) == kPolylineEnd) {
        g_gpu.polyline_active = 0;
        g_gpu.word_count = 0;
        g_gpu.line_have_prev = 0;
        g_gpu.line_want_colour = 0;
        return;
    }
    if (g_gpu.word_count < kPolylineCountCap) ++g_gpu.word_count;
    if (shaded && g_gpu.line_want_colour) {
        g_gpu.line_colour = word;
        g_gpu.line_want_colour = 0;
        return;
    }
    const GpuVertex v = make_vertex(word, shaded ? g_gpu.line_colour : cmd, ram_addr);
    if (g_gpu.line_have_prev) emit_line(cmd, g_gpu.line_prev, v);
    g_gpu.line_prev = v;
    g_gpu.line_have_prev = 1;
    if (shaded) g_gpu.line_want_colour = 1;
}

// A span of a squeezed rectangle's columns or rows, [from, to) in texels, with
// the texture coordinates at its two edges.
struct TexSpan {
    int from, to;
    uint8_t t0, t1;
};
constexpr int kMaxTexSpans = 2 * (1024 / 256 + 2);

// Triangles interpolate the texture coordinate where a rectangle steps it and
// wraps it at 256: the texels from t on, over n of them, as spans that never
// pass the wrap. The one texel before a wrap (255) is a span of its own, since
// an edge at 256 has no 8-bit coordinate.
int tex_spans(uint8_t t, int n, TexSpan* out) {
    int k = 0;
    for (int at = 0; at < n;) {
        const int c = (t + at) & 0xFF;
        const int len = std::min(n - at, 256 - c);
        if (c + len <= 255) {
            out[k++] = {at, at + len, static_cast<uint8_t>(c), static_cast<uint8_t>(c + len)};
        } else {
            if (len > 1) out[k++] = {at, at + len - 1, static_cast<uint8_t>(c), 255};
            out[k++] = {at + len - 1, at + len, 255, 255};
        }
        at += len;
    }
    return k;
}

// A rectangle with the widescreen squeeze: no longer whole pixels wide, it goes
// as pairs of triangles three quarters as wide, texture coordinates wrapping
// as in the rectangle itself.
void squeezed_rect(GpuRenderer* r, const GpuDrawState& s, const GpuVertex& v, int w, int h, bool textured) {
    if (!r->triangle || w == 0 || h == 0) return;
    TexSpan cols[kMaxTexSpans], rows[kMaxTexSpans];
    int ncols = 1, nrows = 1;
    if (textured) {
        ncols = tex_spans(v.u, w, cols);
        nrows = tex_spans(v.v, h, rows);
    } else {
        cols[0] = {0, w, v.u, v.u};
        rows[0] = {0, h, v.v, v.v};
    }
    for (int j = 0; j < nrows; ++j) {
        for (int i = 0; i < ncols; ++i) {
            GpuVertex c[4] = {v, v, v, v};
            c[0].x = c[2].x = v.x + cols[i].from * 12;
            c[1].x = c[3].x = v.x + cols[i].to * 12;
            c[0].y = c[1].y = v.y + rows[j].from * 16;
            c[2].y = c[3].y = v.y + rows[j].to * 16;
            c[0].u = c[2].u = cols[i].t0;
            c[1].u = c[3].u = cols[i].t1;
            c[0].v = c[1].v = rows[j].t0;
            c[2].v = c[3].v = rows[j].t1;
            r->triangle(r->ctx, &s, c);
            r->triangle(r->ctx, &s, c + 1);
        }
    }
}

void exec_rect() {
    const uint32_t cmd = g_gpu.words[0];
    const bool textured = cmd & kCmdTextured;
    const bool raw = cmd & kCmdRawTexture;
    // Never the precise position: the rectangle is drawn in whole pixels.
    GpuVertex v = coloured_vertex(plain_x16(g_gpu.words[1]), plain_y16(g_gpu.words[1]), cmd);
    if (squeezed(g_gpu.words[1], g_gpu.word_addrs[1])) v.x = static_cast<int32_t>(squeeze_x(v.x));
    int idx = 2;
    uint16_t clut = 0;
    if (textured) {
        const uint32_t t = g_gpu.words[idx++];
        v.u = static_cast<uint8_t>(t);
        v.v = static_cast<uint8_t>(t >> 8);
        clut = static_cast<uint16_t>(t >> 16);
    }
    int w;
    int h;
    switch ((cmd >> kCmdRectSizeShift) & 3) {
    case 0: {
        const uint32_t size = g_gpu.words[idx];
        w = static_cast<int>(size & 0x3FF);
        h = static_cast<int>((size >> 16) & 0x1FF);
        break;
    }
    case 1: w = h = 1; break;
    case 2: w = h = 8; break;
    default: w = h = 16; break;
    }
    GpuDrawState s = make_state(cmd, clut, false);
    if (textured) s.flags |= kDrawTextured;
    if (textured && raw) s.flags |= kDrawRawTexture;
    GpuRenderer* r = g_gpu.renderer;
    if (!r) return;
    if (!s_wide2d) {
        if (r->rect) r->rect(r->ctx, &s, v.x / 16, v.y / 16, w, h, &v);
        return;
    }
    squeezed_rect(r, s, v, w, h, textured);
}

void exec_fill() {
    const uint32_t cmd = g_gpu.words[0];
    const uint32_t pos = g_gpu.words[1];
    const uint32_t size = g_gpu.words[2];
    const uint16_t colour =
        static_cast<uint16_t>(((cmd >> 3) & 31) | (((cmd >> 11) & 31) << 5) | (((cmd >> 19) & 31) << 10));
    // Fills work in steps of 16 pixels: x is rounded down and the width up, so x 5 with width 17
    // fills 32 pixels from column 0. A width of 0 stays 0.
    const int x = static_cast<int>(pos & 0x3F0);
    const int y = static_cast<int>((pos >> 16) & 0x1FF);
    const int w = static_cast<int>(((size & 0x3FF) + 15) & ~15u);
    const int h = static_cast<int>((size >> 16) & 0x1FF);
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) vram_at(x + i, y + j) = colour;
    }
    GpuRenderer* r = g_gpu.renderer;
    if (r && r->fill) r->fill(r->ctx, x, y, w, h, colour);
}

void exec_copy() {
    const uint32_t src = g_gpu.words[1];
    const uint32_t dst = g_gpu.words[2];
    const uint32_t size = g_gpu.words[3];
    const int sx = position_x(src);
    const int sy = position_y(src);
    const int dx = position_x(dst);
    const int dy = position_y(dst);
    const int w = transfer_width(size);
    const int h = transfer_height(size);
    GpuRenderer* r = g_gpu.renderer;
    uint16_t* buf = s_copy_buffer;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) *buf++ = vram_at(sx + i, sy + j);
    }
    const uint16_t set = g_gpu.set_mask ? kPixelMask : 0;
    const bool check = g_gpu.check_mask;
    buf = s_copy_buffer;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            uint16_t& d = vram_at(dx + i, dy + j);
            const uint16_t p = *buf++;
            if (check && (d & kPixelMask)) continue;
            d = p | set;
        }
    }
    // A backend copies on its own picture, under the same mask rules.
    if (r && r->copy) r->copy(r->ctx, sx, sy, dx, dy, w, h);
}

// A transfer's rectangle from its position and size words, nothing moved yet.
void start_transfer(GpuTransfer& t) {
    const uint32_t pos = g_gpu.words[1];
    const uint32_t size = g_gpu.words[2];
    t.x = position_x(pos);
    t.y = position_y(pos);
    t.w = transfer_width(size);
    t.h = transfer_height(size);
    t.index = 0;
    t.active = 1;
}

inline uint16_t& transfer_pixel(const GpuTransfer& t, int32_t i) {
    return vram_at(static_cast<uint32_t>(t.x + i % t.w), static_cast<uint32_t>(t.y + i / t.w));
}

void start_upload() {
    GpuTransfer& t = g_gpu.upload;
    start_transfer(t);
    // Under the check rule the upload skips the pixels whose mask bit is set:
    // g_vram's mask bits must be the backend's, so that the words handed over
    // for the others are the upload's. (The backend keeps the skipped ones.)
    GpuRenderer* r = g_gpu.renderer;
    if (g_gpu.check_mask && r && r->sync_read) r->sync_read(r->ctx, t.x, t.y, t.w, t.h);
}

[[gnu::noinline]] void upload_word(uint32_t word) {
    GpuTransfer& t = g_gpu.upload;
    const int32_t total = t.w * t.h;
    const uint16_t set = g_gpu.set_mask ? kPixelMask : 0;
    const bool check = g_gpu.check_mask;
    for (int half = 0; half < 2; ++half) {
        const int32_t i = t.index;
        uint16_t& d = transfer_pixel(t, i);
        const uint16_t p = static_cast<uint16_t>(word >> (half * 16));
        if (check) s_upload_words[i] = p | set;
        if (!(check && (d & kPixelMask))) d = p | set;
        if (++t.index >= total) {
            // With an odd pixel count the high half of the last word is dropped.
            t.active = 0;
            GpuRenderer* r = g_gpu.renderer;
            s_upload_words_ready = check;
            if (r && r->write) r->write(r->ctx, t.x, t.y, t.w, t.h);
            s_upload_words_ready = false;
            return;
        }
    }
}

void start_download() {
    GpuTransfer& t = g_gpu.download;
    start_transfer(t);
    GpuRenderer* r = g_gpu.renderer;
    if (r && r->sync_read) {
        r->sync_read(r->ctx, t.x, t.y, t.w, t.h);
        // An odd pixel count also gives out the pixel after the last one, at the
        // start of the row below: it must be the backend's too.
        if ((t.w * t.h) & 1) r->sync_read(r->ctx, t.x, (t.y + t.h) & 0x1FF, 1, 1);
    }
}

void exec_environment(uint32_t word) {
    switch (gpu_command_byte(word)) {
    case kGp0DrawMode: g_gpu.draw_mode = static_cast<uint16_t>(word & kModeBits); break;
    case kGp0TextureWindow: g_gpu.texture_window = word & kTextureWindowBits; break;
    case kGp0AreaTopLeft:
        g_gpu.area_x1 = static_cast<int32_t>(word & 0x3FF);
        g_gpu.area_y1 = static_cast<int32_t>((word >> 10) & 0x1FF);
        break;
    case kGp0AreaBottomRight:
        g_gpu.area_x2 = static_cast<int32_t>(word & 0x3FF);
        g_gpu.area_y2 = static_cast<int32_t>((word >> 10) & 0x1FF);
        break;
    case kGp0DrawOffset:
        g_gpu.offset_x = sext11(word);
        g_gpu.offset_y = sext11(word >> 11);
        break;
    case kGp0MaskBits:
        g_gpu.set_mask = word & 1;
        g_gpu.check_mask = (word >> 1) & 1;
        break;
    default: break;
    }
}

void execute() {
    const uint32_t word = g_gpu.words[0];
    switch (gpu_command_class(word)) {
    case kGp0ClassMisc:
        if (gpu_command_byte(word) == kGp0Fill)
            exec_fill();
        else if (gpu_command_byte(word) == kGp0Irq)
            g_gpu.irq_flag = 1;
        break;
    case kGp0ClassPolygon: exec_polygon(); break;
    case kGp0ClassLine: exec_line(); break;
    case kGp0ClassRect: exec_rect(); break;
    case kGp0ClassCopy: exec_copy(); break;
    case kGp0ClassUpload: start_upload(); break;
    case kGp0ClassDownload: start_download(); break;
    default: exec_environment(word); break;
    }
}

int packet_length(uint32_t word) {
    switch (gpu_command_class(word)) {
    case kGp0ClassMisc: return gpu_command_byte(word) == kGp0Fill ? 3 : 1;
    case kGp0ClassPolygon: {
        const int n = (word & kCmdQuad) ? 4 : 3;
        return n * ((word & kCmdTextured) ? 2 : 1) + ((word & kCmdShaded) ? n : 1);
    }
    case kGp0ClassLine: return (word & kCmdShaded) ? 4 : 3;
    case kGp0ClassRect: return 2 + ((word & kCmdTextured) ? 1 : 0) + (((word >> kCmdRectSizeShift) & 3) == 0 ? 1 : 0);
    case kGp0ClassCopy: return 4;
    case kGp0ClassUpload:
    case kGp0ClassDownload: return 3;
    default: return 1;
    }
}

// Every word that is neither pixel data, a polyline word nor part of a packet
// being assembled: it starts a packet.
[[gnu::noinline]] void start_packet(uint32_t word, uint32_t ram_addr) {
    g_gpu.words[0] = word;
    g_gpu.word_addrs[0] = ram_addr;
    if (gpu_command_class(word) == kGp0ClassLine && (word & kCmdPolyline)) {
        g_gpu.word_count = 1;
        g_gpu.words_needed = 0;
        g_gpu.polyline_active = 1;
        g_gpu.line_have_prev = 0;
        g_gpu.line_colour = word;
        g_gpu.line_want_colour = 0;
        return;
    }
    g_gpu.words_needed = packet_length(word);
    if (g_gpu.words_needed == 1) {
        execute();
        return;
    }
    g_gpu.word_count = 1;
}

}  // namespace

void gpu_gp0_word(uint32_t word, uint32_t ram_addr) {
    // The common case first, with nothing else on its way: a word of a packet
    // being assembled.
    if (!g_gpu.upload.active && !g_gpu.polyline_active && g_gpu.word_count > 0) {
        g_gpu.words[g_gpu.word_count] = word;
        g_gpu.word_addrs[g_gpu.word_count] = ram_addr;
        if (++g_gpu.word_count < g_gpu.words_needed) return;
        g_gpu.word_count = 0;
        execute();
        return;
    }
    if (g_gpu.upload.active) {
        upload_word(word);
        return;
    }
    if (g_gpu.polyline_active) {
        polyline_word(word, ram_addr);
        return;
    }
    start_packet(word, ram_addr);
}

uint32_t gpu_gp0_read() {
    GpuTransfer& t = g_gpu.download;
    if (!t.active) return 0;
    const int32_t i = t.index;
    const uint32_t lo = transfer_pixel(t, i);
    const uint32_t hi = transfer_pixel(t, i + 1);
    t.index = i + 2;
    if (t.index >= t.w * t.h) t.active = 0;
    return lo | (hi << 16);
}

void gpu_gp0_reset() {
    g_gpu.word_count = 0;
    g_gpu.words_needed = 0;
    g_gpu.polyline_active = 0;
    g_gpu.upload.active = 0;
    g_gpu.download.active = 0;
    g_gpu.line_have_prev = 0;
    g_gpu.line_want_colour = 0;
}

const uint16_t* gpu_upload_words() { return s_upload_words_ready ? s_upload_words : nullptr; }

void gpu_set_precise_lookup(PreciseLookupFunc fn) { s_precise = fn; }

// With null, rectangles go to the backend's rect callback again.
void gpu_set_widescreen_2d(VertexFromGteFunc fn) { s_wide2d = fn; }
