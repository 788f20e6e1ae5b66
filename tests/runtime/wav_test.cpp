// The WAV writer: every header field, the sizes brought up to date about once a
// second while the file is still open, the 4 GiB limit, short writes and files
// that cannot be made.
#include "runtime/wav.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <vector>

#include "tests/common/child.h"

namespace {

namespace fs = std::filesystem;

// Builds the value from little-endian bytes, so the bytes 52 49 46 46 ("RIFF") give 0x46464952.
// Each byte is widened before its shift, which keeps a top byte of 0x80 or more out of an int's
// sign bit. There is no bounds check: at + 4 must not pass the end.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// Widened to 32 bits to fit the header table; a sample has to be cast back to int16_t to regain
// its sign.
uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

// "" when the file is a 16-bit PCM WAV of the rate and channels whose header
// says `data` bytes, else what is wrong.
std::string check_header(const std::vector<uint8_t>& b, uint32_t rate, uint32_t channels, uint32_t data) {
    if (b.size() < 44) return "short file";
    const struct {
        const char* name;
        uint32_t got, want;
    } fields[] = {
        {"RIFF", u32(b, 0), 0x46464952},
        {"RIFF size", u32(b, 4), data + 36},
        {"WAVE", u32(b, 8), 0x45564157},
        {"fmt ", u32(b, 12), 0x20746D66},
        {"fmt size", u32(b, 16), 16},
        {"format", u16(b, 20), 1},
        {"channels", u16(b, 22), channels},
        {"rate", u32(b, 24), rate},
        {"bytes/s", u32(b, 28), rate * channels * 2},
        {"block", u16(b, 32), channels * 2},
        {"bits", u16(b, 34), 16},
        {"data", u32(b, 36), 0x61746164},
        {"data size", u32(b, 40), data},
    };
    for (const auto& f : fields)
        if (f.got != f.want)
            return std::string(f.name) + " " + std::to_string(f.got) + ", expected " + std::to_string(f.want);
    return "";
}

// path is built from dir, so dir has to be declared first.
struct WavTest : ::testing::Test {
    test_common::ScratchDir dir{"kelvarin-wav-"};
    std::string path = (dir / "out.wav").string();
};

TEST_F(WavTest, OneSecondOfStereoHasItsHeaderAndSamples) {
    WavWriter* w = wav_open(path.c_str(), 44100, 2);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(check_header(test_common::read_bytes(path), 44100, 2, 0), "") << "the header is there from the start";
    std::vector<int16_t> s(2 * 44100);
    // Neighbouring samples differ (-30000, -29963, ...), so swapped channels or a shifted offset
    // would show.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i * 37 - 30000);
    // at counts frames but the pointer counts samples, hence 2 * at. Ten calls of 4410 frames make
    // the second.
    for (size_t at = 0; at < 44100; at += 4410) ASSERT_EQ(wav_write(w, s.data() + 2 * at, 4410), 0);
    ASSERT_EQ(wav_close(w), 0);
    const std::vector<uint8_t> b = test_common::read_bytes(path);
    ASSERT_EQ(b.size(), 44u + 176400u);
    EXPECT_EQ(check_header(b, 44100, 2, 176400), "");
    // The odd stride lands on left and right samples in turn.
    for (size_t i = 0; i < s.size(); i += 997) ASSERT_EQ(static_cast<int16_t>(u16(b, 44 + 2 * i)), s[i]) << i;
}

TEST_F(WavTest, TheSizesAreOnDiskAboutOnceASecondBeforeTheClose) {
    WavWriter* w = wav_open(path.c_str(), 44100, 2);
    ASSERT_NE(w, nullptr);
    // 735 frames are a sixtieth of a second at 44100 Hz.
    std::vector<int16_t> frame(2 * 735, 1000);
    size_t frames = 0;
    // Reads the data size through the path rather than from w, so it shows only what has reached
    // the file.
    auto on_disk = [&] { return u32(test_common::read_bytes(path), 40); };
    // Stops after 59 writes, at 43365 frames, one write short of a second.
    for (; frames + 735 < 44100; frames += 735) ASSERT_EQ(wav_write(w, frame.data(), 735), 0);
    EXPECT_EQ(on_disk(), 0u) << "not yet a second";
    ASSERT_EQ(wav_write(w, frame.data(), 735), 0);
    frames += 735;
    const std::vector<uint8_t> b = test_common::read_bytes(path);
    EXPECT_EQ(check_header(b, 44100, 2, static_cast<uint32_t>(frames * 4)), "");
    EXPECT_EQ(b.size(), 44 + frames * 4) << "flushed up to the sizes";
    // Another 90 writes bring the total to 2.5 seconds, or 441000 bytes. The bounds below accept
    // any size from two seconds up to what was written, as the exact moment of an update is not
    // fixed.
    for (int i = 0; i < 90; ++i, frames += 735) ASSERT_EQ(wav_write(w, frame.data(), 735), 0);
    EXPECT_GE(on_disk(), 2u * 176400);
    EXPECT_LE(on_disk(), frames * 4);
    ASSERT_EQ(wav_close(w), 0);
    EXPECT_EQ(on_disk(), frames * 4);
}

TEST_F(WavTest, WritingStopsAtTheFormatsLimitAndSaysSoOnce) {
    WavWriter* w = wav_open(path.c_str(), 44100, 2);
    ASSERT_NE(w, nullptr);
    // As if all but 10 frames' worth of the 4 GiB had been written already.
    const uint32_t limit = (0xFFFFFFFFu - 36) / 4 * 4;
    // The RIFF size, data + 36, must fit in 32 bits: 0xFFFFFFFF - 36 is 0xFFFFFFDB, rounded down
    // to whole 4-byte frames.
    EXPECT_EQ(limit, 0xFFFFFFD8u);
    // Only the counters move. The file still holds 44 bytes, so its final size shows what was
    // really written.
    w->data_bytes = w->header_bytes = limit - 40;
    std::vector<int16_t> s(2 * 100, 7);
    EXPECT_EQ(wav_write(w, s.data(), 4), 0);
    // The 4 frames before used 16 of the 40 bytes, so 6 of these 100 frames still fit.
    EXPECT_EQ(wav_write(w, s.data(), 100), 1) << "the call that reaches the limit";
    EXPECT_EQ(w->data_bytes, limit);
    EXPECT_EQ(wav_write(w, s.data(), 100), 0) << "said once";
    EXPECT_EQ(wav_write(w, s.data(), 1), 0);
    EXPECT_EQ(w->data_bytes, limit);
    ASSERT_EQ(wav_close(w), 0);
    const std::vector<uint8_t> b = test_common::read_bytes(path);
    EXPECT_EQ(b.size(), 44u + 40u) << "only the ten frames that fit";
    EXPECT_EQ(u32(b, 4), 0xFFFFFFFCu);
    EXPECT_EQ(u32(b, 40), limit);
}

TEST_F(WavTest, FilesThatCannotBeMadeOrWritten) {
    EXPECT_EQ(wav_open((dir / "missing" / "out.wav").c_str(), 44100, 2), nullptr);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(wav_open(dir.path().c_str(), 44100, 2), nullptr) << "a folder";
    // /dev/full can be opened but refuses data, so the null has to come from writing the header.
    EXPECT_EQ(wav_open("/dev/full", 44100, 2), nullptr) << "the header cannot be written";
    EXPECT_EQ(wav_open(path.c_str(), 0, 2), nullptr);
    EXPECT_EQ(wav_open(path.c_str(), 44100, 0), nullptr);
    EXPECT_FALSE(fs::exists(path));

    // A file that stops growing: the write that fails answers -1 and counts
    // nothing.
    const ChildResult r = run_in_child([&] {
        // By default this signal would kill the child at the size limit; ignored, the write fails
        // with an error instead.
        signal(SIGXFSZ, SIG_IGN);
        // The header and two blocks take 80044 bytes and fit; a third would need 120044.
        const rlimit lim{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &lim);
        WavWriter* w = wav_open(path.c_str(), 44100, 2);
        if (!w) _exit(10);
        std::vector<int16_t> s(2 * 10000, 5);
        if (wav_write(w, s.data(), 10000) != 0 || wav_write(w, s.data(), 10000) != 0) _exit(11);
        if (wav_write(w, s.data(), 10000) != -1) _exit(12);
        if (w->data_bytes != 80000) _exit(13);
        wav_close(w);
        _exit(0);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
}

}  // namespace
