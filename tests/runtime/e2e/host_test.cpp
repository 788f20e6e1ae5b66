// End-to-end runs of guest programs through the test host: recompiled,
// built with the real zig against the SDK, loaded with plugin_load and run.
// What each guest prints is checked by its own guest.* test (CMakeLists.txt);
// here, the runs that take more than one start or look into the plugin.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/child.h"
#include "recompiler/recompile.h"

namespace fs = std::filesystem;

namespace {

// The test host with the arguments; capture_dir as run_capturing takes it.
ChildResult run_host(const std::vector<std::string>& args, const char* capture_dir = nullptr) {
    std::vector<std::string> all = {TEST_HOST};
    all.insert(all.end(), args.begin(), args.end());
    return run_capturing(all, capture_dir);
}

std::string guest(const char* name) { return std::string(KELVARIN_GUEST_DIR) + "/" + name + ".exe"; }

std::string expected(const char* name) {
    return slurp(std::string(KELVARIN_SOURCE_DIR) + "/tests/guest/runtime/" + name + ".expected");
}

fs::path scratch_dir(const char* what) {
    return test_common::fresh_dir(fs::path(KELVARIN_PROGRAM_DIR) / "tests" / "host-scratch" / what);
}

TEST(HeadlessHost, CodeCopiedAtRunTimeIsCapturedAndRunsAfterTheRebuild) {
    const fs::path captures = scratch_dir("capture");
    const ChildResult first = run_host({guest("rt_capture")}, captures.c_str());
    ASSERT_TRUE(first.exited) << first.err;
    EXPECT_EQ(first.status, 75) << first.err;
    EXPECT_EQ(first.out, "copied\n[kelvarin] captured new game code at A0100000\n");

    // The recompiler's own reader accepts the file.
    std::vector<CodeBlock> blocks;
    std::string err;
    ASSERT_TRUE(load_code_blocks(captures.string(), blocks, err)) << err;
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].base, 0x80100000u);
    EXPECT_EQ(blocks[0].bytes.size(), 0x1000u);
    EXPECT_EQ(blocks[0].targets, std::vector<uint32_t>{0x80100000u});
    // jr ra; addiu v0, a0, 7
    EXPECT_EQ(std::vector<uint8_t>(blocks[0].bytes.begin(), blocks[0].bytes.begin() + 8),
              (std::vector<uint8_t>{0x08, 0x00, 0xE0, 0x03, 0x07, 0x00, 0x82, 0x24}));

    // Rebuilt with the capture, the copied code runs recompiled: nothing new
    // is captured.
    const ChildResult second = run_host({"--captures", captures.string(), guest("rt_capture")}, captures.c_str());
    EXPECT_TRUE(second.exited) << second.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, expected("rt_capture"));
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(captures)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST(HeadlessHost, WithoutACaptureFolderTheStopNamesTheAddress) {
    for (const char* env : {static_cast<const char*>(nullptr), ""}) {
        const ChildResult r = run_host({guest("rt_capture")}, env);
        EXPECT_FALSE(r.exited) << (env ? "empty" : "unset");
        EXPECT_EQ(r.status, SIGABRT);
        EXPECT_EQ(r.out, "copied\n");  // flushed before the stop
        EXPECT_EQ(r.err, "[kelvarin] no recompiled function at A0100000 (add it as an entry in the game config)\n");
    }
}

// Names as the linker exports them, demangled: "addr type name".
std::vector<std::string> defined_dynamic_symbols(const std::string& file) {
    std::vector<std::string> out;
    const std::string cmd = "nm -D -C --defined-only " + test_common::quote(file) + " 2>/dev/null";
    for (const std::string& s : test_common::lines_of(test_common::command_output(cmd))) {
        const size_t a = s.find(' ');
        const size_t b = a == std::string::npos ? a : s.find(' ', a + 1);
        out.push_back(b == std::string::npos ? s : s.substr(b + 1));
    }
    return out;
}

TEST(HeadlessHost, PluginExportsOnlyItsInitAndTheHostNothing) {
    const fs::path cache = scratch_dir("exports");
    const ChildResult r = run_host({"--cache", cache.string(), guest("rt_calls")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<fs::path> plugins;
    for (const auto& e : fs::directory_iterator(cache))
        if (e.path().extension() == ".so") plugins.push_back(e.path());
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(defined_dynamic_symbols(plugins[0].string()), std::vector<std::string>{"kelvarin_plugin_init"});
    // The process that loads plugins offers them nothing of its own to bind
    // to (what it exports at all are the C and C++ libraries' own symbols).
    const std::vector<std::string> host = defined_dynamic_symbols(TEST_HOST);
    EXPECT_FALSE(host.empty());  // the listing works
    for (const std::string& s : host)
        for (const char* ours : {"recomp_", "rt_", "mem_", "plugin_", "kelvarin", "io_", "gpu_", "timing_"})
            EXPECT_NE(s.rfind(ours, 0), 0u) << "the host exports " << s;
}

}  // namespace
