/*
 * Turns a disc image on the host, either a cue sheet with its track files or one bare image, into
 * a flat range of sectors, and reads files out of the ISO 9660 volume on it. Opening goes from the
 * kind of the path, judged by content, to a list of cue files and tracks, and then to a layout
 * that maps runs of disc sectors onto byte offsets in open streams. Sector reads go through that
 * map, and the directory walk, file lookup and file read are built on sector reads. The streams
 * are shared and repositioned by each read, so reading changes the image object. Callers list the
 * files first and hand that list to the lookup and read functions.
 */
#include "disc/disc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/file_read.h"
#include "common/le.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace {

// ISO 9660 allows 8 levels; the bound only keeps a crafted chain of
// directories from exhausting the stack.
constexpr int kMaxDirDepth = 64;

// Disc positions are summed in 64 bits and compared with this before they are narrowed to 32. It
// also caps each field of a cue time, so the products in parse_msf cannot overflow.
constexpr uint64_t kMaxLba = 0xFFFFFFFFu;

// One TRACK entry. The indexes are sector positions inside the track's own file, with -1 for one
// not given. The pregap counts sectors that take up disc addresses but are not stored in the file.
struct CueTrack {
    int32_t number = 0;
    bool audio = false;
    uint32_t sector_size = 0;  // 0: detect from the file
    int64_t index0 = -1;
    int64_t index1 = -1;
    int64_t pregap = 0;
};

// Tracks stay in sheet order, and lay_out takes the sector size of the whole file from the first
// of them.
struct CueFile {
    fs::path path;
    std::vector<CueTrack> tracks;
};

std::string to_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string to_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A string shorter than the prefix just compares unequal. Nothing checks that the word ends after
// the prefix.
bool starts_with(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> words_of(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) i++;
        size_t b = i;
        while (i < s.size() && !is_blank(s[i])) i++;
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

// Lower-cased extension of the last path component; ".cue", "." and ".." have none.
std::string extension_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return "";
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return to_lower(name.substr(dot));
}

// Callers treat the last two differently: "none" is malformed or absent text, which counts as a
// value not given, while "range" is a number too large to use and rejects the whole sheet.
enum class Num { ok, none, range };

// Decimal integer from pos, blanks skipped; 0 when there are no digits.
Num parse_int(const std::string& s, size_t pos, int32_t& out) {
    out = 0;
    while (pos < s.size() && is_blank(s[pos])) pos++;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) negative = s[pos++] == '-';
    int64_t v = 0;
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; pos++) {
        v = v * 10 + (s[pos] - '0');
        // Checked at each digit, so v stays far from overflowing however long the number is. The
        // bound is one above INT32_MAX to let -2147483648 through; the same magnitude without a
        // minus is refused after the sign is applied.
        if (v > int64_t(INT32_MAX) + 1) return Num::range;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return Num::range;
    out = int32_t(v);
    return Num::ok;
}

// "mm:ss:ff" in frames; seconds must stay below 60 and frames below 75.
Num parse_msf(const std::string& word, int64_t& frames) {
    // Minutes, seconds and frames. "02:10:05" gives 2 * 4500 + 10 * 75 + 5 = 9755. The output is
    // written on success alone, so callers can preset a default.
    uint64_t part[3] = {0, 0, 0};
    size_t pos = 0;
    for (int k = 0; k < 3; k++) {
        if (k > 0) {
            if (pos >= word.size() || word[pos] != ':') return Num::none;
            pos++;
        }
        size_t b = pos;
        bool big = false;
        for (; pos < word.size() && word[pos] >= '0' && word[pos] <= '9'; pos++) {
            part[k] = part[k] * 10 + uint64_t(word[pos] - '0');
            if (part[k] > kMaxLba) {
                // The remaining digits are still consumed, and restarting from 0 keeps the sum
                // within 64 bits for a field of any length.
                big = true;
                part[k] = 0;
            }
        }
        if (pos == b) return Num::none;
        if (big) return Num::range;
    }
    if (pos != word.size()) return Num::none;
    if (part[1] >= 60 || part[2] >= 75) return Num::range;
    // Positions are in frames of 1/75 s, which are sectors.
    uint64_t total = part[0] * kFramesPerMinute + part[1] * kFramesPerSecond + part[2];
    if (total > kMaxLba) return Num::range;
    frames = int64_t(total);
    return Num::ok;
}

// A cue sheet saved by some editors starts with a UTF-8 byte-order mark.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

std::string without_bom(std::string text) {
    if (text.compare(0, 3, kUtf8Bom) == 0) text.erase(0, 3);
    return text;
}

// Only a regular file (or a block device, a drive) can be a disc image: opening
// a FIFO would wait forever for a writer. "" when path may be opened, else the
// error, in the words the whole-file reader uses.
std::string not_openable(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        const int e = errno;
        // A missing file gets the bare message; other failures add the system's reason.
        return "cannot open " + path.string() +
               (e == ENOENT || e == ENOTDIR ? "" : ": " + std::string(std::strerror(e)));
    }
    if (S_ISDIR(st.st_mode)) return "cannot open " + path.string() + ": is a folder";
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return "cannot open " + path.string() + ": is not a regular file";
    return "";
}

// What the first bytes and the volume descriptor say about a file.
struct Head {
    bool read = false;  // the file could be opened and read
    uint64_t size = 0;
    bool text = false;            // no NUL byte in the first 64 KiB
    bool cue_words = false;       // its first line with a word starts with a cue sheet's keyword
    bool sync = false;            // begins with the sync bytes of a raw sector
    bool iso_descriptor = false;  // "CD001" where a 2048-byte image keeps it
    bool raw_descriptor = false;  // "CD001" where a 2352-byte image keeps it
};

// The type byte 1 marks the primary volume descriptor, and the standard identifier follows it. Six
// bytes must be readable at d.
bool volume_descriptor_at(const uint8_t* d) { return d[0] == 1 && std::memcmp(d + 1, "CD001", 5) == 0; }

Head read_head(const std::string& path) {
    Head h;
    // Not blocking: the type was checked, but it may have changed since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return h;
    struct stat st;
    if (fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))) {
        ::close(fd);
        return h;
    }
    h.read = true;
    h.size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    if (S_ISBLK(st.st_mode)) {
        // A block device reports no useful st_size, so its length is taken by seeking to the end.
        // The moved offset does not disturb the reads below, since pread takes its own position.
        const off_t end = lseek(fd, 0, SEEK_END);
        h.size = end > 0 ? uint64_t(end) : 0;
    }
    // Repeats short and interrupted reads. The result is less than n at the end of the file or on
    // an error, so callers compare it with the size they need.
    auto read_at = [&](uint64_t at, uint8_t* out, size_t n) {
        size_t done = 0;
        while (done < n) {
            const ssize_t r = pread(fd, out + done, n - done, off_t(at + done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += size_t(r);
        }
        return done;
    };
    std::vector<uint8_t> head(64 * 1024);
    head.resize(read_at(0, head.data(), head.size()));
    h.sync = head.size() >= sizeof kSync && std::memcmp(head.data(), kSync, sizeof kSync) == 0;
    // An empty file holds no NUL and so counts as text; kind_of then lets its extension decide.
    h.text = std::find(head.begin(), head.end(), 0) == head.end();
    if (h.text) {
        const std::string text = without_bom(std::string(head.begin(), head.end()));
        for (const std::string& line : text_split(text, '\n')) {
            const std::string up = to_upper(text_trim(line));
            // Blank lines are passed over, and the first line with text settles the question.
            if (up.empty()) continue;
            for (const char* word : {"FILE", "TRACK", "INDEX", "REM", "TITLE", "PERFORMER", "SONGWRITER", "CATALOG",
                                     "CDTEXTFILE", "FLAGS", "ISRC", "PREGAP", "POSTGAP"})
                h.cue_words = h.cue_words || starts_with(up, word);
            break;
        }
    }
    uint8_t sector[kRawSectorSize];
    // The descriptor is in sector 16, which starts at byte 16 * 2048 = 32768 in an image of user
    // data and at 16 * 2352 = 37632 in a raw one.
    if (read_at(16 * uint64_t(kUserDataSize), sector, kUserDataSize) == kUserDataSize)
        h.iso_descriptor = volume_descriptor_at(sector);
    // The sync bytes are tested before the descriptor because the offset of the user data is
    // worked out from the sector's own bytes, which mean nothing if this is not a raw sector.
    if (read_at(16 * uint64_t(kRawSectorSize), sector, kRawSectorSize) == kRawSectorSize &&
        std::memcmp(sector, kSync, sizeof kSync) == 0)
        h.raw_descriptor = volume_descriptor_at(sector + cd_user_data_offset(sector));
    ::close(fd);
    return h;
}

DiscKind kind_of(const std::string& path, const Head& h) {
    if (!h.read) return DiscKind::none;
    // A name ending in ".cue" only speaks for a text without a cue keyword (an
    // empty sheet), never for a binary file.
    if (h.text && (h.cue_words || extension_of(path) == ".cue")) return DiscKind::cue_sheet;
    // A descriptor in its place is stronger evidence than sync bytes, so both layouts are tried
    // before the fallback. The fallback accepts a raw image without a volume descriptor, provided
    // it is a whole number of sectors.
    if (h.raw_descriptor) return DiscKind::raw;
    if (h.iso_descriptor) return DiscKind::iso;
    if (h.sync && h.size % kRawSectorSize == 0) return DiscKind::raw;
    return DiscKind::none;
}

// Cue sheets written on other systems often name "GAME.BIN" for a file stored
// as "game.bin": when the named file is missing and exactly one file of its
// folder matches its name ignoring case, that file is meant. Otherwise the
// name stands, and opening it reports it.
fs::path image_file_path(const fs::path& folder, const std::string& name) {
    const fs::path named = folder / name;
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symbolic link counts as present
    // and the name stands. A name without a last component has nothing to match.
    if (fs::exists(fs::symlink_status(named, ec)) || named.filename().empty()) return named;
    const fs::path dir = named.parent_path();
    const std::string want = to_upper(named.filename().string());
    fs::path found;
    int matches = 0;
    // A bare file name has an empty parent, which cannot be iterated, so "." is listed in its
    // place while the result is still joined to the empty folder. If the folder cannot be opened,
    // ec is set, the loop does not run and the name stands.
    fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (to_upper(it->path().filename().string()) != want) continue;
        found = dir / it->path().filename();
        ++matches;
    }
    return matches == 1 ? found : named;
}

// Reads the sheet line by line, with the last file and its last track as the current state: FILE
// opens a new entry, TRACK adds to the last file, and INDEX and PREGAP fill in the last track.
// Lines with other keywords are ignored. Entries are appended to files as they are met, so after a
// failure it may hold part of the sheet.
bool read_cue_sheet(const std::string& path, std::vector<CueFile>& files, std::string& err) {
    std::string text;
    const FileRead read = read_whole_file(path, text);
    if (!read.ok) {
        err = "cannot open " + path;
        if (!read.missing) err += ": " + read.why;
        return false;
    }
    text = without_bom(std::move(text));
    const fs::path folder = fs::path(path).parent_path();
    std::string raw;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // The last line may lack a newline; at then ends one past the text, which stops the loop.
        if (end == std::string::npos) end = text.size();
        raw.assign(text, at, end - at);
        at = end + 1;
        const std::string line = text_trim(raw);
        const std::string up = to_upper(line);
        const std::string bad_number = "number out of range in cue sheet: " + line;
        if (starts_with(up, "FILE")) {
            std::string name;
            size_t q1 = line.find('"');
            size_t q2 = line.rfind('"');
            // The name runs from the first quote to the last, so it may hold blanks. With no
            // quotes, or a single one, the first word after FILE is taken: FILE game.bin BINARY
            // gives game.bin. An entry without a name is still added, and lay_out fails when it
            // comes to open it.
            if (q1 != std::string::npos && q2 != q1) {
                name = line.substr(q1 + 1, q2 - q1 - 1);
            } else {
                std::vector<std::string> w = words_of(line.substr(4));
                if (!w.empty()) name = w[0];
            }
            files.push_back(CueFile{image_file_path(folder, name), {}});
        } else if (starts_with(up, "TRACK")) {
            if (files.empty()) {
                err = "cue sheet has a TRACK before any FILE";
                return false;
            }
            CueTrack t;
            if (parse_int(line, 5, t.number) == Num::range) {
                err = bad_number;
                return false;
            }
            // The mode is searched for anywhere in the line. Both MODE1/2352 and MODE2/2352 match
            // "/2352", but 2048-byte sectors are accepted for MODE1 alone. A track from a sheet
            // therefore has a known sector size, and 0 is left to the single track that
            // DiscImage::open makes up.
            if (up.find("AUDIO") != std::string::npos) {
                t.audio = true;
                t.sector_size = kRawSectorSize;
            } else if (up.find("/2352") != std::string::npos) {
                t.sector_size = kRawSectorSize;
            } else if (up.find("MODE1/2048") != std::string::npos) {
                t.sector_size = kUserDataSize;
            } else {
                err = "unsupported track mode in cue sheet: " + line;
                return false;
            }
            files.back().tracks.push_back(t);
        } else if (starts_with(up, "INDEX") || starts_with(up, "PREGAP")) {
            // A FILE line starts with no tracks, so an index between it and the next TRACK is
            // dropped and does not alter the last track of the file before.
            if (files.empty() || files.back().tracks.empty()) continue;
            CueTrack& t = files.back().tracks.back();
            std::vector<std::string> w = words_of(line);
            if (up[0] == 'P') {
                int64_t frames = 0;
                Num r = w.size() > 1 ? parse_msf(w[1], frames) : Num::none;
                if (r == Num::range) {
                    err = bad_number;
                    return false;
                }
                t.pregap = r == Num::ok ? frames : 0;
            } else {
                int32_t which = 0;
                if (w.size() > 1 && parse_int(w[1], 0, which) == Num::range) {
                    err = bad_number;
                    return false;
                }
                // Indexes from 2 on mark points within a track and do not affect the layout.
                if (which != 0 && which != 1) continue;
                // A malformed time leaves -1, the same as no index at all. For INDEX 01 that fails
                // the check after the loop.
                int64_t frames = -1;
                Num r = w.size() > 2 ? parse_msf(w[2], frames) : Num::none;
                if (r == Num::range) {
                    err = bad_number;
                    return false;
                }
                (which == 0 ? t.index0 : t.index1) = r == Num::ok ? frames : -1;
            }
        }
    }
    // This has to wait until the whole sheet is read, because a track's INDEX lines follow its
    // TRACK line. lay_out uses index1 unchecked and relies on it being 0 or more.
    bool any = false;
    for (const CueFile& f : files) {
        for (const CueTrack& t : f.tracks) {
            any = true;
            if (t.index1 < 0) {
                err = "track " + std::to_string(t.number) + " has no INDEX 01";
                return false;
            }
        }
    }
    if (!any) {
        err = "cue sheet has no FILE/TRACK entry";
        return false;
    }
    return true;
}

// Places the files one after another on the disc, filling the image's streams, sector sizes,
// tracks and spans. On failure the image is left half built, and DiscImage::open discards it.
bool lay_out(DiscImage& image, const std::string& path, const std::vector<CueFile>& files, std::string& err) {
    const std::string too_big = path + " has more sectors than a disc can address";
    // The next free disc sector, carried across files. It moves on by the sectors mapped and by
    // the pregaps.
    uint64_t lba = 0;
    for (const CueFile& f : files) {
        if (std::string why = not_openable(f.path); !why.empty()) {
            err = why;
            return false;
        }
        const Head head = read_head(f.path.string());
        std::ifstream s(f.path, std::ios::binary);
        if (!head.read || !s) {
            err = "cannot open " + f.path.string();
            return false;
        }
        const uint64_t size = head.size;
        uint32_t sector_size = f.tracks.empty() ? kRawSectorSize : f.tracks[0].sector_size;
        if (sector_size == 0) {
            // By content, whatever the name says: the volume descriptor where
            // each size keeps it, else the sync bytes, else the size.
            const DiscKind kind = kind_of(f.path.string(), head);
            if (kind == DiscKind::raw)
                sector_size = kRawSectorSize;
            else if (kind == DiscKind::iso || size % kUserDataSize == 0)
                sector_size = kUserDataSize;
            else {
                err = f.path.string() + " is neither 2352- nor 2048-byte sectors";
                return false;
            }
        }
        // Streams and sector sizes are pushed in pairs, so this one index, kept in every span,
        // serves for both.
        const size_t file = image.streams.size();
        image.streams.push_back(std::move(s));
        image.sector_sizes.push_back(sector_size);
        // An incomplete sector at the end of the file is left out.
        const uint64_t n = size / sector_size;

        // Maps file sectors from "from" up to but not including "to" at the current disc position
        // and advances it. When the disc range would be exceeded it changes nothing and returns
        // false.
        auto add_span = [&](uint64_t from, uint64_t to) {
            if (lba + (to - from) > kMaxLba) return false;
            image.spans.push_back(DiscImage::Span{file, uint32_t(lba), uint32_t(to - from), from * sector_size});
            lba += to - from;
            return true;
        };
        // cut is the first file sector not yet mapped, and seg is where the current track's
        // segment starts in the file. Take a file of 1000 sectors whose track 2 has INDEX 01 at
        // 400 and a PREGAP of 150. Sectors 0-399 map to disc 0-399, the pregap moves lba to 550,
        // track 2 starts at 550 + 400 - 400 = 550, and the other 600 sectors follow from there,
        // 1150 in total.
        uint64_t cut = 0;
        int64_t seg = 0;
        for (size_t i = 0; i < f.tracks.size(); i++) {
            const CueTrack& t = f.tracks[i];
            // No span covers these sectors, and read_raw answers them with zeros. The move must
            // come before the track's start is computed and after the previous track's sectors are
            // mapped.
            lba += uint64_t(t.pregap);
            if (lba > kMaxLba) {
                err = too_big;
                return false;
            }
            // A start before its segment wraps, as the 32-bit LBA arithmetic does.
            image.tracks.push_back(
                DiscImage::Track{t.number, uint8_t(t.audio ? 1 : 0), uint32_t(int64_t(lba) + t.index1 - seg)});
            if (i + 1 < f.tracks.size()) {
                const CueTrack& next = f.tracks[i + 1];
                // A track's segment starts at INDEX 00 where there is one, so a gap stored in the
                // file is mapped along with the track it leads into.
                seg = next.index0 >= 0 ? next.index0 : next.index1;
                // Clamped to the file's end, so no span points past the stored data. The test
                // below skips an index at or before the last cut, which would otherwise make a
                // negative length.
                uint64_t c = std::min<uint64_t>(uint64_t(seg), n);
                if (cut < c) {
                    if (!add_span(cut, c)) {
                        err = too_big;
                        return false;
                    }
                    cut = c;
                }
            }
        }
        // The rest of the file belongs to its last track. A file without tracks is mapped whole
        // here.
        if (cut < n && !add_span(cut, n)) {
            err = too_big;
            return false;
        }
    }
    image.sector_count = uint32_t(lba);
    return true;
}

const uint8_t* user_data(const uint8_t* raw) { return raw + cd_user_data_offset(raw); }

// A name that could leave the folder it is extracted into, or that no file
// system can hold, is refused rather than mended.
bool safe_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length is given because the set includes the NUL itself; without it the string would end
    // before that character.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Walks one directory depth first, adding files under their path from the root. The visited set
// holds the first sectors of directories already entered, so a directory that is reached twice, or
// that leads back to its parent, is listed once and does not loop. On failure the files found so
// far remain in the list.
bool walk_dir(DiscImage& image, uint32_t lba, uint32_t size, const std::string& prefix, std::vector<DiscFile>& files,
              std::set<uint32_t>& visited, std::string& err, int depth) {
    if (!visited.insert(lba).second) return true;
    if (depth > kMaxDirDepth) {
        err = "directories nested deeper than " + std::to_string(kMaxDirDepth) + " levels at sector " +
              std::to_string(lba);
        return false;
    }
    const uint64_t sectors = uint64_t(size) / kUserDataSize + (size % kUserDataSize != 0);
    // Each level has a buffer of its own, because the loop goes on with the records of this sector
    // after returning from a subdirectory.
    std::array<uint8_t, kRawSectorSize> raw;
    for (uint64_t k = 0; k < sectors; k++) {
        // Added in 64 bits and compared with the sector count before narrowing, so a large start
        // cannot wrap round to a valid sector.
        const uint64_t s = uint64_t(lba) + k;
        const std::string where = std::to_string(s);
        if (s >= image.sector_count || !image.read_raw(uint32_t(s), raw.data())) {
            err = "cannot read directory sector " + where;
            return false;
        }
        const uint8_t* d = user_data(raw.data());
        uint32_t off = 0;
        while (off < kUserDataSize) {
            const uint32_t len = d[off];
            if (len == 0) break;  // padding up to the sector's end
            // 33 fixed bytes precede the name, so a record with a name is longer than that. The
            // tests depend on their order: the name length at off + 32 is read once the record is
            // known to fit in the sector.
            if (len <= 33 || off + len > kUserDataSize || 33u + d[off + 32] > len) {
                err = "corrupt directory record at sector " + where;
                return false;
            }
            const uint8_t* rec = d + off;
            off += len;
            const uint32_t name_len = rec[32];
            const char* name_at = reinterpret_cast<const char*>(rec + 33);
            if (name_len == 1 && (name_at[0] == 0 || name_at[0] == 1)) continue;  // "." and ".."
            std::string name(name_at, name_len);
            // Drops the version number, then the dot left by an empty extension: "README.TXT;1"
            // becomes "README.TXT" and "NOTES.;1" becomes "NOTES".
            name = name.substr(0, name.find(';'));
            if (!name.empty() && name.back() == '.') name.pop_back();
            if (!safe_name(name)) {
                err = "unsafe file name in directory record at sector " + where;
                return false;
            }
            std::string path = prefix.empty() ? name : prefix + "/" + name;
            // Bit 1 of the flags marks a directory. The start sector and byte size are stored in
            // both byte orders, and the little-endian copies at +2 and +10 are used.
            if (rec[25] & 2) {
                if (!walk_dir(image, le_read32(rec + 2), le_read32(rec + 10), path, files, visited, err, depth + 1))
                    return false;
            } else {
                files.push_back(DiscFile{std::move(path), le_read32(rec + 2), le_read32(rec + 10)});
            }
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<DiscImage> DiscImage::open(const std::string& path, std::string& err) {
    if (std::string why = not_openable(path); !why.empty()) {
        err = why;
        return nullptr;
    }
    std::vector<CueFile> files;
    if (disc_kind(path) == DiscKind::cue_sheet) {
        if (!read_cue_sheet(path, files, err)) return nullptr;
    } else {
        // Anything but a cue sheet is treated as one data track from the file's first sector. Its
        // sector size stays 0, which makes lay_out detect it and report a file that fits neither
        // size.
        CueTrack t;
        t.number = 1;
        t.index1 = 0;
        files.push_back(CueFile{fs::path(path), {t}});
    }
    std::unique_ptr<DiscImage> image(new DiscImage);
    if (!lay_out(*image, path, files, err)) return nullptr;
    return image;
}

// Writes a whole raw sector, so out must hold kRawSectorSize bytes. It fails past the end of the
// disc or when the file gives fewer bytes than a sector.
bool DiscImage::read_raw(uint32_t lba, uint8_t* out) {
    if (lba >= sector_count) return false;
    const Span* span = nullptr;
    for (const Span& s : spans) {
        // The first test keeps the subtraction from wrapping, and comparing the difference avoids
        // the sum first + count.
        if (lba >= s.first && lba - s.first < s.count) {
            span = &s;
            break;
        }
    }
    if (!span) {
        std::memset(out, 0, kRawSectorSize);
        return true;
    }
    std::ifstream& in = streams[span->file];
    const uint32_t size = sector_sizes[span->file];
    // An earlier read that hit the end of the file leaves its error bits on the shared stream, and
    // later reads would fail until they are cleared.
    in.clear();
    in.seekg(std::streamoff(span->offset + uint64_t(lba - span->first) * size));
    if (size == kRawSectorSize) {
        in.read(reinterpret_cast<char*>(out), kRawSectorSize);
        return in.gcount() == std::streamsize(kRawSectorSize);
    }
    // A 2048-byte image stores user data only: wrap it in the Mode 2 Form 1
    // sector a drive would deliver, without EDC and ECC.
    std::memset(out, 0, kRawSectorSize);
    std::memcpy(out, kSync, sizeof kSync);
    // Sector headers count from kMsfLead sectors before LBA 0. The sum is split into minute,
    // second and frame: 9755 gives 9755 / 4500 = 2, 130 % 60 = 10 and 9755 % 75 = 5, stored as BCD
    // 02 10 05.
    const uint32_t a = lba + kMsfLead;
    out[kSectorHeader] = cd_bcd(a / kFramesPerMinute);
    out[kSectorHeader + 1] = cd_bcd((a / kFramesPerSecond) % 60);
    out[kSectorHeader + 2] = cd_bcd(a % kFramesPerSecond);
    out[kSectorMode] = 2;
    // The subheader is recorded twice, four bytes apart, so both copies get the flag.
    out[kSubheaderSubmode] = out[kSubheaderSubmode + 4] = kSubmodeData;
    in.read(reinterpret_cast<char*>(out + kMode2UserData), kUserDataSize);
    return in.gcount() == std::streamsize(kUserDataSize);
}

// Gives the user data alone, kUserDataSize bytes even for a Form 2 sector, whose data is longer.
// The optional form2 tells the caller of that case; it is cleared first, so it is defined on
// failure too.
bool DiscImage::read_sector(uint32_t lba, uint8_t* out, bool* form2) {
    if (form2) *form2 = false;
    uint8_t raw[kRawSectorSize];
    if (lba >= sector_count || !read_raw(lba, raw)) return false;
    // Byte 15 is the sector's mode and byte 18 the submode, whose bit 0x20 marks Form 2. The bit
    // has that meaning in Mode 2 alone.
    if (raw[15] == 2 && form2) *form2 = (raw[18] & 0x20) != 0;
    std::memcpy(out, user_data(raw), kUserDataSize);
    return true;
}

bool list_files(DiscImage& image, std::vector<DiscFile>& files, std::string& err) {
    uint8_t raw[kRawSectorSize];
    const bool read = image.sector_count > 16 && image.read_raw(16, raw);
    const uint8_t* d = read ? user_data(raw) : raw;
    // The read is tested first because the buffer holds nothing defined when it failed.
    if (!read || d[0] != 1 || std::memcmp(d + 1, "CD001", 5) != 0) {
        err = "no ISO 9660 volume descriptor found (is this a data disc?)";
        return false;
    }
    // The root's directory record is embedded in the descriptor at byte 156, with the same layout
    // as the records walk_dir reads.
    const uint8_t* root = d + 156;
    std::set<uint32_t> visited;
    return walk_dir(image, le_read32(root + 2), le_read32(root + 10), "", files, visited, err, 0);
}

// An empty file passes whatever its start sector, since it occupies none. The sum is 64-bit, so a
// start near the 32-bit limit does not wrap.
bool file_in_image(const DiscImage& image, const DiscFile& file) {
    const uint64_t sectors = uint64_t(file.size) / kUserDataSize + (file.size % kUserDataSize != 0);
    return sectors == 0 || uint64_t(file.lba) + sectors <= image.sector_count;
}

// Ignores case, leading slashes and the kind of slash: "\data\movie.str" finds "DATA/MOVIE.STR".
// The first match wins. The result points into files and lasts until that vector is changed.
const DiscFile* find_disc_file(const std::vector<DiscFile>& files, const std::string& name) {
    std::string want = to_upper(name);
    want.erase(0, want.find_first_not_of("/\\"));
    std::replace(want.begin(), want.end(), '\\', '/');
    for (const DiscFile& f : files)
        if (to_upper(f.path) == want) return &f;
    return nullptr;
}

bool read_disc_file(DiscImage& image, const std::vector<DiscFile>& files, const std::string& name,
                    std::vector<uint8_t>& out) {
    const DiscFile* file = find_disc_file(files, name);
    // The size comes from the disc: a damaged directory must not size a buffer
    // past the image or past anything a game could need.
    if (!file || file->size > kMaxDiscFile || !file_in_image(image, *file)) return false;
    std::vector<uint8_t> bytes(file->size);
    uint8_t sector[kUserDataSize];
    for (uint32_t done = 0, lba = file->lba; done < file->size; ++lba) {
        if (!image.read_sector(lba, sector, nullptr)) return false;
        // The last sector is cut to what remains: 4097 bytes are copied as 2048, 2048 and 1.
        const uint32_t n = std::min<uint32_t>(kUserDataSize, file->size - done);
        std::memcpy(bytes.data() + done, sector, n);
        done += n;
    }
    // The caller's buffer is replaced once every sector has been read, so a failure leaves it as
    // it was.
    out.swap(bytes);
    return true;
}

// The first BOOT line with an "=" decides. "BOOT = cdrom:\BIN\MAIN.EXE;1" loses the device and the
// version and becomes "BIN/MAIN.EXE". An empty result with a reason in refused means the line was
// rejected; with refused empty as well, there was no such line.
std::string boot_exe_from_system_cnf(const std::string& text, std::string* refused) {
    if (refused) refused->clear();
    auto refuse = [&](const std::string& why) {
        if (refused) *refused = why;
        return std::string();
    };
    for (const std::string& line : text_split(text, '\n')) {
        const std::string t = text_trim(line);
        size_t eq = t.find('=');
        if (!starts_with(to_upper(t), "BOOT") || eq == std::string::npos) continue;
        std::string v = text_trim(t.substr(eq + 1));
        if (size_t colon = v.find(':'); colon != std::string::npos) v = v.substr(colon + 1);
        v = v.substr(0, v.find(';'));
        // Done before the steps below, which strip and split at forward slashes alone.
        std::replace(v.begin(), v.end(), '\\', '/');
        // Blanks between the device and the path must not leave a leading "/":
        // the path is joined to a host folder.
        size_t b = v.find_first_not_of("/ \t\r\n");
        v = b == std::string::npos ? "" : text_trim(v.substr(b));
        // A blank (or a stray carriage return) ends the path: what follows is
        // the program's argument, and no name on a disc holds one.
        v = v.substr(0, v.find_first_of(" \t\r"));
        if (v.empty()) return refuse("names no boot executable on its BOOT line");
        if (v.find('\0') != std::string::npos) return refuse("names a boot path holding a NUL byte, which is refused");
        // Whole parts are compared, so a name that merely contains dots, such as "A..B", is
        // accepted.
        for (const std::string& part : text_split(v, '/'))
            if (part == "." || part == "..")
                return refuse("names the boot path \"" + v +
                              "\", which is refused: a \".\" or \"..\" part could "
                              "lead outside the disc");
        return v;
    }
    return "";
}

std::string boot_exe_from_system_cnf(const std::string& text) { return boot_exe_from_system_cnf(text, nullptr); }

DiscKind disc_kind(const std::string& path) {
    if (!not_openable(path).empty()) return DiscKind::none;
    return kind_of(path, read_head(path));
}

// The path itself comes first, followed by the files a readable cue sheet names, whether or not
// they exist. A sheet with an error yields the path alone, and the error text is dropped.
std::vector<std::string> disc_image_parts(const std::string& path) {
    std::vector<std::string> parts = {path};
    std::vector<CueFile> files;
    std::string err;
    if (disc_kind(path) == DiscKind::cue_sheet && read_cue_sheet(path, files, err))
        for (const CueFile& f : files) parts.push_back(f.path.string());
    return parts;
}
