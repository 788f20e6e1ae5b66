// The launcher through the real kelvarin: disc choice and identification, the
// game process's command line and environment, the restart loop and every
// failure, with a stand-in compiler and a stand-in game plugin whose init
// records how it was started and ends the game process as told.
#include <regex>

#include "player_fixture.h"
#include "tests/common/disc_fixture.h"

namespace {

using namespace player_test;

TEST_F(Launcher, IdentifiesTheGameAndStartsItselfAsTheGameProcess) {
    struct Case {
        std::string boot, title, id;
    };
    const Case cases[] = {
        {"game_001.01", "Scrap Rally", "sr1"},  // the match ignores case
        {"GAME_003.01", "Scrap Rally 3", "sr3"},
        {"GAME_005.01", "Scrap Rally: Pocket Fury", "pocketfury"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boot);
        reset_logs();
        make_game_disc(t.path(), t / "disc.iso", c.boot, kExe);
        const Result r = kelvarin("--headless disc.iso");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("[kelvarin] " + c.title + " (" + c.boot +
                                  ")\n"
                                  "[kelvarin] Recompiling the game's code (first launch only)\n",
                              0),
                  0u)
            << r.out;
        const fs::path game = data() / c.id;
        EXPECT_NE(r.out.find("[kelvarin] Built " + (game / "game.so").string() + "\n"), std::string::npos);

        const std::vector<GameStart> s = starts();
        ASSERT_EQ(s.size(), 1u);
        const std::vector<std::string> argv = {fs::canonical(kKelvarin).string(),
                                               "--play-plugin",
                                               (game / "game.so").string(),
                                               "--headless",
                                               "--memcard1",
                                               (data() / "memcards" / (c.id + "-card1.mcd")).string(),
                                               "--memcard2",
                                               (data() / "memcards" / (c.id + "-card2.mcd")).string(),
                                               "disc.iso"};
        EXPECT_EQ(s[0].argv, argv);
        EXPECT_EQ(s[0].stdin_target, "/dev/null");
        EXPECT_EQ(s[0].env.at("KELVARIN_CAPTURE_DIR"), (game / "captures").string());
        EXPECT_EQ(s[0].env.at("ZIG_GLOBAL_CACHE_DIR"), (data() / "compiler-cache").string());
        EXPECT_EQ(s[0].env.at("ZIG_LOCAL_CACHE_DIR"), (data() / "compiler-cache").string());
        EXPECT_TRUE(fs::is_directory(data() / "memcards"));
        // Remembered as an absolute path, though given relative.
        EXPECT_EQ(read_file(data() / "last-disc.txt"), (t / "disc.iso").string() + "\n");
    }
}

TEST_F(Launcher, TheRememberedDiscIsUsedAndAnUpToDatePluginIsNotRebuilt) {
    make_game_disc(t.path(), t / "disc.iso", "GAME_002.01", kExe);
    ASSERT_EQ(kelvarin("--headless disc.iso").status, 0);
    // A remembered path with a CR LF end, as an editor on another system leaves it.
    write_file(data() / "last-disc.txt", (t / "disc.iso").string() + "\r\n");
    reset_logs();
    fs::create_directories(t / "elsewhere");
    const Result r = kelvarin("--headless");
    ASSERT_EQ(r.status, 0) << r.err;
    // The title is the entire output, so no recompiling or building was announced. The empty
    // compiler log below confirms that nothing was compiled.
    EXPECT_EQ(r.out, "[kelvarin] Scrap Rally 2 (GAME_002.01)\n");
    EXPECT_EQ(cc().commands.size(), 0u);
    ASSERT_EQ(starts().size(), 1u);
    // The path arrives without the CR of the remembered line. Had it been kept, the launcher would
    // have looked for a file that does not exist.
    EXPECT_EQ(starts()[0].argv.back(), (t / "disc.iso").string());

    // "--rebuild" forces one build and is not forwarded.
    reset_logs();
    const Result rebuilt = kelvarin("--rebuild --headless");
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    // Nothing has changed since the first build, so the one link can only come from the option.
    EXPECT_EQ(cc().links(), 1u);
    const std::vector<GameStart> s = starts();
    ASSERT_EQ(s.size(), 1u);
    for (const std::string& a : s[0].argv) EXPECT_NE(a, "--rebuild");
}

TEST_F(Launcher, ForwardsOptionsAndDefaultsOnlyTheMissingMemoryCard) {
    make_game_disc(t.path(), t / "b.iso", "MAIN.EXE", kExe);
    struct Case {
        std::string args;
        std::vector<std::string> forwarded;  // between the plugin path and the disc
        std::string disc;
    };
    const std::string card1 = (data() / "memcards/test-card1.mcd").string();
    const std::string card2 = (data() / "memcards/test-card2.mcd").string();
    // Every option of the game runner that takes a value, each with a value
    // that would otherwise be taken for the disc.
    std::string every_args = "--headless --fullscreen";
    std::vector<std::string> every = {"--headless", "--fullscreen"};
    int n = 0;
    for (const char* option : {"--filter", "--screenshot", "--frames", "--renderer", "--scale", "--true-colour",
                               "--precise-vertices", "--widescreen", "--frame-limit", "--cpu-speed", "--input",
                               "--dump", "--dump-every", "--memcard1", "--memcard2", "--dump-audio"}) {
        const std::string value = "v" + std::to_string(++n) + ".iso";
        every_args += std::string(" ") + option + " " + value;
        every.insert(every.end(), {option, value});
    }
    const Case cases[] = {
        {every_args + " b.iso", every, "b.iso"},
        {"--memcard1 my.mcd --rebuild --headless --scale 2 --fullscreen b.iso",
         {"--memcard1", "my.mcd", "--headless", "--scale", "2", "--fullscreen", "--memcard2", card2},
         "b.iso"},
        // The second disc path wins; a value option takes the next argument whatever it is.
        // ("--memcard2" forwarded as a value still counts as given.)
        {"--headless a.iso --input --memcard2 b.iso",
         {"--headless", "--input", "--memcard2", "--memcard1", card1},
         "b.iso"},
        {"--headless --memcard2 none --widescreen on b.iso",
         {"--headless", "--memcard2", "none", "--widescreen", "on", "--memcard1", card1},
         "b.iso"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        reset_logs();
        const Result r = kelvarin(c.args, test_game());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<GameStart> s = starts();
        ASSERT_EQ(s.size(), 1u);
        std::vector<std::string> expected = {fs::canonical(kKelvarin).string(), "--play-plugin",
                                             (data() / "test/game.so").string()};
        expected.insert(expected.end(), c.forwarded.begin(), c.forwarded.end());
        expected.push_back(c.disc);
        EXPECT_EQ(s[0].argv, expected);
    }
}

TEST_F(Launcher, AnUnknownDiscNeedsTheTestGame) {
    make_game_disc(t.path(), t / "other.iso", "SLUS_999.99", kExe);
    Result r = kelvarin("--headless other.iso");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "[kelvarin] This disc (SLUS_999.99) is not one of the Scrap Rally games Kelvarin supports.\n"
              "Supported: the USA releases of Scrap Rally, 2, 3, 4 and Pocket Fury.\n");
    EXPECT_TRUE(starts().empty());

    // An empty value means no test game either.
    r = kelvarin("--headless other.iso", "KELVARIN_TEST_GAME=");
    EXPECT_EQ(r.status, 1);

    r = kelvarin("--headless other.iso", test_game());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("[kelvarin] test disc (SLUS_999.99)\n", 0), 0u) << r.out;
    EXPECT_TRUE(fs::exists(data() / "test/game.so"));
    const std::vector<GameStart> s = starts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].argv[5], (data() / "memcards/test-card1.mcd").string());
    EXPECT_EQ(s[0].argv[7], (data() / "memcards/test-card2.mcd").string());
}

TEST_F(Launcher, EveryFailureIsOneMessageAndStatusOne) {
    make_game_disc(t.path(), t / "bad-exe.iso", "MAIN.EXE", std::vector<uint8_t>(100, 1));
    make_game_disc(t.path(), t / "good.iso", "MAIN.EXE", kExe);
    write_file(t / "bad.toml", "[game]\nname = \"x\"\nnope = 1\n");
    write_file(t / "noise.bin", disc_test::pattern(2048 * 40, 7));
    disc_test::write_file(t / "nocnf/README.TXT", std::string("no SYSTEM.CNF here\n"));
    make_iso(t / "nocnf", t / "nocnf.iso");

    // Hand-made discs whose directory claims sizes far past the image: no
    // buffer is sized from them.
    auto damaged = [&](const std::string& name, uint32_t cnf_size, uint32_t exe_size) {
        disc_test::IsoWriter w(24);
        w.descriptor(18, 2048);
        w.directory(18, 18);
        w.record(18, "SYSTEM.CNF;1", 20, cnf_size);
        w.record(18, "MAIN.EXE;1", 21, exe_size);
        const std::string cnf = "BOOT = cdrom:\\MAIN.EXE;1\n";
        std::copy(cnf.begin(), cnf.end(), w.sector(20));
        w.save(t / name);
    };
    damaged("huge-cnf.iso", 0xFFFFF000u, 2048);
    damaged("huge-exe.iso", 25, 0x7FFFF000u);
    damaged("long-exe.iso", 25, 4 * 2048);  // runs past the last sector
    // SYSTEM.CNF texts that name no boot executable the launcher may use.
    auto cnf_disc = [&](const std::string& name, const std::string& cnf) {
        const fs::path root = t / ("root-" + name);
        write_file(root / "SYSTEM.CNF", cnf);
        write_file(root / "MAIN.EXE", kExe);
        make_iso(root, t / name);
    };
    cnf_disc("noboot.iso", "TCB = 4\r\nEVENT = 10\r\n");
    cnf_disc("outside.iso", "BOOT = cdrom:\\..\\MAIN.EXE;1\r\n");
    cnf_disc("empty-boot.iso", "BOOT = cdrom:\\;1\r\n");
    fs::create_directories(t / "folder.toml");

    struct Case {
        std::string args, env, message;
        bool remembered;  // identified and read before the failure
    };
    const std::string cant_read = " is not a PlayStation disc image Kelvarin can read";
    const std::string no_boot = " names no boot executable Kelvarin can use: its SYSTEM.CNF ";
    const Case cases[] = {
        {"missing.cue", "", "missing.cue" + cant_read + ": cannot open missing.cue", false},
        {"noise.bin", "", "noise.bin" + cant_read + ": no ISO 9660 volume descriptor found (is this a data disc?)",
         false},
        {"nocnf.iso", "", "nocnf.iso" + cant_read + ": it has no readable SYSTEM.CNF", false},
        {"huge-cnf.iso", "", "huge-cnf.iso" + cant_read + ": it has no readable SYSTEM.CNF", false},
        {"noboot.iso", "", "noboot.iso" + no_boot + "has no BOOT line", false},
        {"outside.iso", test_game(),
         "outside.iso" + no_boot +
             "names the boot path \"../MAIN.EXE\", which is refused: a \".\" or \"..\" part "
             "could lead outside the disc",
         false},
        {"empty-boot.iso", test_game(), "empty-boot.iso" + no_boot + "names no boot executable on its BOOT line",
         false},
        {"huge-exe.iso", test_game(), "cannot read MAIN.EXE from the disc", false},
        {"long-exe.iso", test_game(), "cannot read MAIN.EXE from the disc", false},
        {"bad-exe.iso", test_game(),
         "MAIN.EXE on bad-exe.iso is not a PS-X EXE Kelvarin can run: file is smaller than a PS-X EXE header", false},
        {"good.iso", "KELVARIN_TEST_GAME=" + quote(t / "bad.toml"),
         (t / "bad.toml").string() + ":3: unknown setting 'game.nope'", true},
        {"good.iso", "KELVARIN_TEST_GAME=" + quote(t / "none.toml"), "cannot open config " + (t / "none.toml").string(),
         true},
        // A folder named as the test game's configuration is no configuration.
        {"good.iso", "KELVARIN_TEST_GAME=" + quote(t / "folder.toml"),
         "cannot open config " + (t / "folder.toml").string() + ": is a folder", true},
        {"good.iso", test_game() + " FAKE_CC_FAIL=plugin_stub.c",
         "compiling plugin_stub.c failed:\nplugin_stub.c:1: error: a planted failure", true},
        {"", "",
         "no disc image was given: pass the path of your disc image (.cue, .bin or .iso) on the command "
         "line, as in: kelvarin path/to/disc.cue",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args + " " + c.env);
        reset_logs();
        fs::remove(data() / "last-disc.txt");
        fs::remove_all(data() / "test");
        const Result r = kelvarin("--headless " + c.args, c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "[kelvarin] " + c.message + "\n");
        EXPECT_TRUE(starts().empty());
        // A disc that cannot be played is not remembered, so a plain start
        // does not try it again.
        EXPECT_EQ(fs::exists(data() / "last-disc.txt"), c.remembered);
    }
}

// Whole files the launcher reads (the remembered disc, the configuration)
// may be folders: never a crash.
TEST_F(Launcher, AFolderNamedLastDiscIsNoRememberedDisc) {
    fs::create_directories(data() / "last-disc.txt/inside");
    const Result r = kelvarin("--headless");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "[kelvarin] no disc image was given: pass the path of your disc image (.cue, .bin or .iso) on "
              "the command line, as in: kelvarin path/to/disc.cue\n");
    EXPECT_TRUE(fs::is_directory(data() / "last-disc.txt/inside"));
}

// The player's usage at once: no dialog, no disc identified, no build, and
// the game runner's options with the launcher's own.
TEST_F(Launcher, HelpPrintsTheUsageAtOnce) {
    make_game_disc(t.path(), t / "d.iso", "MAIN.EXE", kExe);
    fs::create_directories(t / "bin");
    fs::create_symlink(kFakeZenity, t / "bin/zenity");
    const std::string desktop = test_game() +
                                " SDL_VIDEODRIVER=dummy DISPLAY=:97 FAKE_ZENITY_STATUS=0"
                                " FAKE_ZENITY_CHOICE=" +
                                quote(t / "d.iso") + " FAKE_ZENITY_LOG=" + quote(t / "zenity.log") +
                                " PATH=" + quote(t / "bin") + ":/usr/bin:/bin";
    for (const bool remembered : {false, true}) {
        if (remembered) write_file(data() / "last-disc.txt", (t / "d.iso").string() + "\n");
        for (const char* args : {"--help", "-h", "--scale 2 --help d.iso"}) {
            SCOPED_TRACE(std::string(args) + (remembered ? ", remembered disc" : ""));
            reset_logs();
            fs::remove(t / "zenity.log");
            const Result r = kelvarin(args, desktop);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out.rfind("usage: kelvarin [--rebuild] [game options] [disc.cue|disc.bin|disc.iso]\n", 0), 0u)
                << r.out;
            for (const char* option :
                 {"--self-test", "--rebuild", "--headless", "--renderer", "--memcard1", "--cpu-speed"})
                EXPECT_NE(r.out.find(option), std::string::npos) << option;
            EXPECT_EQ(r.out.find("Scrap Rally"), std::string::npos) << "no disc is identified";
            EXPECT_FALSE(fs::exists(t / "zenity.log")) << "no dialog";
            EXPECT_TRUE(cc().commands.empty()) << "no build";
            EXPECT_TRUE(starts().empty());
        }
    }
}

TEST_F(Launcher, TheGameProcessStatusIsTheLaunchersExceptCapturesAndSignals) {
    make_game_disc(t.path(), t / "d.iso", "MAIN.EXE", kExe);
    struct Case {
        std::string game;
        int status;
        size_t starts, builds, restarts;
        std::string err;
    };
    // With capture:2 the first start finds no capture and writes one, the second finds one and
    // writes another, and the third finds two and ends with 0: three starts and three builds, but
    // two restarts. The launcher gives up after 64 starts, and the restart message is printed
    // after the last of them as well, hence 64 messages and not 63.
    const Case cases[] = {
        {"exit:3", 3, 1, 1, 0, ""},
        {"kill", 1, 1, 1, 0, "[kelvarin] the game was killed by signal 9 (Killed)\n"},
        // New code twice, then the game runs to its end: each capture rebuilds.
        {"capture:2", 0, 3, 3, 2, ""},
        // Status 75 without new code: the key is unchanged, so only the first build works.
        {"exit:75", 1, 64, 1, 64, "[kelvarin] the game kept unpacking new code; giving up\n"},
        {"capture:1000", 1, 64, 64, 64, "[kelvarin] the game kept unpacking new code; giving up\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game);
        reset_logs();
        fs::remove_all(data() / "test");
        const Result r = kelvarin("--headless d.iso", test_game(), c.game);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(starts().size(), c.starts);
        EXPECT_EQ(cc().links(), c.builds);
        EXPECT_EQ(count(r.out, "[kelvarin] the game unpacked new code: rebuilding and starting again\n"), c.restarts);
        if (c.game == "capture:2") {
            // Each capture is a block with a single function in it, so the final build reports two
            // functions in two blocks beside the game's own one.
            EXPECT_NE(r.out.find("[kelvarin] Recompiled 1 functions and 2 in 2 unpacked code blocks\n"),
                      std::string::npos)
                << r.out;
        }
    }
}

TEST_F(Launcher, TheEnvironmentForChildren) {
    make_game_disc(t.path(), t / "d.iso", "MAIN.EXE", kExe);
    // A cache the user set stays; an old capture folder is always replaced;
    // an empty data folder setting means the per-user folder.
    const std::string env =
        test_game() + " ZIG_LOCAL_CACHE_DIR=/keep/this KELVARIN_CAPTURE_DIR=/old XDG_DATA_HOME=" + quote(t / "xdg");
    const std::string cmd = clean_env(t / "home") + "KELVARIN_DATA_DIR= KELVARIN_CC=" + quote(kFakeCc) +
                            " FAKE_PLUGIN=" + quote(FAKE_PLUGIN) + " FAKE_GAME_LOG=" + quote(t / "game.log") +
                            " FAKE_GAME=exit:0 " + env + " " + quote(kKelvarin) + " --headless d.iso";
    const Result r = shell(cmd, t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path pref = t / "xdg/Kelvarin/Kelvarin";
    const std::vector<GameStart> s = starts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].env.at("KELVARIN_CAPTURE_DIR"), (pref / "test/captures").string());
    EXPECT_EQ(s[0].env.at("ZIG_LOCAL_CACHE_DIR"), "/keep/this");
    EXPECT_EQ(s[0].env.at("ZIG_GLOBAL_CACHE_DIR"), (pref / "compiler-cache").string());
    EXPECT_TRUE(fs::exists(pref / "test/game.so"));
    EXPECT_TRUE(fs::exists(pref / "last-disc.txt"));
}

TEST_F(Launcher, TheFileDialogIsAskedOnlyWithoutADisc) {
    make_game_disc(t.path(), t / "d.iso", "MAIN.EXE", kExe);
    fs::create_directories(t / "bin");
    fs::create_symlink(kFakeZenity, t / "bin/zenity");
    const std::string path = "PATH=" + quote(t / "bin") + ":/usr/bin:/bin";
    // The dummy video driver lets SDL start without a display; the display
    // named is only for the dialog program, which is the fake one.
    const std::string desktop =
        test_game() + " SDL_VIDEODRIVER=dummy DISPLAY=:97 FAKE_ZENITY_LOG=" + quote(t / "zenity.log") + " " + path;
    // The remembered disc is gone: the dialog opens, and a cancel ends quietly.
    write_file(data() / "last-disc.txt", (t / "gone.iso").string() + "\n");
    Result r = kelvarin("", desktop + " FAKE_ZENITY_STATUS=1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_NE(read_file(t / "zenity.log").find("--file-selection\n"), std::string::npos);
    EXPECT_TRUE(starts().empty());

    // A chosen disc is played.
    r = kelvarin("", desktop + " FAKE_ZENITY_STATUS=0 FAKE_ZENITY_CHOICE=" + quote(t / "d.iso"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_EQ(starts()[0].argv.back(), (t / "d.iso").string());

    // No display, no dialog program, or "--headless": an error asking for the path.
    const std::string ask =
        "pass the path of your disc image (.cue, .bin or .iso) on the command line, as in: "
        "kelvarin path/to/disc.cue\n";
    struct Case {
        std::string args, env, err;
    };
    const Case cases[] = {
        {"", test_game() + " SDL_VIDEODRIVER=dummy " + path,
         "[kelvarin] cannot show a file dialog: there is no display to show a file dialog on. To play, " + ask},
        {"", test_game() + " SDL_VIDEODRIVER=dummy DISPLAY=:97 PATH=" + quote(t / "empty"),
         "[kelvarin] cannot show a file dialog: no file dialog is available (zenity is not installed). To play, " +
             ask},
        {"--headless", desktop, "[kelvarin] no disc image was given: " + ask},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        fs::remove(data() / "last-disc.txt");
        fs::remove(t / "zenity.log");
        reset_logs();
        // env(1) runs kelvarin by its full path, so an empty PATH still starts it.
        r = kelvarin(c.args, c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(t / "zenity.log"));
        EXPECT_TRUE(starts().empty());
    }
}

TEST_F(Launcher, TheGameProcessIsThisVeryProgramWhateverNameStartedIt) {
    make_game_disc(t.path(), t / "d.iso", "MAIN.EXE", kExe);
    // Started through a link of another name in another folder: the program
    // folder's file of that name does not exist, the running executable does.
    fs::create_directories(t / "bin");
    fs::create_symlink(kKelvarin, t / "bin/play");
    const std::string cmd = clean_env(t / "home") + "KELVARIN_DATA_DIR=" + quote(data()) +
                            " KELVARIN_CC=" + quote(kFakeCc) + " FAKE_PLUGIN=" + quote(FAKE_PLUGIN) +
                            " FAKE_GAME_LOG=" + quote(t / "game.log") + " FAKE_GAME=exit:0 " + test_game() +
                            " PATH=" + quote(t / "bin") + ":/usr/bin:/bin play --headless d.iso";
    const Result r = shell(cmd, t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<GameStart> s = starts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].argv[0], fs::canonical(kKelvarin).string());
}

TEST_F(Launcher, ThePluginThatCannotBeLoadedEndsTheGameProcessWithOne) {
    const Result r =
        shell(clean_env(t / "home") + quote(kKelvarin) + " --play-plugin /no/such/game.so d.iso", t.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("[kelvarin] cannot load /no/such/game.so: ", 0), 0u) << r.err;
}

TEST_F(Launcher, AValueOptionLastReachesTheGameRunnerWithoutItsValue) {
    make_game_disc(t.path(), t / "d.iso", "MAIN.EXE", kExe);
    // The "load" mode is needed here: in the other modes the plugin ends the process inside its
    // init, before the game runner could look at its options. With "load" the init returns
    // normally and the runner goes on.
    const Result r = kelvarin("--headless d.iso --frames", test_game(), "load");
    // The runner's status 2 comes through the launcher unchanged, and it is not taken for a
    // failure of the launcher, which would be 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("[kelvarin] --frames needs a positive number\n"), std::string::npos) << r.err;
    const std::vector<GameStart> s = starts();
    ASSERT_EQ(s.size(), 1u);
    const std::vector<std::string>& argv = s[0].argv;
    // The option moves ahead of the disc although it was typed after it, and it directly follows
    // "--headless". The launcher neither drops it nor takes the disc as its value; the complaint
    // about the number is left to the game runner.
    EXPECT_EQ(argv[4], "--frames");
    EXPECT_EQ(argv.back(), "d.iso");
}

}  // namespace
