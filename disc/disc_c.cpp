/*
 * Wraps the C++ disc classes in plain functions around one heap-allocated handle. Opening builds
 * the image and hands its ownership to the handle, closing deletes both, and the calls between
 * forward to the image. The two lookups by file name also share a listing held in the handle,
 * filled by whichever runs first. Apart from closing, calls that take a handle dereference it
 * unchecked, so it must be non-null and still open.
 */
#include "disc/disc_c.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disc/disc.h"

struct PsxDisc {
    DiscImage* image = nullptr;
    std::vector<DiscFile> files;
    bool listed = false;
};

namespace {

// Listed on the first lookup, and only tried once: a disc without a readable
// file system answers every lookup with 0.
const std::vector<DiscFile>& listed_files(PsxDisc* disc) {
    if (!disc->listed) {
        disc->listed = true;
        std::string err;
        // list_files appends as it goes, so a failure may leave a partial listing; clearing it
        // makes every later lookup miss.
        if (!list_files(*disc->image, disc->files, err)) disc->files.clear();
    }
    return disc->files;
}

}  // namespace

int psx_disc_is_image(const char* path) { return path && disc_kind(path) != DiscKind::none ? 1 : 0; }

int psx_disc_is_part(const char* image_path, const char* path) {
    struct stat want;
    if (!image_path || !path || ::stat(path, &want) != 0) return 0;
    for (const std::string& part : disc_image_parts(image_path)) {
        struct stat st;
        // Comparing device and inode also matches links and different spellings of one path. A
        // part that cannot be examined is skipped.
        if (::stat(part.c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) return 1;
    }
    return 0;
}

PsxDisc* psx_disc_open(const char* path, char* err, size_t err_size) {
    std::string message;
    std::unique_ptr<DiscImage> image = DiscImage::open(path ? path : "", message);
    if (!image) {
        if (err && err_size) {
            // One byte is kept for the terminator: with err_size 8, a 20-character message is cut
            // to 7 and the NUL lands in err[7].
            size_t n = std::min(message.size(), err_size - 1);
            std::memcpy(err, message.data(), n);
            err[n] = 0;
        }
        return nullptr;
    }
    PsxDisc* disc = new PsxDisc;
    disc->image = image.release();
    return disc;
}

void psx_disc_close(PsxDisc* disc) {
    if (!disc) return;
    delete disc->image;
    delete disc;
}

int psx_disc_read_raw(PsxDisc* disc, uint32_t lba, uint8_t* out) { return disc->image->read_raw(lba, out) ? 1 : 0; }

uint32_t psx_disc_sector_count(PsxDisc* disc) { return disc->image->sector_count; }

int psx_disc_track_count(PsxDisc* disc) { return int(disc->image->tracks.size()); }

uint32_t psx_disc_track_start(PsxDisc* disc, int track) {
    // Testing for below 1 first keeps a negative track from becoming a huge size_t.
    if (track < 1 || size_t(track) > disc->image->tracks.size()) return 0;
    return disc->image->tracks[size_t(track) - 1].start;
}

int psx_disc_track_audio(PsxDisc* disc, int track) {
    if (track < 1 || size_t(track) > disc->image->tracks.size()) return 0;
    return disc->image->tracks[size_t(track) - 1].audio ? 1 : 0;
}

int psx_disc_find_file(PsxDisc* disc, const char* name, uint32_t* lba, uint32_t* size) {
    const DiscFile* f = find_disc_file(listed_files(disc), name ? name : "");
    // The size is the disc's word; callers size buffers from it.
    if (!f || !file_in_image(*disc->image, *f)) return 0;
    *lba = f->lba;
    *size = f->size;
    return 1;
}

char* psx_disc_read_file(PsxDisc* disc, const char* name, size_t* len) {
    std::vector<uint8_t> bytes;
    if (!read_disc_file(*disc->image, listed_files(disc), name ? name : "", bytes)) return nullptr;
    // The extra byte holds the NUL, so an empty file still yields a non-null buffer.
    char* buf = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (!buf) return nullptr;
    if (!bytes.empty()) std::memcpy(buf, bytes.data(), bytes.size());
    buf[bytes.size()] = '\0';
    if (len) *len = bytes.size();
    return buf;
}
