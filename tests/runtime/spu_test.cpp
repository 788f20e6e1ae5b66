// The sound processor through the memory map and DMA channel 4, with console
// time moved by safe points: registers and their bus widths, transfers, the
// voices' block timing, end flags and interrupt, the output ring, noise, the
// reverb's work area, the CD audio input and its XA decoding.
#include "runtime/spu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/console.h"
#include "runtime/irq.h"
#include "runtime/memory.h"
#include "runtime/ram.h"
#include "runtime/timing.h"

namespace {

constexpr uint32_t kSpu = 0x1F801C00;
constexpr uint32_t kStage = 0x80100000;  // guest RAM the DMA moves from and to
constexpr uint32_t kMadr4 = 0x1F8010C0, kBcr4 = 0x1F8010C4, kChcr4 = 0x1F8010C8;

// Registers (offsets from 0x1F801C00).
constexpr uint32_t kMainL = 0x180, kMainR = 0x182, kKeyOn = 0x188, kKeyOnHi = 0x18A, kKeyOff = 0x18C;
constexpr uint32_t kPmon = 0x190, kNon = 0x194, kEndx = 0x19C, kMbase = 0x1A2, kIrqAddr = 0x1A4;
constexpr uint32_t kXfer = 0x1A6, kFifo = 0x1A8, kCnt = 0x1AA, kStat = 0x1AE, kCdL = 0x1B0, kCdR = 0x1B2;
constexpr uint32_t kRev = 0x1C0;
uint32_t voice(int v, uint32_t reg) { return 16u * v + reg; }
constexpr uint32_t kVolL = 0x0, kVolR = 0x2, kPitch = 0x4, kStart = 0x6, kAdsr1 = 0x8, kAdsr2 = 0xA, kLevel = 0xC,
                   kRepeat = 0xE;

// An envelope that reaches full level in three frames and then holds (decay
// and sustain at their slowest).
constexpr uint16_t kFastAttack = 0x00FF, kHold = 0x1FC0;

constexpr uint16_t kCntOn = 0xC000;  // dry mix and output

// The CD input ring, once empty, holds its sound back this many frames (2/75 s
// and 64 frames) before the mix takes from it again.
constexpr uint32_t kCdReserve = 1240;

// A 16-byte ADPCM block whose 28 nibbles are all `nibble`.
std::vector<uint8_t> block(uint8_t shift_filter, uint8_t flags, uint8_t nibble) {
    std::vector<uint8_t> b(16, static_cast<uint8_t>(nibble | nibble << 4));
    b[0] = shift_filter;
    b[1] = flags;
    return b;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class SpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_fresh();
        pending_.clear();
    }

    static void reg(uint32_t off, uint16_t v) { mem_write16(kSpu + off, v); }
    static uint16_t reg(uint32_t off) { return mem_read16(kSpu + off); }

    // Sound RAM by DMA channel 4 from guest RAM, whole words.
    static void upload(uint32_t addr, std::vector<uint8_t> bytes) {
        bytes.resize((bytes.size() + 3) & ~size_t{3});
        std::memcpy(g_ram + (kStage & kRamMask), bytes.data(), bytes.size());
        reg(kXfer, static_cast<uint16_t>(addr / 8));
        reg(kCnt, static_cast<uint16_t>((reg(kCnt) & ~0x30) | 0x20));
        mem_write32(kMadr4, kStage);
        mem_write32(kBcr4, static_cast<uint32_t>(bytes.size() / 4) << 16 | 1);
        mem_write32(kChcr4, 0x01000201);
    }

    static std::vector<uint8_t> download(uint32_t addr, size_t words) {
        reg(kXfer, static_cast<uint16_t>(addr / 8));
        reg(kCnt, static_cast<uint16_t>((reg(kCnt) & ~0x30) | 0x30));
        mem_write32(kMadr4, kStage);
        mem_write32(kBcr4, static_cast<uint32_t>(words) << 16 | 1);
        mem_write32(kChcr4, 0x01000200);
        const uint8_t* p = g_ram + (kStage & kRamMask);
        return {p, p + 4 * words};
    }

    // The next n output frames (left, right interleaved). Time moves in steps of
    // 2000 cycles, so frames mixed beyond n wait for the next call.
    std::vector<int16_t> mix(size_t n) {
        std::vector<int16_t> out;
        int16_t buf[2 * 4096];
        while (pending_.size() < 2 * n) {
            rt_safe_point();
            for (size_t got; (got = rt_audio_read(buf, 4096)) != 0;)
                pending_.insert(pending_.end(), buf, buf + 2 * got);
        }
        out.assign(pending_.begin(), pending_.begin() + static_cast<long>(2 * n));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(2 * n));
        return out;
    }

    // Voice 1's sample of output frame f, from its capture buffer (frames are
    // numbered from the last reset; the buffer holds the latest 512).
    static int16_t voice1_at(uint32_t f) { return static_cast<int16_t>(spu_ram_read16(0x800 + 2 * (f & 0x1FF))); }
    static int16_t cd_left_at(uint32_t f) { return static_cast<int16_t>(spu_ram_read16(2 * (f & 0x1FF))); }
    static int16_t cd_right_at(uint32_t f) { return static_cast<int16_t>(spu_ram_read16(0x400 + 2 * (f & 0x1FF))); }

    static void start_voice(int v, uint32_t addr, uint16_t pitch) {
        reg(voice(v, kStart), static_cast<uint16_t>(addr / 8));
        reg(voice(v, kPitch), pitch);
        reg(voice(v, kAdsr1), kFastAttack);
        reg(voice(v, kAdsr2), kHold);
        reg(voice(v, kVolL), 0x3FFF);
        reg(voice(v, kVolR), 0x3FFF);
        if (v < 16)
            reg(kKeyOn, static_cast<uint16_t>(1u << v));
        else
            reg(kKeyOnHi, static_cast<uint16_t>(1u << (v - 16)));
    }

    // Mixes until at least `frames` frames were made since the reset.
    static void run_to(uint64_t frames) {
        int16_t buf[2 * 4096];
        while (rt_cycles() / 768 < frames) {
            rt_safe_point();
            while (rt_audio_read(buf, 4096) != 0) {
            }
        }
    }

    // The CD input's left samples of frames [from, to), from the capture buffer.
    static std::vector<int16_t> cd_left_range(uint32_t from, uint32_t to) {
        std::vector<int16_t> out;
        for (uint32_t c = from; c < to; c += 256) {
            const uint32_t end = std::min(c + 256, to);
            run_to(end);
            for (uint32_t f = c; f < end; ++f) out.push_back(cd_left_at(f));
        }
        return out;
    }

    std::vector<int16_t> pending_;
};

TEST_F(SpuTest, StatusShowsTheControlLowBitsTheInterruptAndTheTransferMode) {
    EXPECT_EQ(reg(kStat), 0);
    const struct {
        uint16_t cnt;
        uint16_t stat;
    } cases[] = {
        {0xC000, 0x0000}, {0x0010, 0x0010}, {0x0020, 0x01A0}, {0x0030, 0x02B0}, {0xFFFF, 0x02BF}, {0x0005, 0x0005},
    };
    for (const auto& c : cases) {
        reg(kCnt, c.cnt);
        EXPECT_EQ(reg(kStat), c.stat) << std::hex << c.cnt;
        EXPECT_EQ(reg(kCnt), c.cnt);
    }
}

TEST_F(SpuTest, RegistersReadBackAsTheirTableSays) {
    const struct {
        uint32_t off;
        uint16_t write;
        uint16_t read;
    } cases[] = {
        {voice(0, kVolL), 0x1234, 0x1234},
        {voice(23, kRepeat), 0xBEEF, 0xBEEF},
        {voice(5, kLevel), 0xFFFF, 0xFFFF},  // sign-extended into the level, low half back
        {voice(7, kAdsr2), 0x8001, 0x8001},
        {kMainR, 0x4000, 0x4000},
        {kKeyOn, 0xFFFF, 0},
        {kKeyOff, 0x0001, 0},
        {kPmon + 2, 0xFFFF, 0xFFFF},
        {kEndx, 0xFFFF, 0},  // written: ignored
        {kMbase, 0x1234, 0x1234},
        {kXfer, 0x0100, 0x0100},
        {kFifo, 0x5555, 0},
        {0x1AC, 0x0006, 0x0006},
        {kStat, 0xFFFF, 0},
        {0x1B6, 0x7777, 0x7777},
        {kRev + 0x3E, 0x8000, 0x8000},
        {0x1A0, 0xFFFF, 0},
        {0x1B8, 0xFFFF, 0},
        {0x260, 0xFFFF, 0},
        {0x3FE, 0xFFFF, 0},
        {0x200, 0xFFFF, 0},  // current volumes: read only
    };
    for (const auto& c : cases) {
        reg(c.off, c.write);
        EXPECT_EQ(reg(c.off), c.read) << std::hex << c.off;
    }
    EXPECT_EQ(reg(0x1AC), 6) << "the transfer control after the writes";
    mem_reset();
    EXPECT_EQ(reg(0x1AC), 4) << "the transfer control's reset value";
}

TEST_F(SpuTest, ByteAndWordAccessesUseWholeHalfwords) {
    reg(voice(0, kVolL), 0xA1B2);
    EXPECT_EQ(mem_read8(kSpu + 1), 0xA1);
    EXPECT_EQ(mem_read8(kSpu + 0), 0xB2);
    mem_write8(kSpu + 1, 0x12);
    EXPECT_EQ(reg(voice(0, kVolL)), 0x0012) << "a byte write fills the halfword, zero-extended";
    mem_write32(kSpu + 4, 0xCAFE1000);
    EXPECT_EQ(reg(voice(0, kPitch)), 0x1000);
    EXPECT_EQ(reg(voice(0, kStart)), 0xCAFE);
    EXPECT_EQ(mem_read32(kSpu + 4), 0xCAFE1000u);
}

TEST_F(SpuTest, SoundRamByDmaAndByTheDataPortReadsBack) {
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    upload(0x1000, data);
    EXPECT_EQ(download(0x1000, 64), data);

    // The data port: manual mode flushes after every halfword.
    reg(kCnt, 0x0010);
    reg(kXfer, 0x2000 / 8);
    for (uint16_t i = 0; i < 4; ++i) reg(kFifo, static_cast<uint16_t>(0x1100 * (i + 1)));
    EXPECT_EQ(spu_ram_read16(0x2000), 0x1100);
    EXPECT_EQ(spu_ram_read16(0x2006), 0x4400);

    // Outside manual mode the FIFO holds 32 halfwords and drops the rest; the
    // switch to manual mode writes them.
    reg(kCnt, 0);
    reg(kXfer, 0x3000 / 8);
    for (uint16_t i = 0; i < 40; ++i) reg(kFifo, static_cast<uint16_t>(i + 1));
    EXPECT_EQ(spu_ram_read16(0x3000), 0);
    reg(kCnt, 0x0010);
    EXPECT_EQ(spu_ram_read16(0x3000), 1);
    EXPECT_EQ(spu_ram_read16(0x3000 + 62), 32);
    EXPECT_EQ(spu_ram_read16(0x3000 + 64), 0);
}

TEST_F(SpuTest, TransfersWrapInsideSoundRamWhateverTheLength) {
    upload(0x7FFF8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(spu_ram_read16(0x7FFF8), 0x0201);
    EXPECT_EQ(spu_ram_read16(0), 0x0A09) << "the pointer wraps at 512 KiB";
    // A long block from the end of guest RAM: 0xFFFF words wrap the pointer,
    // which the next transfer continues from.
    reg(kXfer, 0xFFFF);
    mem_write32(kMadr4, 0x801FFFF0);
    mem_write32(kBcr4, 0xFFFF0001);
    mem_write32(kChcr4, 0x01000201);
    mem_write32(kStage, 0x76543210);
    mem_write32(kMadr4, kStage);
    mem_write32(kBcr4, 0x00010001);
    mem_write32(kChcr4, 0x01000201);
    EXPECT_EQ(spu_ram_read16((0x7FFF8 + 4 * 0xFFFF) & 0x7FFFF), 0x3210);
    EXPECT_EQ(spu_ram_read16((0x7FFF8 + 4 * 0xFFFF + 2) & 0x7FFFF), 0x7654);
}

TEST_F(SpuTest, AdpcmShiftAndFilterAboveTheirRangeDecodeAsTheLargest) {
    uint8_t b[16] = {};
    for (int i = 2; i < 16; ++i) b[i] = static_cast<uint8_t>(0x7 | (0x9 << 4) * (i & 1));
    auto decode = [&](uint8_t sf) {
        std::vector<int16_t> out(28);
        int16_t hist[2] = {1000, -500};
        b[0] = sf;
        spu_adpcm_decode(b, hist, out.data());
        out.push_back(hist[0]);
        out.push_back(hist[1]);
        return out;
    };
    for (uint8_t shift : {13, 14, 15}) EXPECT_EQ(decode(shift), decode(9)) << int(shift);
    for (uint8_t filter : {5, 6, 7}) EXPECT_EQ(decode(uint8_t(filter << 4 | 2)), decode(0x42)) << int(filter);
    // Filter 0, shift 0: the nibble in the top bits, low nibble first.
    const std::vector<int16_t> plain = decode(0x00);
    EXPECT_EQ(plain[0], 0x7000);
    EXPECT_EQ(plain[1], 0);
    EXPECT_EQ(plain[3], -0x7000);
    EXPECT_EQ(decode(0x04)[2], 0x0700);
    // Filter 1 adds 60/64 of the last sample, rounded; the sum is clamped.
    b[2] = 0x80;  // sample 0 = 0, sample 1 = -0x8000
    const std::vector<int16_t> f1 = decode(0x10);
    EXPECT_EQ(f1[0], (60 * 1000 + 32) >> 6);
    EXPECT_EQ(f1[1], -32768 + ((60 * f1[0] + 32) >> 6));
    b[2] = 0x07;
    int16_t hist[2] = {30000, 0};
    int16_t out[28];
    b[0] = 0x10;
    spu_adpcm_decode(b, hist, out);
    EXPECT_EQ(out[0], 32767) << "clamped";
}

TEST(SpuEnvelopeStep, StepRule) {
    const struct {
        int rate, decreasing, exponential, level;
        int32_t reload, delta;
    } cases[] = {
        {0x00, 0, 0, 0, 1, 7 << 11},      {0x03, 0, 0, 0, 1, 4 << 11},   {0x2C, 0, 0, 0, 1, 7},
        {0x7F, 0, 0, 0, 1 << 20, 4},      {0x30, 0, 1, 0x6000, 2, 7},    {0x30, 0, 1, 0x6001, 8, 7},
        {0x10, 1, 0, 0x7FFF, 1, -8 << 7}, {0x10, 1, 1, 0x4000, 1, -512}, {0x3D, 1, 0, 0, 1 << 4, -7},
        {0x0B, 1, 1, 0x7FFF, 1, -2560},   {0x29, 0, 0, 0, 1, 6 << 1},
    };
    for (const auto& c : cases) {
        const SpuEnvelopeStep s = spu_envelope_step(c.rate, c.decreasing, c.exponential, c.level);
        EXPECT_EQ(s.reload, c.reload) << std::hex << c.rate;
        EXPECT_EQ(s.delta, c.delta) << std::hex << c.rate;
    }
}

TEST_F(SpuTest, PitchDecidesWhenTheNextBlockStarts) {
    // Block 0 silent, then loud blocks: the first frame with sound is the
    // first frame of block 1.
    const struct {
        uint16_t pitch;
        uint32_t first_loud;
    } cases[] = {{0x1000, 28}, {0x2000, 14}, {0x4000, 8}, {0xFFFF, 8}, {0x0800, 56}};
    for (const auto& c : cases) {
        SetUp();
        upload(0x1000, cat({block(0, 0, 0), block(0, 0, 3), block(0, 0, 3), block(0, 1, 3)}));
        start_voice(1, 0x1000, c.pitch);
        mix(c.first_loud + 2);
        EXPECT_EQ(voice1_at(c.first_loud - 1), 0) << std::hex << c.pitch;
        EXPECT_NE(voice1_at(c.first_loud), 0) << std::hex << c.pitch;
    }
}

TEST_F(SpuTest, AnEndBlockWithoutRepeatStopsTheVoiceAndSetsItsEndBit) {
    upload(0x1000, cat({block(0, 0, 3), block(0, 1, 3), block(0, 0, 5)}));
    start_voice(1, 0x1000, 0x1000);
    start_voice(20, 0x1000, 0x1000);
    mix(50);
    EXPECT_EQ(reg(kEndx), 0);
    EXPECT_NE(reg(voice(1, kLevel)), 0);
    mix(10);  // past frame 56, the end of block 1
    EXPECT_EQ(reg(kEndx), 0x2);
    EXPECT_EQ(reg(kEndx + 2), 0x10) << "voice 20";
    EXPECT_EQ(reg(voice(1, kLevel)), 0);
    EXPECT_NE(voice1_at(55), 0);
    EXPECT_EQ(voice1_at(56), 0);
    EXPECT_EQ(voice1_at(59), 0);
    // Key on again clears the end bit.
    reg(kKeyOn, 0x2);
    EXPECT_EQ(reg(kEndx), 0);
}

TEST_F(SpuTest, ARepeatBlockLoopsToTheLoopStartItMarked) {
    // Block 1 marks the loop start; block 2 ends with repeat.
    upload(0x1000, cat({block(0, 0, 1), block(0, 4, 2), block(0, 3, 3)}));
    start_voice(1, 0x1000, 0x4000);
    mix(200);
    EXPECT_EQ(reg(voice(1, kRepeat)), 0x1010 / 8);
    EXPECT_EQ(reg(kEndx), 0x2) << "the end bit is set at every end block";
    EXPECT_NE(reg(voice(1, kLevel)), 0) << "still playing";
}

TEST_F(SpuTest, KeyOnOfTheUpperBitsOfTheHighRegisterStartsNothing) {
    upload(0x1000, cat({block(0, 0, 3), block(0, 3, 3)}));
    for (int v = 16; v < 24; ++v) reg(voice(v, kStart), 0x1000 / 8);
    reg(kKeyOnHi, 0xFF00);
    mix(10);
    for (int v = 16; v < 24; ++v) EXPECT_EQ(reg(voice(v, kLevel)), 0) << v;
    reg(kKeyOnHi, 0x0080);
    mix(10);
    EXPECT_NE(reg(voice(23, kLevel)), 0);
}

TEST_F(SpuTest, KeyOffReleasesToSilence) {
    upload(0x1000, cat({block(0, 0, 3), block(0, 3, 3)}));
    start_voice(1, 0x1000, 0x1000);
    reg(voice(1, kAdsr2), kHold | 0x0008);  // release rate 8 x 4: linear, 64 a frame
    mix(20);
    const uint16_t held = reg(voice(1, kLevel));
    EXPECT_GT(held, 0x7F00);
    reg(kKeyOff, 0x2);
    mix(2);
    EXPECT_LT(reg(voice(1, kLevel)), held);
    mix(6000);
    EXPECT_EQ(reg(voice(1, kLevel)), 0);
}

TEST_F(SpuTest, TheInterruptFiresOnceUntilItIsEnabledAgain) {
    // Blocks 1 and 2 loop: the voice comes back to block 1 every 56 frames.
    upload(0x1000, cat({block(0, 0, 3), block(0, 4, 3), block(0, 3, 3)}));
    reg(kIrqAddr, 0x1010 / 8);
    reg(kCnt, kCntOn | 0x40);
    irq_write(kIStat, 0);
    start_voice(1, 0x1000, 0x1000);
    mix(20);
    EXPECT_EQ(reg(kStat) & 0x40, 0);
    EXPECT_EQ(irq_read(kIStat) & (1u << kIrqSpu), 0u);
    mix(20);  // past frame 28: block 1
    EXPECT_EQ(reg(kStat) & 0x40, 0x40);
    EXPECT_NE(irq_read(kIStat) & (1u << kIrqSpu), 0u);
    irq_write(kIStat, 0);
    mix(200);  // the loop reaches the address again and again
    EXPECT_EQ(irq_read(kIStat) & (1u << kIrqSpu), 0u) << "once until re-enabled";
    reg(kCnt, kCntOn);
    EXPECT_EQ(reg(kStat) & 0x40, 0);
    reg(kCnt, kCntOn | 0x40);
    mix(100);
    EXPECT_NE(irq_read(kIStat) & (1u << kIrqSpu), 0u) << "again after re-enabling";

    // A voice fetches whole blocks: an address in a block's second half is hit
    // when the block is fetched too, at key on as at a block change.
    for (uint32_t at : {0x1018u, 0x101Eu, 0x1008u}) {
        SCOPED_TRACE(at);
        SetUp();
        upload(0x1000, cat({block(0, 0, 3), block(0, 4, 3), block(0, 3, 3)}));
        reg(kIrqAddr, static_cast<uint16_t>(at / 8));
        reg(kCnt, kCntOn | 0x40);
        irq_write(kIStat, 0);
        start_voice(1, 0x1000, 0x1000);
        mix(20);
        EXPECT_EQ(irq_read(kIStat) & (1u << kIrqSpu), at < 0x1010 ? 1u << kIrqSpu : 0u);
        mix(20);
        EXPECT_NE(irq_read(kIStat) & (1u << kIrqSpu), 0u);
    }
    SetUp();
    upload(0x1000, cat({block(0, 0, 3), block(0, 4, 3), block(0, 3, 3)}));
    reg(kIrqAddr, 0x1030 / 8);  // past the loop: never fetched
    reg(kCnt, kCntOn | 0x40);
    irq_write(kIStat, 0);
    start_voice(1, 0x1000, 0x1000);
    mix(300);
    EXPECT_EQ(irq_read(kIStat) & (1u << kIrqSpu), 0u);

    // A transfer writing there raises it too; reading does not.
    SetUp();
    reg(kIrqAddr, 0x4000 / 8);
    reg(kCnt, 0x40);
    irq_write(kIStat, 0);
    download(0x4000, 4);
    EXPECT_EQ(irq_read(kIStat) & (1u << kIrqSpu), 0u);
    upload(0x3FF8, std::vector<uint8_t>(16, 1));
    EXPECT_NE(irq_read(kIStat) & (1u << kIrqSpu), 0u);
}

TEST_F(SpuTest, AFullOutputRingDropsTheOldestFrame) {
    // CD audio of rising values through the mix: the output keeps their order.
    reg(kCnt, kCntOn | 1);
    reg(kCdL, 0x7FFF);
    reg(kCdR, 0x7FFF);
    reg(kMainL, 0x3FFF);
    reg(kMainR, 0x3FFF);
    std::vector<uint8_t> sector(2352);
    int16_t value = 100;
    for (int s = 0; s < 28; ++s) {
        for (int i = 0; i < 588; ++i, ++value) {
            for (int c = 0; c < 2; ++c) {
                sector[4 * i + 2 * c] = static_cast<uint8_t>(value);
                sector[4 * i + 2 * c + 1] = static_cast<uint8_t>(value >> 8);
            }
        }
        spu_cd_cdda(sector.data());
    }
    auto through_mix = [](int32_t v) { return ((v * 0x7FFF >> 15) * 0x7FFE) >> 15; };
    // Output frame k carries CD frame k - kCdReserve. Once the CD sound plays,
    // 16384 frames mixed without a read: the ring keeps the newest 16383.
    std::vector<int16_t> out(2 * 16384);
    while (rt_cycles() / 768 < kCdReserve) rt_safe_point();
    while (rt_audio_read(out.data(), 4096) != 0) {
    }
    const uint64_t start = rt_cycles() / 768;
    while (rt_cycles() / 768 < start + 16384) rt_safe_point();
    const int32_t first_kept = static_cast<int32_t>(rt_cycles() / 768 - 16383);
    ASSERT_EQ(rt_audio_read(out.data(), 4096), 4096u);
    EXPECT_EQ(out[0], through_mix(100 + first_kept - int32_t{kCdReserve})) << "the oldest frames were dropped";
    EXPECT_EQ(rt_audio_read(out.data(), 16384), 12287u);
    EXPECT_EQ(out[2 * 12286], through_mix(100 + first_kept + 16382 - int32_t{kCdReserve}));
    EXPECT_EQ(rt_audio_read(out.data(), 16384), 0u);
    EXPECT_EQ(rt_audio_read(out.data(), 0), 0u);
}

TEST_F(SpuTest, NoiseAtItsSlowestStepsOnTheFirstFrameAndThenEvery32768) {
    upload(0x1000, cat({block(0, 0, 0), block(0, 3, 0)}));
    reg(kNon, 0x2);
    start_voice(1, 0x1000, 0x1000);
    // Noise level 1 -> 3 on frame 0; the voice reaches its level on frame 3.
    run_to(4);
    const int16_t first = voice1_at(3);
    EXPECT_EQ(first, (3 * 32767) >> 15);
    for (uint32_t f = 4; f < 32768; f += 256) {
        run_to(f + 256);
        EXPECT_EQ(voice1_at(std::min(f + 255, 32767u)), first) << f;
    }
    run_to(32770);
    EXPECT_EQ(voice1_at(32767), first);
    EXPECT_EQ(voice1_at(32768), (7 * 32763) >> 15) << "the second step: 3 -> 7";
}

TEST_F(SpuTest, PitchModulationAtFullScaleIsLimitedLikeAnyPitch) {
    // Voice 0 loud and positive, voice 1 modulated by it at the highest pitch:
    // 0xFFFF times a factor near 2, limited to 0x3FFF per frame.
    upload(0x1000, cat({block(0, 0, 7), block(0, 0, 7), block(0, 2, 7)}));
    upload(0x2000, cat({block(0, 0, 0), block(0, 0, 3), block(0, 3, 3)}));
    start_voice(0, 0x1000, 0x1000);
    reg(kPmon, 0x2);
    start_voice(1, 0x2000, 0xFFFF);
    mix(12);
    EXPECT_EQ(voice1_at(7), 0);
    EXPECT_NE(voice1_at(8), 0);
    // Voice 0 silent: the factor is 1.
    SetUp();
    upload(0x2000, cat({block(0, 0, 0), block(0, 0, 3), block(0, 3, 3)}));
    reg(kPmon, 0x2);
    start_voice(1, 0x2000, 0x1000);
    mix(30);
    EXPECT_EQ(voice1_at(27), 0);
    EXPECT_NE(voice1_at(28), 0);
}

TEST_F(SpuTest, ReverbStaysInsideItsWorkAreaWhateverItsRegisters) {
    // Work area in the top half, silent; below it a loud pattern the reverb
    // must neither read nor write. Offsets behind the current address (the
    // "2 bytes before" taps of reflections at offset 0 and all-pass delays
    // above their address registers) wrap to the top of the work area; the
    // reflection sources wrap past its end.
    constexpr uint32_t kBase = 0x40000;
    const std::vector<uint8_t> pattern(kBase - 0x2000, 0xA5);
    upload(0x2000, pattern);
    upload(0x1000, cat({block(0, 4, 7), block(0, 3, 7)}));
    reg(kMbase, kBase / 8);
    for (int k = 2; k < 10; ++k) reg(kRev + 2 * k, 0x7FFF);
    for (int k : {10, 11}) reg(kRev + 2 * k, 0x0100);
    for (int k : {12, 13, 14, 15, 20, 21, 22, 23}) reg(kRev + 2 * k, 0x0010);  // the combs hear [10] and [11]
    for (int k : {16, 17, 24, 25}) reg(kRev + 2 * k, static_cast<uint16_t>(0xFFF0 - k));
    for (int k : {18, 19, 26, 27, 28, 29}) reg(kRev + 2 * k, 0);
    reg(kRev + 0, 0x0100);
    reg(kRev + 2, 0x0200);
    reg(kRev + 60, 0x7FFF);
    reg(kRev + 62, 0x7FFF);
    reg(kCnt, kCntOn | 0x80);
    reg(0x184, 0x7FFF);
    reg(0x186, 0x7FFF);
    for (int16_t s : mix(3000)) ASSERT_EQ(s, 0) << "the reverb read from outside its work area";
    EXPECT_EQ(download(0x2000, pattern.size() / 4), pattern);

    // Fed by a voice it makes sound, still inside its area.
    reg(0x198, 0x2);
    reg(kCnt, 0x8080);  // no dry mix: what comes out is the reverb's
    start_voice(1, 0x1000, 0x1000);
    bool sound = false;
    for (int16_t s : mix(6000)) sound |= s != 0;
    EXPECT_TRUE(sound);
    EXPECT_EQ(download(0x2000, pattern.size() / 4), pattern) << "a reverb write left its work area";
}

TEST_F(SpuTest, ResetClearsTheMainVolumeSweep) {
    std::vector<uint8_t> sector(2352);
    for (size_t i = 0; i < sector.size(); i += 2) sector[i + 1] = 0x10;  // 0x1000 in every sample
    auto run = [&] {
        reg(kCnt, kCntOn | 1);
        reg(kCdL, 0x7FFF);
        reg(kCdR, 0x7FFF);
        spu_cd_cdda(sector.data());
        return mix(kCdReserve + 8);
    };
    reg(kMainL, 0x8000);  // sweeping up at the fastest rate
    reg(kMainR, 0x8000);
    const std::vector<int16_t> loud = run();
    EXPECT_GT(loud[2 * (kCdReserve + 7)], 0x0F00);
    SetUp();
    reg(kMainL, 0x807F);  // sweeping up at the slowest rate: from silence
    reg(kMainR, 0x807F);
    const std::vector<int16_t> quiet = run();
    for (int16_t s : quiet) EXPECT_EQ(s, 0);
}

TEST_F(SpuTest, CdAudioThroughTheVolumeMatrix) {
    std::vector<uint8_t> sector(2352);
    for (int i = 0; i < 588; ++i) {
        const int16_t l = 1000, r = -1000;
        sector[4 * i] = uint8_t(l), sector[4 * i + 1] = uint8_t(l >> 8);
        sector[4 * i + 2] = uint8_t(r), sector[4 * i + 3] = uint8_t(r >> 8);
    }
    const struct {
        int ll, lr, rl, rr;
        int16_t left, right;
    } cases[] = {
        {0x80, 0, 0, 0x80, 1000, -1000},      {0xFF, 0, 0, 0x80, 1992, -1000},
        {0x180, 0x100, 0, 0x80, 1000, -1000},  // low bytes only
        {0, 0x80, 0x80, 0, -1000, 1000},       // swapped
        {0x40, 0x40, 0x40, 0x40, 0, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        spu_cd_set_volume(c.ll, c.lr, c.rl, c.rr);
        spu_cd_cdda(sector.data());
        mix(kCdReserve + 2);
        EXPECT_EQ(cd_left_at(kCdReserve), c.left) << c.ll;
        EXPECT_EQ(cd_right_at(kCdReserve), c.right) << c.ll;
        EXPECT_EQ(cd_left_at(kCdReserve + 1), c.left) << c.ll;
    }
}

TEST_F(SpuTest, TheCdRingHoldsItsSoundBackASectorsWorthOnceItRanDry) {
    // Sectors land on whole console steps while the mix takes a frame every 768
    // cycles: with a reserve, a sector that comes a little late still finds
    // sound left to play, and the music has no hole.
    auto sector = [](int16_t value) {
        std::vector<uint8_t> s(2352);
        for (size_t i = 0; i < s.size(); i += 2) s[i] = uint8_t(value), s[i + 1] = uint8_t(value >> 8);
        return s;
    };
    const std::vector<uint8_t> a = sector(0x111), b = sector(0x222);
    auto left = [&](uint32_t from, uint32_t to) { return cd_left_range(from, to); };
    spu_cd_cdda(a.data());
    std::vector<int16_t> got = left(0, kCdReserve + 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), long{kCdReserve}) << "held back";
    EXPECT_EQ(got.back(), 0x111);
    // The next sector, 588 frames and a step later: it follows without a gap.
    run_to(588 + 3);
    spu_cd_cdda(b.data());
    got = left(kCdReserve + 1, kCdReserve + 2 * 588 + 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0x111), 587);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0x222), 588);
    // Then it runs dry, and the next sound waits its reserve again.
    got = left(kCdReserve + 2 * 588 + 1, kCdReserve + 2 * 588 + 100);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), 99);
    const uint32_t now = static_cast<uint32_t>(rt_cycles() / 768);
    spu_cd_cdda(a.data());
    got = left(now, now + kCdReserve + 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0), long{kCdReserve});
    EXPECT_EQ(got.back(), 0x111);
}

TEST_F(SpuTest, AFullCdRingDropsTheRestOfASector) {
    std::vector<uint8_t> a(2352), b(2352);
    for (size_t i = 0; i < a.size(); i += 2) {
        a[i] = 0x11;  // 0x0011
        b[i] = 0x22;
    }
    for (int s = 0; s < 56; ++s) spu_cd_cdda(a.data());  // 32767 of 32928 fit
    run_to(kCdReserve + 100);
    const uint32_t mixed = static_cast<uint32_t>(rt_cycles() / 768);
    const uint32_t taken = mixed - kCdReserve;  // 100 and the rest of the step
    spu_cd_cdda(b.data());                      // as many of its 588 as there is room for
    const std::vector<int16_t> left = cd_left_range(mixed, kCdReserve + 32767 + 300);
    size_t n_a = 0, n_b = 0;
    for (int16_t v : left) (v == 0x11 ? n_a : n_b) += v == 0x11 || v == 0x22;
    EXPECT_EQ(n_a, 32767u - taken);
    EXPECT_EQ(n_b, taken);
    // left[i] is frame taken + i.
    EXPECT_EQ(left[32767 - taken - 1], 0x11);
    EXPECT_EQ(left[32767 - taken], 0x22);
    EXPECT_EQ(left[32767 - 1], 0x22);
    EXPECT_EQ(left[32767], 0) << "then silence";
}

std::vector<uint8_t> xa_sector(uint8_t coding, uint8_t param, uint8_t sample_byte) {
    std::vector<uint8_t> s(2352, 0);
    s[16] = 1;
    s[18] = 0x64;  // real-time, audio, form 2
    s[19] = coding;
    for (int g = 0; g < 18; ++g) {
        uint8_t* group = s.data() + 24 + 128 * g;
        for (int k = 0; k < 16; ++k) group[k] = param;
        std::memset(group + 16, sample_byte, 112);
    }
    return s;
}

TEST_F(SpuTest, XaSectorsGiveTheirFramesAtTheMixRate) {
    const struct {
        uint8_t coding;
        int frames;  // 44100 Hz frames per sector
    } cases[] = {
        {0x00, 4704},  // 4-bit mono, 37800 Hz: 4032 input frames
        {0x01, 2352},  // 4-bit stereo: 2016
        {0x10, 2352},  // 8-bit mono: 2016
        {0x11, 1176},  // 8-bit stereo: 1008
        {0x20, 4704},  // bits 4-5 = 2: 4-bit
        {0x30, 4704},  // bits 4-5 = 3: 4-bit
        {0x04, 9408},  // 4-bit mono at 18900 Hz: 7 for every 3
    };
    for (const auto& c : cases) {
        SetUp();
        const std::vector<uint8_t> s = xa_sector(c.coding, 0x00, 0x11);
        int total = 0;
        for (int i = 0; i < 3; ++i) total += spu_cd_xa(s.data());
        EXPECT_EQ(total, 3 * c.frames) << std::hex << int(c.coding);
    }
}

TEST_F(SpuTest, XaSoundThatComesEarlyOrLateIsSteeredBackToTheReserve) {
    // 8-bit stereo sectors (1176 frames each) on a cadence of their own, their
    // level changing from sector to sector: where the CD input crosses between
    // two levels tells when a sector's sound starts, so how long it waited in
    // the ring. One sector comes a whole sector early (a music loop sought back
    // a little soon), later one comes 900 frames late.
    std::vector<int16_t> in;  // the CD input, frame by frame
    auto take_to = [&](uint64_t frame) {
        const std::vector<int16_t> more = cd_left_range(static_cast<uint32_t>(in.size()), static_cast<uint32_t>(frame));
        in.insert(in.end(), more.begin(), more.end());
    };
    std::vector<uint64_t> pushed;
    auto push = [&] {
        const std::vector<uint8_t> s = xa_sector(0x11, 0x00, pushed.size() % 2 ? 0x30 : 0x10);
        pushed.push_back(rt_cycles() / 768);
        spu_cd_xa(s.data());
    };
    uint64_t next = 0;
    for (int k = 0; k < 560; ++k) {
        if (k == 300) next += 900;
        take_to(next);
        push();
        if (k == 10) push();
        next += 1176;
    }
    take_to(next + 3000);
    // A sector's sound starts where the input crosses halfway to its level.
    std::vector<long> waited;
    size_t at = 0;
    for (size_t k = 1; k < pushed.size(); ++k) {
        const bool up = k % 2 == 1;
        while (at < in.size() && (up ? in[at] < 0x2000 : in[at] >= 0x2000)) ++at;
        ASSERT_LT(at, in.size()) << "sector " << k;
        waited.push_back(static_cast<long>(at) - static_cast<long>(pushed[k]));
    }
    const long steady = waited[5];
    EXPECT_NEAR(steady, long{kCdReserve}, 40);
    EXPECT_NEAR(waited[11], steady + 1176, 20) << "the early sector's sound waits a sector longer";
    EXPECT_NEAR(waited[290], steady, 40) << "then the ring is brought back to its reserve";
    EXPECT_LT(waited[299], steady + 40);
    EXPECT_NEAR(waited[300], steady - 900, 40) << "the late one is played at once";
    EXPECT_NEAR(waited[550], steady, 40);
    // Never a frame of silence once the sound is up, however early or late.
    const auto first = std::find_if(in.begin(), in.end(), [](int16_t v) { return v >= 0x1000; });
    EXPECT_EQ(std::count(first, in.begin() + static_cast<long>(pushed.back()), 0), 0);
}

TEST_F(SpuTest, XaMutesAndTheFilterBitsOfItsParameters) {
    // A steady level from 4-bit samples of 1, shift 0, filter 0.
    const std::vector<uint8_t> xa = xa_sector(0x00, 0x00, 0x11);
    std::vector<uint8_t> cdda(2352);
    for (size_t i = 0; i < cdda.size(); i += 2) cdda[i] = 0x33;
    spu_cd_xa(xa.data());
    mix(kCdReserve + 512);
    EXPECT_EQ(cd_left_at(kCdReserve + 300), 0x1000) << "through the resampler, a steady 0x1000";
    EXPECT_EQ(cd_right_at(kCdReserve + 300), 0x1000);

    SetUp();
    spu_cd_set_mute(0, 1);
    spu_cd_xa(xa.data());
    spu_cd_cdda(cdda.data());
    mix(kCdReserve + 4704 + 20);
    EXPECT_EQ(cd_left_at(kCdReserve + 4704 + 10), 0x33) << "CD-DA plays while XA is muted";
    EXPECT_EQ(cd_left_at(kCdReserve + 4704 - 10), 0);
    SetUp();
    spu_cd_set_mute(1, 0);
    spu_cd_xa(xa.data());
    spu_cd_cdda(cdda.data());
    mix(kCdReserve + 4704 + 20);
    EXPECT_EQ(cd_left_at(kCdReserve + 4704 + 10), 0);
    EXPECT_EQ(cd_left_at(kCdReserve + 4704 - 10), 0);

    // Bit 6 of a parameter byte is ignored; filter 3 is 98/64 and -55/64.
    auto first_samples = [&](uint8_t param) {
        SetUp();
        const std::vector<uint8_t> s = xa_sector(0x00, param, 0x11);
        spu_cd_xa(s.data());
        mix(kCdReserve + 64);
        std::vector<int16_t> v;
        for (uint32_t f = 0; f < 64; ++f) v.push_back(cd_left_at(kCdReserve + f));
        return v;
    };
    EXPECT_EQ(first_samples(0x3C), first_samples(0x7C));
    EXPECT_NE(first_samples(0x3C), first_samples(0x2C));
}

}  // namespace
