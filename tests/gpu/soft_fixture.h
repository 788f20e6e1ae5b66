// Helpers of the software rasteriser tests: draw states, vertices and a clean
// video memory with the rasteriser bound.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/soft_renderer.h"

inline GpuDrawState draw_state(uint8_t flags, uint16_t texpage = 0, uint16_t clut = 0, uint32_t window = 0,
                               uint8_t blend = 0) {
    GpuDrawState s{};
    s.texpage = texpage;
    s.clut = clut;
    s.texture_window = window;
    s.clip_x1 = 0;
    s.clip_y1 = 0;
    s.clip_x2 = 1023;
    s.clip_y2 = 511;
    s.flags = flags;
    s.blend = blend;
    return s;
}

// Position in 1/16 pixel.
inline GpuVertex vtx(int x16, int y16, int r = 0, int g = 0, int b = 0, int u = 0, int v = 0) {
    GpuVertex p{};
    p.x = x16;
    p.y = y16;
    p.r = static_cast<uint8_t>(r);
    p.g = static_cast<uint8_t>(g);
    p.b = static_cast<uint8_t>(b);
    p.u = static_cast<uint8_t>(u);
    p.v = static_cast<uint8_t>(v);
    return p;
}

// Texture page word: page x in units of 64, y in units of 256, depth 0-2.
inline uint16_t texpage(int page_x, int page_y, int depth) {
    return static_cast<uint16_t>((page_x & 15) | ((page_y & 1) << 4) | ((depth & 3) << 7));
}

inline uint16_t clut_word(int x, int y) { return static_cast<uint16_t>(((x / 16) & 63) | ((y & 511) << 6)); }

class SoftTest : public ::testing::Test {
protected:
    GpuRenderer* r = nullptr;
    void SetUp() override {
        std::memset(g_vram, 0, sizeof g_vram);
        // One record for the whole run: the rasteriser has no destroy operation.
        static GpuRenderer* shared = soft_renderer_create(g_vram);
        r = shared;
        ASSERT_NE(r, nullptr);
    }
    uint16_t& px(int x, int y) { return g_vram[(y & 511) * 1024 + (x & 1023)]; }
    void tri(const GpuDrawState& s, GpuVertex a, GpuVertex b, GpuVertex c) {
        const GpuVertex v[3] = {a, b, c};
        r->triangle(r->ctx, &s, v);
    }
    void rect(const GpuDrawState& s, int x, int y, int w, int h, GpuVertex v = vtx(0, 0)) {
        r->rect(r->ctx, &s, x, y, w, h, &v);
    }
    void line(const GpuDrawState& s, GpuVertex a, GpuVertex b) {
        const GpuVertex v[2] = {a, b};
        r->line(r->ctx, &s, v);
    }
    int count_nonzero() const {
        int n = 0;
        for (uint16_t p : g_vram) n += p != 0;
        return n;
    }
};
