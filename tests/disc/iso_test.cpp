// The ISO 9660 listing over real images (genisoimage, cross-checked with
// isoinfo), over the same images as raw sectors behind cue sheets, over damaged
// hand-made ones; and SYSTEM.CNF.
#include <algorithm>
#include <functional>
#include <tuple>

#include "tests/common/disc_fixture.h"

using namespace disc_test;

namespace {

// A disc tree like a game's: SYSTEM.CNF, the executable, nested folders, names
// without a dot, a file large enough for several sectors and a folder with so
// many entries that its directory takes more than one sector.
void make_tree(const fs::path& root) {
    write_file(root / "SYSTEM.CNF", "BOOT = cdrom:\\GAME\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\n");
    // 70000 bytes are 34 full sectors and 368 bytes, so reading the file back has to cut its last
    // sector.
    write_file(root / "GAME" / "MAIN.EXE", pattern(70000, 1));
    write_file(root / "README", "no extension\n");
    // Exactly five sectors, so that the raw image can later flag the whole file as Form 2 by
    // dividing its size by 2048.
    write_file(root / "DATA" / "MOVIE.STR", pattern(5 * 2048, 2));
    write_file(root / "DATA" / "SUB" / "DEEP" / "LEVEL.DAT", pattern(3000, 3));
    // An empty file must be listed too, and reading it back must read no sector.
    write_file(root / "DATA" / "EMPTY.BIN", "");
    for (int i = 0; i < 80; i++) {
        char name[32];
        // Three digits with leading zeros make the names sort in number order, so FILE079.TXT is
        // the last of its folder.
        std::snprintf(name, sizeof name, "FILE%03d.TXT", i);
        write_file(root / "MANY" / name, "entry " + std::to_string(i));
    }
}

// Returns what was listed even if the listing failed. The failure is recorded with its message,
// and the caller's own checks go on.
std::vector<DiscFile> list_ok(DiscImage& image) {
    std::vector<DiscFile> files;
    std::string err;
    EXPECT_TRUE(list_files(image, files, err)) << err;
    return files;
}

// Opens an image that must open but must not list, and returns the listing's message. The text for
// a failed open matches none of the expected messages, so the caller's comparison fails as well.
std::string list_error(const fs::path& p) {
    auto image = open_ok(p);
    if (!image) return "open failed";
    std::vector<DiscFile> files;
    std::string err;
    EXPECT_FALSE(list_files(*image, files, err));
    return err;
}

// Brings a listing into the form isoinfo's entries have and sorts it, so two listings compare
// equal whatever order they came in. OrderAndNames checks the order separately.
std::vector<IsoInfoFile> as_sorted(const std::vector<DiscFile>& files) {
    std::vector<IsoInfoFile> out;
    for (const DiscFile& f : files) out.push_back({f.path, f.lba, f.size});
    std::sort(out.begin(), out.end());
    return out;
}

// The file's bytes as read back through the image's user data.
std::vector<uint8_t> contents(DiscImage& image, const DiscFile& f) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> sector(2048);
    // The loop runs while the sector's first byte is inside the file, so a size of 0 reads nothing
    // and 3000 reads two sectors.
    for (uint32_t s = 0; s * 2048u < f.size; s++) {
        EXPECT_TRUE(image.read_sector(f.lba + s, sector.data(), nullptr));
        // Takes a full sector or what is left of the file. For 3000 bytes the second sector gives
        // 3000 - 2048 = 952.
        out.insert(out.end(), sector.begin(), sector.begin() + std::min<long>(2048, long(f.size) - long(s) * 2048));
    }
    return out;
}

// Holds one folder for the whole suite, because the tree needs building just once. The tests only
// read the tree under root and write their images beside it, under names of their own, so no image
// ends up inside another.
class IsoListing : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the tests can use dir_ without checking it
    // for null.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        make_tree(*dir_ / "root");
    }
    static void TearDownTestSuite() {
        // Nothing else owns the folder object, so it is released here, after the last test. The
        // pointer is cleared so that it does not dangle.
        delete dir_;
        dir_ = nullptr;
    }
    // Static because googletest makes a new fixture object for each test, while the folder has to
    // outlive them.
    static TempDir* dir_;
};
TempDir* IsoListing::dir_ = nullptr;

}  // namespace

// Every way genisoimage writes names; the listing must match isoinfo's view and
// the files' bytes must come back whole.
TEST_F(IsoListing, MatchesIsoinfoAndFileContents) {
    struct Case {
        const char* what;
        // Handed to make_iso as extra options. The listing must give the same paths whichever are
        // used, since they are looked up in the same tree below.
        const char* options;
    } cases[] = {
        {"plain ISO 9660: versions ;1, README. with a dot", ""},
        {"no versions, no trailing dots", "-N -d"},
        {"Rock Ridge and Joliet: records carry system-use data", "-R -J"},
        {"ISO 9660:1999 names", "-iso-level 4"},
    };
    const fs::path root = *dir_ / "root";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path iso = *dir_ / "disc.iso";
        // Writes over the image of the pass before. That pass's image object has gone out of scope
        // by then, so no open image sees its file change.
        make_iso(root, iso, c.options);
        auto image = open_ok(iso);
        ASSERT_TRUE(image);
        std::vector<DiscFile> files = list_ok(*image);
        // The 80 files of MANY and the 6 others. A fixed count also catches a fault that would
        // hide the same entries from both listings.
        ASSERT_EQ(files.size(), 86u);
        // The lambda is called on the spot to sort isoinfo's entries, as both sides must be sorted
        // for the vectors to compare equal.
        EXPECT_EQ(as_sorted(files), [&] {
            auto want = isoinfo_files(iso);
            std::sort(want.begin(), want.end());
            return want;
        }());
        for (const DiscFile& f : files) {
            EXPECT_TRUE(file_in_image(*image, f)) << f.path;
            // The listed path is used to find the original on the host, so it must have no version
            // and no trailing dot: README.;1 on the disc has to come out as README.
            EXPECT_EQ(contents(*image, f), read_file(root / f.path)) << f.path;
        }
    }
}

// Depth first, in directory order: a folder's files stand where its record stands.
TEST_F(IsoListing, OrderAndNames) {
    const fs::path iso = *dir_ / "order.iso";
    make_iso(*dir_ / "root", iso);
    auto image = open_ok(iso);
    ASSERT_TRUE(image);
    std::vector<DiscFile> files = list_ok(*image);
    std::vector<std::string> paths;
    // The prefix test is rfind with position 0, which can match at the very start only. The 80
    // names of MANY are left out to keep the expected list short.
    for (const DiscFile& f : files)
        if (f.path.rfind("MANY/", 0) != 0) paths.push_back(f.path);
    // No folder appears as an entry of its own. DATA comes first with its whole subtree, SUB/DEEP
    // included, before the walk returns to the root for GAME.
    EXPECT_EQ(paths, (std::vector<std::string>{"DATA/EMPTY.BIN", "DATA/MOVIE.STR", "DATA/SUB/DEEP/LEVEL.DAT",
                                               "GAME/MAIN.EXE", "README", "SYSTEM.CNF"}));
    // A record takes 33 bytes plus the name, 46 for FILE079.TXT;1. Eighty of them need 3680 bytes,
    // more than one sector, so the last name can only be in the second.
    auto many =
        std::find_if(files.begin(), files.end(), [](const DiscFile& f) { return f.path == "MANY/FILE079.TXT"; });
    EXPECT_NE(many, files.end()) << "the second sector of a two-sector directory is read";

    // The list is appended to, not replaced.
    std::vector<DiscFile> again{{"KEEP", 1, 2}};
    std::string err;
    ASSERT_TRUE(list_files(*image, again, err));
    EXPECT_EQ(again.size(), files.size() + 1);
    EXPECT_EQ(again[0].path, "KEEP");
}

// The same file system as raw sectors behind cue sheets: Mode 2 Form 1, Mode 1,
// Form 2 streams, several FILEs with audio tracks, INDEX 00 and PREGAP.
TEST_F(IsoListing, RawImagesBehindCueSheets) {
    const fs::path iso = *dir_ / "raw.iso";
    make_iso(*dir_ / "root", iso);
    auto plain = open_ok(iso);
    ASSERT_TRUE(plain);
    // The plain image's listing is the reference for the wrapped ones: wrapping changes how
    // sectors are stored, not which sector a file starts at.
    const std::vector<DiscFile> want = list_ok(*plain);
    // Dereferenced without a check, which relies on make_tree having put the movie there.
    const DiscFile movie =
        *std::find_if(want.begin(), want.end(), [](const DiscFile& f) { return f.path == "DATA/MOVIE.STR"; });
    const uint32_t data_sectors = plain->sector_count;

    // The argument is a first sector and a count. The movie's 10240 bytes give 5 sectors.
    wrap_raw(iso, *dir_ / "mode2.bin",
             "--form2 " + std::to_string(movie.lba) + ":" + std::to_string(movie.size / 2048));
    wrap_raw(iso, *dir_ / "mode1.bin", "--mode1");
    // 600 sectors without sync bytes. That they are raw audio is known from the TRACK line alone.
    const std::vector<uint8_t> audio = pattern(600 * 2352, 9);
    write_file(*dir_ / "audio.raw", audio);
    write_file(*dir_ / "music.raw", pattern(75 * 2352, 10));
    // The last FILE has the type WAVE, yet its bytes are taken as plain raw sectors, so 75 * 2352
    // bytes add 75 sectors. Track 3 has no INDEX 00, so its segment begins at INDEX 01, file
    // sector 300, and the pregap goes in before it.
    write_file(*dir_ / "game.cue",
               "REM a data track and two audio files\n"
               "FILE \"mode2.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"audio.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
               "    INDEX 01 00:02:00\n  TRACK 03 AUDIO\n    PREGAP 00:01:00\n"
               "    INDEX 01 00:04:00\n"
               "FILE \"music.raw\" WAVE\n  TRACK 04 AUDIO\n    INDEX 01 00:00:00\n");
    write_file(*dir_ / "mode1.cue", "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    write_file(*dir_ / "iso.cue", "FILE \"raw.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");

    // The last name is no sheet: mode2.bin is opened directly and has to be known by its sync
    // bytes. iso.cue wraps the 2048-byte image itself, without raw sectors.
    for (const char* sheet : {"game.cue", "mode1.cue", "iso.cue", "mode2.bin"}) {
        SCOPED_TRACE(sheet);
        auto image = open_ok(*dir_ / sheet);
        ASSERT_TRUE(image);
        std::vector<DiscFile> files = list_ok(*image);
        EXPECT_EQ(as_sorted(files), as_sorted(want));
        // Reading the contents matters most for Mode 1 against Mode 2, as the user data starts at
        // byte 16 in one and at byte 24 in the other.
        for (const DiscFile& f : files) EXPECT_EQ(contents(*image, f), read_file(*dir_ / "root" / f.path)) << f.path;
    }

    auto image = open_ok(*dir_ / "game.cue");
    ASSERT_TRUE(image);
    // Data: 0..n-1. Audio file: track 2 segment from file sector 0, its start
    // 150 in; track 3 after a 75-sector pregap, segment from file sector 300.
    const uint32_t n = data_sectors;
    // Has to stop the test on a mismatch, since the lines below index up to track 3.
    ASSERT_EQ(image->tracks.size(), 4u);
    EXPECT_EQ(image->tracks[0].start, 0u);
    EXPECT_EQ(image->tracks[1].start, n + 150);
    EXPECT_EQ(image->tracks[2].start, n + 300 + 75);
    // The pregap sectors before track 3 shift everything behind them, so the music starts 600 + 75
    // sectors after the data, not 600.
    EXPECT_EQ(image->tracks[3].start, n + 600 + 75);
    EXPECT_EQ(image->sector_count, n + 600 + 75 + 75);
    EXPECT_EQ(image->tracks[1].audio + image->tracks[2].audio + image->tracks[3].audio, 3);
    EXPECT_EQ(image->tracks[0].audio, 0);

    std::vector<uint8_t> raw(2352);
    // The last sector before the pregap, then its first, then the first after it. Disc sector n +
    // 375 is file sector 300 again, so the gap has skipped nothing of the file.
    ASSERT_TRUE(image->read_raw(n + 299, raw.data()));
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), audio.begin() + 299L * 2352));
    ASSERT_TRUE(image->read_raw(n + 300, raw.data()));
    EXPECT_EQ(raw, std::vector<uint8_t>(2352, 0)) << "the pregap of track 3";
    ASSERT_TRUE(image->read_raw(n + 375, raw.data()));
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), audio.begin() + 300L * 2352));

    // The Form 2 flag of the movie's sectors and of those around it.
    std::vector<uint8_t> user(2048);
    // The sectors just before the movie, its first, its last and the one just after, which pins
    // both ends of the flagged run of five.
    for (uint32_t lba : {movie.lba - 1, movie.lba, movie.lba + 4, movie.lba + 5}) {
        bool form2 = false;
        ASSERT_TRUE(image->read_sector(lba, user.data(), &form2));
        EXPECT_EQ(form2, lba >= movie.lba && lba < movie.lba + 5) << "lba " << lba;
    }
    // The subheader is stored twice; its first copy is the one read. Sectors
    // flagged Form 2 in one copy only tell a reader of the wrong copy.
    wrap_raw(iso, *dir_ / "copies.bin",
             "--form2-first-copy " + std::to_string(movie.lba) + ":2 --form2-second-copy " +
                 std::to_string(movie.lba + 2) + ":2");
    auto copies = open_ok(*dir_ / "copies.bin");
    ASSERT_TRUE(copies);
    // Sectors 0 and 1 of the movie are flagged in the first copy, 2 and 3 in the second. The
    // expected flag is therefore true for k < 2.
    for (uint32_t k = 0; k < 4; ++k) {
        // Starts as the opposite of the expected value for each k, so a read that leaves the flag
        // alone fails on all four sectors.
        bool form2 = k >= 2;
        ASSERT_TRUE(copies->read_sector(movie.lba + k, user.data(), &form2));
        EXPECT_EQ(form2, k < 2) << "sector " << k << " of the movie";
    }
    auto mode1 = open_ok(*dir_ / "mode1.cue");
    ASSERT_TRUE(mode1);
    bool form2 = true;
    ASSERT_TRUE(mode1->read_sector(movie.lba, user.data(), &form2));
    EXPECT_FALSE(form2) << "Mode 1 sectors have no form";
}

TEST(IsoListingHandMade, Structures) {
    TempDir dir;
    // Root at 20 (two sectors): a zero length byte ends its first sector early.
    // DATA at 22 is named twice; LOOP points back at the root.
    IsoWriter w(30);
    // A root of 4096 bytes covers sectors 20 and 21, so the listing has to go on to 21 after the
    // early end of 20.
    w.descriptor(20, 4096);
    w.directory(20, 20);
    w.record(20, "SYSTEM.CNF;1", 25, 100);
    w.record(20, "DATA", 22, 2048, true);
    w.record(21, "README.;1", 26, 5);
    // DATA has already been walked under its first name, so this second way to sector 22 adds
    // nothing: no ALSO/ path is expected below.
    w.record(21, "ALSO", 22, 2048, true);
    w.record(21, "ONE.", 27, 1);
    // A version other than 1 is dropped as well, lower case is kept, and a file of size 0 is still
    // listed.
    w.record(21, "lower.txt;2", 28, 0);
    w.directory(22, 20);
    w.record(22, "MOVIE.STR;1", 23, 4096);
    // Points back to a folder that is still being walked. Following it would never end, so it must
    // be passed over without an error.
    w.record(22, "LOOP", 20, 4096, true);
    // Puts a non-zero byte at the very end of the sector, well behind its last record. A reader
    // that searched on after the zero length would take it for the start of another record.
    w.sector(21)[2047] = 0x55;  // padding after the zero length is never read
    w.save(dir / "disc.iso");

    auto image = open_ok(dir / "disc.iso");
    ASSERT_TRUE(image);
    std::vector<DiscFile> files = list_ok(*image);
    // Tuples check path, sector and size together with the order: DATA/MOVIE.STR must come between
    // the root's first file and README.
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> got;
    for (const DiscFile& f : files) got.emplace_back(f.path, f.lba, f.size);
    EXPECT_EQ(got, (std::vector<std::tuple<std::string, uint32_t, uint32_t>>{{"SYSTEM.CNF", 25, 100},
                                                                             {"DATA/MOVIE.STR", 23, 4096},
                                                                             {"README", 26, 5},
                                                                             {"ONE", 27, 1},
                                                                             {"lower.txt", 28, 0}}));
}

// Damaged or hostile directories: every one is refused with its message, and
// no name from the disc becomes a path that could leave its folder.
TEST(IsoListingHandMade, Refused) {
    // Makes a record by hand whose length byte, the first of head, need not fit its contents. The
    // fields not given are zero, byte 32 is the name's true length, and the name follows.
    // rec({40}, "LONGNAME.TXT") claims 40 bytes but needs 33 + 12 = 45.
    auto rec = [](std::vector<uint8_t> head, const std::string& name) {
        head.resize(33, 0);
        head[32] = uint8_t(name.size());
        head.insert(head.end(), name.begin(), name.end());
        return head;
    };
    struct Case {
        const char* what;
        // Adds the bad entry to an image that already has a root with one good file. Rows use
        // record for well-formed entries with bad names or extents, and raw where the record
        // itself must be malformed.
        std::function<void(IsoWriter&)> build;
        // Names are judged after the version and one trailing dot are removed, so ";1" and "."
        // leave nothing. For folders the sector named is the first that cannot be read: three
        // sectors from 28 in an image of 30 fail at 30, not at 28.
        std::string want;
    } cases[] = {
        {"a record length of 20", [&](IsoWriter& w) { w.raw(20, rec({20}, "A")); },
         "corrupt directory record at sector 20"},
        {"a record length of 33", [&](IsoWriter& w) { w.raw(20, rec({33}, "")); },
         "corrupt directory record at sector 20"},
        {"a record running past the sector",
         [&](IsoWriter& w) {
             // Fills the sector almost to its end. A filler takes 33 + 4 bytes, padded to 38, so
             // 49 take 1862. With the folder's own two records of 34 and FIRST.TXT;1 of 44, 1974
             // bytes are used, and a record of 100 would end at 2074, past 2048.
             for (int i = 0; i < 49; i++) w.record(20, "F" + std::to_string(100 + i), 25, 1);
             w.raw(20, rec({100}, "LAST"));
         },
         "corrupt directory record at sector 20"},
        {"a name running past its record", [&](IsoWriter& w) { w.raw(20, rec({40}, "LONGNAME.TXT")); },
         "corrupt directory record at sector 20"},
        {"an empty name", [&](IsoWriter& w) { w.raw(20, rec({34}, "")); },
         "unsafe file name in directory record at sector 20"},
        {"a name that is only a version", [&](IsoWriter& w) { w.record(20, ";1", 25, 1); },
         "unsafe file name in directory record at sector 20"},
        {"a name that is only a dot", [&](IsoWriter& w) { w.record(20, ".", 25, 1); },
         "unsafe file name in directory record at sector 20"},
        {"a directory named ..", [&](IsoWriter& w) { w.record(20, "..", 22, 2048, true); },
         "unsafe file name in directory record at sector 20"},
        {"... loses one dot and is ..", [&](IsoWriter& w) { w.record(20, "...;1", 25, 1); },
         "unsafe file name in directory record at sector 20"},
        {"a slash", [&](IsoWriter& w) { w.record(20, "../../ETC;1", 25, 1); },
         "unsafe file name in directory record at sector 20"},
        {"a backslash", [&](IsoWriter& w) { w.record(20, "A\\B;1", 25, 1); },
         "unsafe file name in directory record at sector 20"},
        {"a NUL", [&](IsoWriter& w) { w.record(20, std::string("A\0B", 3), 25, 1); },
         "unsafe file name in directory record at sector 20"},
        {"a folder past the image", [&](IsoWriter& w) { w.record(20, "FAR", 40, 2048, true); },
         "cannot read directory sector 40"},
        {"a folder that runs off the image", [&](IsoWriter& w) { w.record(20, "FAR", 28, 3 * 2048, true); },
         "cannot read directory sector 30"},
        {"a folder at the last 32-bit sector", [&](IsoWriter& w) { w.record(20, "FAR", 0xFFFFFFFF, 0xFFFFFFFF, true); },
         "cannot read directory sector 4294967295"},
        {"the fault is named with the failing folder's sector",
         [&](IsoWriter& w) {
             // The root's record is good and the bad one is in the subfolder, so the message must
             // name 22 and not the root's 20.
             w.record(20, "SUB", 22, 2048, true);
             w.directory(22, 20);
             w.raw(22, rec({30}, "X"));
         },
         "corrupt directory record at sector 22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        IsoWriter w(30);
        w.descriptor(20, 2048);
        w.directory(20, 20);
        // A good entry written before the bad one, which lets the end of the loop check that a
        // failed listing keeps what it had found.
        w.record(20, "FIRST.TXT;1", 25, 10);
        c.build(w);
        w.save(dir / "disc.iso");
        auto image = open_ok(dir / "disc.iso");
        ASSERT_TRUE(image);
        std::vector<DiscFile> files;
        std::string err;
        EXPECT_FALSE(list_files(*image, files, err));
        EXPECT_EQ(err, c.want);
        // Stops the test when the list is empty, as the next line reads its first entry.
        ASSERT_FALSE(files.empty()) << "files before the fault stay";
        EXPECT_EQ(files[0].path, "FIRST.TXT");
    }
}

// A crafted chain of nested folders ends with an error, not a stack overflow;
// a tree as deep as the bound still lists.
TEST(IsoListingHandMade, DirectoryDepthIsBounded) {
    // Depth counts the folders below the root, so depth 64 means 65 directories with the root.
    // 5000 is far past the bound, to show that the walk stops there instead of recursing on.
    struct Case {
        uint32_t depth;
        bool ok;
    } cases[] = {{64, true}, {65, false}, {5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        TempDir dir;
        const uint32_t first = 20;
        // Directories take sectors 20 to 20 + depth, so this size leaves one more sector behind
        // the last of them.
        IsoWriter w(first + c.depth + 2);
        w.descriptor(first, 2048);
        for (uint32_t k = 0; k <= c.depth; k++) {
            uint32_t at = first + k;
            // The second argument is the parent's sector. The root has none and names itself.
            w.directory(at, k ? at - 1 : at);
            // Each folder holds one entry: the next folder down, or the single file in the deepest
            // one.
            if (k < c.depth)
                w.record(at, "D", at + 1, 2048, true);
            else
                w.record(at, "END.TXT;1", first, 1);
        }
        w.save(dir / "deep.iso");
        auto image = open_ok(dir / "deep.iso");
        ASSERT_TRUE(image);
        std::vector<DiscFile> files;
        std::string err;
        EXPECT_EQ(list_files(*image, files, err), c.ok) << err;
        if (c.ok) {
            ASSERT_EQ(files.size(), 1u);
            std::string want;
            for (uint32_t k = 0; k < c.depth; k++) want += "D/";
            EXPECT_EQ(files[0].path, want + "END.TXT");
        } else {
            // The message is the same for 65 and for 5000, because the walk stops at the first
            // folder beyond the bound, level 65 at sector 20 + 65 = 85.
            EXPECT_EQ(err, "directories nested deeper than 64 levels at sector 85");
        }
    }
}

TEST(IsoListingHandMade, NoVolumeDescriptor) {
    struct Case {
        const char* what;
        // The descriptor belongs in sector 16, so an image of 16 sectors, 0 to 15, ends just
        // before it. With 17 the descriptor is the last sector, and the root at 20 lies past the
        // end.
        uint32_t sectors;
        bool descriptor;
        uint8_t type;
    } cases[] = {
        {"audio only", 40, false, 1},
        {"16 sectors", 16, false, 1},
        {"17 sectors with a descriptor", 17, true, 1},  // descriptor ok, root unreadable below
        {"a supplementary descriptor where the primary should be", 40, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        IsoWriter w(c.sectors);
        if (c.descriptor) {
            w.descriptor(20, 2048);
            // Must come after descriptor(), so that the row's type is what stays in byte 0. Type 1
            // is the primary descriptor and 2 a supplementary one.
            w.sector(16)[0] = c.type;
        }
        w.save(dir / "disc.iso");
        std::string want = "no ISO 9660 volume descriptor found (is this a data disc?)";
        // A descriptor of type 1 is accepted, so the error comes one step later, from reading the
        // root.
        if (c.descriptor && c.type == 1) want = "cannot read directory sector 20";
        EXPECT_EQ(list_error(dir / "disc.iso"), want);
    }
    TempDir dir;
    // 40 raw sectors are enough to have a sector 16, but it holds audio, so a disc without data
    // must give the same message as an image without a descriptor.
    write_file(dir / "cd.raw", pattern(40 * 2352, 1));
    write_file(dir / "cd.cue", "FILE \"cd.raw\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    EXPECT_EQ(list_error(dir / "cd.cue"), "no ISO 9660 volume descriptor found (is this a data disc?)");
}

TEST(DiscFileInImage, ExtentAgainstSectorCount) {
    TempDir dir;
    // Zeros without sync bytes, 204800 bytes long, open as 100 sectors of 2048.
    write_file(dir / "disc.iso", std::string(100 * 2048, '\0'));
    auto image = open_ok(dir / "disc.iso");
    ASSERT_TRUE(image);
    // Sizes are rounded up to sectors: 2049 bytes at sector 99 need 99 and 100, one too many. Size
    // 0 needs none and fits at any sector. Sector 0xFFFFFFFF plus one sector would wrap to 0 in 32
    // bits and seem to fit, so the sum has to be wider.
    struct Case {
        uint32_t lba, size;
        bool in;
    } cases[] = {
        {0, 100 * 2048, true},  {99, 2048, true},       {99, 2049, false},
        {100, 1, false},        {50, 0, true},          {0xFFFFFFFF, 0, true},
        {0xFFFFFFFF, 1, false}, {1, 0xFFFFFFFF, false}, {0, 100 * 2048 + 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_in_image(*image, DiscFile{"F", c.lba, c.size}), c.in) << c.lba << " " << c.size;
}

TEST(SystemCnf, BootExecutable) {
    struct Case {
        // The key needs only to begin with BOOT, in any case, and must be followed by "=": BOOT2
        // and BOOTLOADER count, while a bare BOOT line is passed over. The first line that fits is
        // taken and later ones are ignored.
        std::string text;
        // Empty when there is no usable path. Otherwise the device, leading blanks and slashes are
        // dropped, backslashes become slashes, and the path ends at the first ";" or blank. A part
        // that is exactly "." or ".." makes the result empty and is not resolved, even after a
        // folder, while "GAME.." and "...EXE" are ordinary names.
        std::string want;
    } cases[] = {
        {"BOOT = cdrom:\\GAME\\MAIN.EXE;1\r\nTCB = 4\r\n", "GAME/MAIN.EXE"},
        {"BOOT=cdrom:MAIN.EXE", "MAIN.EXE"},
        {"boot = cdrom:\\MAIN.EXE;1", "MAIN.EXE"},
        {"TCB = 4\nEVENT = 10\nSTACK = 801FFFF0\n", ""},
        {"", ""},
        {"  BOOT   =   cdrom:\\\\SLUS_000.01;1   \r\n", "SLUS_000.01"},
        {"BOOT2 = cdrom0:\\SLUS_000.02;1", "SLUS_000.02"},
        {"BOOT\nBOOT = cdrom:\\SECOND.EXE;1", "SECOND.EXE"},
        {"TCB=4\r\nBOOT = cdrom:\\FIRST.EXE;1\r\nBOOT = cdrom:\\SECOND.EXE;1", "FIRST.EXE"},
        {"BOOT = MAIN.EXE", "MAIN.EXE"},
        {"BOOT = cdrom:/DIR/X.EXE;1;2", "DIR/X.EXE"},
        {"BOOTLOADER = cdrom:A.EXE", "A.EXE"},
        {"REM BOOT = cdrom:A.EXE", ""},
        // Blanks between device and path would leave an absolute path.
        {"BOOT = cdrom: \\MAIN.EXE;1", "MAIN.EXE"},
        {"BOOT = cdrom: / /MAIN.EXE", "MAIN.EXE"},
        // A boot path is joined to a host folder: it may not climb out of it.
        {"BOOT = cdrom:\\..\\..\\ETC\\PASSWD;1", ""},
        {"BOOT = cdrom:\\GAME\\.\\MAIN.EXE;1", ""},
        {"BOOT = cdrom:\\GAME\\..", ""},
        {std::string("BOOT = cdrom:\\A\0B.EXE;1", 23), ""},
        {"BOOT = cdrom:\\GAME..\\...EXE;1", "GAME../...EXE"},
        {"BOOT = cdrom:", ""},
        {"BOOT=cdrom:\\;1\n", ""},
        {"BOOT = cdrom:\\DIR\\..\\..\\X.EXE;1\n", ""},
        {"BOOT=cdrom:DIR/../../X.EXE\n", ""},
        {"BOOT=cdrom:..\n", ""},
        {"BOOT=cdrom:.\\MAIN.EXE\n", ""},
        {"BOOT=cdrom:\\A..B\\..C.EXE;1\n", "A..B/..C.EXE"},
        // Where the game process had a reader of its own, it read these alike.
        {"BOOT=cdrom:\\GAME_001.01;1\r\nTCB=4\r\n", "GAME_001.01"},
        {"BOOT = \\MAIN.EXE;1\n", "MAIN.EXE"},
        {"BOOT=cdrom:  //\\\\ MAIN.EXE\n", "MAIN.EXE"},
        {"BOOT=cdrom:A.EXE\nBOOT=cdrom:B.EXE\n", "A.EXE"},
        {"BOOT MAIN.EXE\n", ""},
        {"BOOT=cdrom:" + std::string(5000, 'A'), std::string(5000, 'A')},
        // A blank ends the path; an argument may follow it.
        {"BOOT=cdrom:MAIN.EXE arg\n", "MAIN.EXE"},
        {"BOOT = cdrom:\\MAIN.EXE\t1\r\n", "MAIN.EXE"},
        {"BOOT = cdrom:\\MAIN.EXE\r\xAB\n", "MAIN.EXE"},
        // The line of BOOT holds its path: a device on a later line is not its.
        {"BOOT=MAIN.EXE\nEVENT=cdrom:X\n", "MAIN.EXE"},
    };
    // The row of 5000 letters must come back whole, so the path may not go through a buffer of a
    // fixed smaller size.
    for (const Case& c : cases) EXPECT_EQ(boot_exe_from_system_cnf(c.text), c.want) << c.text;
}
