// Extraction of real images made with genisoimage (as 2048-byte ISO, wrapped
// into raw sectors, and behind a cue sheet), compared with the source folder by
// diff -r, and of hand-made images for the damaged cases.
#include "disc/extract.h"

#include <sys/resource.h>

#include <map>

#include "tests/common/disc_fixture.h"

namespace {

namespace fs = std::filesystem;
using disc_test::IsoWriter;
using disc_test::quote;
using disc_test::TempDir;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome extract(const fs::path& disc, const fs::path& out) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome r;
    r.status = extract_disc(disc.string(), out.string());
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// A small game disc: a boot executable named by SYSTEM.CNF, files that end
// inside a sector, on a sector boundary, and that are empty, a file whose name
// has no extension, and nested folders.
void make_game_tree(const fs::path& root) {
    disc_test::write_file(root / "SYSTEM.CNF", std::string("BOOT = cdrom:\\GAME\\MAIN.EXE;1\r\nTCB = 4\r\n"));
    disc_test::write_file(root / "GAME/MAIN.EXE", disc_test::pattern(2048 + 4096, 1));
    disc_test::write_file(root / "GAME/DATA/LEVEL1.DAT", disc_test::pattern(3000, 2));
    disc_test::write_file(root / "GAME/DATA/EMPTY.DAT", std::string());
    disc_test::write_file(root / "GAME/DATA/DEEP/ONE.BIN", disc_test::pattern(1, 3));
    disc_test::write_file(root / "README", disc_test::pattern(2048, 4));
    // A SYSTEM.CNF below the root never names the boot executable.
    disc_test::write_file(root / "GAME/SYSTEM.CNF", std::string("BOOT = cdrom:\\WRONG.EXE;1\n"));
}

TEST(Extract, EveryImageKindGivesBackTheSourceFolder) {
    TempDir t;
    make_game_tree(t / "src");
    disc_test::make_iso(t / "src", t / "game.iso");
    disc_test::wrap_raw(t / "game.iso", t / "game.bin");
    disc_test::write_file(t / "game.cue",
                          std::string("FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));
    for (const char* disc : {"game.iso", "game.bin", "game.cue"}) {
        const fs::path out = t / (std::string("out-") + disc);
        const Outcome r = extract(t / disc, out);
        EXPECT_EQ(r.status, 0) << disc << ": " << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "Extracted 7 files to " + out.string() + "\nBoot executable: GAME/MAIN.EXE\n") << disc;
        EXPECT_EQ(disc_test::run("diff -r " + quote(t / "src") + " " + quote(out)), 0) << disc;
    }
}

TEST(Extract, AnEmptyDiscAndAnExistingFolder) {
    TempDir t;
    fs::create_directories(t / "empty");
    disc_test::make_iso(t / "empty", t / "empty.iso");
    Outcome r = extract(t / "empty.iso", t / "out");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Extracted 0 files to " + (t / "out").string() + "\n");

    // Files already in the folder are replaced, longer ones cut to the new size.
    make_game_tree(t / "src");
    disc_test::make_iso(t / "src", t / "game.iso");
    disc_test::write_file(t / "out/GAME/DATA/LEVEL1.DAT", disc_test::pattern(9000, 7));
    r = extract(t / "game.iso", t / "out");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(disc_test::run("diff -r " + quote(t / "src") + " " + quote(t / "out")), 0);
}

TEST(Extract, StreamedFilesAreWrittenAsRawSectors) {
    TempDir t;
    disc_test::write_file(t / "src/SYSTEM.CNF", std::string("BOOT=cdrom:MAIN.EXE\n"));
    disc_test::write_file(t / "src/MAIN.EXE", disc_test::pattern(4096, 5));
    disc_test::write_file(t / "src/MOVIE.STR", disc_test::pattern(10 * 2048 - 100, 6));
    disc_test::make_iso(t / "src", t / "game.iso");
    uint32_t movie_lba = 0;
    for (const auto& f : disc_test::isoinfo_files(t / "game.iso"))
        if (f.path == "MOVIE.STR") movie_lba = f.lba;
    ASSERT_NE(movie_lba, 0u);
    // One Form 2 sector among Form 1 sectors makes the whole file raw.
    disc_test::wrap_raw(t / "game.iso", t / "game.bin", "--form2 " + std::to_string(movie_lba + 3) + ":1");

    const Outcome r = extract(t / "game.bin", t / "out");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "  MOVIE.STR: streamed (Mode 2 Form 2) file, written as raw 2352-byte sectors\n"
              "Extracted 3 files to " +
                  (t / "out").string() + " (1 as raw sectors)\nBoot executable: MAIN.EXE\n");
    const std::vector<uint8_t> image = disc_test::read_file(t / "game.bin");
    const std::vector<uint8_t> movie = disc_test::read_file(t / "out/MOVIE.STR");
    ASSERT_EQ(movie.size(), 10u * 2352);
    EXPECT_TRUE(std::equal(movie.begin(), movie.end(), image.begin() + size_t(movie_lba) * 2352));
    EXPECT_EQ(disc_test::read_file(t / "out/MAIN.EXE"), disc_test::read_file(t / "src/MAIN.EXE"));
}

// The two subheader copies of a sector may disagree: the submode of the first
// (byte 18) decides, so a file flagged Form 2 only in its second copy stays a
// plain file and one flagged only in its first is written raw.
TEST(Extract, TheFirstSubheaderCopyTellsAStreamedFile) {
    TempDir t;
    disc_test::write_file(t / "src/FIRST.STR", disc_test::pattern(3 * 2048, 7));
    disc_test::write_file(t / "src/SECOND.STR", disc_test::pattern(3 * 2048, 8));
    disc_test::make_iso(t / "src", t / "game.iso");
    std::map<std::string, uint32_t> lba;
    for (const auto& f : disc_test::isoinfo_files(t / "game.iso")) lba[f.path] = f.lba;
    ASSERT_TRUE(lba.count("FIRST.STR") && lba.count("SECOND.STR"));
    disc_test::wrap_raw(t / "game.iso", t / "game.bin",
                        "--form2-first-copy " + std::to_string(lba["FIRST.STR"] + 1) + ":1 --form2-second-copy " +
                            std::to_string(lba["SECOND.STR"]) + ":3");

    const Outcome r = extract(t / "game.bin", t / "out");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "  FIRST.STR: streamed (Mode 2 Form 2) file, written as raw 2352-byte sectors\n"
              "Extracted 2 files to " +
                  (t / "out").string() + " (1 as raw sectors)\n");
    EXPECT_EQ(disc_test::read_file(t / "out/FIRST.STR").size(), 3u * 2352);
    EXPECT_EQ(disc_test::read_file(t / "out/SECOND.STR"), disc_test::read_file(t / "src/SECOND.STR"));
}

// An image of 24 sectors whose root lists one good file and one whose extent
// the test chooses.
void make_image_with_extent(const fs::path& p, uint32_t lba, uint32_t size) {
    IsoWriter w(24);
    w.descriptor(18, 2048);
    w.directory(18, 18);
    w.record(18, "GOOD.TXT;1", 20, 5);
    w.record(18, "BAD.DAT;1", lba, size);
    std::memcpy(w.sector(20), "hello", 5);
    w.save(p);
}

TEST(Extract, AnExtentPastTheImageNamesTheFirstMissingSector) {
    struct Case {
        uint32_t lba, size, sector;
    };
    const Case cases[] = {
        {22, 3 * 2048, 24},     // runs off the end
        {30, 1, 30},            // starts beyond the end
        {21, 0xFFFFFFFFu, 24},  // 4 GiB claimed: never reserved
    };
    for (const Case& c : cases) {
        TempDir t;
        make_image_with_extent(t / "d.iso", c.lba, c.size);
        const Outcome r = extract(t / "d.iso", t / "out");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "extract: cannot read BAD.DAT (sector " + std::to_string(c.sector) + ")\n");
        EXPECT_EQ(r.out, "");
        // The file before it stays; the unreadable one is not created.
        EXPECT_EQ(disc_test::read_file(t / "out/GOOD.TXT"), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
        EXPECT_FALSE(fs::exists(t / "out/BAD.DAT"));
    }
}

// With overcommit a 4 GiB reservation costs nothing, so the claim is only
// caught under a limit on the address space.
TEST(Extract, AHugeClaimedSizeIsNeverReserved) {
#ifdef KELVARIN_NO_AS_LIMIT
    GTEST_SKIP() << "the sanitizer's shadow memory needs the whole address space";
#else
    TempDir t;
    make_image_with_extent(t / "d.iso", 21, 0xFFFFFFFFu);
    auto limited = [&] {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = rlim_t(1) << 30;
        setrlimit(RLIMIT_AS, &limit);
        return extract_disc((t / "d.iso").string(), (t / "out").string());
    };
    EXPECT_EXIT(std::exit(limited()), testing::ExitedWithCode(1), "extract: cannot read BAD.DAT \\(sector 24\\)");
#endif
}

TEST(Extract, OpenAndListingErrors) {
    TempDir t;
    disc_test::write_file(t / "blank.img", std::vector<uint8_t>(20 * 2048, 0));
    disc_test::write_file(t / "odd.bin", std::vector<uint8_t>(1000, 0));
    struct Case {
        fs::path disc;
        std::string err;
    };
    const Case cases[] = {
        {t / "missing.iso", "extract: cannot open " + (t / "missing.iso").string() + "\n"},
        {t / "odd.bin", "extract: " + (t / "odd.bin").string() + " is neither 2352- nor 2048-byte sectors\n"},
        {t / "blank.img", "extract: no ISO 9660 volume descriptor found (is this a data disc?)\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = extract(c.disc, t / "out");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Extract, WriteFailuresAreReported) {
    TempDir t;
    make_game_tree(t / "src");
    disc_test::make_iso(t / "src", t / "game.iso");

    // A folder where a file should go.
    fs::create_directories(t / "out1/GAME/MAIN.EXE");
    Outcome r = extract(t / "game.iso", t / "out1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "extract: cannot write " + (t / "out1/GAME/MAIN.EXE").string() + "\n");

    // A full disk: the small file fits the stream's buffer, so only its final
    // flush on closing can fail.
    fs::create_directories(t / "out2");
    fs::create_symlink("/dev/full", t / "out2/SYSTEM.CNF");
    r = extract(t / "game.iso", t / "out2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "extract: cannot write " + (t / "out2/SYSTEM.CNF").string() + "\n");
    EXPECT_EQ(r.out, "");
}

// Extracted into its own folder, a disc may hold a file of the image's name or
// of its cue sheet's: the disc stays whole and nothing at all is written.
TEST(Extract, AFileOfTheDiscThatIsTheImageItselfIsRefused) {
    TempDir t;
    struct Case {
        const char* disc;  // what is extracted, from the folder "out"
        const char* name;  // the file of the disc that names a part of it
    };
    const Case cases[] = {{"GAME.ISO", "GAME.ISO"}, {"GAME.CUE", "GAME.BIN"}, {"GAME.CUE", "GAME.CUE"}};
    int n = 0;
    for (const Case& c : cases) {
        const fs::path d = t / std::to_string(n++);
        disc_test::write_file(d / "src" / c.name, disc_test::pattern(5000, 5));
        disc_test::write_file(d / "src/A.TXT", std::string("hi\n"));
        const fs::path out = d / "out";
        fs::create_directories(out);
        if (std::string(c.disc) == "GAME.ISO") {
            disc_test::make_iso(d / "src", out / "GAME.ISO");
        } else {
            disc_test::make_iso(d / "src", d / "game.iso");
            disc_test::wrap_raw(d / "game.iso", out / "GAME.BIN");
            disc_test::write_file(
                out / "GAME.CUE",
                std::string("FILE \"GAME.BIN\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));
        }
        std::map<std::string, std::vector<uint8_t>> before;
        for (const auto& e : fs::directory_iterator(out))
            before[e.path().filename().string()] = disc_test::read_file(e);
        const Outcome r = extract(out / c.disc, out);
        EXPECT_EQ(r.status, 1) << c.disc << " " << c.name;
        EXPECT_EQ(r.err,
                  "extract: cannot write " + (out / c.name).string() + ": it is the disc image being extracted\n");
        EXPECT_EQ(r.out, "");
        std::map<std::string, std::vector<uint8_t>> after;
        for (const auto& e : fs::directory_iterator(out)) after[e.path().filename().string()] = disc_test::read_file(e);
        EXPECT_TRUE(after == before) << c.disc << " " << c.name;
    }
}

TEST(Extract, BootLineThatLeavesTheDiscIsNotReported) {
    TempDir t;
    disc_test::write_file(t / "src/SYSTEM.CNF", std::string("BOOT = cdrom:\\..\\..\\ETC\\PASSWD;1\n"));
    disc_test::make_iso(t / "src", t / "game.iso");
    const Outcome r = extract(t / "game.iso", t / "out");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Extracted 1 files to " + (t / "out").string() + "\n");
}

}  // namespace
