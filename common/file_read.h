// Whole files, read in one checked way by every program: only a regular file
// is read (a folder, a device or a FIFO is refused at once, without blocking),
// and a failed or short read is a failure with its reason, never an exception
// or a quietly shorter text. Configuration files, SYSTEM.CNF, cue sheets, boot
// executables, capture files, "last-disc.txt" and "build.key" all come here.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

struct FileRead {
    bool ok = false;
    bool missing = false;  // nothing at the path (or a part of it is no folder)
    std::string why;       // after a failure: "is a folder", "No such file or directory", ...
};

constexpr size_t kFileReadNoLimit = SIZE_MAX;

namespace file_read_detail {

inline FileRead failed(int error) {
    FileRead r;
    r.missing = error == ENOENT || error == ENOTDIR;
    r.why = std::strerror(error);
    return r;
}

inline FileRead refused(const char* why) {
    FileRead r;
    r.why = why;
    return r;
}

// Grows the buffer; false when the memory is not there.
template <typename Bytes>
bool grow(Bytes& bytes, size_t size) {
    try {
        bytes.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

template <typename Bytes>
FileRead read(const std::string& path, Bytes& out, size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failed(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused(S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file");
    }
    if (uint64_t(st.st_size) > limit) {
        ::close(fd);
        return refused("is too large");
    }
    // The file may change while it is read: read to its end, not to the size
    // it had, and hold to the limit all the same.
    Bytes bytes;
    size_t done = 0;
    for (size_t want = size_t(st.st_size) + 1;;) {
        if (done == bytes.size()) {
            if (bytes.size() > limit || !grow(bytes, want)) {
                ::close(fd);
                return refused("is too large");
            }
            want = bytes.size() * 2;
        }
        const ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return failed(error);
        }
        if (n == 0) break;
        done += size_t(n);
    }
    ::close(fd);
    if (done > limit) return refused("is too large");
    bytes.resize(done);
    out.swap(bytes);
    FileRead r;
    r.ok = true;
    return r;
}

}  // namespace file_read_detail

// The whole file at path into out (untouched on failure), at most limit bytes.
inline FileRead read_whole_file(const std::string& path, std::string& out, size_t limit = kFileReadNoLimit) {
    return file_read_detail::read(path, out, limit);
}

inline FileRead read_whole_file(const std::string& path, std::vector<uint8_t>& out, size_t limit = kFileReadNoLimit) {
    return file_read_detail::read(path, out, limit);
}
