#include "runtime/memcard.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/file_write.h"

namespace {

constexpr uint8_t kDirectoryFree = 0xA0;
constexpr uint32_t kDirectoryFrames = 15;  // frames 1-15 describe the 15 blocks
constexpr uint32_t kBrokenFirst = 16, kBrokenLast = 35;
constexpr uint32_t kHeaderCopy = 63;
constexpr int kTempTries = 100;

uint8_t* frame_at(uint8_t* image, uint32_t n) { return image + size_t{n} * kCardFrameBytes; }

// Byte 127 of a directory frame is the XOR of its other bytes.
void seal(uint8_t* f) {
    uint8_t x = 0;
    for (uint32_t i = 0; i < kCardFrameBytes - 1; ++i) x ^= f[i];
    f[kCardFrameBytes - 1] = x;
}

// Bytes read, up to n; -1 on a read error.
ssize_t read_up_to(int fd, uint8_t* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = pread(fd, p + done, n - done, static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

enum class Take { ok, refused, missing };

// The held file: locked, not shared with the other slot, read whole.
Take take_existing(const char* path, uint8_t* image, CardFile* file, const CardFile* other) {
    bool writable = true;
    // Not blocking: a FIFO named as the card must not hang the start.
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // A read-only card still plays; its saves fail.
        writable = false;
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        if (errno == ENOENT) return Take::missing;
        if (errno == EISDIR)
            std::fprintf(stderr, "[kelvarin] memory card %s is not a regular file\n", path);
        else
            std::fprintf(stderr, "[kelvarin] cannot open the memory card %s: %s\n", path, std::strerror(errno));
        return Take::refused;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "[kelvarin] memory card %s is not a regular file\n", path);
        close(fd);
        return Take::refused;
    }
    if (other && other->fd >= 0 && other->dev == st.st_dev && other->ino == st.st_ino) {
        std::fprintf(stderr, "[kelvarin] memory card %s is already in the other slot\n", path);
        close(fd);
        return Take::refused;
    }
    // Two games saving into one file would overwrite each other's frames.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        std::fprintf(stderr, "[kelvarin] memory card %s is in use by another running game\n", path);
        close(fd);
        return Take::refused;
    }
    const ssize_t got = read_up_to(fd, image, kCardBytes);
    if (got < 0) {
        std::fprintf(stderr, "[kelvarin] cannot read the memory card %s: %s\n", path, std::strerror(errno));
        close(fd);
        return Take::refused;
    }
    if (static_cast<size_t>(got) < kCardBytes) {
        std::fprintf(stderr, "[kelvarin] memory card %s holds %lld bytes, not %zu; left as it is\n", path,
                     static_cast<long long>(got), kCardBytes);
        close(fd);
        return Take::refused;
    }
    *file = CardFile{fd, writable, false, st.st_dev, st.st_ino};
    return Take::ok;
}

// A fresh card, written aside, synced and renamed into place without replacing
// a file another game made meanwhile: a short write never leaves a card file
// that is refused from then on. The lock is taken before the file has its name.
Take create_fresh(const char* path, uint8_t* image, CardFile* file) {
    std::string temp;
    int fd = -1;
    for (int i = 0; i < kTempTries && fd < 0; ++i) {
        temp = std::string(path) + ".new-" + std::to_string(getpid()) + "-" + std::to_string(i);
        fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        std::fprintf(stderr, "[kelvarin] cannot create the memory card %s\n", path);
        return Take::refused;
    }
    memcard_format(image);
    struct stat st;
    bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0 && write_all(fd, image, kCardBytes, 0) && fsync(fd) == 0 &&
              fstat(fd, &st) == 0;
    int placed = -1;
    if (ok) {
        placed = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path, RENAME_NOREPLACE);
        if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) placed = std::rename(temp.c_str(), path);
    }
    if (placed != 0) {
        const bool raced = ok && errno == EEXIST;
        unlink(temp.c_str());
        close(fd);
        if (raced) return Take::missing;  // another game made it: take that one
        std::fprintf(stderr, "[kelvarin] cannot create the memory card %s\n", path);
        return Take::refused;
    }
    *file = CardFile{fd, true, false, st.st_dev, st.st_ino};
    return Take::ok;
}

// True when name is base + ".new-" + a process number + "-" + a number, and
// that process is gone: the temporary file of a fresh card whose making was cut
// short by a kill.
bool stale_temp_of(const std::string& name, const std::string& base) {
    const std::string lead = base + ".new-";
    if (name.compare(0, lead.size(), lead) != 0) return false;
    const char* p = name.c_str() + lead.size();
    char* end = nullptr;
    const long pid = std::strtol(p, &end, 10);
    if (end == p || *end != '-' || pid <= 0) return false;
    const char* n = end + 1;
    if (*n == '\0' || std::strspn(n, "0123456789") != std::strlen(n)) return false;
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes what a killed game left of a fresh card beside path. A file another
// game still holds keeps its lock and stays.
void remove_stale_temps(const char* path) {
    const std::string full = path;
    const size_t slash = full.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : full.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        if (!stale_temp_of(e->d_name, base)) continue;
        const std::string temp = (slash == std::string::npos ? "" : dir) + e->d_name;
        const int fd = open(temp.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(temp.c_str());
        close(fd);
    }
    closedir(d);
}

}  // namespace

void memcard_format(uint8_t* image) {
    std::memset(image, 0, kCardBytes);
    for (uint32_t n : {0u, kHeaderCopy}) {
        uint8_t* f = frame_at(image, n);
        f[0] = 'M';
        f[1] = 'C';
        seal(f);
    }
    for (uint32_t n = 1; n <= kDirectoryFrames; ++n) {
        uint8_t* f = frame_at(image, n);
        f[0] = kDirectoryFree;
        f[8] = f[9] = 0xFF;  // no next block
        seal(f);
    }
    for (uint32_t n = kBrokenFirst; n <= kBrokenLast; ++n) {
        uint8_t* f = frame_at(image, n);
        std::memset(f, 0xFF, 4);  // no broken frame listed
        f[8] = f[9] = 0xFF;
        seal(f);
    }
}

int memcard_open(const char* path, uint8_t* image, CardFile* file, const CardFile* other) {
    *file = CardFile{};
    remove_stale_temps(path);
    // Twice at most: once more when another game created the missing file first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Take t = take_existing(path, image, file, other);
        if (t == Take::missing) t = create_fresh(path, image, file);
        if (t == Take::ok) return 0;
        if (t == Take::refused) return -1;
    }
    std::fprintf(stderr, "[kelvarin] cannot create the memory card %s\n", path);
    return -1;
}

int memcard_write_frame(CardFile* file, uint32_t frame, const uint8_t* bytes, const uint8_t* old) {
    if (file->fd < 0 || !file->writable || frame >= kCardFrames) return -1;
    const off_t at = static_cast<off_t>(frame) * kCardFrameBytes;
    if (!write_all(file->fd, bytes, kCardFrameBytes, at)) {
        // A frame written in part would break the save it belongs to.
        write_all(file->fd, old, kCardFrameBytes, at);
        file->dirty = true;
        return -1;
    }
    file->dirty = true;
    return 0;
}

void memcard_sync_at_once(const CardFile* file) {
    if (file->fd >= 0) fsync(file->fd);
}

int memcard_sync(CardFile* file) {
    if (file->fd < 0 || !file->dirty) return 0;
    file->dirty = false;
    return fsync(file->fd) == 0 ? 0 : -1;
}

int memcard_close(CardFile* file) {
    if (file->fd < 0) return 0;
    const int synced = memcard_sync(file);
    const int closed = close(file->fd);
    *file = CardFile{};
    return synced == 0 && closed == 0 ? 0 : -1;
}
