#include "runtime/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/exit_status.h"
#include "common/psx_memory_map.h"
#include "runtime/bios.h"
#include "runtime/capture.h"
#include "runtime/log.h"
#include "runtime/plugin.h"
#include "runtime/ram.h"

namespace {

// Where code the plugin lacks is captured; empty: nowhere.
char s_capture_dir[4096] = "";

bool is_bios_vector(uint32_t phys) { return phys == 0xA0 || phys == 0xB0 || phys == 0xC0; }

// The fields of an instruction word that tell the calls that link.
constexpr uint32_t kOpShift = 26;
constexpr uint32_t kOpSpecial = 0x00;
constexpr uint32_t kOpRegimm = 0x01;
constexpr uint32_t kOpJal = 0x03;
constexpr uint32_t kFunctJalr = 0x09;
constexpr uint32_t kRegimmBltzal = 0x10;
constexpr uint32_t kRegimmBgezal = 0x11;

bool links(uint32_t word) {
    const uint32_t op = word >> kOpShift;
    if (op == kOpJal) return true;
    if (op == kOpSpecial) return (word & 0x3F) == kFunctJalr;
    if (op == kOpRegimm) {
        const uint32_t rt = (word >> 16) & 0x1F;
        return rt == kRegimmBltzal || rt == kRegimmBgezal;
    }
    return false;
}

// The address after a call and its delay slot: where a callee that keeps its
// return address in another register goes back to.
bool is_return_point(uint32_t addr) {
    return (addr & 3) == 0 && is_ram_address(addr) && is_ram_address(addr - 8) && links(ram_read32(addr - 8));
}

// The plugin knows functions by their 0x80000000-segment address; the same code
// is reached through the other segments and, for RAM, the 2 MiB mirrors.
RecompFunc find_function(uint32_t addr) {
    if (RecompFunc f = recomp_lookup(addr)) return f;
    const uint32_t kseg0 = kKseg0 | (addr & kPhysMask);
    if (kseg0 != addr) {
        if (RecompFunc f = recomp_lookup(kseg0)) return f;
    }
    const uint32_t ram = fold_ram_address(addr);
    if (is_ram_address(addr) && ram != kseg0 && ram != addr) return recomp_lookup(ram);
    return nullptr;
}

[[noreturn]] void missing_code(uint32_t addr) {
    const char* dir = s_capture_dir;
    char why[4200] = "";
    if (*dir && rt_capture_code(addr, dir, why, sizeof why) == 0) {
        std::printf("[kelvarin] captured new game code at %08X\n", addr);
        std::fflush(stdout);
        std::exit(kExitCaptured);
    }
    std::fflush(stdout);  // keep the game's last output
    // The code was there to capture: the fault is the disk's, not the game
    // configuration's.
    if (why[0]) {
        std::fprintf(stderr, "[kelvarin] the game unpacked new code at %08X, but it could not be captured: %s\n", addr,
                     why);
        std::exit(1);
    }
    std::fprintf(stderr, "[kelvarin] no recompiled function at %08X (add it as an entry in the game config)\n", addr);
    std::abort();
}

// A BIOS vector or a recompiled function; false when neither is there.
bool call_known(CPUContext* ctx, uint32_t addr) {
    const uint32_t phys = addr & kPhysMask;
    if (is_bios_vector(phys)) {
        rt_bios_call(ctx, phys);
        return true;
    }
    if (RecompFunc f = find_function(addr)) {
        f(ctx);
        return true;
    }
    return false;
}

}  // namespace

void rt_call_indirect(CPUContext* ctx, uint32_t addr) {
    if (!call_known(ctx, addr)) missing_code(addr);
}

int dispatch_set_capture_dir(const char* dir) {
    if (!dir) dir = "";
    if (std::strlen(dir) >= sizeof s_capture_dir) return -1;
    std::strcpy(s_capture_dir, dir);
    return 0;
}

void rt_jr_external(CPUContext* ctx, uint32_t addr) {
    if (call_known(ctx, addr)) return;
    // Back to a caller: the generated caller goes on after its call when this
    // function returns. Anywhere else is code the plugin lacks (a table of
    // code entered through a register, say): returning would skip it.
    if (is_return_point(addr)) {
        rt_log_once("jr to %08X treated as a return", addr);
        return;
    }
    missing_code(addr);
}
