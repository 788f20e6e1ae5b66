// The C statement of every operation, byte for byte.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "recompiler/emit.h"
#include "tests/recompiler/mips_words.h"

namespace {

using namespace mw;

// Machine words go through decode and FunctionEmitter::emit_plain, and the C text that comes out
// is compared with a literal string. Two tables feed the main test, one of ordinary instructions
// and one of jumps, and the operations decoded from both are gathered in a set to show that none
// is missing. Smaller tests cover the helpers that print numbers, registers, labels and function
// names, and the handling of indentation. Nothing is compiled or run here, so a change in spacing
// or number format fails just like a change in meaning. kPc is the address given to each tested
// word, and it appears in the statements that report where they are.
constexpr uint32_t kPc = 0x80010010;

// Returns what is emitted for one word, or an empty string if the instruction needs no statement.
std::string statement(uint32_t word, const std::string& indent = "    ") {
    // Four zero words come first, which puts the tested word at 0x80010000 + 16 = kPc. The word in
    // the image and the address given to decode therefore agree.
    const PsxExe exe = text(0x80010000, {0, 0, 0, 0, word});
    // Empty, so the emitter is told of no function starts.
    const std::set<uint32_t> known;
    std::string out;
    // The function's range ends at 0x80010014, directly after the tested word. The emitter writes
    // into out itself, so out must outlive it and is complete once emit_plain returns.
    FunctionEmitter e{&exe, &known, 0x80010000, 0x80010014, out, {}, {}, {}};
    e.emit_plain(decode(word, kPc), indent);
    return out;
}

// Packs a coprocessor register move. For example cop(16, 0, kRegV0, 12) is 0x40000000 | 0x00020000
// | 0x00006000 = 0x40026000, a read of register 12 into r2. In the table, kinds 0 and 2 read from
// the coprocessor, while 4 and 6 write to it.
constexpr uint32_t cop(uint32_t op, uint32_t kind, int rt, int rd) {
    return op << 26 | kind << 21 | rt << 16 | rd << 11;
}

TEST(TextFunctions, FixedForms) {
    // Eight digits and the u suffix even for small values, so constants in the generated C are
    // unsigned and their arithmetic wraps instead of overflowing.
    EXPECT_EQ(hex(0), "0x00000000u");
    EXPECT_EQ(hex(0xABCDEF12), "0xABCDEF12u");
    EXPECT_EQ(hex(0x1F), "0x0000001Fu");
    EXPECT_EQ(reg(kRegZero), "ctx->r[0]");
    EXPECT_EQ(reg(kRegRa), "ctx->r[31]");
    EXPECT_EQ(label(0x8001ABC0), "L_8001ABC0");
    EXPECT_EQ(label(0x1234), "L_00001234");
    // g_prefix is global and shared with any later test in the process, so it is put back at the
    // end. The checks in between are EXPECT, which carry on after a failure, so the restoring line
    // is still reached.
    const std::string saved = g_prefix;
    g_prefix = "f_";
    EXPECT_EQ(fn_name(0x8001ABC0), "f_8001ABC0");
    // The prefix is placed in front of the eight digits as it stands, including its own
    // underscore.
    g_prefix = "ovl_0000BEEF_f_";
    EXPECT_EQ(fn_name(0x10), "ovl_0000BEEF_f_00000010");
    g_prefix = saved;
}

// The rows fix when an instruction may vanish. Arithmetic into r0 and coprocessor reads into r0
// emit nothing, whereas a memory load into r0 keeps its access behind a (void) cast. An offset of
// 0 is left out of an address, but addiu and ori with 0 still print the constant.
struct Case {
    // The encoded instruction. Immediates are widened by operation: -24 in addiu becomes
    // 0xFFFFFFE8, while 0xFFFF in an AND stays 0x0000FFFF. The break code is the 20-bit field
    // above the low six bits, so 0x0007000D gives 0x1C00.
    uint32_t word;
    // The full expected output with its four-space indent and line end; an empty string means that
    // no statement is emitted. Signed comparisons print a decimal number such as -32768, and
    // unsigned ones print hexadecimal.
    const char* text;
};

// One row per form that matters; together they reach all 69 operations.
const Case kCases[] = {
    {0xFC000000, "    rt_invalid(ctx, 0x80010010u, 0xFC000000u);\n"},
    {0x00000000, ""},  // the no-operation
    {sll(kRegV0, kRegV1, 4), "    ctx->r[2] = ctx->r[3] << 4;\n"},
    {sll(kRegZero, kRegV1, 4), ""},
    {R(2, 0, kRegV1, kRegV0, 31), "    ctx->r[2] = ctx->r[3] >> 31;\n"},
    {R(3, 0, kRegV0, kRegV0, 0), "    ctx->r[2] = (uint32_t)((int32_t)ctx->r[2] >> 0);\n"},
    {R(4, kRegA0, kRegV1, kRegV0), "    ctx->r[2] = ctx->r[3] << (ctx->r[4] & 31);\n"},
    {R(6, kRegA0, kRegV1, kRegV0), "    ctx->r[2] = ctx->r[3] >> (ctx->r[4] & 31);\n"},
    {R(7, kRegA0, kRegV1, kRegV0), "    ctx->r[2] = (uint32_t)((int32_t)ctx->r[3] >> (ctx->r[4] & 31));\n"},
    {syscall_(), "    rt_syscall(ctx, 0x80010010u);\n"},
    {0x0007000D, "    rt_break(ctx, 0x80010010u, 0x00001C00u);\n"},  // break 7: code in bits 16-25
    {0x0000000D, "    rt_break(ctx, 0x80010010u, 0x00000000u);\n"},
    {0x03FFFFCD, "    rt_break(ctx, 0x80010010u, 0x000FFFFFu);\n"},
    {R(16, 0, 0, kRegT0), "    ctx->r[8] = ctx->hi;\n"},
    {R(16, 0, 0, kRegZero), ""},
    {R(17, kRegT1, 0, 0), "    ctx->hi = ctx->r[9];\n"},
    {R(18, 0, 0, kRegT0), "    ctx->r[8] = ctx->lo;\n"},
    {R(19, kRegT1, 0, 0), "    ctx->lo = ctx->r[9];\n"},
    {R(24, kRegA0, kRegA1, 0), "    rt_mult(ctx, ctx->r[4], ctx->r[5]);\n"},
    {R(25, kRegA0, kRegA1, 0), "    rt_multu(ctx, ctx->r[4], ctx->r[5]);\n"},
    {R(26, kRegA0, kRegZero, 0), "    rt_div(ctx, ctx->r[4], ctx->r[0]);\n"},
    {R(27, kRegA0, kRegA1, 0), "    rt_divu(ctx, ctx->r[4], ctx->r[5]);\n"},
    {R(32, kRegV1, kRegA0, kRegV0), "    ctx->r[2] = ctx->r[3] + ctx->r[4];\n"},  // add: no overflow trap
    {addu(kRegV0, kRegV1, kRegA0), "    ctx->r[2] = ctx->r[3] + ctx->r[4];\n"},
    {addu(kRegZero, kRegV1, kRegA0), ""},
    {R(34, kRegV1, kRegA0, kRegV0), "    ctx->r[2] = ctx->r[3] - ctx->r[4];\n"},
    {R(35, kRegZero, kRegA0, kRegV0), "    ctx->r[2] = ctx->r[0] - ctx->r[4];\n"},
    {R(36, kRegV1, kRegA0, kRegV0), "    ctx->r[2] = ctx->r[3] & ctx->r[4];\n"},
    {R(37, kRegV1, kRegZero, kRegRa), "    ctx->r[31] = ctx->r[3] | ctx->r[0];\n"},
    {R(38, kRegV1, kRegA0, kRegV0), "    ctx->r[2] = ctx->r[3] ^ ctx->r[4];\n"},
    {R(39, kRegV1, kRegA0, kRegV0), "    ctx->r[2] = ~(ctx->r[3] | ctx->r[4]);\n"},
    {R(42, kRegV1, kRegA0, kRegV0), "    ctx->r[2] = (int32_t)ctx->r[3] < (int32_t)ctx->r[4];\n"},
    {R(43, kRegV1, kRegA0, kRegV0), "    ctx->r[2] = ctx->r[3] < ctx->r[4];\n"},
    {I(8, kRegV1, kRegV0, -1), "    ctx->r[2] = ctx->r[3] + 0xFFFFFFFFu;\n"},  // addi
    {addiu(kRegSp, kRegSp, -24), "    ctx->r[29] = ctx->r[29] + 0xFFFFFFE8u;\n"},
    {addiu(kRegV0, kRegV1, 0), "    ctx->r[2] = ctx->r[3] + 0x00000000u;\n"},
    {addiu(kRegZero, kRegV1, 5), ""},
    {I(10, kRegV1, kRegV0, -1), "    ctx->r[2] = (int32_t)ctx->r[3] < -1;\n"},
    {I(10, kRegV1, kRegV0, -32768), "    ctx->r[2] = (int32_t)ctx->r[3] < -32768;\n"},
    {I(10, kRegV1, kRegV0, 0x7FFF), "    ctx->r[2] = (int32_t)ctx->r[3] < 32767;\n"},
    {I(11, kRegV1, kRegV0, -1), "    ctx->r[2] = ctx->r[3] < 0xFFFFFFFFu;\n"},
    {I(11, kRegV1, kRegV0, 0x10), "    ctx->r[2] = ctx->r[3] < 0x00000010u;\n"},
    {I(12, kRegV1, kRegV0, 0xFFFF), "    ctx->r[2] = ctx->r[3] & 0x0000FFFFu;\n"},  // zero-extended
    {ori(kRegV0, kRegV1, 0), "    ctx->r[2] = ctx->r[3] | 0x00000000u;\n"},
    {I(14, kRegV1, kRegV0, 0x8000), "    ctx->r[2] = ctx->r[3] ^ 0x00008000u;\n"},
    {lui(kRegV0, 0x8001), "    ctx->r[2] = 0x80010000u;\n"},
    {lui(kRegZero, 0x8001), ""},
    {I(32, kRegV1, kRegV0, -1), "    ctx->r[2] = (uint32_t)(int32_t)(int8_t)mem_read8(ctx->r[3] + 0xFFFFFFFFu);\n"},
    {I(33, kRegV1, kRegV0, 2), "    ctx->r[2] = (uint32_t)(int32_t)(int16_t)mem_read16(ctx->r[3] + 0x00000002u);\n"},
    {I(34, kRegV1, kRegV0, 3), "    ctx->r[2] = rt_lwl(ctx->r[2], ctx->r[3] + 0x00000003u);\n"},
    {lw(kRegZero, 0, kRegA1), "    (void)mem_read32(ctx->r[5]);\n"},
    {lw(kRegV0, 0, kRegA1), "    ctx->r[2] = mem_read32(ctx->r[5]);\n"},
    {lw(kRegV0, -4, kRegSp), "    ctx->r[2] = mem_read32(ctx->r[29] + 0xFFFFFFFCu);\n"},
    {I(36, kRegV1, kRegV0, 0x7FFF), "    ctx->r[2] = mem_read8(ctx->r[3] + 0x00007FFFu);\n"},
    {I(37, kRegV1, kRegZero, 0), "    (void)mem_read16(ctx->r[3]);\n"},
    {I(38, kRegV1, kRegV0, 0), "    ctx->r[2] = rt_lwr(ctx->r[2], ctx->r[3]);\n"},
    {I(34, kRegV1, kRegZero, 1), "    (void)rt_lwl(ctx->r[0], ctx->r[3] + 0x00000001u);\n"},
    {sb(kRegA0, -4, kRegSp), "    mem_write8(ctx->r[29] + 0xFFFFFFFCu, (uint8_t)ctx->r[4]);\n"},
    {I(41, kRegSp, kRegA0, 6), "    mem_write16(ctx->r[29] + 0x00000006u, (uint16_t)ctx->r[4]);\n"},
    {I(42, kRegSp, kRegA0, 3), "    rt_swl(ctx->r[4], ctx->r[29] + 0x00000003u);\n"},
    {sw(kRegRa, 16, kRegSp), "    mem_write32(ctx->r[29] + 0x00000010u, ctx->r[31]);\n"},
    {sw(kRegZero, 0, kRegSp), "    mem_write32(ctx->r[29], ctx->r[0]);\n"},
    {I(46, kRegSp, kRegA0, 0), "    rt_swr(ctx->r[4], ctx->r[29]);\n"},
    {cop(16, 0, kRegV0, 12), "    ctx->r[2] = rt_mfc0(ctx, 12);\n"},
    {cop(16, 0, kRegZero, 12), ""},  // a read into r0 does not call the runtime
    {cop(16, 4, kRegT0, 12), "    rt_mtc0(ctx, 12, ctx->r[8]);\n"},
    {0x42000010, "    rt_rfe(ctx);\n"},
    {cop(18, 0, kRegV0, 9), "    ctx->r[2] = rt_mfc2(ctx, 9);\n"},
    {cop(18, 0, kRegZero, 9), ""},
    {cop(18, 2, kRegV1, 31), "    ctx->r[3] = rt_cfc2(ctx, 31);\n"},
    {cop(18, 2, kRegZero, 31), ""},
    {cop(18, 4, kRegA0, 0), "    rt_mtc2(ctx, 0, ctx->r[4]);\n"},
    {cop(18, 6, kRegA0, 30), "    rt_ctc2(ctx, 30, ctx->r[4]);\n"},
    {0x4A180001, "    rt_gte_command(ctx, 0x4A180001u);\n"},
    {I(50, kRegT0, kRegT1, 4), "    rt_mtc2(ctx, 9, mem_read32(ctx->r[8] + 0x00000004u));\n"},
    {swc2(9, -8, kRegT0), "    rt_swc2(ctx, 9, ctx->r[8] + 0xFFFFFFF8u);\n"},
    {swc2(9, 0, kRegSp), "    rt_swc2(ctx, 9, ctx->r[29]);\n"},
};

// A jump met as a delay-slot instruction is not performed, only reported.
const uint32_t kJumps[] = {
    jr(kRegRa),
    jalr(kRegRa, kRegA0),
    j(0x80010000),
    jal(0x80020000),
    beq(kRegAt, kRegV0, kPc, kPc),
    bne(kRegAt, kRegV0, kPc, kPc),
    blez(kRegAt, kPc, kPc),
    bgtz(kRegAt, kPc, kPc),
    bltz(kRegAt, kPc, kPc),
    bgez(kRegAt, kPc, kPc),
    bltzal(kRegAt, kPc, kPc),
    bgezal(kRegAt, kPc, kPc),
};

TEST(Statements, EveryOperationHasItsExactText) {
    // A set, because several rows share an operation and must count once.
    std::set<Op> seen;
    for (const Case& c : kCases) {
        EXPECT_EQ(statement(c.word), c.text) << "word " << std::hex << c.word;
        // The word is decoded again because statement() returns just the text, not the operation.
        seen.insert(decode(c.word, kPc).op);
    }
    // One text serves for all the jumps, as it depends on the address alone. The %08X is part of
    // the generated C and is filled in when the generated program runs, not by the emitter.
    const std::string log = "    rt_log_once(\"jump in delay slot at %08X ignored\", 0x80010010u);\n";
    for (uint32_t w : kJumps) {
        EXPECT_EQ(statement(w), log) << "word " << std::hex << w;
        seen.insert(decode(w, kPc).op);
    }
    // Ties the tables to the decoder: an operation added to the count without a row that reaches
    // it fails here, even if each existing text still matches.
    EXPECT_EQ(seen.size(), kOpCount);
}

// Uses eight spaces, since the default of four would hide an indent written into the emitter. The
// last check shows that a dropped instruction leaves no indent or blank line behind.
TEST(Statements, IndentIsTheCallersAndRegisterZeroWritesNothing) {
    EXPECT_EQ(statement(addiu(kRegSp, kRegSp, -24), "        "), "        ctx->r[29] = ctx->r[29] + 0xFFFFFFE8u;\n");
    EXPECT_EQ(statement(lw(kRegZero, 0, kRegA1), "        "), "        (void)mem_read32(ctx->r[5]);\n");
    EXPECT_EQ(statement(sw(kRegA0, 0, kRegA1), "        "), "        mem_write32(ctx->r[5], ctx->r[4]);\n");
    EXPECT_EQ(statement(addiu(kRegZero, kRegZero, 1), "        "), "");
}

}  // namespace
