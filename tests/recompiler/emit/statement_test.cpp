// The C statement of every operation, byte for byte.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "recompiler/emit.h"
#include "tests/recompiler/mips_words.h"

namespace {

using namespace mw;

// Runs single instruction words through decode() and FunctionEmitter::emit_plain() and compares
// the C text produced with a literal string. statement() joins the two steps for one word, and the
// tables hold the words with the text each must give. The table test also gathers the decoded
// operations in a set, so an operation with no row fails the run even when every row passes. kPc
// has to match the place statement() gives the word, because the expected runtime calls and the
// delay-slot message quote it.
constexpr uint32_t kPc = 0x80010010;

// Puts `word` fifth in a five-word text starting at 0x80010000, so its address is 0x80010000 + 4 *
// 4 = 0x80010010, which is kPc. The result is an empty string when the emitter writes nothing for
// the word.
std::string statement(uint32_t word, const std::string& indent = "    ") {
    const PsxExe exe = text(0x80010000, {0, 0, 0, 0, word});
    const std::set<uint32_t> known;
    std::string out;
    // The emitter adds its text to `out`, which is why a fresh string is made for each call and
    // read only after emit_plain(). 0x80010014 is kPc + 4, the address just past the word under
    // test.
    FunctionEmitter e{&exe, &known, 0x80010000, 0x80010014, out, {}, {}, {}};
    e.emit_plain(decode(word, kPc), indent);
    return out;
}

// Packs a coprocessor move: `op` from bit 26, `kind` from bit 21, `rt` from bit 16 and `rd` from
// bit 11. Nothing is masked, so a value too wide for its field would spill into the next one.
// cop(16, 4, 8, 12) gives 0x40886000.
constexpr uint32_t cop(uint32_t op, uint32_t kind, int rt, int rd) { return op << 26 | kind << 21 | rt << 16 | rd << 11; }

// These helpers build the pieces of every statement, so their padding is fixed here: eight
// upper-case digits even for small values, as in 0x1F giving 0x0000001Fu.
TEST(TextFunctions, FixedForms) {
    EXPECT_EQ(hex(0), "0x00000000u");
    EXPECT_EQ(hex(0xABCDEF12), "0xABCDEF12u");
    EXPECT_EQ(hex(0x1F), "0x0000001Fu");
    EXPECT_EQ(reg(0), "ctx->r[0]");
    EXPECT_EQ(reg(31), "ctx->r[31]");
    EXPECT_EQ(label(0x8001ABC0), "L_8001ABC0");
    EXPECT_EQ(label(0x1234), "L_00001234");
    // g_prefix is a global that outlives this test, so the old value is put back at the end. The
    // checks in between are EXPECT and not ASSERT, so a failed one does not skip that step.
    const std::string saved = g_prefix;
    g_prefix = "f_";
    EXPECT_EQ(fn_name(0x8001ABC0), "f_8001ABC0");
    // The prefix goes in front unchanged, even when it holds hex digits of its own; only the
    // address after it is padded.
    g_prefix = "ovl_0000BEEF_f_";
    EXPECT_EQ(fn_name(0x10), "ovl_0000BEEF_f_00000010");
    g_prefix = saved;
}

// An empty `text` is a real expectation: the word must give no output at all, not even the indent
// or a newline.
struct Case {
    uint32_t word;
    const char* text;
};

// One row per form that matters; together they reach all 69 operations.
const Case kCases[] = {
    {0xFC000000, "    rt_invalid(ctx, 0x80010010u, 0xFC000000u);\n"},
    {0x00000000, ""},  // the no-operation
    {sll(2, 3, 4), "    ctx->r[2] = ctx->r[3] << 4;\n"},
    {sll(0, 3, 4), ""},
    {R(2, 0, 3, 2, 31), "    ctx->r[2] = ctx->r[3] >> 31;\n"},
    {R(3, 0, 2, 2, 0), "    ctx->r[2] = (uint32_t)((int32_t)ctx->r[2] >> 0);\n"},
    {R(4, 4, 3, 2), "    ctx->r[2] = ctx->r[3] << (ctx->r[4] & 31);\n"},
    {R(6, 4, 3, 2), "    ctx->r[2] = ctx->r[3] >> (ctx->r[4] & 31);\n"},
    {R(7, 4, 3, 2), "    ctx->r[2] = (uint32_t)((int32_t)ctx->r[3] >> (ctx->r[4] & 31));\n"},
    {syscall_(), "    rt_syscall(ctx, 0x80010010u);\n"},
    {0x0007000D, "    rt_break(ctx, 0x80010010u, 0x00001C00u);\n"},  // break 7: code in bits 16-25
    {0x0000000D, "    rt_break(ctx, 0x80010010u, 0x00000000u);\n"},
    {0x03FFFFCD, "    rt_break(ctx, 0x80010010u, 0x000FFFFFu);\n"},
    {R(16, 0, 0, 8), "    ctx->r[8] = ctx->hi;\n"},
    {R(16, 0, 0, 0), ""},
    {R(17, 9, 0, 0), "    ctx->hi = ctx->r[9];\n"},
    {R(18, 0, 0, 8), "    ctx->r[8] = ctx->lo;\n"},
    {R(19, 9, 0, 0), "    ctx->lo = ctx->r[9];\n"},
    {R(24, 4, 5, 0), "    rt_mult(ctx, ctx->r[4], ctx->r[5]);\n"},
    {R(25, 4, 5, 0), "    rt_multu(ctx, ctx->r[4], ctx->r[5]);\n"},
    {R(26, 4, 0, 0), "    rt_div(ctx, ctx->r[4], ctx->r[0]);\n"},
    {R(27, 4, 5, 0), "    rt_divu(ctx, ctx->r[4], ctx->r[5]);\n"},
    {R(32, 3, 4, 2), "    ctx->r[2] = ctx->r[3] + ctx->r[4];\n"},  // add: no overflow trap
    {addu(2, 3, 4), "    ctx->r[2] = ctx->r[3] + ctx->r[4];\n"},
    {addu(0, 3, 4), ""},
    {R(34, 3, 4, 2), "    ctx->r[2] = ctx->r[3] - ctx->r[4];\n"},
    {R(35, 0, 4, 2), "    ctx->r[2] = ctx->r[0] - ctx->r[4];\n"},
    {R(36, 3, 4, 2), "    ctx->r[2] = ctx->r[3] & ctx->r[4];\n"},
    {R(37, 3, 0, 31), "    ctx->r[31] = ctx->r[3] | ctx->r[0];\n"},
    {R(38, 3, 4, 2), "    ctx->r[2] = ctx->r[3] ^ ctx->r[4];\n"},
    {R(39, 3, 4, 2), "    ctx->r[2] = ~(ctx->r[3] | ctx->r[4]);\n"},
    {R(42, 3, 4, 2), "    ctx->r[2] = (int32_t)ctx->r[3] < (int32_t)ctx->r[4];\n"},
    {R(43, 3, 4, 2), "    ctx->r[2] = ctx->r[3] < ctx->r[4];\n"},
    {I(8, 3, 2, -1), "    ctx->r[2] = ctx->r[3] + 0xFFFFFFFFu;\n"},  // addi
    {addiu(29, 29, -24), "    ctx->r[29] = ctx->r[29] + 0xFFFFFFE8u;\n"},
    {addiu(2, 3, 0), "    ctx->r[2] = ctx->r[3] + 0x00000000u;\n"},
    {addiu(0, 3, 5), ""},
    {I(10, 3, 2, -1), "    ctx->r[2] = (int32_t)ctx->r[3] < -1;\n"},
    {I(10, 3, 2, -32768), "    ctx->r[2] = (int32_t)ctx->r[3] < -32768;\n"},
    {I(10, 3, 2, 0x7FFF), "    ctx->r[2] = (int32_t)ctx->r[3] < 32767;\n"},
    {I(11, 3, 2, -1), "    ctx->r[2] = ctx->r[3] < 0xFFFFFFFFu;\n"},
    {I(11, 3, 2, 0x10), "    ctx->r[2] = ctx->r[3] < 0x00000010u;\n"},
    {I(12, 3, 2, 0xFFFF), "    ctx->r[2] = ctx->r[3] & 0x0000FFFFu;\n"},  // zero-extended
    {ori(2, 3, 0), "    ctx->r[2] = ctx->r[3] | 0x00000000u;\n"},
    {I(14, 3, 2, 0x8000), "    ctx->r[2] = ctx->r[3] ^ 0x00008000u;\n"},
    {lui(2, 0x8001), "    ctx->r[2] = 0x80010000u;\n"},
    {lui(0, 0x8001), ""},
    {I(32, 3, 2, -1), "    ctx->r[2] = (uint32_t)(int32_t)(int8_t)mem_read8(ctx->r[3] + 0xFFFFFFFFu);\n"},
    {I(33, 3, 2, 2), "    ctx->r[2] = (uint32_t)(int32_t)(int16_t)mem_read16(ctx->r[3] + 0x00000002u);\n"},
    {I(34, 3, 2, 3), "    ctx->r[2] = rt_lwl(ctx->r[2], ctx->r[3] + 0x00000003u);\n"},
    {lw(0, 0, 5), "    (void)mem_read32(ctx->r[5]);\n"},
    {lw(2, 0, 5), "    ctx->r[2] = mem_read32(ctx->r[5]);\n"},
    {lw(2, -4, 29), "    ctx->r[2] = mem_read32(ctx->r[29] + 0xFFFFFFFCu);\n"},
    {I(36, 3, 2, 0x7FFF), "    ctx->r[2] = mem_read8(ctx->r[3] + 0x00007FFFu);\n"},
    {I(37, 3, 0, 0), "    (void)mem_read16(ctx->r[3]);\n"},
    {I(38, 3, 2, 0), "    ctx->r[2] = rt_lwr(ctx->r[2], ctx->r[3]);\n"},
    {I(34, 3, 0, 1), "    (void)rt_lwl(ctx->r[0], ctx->r[3] + 0x00000001u);\n"},
    {sb(4, -4, 29), "    mem_write8(ctx->r[29] + 0xFFFFFFFCu, (uint8_t)ctx->r[4]);\n"},
    {I(41, 29, 4, 6), "    mem_write16(ctx->r[29] + 0x00000006u, (uint16_t)ctx->r[4]);\n"},
    {I(42, 29, 4, 3), "    rt_swl(ctx->r[4], ctx->r[29] + 0x00000003u);\n"},
    {sw(31, 16, 29), "    mem_write32(ctx->r[29] + 0x00000010u, ctx->r[31]);\n"},
    {sw(0, 0, 29), "    mem_write32(ctx->r[29], ctx->r[0]);\n"},
    {I(46, 29, 4, 0), "    rt_swr(ctx->r[4], ctx->r[29]);\n"},
    {cop(16, 0, 2, 12), "    ctx->r[2] = rt_mfc0(ctx, 12);\n"},
    {cop(16, 0, 0, 12), ""},  // a read into r0 does not call the runtime
    {cop(16, 4, 8, 12), "    rt_mtc0(ctx, 12, ctx->r[8]);\n"},
    {0x42000010, "    rt_rfe(ctx);\n"},
    {cop(18, 0, 2, 9), "    ctx->r[2] = rt_mfc2(ctx, 9);\n"},
    {cop(18, 0, 0, 9), ""},
    {cop(18, 2, 3, 31), "    ctx->r[3] = rt_cfc2(ctx, 31);\n"},
    {cop(18, 2, 0, 31), ""},
    {cop(18, 4, 4, 0), "    rt_mtc2(ctx, 0, ctx->r[4]);\n"},
    {cop(18, 6, 4, 30), "    rt_ctc2(ctx, 30, ctx->r[4]);\n"},
    {0x4A180001, "    rt_gte_command(ctx, 0x4A180001u);\n"},
    {I(50, 8, 9, 4), "    rt_mtc2(ctx, 9, mem_read32(ctx->r[8] + 0x00000004u));\n"},
    {swc2(9, -8, 8), "    rt_swc2(ctx, 9, ctx->r[8] + 0xFFFFFFF8u);\n"},
    {swc2(9, 0, 29), "    rt_swc2(ctx, 9, ctx->r[29]);\n"},
};

// A jump met as a delay-slot instruction is not performed, only reported.
const uint32_t kJumps[] = {
    jr(31),           jalr(31, 4),          j(0x80010000),          jal(0x80020000),
    beq(1, 2, kPc, kPc), bne(1, 2, kPc, kPc), blez(1, kPc, kPc),     bgtz(1, kPc, kPc),
    bltz(1, kPc, kPc),   bgez(1, kPc, kPc),   bltzal(1, kPc, kPc),   bgezal(1, kPc, kPc),
};

// Text is compared in full, so a change of spacing, cast or literal suffix in the emitter needs
// the same change in the tables. As an example of a derived value, 0x0007000D shifted right by 6
// is 0x1C00, the code that its rt_break row expects.
TEST(Statements, EveryOperationHasItsExactText) {
    std::set<Op> seen;
    for (const Case& c : kCases) {
        EXPECT_EQ(statement(c.word), c.text) << "word " << std::hex << c.word;
        // The word is decoded a second time only to note its operation. Several rows may share
        // one, such as the sll forms, and the set keeps it once.
        seen.insert(decode(c.word, kPc).op);
    }
    // One string serves for all the jumps because each is decoded at kPc. The %08X stays as it is
    // in the emitted C, where the address follows as an argument.
    const std::string log = "    rt_log_once(\"jump in delay slot at %08X ignored\", 0x80010010u);\n";
    for (uint32_t w : kJumps) {
        EXPECT_EQ(statement(w), log) << "word " << std::hex << w;
        seen.insert(decode(w, kPc).op);
    }
    // kOpCount includes Op::invalid, which the 0xFC000000 row supplies. The sizes match only if
    // the two tables together reach each operation, so a newly added one needs a row before this
    // passes again.
    EXPECT_EQ(seen.size(), kOpCount);
}

// The tables use the default four spaces, which could not tell a passed indent from a fixed one;
// eight spaces can.
TEST(Statements, IndentIsTheCallersAndRegisterZeroWritesNothing) {
    EXPECT_EQ(statement(addiu(29, 29, -24), "        "), "        ctx->r[29] = ctx->r[29] + 0xFFFFFFE8u;\n");
    // A load into register 0 drops the result but keeps the memory read, unlike arithmetic into
    // register 0, which disappears.
    EXPECT_EQ(statement(lw(0, 0, 5), "        "), "        (void)mem_read32(ctx->r[5]);\n");
    EXPECT_EQ(statement(sw(4, 0, 5), "        "), "        mem_write32(ctx->r[5], ctx->r[4]);\n");
    // With nothing to write, the indent must be left out too.
    EXPECT_EQ(statement(addiu(0, 0, 1), "        "), "");
}

}  // namespace
