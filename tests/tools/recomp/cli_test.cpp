// The kelvarin-recomp program itself: every message and exit status of its
// command line, run as a child process on real files.
#include <sys/stat.h>
#include <sys/wait.h>

#include <regex>

#include "recompiler/emit.h"
#include "recompiler/recompile.h"
#include "tests/tools/recomp/tool_util.h"

namespace {

namespace fs = std::filesystem;
using tooltest::put32;
using tooltest::read_file;
using tooltest::TempDir;
using tooltest::write_bytes;
using tooltest::write_file;

// tool() changes folder before it starts the program, so a relative path here would be looked up
// in the test's folder.
const std::string kTool = std::string(KELVARIN_PROGRAM_DIR) + "/kelvarin-recomp";
const std::string kGame = std::string(KELVARIN_GUEST_DIR) + "/tool_overlay.exe";

// Compared byte for byte with the program's standard error, so a change to the usage text has to
// be made here as well.
const char kUsage[] =
    "usage:\n"
    "  kelvarin-recomp extract <disc.cue|disc.bin|disc.iso> <out-dir>\n"
    "  kelvarin-recomp recompile <config.toml> [--captures <dir>]\n"
    "  kelvarin-recomp recompile --exe <file> --out <dir> [--entry 0xADDRESS]...\n";

using test_common::quote;

// status is the exit status, or -1 if the command did not exit normally.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool with the given arguments in the folder cwd.
Result tool(const std::vector<std::string>& args, const fs::path& cwd) {
    // With && the program does not start if the folder cannot be entered. Each argument is quoted,
    // so an empty one reaches the program as an empty argument instead of vanishing.
    std::string cmd = "cd " + quote(cwd.string()) + " && " + quote(kTool);
    for (const std::string& a : args) cmd += " " + quote(a);
    const std::string out = (cwd / ".stdout").string(), err = (cwd / ".stderr").string();
    cmd += " >" + quote(out) + " 2>" + quote(err);
    const int raw = std::system(cmd.c_str());
    // Both files must be read before they are removed below. A program killed by a signal gives -1
    // or a shell status above 128, so a crash cannot pass for the 0, 1 or 2 that the tests expect.
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
    // Removed so that the folder holds only what the test and the program put there.
    fs::remove(out);
    fs::remove(err);
    return r;
}

using tooltest::capture_file;

// jr ra; li v0, 1: one small function.
const std::vector<uint8_t> kTinyCode = {0x08, 0x00, 0xE0, 0x03, 0x01, 0x00, 0x02, 0x24};

// Each test gets its own folder, which is also the program's working folder. Tests create files
// through t / "name", a full path, but mostly pass the bare name to the program, so its messages
// can be compared without knowing where the temporary folder is.
class Cli : public testing::Test {
protected:
    TempDir t;
    fs::path dir() const { return t.path(); }
};

TEST_F(Cli, ArgumentsThatFitNoFormPrintTheUsage) {
    write_file(t / "game.toml", "[game]\nexecutable = \"x\"\n");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"recompile"},
        {"extract"},
        {"extract", "disc.iso"},
        {"extract", "disc.iso", "out", "more"},
        {"unpack", "disc.iso", "out"},
        {"--exe", "x", "--out", "y"},
        {"recompile", "game.toml", "extra"},
        {"recompile", "game.toml", "--out", "dir"},
        {"recompile", "game.toml", "--captures"},
        {"recompile", "game.toml", "--captures", "caps", "more"},
        {"recompile", "game.toml", "--Captures", "caps"},
        {"recompile", "--exe", "game.exe"},
        {"recompile", "--out", "dir"},
        {"recompile", "--exe", "game.exe", "--out"},
        {"recompile", "--exe", "game.exe", "--out", "dir", "--entry"},
        {"recompile", "--exe", "game.exe", "--out", "dir", "--skip", "1"},
        {"recompile", "--EXE", "game.exe", "--out", "dir"},
        {"recompile", "--captures", "caps", "--exe", "game.exe", "--out", "dir"},
        {"recompile", "--exe", "", "--out", "dir"},
        {"--help", "extract"},
        {"-help"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        const Result r = tool(args, dir());
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.err, kUsage) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
    EXPECT_EQ(sizeof kUsage - 1, 209u);
    EXPECT_FALSE(fs::exists(t / "dir"));
}

TEST_F(Cli, HelpPrintsTheUsageAsAnAnswer) {
    for (const char* help : {"--help", "-h"}) {
        const Result r = tool({help}, dir());
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out, kUsage) << help;
        EXPECT_EQ(r.err, "") << help;
    }
}

TEST_F(Cli, BadEntryAddressesStopAtOnce) {
    // These cover a value over 32 bits, trailing letters, no digits at all, a sign, a bare prefix
    // and a number too long even for 64 bits. The sign matters because the C conversion functions
    // accept "-1" and wrap it to a large value.
    for (const std::string value : {"0x1FFFFFFFF", "12abc", "x", "", "-1", "0x", "99999999999999999999999"}) {
        // The bad value is reported when reached, before the missing --out and
        // the unknown option after it are looked at.
        const Result r = tool({"recompile", "--exe", kGame, "--entry", value, "--bogus", "1", "--out"}, dir());
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_EQ(r.err, "recompile: bad address " + value + "\n");
        EXPECT_EQ(r.out, "");
    }
    // An unknown option before it wins.
    const Result r = tool({"recompile", "--bogus", "1", "--entry", "x"}, dir());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, kUsage);
}

TEST_F(Cli, OptionFormRecompilesWithEntriesInAnyNotation) {
    const Result hex = tool({"recompile", "--entry", "0x80010270", "--out", "a", "--exe", kGame}, dir());
    ASSERT_EQ(hex.status, 0) << hex.err;
    EXPECT_EQ(hex.err, "");
    const std::regex line("Recompiled " + kGame + ": [0-9]+ functions, entry 80010000 -> a\n");
    EXPECT_TRUE(std::regex_match(hex.out, line)) << hex.out;
    const Result dec = tool({"recompile", "--exe", kGame, "--out", "b", "--entry", "2147549808"}, dir());
    ASSERT_EQ(dec.status, 0) << dec.err;
    const Result oct =
        tool({"recompile", "--exe", "x", "--exe", kGame, "--out", "c", "--entry", "020000201160"}, dir());
    ASSERT_EQ(oct.status, 0) << oct.err;
    EXPECT_EQ(std::system(("diff -r " + quote(t / "a") + " " + quote(t / "b")).c_str()), 0);
    EXPECT_EQ(std::system(("diff -r " + quote(t / "a") + " " + quote(t / "c")).c_str()), 0);
    EXPECT_TRUE(fs::exists(t / "a/recomp_funcs.c"));
    EXPECT_TRUE(fs::exists(t / "a/recomp_code_000.c"));
}

TEST_F(Cli, ExecutableFailures) {
    // One byte less than the 2048-byte header, the longest file that the size check refuses.
    write_bytes(t / "short.exe", std::vector<uint8_t>(2047, 0));
    // Exactly the header size, so the size check passes and the missing signature is what is
    // reported.
    std::vector<uint8_t> unsigned_exe(2048, 0);
    write_bytes(t / "nosig.exe", unsigned_exe);
    struct Case {
        std::string exe;
        std::string err;
    };
    const Case cases[] = {
        {"missing.exe", "recompile: missing.exe: cannot open missing.exe\n"},
        {"short.exe", "recompile: short.exe: file is smaller than a PS-X EXE header\n"},
        {"nosig.exe", "recompile: nosig.exe: missing \"PS-X EXE\" signature\n"},
    };
    for (const Case& c : cases) {
        const Result r = tool({"recompile", "--exe", c.exe, "--out", "out"}, dir());
        EXPECT_EQ(r.status, 1) << c.exe;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // The executable is checked before the output folder is made, so a failed run leaves nothing
    // behind.
    EXPECT_FALSE(fs::exists(t / "out"));
}

TEST_F(Cli, ConfigurationFailures) {
    fs::create_directories(t / "disc");
    fs::copy_file(kGame, t / "disc/MAIN.EXE");
    write_file(t / "nocnf.toml", "[game]\nextracted_dir = \"empty\"\n");
    write_file(t / "noboot.toml", "[game]\nextracted_dir = \"boot\"\n[output]\ndir = \"out\"\n");
    write_file(t / "boot/SYSTEM.CNF", "TCB = 4\n");
    write_file(t / "noout.toml", "[game]\nextracted_dir = \"disc\"\nexecutable = \"MAIN.EXE\"\n");
    write_file(t / "typo.toml", "[game]\nexecutable = \"MAIN.EXE\"\n[output]\ndirectory = \"out\"\n");
    write_file(t / "noexe.toml",
               "[game]\nextracted_dir = \"disc\"\nexecutable = \"GONE.EXE\"\n[output]\ndir = \"out\"\n");
    write_file(t / "odd.toml",
               "[game]\nextracted_dir = \"disc\"\nexecutable = \"MAIN.EXE\"\n[output]\ndir = \"out\"\n"
               "[patches]\ncode = [0x80010000, 0, 0x80010004]\n");
    write_file(t / "outside.toml",
               "[game]\nextracted_dir = \"disc\"\nexecutable = \"MAIN.EXE\"\n[output]\ndir = \"out\"\n"
               "[patches]\ncode = [0x80010000, 0, 0x8000FFFC, 0]\n");
    write_file(t / "blocked.toml",
               "[game]\nextracted_dir = \"disc\"\nexecutable = \"MAIN.EXE\"\n[output]\ndir = \"file\"\n");
    write_file(t / "file", "not a folder");
    write_file(t / "refused.toml", "[game]\nextracted_dir = \"refused\"\n[output]\ndir = \"out\"\n");
    write_file(t / "refused/SYSTEM.CNF", "BOOT = cdrom:\\..\\MAIN.EXE;1\n");
    write_file(t / "exedir.toml",
               "[game]\nextracted_dir = \"disc\"\nexecutable = \"FOLDER.EXE\"\n[output]\ndir = \"out\"\n");
    fs::create_directories(t / "disc/FOLDER.EXE");
    fs::create_directories(t / "folder.toml");
    struct Case {
        std::vector<std::string> args;
        std::string err;  // a regular expression
    };
    const Case cases[] = {
        {{"recompile", "none.toml"}, "recompile: cannot open config none\\.toml\n"},
        // A folder given as the configuration does not read as an empty one.
        {{"recompile", "folder.toml"}, "recompile: cannot open config folder\\.toml: is a folder\n"},
        {{"recompile", "refused.toml"},
         "recompile: refused/SYSTEM\\.CNF names the boot path \"\\.\\./MAIN\\.EXE\", which is refused: a \"\\.\" "
         "or \"\\.\\.\" part could lead outside the disc; set game\\.executable in the config\n"},
        {{"recompile", "exedir.toml"}, "recompile: disc/FOLDER\\.EXE: cannot read disc/FOLDER\\.EXE: is a folder\n"},
        {{"recompile", "typo.toml"}, "recompile: typo\\.toml:4: unknown setting 'output\\.directory'\n"},
        // SYSTEM.CNF is looked for before the output folder is checked.
        {{"recompile", "nocnf.toml"},
         "recompile: cannot read empty/SYSTEM\\.CNF - run `kelvarin-recomp extract <your disc> empty` first\n"},
        {{"recompile", "noboot.toml"},
         "recompile: boot/SYSTEM\\.CNF has no BOOT line; set game\\.executable in the config\n"},
        {{"recompile", "noout.toml"}, "recompile: noout\\.toml does not set output\\.dir\n"},
        {{"recompile", "./noout.toml", "--captures", "caps"},
         "recompile: \\./noout\\.toml does not set output\\.dir\n"},
        {{"recompile", "noexe.toml"}, "recompile: disc/GONE\\.EXE: cannot open disc/GONE\\.EXE\n"},
        {{"recompile", "odd.toml"}, "recompile: code patches must be pairs of address and word\n"},
        {{"recompile", "outside.toml"}, "recompile: code patch address 8000FFFC is outside the executable\n"},
        {{"recompile", "blocked.toml"}, "recompile: cannot create file: .+\n"},
    };
    for (const Case& c : cases) {
        const Result r = tool(c.args, dir());
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args[1];
    }
    EXPECT_FALSE(fs::exists(t / "out"));
}

// A disc whose root holds a folder named SYSTEM.CNF, made by genisoimage,
// extracted and then recompiled: the reading of SYSTEM.CNF fails with its
// reason, and the tool does not crash.
TEST_F(Cli, AFolderNamedSystemCnfOnTheDiscIsAFailureNotACrash) {
    // Creating the note also creates its parent, which is how SYSTEM.CNF becomes a folder.
    write_file(t / "root/SYSTEM.CNF/NOTES.TXT", "a folder, not the boot file\n");
    fs::copy_file(kGame, t / "root/MAIN.EXE");
    ASSERT_EQ(std::system(test_common::iso_command(t / "root", t / "odd.iso").c_str()), 0);
    const Result x = tool({"extract", "odd.iso", "disc"}, dir());
    ASSERT_EQ(x.status, 0) << x.err;
    // Extraction has to succeed and keep the folder as it is, otherwise the recompile below would
    // not meet the case under test.
    ASSERT_TRUE(fs::is_directory(t / "disc/SYSTEM.CNF"));
    // No executable is set, which forces the program to look for the boot path in SYSTEM.CNF.
    write_file(t / "game.toml", "[game]\nextracted_dir = \"disc\"\n[output]\ndir = \"out\"\n");
    const Result r = tool({"recompile", "game.toml"}, dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "recompile: cannot read disc/SYSTEM.CNF: is a folder; set game.executable in the config\n");
    EXPECT_EQ(r.out, "");
}

// "--out ." may name a folder of the user's: only sub-folders that hold a
// generated tree are removed as stale blocks.
TEST_F(Cli, RecompilingIntoTheCurrentFolderKeepsTheUsersOwnFolders) {
    // Has the "ovl_" prefix of a block folder but no generated header, so the name alone must not
    // be enough to remove it.
    write_file(t / "ovl_photos/holiday.txt", "mine\n");
    // A recomp.h that begins with the generator's banner marks the folder as its own output. No
    // block of this run has that name, so the folder is stale and goes.
    write_file(t / "ovl_old/recomp.h", std::string(kGeneratedBanner) + "#ifndef KELVARIN_RECOMP_H\n");
    const Result r = tool({"recompile", "--exe", kGame, "--out", "."}, dir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(t / "ovl_photos/holiday.txt"), "mine\n");
    EXPECT_FALSE(fs::exists(t / "ovl_old"));
    EXPECT_TRUE(fs::exists(t / "recomp_funcs.c"));
}

TEST_F(Cli, ConfigurationFormReportsPatchesAndBlocks) {
    fs::create_directories(t / "disc");
    fs::copy_file(kGame, t / "disc/MAIN.EXE");
    write_file(t / "disc/SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\n");
    write_file(t / "plain.toml", "[game]\nextracted_dir = \"disc\"\n[output]\ndir = \"gen/../out\"\n");
    write_file(t / "patched.toml",
               "[game]\nextracted_dir = \"disc\"\n[output]\ndir = \"out\"\n"
               "[patches]\ncode = [0x80010274, 0x24020002, 0x80010000, 0x27BDFFE8]\n");
    fs::create_directories(t / "nocaps");
    write_file(t / "nocaps/notes.txt", "no captures here\n");
    write_bytes(t / "caps/ovl_80100000.bin", capture_file(0x80100000, 0x80100000, kTinyCode));

    const std::string first = "Recompiled disc/MAIN\\.EXE: [0-9]+ functions, entry 80010000 -> out\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;  // a regular expression
    };
    const Case cases[] = {
        {{"recompile", "plain.toml"}, first},
        {{"recompile", "plain.toml", "--captures", "nocaps"}, first},
        {{"recompile", "patched.toml"}, "Applied 2 code patches\n" + first},
        {{"recompile", "patched.toml", "--captures", "caps"},
         "Applied 2 code patches\n" + first + "Recompiled 1 captured code blocks: 1 functions\n"},
        // With no captures any more, the block's folder goes.
        {{"recompile", "plain.toml"}, first},
    };
    for (const Case& c : cases) {
        const Result r = tool(c.args, dir());
        EXPECT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << c.args[1] << ": " << r.out;
        const CodeBlock block{0x80100000, kTinyCode, {0x80100000}};
        EXPECT_EQ(fs::exists(t / ("out/" + block_name(block) + "/recomp_funcs.c")),
                  c.args.size() == 4 && c.args[3] == "caps");
    }
}

TEST_F(Cli, CaptureFailures) {
    fs::create_directories(t / "disc");
    fs::copy_file(kGame, t / "disc/MAIN.EXE");
    write_file(t / "game.toml",
               "[game]\nextracted_dir = \"disc\"\nexecutable = \"MAIN.EXE\"\n[output]\ndir = \"out\"\n");
    write_bytes(t / "bad/ovl_1.bin", std::vector<uint8_t>(19, 0));
    write_bytes(t / "outside/ovl_1.bin", capture_file(0x80100008, 0x80100000, kTinyCode));
    // Two blocks whose names collide: bases 4 apart, first bytes 0 and 4,
    // give one hash after the first byte and the same bytes after it.
    std::vector<uint8_t> a = kTinyCode, b = kTinyCode;
    a[0] = 0x00;
    b[0] = 0x04;
    write_bytes(t / "collide/ovl_1.bin", capture_file(0x80100000, 0x80100000, a));
    write_bytes(t / "collide/ovl_2.bin", capture_file(0x80100004, 0x80100004, b));
    const std::string name = block_name(CodeBlock{0x80100000, a, {0x80100000}});
    ASSERT_EQ(name, block_name(CodeBlock{0x80100004, b, {0x80100004}}));
    struct Case {
        std::string caps;
        std::string err;
    };
    const Case cases[] = {
        {"bad", "recompile: bad/ovl_1.bin is not a captured code block\n"},
        {"outside", "recompile: outside/ovl_1.bin: the target is outside the block\n"},
        {"collide", "recompile: captured code blocks at 80100000 and 80100004 have the same name " + name + "\n"},
    };
    for (const Case& c : cases) {
        const Result r = tool({"recompile", "game.toml", "--captures", c.caps}, dir());
        EXPECT_EQ(r.status, 1) << c.caps;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(t / "out"));
}

// A capture folder named on the command line that is not there (or is a
// file) is an error: building without it would drop the block code made
// earlier from the tree.
TEST_F(Cli, ANamedCaptureFolderMustBeAFolder) {
    fs::create_directories(t / "disc");
    fs::copy_file(kGame, t / "disc/MAIN.EXE");
    write_file(t / "game.toml",
               "[game]\nextracted_dir = \"disc\"\nexecutable = \"MAIN.EXE\"\n[output]\ndir = \"out\"\n");
    write_bytes(t / "caps/ovl_80100000.bin", capture_file(0x80100000, 0x80100000, kTinyCode));
    write_file(t / "a-file", "not a folder\n");
    ASSERT_EQ(tool({"recompile", "game.toml", "--captures", "caps"}, dir()).status, 0);
    const fs::path block = t / ("out/" + block_name(CodeBlock{0x80100000, kTinyCode, {0x80100000}}));
    ASSERT_TRUE(fs::exists(block / "recomp_funcs.c"));
    struct Case {
        const char* caps;
        std::string err;
    };
    const Case cases[] = {
        {"missing", "recompile: cannot read capture folder missing: No such file or directory\n"},
        {"a-file", "recompile: cannot read capture folder a-file: it is not a folder\n"},
        {"a-file/inside", "recompile: cannot read capture folder a-file/inside: Not a directory\n"},
    };
    for (const Case& c : cases) {
        const Result r = tool({"recompile", "game.toml", "--captures", c.caps}, dir());
        EXPECT_EQ(r.status, 1) << c.caps;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(fs::exists(block / "recomp_funcs.c")) << c.caps << ": the earlier block code stays";
    }
}

// The header is small enough to sit in the stream's buffer, so the disk being
// full shows only when the file is closed.
TEST_F(Cli, AFullDiskFailsTheRecompile) {
    fs::create_directories(t / "out");
    // The link opens like an ordinary file, but the device behind it has no room for any data. The
    // folder is made beforehand to hold the link, and the program has to write through the link
    // for the failure to appear.
    fs::create_symlink("/dev/full", t / "out/recomp.h");
    const Result r = tool({"recompile", "--exe", kGame, "--out", "out"}, dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "recompile: cannot write out/recomp.h\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(Cli, ExtractPassesItsStatusThrough) {
    fs::create_directories(t / "src");
    write_file(t / "src/SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\n");
    fs::copy_file(kGame, t / "src/MAIN.EXE");
    // The names in src are short and in upper case, so they survive the plain ISO 9660 naming and
    // the trees can be compared below.
    ASSERT_EQ(std::system(("genisoimage -quiet -o " + quote(t / "game.iso") + " " + quote(t / "src")).c_str()), 0);
    Result r = tool({"extract", "game.iso", "disc"}, dir());
    EXPECT_EQ(r.status, 0) << r.err;
    // Two files are counted, and the boot executable is named without its device prefix and
    // version suffix.
    EXPECT_EQ(r.out, "Extracted 2 files to disc\nBoot executable: MAIN.EXE\n");
    EXPECT_EQ(r.err, "");
    // Compares names as well as contents, so a version suffix left on an extracted file would also
    // show.
    EXPECT_EQ(std::system(("diff -r " + quote(t / "src") + " " + quote(t / "disc")).c_str()), 0);

    // The output folder already exists from the first run, so the missing input is the only thing
    // that can fail here.
    r = tool({"extract", "nothing.cue", "disc"}, dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "extract: cannot open nothing.cue\n");
    EXPECT_EQ(r.out, "");
}

// A FIFO, as the disc or as a cue sheet's image file, would hang the open for
// ever: it is refused at once.
TEST_F(Cli, ExtractRefusesAFifoAtOnce) {
    ASSERT_EQ(mkfifo((t / "fifo.bin").c_str(), 0600), 0);
    write_file(t / "sheet.cue", "FILE \"fifo.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    struct Case {
        const char* disc;
        std::string err;
    };
    const Case cases[] = {
        {"fifo.bin", "extract: cannot open fifo.bin: is not a regular file\n"},
        {"sheet.cue", "extract: cannot open fifo.bin: is not a regular file\n"},
    };
    for (const Case& c : cases) {
        // The time limit only keeps a hang from stopping the suite; it ends with 124.
        const std::string cmd = "cd " + quote(dir()) + " && timeout 30 " + quote(kTool) + " extract " + c.disc +
                                " out >/dev/null 2>" + quote(t / "err");
        const int raw = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << c.disc << " " << raw;
        EXPECT_EQ(read_file(t / "err"), c.err) << c.disc;
        EXPECT_FALSE(fs::exists(t / "out")) << c.disc;
    }
}

}  // namespace
