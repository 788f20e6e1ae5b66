// Decoder rules that a disassembler cannot check: the exact fields, targets and
// the console's own view of which encodings are valid.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "common/mips_regs.h"
#include "recompiler/mips.h"

namespace {

// One word and the operation it must decode to. There is no address here because the cases concern
// the choice of operation alone.
struct OpCase {
    uint32_t word;
    Op op;
    const char* why;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OpCase. Without it a failing parameter is printed as raw bytes, including a pointer value.
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.why; }

// Empty on purpose: it only ties the test body to the list of words below, and the suite name must
// match in both.
class DecodeOp : public testing::TestWithParam<OpCase> {};

TEST_P(DecodeOp, ChoosesTheOperation) {
    const OpCase& c = GetParam();
    // Only op is compared. The message decodes again at address 0, which names the same operation
    // as long as the choice rests on the word and not on its address.
    EXPECT_EQ(decode(c.word, 0x80010000).op, c.op)
        << c.why << " word " << std::hex << c.word << " gave " << op_name(decode(c.word, 0).op);
}

// Accepted words sit next to near misses that differ in one field. 0x42000010 and 0x421FFFD0 both
// have rs 16 and function 16, so both are rfe; 0x42200010 has rs 17 and is invalid; 0x40000010 has
// rs 0, so its function code is ignored and it is mfc0. When a decode rule changes, add a word for
// each side of the new boundary.
INSTANTIATE_TEST_SUITE_P(
    EdgeWords, DecodeOp,
    testing::Values(
        OpCase{0x00000000, Op::sll, "zero word is the no-operation"}, OpCase{0x03E00008, Op::jr, "jr ra"},
        OpCase{0x0000000C, Op::syscall, "syscall"}, OpCase{0x0000000D, Op::break_, "break"},
        OpCase{0x00000001, Op::invalid, "function code 1"}, OpCase{0x0000002C, Op::invalid, "function code 44"},
        OpCase{0x0000003F, Op::invalid, "function code 63"}, OpCase{0x00000005, Op::invalid, "function code 5"},
        OpCase{0x03E00000 | 0x10, Op::mfhi, "ignored rs bits do not matter"},
        // COP0
        OpCase{0x42000010, Op::rfe, "rfe canonical"}, OpCase{0x421FFFD0, Op::rfe, "rfe with bits 6-20 set"},
        OpCase{0x42000001, Op::invalid, "cop0 command with function 1"},
        OpCase{0x42200010, Op::invalid, "cop0 rs 17 with function 16"}, OpCase{0x40400000, Op::invalid, "cop0 rs 2"},
        OpCase{0x40C00000, Op::invalid, "cop0 rs 6"}, OpCase{0x4000FFFF, Op::mfc0, "mfc0 with low bits set"},
        OpCase{0x4080FFFF, Op::mtc0, "mtc0 with low bits set"},
        OpCase{0x40000010, Op::mfc0, "mfc0 with rfe function code"},
        // COP2
        OpCase{0x4A000000, Op::gte, "cop2 command, all other bits clear"},
        OpCase{0x4BFFFFFF, Op::gte, "cop2 command, all bits set"}, OpCase{0x48000000, Op::mfc2, "mfc2"},
        OpCase{0x48400000, Op::cfc2, "cfc2"}, OpCase{0x48800000, Op::mtc2, "mtc2"},
        OpCase{0x48C00000, Op::ctc2, "ctc2"}, OpCase{0x48200000, Op::invalid, "cop2 rs 1"},
        OpCase{0x48600000, Op::invalid, "cop2 rs 3"}, OpCase{0x48A00000, Op::invalid, "cop2 rs 5"},
        OpCase{0x48E00000, Op::invalid, "cop2 rs 7"}, OpCase{0x49000000, Op::invalid, "cop2 rs 8"},
        OpCase{0x49E00000, Op::invalid, "cop2 rs 15"},
        // REGIMM
        OpCase{0x04000000, Op::bltz, "regimm rt 0"}, OpCase{0x04010000, Op::bgez, "regimm rt 1"},
        OpCase{0x04100000, Op::bltzal, "regimm rt 16"}, OpCase{0x04110000, Op::bgezal, "regimm rt 17"},
        OpCase{0x04020000, Op::invalid, "regimm rt 2"}, OpCase{0x04120000, Op::invalid, "regimm rt 18"},
        OpCase{0x04030000, Op::invalid, "regimm rt 3 (no partial decode to bgez)"},
        OpCase{0x04130000, Op::invalid, "regimm rt 19"},
        // Other coprocessors and their loads and stores
        OpCase{0x44000000, Op::invalid, "cop1"}, OpCase{0x4C000000, Op::invalid, "cop3"},
        OpCase{0xC4000000, Op::invalid, "lwc1"}, OpCase{0xE4000000, Op::invalid, "swc1"},
        OpCase{0xC8000000, Op::lwc2, "lwc2"}, OpCase{0xE8000000, Op::swc2, "swc2"},
        OpCase{0xEC000000, Op::invalid, "opcode 59"}, OpCase{0xFC000000, Op::invalid, "opcode 63"},
        OpCase{0x9C000000, Op::invalid, "opcode 39"}, OpCase{0xB0000000, Op::invalid, "opcode 44"},
        OpCase{0xB8000000, Op::swr, "opcode 46"}, OpCase{0xBC000000, Op::invalid, "opcode 47"}));

// Field extraction must not depend on the opcode: 0x2489FFFC has opcode 9 and 0xFC89FFFC has
// opcode 63, which is invalid, yet each field below must come out the same for both.
TEST(Decode, FillsEveryFieldWhateverTheOperation) {
    // addiu t1, a0, -4 and an invalid word carry the same field layout.
    for (uint32_t word : {0x2489FFFCu, 0xFC89FFFCu}) {
        Insn in = decode(word, 0x80012340);
        EXPECT_EQ(in.word, word);
        EXPECT_EQ(in.pc, 0x80012340u);
        EXPECT_EQ(in.rs, kRegA0);
        EXPECT_EQ(in.rt, kRegT1);
        // rd and shamt overlap the immediate. 0xFFFC has bits 15-11 and 10-6 all set, so both read
        // 31 although addiu uses neither.
        EXPECT_EQ(in.rd, 31);
        EXPECT_EQ(in.shamt, 31);
        // The same low half is read twice: sign-extended it is -4, zero-extended it is 0xFFFC.
        EXPECT_EQ(in.simm, -4);
        EXPECT_EQ(in.uimm, 0xFFFCu);
        // An operation without a fixed destination leaves the target at 0, and so does an invalid
        // word.
        EXPECT_EQ(in.target, 0u);
    }
    Insn nop = decode(0, 0x80010000);
    EXPECT_EQ(nop.op, Op::sll);
    // The OR is 0 only if all four fields are 0.
    EXPECT_EQ(nop.rs | nop.rt | nop.rd | nop.shamt, 0);
    EXPECT_EQ(nop.simm, 0);
    EXPECT_EQ(nop.uimm, 0u);
}

// Targets depend on where the instruction sits, so these cases carry a pc as well as the word.
struct TargetCase {
    uint32_t word;
    uint32_t pc;
    uint32_t target;
    const char* why;
};

TEST(Decode, BranchAndJumpTargets) {
    // A branch target is pc + 4 + simm * 4 in 32-bit wrapping arithmetic: for 0x1C008000 at
    // 0x80010000 that is 0x80010004 - 0x20000 = 0x7FFF0004. A jump keeps the top four bits of pc +
    // 4, not of pc, which is why the jal at 0x8FFFFFFC lands in the region at 0x90000000.
    const TargetCase cases[] = {
        {0x1000FFFF, 0x80010010, 0x80010010, "beq simm -1 targets itself"},
        {0x04110003, 0x80010010, 0x80010020, "bgezal forward"},
        {0x1C008000, 0x80010000, 0x7FFF0004, "bgtz with the most negative offset"},
        {0x14007FFF, 0xFFFFFFF0, 0x0001FFF0, "bne past the top wraps"},
        {0x18000001, 0xFFFFFFFC, 0x00000004, "blez from the last word wraps"},
        {0x08004000, 0x80010000, 0x80010000, "j in the same region"},
        {0x0C000000, 0x8FFFFFFC, 0x90000000, "jal in the last word of a region takes the next region"},
        {0x0BFFFFFF, 0x80010000, 0x8FFFFFFC, "j with all index bits"},
        {0x0C000001, 0xFFFFFFFC, 0x00000004, "jal whose delay slot wraps to 0"},
        {0x03E00008, 0x80010000, 0, "jr has no target"},
        {0x0040F809, 0x80010000, 0, "jalr has no target"},
        {0x2400FFFF, 0x80010000, 0, "addiu has no target"},
    };
    for (const TargetCase& c : cases) EXPECT_EQ(decode(c.word, c.pc).target, c.target) << c.why;
}

// The two sets are written out by hand as an independent list, so an operation added to the
// decoder as a branch or jump must be added here too.
TEST(Decode, PredicatesAndNames) {
    const std::set<Op> branches = {Op::bltz, Op::bgez, Op::bltzal, Op::bgezal, Op::beq, Op::bne, Op::blez, Op::bgtz};
    const std::set<Op> jumps = {Op::jr, Op::jalr, Op::j, Op::jal};
    std::set<std::string> names;
    unsigned delayed = 0;
    for (unsigned i = 0; i < kOpCount; ++i) {
        Op op = Op(i);
        EXPECT_EQ(is_branch(op), branches.count(op) == 1) << op_name(op);
        EXPECT_EQ(is_jump(op), jumps.count(op) == 1) << op_name(op);
        EXPECT_EQ(has_delay_slot(op), is_branch(op) || is_jump(op)) << op_name(op);
        delayed += has_delay_slot(op);
        names.insert(op_name(op));
    }
    // Eight branches plus four jumps. The total also falls short if a listed operation lies
    // outside the range the loop visits.
    EXPECT_EQ(delayed, 12u);
    // The set compares text, so two operations sharing a name would make it smaller than kOpCount.
    // The disassembler test looks operations up by name and takes the first match, so it relies on
    // this.
    EXPECT_EQ(names.size(), size_t(kOpCount)) << "mnemonics must be distinct";
    EXPECT_STREQ(op_name(Op::invalid), "invalid");
    // The trailing underscore exists only in the enumerator, since break and and are reserved in
    // C++; the printed name must not have it.
    EXPECT_STREQ(op_name(Op::break_), "break");
    EXPECT_STREQ(op_name(Op::and_), "and");
    EXPECT_STREQ(op_name(Op::gte), "gte");
    EXPECT_STREQ(op_name(Op::swc2), "swc2");
    EXPECT_STREQ(op_name(Op::bgezal), "bgezal");
    EXPECT_STREQ(op_name(Op::mfc0), "mfc0");
}

}  // namespace
