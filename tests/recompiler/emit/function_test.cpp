// Whole generated functions: delay slots, labels, loops and their charge, tail
// calls, calls, register jumps, and the text around them, byte for byte.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "recompiler/emit.h"
#include "tests/recompiler/mips_words.h"

namespace {

using namespace mw;

// Address of the first word in the test programs. The text after L_, f_ and case is this base plus
// four times the word's index, so the word at index 3 is 8001000C. The branch helpers take their
// own address before the target, as in bne(4, 0, B + 4, B), and that address must match the word's
// place in the list.
constexpr uint32_t B = 0x80010000;

// What an emitter reads: the program's words, and the addresses that have a function of their own.
// A target in `known` is called by name, any other through rt_call_indirect. The emitter gets
// pointers to both members, so a fixture must outlive it.
struct Fixture {
    PsxExe exe;
    std::set<uint32_t> known;
};

// Emits the single function [start, end) with a fresh emitter and returns its whole text. `end` is
// exclusive, and it is also where control goes when the last instruction falls through, so each
// expected text finishes with a call to that address.
std::string emit_function(const Fixture& f, uint32_t start, uint32_t end) {
    // The prefix is global state. Setting it before each emission keeps names such as f_80010000
    // independent of which tests ran earlier.
    g_prefix = "f_";
    std::string out;
    // The emitter appends to `out`, which therefore has to be declared first and stay alive
    // through emit(). The three trailing members start empty, so nothing carries over from one
    // function to the next.
    FunctionEmitter e{&f.exe, &f.known, start, end, out, {}, {}, {}};
    e.emit();
    return out;
}

TEST(FunctionText, LeafWithDelaySlotReturnAndRunOffCall) {
    const Fixture f{text(B, {addiu(kRegSp, kRegSp, -8), jr(kRegRa), addiu(kRegSp, kRegSp, 8)}), {B}};
    EXPECT_EQ(emit_function(f, B, B + 12),
              "void f_80010000(CPUContext* ctx) {\n"
              "    (void)ctx;\n"
              "    ctx->r[29] = ctx->r[29] + 0xFFFFFFF8u;\n"
              "    {\n"
              "        ctx->r[29] = ctx->r[29] + 0x00000008u;\n"
              "        return;\n"
              "    }\n"
              "    rt_call_indirect(ctx, 0x8001000Cu);\n"
              "}\n\n");
}

TEST(FunctionText, LoopOnTheFirstInstructionIsLabelledAndCharged) {
    // The stack store makes it a wait loop; the condition is read before the
    // delay slot changes r4.
    const Fixture f{
        text(B, {sw(kRegA0, 0, kRegSp), bne(kRegA0, kRegZero, B + 4, B), addiu(kRegA0, kRegA0, -1), jr(kRegRa), nop}),
        {B}};
    EXPECT_EQ(emit_function(f, B, B + 20),
              "void f_80010000(CPUContext* ctx) {\n"
              "    (void)ctx;\n"
              "L_80010000:;\n"
              "    mem_write32(ctx->r[29], ctx->r[4]);\n"
              "    {\n"
              "        int c = ctx->r[4] != ctx->r[0];\n"
              "        ctx->r[4] = ctx->r[4] + 0xFFFFFFFFu;\n"
              "        if (c) { rt_wait_tick(3u); goto L_80010000; }\n"
              "    }\n"
              "    {\n"
              "        return;\n"
              "    }\n"
              "    rt_call_indirect(ctx, 0x80010014u);\n"
              "}\n\n");
}

TEST(FunctionText, ForwardBranchesTailCallsAndTheKnownNextFunction) {
    // beq forward inside, blez to exactly end (a known start), bgtz before the
    // start (unknown): gotos, a direct tail call, an indirect tail call.
    const uint32_t s = B + 8;
    const Fixture f{text(B, {nop, nop, beq(kRegA0, kRegA1, s, s + 16), nop, blez(kRegA2, s + 8, s + 28),
                             sll(kRegV0, kRegV0, 1), addiu(kRegV0, kRegV0, 1), bgtz(kRegA3, s + 20, B), nop, nop}),
                    {s, s + 28}};
    EXPECT_EQ(emit_function(f, s, s + 28),
              "void f_80010008(CPUContext* ctx) {\n"
              "    (void)ctx;\n"
              "    {\n"
              "        int c = ctx->r[4] == ctx->r[5];\n"
              "        if (c) goto L_80010018;\n"
              "    }\n"
              "    {\n"
              "        int c = (int32_t)ctx->r[6] <= 0;\n"
              "        ctx->r[2] = ctx->r[2] << 1;\n"
              "        if (c) { f_80010024(ctx); return; }\n"
              "    }\n"
              "L_80010018:;\n"
              "    ctx->r[2] = ctx->r[2] + 0x00000001u;\n"
              "    {\n"
              "        int c = (int32_t)ctx->r[7] > 0;\n"
              "        if (c) { rt_call_indirect(ctx, 0x80010000u); return; }\n"
              "    }\n"
              "    f_80010024(ctx);\n"
              "}\n\n");
}

TEST(FunctionText, CallsLinkBeforeTheDelaySlot) {
    // jal to a known and an unknown start, jalr with and without a link
    // register, bltzal and bgezal (which link whether taken or not), and a j in
    // the delay slot of a jal: only reported, but its target gets a label.
    const Fixture f{
        text(B, {jal(B + 0x100), R(37, kRegRa, kRegZero, kRegA0), jal(B + 0x200), nop, jalr(kRegRa, kRegT1),
                 addiu(kRegA0, kRegA0, 1), jalr(kRegZero, kRegT1), nop, bltzal(kRegT0, B + 32, B + 0x100), nop,
                 bgezal(kRegT0, B + 40, B + 0x300), addiu(kRegT0, kRegT0, 1), jal(B + 0x100), j(B), jr(kRegRa), nop}),
        {B, B + 0x100}};
    EXPECT_EQ(emit_function(f, B, B + 64),
              "void f_80010000(CPUContext* ctx) {\n"
              "    (void)ctx;\n"
              "L_80010000:;\n"
              "    {\n"
              "        ctx->r[31] = 0x80010008u;\n"
              "        ctx->r[4] = ctx->r[31] | ctx->r[0];\n"
              "        f_80010100(ctx);\n"
              "    }\n"
              "    {\n"
              "        ctx->r[31] = 0x80010010u;\n"
              "        rt_call_indirect(ctx, 0x80010200u);\n"
              "    }\n"
              "    {\n"
              "        uint32_t t = ctx->r[9];\n"
              "        ctx->r[31] = 0x80010018u;\n"
              "        ctx->r[4] = ctx->r[4] + 0x00000001u;\n"
              "        rt_call_indirect(ctx, t);\n"
              "    }\n"
              "    {\n"
              "        uint32_t t = ctx->r[9];\n"
              "        rt_call_indirect(ctx, t);\n"
              "    }\n"
              "    {\n"
              "        int c = (int32_t)ctx->r[8] < 0;\n"
              "        ctx->r[31] = 0x80010028u;\n"
              "        if (c) f_80010100(ctx);\n"
              "    }\n"
              "    {\n"
              "        int c = (int32_t)ctx->r[8] >= 0;\n"
              "        ctx->r[31] = 0x80010030u;\n"
              "        ctx->r[8] = ctx->r[8] + 0x00000001u;\n"
              "        if (c) rt_call_indirect(ctx, 0x80010300u);\n"
              "    }\n"
              "    {\n"
              "        ctx->r[31] = 0x80010038u;\n"
              "        rt_log_once(\"jump in delay slot at %08X ignored\", 0x80010034u);\n"
              "        f_80010100(ctx);\n"
              "    }\n"
              "    {\n"
              "        return;\n"
              "    }\n"
              "    rt_call_indirect(ctx, 0x80010040u);\n"
              "}\n\n");
}

TEST(FunctionText, RegisterJumpMakesEveryInstructionStartACase) {
    // The jr through r2 may land on every address but the delay slots
    // (B + 8, B + 12 and B + 20); the jr through r31 stays a return. The j in
    // the delay slot at B + 8 is only reported, but its target gets a label and
    // the word after it still counts as a delay slot, so it is no case.
    const Fixture f{text(B, {lw(kRegV0, 0, kRegA0), jr(kRegV0), j(B + 12), addiu(kRegV1, kRegZero, 1), jr(kRegRa),
                             addiu(kRegV1, kRegZero, 2)}),
                    {B}};
    EXPECT_EQ(emit_function(f, B, B + 24),
              "void f_80010000(CPUContext* ctx) {\n"
              "    (void)ctx;\n"
              "L_80010000:;\n"
              "    ctx->r[2] = mem_read32(ctx->r[4]);\n"
              "L_80010004:;\n"
              "    {\n"
              "        uint32_t t = ctx->r[2];\n"
              "        rt_log_once(\"jump in delay slot at %08X ignored\", 0x80010008u);\n"
              "        switch (t) {\n"
              "        case 0x80010000u: goto L_80010000;\n"
              "        case 0x80010004u: goto L_80010004;\n"
              "        case 0x80010010u: goto L_80010010;\n"
              "        default: break;\n"
              "        }\n"
              "        rt_jr_external(ctx, t);\n"
              "        return;\n"
              "    }\n"
              "L_8001000C:;\n"
              "    ctx->r[3] = ctx->r[0] + 0x00000001u;\n"
              "L_80010010:;\n"
              "    {\n"
              "        ctx->r[3] = ctx->r[0] + 0x00000002u;\n"
              "        return;\n"
              "    }\n"
              "    rt_call_indirect(ctx, 0x80010018u);\n"
              "}\n\n");
}

TEST(FunctionText, BranchIntoADelaySlotRunsItAloneThenGoesOn) {
    const Fixture f{
        text(B, {beq(kRegA0, kRegA1, B, B + 12), addiu(kRegV0, kRegV0, 1), bne(kRegA2, kRegZero, B + 8, B + 20),
                 addiu(kRegV0, kRegV0, 16), addiu(kRegV0, kRegV0, 256), jr(kRegRa), nop}),
        {B}};
    EXPECT_EQ(emit_function(f, B, B + 28),
              "void f_80010000(CPUContext* ctx) {\n"
              "    (void)ctx;\n"
              "    {\n"
              "        int c = ctx->r[4] == ctx->r[5];\n"
              "        ctx->r[2] = ctx->r[2] + 0x00000001u;\n"
              "        if (c) goto L_8001000C;\n"
              "    }\n"
              "    {\n"
              "        int c = ctx->r[6] != ctx->r[0];\n"
              "        ctx->r[2] = ctx->r[2] + 0x00000010u;\n"
              "        if (c) goto L_80010014;\n"
              "    }\n"
              "    if (0) {\n"
              "L_8001000C:;\n"
              "        ctx->r[2] = ctx->r[2] + 0x00000010u;\n"
              "    }\n"
              "    ctx->r[2] = ctx->r[2] + 0x00000100u;\n"
              "L_80010014:;\n"
              "    {\n"
              "        return;\n"
              "    }\n"
              "    rt_call_indirect(ctx, 0x8001001Cu);\n"
              "}\n\n");
}

TEST(FunctionText, LastBranchRunsItsDelaySlotOnceAndGoesOnAfterIt) {
    const char* head =
        "void f_80010000(CPUContext* ctx) {\n"
        "    (void)ctx;\n"
        "L_80010000:;\n"
        "    ctx->r[2] = ctx->r[2] + 0x00000001u;\n"
        "    {\n"
        "        int c = ctx->r[2] != ctx->r[3];\n";
    const char* slot = "        ctx->r[9] = ctx->r[9] + 0x00000005u;\n";
    const char* tail = "        if (c) { rt_wait_tick(3u); goto L_80010000; }\n    }\n";
    // The slot at end belongs to the next function and is still emitted here;
    // the not-taken path has run it and goes on at the word after it, not at
    // the next function's start (which would run the slot a second time).
    const PsxExe words =
        text(B, {addiu(kRegV0, kRegV0, 1), bne(kRegV0, kRegV1, B + 4, B), addiu(kRegT1, kRegT1, 5), nop});
    const Fixture unknown_after{words, {B, B + 8}};
    EXPECT_EQ(emit_function(unknown_after, B, B + 8),
              std::string(head) + slot + tail + "    rt_call_indirect(ctx, 0x8001000Cu);\n}\n\n");
    const Fixture known_after{words, {B, B + 8, B + 12}};
    EXPECT_EQ(emit_function(known_after, B, B + 8), std::string(head) + slot + tail + "    f_8001000C(ctx);\n}\n\n");
    // At the end of the text there is no slot to run here: the code goes on
    // at the slot, wherever it is found at run time.
    const Fixture cut{text(B, {addiu(kRegV0, kRegV0, 1), bne(kRegV0, kRegV1, B + 4, B)}), {B}};
    EXPECT_EQ(emit_function(cut, B, B + 8),
              std::string(head) + tail + "    rt_call_indirect(ctx, 0x80010008u);\n}\n\n");
}

TEST(FunctionText, RangePastTheTextReadsNothingBeyondIt) {
    // Words outside the text count as 0, the no-operation: nothing is written
    // for them and nothing past the text's bytes is read.
    const Fixture f{text(B, {addiu(kRegV0, kRegV0, 1), bne(kRegV0, kRegV1, B + 4, B + 12)}), {B}};
    EXPECT_EQ(emit_function(f, B, B + 16),
              "void f_80010000(CPUContext* ctx) {\n"
              "    (void)ctx;\n"
              "    ctx->r[2] = ctx->r[2] + 0x00000001u;\n"
              "    {\n"
              "        int c = ctx->r[2] != ctx->r[3];\n"
              "        if (c) goto L_8001000C;\n"
              "    }\n"
              "L_8001000C:;\n"
              "    rt_call_indirect(ctx, 0x80010010u);\n"
              "}\n\n");
}

// The taken-jump statement of one branch or j, by where its target lies and
// what the loop body stores.
TEST(FunctionText, TakenJumpForms) {
    struct Case {
        const char* what;
        PsxExe exe;
        uint32_t start, end, pc;
        const char* text;
    };
    const Case cases[] = {
        {"three-instruction loop",
         text(B, {addiu(kRegV0, kRegV0, 1), addiu(kRegV1, kRegV1, 1), bgtz(kRegA0, B + 8, B), nop}), B, B + 16, B + 8,
         "{ rt_wait_tick(4u); goto L_80010000; }"},
        {"j to the start is a loop", text(B, {addiu(kRegV0, kRegV0, 1), j(B), nop}), B, B + 12, B + 4,
         "{ rt_wait_tick(3u); goto L_80010000; }"},
        {"branch to itself", text(B, {nop, beq(kRegZero, kRegZero, B + 4, B + 4), nop}), B, B + 12, B + 4,
         "{ rt_wait_tick(2u); goto L_80010004; }"},
        {"store through fp", text(B, {sw(kRegA0, 0, kRegFp), bne(kRegA0, kRegZero, B + 4, B), nop}), B, B + 12, B + 4,
         "{ rt_loop_tick(3u); goto L_80010000; }"},
        {"store only in the delay slot", text(B, {nop, bne(kRegA0, kRegZero, B + 4, B), sb(kRegA0, 0, kRegA0)}), B,
         B + 12, B + 4, "{ rt_loop_tick(3u); goto L_80010000; }"},
        {"swc2 to the stack", text(B, {swc2(1, 0, kRegSp), bne(kRegA0, kRegZero, B + 4, B), nop}), B, B + 12, B + 4,
         "{ rt_wait_tick(3u); goto L_80010000; }"},
        {"swc2 through a pointer", text(B, {swc2(1, 0, kRegT0), bne(kRegA0, kRegZero, B + 4, B), nop}), B, B + 12,
         B + 4, "{ rt_loop_tick(3u); goto L_80010000; }"},
        {"stores outside the loop body",
         text(B, {sw(kRegA0, 0, kRegA0), nop, bne(kRegA0, kRegZero, B + 8, B + 4), nop, sw(kRegA0, 0, kRegA0)}), B,
         B + 20, B + 8, "{ rt_wait_tick(3u); goto L_80010004; }"},
        {"forward", text(B, {beq(kRegAt, kRegV0, B, B + 12), nop, nop, nop}), B, B + 16, B, "goto L_8001000C;"},
        {"to exactly end, known", text(B, {beq(kRegAt, kRegV0, B, B + 8), nop}), B, B + 8, B,
         "{ f_80010008(ctx); return; }"},
        {"below the start", text(B, {nop, nop, beq(kRegAt, kRegV0, B + 8, B), nop}), B + 8, B + 16, B + 8,
         "{ rt_call_indirect(ctx, 0x80010000u); return; }"},
        {"j far away", text(B, {j(0x80040000), nop}), B, B + 8, B, "{ rt_call_indirect(ctx, 0x80040000u); return; }"},
    };
    for (const Case& c : cases) {
        g_prefix = "f_";
        const std::set<uint32_t> known = {c.start, B + 8};
        std::string out;
        FunctionEmitter e{&c.exe, &known, c.start, c.end, out, {}, {}, {}};
        EXPECT_EQ(e.go_charged(decode(c.exe.word_at(c.pc), c.pc)), c.text) << c.what;
    }
}

TEST(FunctionText, Conditions) {
    const PsxExe exe = text(B, {nop});
    const std::set<uint32_t> known;
    std::string out;
    FunctionEmitter e{&exe, &known, B, B + 4, out, {}, {}, {}};
    struct Case {
        uint32_t word;
        const char* text;
    };
    const Case cases[] = {
        {bltz(kRegA0, B, B), "(int32_t)ctx->r[4] < 0"},        {bltzal(kRegA0, B, B), "(int32_t)ctx->r[4] < 0"},
        {bgez(kRegA0, B, B), "(int32_t)ctx->r[4] >= 0"},       {bgezal(kRegA0, B, B), "(int32_t)ctx->r[4] >= 0"},
        {beq(kRegA0, kRegA1, B, B), "ctx->r[4] == ctx->r[5]"}, {bne(kRegA0, kRegZero, B, B), "ctx->r[4] != ctx->r[0]"},
        {blez(kRegRa, B, B), "(int32_t)ctx->r[31] <= 0"},      {bgtz(kRegA0, B, B), "(int32_t)ctx->r[4] > 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(e.condition(decode(c.word, B)), c.text) << std::hex << c.word;
}

}  // namespace
