// The one checked write of a whole buffer to a file descriptor: interrupted
// writes are resumed, short writes continued, and a write that takes nothing
// reads as a full disk, so a caller never counts a partial write as done.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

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
