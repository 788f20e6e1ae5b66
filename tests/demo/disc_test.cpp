// The demo disc as mastered, read back through the disc library: two tracks
// behind the cue sheet, the file system booting KLVN_001.01, the movie's sound
// and video sectors interleaved one to seven with their headers, the four
// music channels in turn, and the tones that let a listener tell the parts
// apart (XA decoded here by the format's own rules, CD audio as it stands).
#include <cmath>

#include "demo_fixture.h"
#include "disc/disc.h"

namespace {

using namespace demo_test;

// A raw sector opens with 12 sync bytes and a 4-byte header, so the subheader starts at 16; it is
// stored twice, 4 bytes each, which puts the user data at 24.
constexpr int kSub = 16, kData = 24;

struct Disc {
    std::unique_ptr<DiscImage> image;
    std::vector<DiscFile> files;

    // The pointer reaches into files, so it holds only while this Disc lives and its list is
    // unchanged.
    const DiscFile* file(const std::string& name) const {
        for (const DiscFile& f : files)
            if (f.path == name) return &f;
        return nullptr;
    }
    std::vector<uint8_t> raw(uint32_t lba) const {
        std::vector<uint8_t> s(2352);
        EXPECT_TRUE(image->read_raw(lba, s.data())) << lba;
        return s;
    }
};

// A function that returns a value cannot use ASSERT, so after a failure the image may come back
// null; each test asserts on it before going on.
Disc open_disc() {
    Disc d;
    std::string err;
    d.image = DiscImage::open(kCue.string(), err);
    EXPECT_TRUE(d.image) << err;
    if (d.image) {
        EXPECT_TRUE(list_files(*d.image, d.files, err)) << err;
    }
    return d;
}

// One 4-bit stereo XA sector's samples, decoded as the console does.
void decode_xa(const uint8_t* sector, int16_t hist[4], std::vector<int16_t>& left, std::vector<int16_t>& right) {
    // Predictor weights in 64ths: filter 2 adds 115/64 of the previous sample and takes away 52/64
    // of the one before it.
    static const int kPos[4] = {0, 60, 115, 98}, kNeg[4] = {0, 0, -52, -55};
    // 18 groups of 8 units of 28 samples make 4032 samples a sector, 2016 for each side.
    for (int g = 0; g < 18; ++g) {
        const uint8_t* grp = sector + kData + 128 * g;
        for (int u = 0; u < 8; ++u) {
            const int p = grp[4 + u];
            int shift = p & 15;
            if (shift > 12) shift = 9;
            const int f = (p >> 4) & 3;
            // Even units are left, odd ones right, and each side predicts from its own last two
            // samples. The history runs on across units and sectors, so the caller keeps one array
            // for a whole stream and starts it at zero.
            int16_t* h = hist + 2 * (u & 1);
            for (int j = 0; j < 28; ++j) {
                // Past the 16-byte group header each sample index has four bytes, two units to a
                // byte, the even one in the low half: unit 5, sample 2 is the high half of byte 16
                // + 8 + 2 = 26.
                const int nib = (grp[16 + 4 * j + u / 2] >> (4 * (u & 1))) & 15;
                // Moving the nibble to the top of 16 bits gives it its sign before it is scaled:
                // 15 becomes 0xF000, which is -4096, and a shift of 12 leaves -1.
                int s = int16_t(nib << 12) >> shift;
                s += (kPos[f] * h[0] + kNeg[f] * h[1] + 32) >> 6;
                s = std::clamp(s, -32768, 32767);
                h[1] = h[0];
                h[0] = int16_t(s);
                (u & 1 ? right : left).push_back(int16_t(s));
            }
        }
    }
}

// Frequency from the rising zero crossings.
double tone_of(const std::vector<int16_t>& s, double rate) {
    int crossings = 0, first = -1, last = -1;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0) first = int(i);
            last = int(i);
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * rate / (last - first);
}

TEST(DemoDisc, TwoTracksAndAFileSystemThatBootsTheGame) {
    const Disc d = open_disc();
    ASSERT_TRUE(d.image);
    ASSERT_EQ(d.image->tracks.size(), 2u);
    EXPECT_FALSE(d.image->tracks[0].audio);
    EXPECT_TRUE(d.image->tracks[1].audio);
    const uint32_t data_sectors = uint32_t(fs::file_size(kCue.parent_path() / "orrery.bin") / 2352);
    EXPECT_EQ(d.image->tracks[1].start, data_sectors + 150) << "a two-second pregap";
    EXPECT_EQ(d.image->sector_count, data_sectors + 150 + 8 * 75);

    std::vector<uint8_t> cnf;
    const DiscFile* f = d.file("SYSTEM.CNF");
    ASSERT_TRUE(f);
    std::vector<uint8_t> sector(2048);
    ASSERT_TRUE(d.image->read_sector(f->lba, sector.data(), nullptr));
    EXPECT_EQ(boot_exe_from_system_cnf(std::string(sector.begin(), sector.begin() + f->size)), "KLVN_001.01");
    for (const char* name :
         {"KLVN_001.01", "SCENE.OVL", "TEXTURES.TIM", "SOUNDS.BIN", "MODELS.BIN", "MDEC.TBL", "INTRO.STR", "MUSIC.XA"})
        EXPECT_TRUE(d.file(name)) << name;
    // Every data sector is Mode 2 with its address in its header.
    for (uint32_t lba : {0u, 16u, f->lba}) {
        const std::vector<uint8_t> s = d.raw(lba);
        EXPECT_EQ(s[15], 2);
        // Header addresses run 150 sectors ahead of the LBA, and 4500 sectors make a minute, kept
        // in BCD: LBA 44850 is address 45000, minute 10, byte 0x10.
        const uint32_t a = lba + 150;
        EXPECT_EQ(s[12], ((a / 4500) / 10) << 4 | (a / 4500) % 10);
    }
}

TEST(DemoDisc, MovieInterleavesOneSoundSectorWithSevenOfVideo) {
    const Disc d = open_disc();
    ASSERT_TRUE(d.image);
    const DiscFile* f = d.file("INTRO.STR");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size, 40u * 8 * 2048);
    int16_t hist[4] = {};
    std::vector<int16_t> left, right;
    for (uint32_t k = 0; k < 40 * 8; ++k) {
        SCOPED_TRACE(k);
        const std::vector<uint8_t> s = d.raw(f->lba + k);
        ASSERT_EQ(s[15], 2);
        ASSERT_EQ(std::memcmp(&s[kSub], &s[kSub + 4], 4), 0) << "the subheader twice";
        EXPECT_EQ(s[kSub], 1) << "file";
        if (k % 8 == 0) {
            EXPECT_EQ(s[kSub + 1], 1) << "channel";
            // Sector 312 is the last sound sector of the movie (frame 39 * 8), and it alone adds
            // the end-of-file bit, 0x80, to 0x64.
            EXPECT_EQ(s[kSub + 2], k == 319 - 7 ? 0xE4 : 0x64) << "audio, form 2, real time";
            EXPECT_EQ(s[kSub + 3], 0x01) << "4-bit stereo at 37800 Hz";
            decode_xa(s.data(), hist, left, right);
        } else {
            EXPECT_EQ(s[kSub + 1], 0);
            EXPECT_EQ(s[kSub + 2], 0x48) << "data, real time";
            const uint8_t* h = &s[kData];
            EXPECT_EQ(le_read32(h), 0x80010160u);
            EXPECT_EQ(le_read32(h + 4), (k % 8 - 1) | 7u << 16) << "chunk of seven";
            EXPECT_EQ(le_read32(h + 8), k / 8) << "frame";
            const uint32_t bytes = le_read32(h + 12);
            EXPECT_EQ(bytes % 128, 0u) << "whole 32-word blocks";
            EXPECT_LE(bytes, 7u * 2016);
            EXPECT_EQ(le_read32(h + 16), 128u | 96u << 16);
            EXPECT_EQ(le_read32(h + 20), 40u);
            if (k % 8 == 1) {
                // The low half counts the words after the command word itself, hence the minus
                // one: 1280 bytes are 320 words, so the count is 319.
                EXPECT_EQ(le_read32(h + 32), 0x3A000000u | (bytes / 4 - 1)) << "decode, 15-bit, bit 15 set";
            }
        }
    }
    ASSERT_EQ(left.size(), 40u * 2016);
    // The middle second, clear of the fades.
    const std::vector<int16_t> mid(left.begin() + 20000, left.begin() + 57800);
    EXPECT_NEAR(tone_of(mid, 37800), 350, 2);
    EXPECT_EQ(left, right);
}

// The movie's frames are written as real encoders write them: each block ends
// with the code that lands on position 63, no end code after it, and 0xFE00
// pads only where a block's first halfword would be.
TEST(DemoDisc, MovieBlocksEndOnPosition63WithoutAnEndCode) {
    const Disc d = open_disc();
    ASSERT_TRUE(d.image);
    const DiscFile* f = d.file("INTRO.STR");
    ASSERT_TRUE(f);
    constexpr uint16_t kPad = 0xFE00;
    for (uint32_t frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<uint8_t> data;
        for (uint32_t c = 0; c < 7; ++c) {
            const std::vector<uint8_t> s = d.raw(f->lba + 8 * frame + 1 + c);
            data.insert(data.end(), s.begin() + kData + 32, s.begin() + kData + 32 + 2016);
        }
        const uint32_t words = le_read32(&data[0]) & 0xFFFF;
        ASSERT_LE(4 * (1 + words), data.size());
        std::vector<uint16_t> h;
        for (uint32_t i = 0; i < 2 * words; ++i) h.push_back(le_read16(&data[4 + 2 * i]));
        size_t at = 0;
        int on63 = 0, past63 = 0;
        // 128 by 96 pixels are 8 * 6 = 48 macroblocks, each of six blocks: two of colour and four
        // of brightness.
        for (int block = 0; block < 48 * 6; ++block) {
            while (at < h.size() && h[at] == kPad) ++at;
            ASSERT_LT(at, h.size()) << "block " << block;
            ++at;  // its first halfword
            uint32_t pos = 0;
            while (pos < 63) {
                ASSERT_LT(at, h.size()) << "block " << block;
                // The top six bits are the zeros to skip, and one more is the coefficient itself:
                // a run of 2 moves the position by 3. An end code, 0xFE00, would move it by 64,
                // past 63 from wherever it stood, and so be counted in past63.
                pos += (h[at++] >> 10) + 1u;
            }
            (pos == 63 ? on63 : past63)++;
        }
        EXPECT_EQ(on63, 48 * 6);
        EXPECT_EQ(past63, 0);
        for (; at < h.size(); ++at) ASSERT_EQ(h[at], kPad) << "after the last block, halfword " << at;
    }
}

TEST(DemoDisc, MusicHasFourChannelsInTurnEachItsOwnTone) {
    const Disc d = open_disc();
    ASSERT_TRUE(d.image);
    const DiscFile* f = d.file("MUSIC.XA");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size, 300u * 2048);
    const double tones[4] = {440, 550, 660, 770};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        // Each channel is a stream of its own, so its decoding starts from a zero history and
        // takes only every fourth sector.
        int16_t hist[4] = {};
        std::vector<int16_t> left, right;
        for (uint32_t k = c; k < 300; k += 4) {
            const std::vector<uint8_t> s = d.raw(f->lba + k);
            ASSERT_EQ(s[kSub], 2) << "file 2";
            ASSERT_EQ(s[kSub + 1], c) << k;
            // The mask drops the end-of-file bit, so a channel's last sector passes whether or not
            // it carries it.
            ASSERT_EQ(s[kSub + 2] & 0x7F, 0x64);
            decode_xa(s.data(), hist, left, right);
        }
        EXPECT_EQ(left.size(), 75u * 2016) << "four seconds";
        EXPECT_NEAR(tone_of(left, 37800), tones[c], 2);
        EXPECT_NEAR(tone_of(right, 37800), tones[c], 2);
    }
}

TEST(DemoDisc, AudioTrackIsAToneOfEightSeconds) {
    const Disc d = open_disc();
    ASSERT_TRUE(d.image);
    std::vector<int16_t> left;
    for (uint32_t k = 0; k < 75; ++k) {
        const std::vector<uint8_t> s = d.raw(d.image->tracks[1].start + k);
        // CD audio has no header: 588 stereo pairs of 4 bytes fill the sector, low byte first,
        // left before right.
        for (int i = 0; i < 588; ++i) left.push_back(int16_t(s[4 * i] | s[4 * i + 1] << 8));
    }
    EXPECT_NEAR(tone_of(left, 44100), 600, 1);
    // The pregap is silence.
    const std::vector<uint8_t> gap = d.raw(d.image->tracks[1].start - 1);
    EXPECT_EQ(std::count(gap.begin(), gap.end(), 0), 2352);
}

}  // namespace
