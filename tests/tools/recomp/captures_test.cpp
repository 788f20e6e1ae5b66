// Reading capture folders into captured code blocks.
#include <sys/resource.h>
#include <unistd.h>

#include "recompiler/recompile.h"
#include "tests/tools/recomp/tool_util.h"

namespace {

using tooltest::put32;
using tooltest::TempDir;
using tooltest::write_bytes;
using u32s = std::vector<uint32_t>;

// A capture file as the runtime writes it.
std::vector<uint8_t> capture(uint32_t target, uint32_t base, const std::vector<uint8_t>& data) {
    return tooltest::capture_file(target, base, data);
}

// Repeatable filler: seed 1 gives 1, 8, 15 and so on, modulo 256. Different seeds differ from the
// first byte on, so they stand for different code at the same base.
std::vector<uint8_t> code(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = uint8_t(seed + i * 7);
    return v;
}

// Everything one load gives back, so a test can check the result, the blocks and the message
// together.
struct Loaded {
    bool ok;
    std::vector<CodeBlock> blocks;
    std::string err;
};

Loaded load(const std::string& dir) {
    Loaded r;
    // The placeholder shows whether the loader replaces the list or adds to it: left in place, it
    // would spoil the block counts that the tests expect.
    r.blocks.push_back(CodeBlock{4, {1}, {4}});  // replaced, whatever the outcome
    r.ok = load_code_blocks(dir, r.blocks, r.err);
    return r;
}

TEST(CaptureFolder, FoldersWithoutCaptureFilesGiveNoBlocks) {
    TempDir t;
    write_bytes(t / "plain", {1, 2, 3});
    const auto good = capture(0x80100000, 0x80100000, code(16, 1));
    // Names that are not "ovl_*.bin", exactly and case-sensitively.
    for (const char* name : {"notes.txt", "OVL_1.bin", "ovl_1.dat", "ovl_1.BIN", "ovl_1.bin.tmp", "xovl_1.bin"})
        write_bytes(t / (std::string("names/") + name), good);
    for (const std::string& dir :
         {std::string(), t / "missing", t / "missing/deeper", t / "plain", t / "plain/below", t / "names"}) {
        const Loaded r = load(dir);
        EXPECT_TRUE(r.ok) << dir << ": " << r.err;
        EXPECT_TRUE(r.blocks.empty()) << dir;
    }
}

TEST(CaptureFolder, CapturesOfOneBlockMergeInFileNameOrder) {
    TempDir t;
    const auto a = code(4096, 1), b = code(4096, 2);
    // Written out of name order, so that the order of the targets below can only come from
    // sorting. In that order "ovl_80100004.bin" precedes "ovl_80100004_2.bin", because '.' sorts
    // before '_'.
    write_bytes(t / "ovl_80100010.bin", capture(0x80100010, 0x80100000, a));
    write_bytes(t / "ovl_80100004.bin", capture(0x80100004, 0x80100000, a));
    write_bytes(t / "ovl_80100004_2.bin", capture(0x80100004, 0x80100000, a));
    // Same base, other bytes: another block.
    write_bytes(t / "ovl_80100008.bin", capture(0x80100008, 0x80100000, b));
    // Other base, same bytes: another block too.
    write_bytes(t / "ovl_80200000.bin", capture(0x80101000, 0x80101000, a));
    const Loaded r = load(t.path().string());
    ASSERT_TRUE(r.ok) << r.err;
    // Five files give three blocks, since both base and bytes must match for a merge. The blocks
    // stand in the order in which their first file comes by name, not by base.
    ASSERT_EQ(r.blocks.size(), 3u);
    EXPECT_EQ(r.blocks[0].base, 0x80100000u);
    EXPECT_EQ(r.blocks[0].bytes, a);
    // The target found in two files is listed twice: merging does not remove duplicates.
    EXPECT_EQ(r.blocks[0].targets, (u32s{0x80100004, 0x80100004, 0x80100010}));
    EXPECT_EQ(r.blocks[1].bytes, b);
    EXPECT_EQ(r.blocks[1].targets, (u32s{0x80100008}));
    EXPECT_EQ(r.blocks[2].base, 0x80101000u);
    EXPECT_EQ(r.blocks[2].targets, (u32s{0x80101000}));
    // Both hold the same bytes, so only the base can make the names differ.
    EXPECT_NE(block_name(r.blocks[0]), block_name(r.blocks[2]));
}

TEST(CaptureFolder, TheBlockNameComesFromBaseAndBytes) {
    CodeBlock b{0x80100000, {0x01, 0x02}, {0x80100000}};
    // This is 32-bit FNV-1a, with the base mixed into the starting value in one step and then one
    // round for each byte. The expected name is worked out here by hand, so a change to the hash
    // in block_name fails the test. Unsigned arithmetic wraps modulo 2^32, as the hash needs.
    uint32_t h = 2166136261u ^ 0x80100000u;
    h = (h ^ 0x01) * 16777619u;
    h = (h ^ 0x02) * 16777619u;
    // Four characters, eight hex digits and the terminator take 13 of the 16 bytes.
    char want[16];
    std::snprintf(want, sizeof want, "ovl_%08X", h);
    EXPECT_EQ(block_name(b), want);
    // Another target of the same code keeps the name.
    b.targets.push_back(0x80100001);
    EXPECT_EQ(block_name(b), want);
}

TEST(CaptureFolder, TargetsThroughOtherSegmentsAndMirrorsAreFolded) {
    struct Case {
        uint32_t target;
        bool ok;
        uint32_t folded;
    };
    const Case cases[] = {
        {0x80100020, true, 0x80100020}, {0x00100020, true, 0x80100020},  // user segment
        {0xA0100020, true, 0x80100020},                                  // uncached segment
        {0x80700020, true, 0x80100020},                                  // the last 2 MiB mirror
        {0x00300020, true, 0x80100020}, {0x1F800000, false, 0},          // scratchpad, not RAM
        {0x80900020, false, 0},                                          // past the mirrors
        {0x80101000, false, 0},                                          // one past the block
        {0x800FFFFC, false, 0},                                          // below it
    };
    for (const Case& c : cases) {
        TempDir t;
        write_bytes(t / "ovl_1.bin", capture(c.target, 0x80100000, code(4096, 3)));
        const Loaded r = load(t.path().string());
        EXPECT_EQ(r.ok, c.ok) << std::hex << c.target << ": " << r.err;
        if (c.ok) {
            ASSERT_EQ(r.blocks.size(), 1u);
            EXPECT_EQ(r.blocks[0].targets, (u32s{c.folded})) << std::hex << c.target;
        } else {
            EXPECT_EQ(r.err, t / "ovl_1.bin" + ": the target is outside the block");
        }
    }
}

TEST(CaptureFolder, DamagedFilesAreRefused) {
    const auto data = code(4096, 4);
    auto with = [&](size_t at, uint32_t v) {
        auto f = capture(0x80100000, 0x80100000, data);
        put32(f, at, v);
        return f;
    };
    auto cut = [&](size_t n) {
        auto f = capture(0x80100000, 0x80100000, data);
        f.resize(n);
        return f;
    };
    auto wrong_magic = capture(0x80100000, 0x80100000, data);
    wrong_magic[6] = '2';
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* reason;  // "block" or "target"
    };
    const Case cases[] = {
        {"empty file", {}, "block"},
        {"19 bytes", cut(19), "block"},
        {"wrong magic", wrong_magic, "block"},
        {"count larger than the data", with(16, 4100), "block"},
        {"count smaller than the data", with(16, 4092), "block"},
        {"base not word aligned", with(12, 0x80100002), "block"},
        {"count not a multiple of 4", capture(0x80100000, 0x80100000, code(4095, 1)), "block"},
        {"over 1 MiB", capture(0x80000000, 0x80000000, code(0x100004, 1)), "block"},
        {"runs past the end of RAM", capture(0x801FF000, 0x801FF000, code(0x2000, 1)), "block"},
        {"base outside RAM", capture(0x1F800000, 0x1F800000, code(16, 1)), "block"},
        {"base in another segment", capture(0x00100000, 0x00100000, code(16, 1)), "block"},
        {"no data", capture(0x80100000, 0x80100000, {}), "target"},
        {"target one past the end", capture(0x80101000, 0x80100000, data), "target"},
        {"target below the base", capture(0x800FFFFC, 0x80100000, data), "target"},
    };
    for (const Case& c : cases) {
        TempDir t;
        // A good capture first: it is read, then the damaged one ends the load.
        write_bytes(t / "ovl_0.bin", capture(0x80000100, 0x80000100, code(8, 9)));
        write_bytes(t / "ovl_1.bin", c.file);
        const Loaded r = load(t.path().string());
        EXPECT_FALSE(r.ok) << c.what;
        const std::string path = t / "ovl_1.bin";
        EXPECT_EQ(r.err, std::string(c.reason) == "block" ? path + " is not a captured code block"
                                                          : path + ": the target is outside the block")
            << c.what;
        EXPECT_EQ(r.blocks.size(), 1u) << c.what;
    }
}

// A stray 4 GiB file (sparse, so it costs no disk) is refused by its size alone:
// under a 1 GiB address-space limit, reading it first could not even start.
TEST(CaptureFolder, AHugeFileIsRefusedBeforeItIsRead) {
#ifdef KELVARIN_NO_AS_LIMIT
    GTEST_SKIP() << "the sanitizer's shadow memory needs the whole address space";
#else
    TempDir t;
    const std::string path = t / "ovl_big.bin";
    write_bytes(path, capture(0x80100000, 0x80100000, code(16, 1)));
    // Growing the file leaves its header valid, so only the size can give it away.
    std::filesystem::resize_file(path, uint64_t(4) << 30);
    // Runs in the child process that EXPECT_EXIT starts. The hard limit is lowered too and could
    // not be raised again by an ordinary user, so it must not be set in the test process itself.
    auto limited = [&] {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = rlim_t(1) << 30;
        setrlimit(RLIMIT_AS, &limit);
        const Loaded r = load(t.path().string());
        // EXPECT_EXIT matches its pattern against the child's standard error, so the message has
        // to be printed there.
        std::fprintf(stderr, "%s\n", r.err.c_str());
        return r.ok ? 0 : 3;
    };
    // Status 3 means the loader returned an error by itself; running out of memory would end the
    // child in another way.
    EXPECT_EXIT(std::exit(limited()), testing::ExitedWithCode(3), "ovl_big.bin is not a captured code block");
#endif
}

TEST(CaptureFolder, ABlockEndingAtTheEndOfRamIsKept) {
    TempDir t;
    // Both limits are met exactly: 80100000 + 100000 is 80200000, the first address past RAM, and
    // the size is a full 1 MiB. The target is the last word of the block.
    write_bytes(t / "ovl_1.bin", capture(0x801FFFFC, 0x80100000, code(0x100000, 5)));
    const Loaded r = load(t.path().string());
    ASSERT_TRUE(r.ok) << r.err;
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0].bytes.size(), 0x100000u);
}

TEST(CaptureFolder, AFolderThatCannotBeReadIsAnError) {
    TempDir t;
    // A link to itself exists but can never be resolved.
    std::filesystem::create_directory_symlink("loop", t / "loop");
    Loaded r = load(t / "loop");
    EXPECT_FALSE(r.ok);
    // rfind with position 0 tests for a prefix. The rest of the message is the system's own
    // wording and is left open.
    EXPECT_EQ(r.err.rfind("cannot read capture folder " + (t / "loop") + ": ", 0), 0u) << r.err;

    // A capture path that is a link to a folder is followed.
    std::filesystem::create_directories(t / "real");
    write_bytes(t / "real/ovl_1.bin", capture(0x80100000, 0x80100000, code(16, 1)));
    std::filesystem::create_directory_symlink("real", t / "link");
    r = load(t / "link");
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.blocks.size(), 1u);
}

// Run in a child that drops root first, since root reads every folder.
TEST(CaptureFolder, AFolderWithoutReadPermissionIsAnError) {
    TempDir t;
    const std::string caps = t / "caps";
    write_bytes(caps + "/ovl_1.bin", capture(0x80100000, 0x80100000, code(16, 1)));
    // mkdtemp makes the folder for its owner alone. Without this the child, once it is another
    // user, could not even reach caps and would fail for the wrong reason.
    std::filesystem::permissions(t.path(), std::filesystem::perms(0755));
    // Search permission stays but read permission goes, for the owner as well, so the folder can
    // be entered but not listed even when the tests do not run as root.
    std::filesystem::permissions(caps, std::filesystem::perms(0311));
    auto as_user = [&] {
        // The group has to be changed first, because after setuid the process no longer has the
        // right to do it. Status 4 sets a failed switch apart from the expected 3.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 4;
        const Loaded r = load(caps);
        std::fprintf(stderr, "%s\n", r.err.c_str());
        return r.ok ? 0 : 3;
    };
    EXPECT_EXIT(std::exit(as_user()), testing::ExitedWithCode(3),
                "cannot read capture folder .*/caps: Permission denied");
    // Given back so that TempDir can list the folder and remove it when the tests run as an
    // ordinary user.
    std::filesystem::permissions(caps, std::filesystem::perms(0755));
}

}  // namespace
