// The flat disc interface the game process uses: tracks, raw sectors, file
// lookup and whole files, over real images made with genisoimage.
#include "disc/disc_c.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "tests/common/disc_fixture.h"

using namespace disc_test;

namespace {

// Lets a unique_ptr own the C handle, so a test that leaves early through an ASSERT still closes
// its disc.
struct DiscCloser {
    void operator()(PsxDisc* d) const { psx_disc_close(d); }
};
using Disc = std::unique_ptr<PsxDisc, DiscCloser>;

// A failed open is reported here with the library's message, but the null handle is still
// returned, so callers assert on it before use.
Disc open_disc(const fs::path& p) {
    char err[512] = "";
    Disc d(psx_disc_open(p.string().c_str(), err, sizeof err));
    EXPECT_TRUE(d) << err;
    return d;
}

// The images are built once and shared by the suite's tests, which therefore must only read them;
// a test that rewrites an image makes a directory of its own.
class FlatDisc : public ::testing::Test {
protected:
    // The steps depend on each other: the ISO is made from the files in root, and the raw image is
    // wrapped from the ISO.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const fs::path root = *dir_ / "root";
        write_file(root / "SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n");
        write_file(root / "MAIN.EXE", pattern(5000, 1));
        write_file(root / "DATA" / "MOVIE.STR", pattern(3 * 2048, 2));
        make_iso(root, *dir_ / "game.iso");
        wrap_raw(*dir_ / "game.iso", *dir_ / "game.bin");
        // 300 audio sectors serve two tracks of the cue sheet: 0 to 149 are track 2's pregap, 150
        // to 224 its sound (INDEX 01 at two seconds), and 225 to 299 are track 3 (three seconds at
        // 75 sectors each).
        write_file(*dir_ / "audio.raw", pattern(300 * 2352, 3));
        write_file(*dir_ / "game.cue",
                   "FILE \"game.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                   "FILE \"audio.raw\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n"
                   "  INDEX 01 00:02:00\n TRACK 03 AUDIO\n  INDEX 01 00:03:00\n");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
};
TempDir* FlatDisc::dir_ = nullptr;

}  // namespace

TEST_F(FlatDisc, TracksAndSectors) {
    Disc d = open_disc(*dir_ / "game.cue");
    ASSERT_TRUE(d);
    std::string err;
    auto image = DiscImage::open((*dir_ / "game.cue").string(), err);
    ASSERT_TRUE(image) << err;
    // The data track's length in sectors; the audio file follows it directly, so each audio
    // position below is n plus its offset in audio.raw.
    const uint32_t n = uint32_t(fs::file_size(*dir_ / "game.bin") / 2352);

    EXPECT_EQ(psx_disc_sector_count(d.get()), n + 300);
    EXPECT_EQ(psx_disc_track_count(d.get()), 3);
    struct Case {
        int track;
        uint32_t start;
        int audio;
    } cases[] = {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, n + 150, 1}, {3, n + 225, 1}, {4, 0, 0}, {1 << 30, 0, 0}};
    // Tracks count from 1. Numbers outside 1 to 3, the negative and the huge one too, must give 0
    // for both answers; since track 1 also starts at 0, a start of 0 does not by itself tell a
    // track from none.
    for (const Case& c : cases) {
        EXPECT_EQ(psx_disc_track_start(d.get(), c.track), c.start) << c.track;
        EXPECT_EQ(psx_disc_track_audio(d.get(), c.track), c.audio) << c.track;
    }

    std::vector<uint8_t> got(2352), want(2352);
    // Both sides of each seam: the first sector, one inside the file system, the last of the data
    // file, the first of the audio file (track 2's pregap, which is readable too) and the last of
    // the image.
    for (uint32_t lba : {0u, 16u, n - 1, n, n + 299}) {
        ASSERT_EQ(psx_disc_read_raw(d.get(), lba, got.data()), 1) << lba;
        ASSERT_TRUE(image->read_raw(lba, want.data()));
        EXPECT_EQ(got, want) << lba;
    }
    EXPECT_EQ(psx_disc_read_raw(d.get(), n + 300, got.data()), 0);
}

TEST_F(FlatDisc, FindFile) {
    for (const char* image : {"game.cue", "game.iso"}) {
        SCOPED_TRACE(image);
        std::string err;
        auto disc = DiscImage::open((*dir_ / image).string(), err);
        ASSERT_TRUE(disc) << err;
        std::vector<DiscFile> files;
        ASSERT_TRUE(list_files(*disc, files, err)) << err;
        // The expected place comes from the C++ listing rather than from fixed numbers, because
        // genisoimage decides where the files lie.
        auto listed = [&](const std::string& path) {
            for (const DiscFile& f : files)
                if (f.path == path) return f;
            ADD_FAILURE() << path << " not listed";
            return DiscFile{};
        };

        Disc d = open_disc(*dir_ / image);
        ASSERT_TRUE(d);
        struct Case {
            const char* name;
            const char* path;  // null: not found
        } cases[] = {
            {"SYSTEM.CNF", "SYSTEM.CNF"},
            {"\\SYSTEM.CNF", "SYSTEM.CNF"},
            {"/system.cnf", "SYSTEM.CNF"},
            {"\\/\\SyStEm.CnF", "SYSTEM.CNF"},
            {"SYSTEM.CNF;1", nullptr},
            {"data\\movie.str", "DATA/MOVIE.STR"},
            {"DATA/MOVIE.STR", "DATA/MOVIE.STR"},
            {"\\DATA\\MOVIE.STR", "DATA/MOVIE.STR"},
            {"MOVIE.STR", nullptr},
            {"DATA", nullptr},
            {"", nullptr},
            {"SYSTEM.CNF ", nullptr},
            {"DATA//MOVIE.STR", nullptr},
        };
        // Case is ignored, either separator works and any run of them in front is dropped, but a
        // doubled separator inside the path, a version suffix, a trailing space, a bare directory
        // or a file name without its directory finds nothing.
        for (const Case& c : cases) {
            // Marker values, so that a miss which wrote to the outputs would show.
            uint32_t lba = 0xDEAD, size = 0xBEEF;
            int found = psx_disc_find_file(d.get(), c.name, &lba, &size);
            EXPECT_EQ(found, c.path ? 1 : 0) << c.name;
            if (!c.path) {
                EXPECT_EQ(lba, 0xDEADu) << "outputs untouched on a miss";
                EXPECT_EQ(size, 0xBEEFu);
                continue;
            }
            DiscFile f = listed(c.path);
            EXPECT_EQ(lba, f.lba) << c.name;
            EXPECT_EQ(size, f.size) << c.name;
        }
    }
}

// The listing is made once: a disc without a file system stays without one for
// its handle, even when the file underneath gains one.
TEST(FlatDiscListing, TriedOnce) {
    TempDir dir;
    write_file(dir / "disc.iso", std::string(40 * 2048, '\0'));
    Disc d = open_disc(dir / "disc.iso");
    ASSERT_TRUE(d);
    uint32_t lba = 0, size = 0;
    // This lookup must come before the rewrite: it is the one that makes the handle's listing, and
    // it finds no file system in the 40 zeroed sectors.
    EXPECT_EQ(psx_disc_find_file(d.get(), "A.TXT", &lba, &size), 0);

    IsoWriter w(40);
    w.descriptor(20, 2048);
    w.directory(20, 20);
    w.record(20, "A.TXT;1", 30, 5);
    {
        // Rewrite in place: the open stream sees the new bytes.
        std::fstream f(dir / "disc.iso", std::ios::in | std::ios::out | std::ios::binary);
        // The new image is saved under another name and its bytes copied over, since opening for
        // both reading and writing keeps the old file in place without truncating it. The block's
        // end closes the stream, so the bytes are written out before the next lookup.
        w.save(dir / "new.iso");
        std::vector<uint8_t> bytes = read_file(dir / "new.iso");
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    EXPECT_EQ(psx_disc_find_file(d.get(), "A.TXT", &lba, &size), 0);
    // A new handle finds the file, which shows that the rewritten image is good and that the miss
    // just above came from the kept listing.
    Disc fresh = open_disc(dir / "disc.iso");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(psx_disc_find_file(fresh.get(), "A.TXT", &lba, &size), 1);
    EXPECT_EQ(lba, 30u);
    EXPECT_EQ(size, 5u);
}

// The size of a file comes from the disc: one that claims more sectors than the
// image holds is not handed out for a caller to size a buffer from.
TEST(FlatDiscListing, FileBeyondImageIsNotFound) {
    TempDir dir;
    IsoWriter w(40);
    w.descriptor(20, 2048);
    w.directory(20, 20);
    // Sectors run from 0 to 39, so ten from 30 on end exactly at the image's end and still fit.
    w.record(20, "FITS.BIN;1", 30, 10 * 2048);
    // A size this near the top of 32 bits would wrap if rounded up to sectors in 32-bit
    // arithmetic: adding 2047 gives 2031, which is zero sectors and would seem to fit.
    w.record(20, "HUGE.BIN;1", 30, 0xFFFFFFF0);
    // One byte over a sector needs sectors 39 and 40, and 40 is outside.
    w.record(20, "PAST.BIN;1", 39, 2049);
    // No bytes need no sector, so a start right at the end of the image is accepted.
    w.record(20, "EMPTY.BIN;1", 40, 0);
    w.save(dir / "disc.iso");
    Disc d = open_disc(dir / "disc.iso");
    ASSERT_TRUE(d);
    struct Case {
        const char* name;
        int found;
    } cases[] = {{"FITS.BIN", 1}, {"HUGE.BIN", 0}, {"PAST.BIN", 0}, {"EMPTY.BIN", 1}};
    for (const Case& c : cases) {
        uint32_t lba = 0, size = 0;
        EXPECT_EQ(psx_disc_find_file(d.get(), c.name, &lba, &size), c.found) << c.name;
    }
}

// Files of exactly one sector, of a part sector, of several sectors with a
// part sector at the end, and of no bytes, in every kind of image: read whole
// by the game process's reader and by the launcher's, which are one.
class FlatDiscReadFile : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir;
    std::map<std::string, std::vector<uint8_t>> files = {
        {"ONE.BIN", pattern(2048, 1)},
        {"PART.BIN", pattern(100, 2)},
        {"DIR/MANY.BIN", pattern(3 * 2048 + 7, 3)},
        {"ZERO.BIN", {}},
    };

    // Writes the files afresh and wraps them as the parameter asks. The mode in the cue sheet has
    // to agree with the wrapping, because user data starts at byte 16 of a Mode 1 sector and at
    // byte 24 of a Mode 2 one.
    fs::path image() {
        for (const auto& [name, bytes] : files) write_file(dir / "root" / name, bytes);
        make_iso(dir / "root", dir / "disc.iso");
        const std::string kind = GetParam();
        if (kind == "iso") return dir / "disc.iso";
        wrap_raw(dir / "disc.iso", dir / "disc.bin", kind == "mode1" ? "--mode1" : "");
        write_file(dir / "disc.cue", std::string("FILE \"disc.bin\" BINARY\n  TRACK 01 MODE") +
                                         (kind == "mode1" ? "1" : "2") + "/2352\n    INDEX 01 00:00:00\n");
        return dir / "disc.cue";
    }
};

TEST_P(FlatDiscReadFile, CopiesTheUserDataOfEverySectorOfTheFile) {
    const fs::path img = image();
    Disc d = open_disc(img);
    ASSERT_TRUE(d);
    std::string err;
    auto disc = DiscImage::open(img.string(), err);
    ASSERT_TRUE(disc) << err;
    std::vector<DiscFile> listing;
    ASSERT_TRUE(list_files(*disc, listing, err)) << err;
    for (const auto& [name, bytes] : files) {
        size_t len = 99;
        char* p = psx_disc_read_file(d.get(), name.c_str(), &len);
        // An empty file also gives a buffer, not null, so null is left to mean failure.
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(len, bytes.size()) << name;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(p))) << name;
        // The buffer has one zero byte beyond the reported length, so text files can be used as C
        // strings; the length does not count it.
        EXPECT_EQ(p[len], '\0') << name;
        std::free(p);
        // Old contents must be replaced, not added to: ZERO.BIN has to leave the vector empty.
        std::vector<uint8_t> out = {1, 2, 3};
        EXPECT_TRUE(read_disc_file(*disc, listing, name, out)) << name;
        EXPECT_EQ(out, bytes) << name;
    }
    // Any case, either separator, as every lookup of a disc's files.
    size_t len = 99;
    char* p = psx_disc_read_file(d.get(), "dir\\many.bin", &len);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(len, files["DIR/MANY.BIN"].size());
    std::free(p);
    std::vector<uint8_t> out;
    EXPECT_TRUE(read_disc_file(*disc, listing, "\\dir\\Many.Bin", out));
    EXPECT_EQ(out.size(), files["DIR/MANY.BIN"].size());
    for (const char* missing : {"MISSING.BIN", "ONE.BIN;1", "DIR"}) {
        len = 99;
        EXPECT_EQ(psx_disc_read_file(d.get(), missing, &len), nullptr) << missing;
        EXPECT_EQ(len, 99u) << missing;
        out = {7};
        EXPECT_FALSE(read_disc_file(*disc, listing, missing, out)) << missing;
        EXPECT_EQ(out, std::vector<uint8_t>{7}) << "untouched on failure";
    }
}

INSTANTIATE_TEST_SUITE_P(Images, FlatDiscReadFile, ::testing::Values("iso", "mode1", "mode2"));

// A size field is the disc's word: a file is read whole only when it lies
// inside the image and is no larger than any file a game needs whole.
TEST(FlatDiscReadFile, RefusesWhatTheImageOrTheLimitCannotHold) {
    TempDir dir;
    // LIMIT.BIN and OVER.BIN both start at 30, and PAST.BIN starts in the image's last sector,
    // where its 2049 bytes need one sector more than there is.
    constexpr uint32_t kLimitSectors = kMaxDiscFile / 2048;
    IsoWriter w(40);
    w.descriptor(20, 2048);
    w.directory(20, 20);
    w.record(20, "LIMIT.BIN;1", 30, kMaxDiscFile);
    w.record(20, "OVER.BIN;1", 30, kMaxDiscFile + 1);
    w.record(20, "PAST.BIN;1", 30 + kLimitSectors, 2049);
    w.record(20, "HUGE.BIN;1", 30, 0xFFFFFFF0);
    w.save(dir / "disc.iso");
    // Sparse: the image holds both large files without using the disk.
    fs::resize_file(dir / "disc.iso", uint64_t(30 + kLimitSectors + 1) * 2048);
    Disc d = open_disc(dir / "disc.iso");
    ASSERT_TRUE(d);
    std::string err;
    auto disc = DiscImage::open((dir / "disc.iso").string(), err);
    ASSERT_TRUE(disc) << err;
    std::vector<DiscFile> listing;
    ASSERT_TRUE(list_files(*disc, listing, err)) << err;
    // Two separate limits: finding a file asks only that it lie inside the image, while reading it
    // also holds it to kMaxDiscFile. OVER.BIN, one byte above, is therefore found but not read.
    struct Case {
        const char* name;
        int found;  // by psx_disc_find_file
        bool read;
    } cases[] = {{"LIMIT.BIN", 1, true}, {"OVER.BIN", 1, false}, {"PAST.BIN", 0, false}, {"HUGE.BIN", 0, false}};
    for (const Case& c : cases) {
        uint32_t lba = 0, size = 0;
        EXPECT_EQ(psx_disc_find_file(d.get(), c.name, &lba, &size), c.found) << c.name;
        size_t len = 0;
        char* p = psx_disc_read_file(d.get(), c.name, &len);
        EXPECT_EQ(p != nullptr, c.read) << c.name;
        if (p) {
            EXPECT_EQ(len, size_t{kMaxDiscFile}) << c.name;
        }
        std::free(p);
        std::vector<uint8_t> out;
        EXPECT_EQ(read_disc_file(*disc, listing, c.name, out), c.read) << c.name;
    }
}

TEST(FlatDiscOpen, ErrorsAndClose) {
    TempDir dir;
    const std::string path = (dir / "missing.bin").string();
    const std::string message = "cannot open " + path;

    char small[16];
    // Filled with a non-zero byte so that the terminator has to come from the call: 16 bytes take
    // 15 characters of the message and the zero.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(psx_disc_open(path.c_str(), small, sizeof small), nullptr);
    EXPECT_EQ(std::string(small), message.substr(0, 15));

    char big[512];
    EXPECT_EQ(psx_disc_open(path.c_str(), big, sizeof big), nullptr);
    EXPECT_EQ(std::string(big), message);

    // Room for one byte holds just the terminator, an empty message.
    char one = 'x';
    EXPECT_EQ(psx_disc_open(path.c_str(), &one, 1), nullptr);
    EXPECT_EQ(one, '\0');
    char none = 'x';
    EXPECT_EQ(psx_disc_open(path.c_str(), &none, 0), nullptr);
    EXPECT_EQ(none, 'x') << "no room: nothing written";
    // A null buffer is allowed whatever size is given with it; the caller then learns of the
    // failure only from the null handle.
    EXPECT_EQ(psx_disc_open(path.c_str(), nullptr, 64), nullptr);

    // A cue sheet that opens but cannot be parsed reports through the same buffer, replacing the
    // earlier message.
    write_file(dir / "bad.cue", "TRACK 01 AUDIO\n");
    EXPECT_EQ(psx_disc_open((dir / "bad.cue").string().c_str(), big, sizeof big), nullptr);
    EXPECT_EQ(std::string(big), "cue sheet has a TRACK before any FILE");

    // Closing null must do nothing, as with free.
    psx_disc_close(nullptr);
}
