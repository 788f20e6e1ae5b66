#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "runtime/dispatch.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kMaxBlock = 0x100000;
constexpr uint32_t kMaxPagesBelow = 255;
constexpr size_t kHeaderSize = 20;
constexpr char kMagic[8] = {'K', 'V', 'R', 'O', 'V', 'L', '1', 0};

bool page_has_data(const uint8_t* ram, uint32_t page) {
    for (uint32_t i = 0; i < kPage; ++i)
        if (ram[page + i]) return true;
    return false;
}

void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The block hash that also names the block's generated code: FNV-1a over the
// bytes, seeded with the base.
uint32_t block_hash(uint32_t base, const uint8_t* bytes, uint32_t len) {
    uint32_t h = 2166136261u ^ base;
    for (uint32_t i = 0; i < len; ++i) h = (h ^ bytes[i]) * 16777619u;
    return h;
}

}  // namespace

int rt_capture_path(const char* dir, uint32_t addr, uint32_t base, const uint8_t* bytes, uint32_t len,
                    char* out, unsigned long cap) {
    const int n = std::snprintf(out, cap, "%s/ovl_%08X_%08X.bin", dir, addr, block_hash(base, bytes, len));
    return n < 0 || static_cast<unsigned long>(n) >= cap ? 1 : 0;
}

int rt_capture_code(uint32_t addr, const char* dir) {
    if (addr & 0x1F800000u) return 1;  // not RAM
    const uint8_t* ram = mem_ram();
    const uint32_t page = addr & 0x1FF000u;
    if (!page_has_data(ram, page)) return 1;

    uint32_t start = page;
    while (start > 0 && page_has_data(ram, start - kPage) && (page - start) / kPage < kMaxPagesBelow)
        start -= kPage;
    uint32_t end = page + kPage;
    while (end < kRamSize && page_has_data(ram, end) && end + kPage - start <= kMaxBlock) end += kPage;

    const uint32_t base = 0x80000000u | start;
    const uint32_t len = end - start;
    // The reader keeps a block only when its entry lies inside it, and blocks
    // live in the 0x80000000 segment: a call through another segment or a
    // mirror is recorded in that form.
    const uint32_t entry = 0x80000000u | (addr & kRamMask);

    ::mkdir(dir, 0755);
    char path[4096];
    char temp[4096 + 8];
    if (rt_capture_path(dir, addr, base, ram + start, len, path, sizeof path) != 0) return 1;
    // Written aside and renamed into place, so that a failed write never leaves
    // a broken block for the next build to trip over.
    std::snprintf(temp, sizeof temp, "%s.tmp", path);
    std::FILE* f = std::fopen(temp, "wb");
    if (!f) return 1;
    uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, 8);
    put32(header + 8, entry);
    put32(header + 12, base);
    put32(header + 16, len);
    if (std::fwrite(header, 1, kHeaderSize, f) != kHeaderSize || std::fwrite(ram + start, 1, len, f) != len) {
        std::fclose(f);
        std::remove(temp);
        return 1;
    }
    if (std::fclose(f) != 0 || std::rename(temp, path) != 0) {
        std::remove(temp);
        return 1;
    }
    return 0;
}
