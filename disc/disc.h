// Disc images: cue sheets, raw 2352-byte and 2048-byte images as one space of
// raw sectors with tracks, and the ISO 9660 file system on it. Used by the
// recompiler tool as well as the player, so nothing here may depend on SDL or
// the runtime. What can fail answers true, or false (null) with a message in
// err; read_disc_file is the one exception, as its comment says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/cd_sector.h"

class DiscImage {
public:
    // A run of consecutive LBAs stored consecutively in one image file.
    struct Span {
        size_t file;
        uint32_t first;
        uint32_t count;
        uint64_t offset;
    };
    struct Track {
        int32_t number;  // as written in the sheet
        uint8_t audio;
        uint32_t start;  // LBA of INDEX 01
    };

    std::vector<std::ifstream> streams;
    std::vector<uint32_t> sector_sizes;
    std::vector<Span> spans;
    std::vector<Track> tracks;
    uint32_t sector_count = 0;

    // A cue sheet or a single image file, told apart by their content
    // (disc_kind). Only regular files and block devices are opened. Null and a
    // message in err on failure.
    static std::unique_ptr<DiscImage> open(const std::string& path, std::string& err);

    // 2352 bytes of raw sector lba; gaps read as zeros and 2048-byte images get
    // a Mode 2 Form 1 sector built around their data.
    bool read_raw(uint32_t lba, uint8_t* out);
    // The 2048 user-data bytes of sector lba; form2 (may be null) tells a
    // Mode 2 Form 2 sector.
    bool read_sector(uint32_t lba, uint8_t* out, bool* form2);

private:
    DiscImage() = default;
};

// What a file is by its content, never by its name, for both programs: a cue
// sheet (a text whose first line starts with a cue sheet's keyword, or any text
// named ".cue"), a raw image of 2352-byte sectors (the volume descriptor where
// such an image keeps it, or the sync bytes at its start and a whole number of
// sectors), an ISO 9660 image of 2048-byte sectors (its volume descriptor at
// sector 16), or none of them. A text may begin with a UTF-8 byte-order mark.
enum class DiscKind { none, cue_sheet, raw, iso };
DiscKind disc_kind(const std::string& path);

// The files the disc image at path is made of: path itself and, for a cue
// sheet, the image files its FILE lines name (as open resolves them).
std::vector<std::string> disc_image_parts(const std::string& path);

struct DiscFile {
    std::string path;  // "DIR/NAME", no leading "/", no ";1", no trailing "."
    uint32_t lba;
    uint32_t size;
};

// Appends every file of the disc's ISO 9660 file system to files, depth first in
// directory order. Names on the disc are checked before they become paths: no
// component is empty, "." or "..", or holds '/', '\' or NUL.
bool list_files(DiscImage& image, std::vector<DiscFile>& files, std::string& err);

// True when every sector of the file lies below the image's sector count. The
// size field comes from the disc, so check it before sizing a buffer from it.
bool file_in_image(const DiscImage& image, const DiscFile& file);

// The file of the listing that name names, as both programs look files up:
// ASCII case ignored, "\" and "/" both separate folders and leading ones are
// ignored; a name that keeps its ";1" version matches nothing. Null for none.
const DiscFile* find_disc_file(const std::vector<DiscFile>& files, const std::string& name);

// No file read whole from a disc (SYSTEM.CNF, a boot executable for 2 MiB of
// console RAM) comes near this; a size field claiming more is damage.
constexpr uint32_t kMaxDiscFile = uint32_t{16} << 20;

// The whole of the file that name names (find_disc_file), the user data of its
// sectors in order. Unlike the rest of this module it gives no message: false
// says only that there is no such file, that its size passes kMaxDiscFile or
// the image, or that a sector could not be read, and each caller words that
// for the file it wanted.
bool read_disc_file(DiscImage& image, const std::vector<DiscFile>& files, const std::string& name,
                    std::vector<uint8_t>& out);

// The boot executable's path from the text of SYSTEM.CNF, or "" when it names
// none (or names something that cannot be a path inside the disc). The one
// reading of SYSTEM.CNF: the launcher identifies the game by it, the game
// process boots what it names, from the disc or from an extracted folder.
std::string boot_exe_from_system_cnf(const std::string& text);
// The same, telling why a BOOT line's path was refused: after "" refused holds
// the reason as the end of a sentence that begins with the file ("names the
// boot path \"../A\", which is refused: ..."), or "" when the text has no BOOT
// line at all.
std::string boot_exe_from_system_cnf(const std::string& text, std::string* refused);
