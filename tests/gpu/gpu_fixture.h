// Shared helpers of the GPU tests: a backend that records every call, and
// shortcuts for writing GP0 words.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "gpu/frame.h"
#include "gpu/gp0.h"
#include "gpu/gpu.h"
#include "gpu/soft_renderer.h"

struct RecordedPrim {
    GpuDrawState state;
    std::vector<GpuVertex> v;
    int x = 0, y = 0, w = 0, h = 0;  // rect
};

struct RecordedOp {
    int x, y, w, h;
    int dx = 0, dy = 0;   // copy destination
    uint16_t colour = 0;  // fill
};

// A backend with all seven operations, each keeping what it was given.
struct Recorder {
    GpuRenderer header{};
    std::vector<RecordedPrim> triangles, rects, lines;
    std::vector<RecordedOp> fills, copies, writes, reads;

    Recorder() {
        header.ctx = this;
        header.triangle = [](void* c, const GpuDrawState* s, const GpuVertex* v) {
            static_cast<Recorder*>(c)->triangles.push_back({*s, {v[0], v[1], v[2]}});
        };
        header.rect = [](void* c, const GpuDrawState* s, int x, int y, int w, int h, const GpuVertex* v) {
            static_cast<Recorder*>(c)->rects.push_back({*s, {*v}, x, y, w, h});
        };
        header.line = [](void* c, const GpuDrawState* s, const GpuVertex* v) {
            static_cast<Recorder*>(c)->lines.push_back({*s, {v[0], v[1]}});
        };
        header.fill = [](void* c, int x, int y, int w, int h, uint16_t colour) {
            static_cast<Recorder*>(c)->fills.push_back({x, y, w, h, 0, 0, colour});
        };
        header.copy = [](void* c, int sx, int sy, int dx, int dy, int w, int h) {
            static_cast<Recorder*>(c)->copies.push_back({sx, sy, w, h, dx, dy});
        };
        header.write = [](void* c, int x, int y, int w, int h) {
            static_cast<Recorder*>(c)->writes.push_back({x, y, w, h});
        };
        header.sync_read = [](void* c, int x, int y, int w, int h) {
            static_cast<Recorder*>(c)->reads.push_back({x, y, w, h});
        };
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void clear() {
        triangles.clear();
        rects.clear();
        lines.clear();
        fills.clear();
        copies.clear();
        writes.clear();
        reads.clear();
    }
    size_t prims() const { return triangles.size() + rects.size() + lines.size(); }
    size_t calls() const { return prims() + fills.size() + copies.size() + writes.size() + reads.size(); }
};

inline void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_gp0_write(w);
}

// Words as DMA sends them, each with its own RAM address from base on.
inline void gp0_dma(uint32_t base, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        gpu_gp0_write_from(w, base);
        base += 4;
    }
}

inline uint16_t& vram(int x, int y) { return g_vram[(y & 511) * 1024 + (x & 1023)]; }

inline uint32_t xy(int x, int y) { return (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16); }

// Each test starts from a clean GPU with the recorder bound and no hooks.
class GpuTest : public ::testing::Test {
protected:
    Recorder rec;
    void SetUp() override {
        gpu_set_precise_lookup(nullptr);
        gpu_set_widescreen_2d(nullptr);
        gpu_init(&rec.header);
    }
    void TearDown() override {
        gpu_set_precise_lookup(nullptr);
        gpu_set_widescreen_2d(nullptr);
        gpu_init(nullptr);
    }
};
