// Cue sheets: the input is the sheet's text; it may name the image files of a
// small scratch folder. Whatever opens must be a consistent sector space whose
// every LBA reads.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_scratch.h"

namespace fs = std::filesystem;

namespace {

// Fills the file with a fixed byte pattern, so each run reads the same images. With sync set, the
// 12 sync bytes go over the start of the file only, so just its first sector looks like a raw one.
void write(const fs::path& p, size_t bytes, bool sync) {
    std::vector<char> v(bytes);
    for (size_t i = 0; i < bytes; i++) v[i] = char(i * 7 + 3);
    if (sync && bytes >= 12)
        for (int i = 0; i < 12; i++) v[i] = char(kSync[i]);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(v.data(), std::streamsize(v.size()));
}

const fs::path& scratch() {
    static fs::path dir = [] {
        fs::path d = fuzz_scratch_dir("kelvarin-fuzz-cue-");
        write(d / "a.bin", 40 * 2352, true);
        write(d / "b.iso", 20 * 2048, false);
        write(d / "c.wav", 1000, false);
        // The 5 spare bytes leave a partial sector at the end of this image, a size that no whole
        // number of 2352-byte sectors gives.
        write(d / "sub" / "d.bin", 7 * 2352 + 5, true);
        write(d / "empty.bin", 0, false);
        std::atexit([] { fs::remove_all(dir); });
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Absolute names are fine in a sheet, but the fuzzer must not read the
    // machine's devices and kernel files.
    for (const char* no : {"/dev", "/proc", "/sys", "/run"})
        if (text.find(no) != std::string::npos) return 0;
    const fs::path sheet = scratch() / "disc.cue";
    {
        // The inner scope closes the stream, and so flushes the text, before the sheet is opened
        // for parsing.
        std::ofstream out(sheet, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
    }

    // A marker value, so that a failure which never sets a message is caught below.
    std::string err = "unset";
    auto image = DiscImage::open(sheet.string(), err);
    if (!image) {
        FUZZ_CHECK(!err.empty() && err != "unset");
        return 0;
    }
    FUZZ_CHECK(!image->tracks.empty());
    FUZZ_CHECK(image->streams.size() == image->sector_sizes.size());
    // Spans must come in ascending order without overlap, though gaps may lie between them. After
    // a span with first 0 and count 40, end is 40 and the next may start at 40 or later. The sum
    // is 64-bit so that it cannot wrap.
    uint64_t end = 0;
    for (const DiscImage::Span& s : image->spans) {
        FUZZ_CHECK(s.file < image->streams.size());
        FUZZ_CHECK(s.count > 0 && s.first >= end);
        end = uint64_t(s.first) + s.count;
        FUZZ_CHECK(end <= image->sector_count);
    }
    uint8_t raw[2352], user[2048];
    auto check = [&](uint64_t lba) {
        if (lba >= image->sector_count) return;
        FUZZ_CHECK(image->read_raw(uint32_t(lba), raw));
        FUZZ_CHECK(image->read_sector(uint32_t(lba), user, nullptr));
    };
    // The edges of each span are where a lookup would slip: its first sector, its last, and the
    // one after, which falls in a gap, in the next span or past the end, where check skips it.
    for (const DiscImage::Span& s : image->spans) {
        check(s.first);
        check(uint64_t(s.first) + s.count - 1);
        check(uint64_t(s.first) + s.count);
    }
    for (const DiscImage::Track& t : image->tracks) check(t.start);
    check(0);
    if (image->sector_count) check(image->sector_count - 1);
    // sector_count is itself the first LBA that must be refused.
    FUZZ_CHECK(!image->read_raw(image->sector_count, raw));
    return 0;
}
