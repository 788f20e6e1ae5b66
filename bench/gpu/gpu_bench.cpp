// Software rasteriser speed: pixels per second for each kind of primitive, and the
// time of one 320x240 frame of about 3000 textured, shaded triangles sent through
// the GP0 port as a game's display list would send them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/soft_renderer.h"

namespace {

// The rates below count 76800 pixels for each iteration, the area of the screen.
constexpr int kWidth = 320, kHeight = 240;
constexpr int kPixels = kWidth * kHeight;

uint32_t s_seed = 1;
int rnd(int n) {
    // A linear congruential step that wraps at 32 bits. The low 8 bits are dropped because they
    // repeat after short periods. The result is 0 to n - 1, and n must be positive.
    s_seed = s_seed * 1103515245u + 12345u;
    return static_cast<int>((s_seed >> 8) % static_cast<uint32_t>(n));
}

struct Tri {
    GpuVertex v[3];
};

// A 320x240 screen covered exactly once by a mesh of jittered cells, each split
// into two triangles, with random colours; each cell maps a square of texels about
// as large as itself from a random place in the page, as game models do.
std::vector<Tri> mesh(int cols, int rows) {
    // Seeded anew on each call, so a mesh of a given size is the same whichever benchmarks ran
    // before.
    s_seed = 42;
    // Corners are made once and shared by neighbouring cells, so jitter leaves no gap or overlap
    // between them.
    std::vector<GpuVertex> grid((cols + 1) * (rows + 1));
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= cols; ++i) {
            GpuVertex p{};
            // Positions are in sixteenths of a pixel. Multiplying before dividing puts the last
            // column exactly at 5120, which is 320 pixels, even when cols does not divide evenly.
            p.x = i * kWidth * 16 / cols;
            p.y = j * kHeight * 16 / rows;
            // At most a fifth of a cell each way, so neighbouring corners cannot cross. With 20
            // columns that is 51 sixteenths, about 3 pixels.
            const int jx = kWidth * 16 / cols / 5, jy = kHeight * 16 / rows / 5;
            // Edge corners move only along their edge, which keeps the outline of the mesh on the
            // border of the screen.
            if (i > 0 && i < cols) p.x += rnd(2 * jx + 1) - jx;
            if (j > 0 && j < rows) p.y += rnd(2 * jy + 1) - jy;
            p.r = static_cast<uint8_t>(64 + rnd(128));
            p.g = static_cast<uint8_t>(64 + rnd(128));
            p.b = static_cast<uint8_t>(64 + rnd(128));
            grid[j * (cols + 1) + i] = p;
        }
    }
    std::vector<Tri> out;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            // Copies, because a corner shared by several cells needs different texture coordinates
            // in each.
            GpuVertex a = grid[j * (cols + 1) + i];
            GpuVertex b = grid[j * (cols + 1) + i + 1];
            GpuVertex c = grid[(j + 1) * (cols + 1) + i];
            GpuVertex d = grid[(j + 1) * (cols + 1) + i + 1];
            const int size = kWidth / cols;
            // The far edge must fit in a byte: with a size of 16 the start is at most 239 and the
            // end at most 255.
            const int u0 = rnd(256 - size), v0 = rnd(256 - size);
            a.u = c.u = static_cast<uint8_t>(u0);
            b.u = d.u = static_cast<uint8_t>(u0 + size);
            a.v = b.v = static_cast<uint8_t>(v0);
            c.v = d.v = static_cast<uint8_t>(v0 + size);
            // The two halves share the diagonal from b to c. BM_Frame3000 relies on this order and
            // on the pairs being adjacent to put the quadrangle back together.
            out.push_back({{a, b, c}});
            out.push_back({{b, c, d}});
        }
    }
    return out;
}

// Texture pages at x 640 (4-bit), 768 (8-bit) and 896 (15-bit), random texels;
// CLUTs on line 500.
void textures() {
    s_seed = 7;
    for (int y = 0; y < 256; ++y) {
        // Adding 1 keeps out the value 0, which the console treats as a transparent texel that is
        // not drawn. The CLUT entries below avoid it in the same way.
        for (int x = 640; x < 1024; ++x) g_vram[y * 1024 + x] = static_cast<uint16_t>(1 + rnd(0xFFFF));
    }
    for (int x = 0; x < 256; ++x) g_vram[500 * 1024 + x] = static_cast<uint16_t>(1 + rnd(0x7FFF));
}

GpuDrawState make_state(uint8_t flags, int depth, uint8_t blend = 0) {
    GpuDrawState s{};
    // Pages are counted in steps of 64 pixels: 10, 12 and 14 are x 640, 768 and 896, where
    // textures() puts its texels.
    const int page_x = depth == 0 ? 10 : depth == 1 ? 12 : 14;
    // The depth goes to bit 7 and the blend mode to bit 5, so depth 1 with blend 1 gives 12 + 128
    // + 32 = 172.
    s.texpage = static_cast<uint16_t>(page_x | (depth << 7) | (blend << 5));
    // The line number sits above six bits of x, counted in steps of 16 pixels; here x is 0.
    s.clut = static_cast<uint16_t>(500 << 6);
    s.clip_x2 = kWidth - 1;
    s.clip_y2 = kHeight - 1;
    s.flags = flags;
    s.blend = blend;
    return s;
}

GpuRenderer* renderer() {
    // Created on first use and kept for the whole process, so the benchmarks all draw into the
    // same g_vram.
    static GpuRenderer* r = soft_renderer_create(g_vram);
    return r;
}

// Calls the renderer directly, without GP0 decoding. Texels and mesh are made before the timed
// loop. A cell of 16 gives 20 x 15 cells, or 600 triangles.
void triangles(benchmark::State& state, uint8_t flags, int depth, uint8_t blend, int cell) {
    GpuRenderer* r = renderer();
    textures();
    const std::vector<Tri> tris = mesh(kWidth / cell, kHeight / cell);
    const GpuDrawState s = make_state(flags, depth, blend);
    for (auto _ : state) {
        for (const Tri& t : tris) r->triangle(r->ctx, &s, t.v);
        benchmark::ClobberMemory();
    }
    // The library multiplies this by the iterations and divides by the time: 1000 iterations in 2
    // seconds show as 38.4 million pixels per second.
    state.counters["pixels"] = benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triangles"] = static_cast<double>(tris.size());
}

constexpr uint8_t kTex = kDrawTextured;
constexpr uint8_t kShade = kDrawShaded;

// The arguments after the state are flags, depth (0, 1 and 2 for 4, 8 and 15 bits), blend mode and
// cell size.
void BM_Flat(benchmark::State& s) { triangles(s, 0, 0, 0, 16); }
void BM_Gouraud(benchmark::State& s) { triangles(s, kShade, 0, 0, 16); }
void BM_Textured4(benchmark::State& s) { triangles(s, kTex, 0, 0, 16); }
void BM_Textured8(benchmark::State& s) { triangles(s, kTex, 1, 0, 16); }
void BM_Textured15(benchmark::State& s) { triangles(s, kTex, 2, 0, 16); }
void BM_TexturedGouraud8(benchmark::State& s) { triangles(s, kTex | kShade, 1, 0, 16); }
void BM_Blended(benchmark::State& s) { triangles(s, kShade | kDrawSemiTransparent, 0, 0, 16); }
void BM_BlendedTextured8(benchmark::State& s) { triangles(s, kTex | kDrawSemiTransparent, 1, 1, 16); }
void BM_Dithered(benchmark::State& s) { triangles(s, kShade | kDrawDither, 0, 0, 16); }
void BM_DitheredTextured8(benchmark::State& s) { triangles(s, kTex | kShade | kDrawDither, 1, 0, 16); }
BENCHMARK(BM_Flat);
BENCHMARK(BM_Gouraud);
BENCHMARK(BM_Textured4);
BENCHMARK(BM_Textured8);
BENCHMARK(BM_Textured15);
BENCHMARK(BM_TexturedGouraud8);
BENCHMARK(BM_Blended);
BENCHMARK(BM_BlendedTextured8);
BENCHMARK(BM_Dithered);
BENCHMARK(BM_DitheredTextured8);

void rects(benchmark::State& state, uint8_t flags, int depth) {
    GpuRenderer* r = renderer();
    textures();
    const GpuDrawState s = make_state(flags, depth);
    GpuVertex v{};
    // For a textured primitive 128 is the neutral colour, which leaves texels at their own
    // brightness.
    v.r = v.g = v.b = 128;
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y += 16) {
            for (int x = 0; x < kWidth; x += 16) {
                // Wraps past 255, so x 304 reads from u 48. As x moves in steps of 16, no
                // rectangle runs over the edge of the page.
                v.u = static_cast<uint8_t>(x);
                v.v = static_cast<uint8_t>(y);
                // Position and size are in whole pixels here, unlike the sixteenths in the
                // triangle vertices.
                r->rect(r->ctx, &s, x, y, 16, 16, &v);
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RectFlat(benchmark::State& s) { rects(s, 0, 0); }
void BM_RectTextured4(benchmark::State& s) { rects(s, kTex, 0); }
void BM_RectTextured15(benchmark::State& s) { rects(s, kTex, 2); }
BENCHMARK(BM_RectFlat);
BENCHMARK(BM_RectTextured4);
BENCHMARK(BM_RectTextured15);

// The whole frame through GP0: shaded, textured quadrangles (command 0x3C, 12
// words each) on 4-bit and 8-bit pages, dithered, as a 3-D game draws its scene.
void BM_Frame3000(benchmark::State& state) {
    // This has to come before the first gpu_gp0_write, so that the port draws with the software
    // renderer.
    gpu_init(renderer());
    textures();
    const int cols = 44, rows = 34;  // 1496 quadrangles, 2992 triangles
    const std::vector<Tri> tris = mesh(cols, rows);
    // GP0 takes whole pixels in 11-bit fields, so the four fraction bits are dropped. The bottom
    // right corner (5120, 3840) becomes 320 and 240, packed as 0x00F00140.
    auto vword = [](const GpuVertex& p) {
        return (static_cast<uint32_t>(p.x >> 4) & 0x7FF) | ((static_cast<uint32_t>(p.y >> 4) & 0x7FF) << 16);
    };
    auto colour = [](const GpuVertex& p) { return uint32_t{p.r} | (uint32_t{p.g} << 8) | (uint32_t{p.b} << 16); };
    // The upper half carries the CLUT with the first vertex and the texture page with the second.
    // The other two leave it 0.
    auto uv = [](const GpuVertex& p, uint32_t high) { return uint32_t{p.u} | (uint32_t{p.v} << 8) | (high << 16); };
    std::vector<uint32_t> list;
    list.push_back(0xE1000000 | 0x200);  // dither
    list.push_back(0xE3000000);
    // The corner of the drawing area is inclusive, hence 319 and 239. The zero offset after it
    // makes vertex positions screen positions.
    list.push_back(0xE4000000 | ((kHeight - 1) << 10) | (kWidth - 1));
    list.push_back(0xE5000000);
    for (size_t k = 0; k < tris.size(); k += 2) {
        const GpuVertex& a = tris[k].v[0];
        const GpuVertex& b = tris[k].v[1];
        const GpuVertex& c = tris[k].v[2];
        // The second triangle of the pair is b, c, d, so only its last corner is new.
        const GpuVertex& d = tris[k + 1].v[2];
        // Every third quadrangle uses the 8-bit page, so the page and depth change again and again
        // through the list.
        const bool eight = (k / 2) % 3 == 0;
        const uint32_t page = eight ? (12 | (1 << 7)) : 10;
        list.push_back(0x3C000000 | colour(a));
        list.push_back(vword(a));
        list.push_back(uv(a, 500 << 6));
        list.push_back(colour(b));
        list.push_back(vword(b));
        list.push_back(uv(b, page));
        list.push_back(colour(c));
        list.push_back(vword(c));
        list.push_back(uv(c, 0));
        list.push_back(colour(d));
        list.push_back(vword(d));
        list.push_back(uv(d, 0));
    }
    for (auto _ : state) {
        // The list ends on a complete command, so the next iteration starts cleanly with the
        // drawing settings. It holds 4 + 1496 x 12 = 17956 words.
        for (uint32_t w : list) gpu_gp0_write(w);
        benchmark::ClobberMemory();
    }
    state.counters["triangles"] = static_cast<double>(tris.size());
    state.counters["pixels"] = benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Frame3000)->Unit(benchmark::kMillisecond);

}  // namespace
