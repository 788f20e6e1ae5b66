/*
 * Tests load_config, which reads a TOML-style file into a RecompConfig, and resolve_exe_path,
 * which fills in the executable path from the disc's SYSTEM.CNF when the config gives none. The
 * load_config tests write real files into a scratch folder, mostly through load_text, and compare
 * both the resulting record and the exact error text. Larger groups of inputs sit in case tables,
 * and each row gets a new TempDir and a new record, so no row can affect the next. Because
 * messages are compared in full, a change to their wording or line counting in the loader has to
 * be matched here.
 */
#include "recompiler/config.h"

#include <unistd.h>

#include "tests/tools/recomp/tool_util.h"

namespace {

using tooltest::TempDir;
using tooltest::write_file;
using u32s = std::vector<uint32_t>;

// Outcome of one load. The record is kept even when ok is false, because a failed load still holds
// the settings read before the error.
struct Loaded {
    bool ok;
    RecompConfig cfg;
    std::string err;
};

// Writes the text as a config file and loads it into a default record. The name may contain
// folders, which matters because relative paths in a config are resolved against the folder that
// holds it.
Loaded load_text(const TempDir& dir, const std::string& text, const std::string& name = "config.toml") {
    const std::string path = dir / name;
    write_file(path, text);
    Loaded r;
    r.ok = load_config(path, r.cfg, r.err);
    return r;
}

TEST(Config, ReadsEveryKeyThroughCommentsCrLfAndMultiLineLists) {
    TempDir dir;
    const Loaded r = load_text(dir,
                               "# a game\r\n"
                               "\r\n"
                               "[game]\r\n"
                               "name = \"A#1\"   # note\r\n"
                               "extracted_dir = \"disc\"\r\n"
                               "executable = \"GAME/MAIN.EXE\"\r\n"
                               "  [ output ]  \r\n"
                               "dir = \"out/\"\r\n"
                               "[functions]\n"
                               "entries = [16,   # first\n"
                               "           0x20, 010 ]\n"
                               "skip = [0X80010000]\n"
                               "[patches]\n"
                               "code = [0x80010000, 0, 0x80010004, 0xFFFFFFFF]\n");
    // Stops here on failure, since the field checks below would only repeat the same problem.
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.cfg.name, "A#1");
    EXPECT_EQ(r.cfg.extracted_dir, (dir.path() / "disc").string());
    EXPECT_EQ(r.cfg.exe_path, (dir.path() / "disc/GAME/MAIN.EXE").string());
    // Normalising a path keeps a trailing slash, so "out/" does not become "out".
    EXPECT_EQ(r.cfg.output_dir, (dir.path() / "out/").string());
    // One list mixes three notations: 16 is decimal, 0x20 is 32, and the leading zero makes 010
    // octal, hence 8.
    EXPECT_EQ(r.cfg.entries, (u32s{16, 32, 8}));
    EXPECT_EQ(r.cfg.skip, (u32s{0x80010000}));
    EXPECT_EQ(r.cfg.code_patches, (u32s{0x80010000, 0, 0x80010004, 0xFFFFFFFF}));
}

TEST(Config, ListItems) {
    struct Case {
        const char* value;
        bool ok;
        u32s want;
    };
    // The rows fix the number rules. Empty items are skipped, so "[1,,2]" gives 1 and 2. A leading
    // zero means octal, so "[08]" fails on the digit 8. Values must fit 32 bits: 4294967295 is
    // accepted, while 4294967296 and 0x1FFFFFFFF are refused rather than cut down to their low
    // bits.
    const Case cases[] = {
        {"[0x10]", true, {16}},
        {"[010]", true, {8}},
        {"[1,,2]", true, {1, 2}},
        {"[]", true, {}},
        {"[ ]", true, {}},
        {"[ , ]", true, {}},
        {"[4294967295]", true, {0xFFFFFFFF}},
        {"[08]", false, {}},
        {"[4294967296]", false, {}},
        {"[0x1FFFFFFFF]", false, {}},
        {"[99999999999999999999999]", false, {}},
        {"[-1]", false, {}},
        {"[12abc]", false, {}},
        {"[0x]", false, {}},
        {"[1 2]", false, {}},
        {"[x]", false, {}},
        {"5", false, {}},
        {"[5", false, {}},
        {"\"[5]\"", false, {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const Loaded r = load_text(dir, std::string("[functions]\nentries = [7]\nentries = ") + c.value + "\n");
        EXPECT_EQ(r.ok, c.ok) << c.value << ": " << r.err;
        if (c.ok) {
            // A repeated list replaces the earlier one rather than extending it.
            EXPECT_EQ(r.cfg.entries, c.want) << c.value;
        } else {
            EXPECT_EQ(r.err, dir / "config.toml" + ":3: bad value for 'functions.entries': " + c.value);
        }
    }
}

TEST(Config, StringValues) {
    struct Case {
        const char* line;
        bool ok;
        const char* want;
    };
    // A value needs an opening and a closing double quote, and a lone quote cannot serve as both.
    // Everything between them is taken literally, so the backslash and n of the third row stay two
    // characters.
    const Case cases[] = {
        {"name = \"\"", true, ""},
        {"name = \"say \"hi\"\"", true, "say \"hi\""},  // no escapes: inner quotes stay
        {"name = \"a\\n\"", true, "a\\n"},
        {"name = 'x'", false, nullptr},
        {"name = \"", false, nullptr},
        {"name = x", false, nullptr},
        {"name =", false, nullptr},
        {"name = [1]", false, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The name is set once beforehand, so the empty string in the first row passes only if it
        // really overwrites "first".
        const Loaded r = load_text(dir, std::string("[game]\nname = \"first\"\n") + c.line + "\n");
        EXPECT_EQ(r.ok, c.ok) << c.line << ": " << r.err;
        if (c.ok) {
            EXPECT_EQ(r.cfg.name, c.want) << c.line;
        }
    }
}

TEST(Config, ErrorsNameTheFileAndLine) {
    struct Case {
        const char* text;
        const char* err;  // after "<path>:"
    };
    const Case cases[] = {
        {"entries = [1]\n", "1: unknown setting '.entries'"},
        {"[game]\nexe = \"x\"\n", "2: unknown setting 'game.exe'"},
        {"[functions]\n\n  just words  \n", "3: expected key = value"},
        // The quote is never closed, so the '#' stays in the value.
        {"[game]\nname = \"A#1 # note\n", "2: bad value for 'game.name': \"A#1 # note"},
        // Joined lines count: the error is on the line after the two-line list.
        {"[functions]\nentries = [16,\n 32 ]\nbogus\n", "4: expected key = value"},
        // A list left open runs to the end of the file.
        {"[functions]\nentries = [1, # c\n2\n\n", "4: bad value for 'functions.entries': [1, 2 "},
        {"[functions]\nskip = [1, 2 # ]\n", "2: bad value for 'functions.skip': [1, 2"},
        {"[patches]\ncode = [1]\n[game]\nname = 1\n", "4: bad value for 'game.name': 1"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const Loaded r = load_text(dir, c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.err, dir / "config.toml" + ":" + c.err) << c.text;
    }
}

TEST(Config, AnErrorKeepsWhatWasParsedBeforeIt) {
    TempDir dir;
    const Loaded r = load_text(dir, "[game]\nname = \"kept\"\n[functions]\nentries = [1]\nskip = [x]\nentries = [2]\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cfg.name, "kept");
    EXPECT_EQ(r.cfg.entries, (u32s{1}));
}

TEST(Config, MissingFileLeavesTheRecordUntouched) {
    TempDir dir;
    RecompConfig cfg;
    // Filled with non-default values so that any write by a failed load would show.
    cfg.name = "before";
    cfg.entries = {1, 2};
    std::string err;
    EXPECT_FALSE(load_config(dir / "none.toml", cfg, err));
    EXPECT_EQ(err, "cannot open config " + (dir / "none.toml"));
    EXPECT_EQ(cfg.name, "before");
    EXPECT_EQ(cfg.entries, (u32s{1, 2}));

    // A folder, or anything else that is no file, is no configuration: it must
    // not read as an empty one.
    std::filesystem::create_directories(dir / "folder.toml");
    EXPECT_FALSE(load_config(dir / "folder.toml", cfg, err));
    EXPECT_EQ(err, "cannot open config " + (dir / "folder.toml") + ": is a folder");
    EXPECT_FALSE(load_config("/dev/null", cfg, err));
    EXPECT_EQ(err, "cannot open config /dev/null: is not a regular file");
    EXPECT_EQ(cfg.name, "before");

    // A successful load starts from an empty record.
    write_file(dir / "c.toml", "[game]\nextracted_dir = \"d\"\n");
    ASSERT_TRUE(load_config(dir / "c.toml", cfg, err)) << err;
    // The old name and entries must be gone although the new file mentions neither; otherwise
    // settings from one config would leak into the next.
    EXPECT_EQ(cfg.name, "");
    EXPECT_TRUE(cfg.entries.empty());
}

TEST(Config, PathsAreJoinedToTheConfigFolderAndNormalised) {
    struct Case {
        const char* file;  // relative to the scratch folder
        const char* text;
        const char* extracted;  // relative to the scratch folder, or absolute
        const char* exe;
        const char* output;
    };
    // In the first row "../../disc" climbs from games/sr1 to the scratch folder and gives "disc",
    // while "./gen/../src" shrinks to "src" beside the config. Paths that start with a slash are
    // not joined to the config's folder.
    const Case cases[] = {
        {"games/sr1/config.toml",
         "[game]\nextracted_dir = \"../../disc\"\nexecutable = \"GAME/MAIN.EXE\"\n[output]\ndir = \"./gen/../src\"\n",
         "disc", "disc/GAME/MAIN.EXE", "games/sr1/src"},
        // The executable may come before the folder it lives in.
        {"games/sr1/config.toml", "[game]\nexecutable = \"GAME/./MAIN.EXE\"\nextracted_dir = \"../../disc\"\n", "disc",
         "disc/GAME/MAIN.EXE", ""},
        {"c.toml", "[game]\nextracted_dir = \"/abs/disc\"\nexecutable = \"X.EXE\"\n[output]\ndir = \"/abs/out\"\n",
         "/abs/disc", "/abs/disc/X.EXE", "/abs/out"},
        // Without game.extracted_dir the executable is relative to the current
        // folder, not to the config's ('=' marks a path taken as it stands).
        {"c.toml", "[game]\nexecutable = \"X.EXE\"\n", "", "=X.EXE", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const Loaded r = load_text(dir, c.text, c.file);
        ASSERT_TRUE(r.ok) << r.err;
        // Turns a table entry into the expected string. An empty entry must stay empty, since
        // joining it would yield the scratch folder instead of an unset path.
        auto rel = [&](const char* p) -> std::string {
            if (*p == '/') return p;
            if (*p == '=') return p + 1;
            if (!*p) return "";
            return (dir.path() / p).string();
        };
        EXPECT_EQ(r.cfg.extracted_dir, rel(c.extracted)) << c.text;
        EXPECT_EQ(r.cfg.exe_path, rel(c.exe)) << c.text;
        EXPECT_EQ(r.cfg.output_dir, rel(c.output)) << c.text;
    }
}

TEST(Config, AConfigNamedWithoutAFolderGivesPathsRelativeToTheCurrentFolder) {
    TempDir dir;
    write_file(dir / "config.toml",
               "[game]\nextracted_dir = \"./disc/\"\nexecutable = \"A.EXE\"\n[output]\ndir = \"out\"\n");
    const auto old = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back before any assertion can
    // leave the test; otherwise later tests would run from the scratch folder.
    std::filesystem::current_path(dir.path());
    RecompConfig cfg;
    std::string err;
    const bool ok = load_config("config.toml", cfg, err);
    std::filesystem::current_path(old);
    ASSERT_TRUE(ok) << err;
    // The leading "./" is dropped and the trailing slash kept, and joining the executable to it
    // adds no second slash.
    EXPECT_EQ(cfg.extracted_dir, "disc/");
    EXPECT_EQ(cfg.exe_path, "disc/A.EXE");
    EXPECT_EQ(cfg.output_dir, "out");
}

TEST(ResolveExePath, FindsTheBootExecutableInSystemCnf) {
    struct Case {
        const char* cnf;    // nullptr: no SYSTEM.CNF; "/": a folder of that name
        const char* exe;    // relative to the disc folder; nullptr: a failure
        std::string error;  // after the SYSTEM.CNF path
    };
    const std::string hint = "; set game.executable in the config";
    // For the first row the device prefix, the leading backslash and the ";1" version are removed
    // and the other backslashes become slashes, giving "GAME/MAIN.EXE". The second row shows that
    // the key may be lower case, with no spaces, leading backslash, version or final newline.
    const Case cases[] = {
        {"BOOT = cdrom:\\GAME\\MAIN.EXE;1\r\nTCB = 4\r\n", "GAME/MAIN.EXE", ""},
        {"boot=cdrom:MAIN.EXE", "MAIN.EXE", ""},
        {"TCB = 4\nEVENT = 10\nSTACK = 801FFF00\n", nullptr, " has no BOOT line" + hint},
        // A boot path must not lead out of the extracted folder, and the
        // message says it was refused and why.
        {"BOOT = cdrom:\\..\\..\\outside.exe;1\n", nullptr,
         " names the boot path \"../../outside.exe\", which is refused: a \".\" or \"..\" part could lead "
         "outside the disc" +
             hint},
        {"BOOT = cdrom:\\GAME\\.\\MAIN.EXE;1\n", nullptr,
         " names the boot path \"GAME/./MAIN.EXE\", which is refused: a \".\" or \"..\" part could lead "
         "outside the disc" +
             hint},
        {"BOOT = cdrom:\\;1\n", nullptr, " names no boot executable on its BOOT line" + hint},
        // A disc may hold a folder of that name: no crash, and no advice to
        // extract again, which would make the same folder.
        {"/", nullptr, ": is a folder" + hint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cnf);
        TempDir dir;
        const std::string disc = dir / "disc";
        std::filesystem::create_directories(disc);
        if (std::string(c.cnf) == "/")
            std::filesystem::create_directories(disc + "/SYSTEM.CNF/inside");
        else
            write_file(disc + "/SYSTEM.CNF", c.cnf);
        RecompConfig cfg;
        cfg.extracted_dir = disc;
        std::string err;
        EXPECT_EQ(resolve_exe_path(cfg, err), c.exe != nullptr);
        if (c.exe) {
            EXPECT_EQ(cfg.exe_path, disc + "/" + c.exe);
        } else {
            // A refused or missing boot path must leave the executable unset, not half filled.
            EXPECT_EQ(cfg.exe_path, "");
            const std::string cnf = disc + "/SYSTEM.CNF";
            // A folder in place of the file is reported as "cannot read" plus the path; the other
            // failures start with the path itself.
            EXPECT_EQ(err, (std::string(c.cnf) == "/" ? "cannot read " + cnf : cnf) + c.error);
        }
    }
    // Here the disc folder was never created. This is the case whose message advises running the
    // extraction, and it repeats the configured folder in the command.
    TempDir dir;
    RecompConfig cfg;
    cfg.extracted_dir = dir / "disc";
    std::string err;
    EXPECT_FALSE(resolve_exe_path(cfg, err));
    EXPECT_EQ(err, "cannot read " + (dir / "disc") + "/SYSTEM.CNF - run `kelvarin-recomp extract <your disc> " +
                       (dir / "disc") + "` first");
}

// The folder does not exist, so success shows that SYSTEM.CNF is not needed once a path is set,
// and that the path's existence is not checked here.
TEST(ResolveExePath, AnExecutableAlreadySetIsKept) {
    RecompConfig cfg;
    cfg.extracted_dir = "/nonexistent/disc";
    cfg.exe_path = "/nonexistent/disc/A.EXE";
    std::string err;
    EXPECT_TRUE(resolve_exe_path(cfg, err));
    EXPECT_EQ(cfg.exe_path, "/nonexistent/disc/A.EXE");
}

}  // namespace
