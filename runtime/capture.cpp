#include "runtime/capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/capture_file.h"
#include "common/file_write.h"
#include "runtime/ram.h"

namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kMaxPagesBelow = 255;

bool page_has_data(const uint8_t* ram, uint32_t page) {
    for (uint32_t i = 0; i < kPage; ++i)
        if (ram[page + i]) return true;
    return false;
}

}  // namespace

int capture_path(const char* dir, uint32_t addr, uint32_t base, const uint8_t* bytes, uint32_t len, char* out,
                 unsigned long cap) {
    const int n = std::snprintf(out, cap, "%s/ovl_%08X_%08X.bin", dir, addr, capture_block_hash(base, bytes, len));
    return n < 0 || static_cast<unsigned long>(n) >= cap ? -1 : 0;
}

int rt_capture_code(uint32_t addr, const char* dir, char* why, size_t why_size) {
    if (why && why_size) why[0] = '\0';
    if (!is_ram_address(addr)) return 1;
    const uint8_t* ram = g_ram;
    const uint32_t page = addr & kRamMask & ~(kPage - 1);
    if (!page_has_data(ram, page)) return 1;

    uint32_t start = page;
    while (start > 0 && page_has_data(ram, start - kPage) && (page - start) / kPage < kMaxPagesBelow) start -= kPage;
    uint32_t end = page + kPage;
    while (end < kRamSize && page_has_data(ram, end) && end + kPage - start <= kCaptureMaxBlock) end += kPage;

    const uint32_t base = kKseg0 | start;
    const uint32_t len = end - start;
    // The reader keeps a block only when its entry lies inside it, and blocks
    // live in the 0x80000000 segment: a call through another segment or a
    // mirror is recorded in that form.
    const uint32_t entry = fold_ram_address(addr);

    char path[4096];
    auto failed = [&](const char* at, int error) {
        if (why && why_size) std::snprintf(why, why_size, "cannot write %s: %s", at, std::strerror(error));
        return 1;
    };
    if (capture_path(dir, addr, base, ram + start, len, path, sizeof path) != 0) return failed(dir, ENAMETOOLONG);
    if (::mkdir(dir, 0755) != 0 && errno != EEXIST) return failed(dir, errno);
    uint8_t header[kCaptureHeaderSize];
    std::memcpy(header, kCaptureMagic, sizeof kCaptureMagic);
    le_write32(header + kCaptureEntry, entry);
    le_write32(header + kCaptureBase, base);
    le_write32(header + kCaptureLength, len);
    // Written aside, so that a failed write or a kill never leaves a broken
    // block for the next build to trip over; the process number keeps two
    // games' halves apart.
    const std::string temp = std::string(path) + ".tmp-" + std::to_string(getpid());
    const int error = replace_file(path, temp, {{header, kCaptureHeaderSize}, {ram + start, len}});
    return error == 0 ? 0 : failed(path, error);
}
