// MIPS R3000A decoder: one pure function from an instruction word to a record.
#pragma once

#include <cstdint>

// The order is shared with kNames, so a new operation goes into both at the same place. invalid
// must stay first: a zeroed Insn then holds it.
enum class Op : uint32_t {
    invalid,
    sll,
    srl,
    sra,
    sllv,
    srlv,
    srav,
    jr,
    jalr,
    syscall,
    break_,
    mfhi,
    mthi,
    mflo,
    mtlo,
    mult,
    multu,
    div,
    divu,
    add,
    addu,
    sub,
    subu,
    and_,
    or_,
    xor_,
    nor,
    slt,
    sltu,
    bltz,
    bgez,
    bltzal,
    bgezal,
    j,
    jal,
    beq,
    bne,
    blez,
    bgtz,
    addi,
    addiu,
    slti,
    sltiu,
    andi,
    ori,
    xori,
    lui,
    lb,
    lh,
    lwl,
    lw,
    lbu,
    lhu,
    lwr,
    sb,
    sh,
    swl,
    sw,
    swr,
    mfc0,
    mtc0,
    rfe,
    mfc2,
    cfc2,
    mtc2,
    ctc2,
    gte,
    lwc2,
    swc2,
};
inline constexpr unsigned kOpCount = 69;
// Relies on swc2 being the last enumerator; an operation inserted before it stops the build until
// the count is raised.
static_assert(unsigned(Op::swc2) + 1 == kOpCount);

struct Insn {
    uint32_t word;
    uint32_t pc;
    Op op;
    uint8_t rs;
    uint8_t rt;
    uint8_t rd;
    uint8_t shamt;
    int32_t simm;
    uint32_t uimm;
    // Set for branches, j and jal only, otherwise 0.
    uint32_t target;
};

Insn decode(uint32_t word, uint32_t pc);
bool is_branch(Op op);
bool is_jump(Op op);
bool has_delay_slot(Op op);
const char* op_name(Op op);
