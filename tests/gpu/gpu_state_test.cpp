// GPUSTAT, the GP1 port, resets, the display description and frame extraction.
#include <vector>

#include "tests/gpu/gpu_fixture.h"

namespace {

// Zeroes the struct before the call and returns it by value, so each use is a fresh snapshot. A
// test must call it again after a GP1 write to see the effect.
GpuDisplay display() {
    GpuDisplay d{};
    gpu_display(&d);
    return d;
}

using GpuStateTest = GpuTest;

TEST_F(GpuStateTest, PowerOnStatusAndDisplay) {
    // 0x14802000 is bits 28, 26, 23 and 13. Bit 23 means the display is off, matching enabled == 0
    // below, and bit 13 reads 1 while interlace is off.
    EXPECT_EQ(gpu_status(), 0x14802000u);
    const GpuDisplay d = display();
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.width, 256);
    EXPECT_EQ(d.height, 240);
    EXPECT_EQ(d.colour24, 0);
    EXPECT_EQ(d.enabled, 0);
    EXPECT_EQ(gpu_backend(), &rec.header);
    EXPECT_EQ(gpu_vram(), g_vram);
}

// Each mode value is written over the one before without a reset, so a bit that stuck from an
// earlier row would fail a later one.
TEST_F(GpuStateTest, DisplayModeGivesSizeAndStatusBits) {
    struct Case {
        uint32_t mode;
        int width, height, colour24;
        uint32_t status_bits;  // GPUSTAT bits 16-22
    };
    // Mode bits 0-5 appear in status bits 17-22, and mode bit 6 appears in bit 16. For 0x24, bit 2
    // goes to 19 and bit 5 to 22. Height 480 needs both of these bits: 0x04 or 0x20 alone stays at
    // 240.
    const Case cases[] = {
        {0x00, 256, 240, 0, 0},
        {0x01, 320, 240, 0, 1u << 17},
        {0x02, 512, 240, 0, 2u << 17},
        {0x03, 640, 240, 0, 3u << 17},
        {0x40, 368, 240, 0, 1u << 16},
        {0x43, 368, 240, 0, (1u << 16) | (3u << 17)},  // 368 whatever bits 0-1 say
        {0x24, 256, 480, 0, (1u << 19) | (1u << 22)},
        {0x04, 256, 240, 0, 1u << 19},
        {0x20, 256, 240, 0, 1u << 22},
        {0x08, 256, 240, 0, 1u << 20},
        {0x11, 320, 240, 1, (1u << 17) | (1u << 21)},
        {0x7F, 368, 480, 1, 0x7Fu << 16},
    };
    for (const Case& c : cases) {
        gpu_gp1_write(0x08000000 | c.mode);
        const GpuDisplay d = display();
        EXPECT_EQ(d.width, c.width) << std::hex << c.mode;
        EXPECT_EQ(d.height, c.height) << std::hex << c.mode;
        EXPECT_EQ(d.colour24, c.colour24) << std::hex << c.mode;
        EXPECT_EQ(gpu_status() & 0x7F0000u, c.status_bits) << std::hex << c.mode;
    }
}

TEST_F(GpuStateTest, InterlacedTheFieldShowsInBits13And31AndChangesAtEveryVerticalBlank) {
    constexpr uint32_t kBit13 = 1u << 13, kBit31 = 1u << 31;
    auto field_bits = [] { return gpu_status() & (kBit13 | kBit31); };
    // Not interlaced: bit 13 stays 1 and bit 31 0, blank after blank.
    for (uint32_t mode : {0x01u, 0x04u, 0x07u}) {
        gpu_gp1_write(0x08000000 | mode);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(field_bits(), kBit13) << std::hex << mode << " blank " << i;
            gpu_vblank();
        }
    }
    // 640 x 480 interlaced, and interlace alone: both bits follow the field.
    for (uint32_t mode : {0x27u, 0x20u}) {
        SCOPED_TRACE(mode);
        // The nine blanks above leave the field at 1, and so does a pass of this loop with its
        // three. Initialising again brings it back to 0, which the first check below relies on.
        GpuTest::SetUp();
        gpu_gp1_write(0x08000000 | mode);
        EXPECT_EQ(field_bits(), 0u);
        gpu_vblank();
        EXPECT_EQ(field_bits(), kBit13 | kBit31);
        gpu_vblank();
        EXPECT_EQ(field_bits(), 0u);
        // The field goes on while interlace is off and shows again when it is on.
        gpu_gp1_write(0x08000001);
        // This blank turns the field to 1, but with interlace off the status does not show it.
        // Both bits appear only once the interlaced mode is written again.
        gpu_vblank();
        EXPECT_EQ(field_bits(), kBit13);
        gpu_gp1_write(0x08000000 | mode);
        EXPECT_EQ(field_bits(), kBit13 | kBit31);
    }
    // Every reset starts at field 0.
    gpu_gp1_write(0x00000000);
    // The field was 1 before the reset. The mode has to be written again because the reset also
    // turned interlace off, which would hide the field.
    gpu_gp1_write(0x08000027);
    EXPECT_EQ(field_bits(), 0u);
}

TEST_F(GpuStateTest, Gp1Commands) {
    gpu_gp1_write(0x03000000);
    EXPECT_EQ(display().enabled, 1);
    // Bit 23 is inverted: it is clear while the display is on.
    EXPECT_EQ(gpu_status() & (1u << 23), 0u);
    gpu_gp1_write(0x03000001);
    EXPECT_EQ(display().enabled, 0);

    gpu_gp1_write(0x04000002);
    EXPECT_EQ(gpu_status() & (1u << 25), 1u << 25);
    // Bits 29-30 return the two-bit value written by command 0x04, here 2.
    EXPECT_EQ((gpu_status() >> 29) & 3, 2u);
    gpu_gp1_write(0x04000000);
    EXPECT_EQ(gpu_status() & (1u << 25), 0u);

    // x takes bits 0-9 and y bits 10-18. Were bit 19 part of y, the result would be 300 + 512 =
    // 812.
    gpu_gp1_write(0x05000000 | (300u << 10) | 1000u | (1u << 19));  // bit 19 is past y's field
    EXPECT_EQ(display().x, 1000);
    EXPECT_EQ(display().y, 300);

    // The interrupt flag is raised through GP0 but acknowledged through GP1 command 0x02.
    gp0({0x1F000000});
    EXPECT_EQ(gpu_status() & (1u << 24), 1u << 24);
    gpu_gp1_write(0x02000000);
    EXPECT_EQ(gpu_status() & (1u << 24), 0u);
}

TEST_F(GpuStateTest, IgnoredGp1ValuesChangeNothing) {
    gpu_gp1_write(0x08000001);
    gpu_gp1_write(0x03000000);
    // Mode, display enable and draw mode are moved off their reset values first, so that a value
    // wrongly taken as a reset would change the status.
    gp0({0xE1000000 | 0x7FF});
    const uint32_t before = gpu_status();
    for (uint32_t v : {0x09000000u, 0x10000000u, 0x00000000u | 0xFF000000u, 0x06012345u, 0x07012345u}) {
        gpu_gp1_write(v);
        EXPECT_EQ(gpu_status(), before) << std::hex << v;
    }
    EXPECT_EQ(display().width, 320);
}

TEST_F(GpuStateTest, DrawModeAndMaskBitsInStatus) {
    gp0({0xE1000000 | 0x3FFF});
    EXPECT_EQ(gpu_status() & 0x7FFu, 0x7FFu);
    EXPECT_EQ(gpu_status() & (1u << 15), 1u << 15);  // texture disable, bit 11 of E1
    gp0({0xE1000000 | 0x0800});
    // The low eleven bits set by the previous E1 must be gone: a new draw mode replaces the old
    // one whole. E1 bit 11 alone lands in status bit 15.
    EXPECT_EQ(gpu_status() & 0x87FFu, 0x8000u);
    gp0({0xE6000001});
    // E6 bit 0 (set mask) shows in status bit 11 and E6 bit 1 (check mask) in bit 12.
    EXPECT_EQ(gpu_status() & 0x1800u, 0x0800u);
    gp0({0xE6000002});
    EXPECT_EQ(gpu_status() & 0x1800u, 0x1000u);
}

TEST_F(GpuStateTest, DownloadShowsReadyBitUntilLastPair) {
    gp0({0xC0000000, xy(0, 0), xy(3, 1)});  // 3 pixels: two reads
    EXPECT_NE(gpu_status() & (1u << 27), 0u);
    gpu_read();
    EXPECT_NE(gpu_status() & (1u << 27), 0u);
    gpu_read();
    EXPECT_EQ(gpu_status() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read(), 0u);
}

int precise_any(uint32_t, uint32_t, int32_t* x, int32_t* y) {
    *x = 5;
    *y = 7;
    // Returning 1 makes the GPU take the position stored through x and y instead of the one in the
    // packet.
    return 1;
}
int never_from_gte(uint32_t, uint32_t) { return 0; }

TEST_F(GpuStateTest, Gp1ResetKeepsVramBackendAndHooks) {
    gpu_set_precise_lookup(precise_any);
    gpu_set_widescreen_2d(never_from_gte);
    vram(10, 10) = 0x1234;
    gp0({0xE1000000 | 0x20F, 0xE5000000 | 5});
    gpu_gp1_write(0x08000001);
    gpu_gp1_write(0x03000000);
    // Leaves a download of two words waiting, so the reset has something to drop. The exact status
    // checked below includes bit 27 being clear again.
    gp0({0xC0000000, xy(0, 0), xy(2, 2)});
    gp0({0x20000080, xy(0, 0)});  // half a triangle

    gpu_gp1_write(0x00000000);
    EXPECT_EQ(gpu_status(), 0x14802000u);
    EXPECT_EQ(vram(10, 10), 0x1234);
    EXPECT_EQ(gpu_backend(), &rec.header);
    EXPECT_EQ(g_gpu.offset_x, 0);
    EXPECT_EQ(gpu_read(), 0u);

    // The abandoned triangle's words do not complete it: this is a new packet, and
    // both hooks are still at work on it (squeezed, precise position).
    gp0_dma(0x100, {0x20000080, xy(0, 0), xy(0, 0), xy(0, 0)});
    ASSERT_EQ(rec.triangles.size(), 1u);
    // The packet's vertices are all at 0, so a y of 7 can only have come from the lookup hook.
    EXPECT_EQ(rec.triangles[0].v[0].y, 7);
    EXPECT_NE(rec.triangles[0].v[0].x, 5);  // squeezed towards the centre
}

TEST_F(GpuStateTest, Gp1CommandResetKeepsRegisters) {
    gp0({0xE1000000 | 0x123});
    gp0({0x20000080, xy(0, 0), xy(16, 0)});
    gpu_gp1_write(0x01000000);
    EXPECT_EQ(g_gpu.draw_mode, 0x123);
    // If the packet were still open, this word would finish the triangle and the draw mode would
    // stay 0x123.
    gp0({0xE1000000 | 0x45});  // a command again, not the third vertex
    EXPECT_EQ(rec.triangles.size(), 0u);
    EXPECT_EQ(g_gpu.draw_mode, 0x45);
}

TEST_F(GpuStateTest, InitClearsVramAndRebinds) {
    vram(1023, 511) = 0x7FFF;
    Recorder other;
    gpu_init(&other.header);
    EXPECT_EQ(vram(1023, 511), 0);
    EXPECT_EQ(gpu_backend(), &other.header);
    // The local recorder is destroyed before TearDown runs, so it is unbound here while it still
    // exists.
    gpu_init(nullptr);
    EXPECT_EQ(gpu_backend(), nullptr);
}

TEST_F(GpuStateTest, SyncVramReachesBackendOnlyWhenItHasTheOperation) {
    gpu_sync_vram(1, 2, 3, 4);
    ASSERT_EQ(rec.reads.size(), 1u);
    EXPECT_EQ(rec.reads[0].x, 1);
    EXPECT_EQ(rec.reads[0].h, 4);
    // A backend may leave an operation null, and the sync must then skip the call.
    rec.header.sync_read = nullptr;
    gpu_sync_vram(1, 2, 3, 4);
    gpu_init(nullptr);
    gpu_sync_vram(1, 2, 3, 4);  // no backend: nothing to call, no crash
}

// Frame extraction.

std::vector<uint8_t> frame(int* w, int* h) {
    // Sized for the largest picture, 640 x 480. The 0xAB filler lets a test tell bytes that were
    // written from bytes that were not.
    std::vector<uint8_t> rgb(640 * 480 * 3, 0xAB);
    EXPECT_EQ(gpu_frame_rgb(rgb.data(), w, h), 0);
    return rgb;
}

TEST_F(GpuStateTest, Frame15BitExpandsComponents) {
    gpu_gp1_write(0x03000000);
    vram(0, 0) = 0x7FFF;
    vram(1, 0) = 0x0421;
    vram(2, 0) = 0xFFFF;  // bit 15 never shows
    vram(3, 0) = 0x001F;
    vram(4, 0) = 0x03E0;
    vram(5, 0) = 0x7C00;
    vram(6, 0) = 0x8000;
    vram(0, 1) = 0x0010;  // 16 -> 132
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = frame(&w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 240);
    // Red is the lowest five bits and comes first in the output. The expected values fit (c << 3)
    // | (c >> 2): 1 gives 8, 16 gives 128 + 4 = 132 and 31 gives 255.
    const uint8_t expect[7][3] = {{255, 255, 255}, {8, 8, 8},   {255, 255, 255}, {255, 0, 0},
                                  {0, 255, 0},     {0, 0, 255}, {0, 0, 0}};
    for (int k = 0; k < 7; ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[k * 3 + c], expect[k][c]) << k << " " << c;
    }
    // Rows are packed at the picture's own width, so row 1 starts at byte 256 * 3, not at a
    // 640-pixel stride.
    EXPECT_EQ(rgb[256 * 3], 132);
    EXPECT_EQ(rgb[256 * 240 * 3], 0xAB);  // nothing written past the picture
}

TEST_F(GpuStateTest, Frame15BitWrapsAtVramEdges) {
    gpu_gp1_write(0x03000000);
    // From x 900 the right edge comes after 1024 - 900 = 124 columns, and from y 400 the bottom
    // edge after 512 - 400 = 112 rows.
    gpu_gp1_write(0x05000000 | (400u << 10) | 900u);
    vram(1023, 400) = 0x001F;
    vram(0, 400) = 0x03E0;  // column 124 of the picture
    vram(900, 0) = 0x7C00;  // row 112 of the picture
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = frame(&w, &h);
    const size_t row = 256 * 3;
    EXPECT_EQ(rgb[123 * 3 + 0], 255);
    EXPECT_EQ(rgb[124 * 3 + 1], 255);
    EXPECT_EQ(rgb[112 * row + 2], 255);
    EXPECT_EQ(rgb[112 * row + 0], 0);
}

TEST_F(GpuStateTest, Frame24BitReadsBytesAndWrapsWithinLine) {
    gpu_gp1_write(0x03000000);
    gpu_gp1_write(0x08000011);  // 320 wide, 24-bit
    gpu_gp1_write(0x05000000 | (5u << 10) | 1000u);
    // Byte string of line 5: position p holds p & 0xFF (p = 2 x column + half).
    for (int x = 0; x < 1024; ++x) {
        vram(x, 5) = static_cast<uint16_t>(((2 * x) & 0xFF) | (((2 * x + 1) & 0xFF) << 8));
    }
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = frame(&w, &h);
    EXPECT_EQ(w, 320);
    for (int k = 0; k < 320; ++k) {
        for (int c = 0; c < 3; ++c) {
            const int p = (2000 + 3 * k + c) % 2048;
            ASSERT_EQ(rgb[k * 3 + c], p & 0xFF) << k;
        }
    }
    // Row 1 of the picture is line 6, still zero.
    EXPECT_EQ(rgb[320 * 3], 0);
}

TEST_F(GpuStateTest, DisabledDisplayIsBlackOfTheDescribedSize) {
    gpu_gp1_write(0x08000027);  // 640 x 480
    vram(0, 0) = 0x7FFF;
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = frame(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // At 640 x 480 the picture fills the buffer exactly, so every filler byte must have been
    // overwritten with black, including the white pixel's place at the origin.
    for (uint8_t b : rgb) ASSERT_EQ(b, 0);
}

}  // namespace
