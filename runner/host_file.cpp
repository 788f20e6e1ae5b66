#include "runner/host_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/file_read.h"
#include "common/le.h"

namespace {

constexpr int kHeaderSize = 54;
constexpr int kInfoSize = 40;
constexpr size_t kPathMax = 4096;

bool is_folder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

char* host_file_read(const char* path, size_t* len) {
    std::string bytes;
    if (!read_whole_file(path, bytes, kHostFileReadLimit).ok || bytes.empty()) return nullptr;
    char* buf = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (!buf) return nullptr;
    std::memcpy(buf, bytes.data(), bytes.size());
    buf[bytes.size()] = '\0';
    if (len) *len = bytes.size();
    return buf;
}

int host_file_write_bmp(const char* path, const uint8_t* rgb, int width, int height) {
    if (width < 1 || height < 1) {
        errno = EINVAL;
        return -1;
    }
    uint64_t row = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
    uint64_t data_size = row * static_cast<uint64_t>(height);
    // The size fields are 32 bits wide: a larger picture would get a header that lies.
    if (kHeaderSize + data_size > 0xFFFFFFFFu) {
        errno = EFBIG;
        return -1;
    }

    // A picture of the same name stays whole until this one is: it is written
    // beside it and renamed into place. A device or a link named as the output
    // is written through, as named. No sync: frame dumps come sixty a second,
    // and a picture is no save.
    struct stat at;
    const bool aside = ::lstat(path, &at) == 0 ? S_ISREG(at.st_mode) : errno == ENOENT;
    const std::string temp = aside ? std::string(path) + ".new-" + std::to_string(getpid()) : std::string(path);
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return -1;
    struct stat st;
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);

    uint8_t header[kHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    le_write32(header + 2, static_cast<uint32_t>(kHeaderSize + data_size));
    le_write32(header + 10, kHeaderSize);
    le_write32(header + 14, kInfoSize);
    le_write32(header + 18, static_cast<uint32_t>(width));
    le_write32(header + 22, static_cast<uint32_t>(height));
    le_write16(header + 26, 1);
    le_write16(header + 28, 24);
    le_write32(header + 34, static_cast<uint32_t>(data_size));

    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    int error = ok ? 0 : errno;
    uint8_t* buf = static_cast<uint8_t*>(std::calloc(1, row));
    if (ok && buf) {
        size_t src_row = static_cast<size_t>(width) * 3;
        for (int y = height - 1; y >= 0; --y) {
            const uint8_t* src = rgb + static_cast<size_t>(y) * src_row;
            for (size_t i = 0; i < src_row; i += 3) {
                buf[i] = src[i + 2];
                buf[i + 1] = src[i + 1];
                buf[i + 2] = src[i];
            }
            if (std::fwrite(buf, 1, row, f) != row) {
                ok = false;
                error = errno;
                break;
            }
        }
    } else if (ok) {
        ok = false;
        error = ENOMEM;
    }
    std::free(buf);
    // A full disc often shows only when the buffered tail is flushed here.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && aside && std::rename(temp.c_str(), path) != 0) {
        ok = false;
        error = errno;
    }
    if (ok) return 0;
    // Half a picture is no picture; only a file of our own goes (never a device
    // named as the output).
    if (regular) std::remove(temp.c_str());
    errno = error != 0 ? error : EIO;
    return -1;
}

int host_file_make_dirs(const char* path) {
    size_t len = std::strlen(path);
    if (len == 0 || len > kPathMax - 1) return -1;
    char buf[kPathMax];
    std::memcpy(buf, path, len + 1);
    // The first character is never a cut, so "/a/b" does not try to create "".
    for (size_t i = 1; i <= len; ++i) {
        if (i < len && buf[i] != '/' && buf[i] != '\\') continue;
        char saved = buf[i];
        buf[i] = '\0';
        if (mkdir(buf, 0777) != 0) {
            int err = errno;
            struct stat st;
            if (err != EEXIST && stat(buf, &st) != 0) return -1;
        }
        buf[i] = saved;
    }
    return is_folder(path) ? 0 : -1;
}
