// The one checked write of a whole buffer to a file descriptor: interrupted
// writes are resumed, short writes continued, and a write that takes nothing
// reads as a full disk, so a caller never counts a partial write as done. And
// the one replacement of a whole file through a temporary name beside it.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

// All n bytes at the file's position, or at offset `at` when it is not
// negative (the position is then left alone). False with errno set.
inline bool write_all(int fd, const uint8_t* p, size_t n, off_t at = -1) {
    while (n > 0) {
        const ssize_t w = at < 0 ? write(fd, p, n) : pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        if (at >= 0) at += w;
    }
    return true;
}

struct WritePiece {
    const void* p;
    size_t n;
};

// Puts the pieces, one after another, in the file at path: written to temp
// (beside it), synced, renamed into place and the folder synced, so that a
// kill or a full disk leaves the old file or the new one, never a part of
// either. 0, or the errno of the step that failed (temp is then removed).
inline int replace_file(const std::string& path, const std::string& temp, std::initializer_list<WritePiece> pieces) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    bool ok = true;
    for (const WritePiece& piece : pieces) ok = ok && write_all(fd, static_cast<const uint8_t*>(piece.p), piece.n);
    ok = ok && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        std::remove(temp.c_str());
        return error;
    }
    // The rename itself reaches the disk with the folder.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return 0;
}
