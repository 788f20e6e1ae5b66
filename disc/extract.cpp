#include "disc/extract.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "disc/disc.h"

namespace fs = std::filesystem;

namespace {

bool is_form2(const uint8_t* raw) { return raw[kSectorMode] == 2 && (raw[kSubheaderSubmode] & kSubmodeForm2); }

const uint8_t* user_data(const uint8_t* raw) { return raw + cd_user_data_offset(raw); }

// The whole file goes through one stream that is closed before the result is
// taken, so a disk that fills up on the final flush is reported too.
bool write_whole(const fs::path& dest, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dest, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace

int extract_disc(const std::string& disc_path, const std::string& out_dir) {
    std::string err;
    std::unique_ptr<DiscImage> image = DiscImage::open(disc_path, err);
    std::vector<DiscFile> files;
    if (!image || !list_files(*image, files, err)) {
        std::fprintf(stderr, "extract: %s\n", err.c_str());
        return 1;
    }

    // The disc's own names choose the files written: extracted into the
    // image's folder, one of them may be the image itself (or its cue sheet),
    // and writing it would destroy the disc. Nothing is written then.
    const std::vector<std::string> parts = disc_image_parts(disc_path);
    for (const DiscFile& file : files) {
        const fs::path dest = fs::path(out_dir) / file.path;
        for (const std::string& part : parts) {
            std::error_code ec;
            if (!fs::equivalent(dest, part, ec)) continue;
            std::fprintf(stderr, "extract: cannot write %s: it is the disc image being extracted\n",
                         dest.string().c_str());
            return 1;
        }
    }

    size_t raw_files = 0;
    // The boot executable is named by the SYSTEM.CNF the game process would read.
    const DiscFile* system_cnf = find_disc_file(files, "SYSTEM.CNF");
    std::string boot;
    std::array<uint8_t, kRawSectorSize> raw;
    for (const DiscFile& file : files) {
        // list_files refuses names with empty, "." or ".." parts, so the
        // destination stays inside out_dir.
        const fs::path dest = fs::path(out_dir) / file.path;
        std::error_code ec;
        fs::create_directories(dest.parent_path(), ec);

        const uint64_t sectors = uint64_t(file.size) / kUserDataSize + (file.size % kUserDataSize != 0);
        std::vector<uint8_t> buf;
        // The size comes from the disc: only an extent that lies inside the
        // image may size the buffer up front. Any other one fails at the end of
        // the image, before it can grow past the image's own size.
        if (file_in_image(*image, file)) buf.reserve(size_t(sectors) * kUserDataSize);
        bool form2 = false;
        for (uint64_t k = 0; k < sectors; k++) {
            const uint64_t s = uint64_t(file.lba) + k;
            if (s >= image->sector_count || !image->read_raw(uint32_t(s), raw.data())) {
                std::fprintf(stderr, "extract: cannot read %s (sector %llu)\n", file.path.c_str(),
                             static_cast<unsigned long long>(s));
                return 1;
            }
            const uint8_t* data = user_data(raw.data());
            buf.insert(buf.end(), data, data + kUserDataSize);
            if (is_form2(raw.data())) form2 = true;
        }

        if (form2) {
            // Streamed sectors carry 2324 bytes each and their subheaders matter
            // to the player, so the 2048-byte view would lose data.
            buf.clear();
            buf.reserve(size_t(sectors) * kRawSectorSize);
            for (uint64_t k = 0; k < sectors; k++) {
                const uint32_t s = uint32_t(file.lba + k);
                if (!image->read_raw(s, raw.data())) {
                    std::fprintf(stderr, "extract: cannot read %s (sector %u)\n", file.path.c_str(), s);
                    return 1;
                }
                buf.insert(buf.end(), raw.begin(), raw.end());
            }
            raw_files++;
            std::printf("  %s: streamed (Mode 2 Form 2) file, written as raw 2352-byte sectors\n", file.path.c_str());
        } else {
            buf.resize(file.size);
        }

        if (!write_whole(dest, buf)) {
            std::fprintf(stderr, "extract: cannot write %s\n", dest.string().c_str());
            return 1;
        }
        if (&file == system_cnf) boot = boot_exe_from_system_cnf(std::string(buf.begin(), buf.end()));
    }

    std::printf("Extracted %zu files to %s", files.size(), out_dir.c_str());
    if (raw_files) std::printf(" (%zu as raw sectors)", raw_files);
    std::printf("\n");
    if (!boot.empty()) std::printf("Boot executable: %s\n", boot.c_str());
    std::fflush(stdout);
    return 0;
}
