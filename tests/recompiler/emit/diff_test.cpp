// The differential test: one linked mipsel program of integer routines runs
// under qemu-mipsel, an independent MIPS implementation, and, recompiled by
// discovery and the emitter and built by the real zig, on the host against
// flat RAM. Both write the same records (registers before and after each
// routine, and the scratch memory after); they must agree word for word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recompiler/analysis.h"
#include "recompiler/emit.h"
#include "tests/recompiler/emit/harness.h"

#if defined(KELVARIN_EMIT_ZIG) && defined(KELVARIN_DIFF_PROGRAM)

namespace {

namespace fs = std::filesystem;

// The guest's struct Record (tests/guest/diff/diff_main.c).
struct Record {
    char name[16];
    uint32_t set;
    uint32_t in[34];
    uint32_t out[34];
    uint8_t mem[64];
};
static_assert(sizeof(Record) == 356);

std::vector<Record> records_of(const std::string& bytes) {
    std::vector<Record> r(bytes.size() / sizeof(Record));
    if (!r.empty()) std::memcpy(r.data(), bytes.data(), r.size() * sizeof(Record));
    return r;
}

std::string field_name(int i) {
    if (i == 32) return "hi";
    if (i == 33) return "lo";
    return "r" + std::to_string(i);
}

// Division by zero is left undefined by the MIPS32 core qemu emulates (it
// answers the dividend as quotient); the console's R3000 answers -1 (1 for
// a negative dividend) and the dividend as remainder, and games see that.
void r3000_division_by_zero(Record& expected) {
    const uint32_t a0 = expected.in[4], a1 = expected.in[5];
    expected.out[2] = int32_t(a0) >= 0 ? 0xFFFFFFFFu : 1u;
    expected.out[3] = a0;
    expected.out[6] = 0xFFFFFFFFu;
    expected.out[7] = a1;
    expected.out[32] = a1;
    expected.out[33] = 0xFFFFFFFFu;
}

class Differential : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string err;
        ASSERT_TRUE(harness::read_elf(KELVARIN_DIFF_PROGRAM, s_elf, err)) << err;
        // Both tests of the suite may run at once, each in its own process.
        s_dir = harness::work_dir("diff-" + std::to_string(getpid()));
        const PsxExe exe = harness::exe_of(s_elf);
        const std::vector<Function> fns = discover_functions(exe, s_elf.functions);
        ASSERT_TRUE(emit_c(exe, fns, s_dir.string(), EmitOptions{}, err)) << err;
        std::vector<std::string> srcs = {"recomp_funcs.c"};
        for (size_t k = 0; fs::exists(s_dir / ("recomp_code_00" + std::to_string(k) + ".c")); ++k)
            srcs.push_back("recomp_code_00" + std::to_string(k) + ".c");
        ASSERT_TRUE(harness::build_plugin(s_dir, srcs, err)) << err;
        s_built = true;
    }

    static void TearDownTestSuite() {
        s_built = false;
        std::error_code ec;
        fs::remove_all(s_dir, ec);
    }

    // Runs main recompiled, as crt0_linux.S would: the same stack, so every
    // address the routines see is the one they see under qemu.
    static harness::Outcome run_recompiled() {
        return harness::in_child([](std::string& out) {
            std::string e;
            if (!harness::load(s_dir / "plugin.so", e)) {
                out = "load: " + e;
                return;
            }
            harness::map_elf(s_elf);
            CPUContext ctx{};
            ctx.r[kRegSp] = s_elf.symbols.at("linux_stack_top");
            ctx.r[kRegGp] = s_elf.symbols.at("_gp");
            RecompFunc main_fn = harness::m().plugin.lookup(s_elf.symbols.at("main"));
            if (!main_fn) {
                out = "main was not recompiled";
                return;
            }
            main_fn(&ctx);
            // Framed: the written bytes, then main's result, faults and log lines.
            const uint32_t n = uint32_t(harness::m().written.size());
            out.append(reinterpret_cast<const char*>(&n), 4);
            out += harness::m().written;
            out += "status " + std::to_string(ctx.r[kRegV0]) + "\n";
            for (const std::string& f : harness::m().faults) out += "fault: " + f + "\n";
            for (const std::string& l : harness::m().logs) out += "log: " + l + "\n";
        });
    }

    static harness::Elf s_elf;
    static fs::path s_dir;
    static bool s_built;
};

harness::Elf Differential::s_elf;
fs::path Differential::s_dir;
bool Differential::s_built = false;

TEST_F(Differential, RecompiledRoutinesLeaveWhatQemuLeaves) {
    ASSERT_TRUE(s_built);
    const harness::Outcome q = harness::run({KELVARIN_QEMU_MIPSEL, KELVARIN_DIFF_PROGRAM}, false, 120);
    ASSERT_TRUE(q.exited && q.status == 0) << harness::describe(q);
    const std::vector<Record> expected = records_of(q.output);
    ASSERT_EQ(q.output.size(), expected.size() * sizeof(Record));
    ASSERT_EQ(expected.size(), 23u * 8u);  // every routine on every input set

    const harness::Outcome h = run_recompiled();
    ASSERT_TRUE(h.exited && h.status == 0) << harness::describe(h);
    ASSERT_GE(h.output.size(), 4u) << h.output;
    uint32_t n = 0;
    std::memcpy(&n, h.output.data(), 4);
    ASSERT_LE(n, h.output.size() - 4) << h.output;
    const std::string written = h.output.substr(4, n);
    const std::string tail = h.output.substr(4 + n);
    // No fault, and no log line but the two returns through registers other
    // than ra, once per input set: diff_leaf_r17's through r17 into
    // r_branches, and r_branches' own through r25 into diff_capture.
    const PsxExe exe = harness::exe_of(s_elf);
    auto after_jalr = [&](const char* routine, int rd, int rs) -> uint32_t {
        const uint32_t from = s_elf.symbols.at(routine);
        for (uint32_t a = from; a < from + 0x200 && a - exe.text_addr < exe.text_size; a += 4) {
            const Insn in = decode(exe.word_at(a), a);
            if (in.op == Op::jalr && in.rd == rd && in.rs == rs) return a + 8;
        }
        return 0;
    };
    const uint32_t into_branches = after_jalr("r_branches", 17, 16);
    const uint32_t into_capture = after_jalr("diff_capture", 31, 1);
    ASSERT_NE(into_branches, 0u);
    ASSERT_NE(into_capture, 0u);
    char ret[160];
    std::snprintf(ret, sizeof ret, "log: jr to %08X treated as a return\nlog: jr to %08X treated as a return\n",
                  into_branches, into_capture);
    std::string want_tail = "status 0\n";
    for (int i = 0; i < 8; ++i) want_tail += ret;
    EXPECT_EQ(tail, want_tail);

    const std::vector<Record> actual = records_of(written);
    ASSERT_EQ(actual.size(), expected.size());
    std::string diffs;
    int shown = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        Record want = expected[i];
        const Record& got = actual[i];
        const std::string name(want.name, strnlen(want.name, sizeof want.name));
        if (name == "r_div_zero") r3000_division_by_zero(want);
        const std::string where = name + " set " + std::to_string(want.set) + ": ";
        if (std::memcmp(want.name, got.name, 16) != 0 || want.set != got.set ||
            std::memcmp(want.in, got.in, sizeof want.in) != 0)
            diffs += where + "records out of step\n";
        for (int r = 0; r < 34; ++r)
            if (want.out[r] != got.out[r] && shown++ < 40)
                diffs += where + field_name(r) + " qemu " + hex(want.out[r]) + " recompiled " + hex(got.out[r]) + "\n";
        for (int b = 0; b < 64; ++b)
            if (want.mem[b] != got.mem[b] && shown++ < 40)
                diffs += where + "diff_mem[" + std::to_string(b) + "] qemu " + std::to_string(want.mem[b]) +
                         " recompiled " + std::to_string(got.mem[b]) + "\n";
    }
    if (!diffs.empty()) ADD_FAILURE() << "the recompiled program departs from qemu:\n" << diffs;
}

// The program is only a proof if its code reaches every control-flow shape
// the emitter writes; a change to the routines must not lose one silently.
TEST_F(Differential, ProgramReachesEveryEmittedShape) {
    ASSERT_TRUE(s_built);
    std::string code;
    for (size_t k = 0; fs::exists(s_dir / ("recomp_code_00" + std::to_string(k) + ".c")); ++k)
        code += harness::read_file(s_dir / ("recomp_code_00" + std::to_string(k) + ".c"));
    for (const char* shape :
         {"switch (t) {", "rt_jr_external(ctx, t);", "rt_call_indirect(ctx, t);", "if (0) {", "rt_loop_tick(",
          "rt_wait_tick(", "        return;\n", "if (c) f_", "goto L_", "rt_lwl(", "rt_lwr(", "rt_swl(", "rt_swr(",
          "rt_div(", "rt_divu(", "rt_mult(", "rt_multu(", "ctx->hi = ", "ctx->lo = "})
        EXPECT_NE(code.find(shape), std::string::npos) << shape;
}

}  // namespace

#endif
