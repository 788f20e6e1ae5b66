// The CD-ROM drive through its ports on the I/O bus, with real discs: a
// genisoimage file system wrapped into raw Mode 2 sectors (an interleaved XA
// stream among them) and into Mode 1, behind cue sheets with two audio tracks of
// known tones. Console time moves by real console steps; what the drive hands
// to its audio sink is recorded by the test's own sink.
#include "runtime/cdrom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "runtime/console.h"
#include "runtime/irq.h"
#include "runtime/memory.h"
#include "runtime/timing.h"
#include "tests/common/child.h"
#include "tests/common/disc_fixture.h"

// What the drive hands to its audio sink.
namespace {
struct AudioLog {
    std::vector<std::vector<uint8_t>> xa;
    std::vector<std::vector<uint8_t>> cdda;
    std::vector<std::array<int, 4>> volumes;
    std::vector<std::array<int, 2>> mutes;
};
AudioLog s_audio;

const CdAudioSink kRecorder = {
    &s_audio,
    [](void* log, const uint8_t* sector) { static_cast<AudioLog*>(log)->cdda.emplace_back(sector, sector + 2352); },
    [](void* log, const uint8_t* sector) { static_cast<AudioLog*>(log)->xa.emplace_back(sector, sector + 2352); },
    [](void* log, int ll, int lr, int rl, int rr) {
        static_cast<AudioLog*>(log)->volumes.push_back({ll, lr, rl, rr});
    },
    [](void* log, int cd_mute, int xa_mute) {
        static_cast<AudioLog*>(log)->mutes.push_back({cd_mute, xa_mute});
    },
};

// The console's reset connects the sound processor again: the drive plays into
// the recorder after it.
void reset_console() {
    mem_reset();
    cdrom_connect_audio(&kRecorder);
}
}  // namespace

namespace {

using namespace disc_test;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPort = 0x1F801800;
constexpr uint64_t kStep = 2000;
constexpr uint64_t kSingle = 451584;
constexpr uint64_t kDouble = 225792;
constexpr uint64_t kSpinUp = 125000;
constexpr uint32_t kToneSectors = 150;
constexpr uint32_t kTailSectors = 40;

uint64_t round_up_to_step(uint64_t c) { return (c + kStep - 1) / kStep * kStep; }

uint8_t bcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }
uint32_t cd(uint8_t b) { return (b >> 4) * 10u + (b & 15u); }

// Stereo 16-bit little-endian frames of a sine tone, left and right apart.
Bytes tone(uint32_t sectors, double hz, int amplitude) {
    Bytes b;
    for (uint32_t i = 0; i < sectors * 588; ++i) {
        const int l = int(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 44100.0)));
        const int r = -l / 2;
        for (int v : {l, r}) {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        }
    }
    return b;
}

struct Reply {
    int type = 0;
    Bytes bytes;
    uint64_t at = 0;  // cycle at which it showed
};

bool operator==(const Reply& a, const Reply& b) { return a.type == b.type && a.bytes == b.bytes; }

std::ostream& operator<<(std::ostream& o, const Reply& r) {
    o << "INT" << r.type;
    for (uint8_t b : r.bytes) o << ' ' << std::hex << std::uppercase << (b < 16 ? "0" : "") << int(b) << std::dec;
    return o;
}

Reply reply(int type, Bytes bytes) { return Reply{type, std::move(bytes), 0}; }

// The game's side of the drive: banked port accesses through the bus.
struct Drive {
    void write(int bank, int port, uint8_t v) {
        mem_write8(kPort, uint8_t(bank));
        mem_write8(kPort + port, v);
    }
    uint8_t read(int bank, int port) {
        mem_write8(kPort, uint8_t(bank));
        return mem_read8(kPort + port);
    }
    uint8_t status() { return mem_read8(kPort); }
    int flag() { return read(1, 3) & 0x1F; }
    void ack() {
        write(1, 3, 0x1F);
        irq_write(kIStat, ~(1u << kIrqCdrom));
    }
    void command(uint8_t cmd, const Bytes& params = {}) {
        for (uint8_t p : params) write(0, 2, p);
        write(0, 1, cmd);
    }
    static void step() { rt_safe_point(); }
    static void steps(uint64_t cycles) {
        for (uint64_t end = rt_cycles() + cycles; rt_cycles() < end;) step();
    }
    // The response on display, its bytes read out (none once it is taken).
    Reply take() {
        Reply r;
        r.type = flag();
        r.at = rt_cycles();
        while (status() & 0x20) r.bytes.push_back(read(0, 1));
        return r;
    }
    // Steps until a response shows, within the limit; acknowledged.
    std::optional<Reply> next(uint64_t limit = 3'000'000) {
        for (uint64_t end = rt_cycles() + limit; rt_cycles() < end;) {
            if (flag()) {
                Reply r = take();
                ack();
                return r;
            }
            step();
        }
        return std::nullopt;
    }
    // A command and all its responses until none comes for the limit.
    std::vector<Reply> run(uint8_t cmd, const Bytes& params = {}, uint64_t quiet = 300'000) {
        command(cmd, params);
        std::vector<Reply> out;
        while (auto r = next(quiet)) out.push_back(*r);
        return out;
    }
    Bytes drain_bytes() {
        Bytes b;
        while (status() & 0x40) b.push_back(read(0, 2));
        return b;
    }
    // Setloc to an LBA (acknowledged).
    void seek_to(uint32_t lba) {
        const uint32_t a = lba + 150;
        command(0x02, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)});
        next();
    }
};

struct DiscCloser {
    void operator()(PsxDisc* d) const { psx_disc_close(d); }
};
using Disc = std::unique_ptr<PsxDisc, DiscCloser>;

class CdromDrive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const fs::path root = *dir_ / "root";
        write_file(root / "SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n");
        write_file(root / "DATA.BIN", pattern(6 * 2048, 11));
        write_file(root / "STREAM.XA", pattern(8 * 2048, 12));
        make_iso(root, *dir_ / "game.iso");
        {
            char err[256] = "";
            Disc iso(psx_disc_open((*dir_ / "game.iso").c_str(), err, sizeof err));
            ASSERT_TRUE(iso) << err;
            uint32_t size = 0;
            ASSERT_TRUE(psx_disc_find_file(iso.get(), "DATA.BIN", &data_lba_, &size));
            ASSERT_TRUE(psx_disc_find_file(iso.get(), "STREAM.XA", &xa_lba_, &size));
            data_sectors_ = psx_disc_sector_count(iso.get());
        }
        // The stream: audio sectors of file 1 on channels 1 and 2 in turn,
        // then two data sectors.
        std::string form2;
        for (uint32_t i = 0; i < 6; ++i)
            form2 += " --form2 " + std::to_string(xa_lba_ + i) + ":1:1:" + std::to_string(1 + i % 2);
        wrap_raw(*dir_ / "game.iso", *dir_ / "game.bin", form2);
        wrap_raw(*dir_ / "game.iso", *dir_ / "mode1.bin", "--mode1");
        write_file(*dir_ / "tone.raw", tone(kToneSectors, 441, 12000));
        write_file(*dir_ / "tail.raw", tone(kTailSectors, 882, 6000));
        write_file(*dir_ / "game.cue",
                   "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                   "FILE \"tone.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                   "FILE \"tail.raw\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
        write_file(*dir_ / "mode1.cue", "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        console_fresh();
        cdrom_connect_audio(&kRecorder);
        insert("game.cue");
        s_audio = AudioLog{};
    }
    void TearDown() override { cdrom_insert(nullptr); }

    void insert(const char* name) {
        char err[256] = "";
        disc_.reset(psx_disc_open((*dir_ / name).c_str(), err, sizeof err));
        ASSERT_TRUE(disc_) << err;
        cdrom_insert(disc_.get());
    }

    // Independent of the disc layer: the raw sector straight from the file.
    static Bytes raw_sector(const char* bin, uint32_t lba) {
        const Bytes all = read_file(*dir_ / bin);
        return Bytes(all.begin() + long(lba) * 2352, all.begin() + long(lba + 1) * 2352);
    }

    static uint32_t tone_start() { return data_sectors_; }
    static uint32_t tail_start() { return data_sectors_ + kToneSectors; }
    static uint32_t disc_end() { return data_sectors_ + kToneSectors + kTailSectors; }

    static TempDir* dir_;
    static uint32_t data_lba_, xa_lba_, data_sectors_;
    Disc disc_;
    Drive d_;
};
TempDir* CdromDrive::dir_ = nullptr;
uint32_t CdromDrive::data_lba_ = 0;
uint32_t CdromDrive::xa_lba_ = 0;
uint32_t CdromDrive::data_sectors_ = 0;

TEST_F(CdromDrive, CommandsAnswerTheirResponseSequences) {
    // The layout the answers below depend on, from the files themselves.
    ASSERT_EQ(data_sectors_, fs::file_size(*dir_ / "game.bin") / 2352);
    ASSERT_EQ(psx_disc_track_start(disc_.get(), 3), tail_start());
    const uint32_t end = disc_end() + 150;
    const uint32_t tone = tone_start() + 150;
    struct Case {
        const char* what;
        uint8_t cmd;
        Bytes params;
        std::vector<Reply> want;
    } cases[] = {
        {"Getstat", 0x01, {}, {reply(3, {0x02})}},
        {"Setloc", 0x02, {0x00, 0x02, 0x10}, {reply(3, {0x02})}},
        {"SeekL", 0x15, {}, {reply(3, {0x02}), reply(2, {0x02})}},
        {"GetlocL after SeekL: the sector's header", 0x10, {}, {reply(3, {0x00, 0x02, 0x10, 0x02, 0, 0, 0x08, 0})}},
        {"GetlocP", 0x11, {}, {reply(3, {0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x02, 0x10})}},
        {"Setmode", 0x0E, {0x80}, {reply(3, {0x02})}},
        {"Setfilter", 0x0D, {0x01, 0x02}, {reply(3, {0x02})}},
        {"Getparam", 0x0F, {}, {reply(3, {0x02, 0x80, 0x00, 0x01, 0x02})}},
        {"Init", 0x0A, {}, {reply(3, {0x02}), reply(2, {0x02})}},
        {"Getparam after Init", 0x0F, {}, {reply(3, {0x02, 0x20, 0x00, 0x01, 0x02})}},
        {"GetTN", 0x13, {}, {reply(3, {0x02, 0x01, 0x03})}},
        {"GetTD of the disc", 0x14, {}, {reply(3, {0x02, bcd(end / 4500), bcd(end / 75 % 60)})}},
        {"GetTD 0", 0x14, {0x00}, {reply(3, {0x02, bcd(end / 4500), bcd(end / 75 % 60)})}},
        {"GetTD 1", 0x14, {0x01}, {reply(3, {0x02, 0x00, 0x02})}},
        {"GetTD 2", 0x14, {0x02}, {reply(3, {0x02, bcd(tone / 4500), bcd(tone / 75 % 60)})}},
        {"Stop", 0x08, {}, {reply(3, {0x02}), reply(2, {0x00})}},
        {"MotorOn after Stop", 0x07, {}, {reply(3, {0x00}), reply(2, {0x02})}},
        {"SeekP", 0x16, {}, {reply(3, {0x02}), reply(2, {0x02})}},
        {"Forward", 0x04, {}, {reply(3, {0x02})}},
        {"Backward", 0x05, {}, {reply(3, {0x02})}},
        {"SetSession", 0x12, {0x01}, {reply(3, {0x02}), reply(2, {0x02})}},
        {"ReadTOC", 0x1E, {}, {reply(3, {0x02}), reply(2, {0x02})}},
        {"Test 20", 0x19, {0x20}, {reply(3, {0x94, 0x09, 0x19, 0xC0})}},
        {"Mute", 0x0B, {}, {reply(3, {0x02})}},
        {"Demute", 0x0C, {}, {reply(3, {0x02})}},
        {"Reset", 0x1C, {}, {reply(3, {0x02})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(d_.run(c.cmd, c.params), c.want);
        EXPECT_FALSE(d_.status() & 0x80) << "busy stays set after the first response";
    }
    EXPECT_EQ(s_audio.mutes, (std::vector<std::array<int, 2>>{{1, 0}, {0, 0}}));
}

TEST_F(CdromDrive, ResponsesComeOneAtATimeAtTheirDelays) {
    // MotorOn: the second answer is due 30000 after the first was due, and
    // waits for the first to be acknowledged.
    const uint64_t t0 = rt_cycles();
    d_.command(0x07);
    EXPECT_TRUE(d_.status() & 0x80);
    Drive::steps(24000);
    EXPECT_EQ(d_.flag(), 0) << "the first answer is due 25000 cycles on";
    Drive::steps(2000);
    ASSERT_EQ(d_.flag(), 3);
    EXPECT_EQ(rt_cycles() - t0, round_up_to_step(25000));
    EXPECT_FALSE(d_.status() & 0x80);
    Drive::steps(200000);
    const Reply first = d_.take();
    EXPECT_EQ(first.type, 3) << "nothing replaces an unacknowledged answer";
    EXPECT_EQ(first.bytes, Bytes{0x02});
    d_.ack();
    Drive::step();
    EXPECT_EQ(d_.flag(), 2) << "overdue, it shows at the first step after the acknowledge";
    d_.ack();
    // Acknowledged at once, the second shows 30000 after the first was due.
    const uint64_t t1 = rt_cycles();
    d_.command(0x07);
    EXPECT_EQ(d_.next()->at - t1, round_up_to_step(25000));
    EXPECT_EQ(d_.next()->at - t1, round_up_to_step(25000 + 30000));

    // Pause while reading: the first answer still shows the read.
    d_.ack();
    d_.seek_to(0);
    d_.run(0x06, {}, 30000);  // INT3 of ReadN
    ASSERT_EQ(d_.next(), reply(1, {0x22}));
    EXPECT_EQ(d_.run(0x09), (std::vector<Reply>{reply(3, {0x22}), reply(2, {0x02})}));
    EXPECT_FALSE(d_.next(1'000'000)) << "no sector after Pause";
}

TEST_F(CdromDrive, FirstSectorComesAfterSpinUpAndOnePeriod) {
    for (uint8_t mode : {0x00, 0x80}) {
        SCOPED_TRACE(int(mode));
        const uint64_t period = mode ? kDouble : kSingle;
        d_.run(0x0E, {mode});
        d_.seek_to(0);
        const uint64_t t0 = rt_cycles();
        d_.command(0x06);
        const Reply int3 = *d_.next();
        EXPECT_EQ(int3, reply(3, {0x22}));
        EXPECT_EQ(int3.at - t0, round_up_to_step(25000));
        const Reply first = *d_.next();
        EXPECT_EQ(first, reply(1, {0x22}));
        EXPECT_EQ(first.at - t0, round_up_to_step(period + kSpinUp));
        const Reply second = *d_.next();
        EXPECT_EQ(second.at - t0, round_up_to_step(2 * period + kSpinUp));
        // A long stall is not caught up: after the acknowledge the overdue
        // sector comes at once, the next one at the following step (its time
        // was never left below the clock), and then one period later again.
        Drive::steps(10 * period);
        ASSERT_EQ(d_.flag(), 1);
        d_.ack();
        const uint64_t late = rt_cycles();
        const Reply a = *d_.next();
        const Reply b = *d_.next();
        const Reply c = *d_.next();
        EXPECT_EQ(a.at - late, kStep);
        EXPECT_EQ(b.at - a.at, kStep);
        EXPECT_EQ(c.at - a.at, round_up_to_step(period));
        d_.run(0x09);
    }
}

TEST_F(CdromDrive, SectorsReachTheDataFifoFromTheirModeOffset) {
    struct Case {
        const char* cue;
        const char* bin;
        uint8_t mode;
        uint32_t from, size;  // in the raw sector
    } cases[] = {
        {"game.cue", "game.bin", 0x00, 24, 2048},
        {"game.cue", "game.bin", 0x20, 12, 2340},
        {"mode1.cue", "mode1.bin", 0x00, 16, 2048},
        {"mode1.cue", "mode1.bin", 0xA0, 12, 2340},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cue) + " mode " + std::to_string(c.mode));
        insert(c.cue);
        d_.run(0x0E, {c.mode});
        d_.seek_to(data_lba_);
        d_.run(0x06, {}, 30000);
        for (uint32_t k = 0; k < 3; ++k) {
            ASSERT_EQ(d_.next(), reply(1, {0x22}));
            EXPECT_FALSE(d_.status() & 0x40);
            d_.write(0, 3, 0x80);
            const Bytes raw = raw_sector(c.bin, data_lba_ + k);
            const Bytes want(raw.begin() + c.from, raw.begin() + c.from + c.size);
            // A second request before the FIFO is drained changes nothing.
            EXPECT_EQ(d_.read(0, 2), want[0]);
            d_.write(0, 3, 0x80);
            Bytes got = {want[0]};
            const Bytes rest = d_.drain_bytes();
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(got, want) << "sector " << k;
            EXPECT_EQ(d_.read(0, 2), 0) << "past the sector's end";
        }
        // The stored sector loads again; request bit 7 clear empties the FIFO.
        d_.write(0, 3, 0x80);
        EXPECT_TRUE(d_.status() & 0x40);
        d_.write(0, 3, 0x00);
        EXPECT_FALSE(d_.status() & 0x40);
        // After a whole-sector load, a short one ends at its own length.
        d_.run(0x09);
        d_.run(0x0E, {0x20});
        d_.write(0, 3, 0x80);
        EXPECT_EQ(d_.drain_bytes().size(), 2340u);
        d_.run(0x0E, {0x00});
        d_.write(0, 3, 0x80);
        EXPECT_EQ(d_.drain_bytes().size(), 2048u);
        EXPECT_EQ(d_.read(0, 2), 0);
    }
}

TEST_F(CdromDrive, DmaTakesWordsAndStopsAtTheFifosEnd) {
    d_.seek_to(data_lba_);
    d_.run(0x06, {}, 30000);
    ASSERT_EQ(d_.next(), reply(1, {0x22}));
    d_.write(0, 3, 0x80);
    for (int i = 0; i < 3; ++i) d_.read(0, 2);  // 2045 bytes left
    mem_write32(0x80001000 + 512 * 4, 0xDEADBEEF);
    mem_write32(0x1F8010B0, 0x1000);
    mem_write32(0x1F8010B4, 0x00010000 | 512);  // one block of 512 words
    mem_write32(0x1F8010B8, 0x11000000);
    const Bytes raw = raw_sector("game.bin", data_lba_);
    Bytes want(raw.begin() + 27, raw.begin() + 24 + 2048);
    want.resize(512 * 4, 0);  // beyond the end: zeros
    Bytes got;
    for (uint32_t i = 0; i < 512 * 4; ++i) got.push_back(mem_read8(0x80001000 + i));
    EXPECT_EQ(got, want);
    EXPECT_EQ(mem_read32(0x80001000 + 512 * 4), 0xDEADBEEFu) << "no word past the count";
    EXPECT_EQ(mem_read32(0x1F8010B0), 0x1000u + 512 * 4);
    EXPECT_FALSE(d_.status() & 0x40);
    EXPECT_EQ(cdrom_data_word(), 0u);

    // Two bytes left: bits 0-15, and the FIFO is empty.
    d_.write(0, 3, 0x80);
    for (int i = 0; i < 2046; ++i) d_.read(0, 2);
    EXPECT_EQ(cdrom_data_word(), uint32_t(raw[24 + 2046] | raw[24 + 2047] << 8));
    EXPECT_FALSE(d_.status() & 0x40);
}

TEST_F(CdromDrive, XaAudioSectorsGoToTheSoundPathByModeAndFilter) {
    struct Case {
        const char* what;
        uint8_t mode;
        Bytes filter;
        std::vector<uint32_t> as_data;  // stream sectors delivered as data
        std::vector<uint32_t> as_audio;
    } cases[] = {
        {"XA off: all of it is data", 0x00, {0x01, 0x02}, {0, 1, 2, 3, 4, 5, 6, 7}, {}},
        {"XA on, no filter", 0x40, {0x01, 0x02}, {6, 7}, {0, 1, 2, 3, 4, 5}},
        {"XA filter on channel 2", 0x48, {0x01, 0x02}, {6, 7}, {1, 3, 5}},
        {"XA filter on another file", 0x48, {0x02, 0x01}, {6, 7}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_audio = AudioLog{};
        d_.run(0x0D, c.filter);
        d_.run(0x0E, {c.mode});
        d_.seek_to(xa_lba_);
        d_.run(0x06, {}, 30000);
        std::vector<uint32_t> data;
        for (size_t i = 0; i < c.as_data.size(); ++i) {
            ASSERT_TRUE(d_.next(10 * kSingle));  // past the skipped ones
            // GetlocL: the header of the sector delivered.
            const auto loc = d_.run(0x10, {}, 30000);
            ASSERT_EQ(loc.size(), 1u);
            const Bytes& h = loc[0].bytes;
            ASSERT_EQ(h.size(), 8u);
            const uint32_t msf = (cd(h[0]) * 60 + cd(h[1])) * 75 + cd(h[2]);
            data.push_back(msf - 150 - xa_lba_);
        }
        EXPECT_EQ(data, c.as_data);
        ASSERT_EQ(s_audio.xa.size(), c.as_audio.size());
        for (size_t i = 0; i < c.as_audio.size(); ++i)
            EXPECT_EQ(s_audio.xa[i], raw_sector("game.bin", xa_lba_ + c.as_audio[i]));
        d_.run(0x09);
    }
}

TEST_F(CdromDrive, GetlocLWhileStreamingXaAnswersTheLastSectorReadAudioIncluded) {
    // Filter on channel 2: channel 1's sectors are read and skipped, channel 2's
    // go to the sound processor; neither is data, and GetlocL still tells the
    // header and subheader of each as soon as the drive has read it.
    d_.run(0x0D, {0x01, 0x02});
    d_.run(0x0E, {0x48});
    d_.seek_to(xa_lba_);
    const uint64_t start = rt_cycles();
    ASSERT_EQ(d_.run(0x1B, {}, 30000).size(), 1u);
    for (uint32_t k = 0; k < 6; ++k) {
        while (rt_cycles() < start + kSpinUp + (k + 1) * kSingle + kStep) d_.step();
        const auto loc = d_.run(0x10, {}, 30000);
        ASSERT_EQ(loc.size(), 1u) << "sector " << k;
        const Bytes raw = raw_sector("game.bin", xa_lba_ + k);
        EXPECT_EQ(loc[0], reply(3, Bytes(raw.begin() + 12, raw.begin() + 20))) << "sector " << k;
    }
    EXPECT_EQ(s_audio.xa.size(), 3u);
    // The data sector after them is delivered, and then GetlocL tells it.
    ASSERT_TRUE(d_.next(2 * kSingle));
    const Bytes raw = raw_sector("game.bin", xa_lba_ + 6);
    EXPECT_EQ(d_.run(0x10, {}, 30000), std::vector<Reply>{reply(3, Bytes(raw.begin() + 12, raw.begin() + 20))});
}

TEST_F(CdromDrive, PlayReportsTheTrackAndEndsAtItsEnd) {
    // Report and auto-pause: reports every 10th sector with the time in the
    // track, then data end at the end of the tone track.
    d_.run(0x0E, {0x06});
    EXPECT_EQ(d_.run(0x03, {0x02}, 30000), (std::vector<Reply>{reply(3, {0x82})}));
    std::vector<Reply> got;
    const uint64_t between_reports = 11 * kSingle;
    while (auto r = d_.next(between_reports)) got.push_back(*r);
    // The position after the sector just played: the 150th is the tone's
    // last, and the report then already names track 3.
    std::vector<Reply> want;
    for (uint32_t n = 10; n < kToneSectors; n += 10)
        want.push_back(reply(1, {0x82, 0x02, 0x01, 0x00, bcd(n / 75), bcd(n % 75), 0, 0}));
    want.push_back(reply(1, {0x82, 0x03, 0x01, 0x00, 0x00, 0x00, 0, 0}));
    want.push_back(reply(4, {0x02}));
    EXPECT_EQ(got, want);
    const Bytes tone_file = read_file(*dir_ / "tone.raw");
    ASSERT_EQ(s_audio.cdda.size(), kToneSectors);
    for (uint32_t i = 0; i < kToneSectors; ++i)
        ASSERT_TRUE(std::equal(s_audio.cdda[i].begin(), s_audio.cdda[i].end(), tone_file.begin() + long(i) * 2352))
            << "sector " << i;

    // Without auto-pause it plays on into the last track and ends at the
    // disc's end; the reports then count in track 3.
    s_audio = AudioLog{};
    d_.run(0x0E, {0x04});
    d_.run(0x03, {0x02}, 30000);
    got.clear();
    while (auto r = d_.next(between_reports)) got.push_back(*r);
    ASSERT_EQ(got.size(), (kToneSectors + kTailSectors) / 10 + 1);
    EXPECT_EQ(got[got.size() - 2],
              reply(1, {0x82, 0x03, 0x01, 0x00, bcd(kTailSectors / 75), bcd(kTailSectors % 75), 0, 0}));
    EXPECT_EQ(got.back(), reply(4, {0x02}));
    EXPECT_EQ(s_audio.cdda.size(), kToneSectors + kTailSectors);

    // Play of a track past the last falls back to the Setloc target, here
    // the last sectors of the tone.
    s_audio = AudioLog{};
    d_.run(0x0E, {0x02});
    d_.seek_to(tail_start() - 2);
    d_.run(0x03, {0x04}, 30000);
    EXPECT_EQ(d_.next(4 * kSingle), reply(4, {0x02}));
    ASSERT_EQ(s_audio.cdda.size(), 2u);
    EXPECT_TRUE(std::equal(s_audio.cdda[1].begin(), s_audio.cdda[1].end(), tone_file.end() - 2352));
}

TEST_F(CdromDrive, PlayingTheDataTrackGivesSilence) {
    // Play without a Setloc starts at sector 0, the data track.
    d_.run(0x03, {}, 30000);
    Drive::steps(kSpinUp + 4 * kSingle);
    d_.run(0x09);
    ASSERT_GE(s_audio.cdda.size(), 3u);
    for (const Bytes& s : s_audio.cdda) EXPECT_EQ(s, Bytes(2352, 0));
    d_.run(0x1C);
    EXPECT_EQ(d_.run(0x11), (std::vector<Reply>{reply(3, {0x01, 0x01, 0x00, 0x00, bcd(s_audio.cdda.size()), 0x00, 0x02,
                                                          bcd(s_audio.cdda.size())})}));
}

TEST_F(CdromDrive, BadCommandsAndParametersAnswerTheirErrors) {
    d_.run(0x0E, {0x00});
    struct Case {
        const char* what;
        uint8_t cmd;
        Bytes params;
        Reply want;
    } cases[] = {
        {"GetlocL before any header", 0x10, {}, reply(5, {0x03, 0x80})},
        {"Setloc with two parameters", 0x02, {0x00, 0x02}, reply(5, {0x03, 0x20})},
        {"Setloc without parameters", 0x02, {}, reply(5, {0x03, 0x20})},
        {"GetTD past the last track", 0x14, {0x04}, reply(5, {0x03, 0x10})},
        {"GetTD 99", 0x14, {0x99}, reply(5, {0x03, 0x10})},
        {"Test without a parameter", 0x19, {}, reply(5, {0x03, 0x10})},
        {"Test 22", 0x19, {0x22}, reply(5, {0x03, 0x10})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(d_.run(c.cmd, c.params), std::vector<Reply>{c.want});
    }

    // Reading past the disc's end: its last sector, then the seek error.
    d_.seek_to(disc_end() - 1);
    d_.run(0x06, {}, 30000);
    EXPECT_EQ(d_.next(), reply(1, {0x22}));
    EXPECT_EQ(d_.next(), reply(5, {0x03, 0x04}));
    EXPECT_FALSE(d_.next(1'000'000)) << "reading stopped";
    // A Setloc far beyond the disc, and SeekL there, read nothing.
    d_.run(0x02, {0x99, 0x59, 0x74});
    EXPECT_EQ(d_.run(0x15), (std::vector<Reply>{reply(3, {0x02}), reply(2, {0x02})}));
    d_.run(0x06, {}, 30000);
    EXPECT_EQ(d_.next(), reply(5, {0x03, 0x04}));
}

TEST_F(CdromDrive, WithoutADiscOnlyTheDiscFreeCommandsAnswer) {
    cdrom_insert(nullptr);
    EXPECT_EQ(d_.run(0x01), std::vector<Reply>{reply(3, {0x10})});
    EXPECT_EQ(d_.run(0x0A), (std::vector<Reply>{reply(3, {0x10}), reply(2, {0x10})}));
    EXPECT_EQ(d_.run(0x0F), std::vector<Reply>{reply(3, {0x10, 0x20, 0x00, 0x00, 0x00})});
    EXPECT_EQ(d_.run(0x02, {0x00, 0x02, 0x00}), std::vector<Reply>{reply(3, {0x10})});
    EXPECT_EQ(d_.run(0x19, {0x20}), std::vector<Reply>{reply(3, {0x94, 0x09, 0x19, 0xC0})});
    for (uint8_t cmd : {0x03, 0x06, 0x10, 0x11, 0x13, 0x14, 0x15, 0x1B, 0x1E, 0x17}) {
        SCOPED_TRACE(int(cmd));
        EXPECT_EQ(d_.run(cmd, {0x01}), std::vector<Reply>{reply(5, {0x11, 0x80})});
    }
    // A fresh disc has its motor on; the reset keeps the disc.
    insert("game.cue");
    EXPECT_EQ(d_.run(0x01), std::vector<Reply>{reply(3, {0x02})});
    reset_console();
    EXPECT_EQ(d_.run(0x13), std::vector<Reply>{reply(3, {0x02, 0x01, 0x03})});
}

TEST_F(CdromDrive, FifosAndCountsStayInsideTheirArrays) {
    // Status: parameter FIFO empty and not full; 16 bytes fill it, the 17th
    // and more are dropped and the command sees 16.
    EXPECT_EQ(d_.status() & 0x18, 0x18);
    d_.write(0, 2, 0x00);
    EXPECT_EQ(d_.status() & 0x18, 0x10);
    for (int i = 1; i < 40; ++i) d_.write(0, 2, uint8_t(i));
    EXPECT_EQ(d_.status() & 0x18, 0x00);
    d_.write(0, 1, 0x0D);  // Setfilter takes the first two
    EXPECT_EQ(d_.status() & 0x18, 0x18) << "the command empties it";
    ASSERT_TRUE(d_.next());
    EXPECT_EQ(d_.run(0x0F), std::vector<Reply>{reply(3, {0x02, 0x00, 0x00, 0x00, 0x01})});
    // Acknowledge bit 6 empties the parameter FIFO too.
    d_.write(0, 2, 0x12);
    d_.write(1, 3, 0x40);
    EXPECT_EQ(d_.status() & 0x18, 0x18);

    // Response reads past the end answer 0, as do data reads with nothing
    // loaded, and a request before any sector loads nothing.
    d_.command(0x01);
    ASSERT_TRUE(d_.next(100000));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(d_.read(0, 1), 0);
    d_.write(0, 3, 0x80);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(d_.read(0, 2), 0);
    EXPECT_EQ(cdrom_data_word(), 0u);
    // Ports read through a 32-bit access: status, response, data, enable.
    EXPECT_EQ(mem_read32(kPort) >> 24, 0xFFu);
    EXPECT_EQ(mem_read32(kPort) & 0x03, 0x00u);
}

TEST_F(CdromDrive, VolumeRegistersGoToTheSoundProcessorOnApply) {
    d_.write(2, 2, 0x11);  // left to left
    d_.write(2, 3, 0x22);  // left to right
    d_.write(3, 2, 0x33);  // right to left
    d_.write(3, 1, 0x44);  // right to right
    EXPECT_TRUE(s_audio.volumes.empty()) << "pending until applied";
    d_.write(3, 3, 0x01);  // XA mute alone
    d_.write(3, 3, 0x20);  // volumes, XA unmuted
    EXPECT_EQ(s_audio.volumes, (std::vector<std::array<int, 4>>{{0x11, 0x22, 0x33, 0x44}}));
    EXPECT_EQ(s_audio.mutes, (std::vector<std::array<int, 2>>{{0, 1}, {0, 0}}));
    // The enable register masks the line, not the response.
    d_.write(1, 2, 0x00);
    EXPECT_EQ(d_.read(0, 3), 0xE0);
    d_.command(0x0B);
    Drive::steps(30000);
    EXPECT_EQ(d_.flag(), 3);
    EXPECT_EQ(irq_read(kIStat) & 4, 0u);
    EXPECT_EQ(s_audio.mutes.back(), (std::array<int, 2>{1, 0}));
}

// A fresh console has said nothing yet: each message appears once.
TEST_F(CdromDrive, UnknownCommandsAndAFullQueueAreLoggedOnce) {
    const ChildResult r = run_capturing_output([] {
        Drive d;
        for (uint8_t cmd : {0x17, 0x17, 0xFF}) {
            const std::vector<Reply> got = d.run(cmd);
            std::printf("%02X:", cmd);
            for (const Reply& x : got) std::printf(" %s", testing::PrintToString(x).c_str());
            std::printf("\n");
        }
        // Four MotorOn queue eight answers; the fifth's two are dropped.
        for (int i = 0; i < 5; ++i) d.command(0x07);
        int n = 0;
        while (d.next(200000)) ++n;
        std::printf("%d answers\n", n);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.out, "17: INT5 03 40\n17: INT5 03 40\nFF: INT5 03 40\n8 answers\n");
    EXPECT_EQ(r.err,
              "[kelvarin] CD-ROM command 17 not supported\n"
              "[kelvarin] CD-ROM command FF not supported\n"
              "[kelvarin] CD-ROM response queue full (8)\n");
}

}  // namespace
