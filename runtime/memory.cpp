/*
 * Routes guest loads and stores of 1, 2 or 4 bytes to the host array or device behind the address.
 * The accessors test for RAM first and index it directly; the rest goes through read_other or
 * write_other, which choose between the scratchpad, the board and a logged fallback. An unmapped
 * read gives 0 and an unmapped write is dropped. The EXE loader stores through the same accessors,
 * so its addresses are decoded like the game's own.
 */
#include "runtime/memory.h"

#include <cstring>

#include "common/mips_regs.h"
#include "common/psx_exe_header.h"
#include "runtime/board.h"

namespace {

constexpr uint32_t kBiosBase = 0x1FC00000;
constexpr uint32_t kBiosSize = 0x80000;
constexpr uint32_t kTopArea = 0xFFFE0000;
constexpr uint32_t kCacheControl = 0xFFFE0130;

// memcpy, because a guest address may be misaligned for the host. Narrow values come back
// zero-extended.
inline uint32_t load(const uint8_t* p, int n) {
    if (n == 1) return *p;
    if (n == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store(uint8_t* p, uint32_t value, int n) {
    if (n == 1) {
        *p = static_cast<uint8_t>(value);
    } else if (n == 2) {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &value, 4);
    }
}

// Everything but RAM. An address at or above 0xFFFE0000 has bits 23-28 set, so
// the RAM test of the accessors never takes it.
uint32_t read_other(uint32_t addr, int n) {
    if (addr < kTopArea) {
        const uint32_t phys = addr & kPhysMask;
        // The unsigned subtraction tests both ends at once: 0x1F800010 gives offset 0x10, while
        // 0x1F7FFFFF wraps to 0xFFFFFFFF and fails. A word at offset 0x3FE passes and runs into
        // the guard bytes.
        if (phys - kScratchBase < kScratchSize) return load(g_scratch + (phys - kScratchBase), n);
        if (phys - kIoBase < kIoSize) return board_read(phys, n);
        if (phys - kBiosBase < kBiosSize) return 0;  // no BIOS image: the ROM reads as zeros
    }
    rt_log_once("read from unmapped address %08X", addr);
    return 0;
}

void write_other(uint32_t addr, uint32_t value, int n) {
    if (addr < kTopArea) {
        const uint32_t phys = addr & kPhysMask;
        if (phys - kScratchBase < kScratchSize) {
            store(g_scratch + (phys - kScratchBase), value, n);
            return;
        }
        if (phys - kIoBase < kIoSize) {
            board_write(phys, value, n);
            return;
        }
    } else if (addr == kCacheControl) {
        return;  // the BIOS and games set up the cache here; nothing to emulate
    }
    // Writes into the BIOS ROM area end here too, having no case above.
    rt_log_once("write to unmapped address %08X", addr);
}

}  // namespace

uint8_t mem_read8(uint32_t addr) {
    if (is_ram_address(addr)) return g_ram[addr & kRamMask];
    return static_cast<uint8_t>(read_other(addr, 1));
}

uint16_t mem_read16(uint32_t addr) {
    if (is_ram_address(addr)) return static_cast<uint16_t>(load(g_ram + (addr & kRamMask), 2));
    return static_cast<uint16_t>(read_other(addr, 2));
}

uint32_t mem_read32(uint32_t addr) {
    if (is_ram_address(addr)) return load(g_ram + (addr & kRamMask), 4);
    return read_other(addr, 4);
}

// While g_ram_store is null a RAM store is dropped, but it must still return here: write_other
// would log it as unmapped. Loads go on reading g_ram.
void mem_write8(uint32_t addr, uint8_t value) {
    if (is_ram_address(addr)) {
        if (uint8_t* ram = g_ram_store) ram[addr & kRamMask] = value;
        return;
    }
    write_other(addr, value, 1);
}

void mem_write16(uint32_t addr, uint16_t value) {
    if (is_ram_address(addr)) {
        if (uint8_t* ram = g_ram_store) store(ram + (addr & kRamMask), value, 2);
        return;
    }
    write_other(addr, value, 2);
}

void mem_write32(uint32_t addr, uint32_t value) {
    if (is_ram_address(addr)) {
        if (uint8_t* ram = g_ram_store) store(ram + (addr & kRamMask), value, 4);
        return;
    }
    write_other(addr, value, 4);
}

int mem_load_exe(const uint8_t* file, size_t len, CPUContext* ctx) {
    if (!file || len < kExeHeaderSize || std::memcmp(file, kExeMagic, sizeof kExeMagic) != 0) return 1;
    const uint32_t text_addr = le_read32(file + kExeTextAddr);
    const uint32_t text_size = le_read32(file + kExeTextSize);
    // len is at least the header size by now, so the subtraction cannot wrap; memory and ctx are
    // still untouched on refusal.
    if (text_size > len - kExeHeaderSize) return 2;
    for (uint32_t i = 0; i < text_size; ++i) mem_write8(text_addr + i, file[kExeHeaderSize + i]);
    const uint32_t fill_addr = le_read32(file + kExeBssAddr);
    const uint32_t fill_size = le_read32(file + kExeBssSize);
    // Runs after the text is copied, so zeros win where the ranges overlap.
    for (uint32_t i = 0; i < fill_size; ++i) mem_write8(fill_addr + i, 0);
    ctx->pc = le_read32(file + kExeEntryPc);
    ctx->r[kRegGp] = le_read32(file + kExeGp);
    const uint32_t stack_base = le_read32(file + kExeStackAddr);
    // Base 0x801FFF00 with size 0xF0 gives 0x801FFFF0; with a zero base the size is ignored.
    const uint32_t stack = stack_base != 0 ? stack_base + le_read32(file + kExeStackSize) : kExeDefaultStack;
    ctx->r[kRegSp] = stack;
    ctx->r[kRegFp] = stack;
    return 0;
}
