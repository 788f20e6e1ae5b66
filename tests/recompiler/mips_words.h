// Instruction words for hand-made test texts, in assembler operand order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "common/mips_regs.h"
#include "recompiler/exe.h"

namespace mw {

// Register form, with opcode 0. Fields are not masked, so each must fit its width: an rd of 32
// would set the lowest bit of rt.
constexpr uint32_t R(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sh = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sh << 6 | funct;
}
// The mask keeps a negative immediate out of the upper fields: addiu(9, 4, -4) gives 0x2489FFFC.
// It also lets callers pass a whole address and keep just its low half.
constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (uint32_t(imm) & 0xFFFF);
}
// Branch offsets are in words from the delay slot.
constexpr uint32_t B(uint32_t op, uint32_t rs, uint32_t rt, uint32_t pc, uint32_t target) {
    // A branch to itself gives -4 / 4 = -1, stored as 0xFFFF. Distances beyond -32768 to 32767
    // words are cut by the mask without notice.
    return I(op, rs, rt, int32_t(target - (pc + 4)) / 4);
}
// Opcode 1 has its condition in the rt field, so kind goes where B takes rt.
constexpr uint32_t REGIMM(uint32_t kind, uint32_t rs, uint32_t pc, uint32_t target) {
    return B(1, rs, kind, pc, target);
}

constexpr uint32_t nop = 0;
constexpr uint32_t sll(int rd, int rt, int sh) { return R(0, 0, rt, rd, sh); }
constexpr uint32_t addu(int rd, int rs, int rt) { return R(33, rs, rt, rd); }
constexpr uint32_t jr(int rs) { return R(8, rs, 0, 0); }
constexpr uint32_t jalr(int rd, int rs) { return R(9, rs, 0, rd); }
constexpr uint32_t syscall_() { return 12; }
constexpr uint32_t addiu(int rt, int rs, int imm) { return I(9, rs, rt, imm); }
constexpr uint32_t andi(int rt, int rs, int imm) { return I(12, rs, rt, imm); }
constexpr uint32_t sltiu(int rt, int rs, int imm) { return I(11, rs, rt, imm); }
constexpr uint32_t ori(int rt, int rs, int imm) { return I(13, rs, rt, imm); }
constexpr uint32_t lui(int rt, int imm) { return I(15, 0, rt, imm); }
// Loads and stores put the base register in rs and the data register in rt.
constexpr uint32_t lw(int rt, int off, int base) { return I(35, base, rt, off); }
constexpr uint32_t sw(int rt, int off, int base) { return I(43, base, rt, off); }
constexpr uint32_t sb(int rt, int off, int base) { return I(40, base, rt, off); }
constexpr uint32_t swc2(int rt, int off, int base) { return I(58, base, rt, off); }
// The top four bits of the target are dropped: 0x80010000 becomes 0x08004000. The jump reaches its
// target only if its delay slot lies in the same 256 MB region.
constexpr uint32_t j(uint32_t target) { return 2u << 26 | (target >> 2 & 0x3FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return 3u << 26 | (target >> 2 & 0x3FFFFFF); }
// pc is the address where this word will be placed; if words are inserted before it, pc must
// change too.
constexpr uint32_t beq(int rs, int rt, uint32_t pc, uint32_t t) { return B(4, rs, rt, pc, t); }
constexpr uint32_t bne(int rs, int rt, uint32_t pc, uint32_t t) { return B(5, rs, rt, pc, t); }
constexpr uint32_t blez(int rs, uint32_t pc, uint32_t t) { return B(6, rs, 0, pc, t); }
constexpr uint32_t bgtz(int rs, uint32_t pc, uint32_t t) { return B(7, rs, 0, pc, t); }
constexpr uint32_t bltz(int rs, uint32_t pc, uint32_t t) { return REGIMM(0, rs, pc, t); }
constexpr uint32_t bgez(int rs, uint32_t pc, uint32_t t) { return REGIMM(1, rs, pc, t); }
constexpr uint32_t bltzal(int rs, uint32_t pc, uint32_t t) { return REGIMM(16, rs, pc, t); }
constexpr uint32_t bgezal(int rs, uint32_t pc, uint32_t t) { return REGIMM(17, rs, pc, t); }

// A text of the given words at addr.
inline PsxExe text(uint32_t addr, const std::vector<uint32_t>& words) {
    PsxExe exe;
    exe.entry_pc = addr;
    exe.text_addr = addr;
    // Bytes go in lowest first, as the little-endian guest reads them: 0x03E00008 becomes 08 00 E0
    // 03.
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) exe.text.push_back(uint8_t(w >> (8 * i)));
    // Counted in bytes after the loop, so nine words give 36.
    exe.text_size = uint32_t(exe.text.size());
    return exe;
}

}  // namespace mw
