// The Vulkan renderer against the software rasteriser: one table of GP0 streams
// (every primitive kind, texture depth, CLUT, texture window, blend mode, mask
// rule and dither), each drawn over the same video memory by both and compared
// word for word after a sync, at scales 1, 2 and 4 with whole-pixel vertices.
// Flat primitives, rectangles, lines, fills, copies and uploads must come out
// identical. Gouraud and textured triangles interpolate in floating point on
// the device and in exact integers on the CPU: a pixel whose colour or texture
// coordinate lies a hair from a whole step may land on the other side. So they
// may differ in at most one pixel in kTriangleBound of what the case draws: a
// Gouraud pixel by one step of a 5-bit channel, a textured pixel by one texel
// (shown with a texture that holds its own coordinates), whatever that texel
// then looks like.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gpu/gp0.h"
#include "gpu/gpu.h"
#include "gpu/soft_renderer.h"
#include "gpu/vk_renderer.h"
#include "tests/gpu/vulkan/vk_fixture.h"

namespace {

// One pixel in this many may be one step off in a Gouraud or textured case
// (see the top of the file; the worst the table shows is one in 900).
constexpr size_t kTriangleBound = 200;

uint32_t xy(int x, int y) { return (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16); }

// GP0 E1 with drawing to the display area allowed.
uint32_t mode(int page_x, int page_y, int depth, int blend = 0, bool dither = false) {
    return 0xE1000400u | static_cast<uint32_t>(page_x | page_y << 4 | blend << 5 | depth << 7) | (dither ? 0x200u : 0);
}
// The texture-page attribute of a polygon's second texture word.
uint32_t tpage(int page_x, int page_y, int depth, int blend = 0) {
    return static_cast<uint32_t>(page_x | page_y << 4 | blend << 5 | depth << 7) << 16;
}
uint32_t clut(int x, int y) { return static_cast<uint32_t>((x / 16) | (y << 6)) << 16; }
uint32_t uv(int u, int v) { return static_cast<uint32_t>(u | v << 8); }

// Where the prelude puts things: the drawing tests in x 0-511, y 0-255 over a
// noisy background with some mask bits; texture pages in the lower half.
constexpr int kPage4 = 8;    // x 512, 64 words
constexpr int kPage8 = 9;    // x 576, 128 words
constexpr int kPage15 = 12;  // x 768, 256 words
// In the upper half, x 768-1023, y 0-127: a 15-bit texture whose texel (u, v)
// is u | v << 8.
constexpr int kPageCoords = 12;
const uint32_t kClut4 = clut(0, 500);
const uint32_t kClut4b = clut(80, 504);
const uint32_t kClut8 = clut(0, 502);

struct Rng {
    uint32_t s;
    uint32_t next() {
        s = s * 1103515245u + 12345u;
        return s >> 8;
    }
    int in(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// The whole of video memory, uploaded first by every case.
std::vector<uint16_t> prelude_vram() {
    std::vector<uint16_t> v(kVramPixels);
    Rng rng{12345};
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 1024; ++x) {
            uint16_t p = static_cast<uint16_t>(rng.next() & 0x7FFF);
            if (y < 256 && x < 512) {
                // A smooth background with noise in its low bits, mask bits in
                // a few cells.
                const int r = (x / 8) & 31, g = (y / 8) & 31, b = ((x + y) / 16) & 31;
                p = static_cast<uint16_t>((r ^ (rng.next() & 3)) | (g << 5) | (b << 10));
                if (((x / 16) + (y / 16)) % 5 == 0) p |= 0x8000;
            } else if (y < 128 && x >= 768) {
                p = static_cast<uint16_t>((x - 768) | (y << 8));
            } else if (y >= 256 && x >= 512) {
                // Texels: some transparent, some with bit 15.
                const uint32_t k = rng.next();
                if (k % 13 == 0) p = 0;
                if (k % 4 == 1) p |= 0x8000;
            } else if (y >= 500 && x < 256) {
                // CLUTs: entry 0 transparent, a quarter semi-transparent.
                if (x % 16 == 0) p = 0;
                if (x % 4 == 3) p |= 0x8000;
            }
            v[y * 1024 + x] = p;
        }
    }
    return v;
}

struct Stream {
    std::vector<uint32_t> words;
    std::vector<uint32_t> addrs;  // RAM address per word when sent as DMA, else empty
    void add(std::initializer_list<uint32_t> w) { words.insert(words.end(), w.begin(), w.end()); }
};

enum class Expect {
    identical,
    gouraud,      // a few pixels one step off
    textured,     // a few pixels off
    coordinates,  // a few pixels one texel off in the coordinate texture
};

struct Case {
    const char* name;
    Expect expect;
    std::function<void(Stream&)> build;
};

// Precise positions for the sub-pixel case, by RAM address: the position in
// 1/16 pixel the lookup answers for the word at that address.
std::map<uint32_t, std::pair<int32_t, int32_t>> s_precise;
int precise_lookup(uint32_t addr, uint32_t, int32_t* x16, int32_t* y16) {
    const auto it = s_precise.find(addr);
    if (it == s_precise.end()) return 0;
    *x16 = it->second.first;
    *y16 = it->second.second;
    return 1;
}

void env(Stream& s) {
    s.add({0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE5000000, 0xE6000000, 0xE2000000, mode(0, 0, 0)});
}

// Random triangles over the drawing area, n of them, made by one packet maker.
void random_tris(Stream& s, uint32_t seed, int n, const std::function<void(Stream&, Rng&, const int*)>& packet) {
    Rng rng{seed};
    for (int i = 0; i < n; ++i) {
        const int x = rng.in(440), y = rng.in(190);
        const int p[6] = {x + rng.in(70), y + rng.in(65), x + rng.in(70),
                          y + rng.in(65), x + rng.in(70), y + rng.in(65)};
        packet(s, rng, p);
    }
}

uint32_t colour(Rng& rng) { return rng.next() & 0xFFFFFF; }

std::vector<Case> cases() {
    std::vector<Case> c;
    const auto identical = Expect::identical;

    c.push_back({"flat triangles in both windings, slivers and a quad", identical, [](Stream& s) {
                     s.add({0x200000F0, xy(8, 8), xy(120, 20), xy(30, 100)});
                     s.add({0x2000F000, xy(200, 10), xy(150, 90), xy(260, 60)});
                     s.add({0x20F00000, xy(300, 10), xy(301, 200), xy(302, 11)});
                     s.add({0x20808080, xy(10, 120), xy(500, 121), xy(10, 122)});
                     s.add({0x204080C0, xy(400, 100), xy(400, 100), xy(450, 150)});  // degenerate
                     s.add({0x2800FFFF, xy(320, 120), xy(480, 130), xy(330, 240), xy(470, 250)});
                     s.add({0x20FF00FF, xy(0, 255), xy(511, 0), xy(511, 255)});
                     s.add({0x20123456, xy(40, 200), xy(90, 130), xy(140, 200)});  // shares an edge below
                     s.add({0x20654321, xy(40, 200), xy(140, 200), xy(90, 250)});
                 }});
    c.push_back({"flat triangles and rectangles with a drawing offset and a clip area", identical, [](Stream& s) {
                     s.add({0xE3000000 | (40u << 10) | 50u, 0xE4000000 | (200u << 10) | 300u});
                     s.add({0xE5000000 | 30u | (20u << 11)});
                     s.add({0x200000FF, xy(0, 0), xy(400, 30), xy(60, 300)});
                     s.add({0x6000FF00, xy(250, 150), xy(100, 100)});
                     s.add({0xE5000000 | (0x7ECu & 0x7FF) | ((0x7F6u & 0x7FF) << 11)});  // offset (-20, -10)
                     s.add({0x20FF0000, xy(60, 40), xy(120, 50), xy(70, 130)});
                     s.add({0x60FFFF00, xy(65, 45), xy(30, 30)});
                     s.add({0x40FFFFFF, xy(60, 45), xy(400, 300)});
                 }});
    c.push_back({"flat semi-transparent triangles in the four modes, overlapping", identical, [](Stream& s) {
                     for (int m = 0; m < 4; ++m) {
                         s.add({mode(0, 0, 0, m)});
                         const int x = 10 + m * 120;
                         s.add({0x22C08040, xy(x, 10), xy(x + 100, 30), xy(x + 20, 120)});
                         s.add({0x2240C0F0, xy(x + 10, 60), xy(x + 110, 50), xy(x + 60, 200)});
                         s.add({0x2A3060FF, xy(x, 150), xy(x + 100, 150), xy(x, 250), xy(x + 100, 250)});
                     }
                 }});
    c.push_back({"mask bits: set, then checked, by opaque and semi-transparent triangles", identical, [](Stream& s) {
                     s.add({0xE6000001, 0x2000FF00, xy(10, 10), xy(200, 20), xy(30, 200)});
                     s.add({0xE6000002, 0x20FF0000, xy(0, 0), xy(300, 100), xy(50, 250)});
                     s.add({0xE6000003, mode(0, 0, 0, 1), 0x220000FF, xy(100, 30), xy(400, 60), xy(150, 240)});
                     s.add({0xE6000002, 0x2A808080, xy(300, 0), xy(511, 0), xy(300, 255), xy(511, 255)});
                 }});
    c.push_back({"rectangles of every size, partly clipped", identical, [](Stream& s) {
                     s.add({0x60FF8040, xy(10, 10), xy(100, 50)});
                     s.add({0x6040FF80, xy(20, 70), xy(0, 40)});  // no width
                     for (int i = 0; i < 16; ++i) s.add({0x68FFFFFF, xy(130 + 3 * i, 10 + (i & 3))});
                     s.add({0x7000FF00, xy(130, 30)});
                     s.add({0x78FF0000, xy(150, 30)});
                     s.add({0x60123456, xy(480, 200), xy(100, 100)});  // past the drawing tests' area
                     s.add({0xE3000000 | (100u << 10) | 200u, 0xE4000000 | (180u << 10) | 280u});
                     s.add({0x608040FF, xy(180, 90), xy(120, 120)});
                     s.add({0x78FFFF00, xy(272, 176)});
                 }});
    c.push_back({"semi-transparent rectangles in the four modes, overlapping", identical, [](Stream& s) {
                     for (int m = 0; m < 4; ++m) {
                         s.add({mode(0, 0, 0, m)});
                         const int x = 10 + m * 120;
                         s.add({0x6280C0FF, xy(x, 20), xy(80, 80)});
                         s.add({0x62FF4020, xy(x + 30, 50), xy(80, 80)});
                         s.add({0x7AFFFFFF, xy(x + 60, 150)});
                         s.add({0x6A20FF20, xy(x + 5, 200)});
                     }
                 }});
    c.push_back({"4-bit textured rectangles: modulated, raw, two CLUTs, every size", identical, [](Stream& s) {
                     s.add({mode(kPage4, 1, 0)});
                     s.add({0x64808080, xy(10, 10), kClut4 | uv(0, 0), xy(120, 100)});
                     s.add({0x65000000, xy(140, 10), kClut4b | uv(37, 19), xy(120, 100)});
                     s.add({0x6440C0FF, xy(270, 10), kClut4 | uv(100, 50), xy(120, 100)});
                     s.add({0x7C808080, xy(10, 130), kClut4 | uv(3, 7)});
                     s.add({0x74808080, xy(40, 130), kClut4b | uv(250, 250)});
                     s.add({0x6C808080, xy(60, 130), kClut4 | uv(1, 1)});
                     s.add({0x64FFFFFF, xy(100, 130), kClut4 | uv(200, 180), xy(120, 120)});  // wraps past 255
                 }});
    c.push_back({"8-bit and 15-bit textured rectangles with texture windows", identical, [](Stream& s) {
                     s.add({mode(kPage8, 1, 1)});
                     s.add({0x64808080, xy(10, 10), kClut8 | uv(0, 0), xy(120, 100)});
                     s.add({0x65000000, xy(140, 10), kClut8 | uv(60, 30), xy(100, 100)});
                     s.add({mode(kPage15, 1, 2)});
                     s.add({0x64A0C060, xy(250, 10), uv(10, 10), xy(120, 100)});
                     s.add({0xE2000000 | 3u | (3u << 5) | (1u << 10) | (2u << 15)});  // 32-texel window
                     s.add({0x65000000, xy(10, 130), uv(0, 0), xy(120, 120)});
                     s.add({mode(kPage4, 1, 0)});
                     s.add({0xE2000000 | 30u | (1u << 5) | (5u << 10) | (7u << 15)});
                     s.add({0x64808080, xy(140, 130), kClut4 | uv(0, 0), xy(120, 120)});
                 }});
    c.push_back({"semi-transparent textured rectangles in the four modes", identical, [](Stream& s) {
                     for (int m = 0; m < 4; ++m) {
                         const int x = 10 + m * 120;
                         s.add({mode(kPage4, 1, 0, m)});
                         s.add({0x66808080, xy(x, 10), kClut4 | uv(m * 20, 0), xy(100, 70)});
                         s.add({0x67000000, xy(x + 20, 40), kClut4b | uv(0, m * 30), xy(100, 70)});
                         s.add({mode(kPage15, 1, 2, m)});
                         s.add({0x66C08040, xy(x, 130), uv(m * 10, 5), xy(100, 110)});
                     }
                 }});
    c.push_back(
        {"many semi-transparent sprites and quads that do not overlap, then ones that do", identical, [](Stream& s) {
             // More than one draw's worth of boxes; every fourth a
             // textured sprite with its own semi-transparent texels.
             for (int i = 0; i < 300; ++i) {
                 const int x = (i % 32) * 16, y = (i / 32) * 16;
                 s.add({mode(kPage4, 1, 0, i % 4)});
                 if (i % 4 == 3) {
                     s.add({0x7E808080, xy(x, y), kClut4 | uv(i, i * 3)});
                 } else if (i % 4 == 2) {
                     s.add({0x2A000000u | static_cast<uint32_t>(i * 0x30507), xy(x, y), xy(x + 14, y), xy(x, y + 14),
                            xy(x + 14, y + 14)});
                 } else {
                     s.add({0x6A000000u | static_cast<uint32_t>(i * 0x70503), xy(x + 4, y + 4)});
                     s.add({0x22FFFFFF, xy(x, y), xy(x + 12, y + 2), xy(x + 2, y + 13)});
                 }
             }
             for (int i = 0; i < 40; ++i) s.add({0x62204080, xy(5 * i, 150 + i), xy(60, 30)});
         }});
    c.push_back(
        {"masked rectangles: set mask, check mask, semi-transparent over masked cells", identical, [](Stream& s) {
             s.add({0xE6000001, 0x60FF00FF, xy(10, 10), xy(100, 100)});
             s.add({0xE6000002, 0x6000FFFF, xy(50, 50), xy(200, 150)});
             s.add({mode(kPage4, 1, 0, 2), 0x66808080, xy(200, 10), kClut4 | uv(0, 0), xy(150, 150)});
             s.add({0xE6000003, 0x62FFFFFF, xy(300, 100), xy(150, 150)});
         }});
    c.push_back({"textures drawn just before they are read: pages and CLUT", identical, [](Stream& s) {
                     s.add({0x60FF00FF, xy(768, 256), xy(64, 64)});
                     s.add({0x20FFFF00, xy(800, 280), xy(1000, 300), xy(850, 400)});
                     s.add({0x0200FF00, xy(0, 500), xy(16, 1)});  // the 4-bit CLUT
                     s.add({mode(kPage15, 1, 2)});
                     s.add({0x65000000, xy(10, 10), uv(0, 0), xy(250, 150)});
                     s.add({mode(kPage4, 1, 0)});
                     s.add({0x65000000, xy(270, 10), kClut4 | uv(0, 0), xy(100, 100)});
                     s.add({0x60FFFFFF, xy(20, 20), xy(10, 10)});  // into what was just drawn
                     s.add({0x80000000, xy(10, 10), xy(768, 300), xy(100, 100)});
                     s.add({mode(kPage15, 1, 2)});
                     s.add({0x65000000, xy(300, 150), uv(0, 40), xy(150, 100)});
                 }});
    c.push_back({"lines in every direction, flat and shaded", identical, [](Stream& s) {
                     const int ends[][4] = {{100, 100, 200, 110}, {100, 100, 110, 200}, {100, 100, 0, 90},
                                            {100, 100, 90, 0},    {100, 100, 200, 0},   {100, 100, 3, 197},
                                            {300, 50, 300, 50},   {250, 10, 500, 250},  {500, 10, 250, 250},
                                            {0, 255, 511, 254}};
                     Rng rng{5};
                     for (const auto& e : ends) {
                         s.add({0x40000000 | colour(rng), xy(e[0], e[1]), xy(e[2], e[3])});
                         s.add({0x50000000 | colour(rng), xy(e[0] + 3, e[1] + 2), colour(rng), xy(e[2] + 3, e[3] + 2)});
                     }
                 }});
    c.push_back(
        {"dithered shaded lines, semi-transparent lines in the four modes, polylines", identical, [](Stream& s) {
             s.add({mode(0, 0, 0, 0, true)});
             for (int i = 0; i < 8; ++i) s.add({0x50FF8000, xy(10, 10 + 3 * i), 0x0000FF80, xy(250, 40 + 5 * i)});
             for (int m = 0; m < 4; ++m) {
                 s.add({mode(0, 0, 0, m)});
                 for (int i = 0; i < 4; ++i) s.add({0x4280C0FF, xy(10 + 60 * m, 100), xy(60 + 60 * m + i, 250)});
                 s.add({0x52FF0000, xy(300 + 50 * m, 100), 0x000000FF, xy(260 + 50 * m, 250)});
             }
             s.add({0x4800FFFF, xy(260, 10), xy(280, 80), xy(300, 10), xy(320, 80), xy(340, 10), 0x55555555});
             s.add({0x58FF0000, xy(360, 10), 0x0000FF00, xy(400, 80), 0x000000FF, xy(500, 20), 0x50005000});
             s.add({0x4A808080, xy(350, 30), xy(500, 60), xy(360, 90), 0x55555555});
         }});
    c.push_back({"fills, at the edges of video memory too", identical, [](Stream& s) {
                     s.add({0x02FF8040, xy(10, 10), xy(100, 50)});
                     s.add({0x0240FF80, xy(0x13, 80), xy(17, 9)});               // x down to 16, width up to 32
                     s.add({0x02808080, xy(1008, 500), xy(32, 24)});             // wraps both ways
                     s.add({0x02FFFFFF, xy(200, 10), xy(0, 40)});                // nothing
                     s.add({0xE6000002, 0x020000FF, xy(300, 0), xy(100, 100)});  // no mask rule for fills
                 }});
    c.push_back({"copies: overlapping, wrapping, and under both mask rules", identical, [](Stream& s) {
                     s.add({0x80000000, xy(10, 10), xy(20, 15), xy(100, 80)});
                     s.add({0x80000000, xy(200, 100), xy(190, 95), xy(100, 80)});
                     s.add({0x80000000, xy(1000, 500), xy(300, 200), xy(60, 40)});
                     s.add({0x80000000, xy(0, 0), xy(1000, 490), xy(50, 50)});
                     s.add({0xE6000001, 0x80000000, xy(20, 150), xy(120, 150), xy(80, 60)});
                     s.add({0xE6000002, 0x80000000, xy(0, 0), xy(400, 100), xy(100, 150)});
                     s.add({0xE6000000});
                     s.add({0x6000FF00, xy(400, 200), xy(20, 20), 0x80000000, xy(400, 200), xy(410, 210), xy(20, 20)});
                 }});
    c.push_back({"uploads, plain, with set mask and with check mask", identical, [](Stream& s) {
                     Rng rng{99};
                     auto upload = [&](int x, int y, int w, int h) {
                         s.add({0xA0000000, xy(x, y), xy(w, h)});
                         for (int i = 0; i < (w * h + 1) / 2; ++i) s.words.push_back(rng.next() & 0x7FFF7FFF);
                     };
                     upload(10, 10, 50, 30);
                     s.add({0xE6000001});
                     upload(100, 10, 33, 17);
                     s.add({0xE6000002});
                     upload(0, 0, 200, 100);
                     s.add({0xE6000000});
                     upload(1000, 500, 40, 20);  // wraps
                 }});
    c.push_back({"uploads between draws: CLUTs and texture patches rewritten between the sprites that use them",
                 Expect::textured, [](Stream& s) {
                     Rng rng{77};
                     auto upload = [&](int x, int y, int w, int h) {
                         s.add({0xA0000000, xy(x, y), xy(w, h)});
                         for (int i = 0; i < (w * h + 1) / 2; ++i) s.words.push_back(rng.next() & 0x7FFF7FFF);
                     };
                     s.add({mode(kPage4, 1, 0)});
                     for (int i = 0; i < 24; ++i) {
                         const int slot = i % 3;  // three CLUT slots, each rewritten
                         upload(slot * 16, 504, 16, 1);
                         s.add({0x7C808080, xy((i % 8) * 40, (i / 8) * 40), clut(slot * 16, 504) | uv(i * 9, i * 5)});
                         s.add({0x66808080, xy((i % 8) * 40 + 8, (i / 8) * 40 + 8), clut(slot * 16, 504) | uv(i, i),
                                xy(24, 24)});
                     }
                     // A texture patch, then semi-transparent quads over one another
                     // reading it, then the patch again.
                     s.add({mode(kPage15, 1, 2, 1)});
                     for (int k = 0; k < 3; ++k) {
                         upload(768 + k * 8, 256 + k * 8, 32, 32);
                         for (int q = 0; q < 6; ++q) {
                             const int x = 20 + q * 14 + k * 130, y = 140 + q * 9;
                             s.add({0x2E808080, xy(x, y), uv(k * 8, k * 8), xy(x + 50, y + 3),
                                    tpage(kPage15, 1, 2, q % 4) | uv(k * 8 + 31, k * 8), xy(x - 2, y + 48),
                                    uv(k * 8, k * 8 + 31), xy(x + 49, y + 52), uv(k * 8 + 31, k * 8 + 31)});
                         }
                     }
                 }});
    c.push_back({"sub-pixel vertices from the precise lookup", identical, [](Stream& s) {
                     // Every word sent as DMA; the vertex words at these
                     // addresses get these precise positions (1/16 pixel).
                     s_precise.clear();
                     const std::pair<int32_t, int32_t> pos[] = {{135, 87},   {1901, 333},  {402, 2999},
                                                                {2000, 100}, {3001, 1507}, {1515, 2890},
                                                                {500, 3500}, {4501, 3201}, {2601, 3900}};
                     uint32_t addr = 0x1000;
                     for (int t = 0; t < 3; ++t) {
                         s.words.push_back(0x20000000u | static_cast<uint32_t>(0x3050F0 + t * 0x402010));
                         s.addrs.push_back(addr);
                         addr += 4;
                         for (int k = 0; k < 3; ++k) {
                             s_precise[addr] = pos[t * 3 + k];
                             s.words.push_back(xy(pos[t * 3 + k].first / 16, pos[t * 3 + k].second / 16));
                             s.addrs.push_back(addr);
                             addr += 4;
                         }
                     }
                 }});

    c.push_back({"Gouraud triangles and quads", Expect::gouraud, [](Stream& s) {
                     s.add({0x30FF0000, xy(10, 10), 0x0000FF00, xy(200, 30), 0x000000FF, xy(40, 240)});
                     s.add({0x38FFFFFF, xy(250, 10), 0x00000000, xy(500, 20), 0x00FF8040, xy(260, 240), 0x004080FF,
                            xy(490, 250)});
                     random_tris(s, 1, 40, [](Stream& st, Rng& rng, const int* p) {
                         st.add({0x30000000 | colour(rng), xy(p[0], p[1]), colour(rng), xy(p[2], p[3]), colour(rng),
                                 xy(p[4], p[5])});
                     });
                 }});
    c.push_back({"dithered Gouraud triangles", Expect::gouraud, [](Stream& s) {
                     s.add({mode(0, 0, 0, 0, true)});
                     s.add({0x30FF0000, xy(10, 10), 0x0000FF00, xy(200, 30), 0x000000FF, xy(40, 240)});
                     s.add({0x38202020, xy(250, 10), 0x00404040, xy(500, 20), 0x00606060, xy(260, 240), 0x00808080,
                            xy(490, 250)});
                     random_tris(s, 2, 40, [](Stream& st, Rng& rng, const int* p) {
                         st.add({0x30000000 | colour(rng), xy(p[0], p[1]), colour(rng), xy(p[2], p[3]), colour(rng),
                                 xy(p[4], p[5])});
                     });
                 }});
    c.push_back({"semi-transparent Gouraud triangles in the four modes", Expect::gouraud, [](Stream& s) {
                     random_tris(s, 3, 60, [](Stream& st, Rng& rng, const int* p) {
                         st.add({mode(0, 0, 0, rng.in(4), rng.in(2) == 1)});
                         st.add({0x32000000 | colour(rng), xy(p[0], p[1]), colour(rng), xy(p[2], p[3]), colour(rng),
                                 xy(p[4], p[5])});
                     });
                 }});
    c.push_back({"4-bit textured triangles: flat, raw, shaded and dithered, quads", Expect::textured, [](Stream& s) {
                     s.add({0x2C808080, xy(10, 10), kClut4 | uv(0, 0), xy(120, 10), tpage(kPage4, 1, 0) | uv(255, 0),
                            xy(10, 120), uv(0, 255), xy(120, 120), uv(255, 255)});
                     s.add({0x25000000, xy(140, 10), kClut4b | uv(10, 10), xy(260, 40),
                            tpage(kPage4, 1, 0) | uv(90, 20), xy(160, 130), uv(30, 100)});
                     s.add({mode(kPage4, 1, 0, 0, true)});
                     random_tris(s, 4, 40, [](Stream& st, Rng& rng, const int* p) {
                         const uint32_t raw = rng.in(3) == 0 ? 0x01000000 : 0;
                         st.add({0x34000000 | raw | colour(rng), xy(p[0], p[1]), kClut4 | uv(rng.in(256), rng.in(256)),
                                 colour(rng), xy(p[2], p[3]), tpage(kPage4, 1, 0) | uv(rng.in(256), rng.in(256)),
                                 colour(rng), xy(p[4], p[5]), uv(rng.in(256), rng.in(256))});
                     });
                 }});
    c.push_back({"8-bit and 15-bit textured triangles with texture windows", Expect::textured, [](Stream& s) {
                     s.add({0xE2000000 | 7u | (3u << 5) | (2u << 10) | (1u << 15)});
                     random_tris(s, 5, 30, [](Stream& st, Rng& rng, const int* p) {
                         st.add({0x24000000 | colour(rng), xy(p[0], p[1]), kClut8 | uv(rng.in(256), rng.in(256)),
                                 xy(p[2], p[3]), tpage(kPage8, 1, 1) | uv(rng.in(256), rng.in(256)), xy(p[4], p[5]),
                                 uv(rng.in(256), rng.in(256))});
                     });
                     s.add({0xE2000000});
                     random_tris(s, 6, 30, [](Stream& st, Rng& rng, const int* p) {
                         st.add({0x2D000000, xy(p[0], p[1]), uv(rng.in(256), rng.in(256)), xy(p[2], p[3]),
                                 tpage(kPage15, 1, 2) | uv(rng.in(256), rng.in(256)), xy(p[4], p[5]),
                                 uv(rng.in(256), rng.in(256)), xy(p[4] + 20, p[5] - 10), uv(rng.in(256), rng.in(256))});
                     });
                 }});
    c.push_back(
        {"semi-transparent textured triangles in the four modes, with the mask rules", Expect::textured, [](Stream& s) {
             random_tris(s, 7, 60, [](Stream& st, Rng& rng, const int* p) {
                 const int m = rng.in(4);
                 const int depth = rng.in(3);
                 const int page = depth == 0 ? kPage4 : depth == 1 ? kPage8 : kPage15;
                 const uint32_t cl = depth == 1 ? kClut8 : kClut4;
                 st.add({0xE6000000u | static_cast<uint32_t>(rng.in(4))});
                 st.add({0x36000000 | colour(rng), xy(p[0], p[1]), cl | uv(rng.in(256), rng.in(256)), colour(rng),
                         xy(p[2], p[3]), tpage(page, 1, depth, m) | uv(rng.in(256), rng.in(256)), colour(rng),
                         xy(p[4], p[5]), uv(rng.in(256), rng.in(256))});
             });
         }});
    c.push_back({"raw triangles over a texture of their own coordinates", Expect::coordinates, [](Stream& s) {
                     random_tris(s, 8, 60, [](Stream& st, Rng& rng, const int* p) {
                         auto t = [&] { return uv(1 + rng.in(254), 1 + rng.in(126)); };
                         st.add({0x25000000, xy(p[0], p[1]), t(), xy(p[2], p[3]), tpage(kPageCoords, 0, 2) | t(),
                                 xy(p[4], p[5]), t()});
                     });
                 }});
    return c;
}

struct Comparison {
    size_t drawn = 0;     // words the software picture changed
    size_t differ = 0;    // words the two pictures disagree on
    int worst = 0;        // largest channel difference in 5-bit steps; 32 for a mask bit
    int worst_texel = 0;  // largest u or v difference, read as coordinates
    std::string first;    // the first few differences
};

Comparison compare(const std::vector<uint16_t>& got, const std::vector<uint16_t>& want,
                   const std::vector<uint16_t>& before) {
    Comparison c;
    for (size_t i = 0; i < got.size(); ++i) {
        if (want[i] != before[i]) ++c.drawn;
        if (got[i] == want[i]) continue;
        ++c.differ;
        int d = ((got[i] ^ want[i]) & 0x8000) ? 32 : 0;
        for (int sh = 0; sh < 15; sh += 5) d = std::max(d, std::abs(((got[i] >> sh) & 31) - ((want[i] >> sh) & 31)));
        c.worst = std::max(c.worst, d);
        const int du = std::abs((got[i] & 255) - (want[i] & 255)),
                  dv = std::abs(((got[i] >> 8) & 127) - ((want[i] >> 8) & 127));
        c.worst_texel = std::max({c.worst_texel, du, dv});
        if (c.differ <= 6) {
            char line[96];
            std::snprintf(line, sizeof line, "  (%zu, %zu): 0x%04X, want 0x%04X\n", i % 1024, i / 1024, got[i],
                          want[i]);
            c.first += line;
        }
    }
    return c;
}

// Everything a case draws, on the bound renderer, then all of video memory as
// the renderer has it.
std::vector<uint16_t> draw(GpuRenderer* r, const Case& k, const std::vector<uint16_t>& prelude,
                           const std::function<void()>& before_sync = {}) {
    gpu_init(r);
    gpu_gp0_write(0xA0000000);
    gpu_gp0_write(0);
    gpu_gp0_write(0);  // 1024 x 512
    for (int i = 0; i < kVramPixels; i += 2) gpu_gp0_write(prelude[i] | static_cast<uint32_t>(prelude[i + 1]) << 16);
    Stream s;
    env(s);
    const size_t env_words = s.words.size();
    k.build(s);
    gpu_set_precise_lookup(s.addrs.empty() ? nullptr : precise_lookup);
    for (size_t i = 0; i < s.words.size(); ++i) {
        if (s.addrs.empty() || i < env_words) {
            gpu_gp0_write(s.words[i]);
        } else {
            gpu_gp0_write_from(s.words[i], s.addrs[i - env_words]);
        }
    }
    gpu_set_precise_lookup(nullptr);
    if (before_sync) before_sync();
    gpu_sync_vram(0, 0, 1024, 512);
    return std::vector<uint16_t>(g_vram, g_vram + kVramPixels);
}

GpuRenderer* software() {
    static GpuRenderer* r = soft_renderer_create(g_vram);
    return r;
}

class VkDraw : public vk_test::VkTest, public ::testing::WithParamInterface<int> {
protected:
    GpuRenderer* vk = nullptr;
    void SetUp() override {
        VkTest::SetUp();
        vk = vk_renderer_create(g_vram, GetParam(), 0);
    }
    void TearDown() override {
        gpu_init(nullptr);
        vk_renderer_destroy(vk);
        VkTest::TearDown();
    }
};

TEST_P(VkDraw, MatchesTheSoftwareRasteriser) {
    if (!vk) return no_context();
    const std::vector<uint16_t> prelude = prelude_vram();
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        const std::vector<uint16_t> want = draw(software(), k, prelude);
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<uint16_t> got = draw(vk, k, prelude);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const Comparison c = compare(got, want, prelude);
        std::printf("[x%d] %-85s drawn %6zu differ %4zu worst %d %.0f ms\n", GetParam(), k.name, c.drawn, c.differ,
                    c.worst, ms);
        EXPECT_GT(c.drawn, 0u);
        if (k.expect == Expect::identical) {
            EXPECT_EQ(c.differ, 0u) << c.first;
            continue;
        }
        EXPECT_LE(c.differ * kTriangleBound, c.drawn) << c.first;
        if (k.expect == Expect::gouraud) {
            EXPECT_LE(c.worst, 1) << c.first;
        }
        if (k.expect == Expect::coordinates) {
            EXPECT_LE(c.worst_texel, 1) << c.first;
        }
    }
}

// Rectangle and line pixels have their corners on whole pixels. Were those
// corners on sample points, the device's tie rule would decide the edge pixels
// (and moving the corners by a hair would change them); they are not, so the
// picture stays the software rasteriser's when every vertex moves by 1/64 of a
// pixel, either way along either axis.
TEST_P(VkDraw, RectangleAndLineEdgesStayWhenTheirCornersMoveAHair) {
    if (!vk) return no_context();
    auto* r = static_cast<VulkanRenderer*>(vk->ctx);
    const Case k{
        "rectangles, sprites and lines", Expect::identical, [](Stream& s) {
            s.add({0x60FF8040, xy(10, 10), xy(100, 50), 0x68FFFFFF, xy(130, 10), 0x7000FF00, xy(150, 10)});
            s.add({mode(kPage4, 1, 0), 0x64808080, xy(10, 80), kClut4 | uv(0, 0), xy(120, 100)});
            s.add({mode(kPage15, 1, 2), 0x65000000, xy(140, 80), uv(7, 9), xy(100, 100)});
            s.add({0x62204080, xy(300, 10), xy(60, 30)});
            s.add({0x40FFFFFF, xy(300, 100), xy(500, 130), 0x5000FF00, xy(400, 100), 0x00FF0000, xy(380, 250)});
            s.add({0x42808080, xy(300, 240), xy(500, 200)});
        }};
    const std::vector<uint16_t> prelude = prelude_vram();
    const std::vector<uint16_t> want = draw(software(), k, prelude);
    const float e = 1.0f / 64;
    const float shifts[4][2] = {{e, 0}, {-e, 0}, {0, e}, {0, -e}};
    for (const auto& d : shifts) {
        SCOPED_TRACE(std::to_string(d[0]) + ", " + std::to_string(d[1]));
        uint64_t submits = 0;
        const std::vector<uint16_t> got = draw(vk, k, prelude, [&] {
            // The device reads the vertices when the work is submitted, so every
            // draw since the last submit moves.
            ASSERT_GT(r->batch.count, 0u);
            for (uint32_t i = 0; i < r->batch.count; ++i) {
                r->batch.vertices[i].pos[0] += d[0];
                r->batch.vertices[i].pos[1] += d[1];
            }
            submits = r->context.submits;
        });
        EXPECT_EQ(r->context.submits, submits + 1) << "the shifted vertices were not the ones drawn";
        const Comparison c = compare(got, want, prelude);
        EXPECT_EQ(c.differ, 0u) << c.first;
    }
}

// At scale s with whole-pixel vertices the top-left sample of every s x s block
// stands exactly where the 1x pixel's does, and the read-back takes that sample:
// the picture read back equals the 1x picture, Gouraud and textured triangles
// included.
// The scales above 1x, each read back against the 1x picture.
class VkDrawScaled : public VkDraw {};

TEST_P(VkDrawScaled, ScaledPictureReadBackEqualsThe1xPicture) {
    if (!vk) return no_context();
    GpuRenderer* one = vk_renderer_create(g_vram, 1, 0);
    ASSERT_NE(one, nullptr);
    const std::vector<uint16_t> prelude = prelude_vram();
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        const std::vector<uint16_t> want = draw(one, k, prelude);
        const std::vector<uint16_t> got = draw(vk, k, prelude);
        const Comparison c = compare(got, want, prelude);
        EXPECT_EQ(c.differ, 0u) << c.first;
    }
    gpu_init(nullptr);
    vk_renderer_destroy(one);
}

INSTANTIATE_TEST_SUITE_P(Scales, VkDraw, ::testing::Values(1, 2, 4),
                         [](const ::testing::TestParamInfo<int>& i) { return "x" + std::to_string(i.param); });
INSTANTIATE_TEST_SUITE_P(Scales, VkDrawScaled, ::testing::Values(2, 4),
                         [](const ::testing::TestParamInfo<int>& i) { return "x" + std::to_string(i.param); });

}  // namespace
