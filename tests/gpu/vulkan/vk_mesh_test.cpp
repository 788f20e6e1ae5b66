// A mesh as a game builds it, drawn by the Vulkan renderer at 4x and 8x with
// precise vertices: every corner projected by the geometry coprocessor (RTPT)
// and stored by SWC2 into its triangle's drawing packet in RAM, the packets in
// two buffers 32 KiB apart, some corners copied into their packet by a plain
// store instead; the packets reach the GPU as DMA does, word by word with
// their addresses. Neighbouring triangles must meet: no background pixel
// inside the mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gpu/gp0.h"
#include "gpu/gpu.h"
#include "gpu/vk_renderer.h"
#include "gpu/vk_vram.h"
#include "runtime/gte.h"
#include "runtime/gte_regs.h"
#include "runtime/memory.h"
#include "runtime/precise.h"
#include "sdk/include/psx_cpu_ops.h"
#include "tests/gpu/vulkan/vk_fixture.h"
#include "tests/runtime/gte/gte_fixture.h"

namespace {

// The two projection commands; the registers are the runtime's names.
constexpr uint32_t kRTPS = 0x01, kRTPT = 0x30;

using gtetest::cop2;
using gtetest::pack16;

constexpr int kCols = 14, kRows = 10;

struct Point {
    double x, y;
};

class VkMesh : public vk_test::VkTest, public ::testing::WithParamInterface<int> {
protected:
    CPUContext ctx{};

    void SetUp() override {
        VkTest::SetUp();
        mem_reset();
        rt_precise_reset();
        gte_set_widescreen(0);
        // The identity rotation (its five words: 11 12, 13 21, 22 23, 31 32, 33),
        // no translation along z.
        rt_ctc2(&ctx, kGteRotation + 0, pack16(0x1000, 0));
        rt_ctc2(&ctx, kGteRotation + 1, 0);
        rt_ctc2(&ctx, kGteRotation + 2, pack16(0x1000, 0));
        rt_ctc2(&ctx, kGteRotation + 3, 0);
        rt_ctc2(&ctx, kGteRotation + 4, 0x1000);
        rt_ctc2(&ctx, kGteTranslation + 2, 0);
        rt_ctc2(&ctx, kGteH, 277);
        rt_ctc2(&ctx, kGteOfx, (320u << 16) | 0x5A5A);
        rt_ctc2(&ctx, kGteOfy, (240u << 16) | 0x3333);
    }

    // A tilted plane: z grows along both axes, so that corners land between
    // whole pixels and the mesh is a convex quadrangle on the screen.
    static void corner(int i, int j, int32_t v[3]) {
        v[0] = -330 + i * 47;
        v[1] = -210 + j * 43;
        v[2] = 520 + i * 9 + j * 13;
    }

    void load(int n, int i, int j) {
        int32_t v[3];
        corner(i, j, v);
        rt_mtc2(&ctx, kGteVxy0 + 2 * n, pack16(v[0], v[1]));
        rt_mtc2(&ctx, kGteVz0 + 2 * n, static_cast<uint32_t>(v[2]));
    }

    // Where the GPU puts a corner: its precise position in VRAM pixels.
    Point precise_corner(int i, int j) {
        load(0, i, j);
        rt_gte_command(&ctx, cop2(kRTPS));
        int32_t x = 0, y = 0;
        EXPECT_TRUE(gte_precise_sxy(&ctx.gte, 2, &x, &y));
        return {x / 16.0, y / 16.0};
    }
};

TEST_P(VkMesh, NeighbouringTrianglesMeetAtScale) {
    const int s = GetParam();
    GpuRenderer* r = vk_renderer_create(gpu_vram(), s, 1);
    if (!r) return no_context();
    gpu_init(r);
    gpu_set_precise_lookup(rt_precise_lookup);
    for (uint32_t w :
         {0xE3000000u, 0xE4000000u | (479u << 10) | 639u, 0xE5000000u, 0xE6000000u, 0x02000000u, 0u, pack16(640, 480)})
        gpu_gp0_write(w);

    // Two triangles a cell, each a packet of four words: colour, three corners.
    std::vector<uint32_t> packets;
    int t = 0;
    for (int j = 0; j < kRows; ++j) {
        for (int i = 0; i < kCols; ++i) {
            const int tris[2][3][2] = {{{i, j}, {i + 1, j}, {i, j + 1}}, {{i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
            for (const auto& tri : tris) {
                const uint32_t at = (t % 2 ? 0x80108000u : 0x80100000u) + static_cast<uint32_t>(t / 2) * 16;
                for (int n = 0; n < 3; ++n) load(n, tri[n][0], tri[n][1]);
                rt_gte_command(&ctx, cop2(kRTPT));
                mem_write32(at, 0x20000000u | (t % 3 == 0 ? 0xC08040u : t % 3 == 1 ? 0x40C080u : 0x8040C0u));
                rt_swc2(&ctx, kGteSxy0, at + 4);
                rt_swc2(&ctx, kGteSxy1, at + 8);
                // Every third triangle gets its last corner by a plain store.
                if (t % 3 == 2)
                    mem_write32(at + 12, rt_mfc2(&ctx, kGteSxy2));
                else
                    rt_swc2(&ctx, kGteSxy2, at + 12);
                packets.push_back(at);
                ++t;
            }
        }
    }
    for (uint32_t at : packets) {
        for (uint32_t k = 0; k < 4; ++k) gpu_gp0_write_from(mem_read32(at + 4 * k), (at + 4 * k) & 0x1FFFFC);
    }
    gpu_set_precise_lookup(nullptr);

    // The mesh's outline: the quadrangle of its four corners; pixels more than
    // a VRAM pixel inside it must all be drawn.
    const Point q[4] = {precise_corner(0, 0), precise_corner(kCols, 0), precise_corner(kCols, kRows),
                        precise_corner(0, kRows)};
    std::vector<uint8_t> rgba(static_cast<size_t>(640 * s) * 480 * s * 4);
    ASSERT_EQ(vk_renderer_read_scaled(r, 0, 0, 640 * s, 480 * s, rgba.data()), 0);
    auto inside = [&](double x, double y) {
        for (int e = 0; e < 4; ++e) {
            const Point& a = q[e];
            const Point& b = q[(e + 1) % 4];
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            // Distance to the left of a->b (the corners go round clockwise on
            // the screen, y down): inside is positive.
            const double d = ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) / len;
            if (d < 1.0) return false;
        }
        return true;
    };
    size_t checked = 0, holes = 0;
    int first_x = -1, first_y = -1;
    for (int py = 0; py < 480 * s; ++py) {
        for (int px = 0; px < 640 * s; ++px) {
            if (!inside(static_cast<double>(px) / s, static_cast<double>(py) / s)) continue;
            ++checked;
            const uint8_t* p = &rgba[(static_cast<size_t>(py) * 640 * s + px) * 4];
            if ((p[0] | p[1] | p[2]) == 0) {
                if (holes++ == 0) {
                    first_x = px;
                    first_y = py;
                }
            }
        }
    }
    gpu_init(nullptr);
    vk_renderer_destroy(r);
    EXPECT_GT(checked, static_cast<size_t>(100000) * s * s / 16);
    EXPECT_EQ(holes, 0u) << "first background pixel at (" << first_x << ", " << first_y << ") of the " << s
                         << "x picture";
}

INSTANTIATE_TEST_SUITE_P(Scales, VkMesh, ::testing::Values(4, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return "x" + std::to_string(i.param); });

}  // namespace
