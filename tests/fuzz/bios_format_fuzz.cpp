// The BIOS formatted print (A0:3F) reads its format, its string arguments and
// its further arguments from game memory. The input is laid out as:
//   byte 0       the output buffer's size (1 to 256, or 1024 as the BIOS call uses)
//   bytes 1-12   a1 to a3
//   bytes 13-76  the stack words from sp + 16 (arguments 4 to 19)
//   the rest     game RAM from 0x80001000, where a0 points: the format first,
//                then anything the arguments may point at
// Whatever the format says, the output stays inside the buffer, ends with its
// terminator, and a format without '%' comes out as it is.
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/mips_regs.h"
#include "runtime/bios.h"
#include "runtime/memory.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr uint32_t kFormat = 0x1000;
constexpr uint32_t kStack = 0x100;
constexpr size_t kHeader = 1 + 12 + 64;
constexpr size_t kMaxRam = 0x8000;

uint32_t word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool reset = (mem_reset(), true);
    (void)reset;
    if (size < kHeader) return 0;
    const size_t ram_len = size - kHeader < kMaxRam ? size - kHeader : kMaxRam;
    std::memset(g_ram + kFormat, 0, kMaxRam + 1);
    std::memcpy(g_ram + kFormat, data + kHeader, ram_len);
    std::memcpy(g_ram + kStack + 16, data + 13, 64);

    CPUContext ctx{};
    ctx.r[kRegA0] = 0x80000000u + kFormat;
    for (int k = 0; k < 3; ++k) ctx.r[5 + k] = word(data + 1 + 4 * k);
    ctx.r[kRegSp] = 0x80000000u + kStack;

    const size_t cap = data[0] == 0 ? 1024 : data[0];
    // A buffer of exactly cap bytes: a write past it is a sanitizer report.
    std::unique_ptr<char[]> out(new char[cap]);
    std::memset(out.get(), 0x55, cap);
    const size_t n = rt_bios_format(&ctx, out.get(), cap);
    FUZZ_CHECK(out[n < cap ? n : cap - 1] == '\0');

    const char* fmt = reinterpret_cast<const char*>(g_ram + kFormat);
    const size_t fmt_len = strnlen(fmt, kMaxRam);
    if (!std::memchr(fmt, '%', fmt_len)) {
        FUZZ_CHECK(n == fmt_len);
        FUZZ_CHECK(std::memcmp(out.get(), fmt, n < cap ? n : cap - 1) == 0);
    }
    return 0;
}
