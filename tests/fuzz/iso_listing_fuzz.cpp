// ISO 9660 listing of a disc image. The input is the image from sector 16 (the
// volume descriptor) on, in 2048-byte sectors; sectors 0-15 are zero. The
// listing must never yield a path that could leave an extraction folder, and
// the flat interface must find what the listing holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "disc/disc_c.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Caps the image at 8 MiB; larger inputs are skipped before the file is resized.
constexpr size_t kMaxSectors = 4096;

bool safe_component(const std::string& c) {
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the string
    // would end before it.
    return !c.empty() && c != "." && c != ".." && c.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("iso_listing", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    FUZZ_CHECK(fd >= 0);
    // Rounds a partial last sector up: 1 byte gives 17 sectors, 2049 give 18.
    const size_t sectors = 16 + (size + 2047) / 2048;
    if (sectors > kMaxSectors) return 0;
    // Cutting to 0 first drops the previous input's bytes, so growing again leaves zeros wherever
    // the write below doesn't reach.
    FUZZ_CHECK(ftruncate(fd, 0) == 0 && ftruncate(fd, off_t(sectors * 2048)) == 0);
    FUZZ_CHECK(pwrite(fd, data, size, 16 * 2048) == ssize_t(size));

    std::string err;
    auto image = DiscImage::open(path, err);
    FUZZ_CHECK(image);
    FUZZ_CHECK(image->sector_count == sectors);
    std::vector<DiscFile> files;
    const bool ok = list_files(*image, files, err);
    FUZZ_CHECK(ok || !err.empty());

    uint8_t sector[2048];
    for (const DiscFile& f : files) {
        size_t at = 0;
        // With <=, an empty path or a trailing slash still yields an empty component, which fails
        // the check: "A/" gives "A", then "" at 2.
        while (at <= f.path.size()) {
            size_t slash = f.path.find('/', at);
            if (slash == std::string::npos) slash = f.path.size();
            FUZZ_CHECK(safe_component(f.path.substr(at, slash - at)));
            at = slash + 1;
        }
        // A listed file may lie outside the image; only those inside must be readable, and 8
        // sectors of each bound the cost.
        if (file_in_image(*image, f))
            for (uint32_t s = 0; s < 8 && uint64_t(s) * 2048 < f.size; s++)
                FUZZ_CHECK(image->read_sector(f.lba + s, sector, nullptr));
    }
    if (!ok) return 0;

    char cerr[256];
    PsxDisc* disc = psx_disc_open(path.c_str(), cerr, sizeof cerr);
    FUZZ_CHECK(disc);
    for (size_t i = 0; i < files.size() && i < 16; i++) {
        const DiscFile* first = nullptr;
        // Paths differing only in ASCII case count as duplicates, and the first listed must win.
        // The search always succeeds, since files[i] matches itself.
        for (const DiscFile& f : files)
            if (upper(f.path) == upper(files[i].path)) {
                first = &f;
                break;
            }
        uint32_t lba = 0, fsize = 0;
        const int found = psx_disc_find_file(disc, ("\\" + files[i].path).c_str(), &lba, &fsize);
        // If that first entry lies outside the image, the lookup must report nothing, even when a
        // later duplicate lies inside.
        FUZZ_CHECK(found == (file_in_image(*image, *first) ? 1 : 0));
        if (found) FUZZ_CHECK(lba == first->lba && fsize == first->size);
    }
    psx_disc_close(disc);
    return 0;
}
