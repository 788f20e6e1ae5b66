// Disc images for the tests of the disc code, the recompiler tool and the
// launcher: a scratch folder, real images made with genisoimage and wrapped
// into raw sectors by wrap_raw.py, isoinfo's view of an image, and a small
// writer of hand-made ISO 9660 structures for the damaged discs no tool would
// make.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "tests/common/test_util.h"

namespace disc_test {

namespace fs = std::filesystem;

using test_common::quote;

inline int run(const std::string& cmd) { return std::system(cmd.c_str()); }

inline std::string capture(const std::string& cmd) { return test_common::command_output(cmd); }

using test_common::write_file;

inline std::vector<uint8_t> read_file(const fs::path& p) { return test_common::read_bytes(p); }

// Bytes that differ from sector to sector, so a read of the wrong one shows.
inline std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return v;
}

// A scratch folder per test, removed afterwards.
struct TempDir : test_common::ScratchDir {
    TempDir() : ScratchDir("kelvarin-disc-") {}
};

inline std::string wrap_script() { return std::string(KELVARIN_SOURCE_DIR) + "/tests/common/wrap_raw.py"; }

// genisoimage over a folder; extra options such as "-N -d" or "-R".
inline void make_iso(const fs::path& root, const fs::path& iso, const std::string& options = "") {
    const std::string cmd = test_common::iso_command(root, iso, options);
    ASSERT_EQ(run(cmd), 0) << cmd;
}

inline void wrap_raw(const fs::path& iso, const fs::path& bin, const std::string& options = "") {
    std::string cmd = "python3 " + wrap_script() + " " + options + " " + quote(iso) + " " + quote(bin);
    ASSERT_EQ(run(cmd), 0) << cmd;
}

// What isoinfo sees: every file with its path in the listing's own form (no
// version, no trailing dot), first sector and size.
struct IsoInfoFile {
    std::string path;
    uint32_t lba;
    uint32_t size;
    bool operator<(const IsoInfoFile& o) const { return path < o.path; }
    bool operator==(const IsoInfoFile& o) const { return path == o.path && lba == o.lba && size == o.size; }
};

inline std::vector<IsoInfoFile> isoinfo_files(const fs::path& iso) {
    std::vector<IsoInfoFile> out;
    std::istringstream text(capture("isoinfo -l -i " + quote(iso)));
    static const std::regex dir_line(R"(^Directory listing of /(.*)$)");
    static const std::regex entry(R"(^([d-])\S*\s+\d+\s+\d+\s+\d+\s+(\d+)\s+.*\[\s*(\d+)\s+\d+\]\s+(.*?)\s*$)");
    std::string line, dir;
    std::smatch m;
    while (std::getline(text, line)) {
        if (std::regex_match(line, m, dir_line)) {
            dir = m[1];
            continue;
        }
        if (!std::regex_match(line, m, entry) || m[1] == "d") continue;
        std::string name = m[4];
        name = name.substr(0, name.find(';'));
        if (!name.empty() && name.back() == '.') name.pop_back();
        out.push_back({dir + name, uint32_t(std::stoul(m[3])), uint32_t(std::stoul(m[2]))});
    }
    return out;
}

// Hand-made ISO 9660 structures in a 2048-byte image.
class IsoWriter {
public:
    explicit IsoWriter(uint32_t sectors) : bytes_(size_t(sectors) * 2048), next_(sectors, 0) {}

    // Primary volume descriptor at sector 16 with the root directory's record.
    void descriptor(uint32_t root_lba, uint32_t root_size) {
        uint8_t* d = sector(16);
        d[0] = 1;
        std::memcpy(d + 1, "CD001", 5);
        d[6] = 1;
        put_record(d + 156, std::string(1, '\0'), root_lba, root_size, true);
        if (bytes_.size() >= 18 * 2048) {
            sector(17)[0] = 255;  // set terminator
            std::memcpy(sector(17) + 1, "CD001", 5);
        }
    }

    // Appends a record to a directory sector: a directory's own "." and ".."
    // records are the names "\0" and "\1".
    void record(uint32_t at, const std::string& name, uint32_t extent, uint32_t size, bool dir = false) {
        uint32_t len = record_length(name);
        ASSERT_LE(next_[at] + len, 2048u);
        put_record(sector(at) + next_[at], name, extent, size, dir);
        next_[at] += len;
    }

    // A directory with its "." and ".." records, one sector long.
    void directory(uint32_t at, uint32_t parent) {
        record(at, std::string(1, '\0'), at, 2048, true);
        record(at, std::string(1, '\1'), parent, 2048, true);
    }

    // Raw bytes at the next free place of a directory sector, for broken records.
    void raw(uint32_t at, const std::vector<uint8_t>& bytes) {
        std::memcpy(sector(at) + next_[at], bytes.data(), bytes.size());
        next_[at] += uint32_t(bytes.size());
    }

    uint8_t* sector(uint32_t s) { return bytes_.data() + size_t(s) * 2048; }
    void save(const fs::path& p) const { write_file(p, bytes_); }

    static uint32_t record_length(const std::string& name) {
        return 33 + uint32_t(name.size()) + (name.size() % 2 == 0 ? 1 : 0);
    }

private:
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; i++) {
            p[i] = uint8_t(v >> (8 * i));
            p[7 - i] = uint8_t(v >> (8 * i));
        }
    }
    static void put_record(uint8_t* r, const std::string& name, uint32_t extent, uint32_t size, bool dir) {
        r[0] = uint8_t(record_length(name));
        put32(r + 2, extent);
        put32(r + 10, size);
        r[25] = dir ? 2 : 0;
        r[28] = 1;
        r[31] = 1;
        r[32] = uint8_t(name.size());
        std::memcpy(r + 33, name.data(), name.size());
    }

    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> next_;
};

inline std::unique_ptr<DiscImage> open_ok(const fs::path& p) {
    std::string err;
    auto image = DiscImage::open(p.string(), err);
    EXPECT_TRUE(image) << p << ": " << err;
    return image;
}

inline std::string open_error(const fs::path& p) {
    std::string err = "untouched";
    auto image = DiscImage::open(p.string(), err);
    EXPECT_FALSE(image) << p;
    return err;
}

}  // namespace disc_test
