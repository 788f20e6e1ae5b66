// Fills, VRAM copies, CPU-to-VRAM uploads and VRAM-to-CPU downloads: their
// rectangles, the wrap at 1024 x 512, the mask rules and the backend calls.
#include <string>
#include <vector>

#include "tests/gpu/gpu_fixture.h"

namespace {

using TransferTest = GpuTest;

// Counts the pixels of value v inside and outside a rectangle given with wrap.
struct Census {
    int inside = 0;
    int outside = 0;
};
Census census(uint16_t v, int x, int y, int w, int h) {
    Census c;
    for (int py = 0; py < 512; ++py) {
        for (int px = 0; px < 1024; ++px) {
            const bool in = ((px - x) & 1023) < w && ((py - y) & 511) < h;
            if (vram(px, py) == v) (in ? c.inside : c.outside)++;
        }
    }
    return c;
}

TEST_F(TransferTest, FillRoundsXAndWidthToSixteen) {
    gp0({0x02FFFFFF, xy(0x13, 5), xy(1, 1)});
    EXPECT_EQ(vram(15, 5), 0);
    for (int x = 16; x < 32; ++x) EXPECT_EQ(vram(x, 5), 0x7FFF) << x;
    EXPECT_EQ(vram(32, 5), 0);
    EXPECT_EQ(vram(16, 4), 0);
    EXPECT_EQ(vram(16, 6), 0);
    ASSERT_EQ(rec.fills.size(), 1u);
    EXPECT_EQ(rec.fills[0].x, 16);
    EXPECT_EQ(rec.fills[0].w, 16);
    EXPECT_EQ(rec.fills[0].colour, 0x7FFF);
}

TEST_F(TransferTest, FillColourTakesTopFiveBitsOfEachChannel) {
    gp0({0x02F8A8F7, xy(0, 0), xy(16, 1)});
    // red 0xF7 -> 30, green 0xA8 -> 21, blue 0xF8 -> 31; bit 15 clear.
    EXPECT_EQ(vram(0, 0), 30 | (21 << 5) | (31 << 10));
}

TEST_F(TransferTest, EmptyFillStillReachesBackend) {
    gp0({0x02FFFFFF, xy(0, 0), xy(0, 10)});
    gp0({0x02FFFFFF, xy(0, 0), xy(10, 0)});
    EXPECT_EQ(census(0x7FFF, 0, 0, 0, 0).outside, 0);
    ASSERT_EQ(rec.fills.size(), 2u);
    EXPECT_EQ(rec.fills[0].w, 0);
    EXPECT_EQ(rec.fills[1].w, 16);
    EXPECT_EQ(rec.fills[1].h, 0);
}

TEST_F(TransferTest, FillWrapsAndIgnoresAreaAndMasks) {
    vram(5, 0) = 0x8000;
    gp0({0xE3000000 | (100u << 10) | 100u, 0xE4000000 | (101u << 10) | 101u, 0xE6000003});
    // Position 1008 and width 1023 + 15 -> 1024 wide from 1008; rows 510, 511, 0, 1.
    gp0({0x02000080, xy(1008, 510), xy(1023, 4)});
    const Census c = census(0x0010, 1008, 510, 1024, 4);
    EXPECT_EQ(c.inside, 1024 * 4);
    EXPECT_EQ(c.outside, 0);
    EXPECT_EQ(vram(5, 0), 0x0010);  // the mask bit protects nothing from a fill
    // Coordinates past the fields are dropped: x bits 10-15 and y bits 25-31.
    gp0({0x02FFFFFF, 0xFE00FC20, xy(16, 1)});
    EXPECT_EQ(vram(0x20, 0x000), 0x7FFF);
}

TEST_F(TransferTest, CopyMovesRectangleAndTellsBackend) {
    for (int i = 0; i < 4; ++i) vram(10 + i, 20) = static_cast<uint16_t>(0x100 + i);
    gp0({0x80000000, xy(10, 20), xy(500, 300), xy(4, 1)});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vram(500 + i, 300), 0x100 + i);
    EXPECT_EQ(vram(504, 300), 0);
    EXPECT_EQ(vram(10, 20), 0x100);
    ASSERT_EQ(rec.copies.size(), 1u);
    const RecordedOp& op = rec.copies[0];
    EXPECT_EQ(op.x, 10);
    EXPECT_EQ(op.y, 20);
    EXPECT_EQ(op.dx, 500);
    EXPECT_EQ(op.dy, 300);
    EXPECT_EQ(op.w, 4);
    EXPECT_EQ(op.h, 1);
}

TEST_F(TransferTest, CopyOfSizeZeroIsAllOfVram) {
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 1024; ++x) vram(x, y) = static_cast<uint16_t>((x * 7 + y * 13) & 0x7FFF);
    }
    gp0({0x80000000, xy(0, 0), xy(1, 1), 0});
    ASSERT_EQ(rec.copies.size(), 1u);
    EXPECT_EQ(rec.copies[0].w, 1024);
    EXPECT_EQ(rec.copies[0].h, 512);
    // Everything moved one down and right, wrapping: read in full before writing.
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 1024; ++x) {
            ASSERT_EQ(vram(x, y), (((x - 1) & 1023) * 7 + ((y - 1) & 511) * 13) & 0x7FFF) << x << "," << y;
        }
    }
}

TEST_F(TransferTest, OverlappingCopyReadsSourceFirst) {
    for (int i = 0; i < 8; ++i) vram(i, 0) = static_cast<uint16_t>(i + 1);
    gp0({0x80000000, xy(0, 0), xy(2, 0), xy(6, 1)});
    const uint16_t expect[8] = {1, 2, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(vram(i, 0), expect[i]) << i;
}

TEST_F(TransferTest, CopyWrapsSourceAndDestination) {
    vram(1023, 511) = 0x1111;
    vram(0, 511) = 0x2222;
    vram(1023, 0) = 0x3333;
    vram(0, 0) = 0x4444;
    gp0({0x80000000, xy(1023, 511), xy(1023, 100), xy(2, 2)});
    EXPECT_EQ(vram(1023, 100), 0x1111);
    EXPECT_EQ(vram(0, 100), 0x2222);
    EXPECT_EQ(vram(1023, 101), 0x3333);
    EXPECT_EQ(vram(0, 101), 0x4444);
}

TEST_F(TransferTest, CopyMaskRules) {
    struct Case {
        uint32_t e6;
        uint16_t src, dst, result;
    };
    const Case cases[] = {
        {0, 0x1234, 0x8001, 0x1234},  // no check: masked destination overwritten
        {0, 0x9234, 0x0001, 0x9234},  // the source's own bit 15 kept
        {1, 0x1234, 0x0001, 0x9234},  // set mask
        {2, 0x1234, 0x8001, 0x8001},  // check mask keeps a masked destination
        {2, 0x1234, 0x0001, 0x1234}, {3, 0x1234, 0x8001, 0x8001}, {3, 0x1234, 0x0001, 0x9234},
    };
    for (const Case& c : cases) {
        gp0({0xE6000000 | c.e6});
        vram(0, 0) = c.src;
        vram(0, 1) = c.dst;
        gp0({0x80000000, xy(0, 0), xy(0, 1), xy(1, 1)});
        EXPECT_EQ(vram(0, 1), c.result) << c.e6 << " " << std::hex << c.src << " " << c.dst;
    }
}

TEST_F(TransferTest, UploadOfThreePixelsTakesTwoWords) {
    gp0({0xA0000000, xy(100, 50), xy(3, 1), 0x22221111, 0x44443333});
    EXPECT_EQ(vram(100, 50), 0x1111);
    EXPECT_EQ(vram(101, 50), 0x2222);
    EXPECT_EQ(vram(102, 50), 0x3333);
    EXPECT_EQ(vram(103, 50), 0);  // the high half of the last word is dropped
    EXPECT_EQ(g_gpu.upload.active, 0);
    ASSERT_EQ(rec.writes.size(), 1u);
    EXPECT_EQ(rec.writes[0].x, 100);
    EXPECT_EQ(rec.writes[0].y, 50);
    EXPECT_EQ(rec.writes[0].w, 3);
    EXPECT_EQ(rec.writes[0].h, 1);
    gp0({0xE1000000 | 0x22});  // a command again
    EXPECT_EQ(g_gpu.draw_mode, 0x22);
}

TEST_F(TransferTest, UploadDataLooksLikeCommandsButIsNot) {
    // Data words that would be a polygon, a fill and a GP0 upload start.
    gp0({0xA0000000, xy(0, 0), xy(2, 3), 0x20000000, 0x02FFFFFF, 0xA0000000});
    EXPECT_EQ(rec.calls(), 1u);  // only the write at the end
    EXPECT_EQ(vram(1, 0), 0x2000);
    EXPECT_EQ(vram(0, 1), 0xFFFF);
    EXPECT_EQ(vram(1, 2), 0xA000);
}

TEST_F(TransferTest, UploadWrapsAndSizeZeroIsLargest) {
    gp0({0xA0000000, xy(1022, 511), xy(3, 2)});
    for (uint32_t p = 1; p <= 3; ++p) gpu_gp0_write(p | ((p + 10) << 16));
    EXPECT_EQ(vram(1022, 511), 1);
    EXPECT_EQ(vram(1023, 511), 11);
    EXPECT_EQ(vram(0, 511), 2);
    EXPECT_EQ(vram(1022, 0), 12);
    EXPECT_EQ(vram(1023, 0), 3);
    EXPECT_EQ(vram(0, 0), 13);
    EXPECT_EQ(g_gpu.upload.active, 0);
    // Coordinates past their fields are dropped; size 0 means 1024 x 512.
    gp0({0xA0000000, 0xFE00FC05, 0});
    EXPECT_EQ(g_gpu.upload.x, 5);
    EXPECT_EQ(g_gpu.upload.y, 0);
    EXPECT_EQ(g_gpu.upload.w, 1024);
    EXPECT_EQ(g_gpu.upload.h, 512);
    for (int i = 0; i < 1024 * 512 / 2 - 1; ++i) gpu_gp0_write(0x00070007);
    EXPECT_EQ(g_gpu.upload.active, 1);
    gpu_gp0_write(0x00070007);
    EXPECT_EQ(g_gpu.upload.active, 0);
    EXPECT_EQ(census(7, 0, 0, 1024, 512).inside, 1024 * 512);
}

TEST_F(TransferTest, UploadMaskRules) {
    vram(0, 0) = 0x8001;
    vram(1, 0) = 0x0002;
    gp0({0xE6000003, 0xA0000000, xy(0, 0), xy(2, 1), 0x00550044});
    EXPECT_EQ(vram(0, 0), 0x8001);  // bit 15 set: left alone
    EXPECT_EQ(vram(1, 0), 0x8055);  // written with bit 15
    gp0({0xE6000000, 0xA0000000, xy(0, 0), xy(2, 1), 0x00550044});
    EXPECT_EQ(vram(0, 0), 0x0044);
}

TEST_F(TransferTest, DownloadReadsPairsAndSyncsFirst) {
    for (int i = 0; i < 4; ++i) vram(1022 + i, 511) = static_cast<uint16_t>(0x10 + i);  // wraps to 0, 1
    vram(1022, 0) = 0x20;
    vram(1023, 0) = 0x21;
    vram(0, 0) = 0x22;
    vram(1, 0) = 0x23;
    vram(1022, 1) = 0x30;  // the pixel after the last one
    gp0({0xC0000000, xy(1022, 511), xy(3, 2)});
    ASSERT_EQ(rec.reads.size(), 1u);
    EXPECT_EQ(rec.reads[0].x, 1022);
    EXPECT_EQ(rec.reads[0].y, 511);
    EXPECT_EQ(rec.reads[0].w, 3);
    EXPECT_EQ(rec.reads[0].h, 2);
    // Commands keep working while the download waits.
    gp0({0xE1000000 | 0x9});
    EXPECT_EQ(g_gpu.draw_mode, 9);
    std::vector<uint32_t> got;
    for (int i = 0; i < 3; ++i) got.push_back(gpu_read());
    EXPECT_EQ(got[0], 0x00110010u);
    EXPECT_EQ(got[1], 0x00200012u);
    // Six pixels: rows 511 and 0, then nothing is pending.
    EXPECT_EQ(got[2], 0x00220021u);
    EXPECT_EQ(gpu_read(), 0u);
    // Odd count: the last high half is the pixel numbered after the rectangle's
    // last, here the first of row 1.
    gp0({0xC0000000, xy(1022, 0), xy(3, 1)});
    EXPECT_EQ(gpu_read(), 0x00210020u);
    EXPECT_EQ(gpu_read(), 0x00300022u);
    EXPECT_EQ(g_gpu.download.active, 0);
}

TEST_F(TransferTest, NoBackendStillChangesVram) {
    gpu_init(nullptr);
    gp0({0x02FFFFFF, xy(0, 0), xy(16, 1)});
    gp0({0x80000000, xy(0, 0), xy(0, 1), xy(16, 1)});
    gp0({0xA0000000, xy(0, 2), xy(1, 1), 0x1234});
    EXPECT_EQ(vram(15, 1), 0x7FFF);
    EXPECT_EQ(vram(0, 2), 0x1234);
    gp0({0xC0000000, xy(0, 2), xy(1, 1)});
    EXPECT_EQ(gpu_read() & 0xFFFF, 0x1234u);
}

}  // namespace

// A backend with a picture of its own, as a drawing backend has: sync_read
// brings it into g_vram, write takes g_vram's words, copy moves its own pixels
// under the mask rules in force, as the Vulkan backend's does.
struct PictureBackend {
    GpuRenderer header{};
    std::vector<uint16_t> picture = std::vector<uint16_t>(1024 * 512);
    std::vector<std::string> calls;

    PictureBackend() {
        header.ctx = this;
        header.copy = [](void* c, int sx, int sy, int dx, int dy, int w, int h) {
            auto* p = static_cast<PictureBackend*>(c);
            p->calls.push_back("copy");
            const std::vector<uint16_t> old = p->picture;
            for (int j = 0; j < h; ++j) {
                for (int i = 0; i < w; ++i) {
                    uint16_t& d = p->at(dx + i, dy + j);
                    if (g_gpu.check_mask && (d & 0x8000)) continue;
                    d = old[((sy + j) & 511) * 1024 + ((sx + i) & 1023)] | (g_gpu.set_mask ? 0x8000 : 0);
                }
            }
        };
        header.write = [](void* c, int x, int y, int w, int h) {
            auto* p = static_cast<PictureBackend*>(c);
            p->calls.push_back("write " + std::to_string(x) + "," + std::to_string(y));
            for (int j = 0; j < h; ++j) {
                for (int i = 0; i < w; ++i) p->at(x + i, y + j) = vram(x + i, y + j);
            }
        };
        header.sync_read = [](void* c, int x, int y, int w, int h) {
            auto* p = static_cast<PictureBackend*>(c);
            p->calls.push_back("read " + std::to_string(x) + "," + std::to_string(y));
            for (int j = 0; j < h; ++j) {
                for (int i = 0; i < w; ++i) vram(x + i, y + j) = p->at(x + i, y + j);
            }
        };
    }
    uint16_t& at(int x, int y) { return picture[(y & 511) * 1024 + (x & 1023)]; }
};

// With a mask rule on, what the backend shows must come out as the CPU rules
// say, however stale g_vram's copy was: a copy is the backend's own, under the
// rules; an upload under the check rule brings the destination back first, so
// that the words it hands over are the upload's where the backend's picture
// lets them in.
TEST_F(TransferTest, MaskedTransfersUseTheBackendsPicture) {
    struct Case {
        const char* what;
        uint32_t e6;
        bool upload;
        uint16_t src, dst, result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"plain copy", 0, false, 0x1234, 0x8001, 0x1234, {"copy"}},
        {"set-mask copy", 1, false, 0x1234, 0x0001, 0x9234, {"copy"}},
        {"check-mask copy, kept", 2, false, 0x1234, 0x8001, 0x8001, {"copy"}},
        {"check-mask copy, written", 2, false, 0x1234, 0x0001, 0x1234, {"copy"}},
        {"both rules", 3, false, 0x1234, 0x0001, 0x9234, {"copy"}},
        {"set-mask upload", 1, true, 0x0044, 0x8001, 0x8044, {"write 0,1"}},
        {"check-mask upload, kept", 2, true, 0x0044, 0x8001, 0x8001, {"read 0,1", "write 0,1"}},
        {"check-mask upload, written", 2, true, 0x0044, 0x0001, 0x0044, {"read 0,1", "write 0,1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureBackend pb;
        gpu_init(&pb.header);
        pb.at(0, 0) = c.src;
        pb.at(0, 1) = c.dst;
        // g_vram is stale: the opposite mask bits and other colours.
        vram(0, 0) = static_cast<uint16_t>(c.src ^ 0x8421);
        vram(0, 1) = static_cast<uint16_t>(c.dst ^ 0x8421);
        gp0({0xE6000000 | c.e6});
        if (c.upload)
            gp0({0xA0000000, xy(0, 1), xy(1, 1), c.src});
        else
            gp0({0x80000000, xy(0, 0), xy(0, 1), xy(1, 1)});
        EXPECT_EQ(pb.at(0, 1), c.result) << std::hex << pb.at(0, 1);
        EXPECT_EQ(pb.calls, c.calls);
    }
    gpu_init(&rec.header);
}

// An odd pixel count gives out one pixel more, the first of the row below the
// rectangle: the backend's, like the rest, however stale g_vram's copy was.
TEST_F(TransferTest, AnOddDownloadGivesTheBackendsPixelAfterTheRectangle) {
    PictureBackend pb;
    gpu_init(&pb.header);
    const uint16_t want[4] = {0x20, 0x21, 0x22, 0x30};
    const int at[4][2] = {{1022, 511}, {1023, 511}, {0, 511}, {1022, 0}};
    for (int i = 0; i < 4; ++i) {
        pb.at(at[i][0], at[i][1]) = want[i];
        vram(at[i][0], at[i][1]) = 0x7777;
    }
    gp0({0xC0000000, xy(1022, 511), xy(3, 1)});
    EXPECT_EQ(pb.calls, (std::vector<std::string>{"read 1022,511", "read 1022,0"}));
    EXPECT_EQ(gpu_read(), 0x00210020u);
    EXPECT_EQ(gpu_read(), 0x00300022u);
    // An even count reads the rectangle alone.
    pb.calls.clear();
    gp0({0xC0000000, xy(1022, 511), xy(2, 1)});
    EXPECT_EQ(pb.calls, (std::vector<std::string>{"read 1022,511"}));
    gpu_init(&rec.header);
}
