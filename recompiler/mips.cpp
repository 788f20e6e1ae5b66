/*
 * Turns a 32-bit instruction word into an Insn record. decode_op picks the operation from the
 * primary opcode through kPrimary, or through a second field of the word for opcodes 0, 1, 16 and
 * 18. decode then splits out the register and immediate fields whatever the operation is, and
 * works out a target where the word and its address are enough. Nothing is kept between calls, and
 * a word that matches no entry gives Op::invalid instead of an error.
 */
#include "recompiler/mips.h"

namespace {

// Primary opcode 0, indexed by the function code; codes above 43 are invalid.
constexpr Op kSpecial[64] = {
    Op::sll,     Op::invalid, Op::srl,     Op::sra,     Op::sllv,    Op::invalid, Op::srlv,    Op::srav,
    Op::jr,      Op::jalr,    Op::invalid, Op::invalid, Op::syscall, Op::break_,  Op::invalid, Op::invalid,
    Op::mfhi,    Op::mthi,    Op::mflo,    Op::mtlo,    Op::invalid, Op::invalid, Op::invalid, Op::invalid,
    Op::mult,    Op::multu,   Op::div,     Op::divu,    Op::invalid, Op::invalid, Op::invalid, Op::invalid,
    Op::add,     Op::addu,    Op::sub,     Op::subu,    Op::and_,    Op::or_,     Op::xor_,    Op::nor,
    Op::invalid, Op::invalid, Op::slt,     Op::sltu,    Op::invalid, Op::invalid, Op::invalid, Op::invalid,
    Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid,
    Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid,
};

// Primary opcodes; 0, 1, 16 and 18 are decoded further by their own rules.
constexpr Op kPrimary[64] = {
    Op::invalid, Op::invalid, Op::j,       Op::jal,     Op::beq,     Op::bne,     Op::blez,    Op::bgtz,
    Op::addi,    Op::addiu,   Op::slti,    Op::sltiu,   Op::andi,    Op::ori,     Op::xori,    Op::lui,
    Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid,
    Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid,
    Op::lb,      Op::lh,      Op::lwl,     Op::lw,      Op::lbu,     Op::lhu,     Op::lwr,     Op::invalid,
    Op::sb,      Op::sh,      Op::swl,     Op::sw,      Op::invalid, Op::invalid, Op::swr,     Op::invalid,
    Op::invalid, Op::invalid, Op::lwc2,    Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid,
    Op::invalid, Op::invalid, Op::swc2,    Op::invalid, Op::invalid, Op::invalid, Op::invalid, Op::invalid,
};

// Indexed by the numeric value of Op, so the strings must stay in the enum's order. Too many
// strings would not compile, but too few would leave null pointers at the end.
constexpr const char* kNames[kOpCount] = {
    "invalid", "sll",  "srl",  "sra",  "sllv",  "srlv", "srav",  "jr",     "jalr",   "syscall", "break", "mfhi",
    "mthi",    "mflo", "mtlo", "mult", "multu", "div",  "divu",  "add",    "addu",   "sub",     "subu",  "and",
    "or",      "xor",  "nor",  "slt",  "sltu",  "bltz", "bgez",  "bltzal", "bgezal", "j",       "jal",   "beq",
    "bne",     "blez", "bgtz", "addi", "addiu", "slti", "sltiu", "andi",   "ori",    "xori",    "lui",   "lb",
    "lh",      "lwl",  "lw",   "lbu",  "lhu",   "lwr",  "sb",    "sh",     "swl",    "sw",      "swr",   "mfc0",
    "mtc0",    "rfe",  "mfc2", "cfc2", "mtc2",  "ctc2", "gte",   "lwc2",   "swc2",
};

// Example: 0x27BDFFE0 has 9 in its top six bits, and kPrimary[9] is addiu.
Op decode_op(uint32_t word) {
    const uint32_t primary = word >> 26;
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    switch (primary) {
    // The mask keeps the index inside the 64 entries. The all-zero word, the usual MIPS nop, comes
    // out as sll.
    case 0: return kSpecial[word & 63];
    case 1:
        // For this opcode rt is no register: it selects the condition, and 16 and 17 are the forms
        // that also write the return address.
        switch (rt) {
        case 0: return Op::bltz;
        case 1: return Op::bgez;
        case 16: return Op::bltzal;
        case 17: return Op::bgezal;
        default: return Op::invalid;
        }
    case 16:
        if (rs == 0) return Op::mfc0;
        if (rs == 4) return Op::mtc0;
        // RFE is a COP0 command (CO bit set) whose function field alone selects it.
        if ((word & 0x03E0003F) == 0x02000010) return Op::rfe;
        return Op::invalid;
    case 18:
        // Bit 25 is the top bit of rs, so this takes rs 16 to 31 before the switch looks at the
        // move forms. Which command it is stays undecoded, in Insn::word.
        if (word & (1u << 25)) return Op::gte;
        switch (rs) {
        case 0: return Op::mfc2;
        case 2: return Op::cfc2;
        case 4: return Op::mtc2;
        case 6: return Op::ctc2;
        default: return Op::invalid;
        }
    // A six-bit primary cannot run past the table, and its entries for 0, 1, 16 and 18 are not
    // reached because the cases above return first.
    default: return kPrimary[primary];
    }
}

}  // namespace

Insn decode(uint32_t word, uint32_t pc) {
    // Zeroing matters for target: operations other than branches, j and jal keep 0 there, so
    // callers must look at op before using it.
    Insn in{};
    in.word = word;
    in.pc = pc;
    in.op = decode_op(word);
    in.rs = uint8_t((word >> 21) & 31);
    in.rt = uint8_t((word >> 16) & 31);
    in.rd = uint8_t((word >> 11) & 31);
    in.shamt = uint8_t((word >> 6) & 31);
    // Both readings of the low 16 bits are stored, since the operation decides which applies:
    // 0xFFE0 is -32 here and 65504 in uimm.
    in.simm = int32_t(int16_t(uint16_t(word & 0xFFFF)));
    in.uimm = word & 0xFFFF;
    if (is_branch(in.op)) {
        // Offsets count words from the delay slot. At 0x80010000 an offset of -1 gives 0x80010004
        // - 4, the branch itself; the unsigned sum lets negative offsets wrap correctly.
        in.target = pc + 4 + uint32_t(in.simm) * 4;
    } else if (in.op == Op::j || in.op == Op::jal) {
        // The index replaces the low 28 bits of the delay slot's address, not the jump's own.
        in.target = ((pc + 4) & 0xF0000000u) | ((word << 2) & 0x0FFFFFFCu);
    }
    return in;
}

// decode computes the relative target only for operations listed here, and has_delay_slot builds
// on the same list, so a new branch must be added to it.
bool is_branch(Op op) {
    switch (op) {
    case Op::bltz:
    case Op::bgez:
    case Op::bltzal:
    case Op::bgezal:
    case Op::beq:
    case Op::bne:
    case Op::blez:
    case Op::bgtz: return true;
    default: return false;
    }
}

// True for jr and jalr as well, although their destination is in a register and decode leaves
// their target at 0.
bool is_jump(Op op) { return op == Op::jr || op == Op::jalr || op == Op::j || op == Op::jal; }

bool has_delay_slot(Op op) { return is_branch(op) || is_jump(op); }

// No range check: op must be one of the enumerators.
const char* op_name(Op op) { return kNames[unsigned(op)]; }
