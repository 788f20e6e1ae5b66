// The game process's boot from a disc image or an extracted folder: the boot
// path that SYSTEM.CNF names (boot_exe_from_system_cnf, the launcher's reading
// too) and the file it names read whole through the flat disc interface
// (psx_disc_read_file). The input is
//   byte 0       bit 0: an extracted folder, whose path is joined before the name
//   bytes 1-2    n, the length of the SYSTEM.CNF text that follows
//   n bytes      the text
//   the rest     a disc image from sector 16 on, in 2048-byte sectors
// Joined to a folder, the boot path never climbs out of it; the file it names
// comes out whole, as large as the listing says, with its NUL after it, from
// sectors on the disc, exactly when it is found and not too large to read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "disc/disc.h"
#include "disc/disc_c.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr size_t kMaxSectors = 4096;

bool climbs_out(const char* p) {
    const std::string s(p);
    size_t at = 0;
    while (at <= s.size()) {
        size_t slash = s.find('/', at);
        if (slash == std::string::npos) slash = s.size();
        if (s.compare(at, slash - at, "..") == 0 && slash - at == 2) return true;
        at = slash + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("runner_boot", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    FUZZ_CHECK(fd >= 0);
    if (size < 3) return 0;
    const bool folder = data[0] & 1;
    size_t text_len = size_t(data[1]) | size_t(data[2]) << 8;
    if (text_len > size - 3) text_len = size - 3;
    const std::string text(reinterpret_cast<const char*>(data + 3), text_len);
    const uint8_t* image = data + 3 + text_len;
    const size_t image_len = size - 3 - text_len;

    const std::string name = boot_exe_from_system_cnf(text);
    if (name.empty()) return 0;
    FUZZ_CHECK(name.find_first_of(std::string("\\; \t\r\n\0", 7)) == std::string::npos);
    if (folder) {
        FUZZ_CHECK(!climbs_out(name.c_str()));
        return 0;
    }

    const size_t sectors = 16 + (image_len + 2047) / 2048;
    if (sectors > kMaxSectors) return 0;
    FUZZ_CHECK(ftruncate(fd, 0) == 0 && ftruncate(fd, off_t(sectors * 2048)) == 0);
    FUZZ_CHECK(pwrite(fd, image, image_len, 16 * 2048) == ssize_t(image_len));
    char err[512];
    PsxDisc* disc = psx_disc_open(path.c_str(), err, sizeof err);
    FUZZ_CHECK(disc);
    uint32_t lba = 0, file_size = 0;
    const int found = psx_disc_find_file(disc, name.c_str(), &lba, &file_size);
    size_t len = 0;
    char* bytes = psx_disc_read_file(disc, name.c_str(), &len);
    FUZZ_CHECK(!bytes == !(found && file_size <= kMaxDiscFile));
    if (bytes) {
        // An empty file reads no sector, so its record's LBA may point anywhere.
        FUZZ_CHECK(file_size == 0 ||
                   uint64_t(lba) + (uint64_t(file_size) + 2047) / 2048 <= psx_disc_sector_count(disc));
        FUZZ_CHECK(len == file_size && bytes[len] == '\0');
        std::free(bytes);
    }
    psx_disc_close(disc);
    return 0;
}
