// Cue sheets, single images and the raw sector space built from them.
#include <algorithm>

#include "tests/common/disc_fixture.h"

using namespace disc_test;

namespace {

// A run of disc sectors backed by one stretch of a file, as first disc sector and length. Sectors
// between two spans belong to no file: {0, 450} followed by {600, 50} leaves 450 to 599 as a gap.
struct SpanWant {
    uint32_t first;
    uint32_t count;
};
// The start is where INDEX 01 falls in disc sectors, so it can lie inside a span. With spans {0,
// 300} and {300, 200}, a track whose INDEX 00 is at 300 and INDEX 01 at 450 has start 450.
struct TrackWant {
    int32_t number;
    bool audio;
    uint32_t start;
};

// Compares spans and tracks by position, so their order counts too. A failed ASSERT here leaves
// this helper but not the test that called it, which goes on with its next statement.
void expect_layout(const DiscImage& image, const std::vector<SpanWant>& spans, const std::vector<TrackWant>& tracks,
                   uint32_t sector_count) {
    // The lengths must agree before the loop, since it indexes the image's spans with the expected
    // count. The same holds for the tracks below.
    ASSERT_EQ(image.spans.size(), spans.size());
    for (size_t i = 0; i < spans.size(); i++) {
        EXPECT_EQ(image.spans[i].first, spans[i].first) << "span " << i;
        EXPECT_EQ(image.spans[i].count, spans[i].count) << "span " << i;
    }
    ASSERT_EQ(image.tracks.size(), tracks.size());
    for (size_t i = 0; i < tracks.size(); i++) {
        EXPECT_EQ(image.tracks[i].number, tracks[i].number) << "track " << i;
        // The image's flag is compared as a number, so the expected bool is turned into exactly 1
        // or 0 first.
        EXPECT_EQ(image.tracks[i].audio, tracks[i].audio ? 1 : 0) << "track " << i;
        EXPECT_EQ(image.tracks[i].start, tracks[i].start) << "track " << i;
    }
    EXPECT_EQ(image.sector_count, sector_count);
}

// Raw sectors whose bytes tell which file sector they are.
std::vector<uint8_t> raw_file(uint32_t sectors, uint32_t seed, bool sync = true) {
    // The product is formed as size_t, not in 32 bits. Callers give files of one test different
    // seeds, so that a sector read from the wrong file shows up as different bytes.
    std::vector<uint8_t> v = pattern(size_t(sectors) * 2352, seed);
    // The 12 sync bytes replace the pattern at the start of each sector. They are what makes a
    // file opened without a sheet count as raw: 3 * 2352 bytes without them are refused in the
    // table of KindOfInputAndSectorSize.
    if (sync)
        for (uint32_t s = 0; s < sectors; s++) std::memcpy(&v[size_t(s) * 2352], kSync, 12);
    return v;
}

// The bytes of sector s, counted from 0, in a file of sectors of the given size. The file must
// hold s + 1 whole sectors, as nothing here checks it. Sector 2 at 2352 bytes is the range from
// 4704 up to, but not including, 7056.
std::vector<uint8_t> sector_of(const std::vector<uint8_t>& file, uint32_t s, uint32_t size) {
    return std::vector<uint8_t>(file.begin() + long(s) * size, file.begin() + long(s + 1) * size);
}

// One sector as read_raw gives it. The buffer starts as 0xAA so that a read that reports success
// but writes nothing cannot pass for a gap of zeros. After a failed read the test goes on with
// whatever the buffer holds.
std::vector<uint8_t> raw_at(DiscImage& image, uint32_t lba) {
    std::vector<uint8_t> out(2352, 0xAA);
    EXPECT_TRUE(image.read_raw(lba, out.data())) << "lba " << lba;
    return out;
}

}  // namespace

// Which files are cue sheets and how single images are sized: by what they
// hold, never by their names.
TEST(DiscImageOpen, KindOfInputAndSectorSize) {
    // 301056 bytes, the smallest size that both sector sizes divide. Size alone cannot settle such
    // a file, so sync bytes and descriptor have to.
    const uint32_t both = 2048 * 147;            // a multiple of 2048 and of 2352 (128 raw sectors)
    // The two places are sector 16 counted in 2048-byte and in 2352-byte sectors, bytes 32768 and
    // 37632.
    enum Descriptor { none, at_2048, at_2352 };  // where an ISO 9660 volume descriptor is
    struct Case {
        const char* name;
        bool sync;
        uint32_t size;
        Descriptor descriptor;
        uint32_t want_sectors;  // 0: expect the "neither" error
        uint32_t want_sector_size;
    } cases[] = {
        {"disc.bin", true, 2352 * 10, none, 10, 2352},
        // Sync bytes and whole raw sectors make a raw image, whatever the name says.
        {"disc.iso", true, both, none, 128, 2352},
        {"disc.mdf", true, 2352 * 10, none, 10, 2352},
        {"disc", true, 2352 * 10, none, 10, 2352},
        {"disc.bin.part", true, 2352 * 10, none, 10, 2352},
        // The volume descriptor, where each kind of image keeps it, decides
        // for a file that could be either.
        {"DISC.ISO", true, both, at_2048, 147, 2048},
        {"disc.bin", true, both, at_2048, 147, 2048},
        {"disc.iso", true, both, at_2352, 128, 2352},
        {"disc.bin", true, both, none, 128, 2352},
        {"disc.bin", false, both, none, 147, 2048},  // no sync: 2048 when the size allows
        {"disc.bin", false, 2352 * 3, none, 0, 0},
        {"disc.img", true, 2352 * 4 + 100, none, 0, 0},  // not a multiple of either
        {"disc.iso", false, 2048 * 5 + 7, none, 0, 0},
        {".cue", true, 2352 * 2, none, 2, 2352},  // a binary file is no cue sheet, whatever its name
        {"disc.cue", true, 2352 * 2, none, 2, 2352},
        {"disc.cue.bin", true, 2352 * 2, none, 2, 2352},
        {"disc.cue.", false, 2048, none, 1, 2048},
    };
    // Builds the file from its row, opens it, then checks the sector size, the layout and the last
    // sector. The steps that write into the bytes touch separate places, so none undoes another.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size) + " descriptor " +
                     std::to_string(c.descriptor));
        TempDir dir;
        std::vector<uint8_t> bytes = pattern(c.size, c.size);
        // Byte 100 lies behind the sync bytes and far before either descriptor place, so the zero
        // stays. It matters for names like disc.cue, where a file without it might be taken for a
        // sheet.
        bytes[100] = 0;  // never a text
        if (c.sync) std::memcpy(bytes.data(), kSync, 12);
        const uint8_t descriptor[6] = {1, 'C', 'D', '0', '0', '1'};
        // Writing at sector 16 needs a file of more than 16 sectors. The rows that ask for a
        // descriptor have the size of 301056 bytes, which leaves room for either place.
        if (c.descriptor == at_2048) std::memcpy(&bytes[16 * 2048], descriptor, 6);
        if (c.descriptor == at_2352) {
            std::memcpy(&bytes[16 * 2352], kSync, 12);
            // Byte 15 of a raw sector is its mode, after 12 sync bytes and 3 address bytes. In
            // Mode 2 an 8-byte subheader follows, which puts the user data at 16 + 8 = 24.
            bytes[16 * 2352 + 15] = 2;  // Mode 2: the user data at byte 24
            std::memcpy(&bytes[16 * 2352 + 24], descriptor, 6);
        }
        write_file(dir / c.name, bytes);
        if (!c.want_sectors) {
            EXPECT_EQ(open_error(dir / c.name), (dir / c.name).string() + " is neither 2352- nor 2048-byte sectors");
            // No image exists after the expected error, so the layout checks are skipped for this
            // row.
            continue;
        }
        auto image = open_ok(dir / c.name);
        if (!image) continue;
        ASSERT_EQ(image->sector_sizes, std::vector<uint32_t>{c.want_sector_size});
        // An image opened without a sheet becomes one span over the whole file and one data track,
        // number 1, starting at sector 0.
        expect_layout(*image, {{0, c.want_sectors}}, {{1, false, 0}}, c.want_sectors);
        // The last sector's stored bytes come back where that size puts them.
        std::vector<uint8_t> raw = raw_at(*image, c.want_sectors - 1);
        // A raw file's sector comes back unchanged from byte 0, while a 2048-byte one sits at byte
        // 24 of the sector built around it. For 147 sectors of 2048, bytes 24 to 2071 of sector
        // 146 must equal the file from byte 299008 on.
        size_t at = c.want_sector_size == 2352 ? 0 : 24;
        EXPECT_TRUE(std::equal(raw.begin() + long(at), raw.begin() + long(at + c.want_sector_size),
                               bytes.begin() + long(size_t(c.want_sectors - 1) * c.want_sector_size)));
    }
}

// A cue sheet is a text whose first line with a word is a cue sheet's, under
// any name; one saved with a byte-order mark is read the same.
TEST(DiscImageOpen, ACueSheetIsKnownByItsText) {
    TempDir dir;
    // The sheets below share this one track file, so they must all give the same layout of 3
    // sectors.
    write_file(dir / "track.bin", raw_file(3, 1));
    const std::string sheet = "FILE \"track.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"game.cue", sheet},
        {"game.txt", sheet},
        {"game", "\r\n  \r\nREM made by hand\n" + sheet},
        {"bom.cue", "\xEF\xBB\xBF" + sheet},
        {"bom", "\xEF\xBB\xBF" + sheet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, c.text);
        // The kind is asked for separately from opening, so a wrong answer here is told apart from
        // a sheet that is recognised but fails to parse.
        EXPECT_EQ(disc_kind((dir / c.name).string()), DiscKind::cue_sheet);
        auto image = open_ok(dir / c.name);
        ASSERT_TRUE(image);
        expect_layout(*image, {{0, 3}}, {{1, false, 0}}, 3);
    }
    // A text that is no sheet, under a name that is not a sheet's.
    write_file(dir / "notes.txt", std::string("Hello\nFILE later\n"));
    // FILE stands on the second line here. The first line with a word is Hello, and that settles
    // it, even though a later line looks like a sheet's.
    EXPECT_EQ(disc_kind((dir / "notes.txt").string()), DiscKind::none);
}

TEST(DiscImageOpen, UpperCaseCueSheetIsReadAsSheet) {
    TempDir dir;
    // The track file has the same case in the folder and in the sheet, so the sheet's own name is
    // the one thing in upper case.
    write_file(dir / "track.bin", raw_file(3, 1));
    write_file(dir / "GAME.CUE",
               "FILE \"track.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n"
               "    INDEX 01 00:00:00\r\n");
    auto image = open_ok(dir / "GAME.CUE");
    ASSERT_TRUE(image);
    expect_layout(*image, {{0, 3}}, {{1, false, 0}}, 3);
}

// A 2048-byte image is seen as Mode 2 Form 1 sectors with their MSF header.
TEST(DiscImageRead, UserDataImageGetsRawSectorBuiltAroundIt) {
    TempDir dir;
    // A disc address runs 150 sectors ahead of the sector number, at 75 sectors a second. Sector
    // 4350, the last one here, is thus 4500 = 60 * 75, the first address with a full minute.
    const uint32_t sectors = 4351;  // reaches MSF 01:00:00
    std::vector<uint8_t> data = pattern(size_t(sectors) * 2048, 7);
    write_file(dir / "game.iso", data);
    auto image = open_ok(dir / "game.iso");
    ASSERT_TRUE(image);

    // The three address bytes are minutes, seconds and frames in BCD. Sector 74 is 74 + 150 = 224,
    // which is 2 seconds and 74 frames, and the 74 is stored as 0x74. Sector 75 carries into the
    // next second.
    struct Case {
        uint32_t lba;
        uint8_t msf[3];
    } cases[] = {
        {0, {0x00, 0x02, 0x00}}, {74, {0x00, 0x02, 0x74}}, {75, {0x00, 0x03, 0x00}}, {4350, {0x01, 0x00, 0x00}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lba);
        std::vector<uint8_t> raw = raw_at(*image, c.lba);
        std::vector<uint8_t> head(raw.begin(), raw.begin() + 24);
        // The 12 sync bytes, the address, mode 2, then the 4-byte subheader twice. Its third byte,
        // 0x08, marks data and leaves the Form 2 bit, 0x20, clear.
        std::vector<uint8_t> want = {0x00, 0xFF, 0xFF, 0xFF, 0xFF,     0xFF,     0xFF,     0xFF,
                                     0xFF, 0xFF, 0xFF, 0x00, c.msf[0], c.msf[1], c.msf[2], 0x02,
                                     0x00, 0x00, 0x08, 0x00, 0x00,     0x00,     0x08,     0x00};
        EXPECT_EQ(head, want);
        EXPECT_TRUE(std::equal(raw.begin() + 24, raw.begin() + 2072, data.begin() + long(c.lba) * 2048));
        // The 280 bytes after the user data, where a pressed disc has its checksum and error
        // correction, are left zero and not computed.
        EXPECT_TRUE(std::all_of(raw.begin() + 2072, raw.end(), [](uint8_t b) { return b == 0; }));

        std::vector<uint8_t> user(2048);
        // Set to the opposite of what is expected, so a read that never writes the flag is caught.
        bool form2 = true;
        ASSERT_TRUE(image->read_sector(c.lba, user.data(), &form2));
        EXPECT_FALSE(form2);
        EXPECT_TRUE(std::equal(user.begin(), user.end(), data.begin() + long(c.lba) * 2048));
    }
}

// Cue sheet layouts: spans, track starts and the size of the sector space.
TEST(DiscImageCue, Layouts) {
    struct File {
        const char* name;
        uint32_t sectors;
    };
    // Index times in a sheet count from the start of their file, without the 150 sectors of a disc
    // address: 00:04:00 is file sector 4 * 75 = 300.
    struct Case {
        const char* what;
        // Lengths matter because a sheet gives none for a file's last track: that span runs to the
        // end of the file. In the first row the audio span from 300 has 500 - 300 = 200 sectors.
        std::vector<File> files;
        const char* sheet;
        // A segment cut down to nothing leaves no span, but its track stays. With INDEX 01 at
        // sector 225 of a 100-sector file there is one span, and track 2 starts at 100.
        std::vector<SpanWant> spans;
        // Starts add the sectors of earlier files. In the row with b.bin behind 100 sectors, INDEX
        // 01 at 00:02:00 gives 100 + 150 = 250. Track 3 has INDEX 00 at 225 and INDEX 01 at 235,
        // so its span begins at 325 and the track at 335.
        std::vector<TrackWant> tracks;
        // Pregap sectors count although no file holds them. PREGAP 00:02:00 before file sector 450
        // moves the track to 600 and makes 500 sectors into 650.
        uint32_t sector_count;
    } cases[] = {
        {"data and audio in one file, INDEX 00 starts the audio segment",
         {{"a.bin", 500}},
         "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
         " TRACK 02 AUDIO\n  INDEX 00 00:04:00\n  INDEX 01 00:06:00\n",
         {{0, 300}, {300, 200}},
         {{1, false, 0}, {2, true, 450}},
         500},
        {"PREGAP without INDEX 00 inserts zero sectors",
         {{"a.bin", 500}},
         "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
         " TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:06:00\n",
         {{0, 450}, {600, 50}},
         {{1, false, 0}, {2, true, 600}},
         650},
        {"two files with one track each",
         {{"a.bin", 1000}, {"b.bin", 500}},
         "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
         "FILE \"b.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n",
         {{0, 1000}, {1000, 500}},
         {{1, false, 0}, {2, true, 1000}},
         1500},
        {"second file's INDEX 00 is not used for its layout",
         {{"a.bin", 100}, {"b.bin", 300}},
         "FILE a.bin BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
         "FILE b.bin BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n"
         " TRACK 03 AUDIO\n  INDEX 00 00:03:00\n  INDEX 01 00:03:10\n",
         {{0, 100}, {100, 225}, {325, 75}},
         {{1, false, 0}, {2, true, 250}, {3, true, 335}},
         400},
        {"a FILE without tracks is one span of raw sectors",
         {{"a.bin", 20}, {"b.bin", 30}},
         "FILE \"a.bin\" BINARY\nFILE \"b.bin\" BINARY\n TRACK 01 MODE2/2352\n"
         "  INDEX 01 00:00:00\n",
         {{0, 20}, {20, 30}},
         {{1, false, 20}},
         50},
        {"INDEX before any TRACK, later lines overwrite, other index numbers ignored",
         {{"a.bin", 200}},
         "REM comment\nINDEX 01 00:01:00\nFILE \"a.bin\" BINARY\nINDEX 01 00:01:00\n"
         " TRACK 01 MODE2/2352\n  INDEX 01 00:01:00\n  INDEX 01 00:00:10\n"
         "  INDEX 02 00:02:00\n  FLAGS DCP\n  POSTGAP 00:02:00\n",
         {{0, 200}},
         {{1, false, 10}},
         200},
        {"a track segment that starts past the file's end is cut to the file",
         {{"a.bin", 100}},
         "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
         " TRACK 02 AUDIO\n  INDEX 01 00:03:00\n",
         {{0, 100}},
         {{1, false, 0}, {2, true, 100}},
         100},
        {"PREGAP that is not three numbers counts as none",
         {{"a.bin", 10}},
         "FILE \"a.bin\" BINARY\n TRACK 1 MODE1/2352\n  PREGAP 2:00\n  INDEX 1 0:0:5\n",
         {{0, 10}},
         {{1, false, 5}},
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        uint32_t seed = 0;
        // The files must be on disk before the sheet is opened, because the spans are sized from
        // them.
        for (const File& f : c.files) write_file(dir / f.name, raw_file(f.sectors, ++seed));
        write_file(dir / "disc.cue", c.sheet);
        auto image = open_ok(dir / "disc.cue");
        // Moves on to the next row instead of ending the test, so one sheet that does not open
        // leaves the other rows checked.
        if (!image) continue;
        expect_layout(*image, c.spans, c.tracks, c.sector_count);
    }
}

// Names and modes of FILE and TRACK lines.
TEST(DiscImageCue, FileNamesAndModes) {
    TempDir dir;
    // The name holds quotes of its own, so in the sheet it has to run from the first quote of the
    // line to the last one.
    write_file(dir / "sub dir" / "my \"disc\".bin", raw_file(4, 1));
    write_file(dir / "plain.bin", raw_file(2, 2));
    write_file(dir / "user.iso", pattern(3 * 2048, 3));
    // An absolute path, to show that such a name is not joined to the sheet's folder.
    const fs::path abs = dir / "abs.bin";
    write_file(abs, raw_file(1, 4));
    // The second FILE is without quotes and in lower case, down to the track mode, since keywords
    // count in any case. The third holds 2048-byte sectors, so raw and user-data files are mixed
    // in one disc.
    write_file(dir / "disc.cue",
               "FILE \"sub dir/my \"disc\".bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n"
               "file plain.bin binary\n track 02 mode1/2352\n index 01 00:00:00\n"
               "FILE \"user.iso\" BINARY\n TRACK 03 MODE1/2048\n INDEX 01 00:00:00\n"
               "FILE \"" +
                   abs.string() + "\" BINARY\n TRACK 04 AUDIO\n INDEX 01 00:00:00\n");
    auto image = open_ok(dir / "disc.cue");
    ASSERT_TRUE(image);
    // One size per FILE, in sheet order. The extra parentheses keep the macro from splitting the
    // braced list at its commas.
    EXPECT_EQ(image->sector_sizes, (std::vector<uint32_t>{2352, 2352, 2048, 2352}));
    expect_layout(*image, {{0, 4}, {4, 2}, {6, 3}, {9, 1}}, {{1, false, 0}, {2, false, 4}, {3, false, 6}, {4, true, 9}},
                  10);
    // Sector 9 is the first after 4 + 2 + 3 sectors of the other files, and abs.bin has just one
    // sector, so the sector equals the whole file.
    EXPECT_EQ(raw_at(*image, 9), read_file(abs));
}

// Sheets written on other systems name "GAME.BIN" for a file stored as
// "game.bin": a missing name that exactly one file of its folder matches,
// ignoring case, is that file; an exact name always wins, and with two
// matches the name stands (and is missing).
TEST(DiscImageCue, FileNamesMatchIgnoringCaseWhenOneFileFits) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // in the sheet's folder
        std::string named;
        std::string opened;  // "" when the sheet fails with "cannot open"
    };
    // Two rows store names that differ only in case, so they need a file system that keeps such
    // names apart.
    const Case cases[] = {
        {"other case", {"game.bin"}, "GAME.BIN", "game.bin"},
        {"mixed case", {"Game.Bin"}, "game.BIN", "Game.Bin"},
        {"in a sub-folder", {"data/game.bin"}, "data/GAME.BIN", "data/game.bin"},
        {"the exact name first", {"GAME.BIN", "game.bin"}, "GAME.BIN", "GAME.BIN"},
        {"two that fit", {"game.bin", "Game.bin"}, "GAME.BIN", ""},
        {"none that fits", {"games.bin"}, "GAME.BIN", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        uint32_t seed = 1;
        // The seed grows with each file, so where two names fit, the contents tell which one was
        // opened.
        for (const std::string& f : c.files) write_file(dir / f, raw_file(3, seed++));
        write_file(dir / "disc.cue", "FILE \"" + c.named + "\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
        if (c.opened.empty()) {
            // The message gives the name as the sheet spells it, not that of a file that nearly
            // fits.
            EXPECT_EQ(open_error(dir / "disc.cue"), "cannot open " + (dir / c.named).string());
            continue;
        }
        auto image = open_ok(dir / "disc.cue");
        ASSERT_TRUE(image);
        // The last of the 3 sectors is compared, with the file read back under the name it is
        // stored by.
        EXPECT_EQ(raw_at(*image, 2), sector_of(read_file(dir / c.opened), 2, 2352));
    }
}

// Reading goes to the right file sector; gaps are zero; the end is the end.
TEST(DiscImageRead, SectorsGapsAndEnd) {
    TempDir dir;
    // Different seeds keep the two files apart when the sectors on both sides of a file change are
    // checked.
    std::vector<uint8_t> a = raw_file(500, 1), b = raw_file(100, 2);
    write_file(dir / "a.bin", a);
    write_file(dir / "b.bin", b);
    write_file(dir / "disc.cue",
               "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               " TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:06:00\n"
               "FILE \"b.bin\" BINARY\n TRACK 03 AUDIO\n  PREGAP 00:00:10\n  INDEX 01 00:00:00\n");
    auto image = open_ok(dir / "disc.cue");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->sector_count, 760u);  // 500 + 150 + 10 + 100

    // The rows stand on both sides of each border. File a is split at its sector 450 by 150 pregap
    // sectors, so disc sector 600 is file sector 450. Its last sector is 649, then come 10 gap
    // sectors, and b starts at 660.
    struct Case {
        uint32_t lba;
        const std::vector<uint8_t>* file;  // null: a gap
        uint32_t file_sector;
    } cases[] = {{0, &a, 0},     {449, &a, 449},    {450, nullptr, 0}, {599, nullptr, 0}, {600, &a, 450},
                 {649, &a, 499}, {650, nullptr, 0}, {659, nullptr, 0}, {660, &b, 0},      {759, &b, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lba);
        std::vector<uint8_t> raw = raw_at(*image, c.lba);
        if (c.file)
            EXPECT_EQ(raw, sector_of(*c.file, c.file_sector, 2352));
        else
            EXPECT_EQ(raw, std::vector<uint8_t>(2352, 0));
    }

    // Sector 500 lies in the first gap. Reading user data there succeeds with zeros and no Form 2,
    // so the non-zero filling and the true flag must both be overwritten.
    std::vector<uint8_t> user(2048, 0xAA);
    bool form2 = true;
    ASSERT_TRUE(image->read_sector(500, user.data(), &form2));
    EXPECT_FALSE(form2);
    EXPECT_EQ(user, std::vector<uint8_t>(2048, 0));

    // 760 is the first sector past the end. The largest 32-bit number is there because adding 1 to
    // it wraps to 0, which would pass a careless comparison with the end.
    for (uint32_t lba : {760u, 761u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> out(2352, 0xAA);
        EXPECT_FALSE(image->read_raw(lba, out.data()));
        EXPECT_EQ(out, std::vector<uint8_t>(2352, 0xAA)) << "out is not touched";
        form2 = true;
        EXPECT_FALSE(image->read_sector(lba, out.data(), &form2));
        // A failed read still clears the flag, and the next line shows that a caller who does not
        // want the flag may pass null.
        EXPECT_FALSE(form2);
        EXPECT_FALSE(image->read_sector(lba, out.data(), nullptr));
    }
}

// A file that shrinks under an open image gives failed reads, not stale data.
TEST(DiscImageRead, ShortReadFails) {
    TempDir dir;
    // Both sector sizes are tried, since a 2048-byte sector is built around the data it reads
    // while a raw one is taken as stored.
    for (const char* name : {"disc.bin", "disc.iso"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = std::string(name) == "disc.bin" ? raw_file(10, 1) : pattern(10 * 2048, 1);
        write_file(dir / name, bytes);
        auto image = open_ok(dir / name);
        ASSERT_TRUE(image);
        // Cuts into the last sector only. Of 23520 raw bytes 23420 remain, and sector 8 ends at
        // 21168, so it is still whole while sector 9 is 100 bytes short.
        fs::resize_file(dir / name, bytes.size() - 100);
        std::vector<uint8_t> out(2352);
        EXPECT_TRUE(image->read_raw(8, out.data()));
        EXPECT_FALSE(image->read_raw(9, out.data()));
        EXPECT_FALSE(image->read_sector(9, out.data(), nullptr));
        // Comes last on purpose: a stream left in its failed state by the two reads above would
        // make this one fail too.
        EXPECT_TRUE(image->read_raw(0, out.data())) << "a failed read leaves the stream usable";
    }
}

TEST(DiscImageCue, Errors) {
    // The number rows sit close to the 32-bit limit. 954438 minutes are 954438 * 4500 = 4294971000
    // sectors, past 4294967295. A pregap of 954436 minutes still fits as 4294962000, but two do
    // not. Track 4294967297 would wrap to 1.
    struct Case {
        const char* what;
        std::string sheet;
        // Messages that quote a line leave out the blanks around it, as the MODE2/2336 row shows.
        std::string want;  // "@" stands for the folder of the sheet
    } cases[] = {
        {"TRACK before FILE", "TRACK 01 MODE2/2352\nFILE a.bin BINARY\n", "cue sheet has a TRACK before any FILE"},
        {"unsupported mode", "FILE a.bin BINARY\n  TRACK 01 MODE2/2336  \n INDEX 01 00:00:00\n",
         "unsupported track mode in cue sheet: TRACK 01 MODE2/2336"},
        {"second track without INDEX 01",
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
         "INDEX 00 00:01:00\n",
         "track 2 has no INDEX 01"},
        {"INDEX 01 that is not three numbers", "FILE a.bin BINARY\nTRACK 07 AUDIO\nINDEX 01 1:2\n",
         "track 7 has no INDEX 01"},
        {"INDEX 01 with junk after the frames", "FILE a.bin BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00x\n",
         "track 3 has no INDEX 01"},
        {"no tracks", "REM nothing\nFILE a.bin BINARY\n", "cue sheet has no FILE/TRACK entry"},
        {"empty sheet", "", "cue sheet has no FILE/TRACK entry"},
        {"missing image file", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
         "cannot open @/gone.bin"},
        {"seconds of 60", "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:60:00\n",
         "number out of range in cue sheet: INDEX 01 00:60:00"},
        {"frames of 75", "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:75\n",
         "number out of range in cue sheet: INDEX 01 00:00:75"},
        {"pregap frames of 75", "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nPREGAP 00:01:99\n",
         "number out of range in cue sheet: PREGAP 00:01:99"},
        {"minutes that overflow",
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\n"
         "INDEX 01 99999999999999999999999:00:00\n",
         "number out of range in cue sheet: INDEX 01 99999999999999999999999:00:00"},
        {"a position past 32-bit sectors",
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\n"
         "INDEX 01 954438:00:00\n",
         "number out of range in cue sheet: INDEX 01 954438:00:00"},
        {"track number that overflows", "FILE a.bin BINARY\nTRACK 4294967297 MODE2/2352\n",
         "number out of range in cue sheet: TRACK 4294967297 MODE2/2352"},
        {"index number that overflows", "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 99999999999 00:00:00\n",
         "number out of range in cue sheet: INDEX 99999999999 00:00:00"},
        {"pregaps summing past 32-bit sectors",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 954436:00:00\nINDEX 01 00:00:00\n"
         "TRACK 02 AUDIO\nPREGAP 954436:00:00\nINDEX 01 00:00:00\n",
         "@/disc.cue has more sectors than a disc can address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Present for every row, so that a sheet naming a.bin cannot fail merely because the file
        // is absent.
        write_file(dir / "a.bin", raw_file(10, 1));
        write_file(dir / "disc.cue", c.sheet);
        std::string want = c.want;
        // Replaces the first "@" alone, which is enough because no expected message has two.
        if (size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, dir.path().string());
        EXPECT_EQ(open_error(dir / "disc.cue"), want);
    }
}

TEST(DiscImageOpen, MissingFiles) {
    TempDir dir;
    for (const char* name : {"nothing.cue", "nothing.bin", "nothing.iso"})
        EXPECT_EQ(open_error(dir / name), "cannot open " + (dir / name).string());
    // A folder does exist, so the message adds the reason that a missing name does not get.
    EXPECT_EQ(open_error(dir.path()), "cannot open " + dir.path().string() + ": is a folder");
    // A cue sheet is read whole: one that is a folder is named with the reason.
    fs::create_directories(dir / "folder.cue");
    EXPECT_EQ(open_error(dir / "folder.cue"), "cannot open " + (dir / "folder.cue").string() + ": is a folder");
}
