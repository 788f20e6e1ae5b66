// The movie decoder: its status word through whole commands, the tables its
// commands set, what each output depth gives, streams that end early or run
// long; the machine's own rules, each checked directly (a block whole at
// position 63, 15-bit output block by block through the port and in rows by
// DMA, the rounding of the reduced depths, the 9-bit wrap of monochrome
// values); single blocks and random streams compared word for word with the
// model in mdec_model.py; then its ports and DMA channels through the memory
// map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "runtime/console.h"
#include "runtime/mdec.h"
#include "runtime/memory.h"
#include "tests/common/child.h"

namespace {

constexpr uint16_t kEnd = 0xFE00;  // run 63: past the end of the block
constexpr uint32_t kEnableBoth = 0x60000000;

// Halfwords of a decode's input, packed two to a word, low half first.
struct Stream {
    std::vector<uint16_t> h;

    // A block: scale q and DC value, then (run, value) pairs, then the end code.
    Stream& block(uint32_t q, int dc, std::initializer_list<std::pair<int, int>> ac = {}, bool end = true) {
        return block(q, dc, std::vector<std::pair<int, int>>(ac), end);
    }
    Stream& block(uint32_t q, int dc, const std::vector<std::pair<int, int>>& ac, bool end = true) {
        h.push_back(static_cast<uint16_t>(q << 10 | (dc & 0x3FF)));
        for (auto [run, v] : ac) h.push_back(static_cast<uint16_t>(run << 10 | (v & 0x3FF)));
        if (end) h.push_back(kEnd);
        return *this;
    }
    // A block as real encoders end it: a last code whose run lands on
    // position 63 (with value last, often 0) and no end code.
    Stream& on63(uint32_t q, int dc, std::vector<std::pair<int, int>> ac, int last = 0) {
        int pos = 0;
        for (auto [run, v] : ac) pos += run + 1;
        if (pos < 63) ac.emplace_back(62 - pos, last);
        return block(q, dc, ac, false);
    }
    Stream& blocks(int n) {
        for (int i = 0; i < n; ++i) block(1, 0);
        return *this;
    }
    std::vector<uint32_t> words() const {
        std::vector<uint32_t> w((h.size() + 1) / 2, 0);
        for (size_t i = 0; i < h.size(); ++i) w[i / 2] |= uint32_t{h[i]} << (16 * (i & 1));
        if (h.size() & 1) w.back() |= uint32_t{kEnd} << 16;
        return w;
    }
};

void send(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) mdec_write(kMdecData, w);
}

void send(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) mdec_write(kMdecData, w);
}

void decode(uint32_t cmd, const Stream& s) {
    const std::vector<uint32_t> w = s.words();
    mdec_write(kMdecData, cmd | static_cast<uint32_t>(w.size()));
    send(w);
}

uint32_t status() { return mdec_read(kMdecControl); }

// Every output word left, through the data port or by DMA channel 1.
std::vector<uint32_t> read_all() {
    std::vector<uint32_t> out;
    while (!(status() & 0x80000000)) out.push_back(mdec_read(kMdecData));
    return out;
}

std::vector<uint32_t> read_all_by_dma() {
    std::vector<uint32_t> out;
    while (!(status() & 0x80000000)) out.push_back(mdec_dma_read());
    return out;
}

std::string hex_words(const std::vector<uint32_t>& words) {
    std::string out;
    char buf[16];
    for (uint32_t w : words) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%08X" : " %08X", w);
        out += buf;
    }
    return out;
}

// Both quantisation tables from their command: every entry of y, of c.
void set_quant(uint8_t y, uint8_t c) {
    mdec_write(kMdecData, 0x40000001);
    for (int i = 0; i < 16; ++i) mdec_write(kMdecData, y * 0x01010101u);
    for (int i = 0; i < 16; ++i) mdec_write(kMdecData, c * 0x01010101u);
}

// A scale table of 64 halfwords.
void set_scale(const std::vector<int16_t>& s) {
    mdec_write(kMdecData, 0x60000000);
    for (int i = 0; i < 32; ++i) mdec_write(kMdecData, uint16_t(s[2 * i]) | uint32_t(uint16_t(s[2 * i + 1])) << 16);
}

// The orthonormal DCT basis in 1/65536: each pass of the inverse DCT is then
// the plain inverse transform.
std::vector<int16_t> dct_scale() {
    static const int16_t row[8][8] = {
        {23170, 23170, 23170, 23170, 23170, 23170, 23170, 23170},
        {32138, 27246, 18205, 6393, -6393, -18205, -27246, -32138},
        {30274, 12540, -12540, -30274, -30274, -12540, 12540, 30274},
        {27246, -6393, -32138, -18205, 18205, 32138, 6393, -27246},
        {23170, -23170, -23170, 23170, 23170, -23170, -23170, 23170},
        {18205, -32138, 6393, 27246, -27246, -6393, 32138, -18205},
        {12540, -30274, 30274, -12540, -12540, 30274, -30274, 12540},
        {6393, -18205, 27246, -32138, 32138, -27246, 18205, -6393},
    };
    std::vector<int16_t> s;
    for (auto& r : row) s.insert(s.end(), r, r + 8);
    return s;
}

// Only entry at of the scale table set.
std::vector<int16_t> single_scale(int at, int16_t v) {
    std::vector<int16_t> s(64, 0);
    s[at] = v;
    return s;
}

uint8_t byte_of(const std::vector<uint32_t>& words, size_t i) { return uint8_t(words[i / 4] >> (8 * (i % 4))); }

TEST(MdecStatus, TableCommandsCountTheirWordsDown) {
    mdec_reset();
    EXPECT_EQ(status(), 0x80040000u);  // output empty, block field 4
    struct Case {
        uint32_t cmd;
        uint32_t words;
    };
    for (const Case& c : {Case{0x60000000, 32}, Case{0x40000001, 32}, Case{0x40000000, 16}}) {
        SCOPED_TRACE(c.cmd);
        mdec_write(kMdecData, c.cmd);
        for (uint32_t i = 0; i < c.words; ++i) {
            // Bit 29 while words are expected, and how many are left minus 1.
            EXPECT_EQ(status(), 0xA0040000u | (c.words - 1 - i));
            mdec_write(kMdecData, 0);
        }
        // The count runs on past the last word: 0 - 1 in 16 bits.
        EXPECT_EQ(status(), 0x8004FFFFu);
    }
}

TEST(MdecStatus, StepByStepThroughADecode) {
    mdec_reset();
    set_scale(dct_scale());
    set_quant(2, 2);
    mdec_write(kMdecControl, kEnableBoth);
    EXPECT_EQ(status(), 0x9004FFFFu);  // empty, input enabled, the tables' words all in
    Stream s;
    s.blocks(6);
    const std::vector<uint32_t> w = s.words();
    ASSERT_EQ(w.size(), 6u);
    // 15-bit with bit 15 set: bits 25-28 of the command are 1101, shown in 23-26.
    mdec_write(kMdecData, 0x3A000000 | 6);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(status(), 0xB6840000u | (5 - i)) << "before word " << i;
        mdec_write(kMdecData, w[i]);
    }
    // The macroblock is waiting: not empty, no words expected, output ready.
    EXPECT_EQ(status(), 0x1E84FFFFu);
    for (int i = 0; i < 127; ++i) {
        EXPECT_EQ(mdec_read(kMdecData), 0xC210C210u) << i;  // 0x80 >> 3 in each field, bit 15
        ASSERT_EQ(status(), 0x1E84FFFFu) << i;
    }
    mdec_write(kMdecControl, 0x40000000);  // output disabled: nothing shows as ready
    EXPECT_EQ(status(), 0x1684FFFFu);
    mdec_write(kMdecControl, kEnableBoth);
    EXPECT_EQ(mdec_read(kMdecData), 0xC210C210u);
    EXPECT_EQ(status(), 0x9684FFFFu);  // all read
    EXPECT_EQ(mdec_read(kMdecData), 0u);
    EXPECT_EQ(status(), 0x9684FFFFu);
    // A control reset in the middle of a command forgets it.
    mdec_write(kMdecData, 0x60000000);
    mdec_write(kMdecData, 0);
    EXPECT_EQ(status(), 0xB684001Eu);
    mdec_write(kMdecControl, 0x80000000);
    EXPECT_EQ(status(), 0x80040000u);
    mdec_write(kMdecData, 0x38000000 | 1);  // a new command, not a scale word
    EXPECT_EQ(status(), 0xA6040000u);
}

TEST(MdecTables, QuantisationTablesFromTheirCommand) {
    mdec_reset();
    // Only the first factor of the first row: a DC value X becomes about X / 4
    // at pixel 0 and nothing elsewhere.
    set_scale(single_scale(0, 32767));
    set_quant(8, 4);
    Stream dc10;
    dc10.block(1, 10);
    decode(0x2C000000, dc10);  // 8-bit signed: Y table, X = 80
    std::vector<uint32_t> out = read_all();
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[0], 20u);
    // Cr with DC 10 and the colour table (X = 40, so 10), Cb and Y zero: red
    // (359 x 10) >> 8 = 14, green (-183 x 10) >> 8 = -8, blue 0, at pixel 0.
    Stream mb;
    mb.block(1, 10).blocks(5);
    decode(0x34000000, mb);  // 24-bit signed
    out = read_all();
    ASSERT_EQ(out.size(), 192u);
    EXPECT_EQ(out[0] & 0xFFFFFF, 0x00F80Eu);
    // Bit 0 clear: a new luminance table, the colour table stays.
    mdec_write(kMdecData, 0x40000000);
    for (int i = 0; i < 16; ++i) mdec_write(kMdecData, 0x0C0C0C0C);
    EXPECT_EQ(status() & 0x20000000, 0u) << "16 words end the command";
    decode(0x2C000000, dc10);
    out = read_all();
    EXPECT_EQ(out[0], 30u);
    decode(0x34000000, mb);
    out = read_all();
    EXPECT_EQ(out[0] & 0xFFFFFF, 0x00F80Eu);
}

TEST(MdecTables, ScaleTableHalfwordsInOrder) {
    mdec_reset();
    set_quant(8, 8);
    Stream dc;
    dc.block(1, 10);  // X = 80
    // A factor at row 0, column j moves the DC value to pixel (j, j) alone.
    for (int j : {0, 1, 5, 6}) {
        SCOPED_TRACE(j);
        set_scale(single_scale(j, 32767));
        decode(0x2C000000, dc);
        const std::vector<uint32_t> out = read_all();
        ASSERT_EQ(out.size(), 16u);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(byte_of(out, i), i == 9 * j ? 20 : 0) << i;
    }
    // Negative factors are divided by 8 toward zero: -30001 gives -3750, and
    // the pixel -108 rather than the -109 of a floored -3751.
    set_quant(2, 2);
    set_scale(single_scale(0, -30001));
    Stream dc_neg;
    dc_neg.block(1, -259);
    decode(0x2C000000, dc_neg);
    EXPECT_EQ(read_all()[0] & 0xFF, uint8_t(-108));
}

TEST(MdecDecode, OutputOfEachDepth) {
    mdec_reset();
    set_scale(dct_scale());
    set_quant(2, 2);
    Stream mb, one;
    mb.blocks(6);
    one.blocks(1);
    struct Case {
        const char* name;
        uint32_t cmd;
        const Stream& s;
        size_t words;
        uint32_t each;
    };
    const Case cases[] = {
        {"24-bit", 0x30000000, mb, 192, 0x80808080},        {"24-bit signed", 0x34000000, mb, 192, 0},
        {"15-bit", 0x38000000, mb, 128, 0x42104210},  // 0x80 >> 3 = 16 in each field
        {"15-bit bit 15", 0x3A000000, mb, 128, 0xC210C210}, {"15-bit signed bit 15", 0x3E000000, mb, 128, 0x80008000},
        {"8-bit", 0x28000000, one, 16, 0x80808080},         {"8-bit signed", 0x2C000000, one, 16, 0},
        {"4-bit", 0x20000000, one, 8, 0x88888888},          {"4-bit signed", 0x24000000, one, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        decode(c.cmd, c.s);
        const std::vector<uint32_t> out = read_all();
        ASSERT_EQ(out.size(), c.words);
        for (uint32_t w : out) ASSERT_EQ(w, c.each);
    }
    // Pixels past the component range clamp: DC 511 x 4 makes about 128 at
    // every pixel of the block, shown as 127; -512 x 4 the other way.
    set_quant(4, 4);
    Stream hi, lo;
    hi.block(1, 511);
    lo.block(1, -512);
    decode(0x28000000, hi);
    for (uint32_t w : read_all()) ASSERT_EQ(w, 0xFFFFFFFFu);
    decode(0x24000000, lo);
    for (uint32_t w : read_all()) ASSERT_EQ(w, 0x88888888u);  // -128 >> 4 = -8
}

TEST(MdecDecode, ScaleZeroIsNaturalOrderDoubledAndUnclamped) {
    mdec_reset();
    set_quant(255, 255);  // not used with scale 0
    // A factor of 8192 (1024 after the division by 8) at (0, 0) alone: pixel 0
    // is (1024 x ((1024 x X + 4095) >> 13) + 4095) >> 13 for the coefficient X
    // at index 0, every other pixel 0.
    set_scale(single_scale(0, 8192));
    Stream s;
    s.block(0, 300);  // X = 600
    decode(0x2C000000, s);
    std::vector<uint32_t> out = read_all();
    EXPECT_EQ(out[0] & 0xFF, 9u);
    Stream quantised;
    quantised.block(1, 300);  // X = 300 x 255, clamped to 1023
    decode(0x2C000000, quantised);
    EXPECT_EQ(read_all()[0] & 0xFF, 16u) << "2044 unclamped would give 32";
    // Index 8 in natural order is row 1, column 0 (zigzag position 8 would be
    // row 2, column 1): with the factor at row 1, column 0 as well, it reaches
    // pixel 0 like the DC value before.
    std::vector<int16_t> two(64, 0);
    two[0] = 8192;
    two[8] = 8192;
    set_scale(two);
    Stream ac;
    ac.block(0, 0, {{7, 300}});  // index 8, X = 600
    decode(0x2C000000, ac);
    out = read_all();
    ASSERT_EQ(out.size(), 16u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(byte_of(out, i), i == 0 ? 9 : 0) << i;
}

// Streams longer, shorter and stranger than their blocks: every count stays
// inside the decoder's buffers (the sanitizer build reports any stray write).
TEST(MdecDecode, StreamsThatEndEarlyOrRunLong) {
    mdec_reset();
    set_scale(dct_scale());
    set_quant(2, 2);
    // Five blocks of a macroblock: no output at all.
    Stream five;
    five.blocks(5);
    decode(0x30000000, five);
    EXPECT_TRUE(read_all().empty());
    EXPECT_EQ(status() & 0x80000000, 0x80000000u);
    // The sixth block cut after its first halfword still counts.
    Stream cut;
    cut.blocks(5).h.push_back(kEnd);  // padding, so that the input ends right after the DC halfword
    cut.block(1, 0, {}, false);
    decode(0x30000000, cut);
    EXPECT_EQ(read_all().size(), 192u);
    // Runs far past the block's end, a run that lands on 63 exactly, padding
    // between blocks, and padding only: four blocks.
    Stream odd;
    odd.block(1, 5, {{62, 100}}, false);            // position 63: whole
    odd.h.push_back(kEnd);                          // so this is padding
    odd.block(1, 5, {{63, 1}, {63, 1}}, false);     // the first carries past: a new block
    odd.h.insert(odd.h.end(), {kEnd, kEnd, kEnd});  // padding, skipped
    odd.block(0, 5, {{40, 1}, {40, 1}}, false);     // index 41, then past 63: ends
    odd.h.insert(odd.h.end(), {kEnd, kEnd});
    decode(0x28000000, odd);
    EXPECT_EQ(read_all().size(), 4u * 16);
    // The longest stream, 65535 words of the smallest blocks (a DC halfword
    // and the end code), in each depth.
    std::vector<uint32_t> tiny(0xFFFF, uint32_t{kEnd} << 16 | 1u << 10);
    struct Case {
        uint32_t cmd;
        size_t words;
    };
    for (const Case& c : {Case{0x30000000, 0xFFFF / 6 * 192}, Case{0x38000000, 0xFFFF / 6 * 128},
                          Case{0x28000000, 0xFFFFu * 16}, Case{0x20000000, 0xFFFFu * 8}}) {
        SCOPED_TRACE(c.cmd);
        mdec_write(kMdecData, c.cmd | 0xFFFF);
        send(tiny);
        EXPECT_EQ(read_all().size(), c.words);
        EXPECT_EQ(mdec_read(kMdecData), 0u);
    }
    // A stream that runs past its count: the words after it are commands. Here a
    // scale table command, whose 32 words then follow.
    Stream one;
    one.blocks(1);
    std::vector<uint32_t> w = one.words();
    mdec_write(kMdecData, 0x28000000 | static_cast<uint32_t>(w.size()));
    send(w);
    send({0x60000000, 0});
    EXPECT_EQ(status(), 0x2204001Eu);  // output waiting, 31 scale words expected
}

// ---- What the machine does where its description says otherwise ----

// AC codes of short runs drawn from seed, stopping short of position 63 so
// that on63 ends the block the way real encoders do.
std::vector<std::pair<int, int>> varied_ac(uint32_t seed, int codes) {
    std::vector<std::pair<int, int>> ac;
    int pos = 0;
    for (int i = 0; i < codes; ++i) {
        seed = seed * 1103515245 + 12345;
        const int run = static_cast<int>(seed >> 16) % 3;
        if (pos + run + 1 > 62) break;
        pos += run + 1;
        ac.emplace_back(run, static_cast<int>((seed >> 8) % 41) - 20);
    }
    return ac;
}

// Two blocks in one stream decode at 8-bit as each of them does alone.
void expect_same_as_apart(const Stream& together, const Stream& first, const Stream& second) {
    decode(0x28000000, together);
    const std::vector<uint32_t> got = read_all();
    decode(0x28000000, first);
    std::vector<uint32_t> want = read_all();
    decode(0x28000000, second);
    const std::vector<uint32_t> b = read_all();
    want.insert(want.end(), b.begin(), b.end());
    ASSERT_EQ(want.size(), 32u);
    EXPECT_EQ(hex_words(got), hex_words(want));
}

TEST(MdecMachine, ABlockIsWholeOnceItsPosition63IsStored) {
    mdec_reset();
    set_scale(dct_scale());
    set_quant(6, 6);
    for (uint32_t q : {3u, 0u}) {
        SCOPED_TRACE(q ? "quantised" : "scale 0");
        // The last code lands on 63 with a value, and the next block's first
        // halfword follows at once; then the same with the end code after 63,
        // which is padding where a block's first halfword is expected.
        Stream a, b, a_end;
        a.on63(q, 40, {{0, -12}, {3, 7}, {10, 4}}, -9);
        b.block(q, -35, {{1, 11}});
        a_end = a;
        a_end.h.push_back(kEnd);
        Stream together = a, with_end = a_end;
        together.h.insert(together.h.end(), b.h.begin(), b.h.end());
        with_end.h.insert(with_end.h.end(), b.h.begin(), b.h.end());
        expect_same_as_apart(together, a_end, b);
        expect_same_as_apart(with_end, a_end, b);
        // Every position coded, runs of 0, no end code: 64 halfwords a block.
        std::vector<std::pair<int, int>> all(63);
        for (int i = 0; i < 63; ++i) all[i] = {0, (i % 7) - 3};
        Stream dense, d1, d2;
        dense.block(q, 25, all, false).block(q, -25, all, false);
        d1.block(q, 25, all);
        d2.block(q, -25, all);
        ASSERT_EQ(dense.h.size(), 128u);
        expect_same_as_apart(dense, d1, d2);
        // A run that carries the position past 63 ends the block and is used
        // up: run 31 from position 40.
        Stream past, p1, p2;
        past.block(q, 20, {{39, 6}, {31, 5}}, false).block(q, 9);
        p1.block(q, 20, {{39, 6}});
        p2.block(q, 9);
        expect_same_as_apart(past, p1, p2);
    }
}

// A macroblock of varied content, the colour blocks quieter than the luma.
Stream varied_macroblock() {
    Stream s;
    s.on63(2, 30, varied_ac(1, 12)).on63(2, -24, varied_ac(2, 12));
    const int dc[4] = {-90, 60, 15, 110};
    for (uint32_t b = 0; b < 4; ++b) s.on63(2, dc[b], varied_ac(10 + b, 40));
    return s;
}

uint32_t five_of(uint32_t byte) { return std::min(31u, (byte + 4) >> 3); }

TEST(MdecMachine, FifteenBitRoundsAndComesBlockByBlockThroughThePort) {
    mdec_reset();
    set_scale(dct_scale());
    set_quant(5, 4);
    const Stream mb = varied_macroblock();
    for (bool is_signed : {false, true}) {
        SCOPED_TRACE(is_signed ? "signed" : "unsigned");
        const uint32_t sign = is_signed ? 0x04000000 : 0;
        decode(0x30000000 | sign, mb);  // 24-bit: rows, by either reader
        const std::vector<uint32_t> rgb = read_all();
        ASSERT_EQ(rgb.size(), 192u);
        decode(0x30000000 | sign, mb);
        ASSERT_EQ(read_all_by_dma(), rgb);
        // The pixel at row r, column c of the 24-bit output in 15 bits: each
        // channel rounded from its unsigned byte, the top bit flipped when signed.
        auto want15 = [&](int r, int c, uint32_t bit15) {
            uint32_t p = bit15;
            for (int ch = 0; ch < 3; ++ch) {
                const uint32_t byte = byte_of(rgb, static_cast<size_t>(3 * (16 * r + c) + ch));
                p |= (is_signed ? five_of(byte ^ 0x80) ^ 0x10 : five_of(byte)) << (5 * ch);
            }
            return p;
        };
        int rounded_up = 0;
        for (uint32_t bit15 : {0u, 0x8000u}) {
            const uint32_t cmd = 0x38000000 | sign | (bit15 ? 0x02000000 : 0);
            // By DMA channel 1: 16 rows of 16 pixels.
            decode(cmd, mb);
            const std::vector<uint32_t> dma = read_all_by_dma();
            ASSERT_EQ(dma.size(), 128u);
            for (int i = 0; i < 256; ++i) {
                const uint32_t got = dma[i / 2] >> (16 * (i & 1)) & 0xFFFF;
                ASSERT_EQ(got, want15(i / 16, i % 16, bit15)) << "DMA pixel " << i;
                rounded_up += (got & 31) != (byte_of(rgb, 3 * i) >> 3);
            }
            // Through the data port: Y1, Y2, Y3, Y4 in turn, 32 words each.
            decode(cmd, mb);
            const std::vector<uint32_t> port = read_all();
            ASSERT_EQ(port.size(), 128u);
            for (int i = 0; i < 256; ++i) {
                const int block = i / 64, r = (block >> 1) * 8 + (i % 64) / 8, c = (block & 1) * 8 + i % 8;
                ASSERT_EQ(port[i / 2] >> (16 * (i & 1)) & 0xFFFF, want15(r, c, bit15)) << "port pixel " << i;
            }
        }
        EXPECT_GT(rounded_up, 20) << "the rounding shows";
    }
    // Both readers in turn, each word by its own reader's order: four words
    // through the port are Y1's first row, the next by DMA is word 4 of the
    // rows (row 0, pixels 8 and 9).
    decode(0x38000000, mb);
    std::vector<uint32_t> mixed;
    for (int i = 0; i < 5; ++i) mixed.push_back(i < 4 ? mdec_read(kMdecData) : mdec_dma_read());
    decode(0x38000000, mb);
    const std::vector<uint32_t> rows = read_all_by_dma();
    EXPECT_EQ(mixed, (std::vector<uint32_t>{rows[0], rows[1], rows[2], rows[3], rows[4]}));
}

TEST(MdecMachine, FourBitRoundsTheEightBitValue) {
    mdec_reset();
    set_scale(dct_scale());
    set_quant(6, 6);
    // Bright, with a spread wide enough to reach 248 and above (which
    // saturate at 15) and well below.
    Stream s;
    s.on63(3, 120, varied_ac(7, 50));
    for (bool is_signed : {false, true}) {
        SCOPED_TRACE(is_signed ? "signed" : "unsigned");
        const uint32_t sign = is_signed ? 0x04000000 : 0;
        decode(0x28000000 | sign, s);
        const std::vector<uint32_t> b8 = read_all();
        decode(0x20000000 | sign, s);
        const std::vector<uint32_t> b4 = read_all();
        ASSERT_EQ(b8.size(), 16u);
        ASSERT_EQ(b4.size(), 8u);
        int saturated = 0, not_top_bits = 0;
        for (int i = 0; i < 32; ++i) {
            uint32_t want = 0;
            for (int k = 0; k < 2; ++k) {
                const uint32_t u = byte_of(b8, 2 * i + k) ^ (is_signed ? 0x80 : 0);
                const uint32_t n = std::min(15u, (u + 8) >> 4);
                saturated += u >= 248;
                not_top_bits += n != (u >> 4);
                want |= (is_signed ? n ^ 8 : n) << (4 * k);
            }
            EXPECT_EQ(byte_of(b4, i), want) << "byte " << i;
        }
        EXPECT_GT(saturated, 0);
        EXPECT_GT(not_top_bits, 10);
    }
}

TEST(MdecMachine, MonochromeValuesWrapToNineBitsBeforeTheClampColourDoesNot) {
    mdec_reset();
    set_quant(1, 1);
    // Factors of 32767 (4095 after the division by 8) in the first two rows:
    // the DC coefficient and the one below it (natural index 8) add up, and
    // every pixel comes out as a quarter of their sum.
    std::vector<int16_t> scale(64, 0);
    for (int i = 0; i < 16; ++i) scale[i] = 32767;
    set_scale(scale);
    struct Case {
        int value;     // of both coefficients, doubled by scale 0
        uint8_t mono;  // unsigned 8-bit output
    };
    // 511 keeps 9 bits as -1; 300 as -212, clamped to -128; 200 is itself and
    // clamps to 127; -300 becomes 212 and clamps to 127.
    for (const Case& c : {Case{511, 0x7F}, Case{300, 0x00}, Case{200, 0xFF}, Case{-300, 0xFF}}) {
        SCOPED_TRACE(c.value);
        Stream mono;
        mono.block(0, c.value, {{7, c.value}});
        decode(0x28000000, mono);
        const std::vector<uint32_t> out = read_all();
        ASSERT_EQ(out.size(), 16u);
        for (uint32_t w : out) ASSERT_EQ(w, c.mono * 0x01010101u);
        // The same as the four Y blocks of a colour macroblock with no colour
        // difference: clamped whole.
        Stream mb;
        mb.blocks(2);
        for (int b = 0; b < 4; ++b) mb.block(0, c.value, {{7, c.value}});
        decode(0x30000000, mb);
        const std::vector<uint32_t> rgb = read_all();
        ASSERT_EQ(rgb.size(), 192u);
        for (uint32_t w : rgb) ASSERT_EQ(w, c.value > 0 ? 0xFFFFFFFFu : 0u);
    }
}

TEST(MdecCommands, UnknownCommandsAreLoggedOnceAndLeaveTheOutput) {
    const ChildResult r = run_capturing_output([] {
        console_fresh();
        mdec_reset();
        set_scale(dct_scale());
        set_quant(2, 2);
        Stream one;
        one.blocks(1);
        decode(0x28000000, one);
        send({0xE0000000, 0xE0000000, 0x00000002, 1, 2, 0x80000000});
        const uint32_t before = status();
        std::printf("%08X %zu", before, read_all().size());
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.out, "0204FFFF 16");
    EXPECT_EQ(r.err,
              "[kelvarin] MDEC command 7 ignored\n"
              "[kelvarin] MDEC command 0 ignored\n"
              "[kelvarin] MDEC command 4 ignored\n");
}

// ---- Random streams against the model ----

class Inputs {
public:
    explicit Inputs(uint32_t seed) : rng_(seed) {}
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    bool one_in(uint32_t n) { return below(n) == 0; }
    int value() {
        switch (below(6)) {
        case 0: return one_in(2) ? 511 : -512;
        case 1: return static_cast<int>(below(1024)) - 512;
        default: return static_cast<int>(below(31)) - 15;
        }
    }

    void tables(std::vector<uint32_t>& out) {
        const bool both = !one_in(4);
        out.push_back(both ? 0x40000001 : 0x40000000);
        for (int i = 0; i < (both ? 32 : 16); ++i) {
            uint32_t w = 0;
            for (int b = 0; b < 4; ++b) w |= (one_in(3) ? below(256) : 1 + below(40)) << (8 * b);
            out.push_back(w);
        }
        out.push_back(0x60000000);
        const std::vector<int16_t> real = dct_scale();
        const bool wild = one_in(3);
        for (int i = 0; i < 32; ++i) {
            uint32_t w = 0;
            for (int k = 0; k < 2; ++k) {
                const int16_t v = wild ? static_cast<int16_t>(rng_()) : real[2 * i + k];
                w |= uint32_t(uint16_t(v)) << (16 * k);
            }
            out.push_back(w);
        }
    }

    void decode(std::vector<uint32_t>& out) {
        Stream s;
        const uint32_t depth = below(4);
        const int blocks = depth >= 2 ? 6 * (1 + static_cast<int>(below(3))) + static_cast<int>(below(6))
                                      : 1 + static_cast<int>(below(12));
        for (int b = 0; b < blocks; ++b) {
            while (one_in(5)) s.h.push_back(kEnd);
            s.h.push_back(static_cast<uint16_t>((one_in(5) ? 0 : 1 + below(63)) << 10 | (value() & 0x3FF)));
            const int n = static_cast<int>(below(one_in(4) ? 64 : 12));
            uint32_t pos = 0;
            for (int i = 0; i < n; ++i) {
                const uint32_t run = one_in(8) ? below(64) : below(4);
                s.h.push_back(static_cast<uint16_t>(run << 10 | (value() & 0x3FF)));
                pos += run + 1;
            }
            // As real encoders end most blocks: a last code that lands on 63,
            // no end code after it. Else the end code, or nothing.
            if (pos < 63 && !one_in(3))
                s.h.push_back(static_cast<uint16_t>((62 - pos) << 10 | (one_in(2) ? 0 : value() & 0x3FF)));
            else if (!one_in(6))
                s.h.push_back(kEnd);
        }
        if (one_in(5)) s.h.resize(below(static_cast<uint32_t>(s.h.size()) + 1));  // ends early
        std::vector<uint32_t> w = s.words();
        uint32_t count = static_cast<uint32_t>(w.size());
        if (one_in(10)) count += 1 + below(3);  // never completes in this case
        out.push_back(0x20000000 | depth << 27 | below(4) << 25 | count);
        out.insert(out.end(), w.begin(), w.end());
    }

private:
    std::mt19937 rng_;
};

// One case for the model: the words to the command port, then every output
// word read by DMA channel 1 or through the data port.
struct ModelCase {
    bool dma;
    std::vector<uint32_t> words;
};

std::string run_model(const std::vector<ModelCase>& cases) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kelvarin-mdec-model-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path in = dir / "in.txt", out = dir / "out.txt";
    {
        std::ofstream f(in);
        char buf[16];
        for (const ModelCase& c : cases) {
            f << (c.dma ? "dma " : "port ");
            for (uint32_t w : c.words) {
                std::snprintf(buf, sizeof buf, "%X ", w);
                f << buf;
            }
            f << '\n';
        }
    }
    const std::string cmd = std::string(KELVARIN_PYTHON) + " " KELVARIN_SOURCE_DIR "/tests/runtime/mdec_model.py < " +
                            in.string() + " > " + out.string();
    const int rc = std::system(cmd.c_str());
    const std::string text = test_common::read_text(out);
    std::filesystem::remove_all(dir);
    return rc == 0 ? text : std::string();
}

// Every case through the decoder, read as the case says, against the model's
// line for it; the tables carry over from case to case in both.
void expect_model(const std::vector<ModelCase>& cases, const std::vector<std::string>& names = {}) {
    const std::string model = run_model(cases);
    ASSERT_FALSE(model.empty()) << "the model did not run";
    std::istringstream lines(model);
    mdec_reset();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i < names.size() ? names[i] : "case " + std::to_string(i));
        std::string want;
        ASSERT_TRUE(std::getline(lines, want)) << "the model gave " << i << " lines";
        mdec_reset();
        send(cases[i].words);
        ASSERT_EQ(hex_words(cases[i].dma ? read_all_by_dma() : read_all()), want);
    }
}

TEST(MdecDecode, RandomStreamsMatchTheModel) {
    Inputs in(20240917);
    std::vector<ModelCase> cases;
    for (int i = 0; i < 160; ++i) {
        ModelCase c{in.one_in(2), {}};
        if (i == 0 || in.one_in(3)) in.tables(c.words);
        in.decode(c.words);
        if (in.one_in(4)) in.decode(c.words);  // the second replaces the first's output
        cases.push_back(c);
    }
    expect_model(cases);
}

// Single blocks (and single macroblocks) that each show one of the machine's
// rules, against the model's bytes for them.
TEST(MdecDecode, SingleBlocksMatchTheModel) {
    std::vector<uint32_t> tables;
    tables.push_back(0x40000001);
    for (int i = 0; i < 32; ++i) tables.push_back(0x04030201u * static_cast<uint32_t>(1 + i % 5) + 0x02020202u);
    tables.push_back(0x60000000);
    const std::vector<int16_t> dct = dct_scale();
    for (int i = 0; i < 32; ++i) tables.push_back(uint16_t(dct[2 * i]) | uint32_t(uint16_t(dct[2 * i + 1])) << 16);
    const std::vector<std::pair<int, int>> all = [] {
        std::vector<std::pair<int, int>> v(63);
        for (int i = 0; i < 63; ++i) v[i] = {0, (i * 5) % 9 - 4};
        return v;
    }();
    Stream mb = varied_macroblock();
    struct Case {
        const char* name;
        uint32_t cmd;
        bool dma;
        Stream s;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, uint32_t cmd, bool dma, Stream s) {
        cases.push_back({name, cmd, dma, std::move(s)});
    };
    {
        Stream s;
        s.on63(2, 50, {{0, -30}, {5, 12}}, 9).on63(3, -20, {{1, 25}});
        add("8-bit: a last code on 63 and no end code, the next block at once", 0x28000000, false, s);
    }
    {
        Stream s;
        s.block(2, 40, all, false).block(2, -40, all, false);
        add("8-bit: every position coded, no end code", 0x28000000, true, s);
    }
    {
        Stream s;
        s.on63(0, 100, {{2, -60}, {20, 33}}, -7).block(0, -80, {{8, 40}});
        add("scale 0: natural order, whole on 63 too", 0x28000000, false, s);
    }
    {
        Stream s;
        s.block(2, 10, {{3, 5}, {60, 7}}, false).block(2, -10, {{0, 20}});
        add("a run past 63 is used up", 0x28000000, false, s);
    }
    {
        Stream s;
        s.h = {kEnd, kEnd};
        s.on63(4, 60, {{1, -9}});
        s.h.push_back(kEnd);
        s.block(4, -60, {{4, 9}});
        add("padding before a block and after one that ended on 63", 0x2C000000, false, s);
    }
    {
        Stream s;
        s.on63(3, 90, varied_ac(21, 50));
        add("4-bit, bright", 0x20000000, false, s);
    }
    {
        Stream s;
        s.on63(3, -70, varied_ac(22, 50));
        add("4-bit signed, dark", 0x24000000, true, s);
    }
    add("24-bit", 0x30000000, false, mb);
    add("24-bit signed by DMA", 0x34000000, true, mb);
    add("15-bit by DMA", 0x38000000, true, mb);
    add("15-bit through the port", 0x38000000, false, mb);
    add("15-bit signed, bit 15, through the port", 0x3E000000, false, mb);
    add("15-bit signed by DMA", 0x3C000000, true, mb);
    {
        // Coefficients at their clamp add up past 255 at some pixels and below
        // -256 at others.
        Stream s;
        s.on63(40, 511, {{0, 500}, {0, 500}, {0, -500}, {1, 400}});
        add("8-bit past 255: 9 bits kept", 0x28000000, false, s);
        add("8-bit signed past 255", 0x2C000000, true, s);
        add("4-bit past 255", 0x20000000, false, s);
        Stream neg;
        neg.on63(40, -512, {{0, -500}, {0, 500}, {0, 500}, {1, -400}});
        add("8-bit below -256", 0x28000000, false, neg);
    }

    std::vector<ModelCase> model;
    std::vector<std::string> names;
    for (size_t i = 0; i < cases.size(); ++i) {
        ModelCase m{cases[i].dma, i == 0 ? tables : std::vector<uint32_t>{}};
        const std::vector<uint32_t> w = cases[i].s.words();
        m.words.push_back(cases[i].cmd | static_cast<uint32_t>(w.size()));
        m.words.insert(m.words.end(), w.begin(), w.end());
        model.push_back(std::move(m));
        names.push_back(cases[i].name);
    }
    expect_model(model, names);
}

// ---- Through the memory map and DMA ----

constexpr uint32_t kMadr0 = 0x1F801080, kBcr0 = 0x1F801084, kChcr0 = 0x1F801088;
constexpr uint32_t kMadr1 = 0x1F801090, kBcr1 = 0x1F801094, kChcr1 = 0x1F801098;

void put_ram(uint32_t addr, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) mem_write32(addr + 4 * static_cast<uint32_t>(i), words[i]);
}

TEST(MdecBus, PortsTakeWholeRegistersWhateverTheWidth) {
    console_fresh();
    EXPECT_EQ(mem_read32(0x1F801824), 0x80040000u);
    mem_write32(0x1F801820, 0x60000000);
    EXPECT_EQ(mem_read8(0x1F801824), 0x1Fu);   // the low byte of the status word
    EXPECT_EQ(mem_read16(0x1F801826), 0x1Fu);  // the same, whatever the address bits
    mem_write16(0x1F801822, 0x1234);           // one whole scale word, 0x00001234
    EXPECT_EQ(mem_read32(0x1F801824), 0xA004001Eu);
    mem_write8(0x1F801827, 0x80);  // 0x80, not 0x80000000: no reset
    EXPECT_EQ(mem_read32(0x1F801824), 0xA004001Eu);
    mem_write32(0x1F801824, 0x80000000);
    EXPECT_EQ(mem_read32(0x1F801824), 0x80040000u);
    mem_reset();  // a console reset reaches the decoder too
    mem_write32(0x1F801824, kEnableBoth);
    mem_write32(0x1F801820, 0x60000000);
    mem_reset();
    EXPECT_EQ(mem_read32(0x1F801824), 0x80040000u);
}

TEST(MdecBus, TablesAndADecodeByDmaInAndOut) {
    console_fresh();
    std::vector<uint32_t> in = {0x60000000};
    const std::vector<int16_t> s = dct_scale();
    for (int i = 0; i < 32; ++i) in.push_back(uint16_t(s[2 * i]) | uint32_t(uint16_t(s[2 * i + 1])) << 16);
    in.push_back(0x40000001);
    for (int i = 0; i < 32; ++i) in.push_back(0x02020202);
    Stream mb;
    mb.block(1, 40).block(1, -40).blocks(4);  // a reddish grey
    const std::vector<uint32_t> w = mb.words();
    in.push_back(0x30000000 | static_cast<uint32_t>(w.size()));
    in.insert(in.end(), w.begin(), w.end());
    put_ram(0x80010000, in);
    mem_write32(kMadr0, 0x10000);
    mem_write32(kBcr0, static_cast<uint32_t>(in.size()) | 1 << 16);
    mem_write32(kChcr0, 0x01000201);
    EXPECT_EQ(mem_read32(kMadr0), 0x10000u + 4 * static_cast<uint32_t>(in.size()));
    EXPECT_EQ(mem_read32(kChcr0), 0x201u);
    EXPECT_EQ(mem_read32(0x1F801824) & 0x80000000, 0u) << "the macroblock waits";
    // Out in blocks of 32 words, one more block than there is output.
    mem_write32(kMadr1, 0x20000);
    mem_write32(kBcr1, 32 | 7 << 16);
    mem_write32(kChcr1, 0x01000200);
    EXPECT_EQ(mem_read32(kMadr1), 0x20000u + 7 * 128);
    EXPECT_EQ(mem_read32(0x1F801824), 0x8404FFFFu);  // all read; 24-bit in the flags
    // Cr 40 x 2 = 80 at DC: 80 / 8 = 10 at every pixel; Cb -10: red
    // (359 x 10) >> 8 = 14, green (-88 x -10 - 183 x 10) >> 8 = -4,
    // blue (454 x -10) >> 8 = -18, then + 128.
    const uint8_t px[3] = {128 + 14, 128 - 4, 128 - 18};
    for (uint32_t i = 0; i < 192 * 4; ++i) ASSERT_EQ(mem_read8(0x80020000 + i), px[i % 3]) << i;
    for (uint32_t i = 192; i < 224; ++i) EXPECT_EQ(mem_read32(0x80020000 + 4 * i), 0u);
}

}  // namespace
