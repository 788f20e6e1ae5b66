// PS-X EXE reading, header checks and code patches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "recompiler/exe.h"
#include "tests/common/guest_symbols.h"

namespace {

// Executable images are built in memory or read from disk, passed to parse_psx_exe, load_file or
// apply_code_patches, and compared byte by byte with what is expected. The three functions share a
// contract: they return a bool, describe a failure in err, and leave the caller's buffer or text
// as it was when they fail. Failure cases therefore start with known bytes in the output and check
// them again afterwards. Exact error texts also fix the order of the checks, because some inputs
// break two rules at once.
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
}

// A header with the given text fields, followed by `body` bytes of text (0x11, 0x22, ...).
std::vector<uint8_t> make_exe(uint32_t text_addr, uint32_t text_size, size_t body) {
    // The text starts at offset 2048, after the header. The size field and the real body length
    // are separate arguments so that a case can make them disagree, such as a size of 104 over 100
    // bytes.
    std::vector<uint8_t> b(2048 + body, 0);
    std::memcpy(b.data(), "PS-X EXE", 8);
    put32(b, 0x10, 0x80010040);
    put32(b, 0x14, 0x8001F000);
    put32(b, 0x18, text_addr);
    put32(b, 0x1C, text_size);
    put32(b, 0x28, 0x80020000);
    put32(b, 0x2C, 0x1234);
    put32(b, 0x30, 0x801FFF00);
    put32(b, 0x34, 0xDEAD);  // stack offset: not read by the recompiler
    // The value wraps at 256: byte 14 is 0xFF and byte 15 is 0x10. The tests compute the same
    // formula to check the text.
    for (size_t i = 0; i < body; ++i) b[2048 + i] = uint8_t(0x11 * (i + 1));
    return b;
}

// One image and its expected result. text_len is compared only when error is null.
struct ParseCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;  // nullptr: parses
    size_t text_len;
};

TEST(ParsePsxExe, HeaderChecksInOrder) {
    std::vector<uint8_t> unsigned_exe = make_exe(0x80010000, 0x800, 0x800);
    // Changes just the case of the X, so the signature has to match exactly.
    unsigned_exe[3] = 'x';
    std::vector<uint8_t> short_header = make_exe(0x80010000, 0, 0);
    // Takes the 2048-byte header down to 2047, one short of the smallest accepted file.
    short_header.pop_back();
    // The row at 0xFFFFFFFC is both short and past the end of the address space, and the address
    // error must be the one reported. Text from 0xFFFFF000 with size 0x1000 ends exactly at 2^32
    // and is valid, although that end wraps to 0 in 32 bits.
    const ParseCase cases[] = {
        {"2047 bytes", short_header, "file is smaller than a PS-X EXE header", 0},
        {"empty file", {}, "file is smaller than a PS-X EXE header", 0},
        {"bad signature", unsigned_exe, "missing \"PS-X EXE\" signature", 0},
        {"header alone, text size 0", make_exe(0x80010000, 0, 0), nullptr, 0},
        {"size not word aligned though the file is long enough", make_exe(0x80010000, 0x1002, 0x2000),
         "text segment is not word aligned", 0},
        {"address not word aligned", make_exe(0x80010002, 0x800, 0x800), "text segment is not word aligned", 0},
        {"text shorter than its size", make_exe(0x80010000, 104, 100),
         "file is shorter than the text size in its header", 0},
        {"trailing bytes ignored", make_exe(0x80010000, 104, 104 + 50), nullptr, 104},
        {"text wraps past the top of the address space", make_exe(0xFFFFF000, 0x2000, 0x2000),
         "text segment runs past the end of the address space", 0},
        {"text wraps, even when the file is short", make_exe(0xFFFFFFFC, 0x8, 0),
         "text segment runs past the end of the address space", 0},
        {"text ends exactly at the top", make_exe(0xFFFFF000, 0x1000, 0x1000), nullptr, 0x1000},
    };
    for (const ParseCase& c : cases) {
        PsxExe exe;
        // Old contents that a successful parse must replace and a failed one must leave alone.
        exe.text = {1, 2, 3};
        std::string err;
        bool ok = parse_psx_exe(c.bytes, exe, err);
        if (!c.error) {
            EXPECT_TRUE(ok) << c.name << ": " << err;
            // A fatal check, because the loop after it indexes text up to text_len.
            ASSERT_EQ(exe.text.size(), c.text_len) << c.name;
            for (size_t i = 0; i < c.text_len; ++i) ASSERT_EQ(exe.text[i], uint8_t(0x11 * (i + 1))) << c.name;
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(err, c.error) << c.name;
            EXPECT_EQ(exe.text, (std::vector<uint8_t>{1, 2, 3})) << c.name << ": text changed on failure";
        }
    }
}

TEST(ParsePsxExe, StoresTheHeaderWords) {
    PsxExe exe;
    std::string err;
    ASSERT_TRUE(parse_psx_exe(make_exe(0x80010000, 8, 8), exe, err)) << err;
    EXPECT_EQ(exe.entry_pc, 0x80010040u);
    EXPECT_EQ(exe.gp, 0x8001F000u);
    EXPECT_EQ(exe.text_addr, 0x80010000u);
    EXPECT_EQ(exe.text_size, 8u);
    EXPECT_EQ(exe.bss_addr, 0x80020000u);
    EXPECT_EQ(exe.bss_size, 0x1234u);
    EXPECT_EQ(exe.stack_addr, 0x801FFF00u);
    // Little-endian words of the text.
    EXPECT_EQ(exe.word_at(0x80010000), 0x44332211u);
    EXPECT_EQ(exe.word_at(0x80010004), 0x88776655u);
}

// The real guest program as the toolchain packed it: the header agrees with the
// ELF's symbols and the text is the flat image, padded to whole sectors.
TEST(ParsePsxExe, GuestProgramFromFile) {
    // The .exe, .bin and .elf share this base name and must come from the same build of the guest
    // program, since addresses and bytes are compared between them.
    const std::string base = std::string(KELVARIN_GUEST_DIR) + "/hello";
    std::vector<uint8_t> bytes, flat;
    std::string err;
    ASSERT_TRUE(load_file(base + ".exe", bytes, err)) << err;
    ASSERT_TRUE(load_file(base + ".bin", flat, err)) << err;
    PsxExe exe;
    ASSERT_TRUE(parse_psx_exe(bytes, exe, err)) << err;
    const auto syms = guest_symbols(base + ".elf");
    // Checked first because at() throws for a missing name, which would hide which symbol was
    // absent.
    ASSERT_TRUE(syms.count("_start") && syms.count("__load_start") && syms.count("_gp"));
    EXPECT_EQ(exe.entry_pc, syms.at("_start").addr);
    EXPECT_EQ(exe.text_addr, syms.at("__load_start").addr);
    EXPECT_EQ(exe.gp, syms.at("_gp").addr);
    EXPECT_EQ(exe.text_size % 2048, 0u);
    EXPECT_EQ(exe.text.size(), exe.text_size);
    // Needed before std::equal, which reads flat.size() bytes from the text without checking its
    // length.
    ASSERT_GE(exe.text.size(), flat.size());
    EXPECT_TRUE(std::equal(flat.begin(), flat.end(), exe.text.begin()));
    // What follows the flat image is padding and must be zero. If the image already fills its last
    // sector the range is empty and the check holds.
    EXPECT_TRUE(std::all_of(exe.text.begin() + flat.size(), exe.text.end(), [](uint8_t b) { return b == 0; }));
}

class LoadFile : public testing::Test {
protected:
    std::string path_ = testing::TempDir() + "/kelvarin_load_file.bin";
    // Runs after a failed ASSERT too, so the file is not left for the next test. When a test made
    // no file, the failed removal is ignored.
    void TearDown() override { std::remove(path_.c_str()); }
};

TEST_F(LoadFile, ReadsTheWholeFileAndReplacesTheBuffer) {
    std::vector<uint8_t> data(200000);
    // The i >> 9 term shifts the pattern every 512 bytes: byte 0 is 0 but byte 512 is 1. A chunk
    // that was lost or read twice would then show up, where i * 7 alone repeats every 256 bytes.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 9));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // load_file opens the path.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    // Five old bytes, to show that loading replaces the buffer and does not append to it.
    std::vector<uint8_t> out(5, 0xEE);
    std::string err;
    ASSERT_TRUE(load_file(path_, out, err)) << err;
    EXPECT_EQ(out, data);
    // Cuts the file to zero bytes. An empty regular file is a success with an empty buffer, unlike
    // the folder and the device in the next test.
    std::ofstream(path_, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(load_file(path_, out, err)) << err;
    EXPECT_TRUE(out.empty());
}

TEST_F(LoadFile, FailuresAreErrorsAndKeepTheBuffer) {
    // The message repeats the path as it was passed in. /dev/null opens and reads as empty, so it
    // can only be told from an empty file by its type.
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {"/nonexistent/kelvarin/x.exe", "cannot open /nonexistent/kelvarin/x.exe"},
        // A folder opens for reading on Linux but every read of it fails: it
        // must not pass for an empty file, and the message says what it is.
        {testing::TempDir(), "cannot read " + testing::TempDir() + ": is a folder"},
        {"/dev/null", "cannot read /dev/null: is not a regular file"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out = {9, 9};
        std::string err;
        EXPECT_FALSE(load_file(c.path, out, err)) << c.path;
        EXPECT_EQ(err, c.error);
        EXPECT_EQ(out, (std::vector<uint8_t>{9, 9}));
    }
}

// pairs is a flat list of address, word, address, word, so a valid list has an even length.
struct PatchCase {
    const char* name;
    std::vector<uint32_t> pairs;
    const char* error;  // nullptr: applies
};

TEST(ApplyCodePatches, ValidatesEveryPairBeforeWriting) {
    // The text is 8 bytes, which leaves T and T + 4 as the valid addresses. For T - 4 the offset
    // wraps to 0xFFFFFFFC, and adding the word size gives 0, so a bounds test on that 32-bit sum
    // would let it through.
    constexpr uint32_t T = 0x80010000;
    const PatchCase cases[] = {
        {"empty list", {}, nullptr},
        {"first word", {T, 0}, nullptr},
        {"just past the text", {T + 8, 0}, "code patch address 80010008 is outside the executable"},
        {"below the text", {T - 4, 0}, "code patch address 8000FFFC is outside the executable"},
        {"far above, wrapping difference", {0x0000000C, 0}, "code patch address 0000000C is outside the executable"},
        {"unaligned", {T + 2, 0}, "code patch address 80010002 is not word-aligned"},
        {"unaligned and outside: alignment first", {0xFFFFFFFF, 0}, "code patch address FFFFFFFF is not word-aligned"},
        {"three numbers", {T, 0, T}, "code patches must be pairs of address and word"},
        {"valid then invalid",
         {T, 0xCAFEBABE, T + 4, 1, T + 8, 2},
         "code patch address 80010008 is outside the executable"},
    };
    for (const PatchCase& c : cases) {
        PsxExe exe;
        exe.text_addr = T;
        exe.text_size = 8;
        exe.text = {1, 2, 3, 4, 5, 6, 7, 8};
        std::string err;
        bool ok = apply_code_patches(exe, c.pairs, err);
        if (c.error) {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(err, c.error) << c.name;
            // Matters most for the last row, where two good pairs come before the bad one: neither
            // may have been written when the third is refused.
            EXPECT_EQ(exe.text, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8})) << c.name << ": text changed";
        } else {
            EXPECT_TRUE(ok) << c.name << ": " << err;
        }
    }
}

TEST(ApplyCodePatches, WritesLittleEndianInListOrder) {
    PsxExe exe;
    exe.text_addr = 0x80010000;
    exe.text_size = 8;
    exe.text = std::vector<uint8_t>(8, 0);
    std::string err;
    // T + 4 is patched twice, and the later word wins: 0x11111111 is overwritten by 0xA1B2C3D4.
    // Addresses need not be sorted or unique.
    ASSERT_TRUE(apply_code_patches(exe, {0x80010004, 0x11111111, 0x80010000, 0x0C0DE0AB, 0x80010004, 0xA1B2C3D4}, err))
        << err;
    EXPECT_EQ(exe.text, (std::vector<uint8_t>{0xAB, 0xE0, 0x0D, 0x0C, 0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(exe.word_at(0x80010004), 0xA1B2C3D4u);
}

}  // namespace
