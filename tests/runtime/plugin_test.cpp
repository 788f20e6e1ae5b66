/*
 * Drives the plugin loader against small shared libraries built as fixtures: which failures it
 * reports, what stays installed afterwards, and how loaded code is found through plugin_entry_pc
 * and recomp_lookup and run on a CPUContext. The loaded plugin is process-wide state, so the one
 * successful plugin_load runs in a child; kept in this process, it would break tests that expect
 * no plugin. The tests are built only when RT_FIXTURE_DIR is defined.
 */
#include "runtime/plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/mips_regs.h"
#include "runtime/console.h"
#include "runtime/memory.h"
#include "runtime/timing.h"
#include "tests/common/child.h"

#ifdef RT_FIXTURE_DIR

namespace {

std::string fixture(const char* name) { return std::string(RT_FIXTURE_DIR) + "/" + name + ".so"; }

TEST(PluginLoad, BeforeAnyLoadThereIsNoPlugin) {
    EXPECT_EQ(plugin_entry_pc(), 0u);
    for (uint32_t a : {0u, 0x80010000u, 0x80012340u, 0xFFFFFFFFu}) EXPECT_EQ(recomp_lookup(a), nullptr);
}

TEST(PluginLoad, FailuresNameThePathAndKeepNoPlugin) {
    struct Case {
        std::string path;
        std::string expected_start;
    };
    const std::string missing = std::string(RT_FIXTURE_DIR) + "/no_such_plugin.so";
    const Case cases[] = {
        {missing, "cannot load " + missing + ": "},
        {fixture("no_init"), fixture("no_init") + " is not a Kelvarin game plugin"},
        {fixture("init_null_lookup"),
         fixture("init_null_lookup") + " was built for a different Kelvarin version; it will be rebuilt"},
        {fixture("init_refuses"),
         fixture("init_refuses") + " was built for a different Kelvarin version; it will be rebuilt"},
        // Linking a runtime name directly: the player exports nothing, so the
        // symbol stays unresolved and immediate binding refuses the library.
        {fixture("needs_player_symbol"), "cannot load " + fixture("needs_player_symbol") + ": "},
    };
    for (const Case& c : cases) {
        // Starts as a non-empty text so that a failure that writes no message is caught.
        char err[4096] = "untouched";
        EXPECT_EQ(plugin_load(c.path.c_str(), err, sizeof err), 1) << c.path;
        // rfind from position 0 is a prefix test; the rest of a load error comes from the system's
        // loader and is not fixed.
        EXPECT_EQ(std::string(err).rfind(c.expected_start, 0), 0u) << err;
        EXPECT_EQ(plugin_entry_pc(), 0u);
        EXPECT_EQ(recomp_lookup(0x80010000u), nullptr);
    }
    char err[4096];
    plugin_load(fixture("needs_player_symbol").c_str(), err, sizeof err);
    EXPECT_NE(std::string(err).find("rt_safe_point"), std::string::npos) << err;
}

TEST(PluginLoad, ShortErrorBufferGetsTheMessageCut) {
    char err[16];
    std::memset(err, 'x', sizeof err);
    // The size passed is 12 while the array has 16, so index 12 shows whether anything is written
    // beyond the given size.
    EXPECT_EQ(plugin_load("/nonexistent/plugin.so", err, 12), 1);
    EXPECT_STREQ(err, "cannot load");  // 11 characters and the terminator
    EXPECT_EQ(err[12], 'x');
}

TEST(PluginLoad, LoadedPluginRunsThroughTheRecordAndKeepsItAfterAFailedLoad) {
    const ChildResult r = run_in_child([] {
        char err[512];
        // The child reports by printing, so an early return leaves the output different from the
        // expected line and the comparison in the parent fails.
        if (plugin_load(fixture("good_plugin").c_str(), err, sizeof err) != 0) {
            std::printf("load failed: %s", err);
            return;
        }
        // A failed later load leaves the loaded plugin in place.
        plugin_load(fixture("init_refuses").c_str(), err, sizeof err);
        mem_reset();
        CPUContext ctx{};
        rt_set_context(&ctx);
        ctx.r[kRegA0] = 0x80100001;  // a misaligned word: stored and read back whole
        RecompFunc entry = recomp_lookup(plugin_entry_pc());
        if (!entry) return;
        entry(&ctx);
        std::printf("%08X %08X %08X %u %s", plugin_entry_pc(), ctx.r[kRegV0], ctx.r[kRegV1], ctx.r[kRegT0],
                    recomp_lookup(0x80010004) == nullptr ? "null" : "found");
    });
    ASSERT_TRUE(r.exited) << r.err;
    // 0x11223344 + byte 0x11 at +3; lwl at 0x80100002 merges the word at 0x80100000.
    const uint32_t word = 0x22334400u;  // RAM 0x80100000: 00 44 33 22, 11 at 0x80100004
    // lwl at offset 2 takes the word's three low bytes into the register's top three and keeps its
    // low byte: 0x22334400 shifted left by 8 is 0x33440000, and with AA kept 0x334400AA.
    const uint32_t lwl = (0xAAAAAAAAu & 0xFFu) | (word << 8);
    char expected[128];
    std::snprintf(expected, sizeof expected, "80010000 %08X %08X 1 null", 0x11223344u + 0x11u, lwl);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "[kelvarin] f_80012340 ran 1\n");
}

TEST(PluginSdk, StubRefusesAnotherRecordVersion) {
    // Opened directly, past plugin_load, so that the test can hand the init function a record of
    // its own.
    void* lib = dlopen(fixture("good_plugin").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Init = int (*)(const PluginApi*, GamePlugin*);
    auto init = reinterpret_cast<Init>(dlsym(lib, "kelvarin_plugin_init"));
    ASSERT_NE(init, nullptr);
    // Nothing but the init function is visible from outside.
    EXPECT_EQ(dlsym(lib, "recomp_lookup"), nullptr);
    EXPECT_EQ(dlsym(lib, "f_80010000"), nullptr);
    EXPECT_EQ(dlsym(lib, "kelvarin_api"), nullptr);
    PluginApi api{};
    api.version = 2;
    GamePlugin out{};
    // Refusal must also leave the output record unfilled, so a caller finds no lookup function.
    EXPECT_NE(init(&api, &out), 0);
    EXPECT_EQ(out.lookup, nullptr);
}

}  // namespace

#endif
