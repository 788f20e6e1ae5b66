/*
 * Streams 16-bit samples to disk behind a 44-byte header whose two size fields are patched while
 * the sound grows. A writer comes from wav_open, takes any number of wav_write calls and ends in
 * wav_close, which frees it even on failure. data_bytes counts the samples handed to stdio and
 * header_bytes the count last put in the header; their difference decides when sync_sizes runs.
 * Both wav_may_replace and wav_open decide through replaceable, so they apply one rule.
 */
#include "runtime/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/le.h"

namespace {

// These offsets must match the layout write_header builds, since write_size_at patches the fields
// in place.
constexpr uint32_t kRiffSizeAt = 4;
constexpr uint32_t kDataSizeAt = 40;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kBitsPerSample = 16;
// Must stay even: wav_write fills a chunk two bytes at a time.
constexpr size_t kChunkBytes = 8192;

uint32_t frame_bytes(const WavWriter* w) { return static_cast<uint32_t>(w->channels) * 2; }

bool put(FILE* f, const uint8_t* bytes, size_t n) { return std::fwrite(bytes, 1, n, f) == n; }

bool write_header(WavWriter* w) {
    uint8_t h[kWavHeaderBytes];
    const uint32_t fb = frame_bytes(w);
    std::copy_n("RIFF", 4, h);
    // The RIFF size leaves out the tag and the size field itself, 8 bytes: with no samples yet it
    // is 36.
    le_write32(h + kRiffSizeAt, w->data_bytes + (kWavHeaderBytes - 8));
    std::copy_n("WAVEfmt ", 8, h + 8);
    le_write32(h + 16, 16);
    le_write16(h + 20, kFormatPcm);
    le_write16(h + 22, static_cast<uint32_t>(w->channels));
    le_write32(h + 24, static_cast<uint32_t>(w->rate));
    le_write32(h + 28, static_cast<uint32_t>(w->rate) * fb);
    le_write16(h + 32, fb);
    le_write16(h + 34, kBitsPerSample);
    std::copy_n("data", 4, h + 36);
    le_write32(h + kDataSizeAt, w->data_bytes);
    if (!put(w->file, h, sizeof h)) return false;
    w->header_bytes = w->data_bytes;
    return true;
}

bool write_size_at(FILE* f, long at, uint32_t v) {
    uint8_t b[4];
    le_write32(b, v);
    return std::fseek(f, at, SEEK_SET) == 0 && put(f, b, 4);
}

// The two sizes brought up to date and everything handed to the system, the
// write position back at the end.
bool sync_sizes(WavWriter* w) {
    if (!write_size_at(w->file, kRiffSizeAt, w->data_bytes + (kWavHeaderBytes - 8)) ||
        !write_size_at(w->file, kDataSizeAt, w->data_bytes) || std::fseek(w->file, 0, SEEK_END) != 0 ||
        std::fflush(w->file) != 0)
        return false;
    w->header_bytes = w->data_bytes;
    return true;
}

// 1 when the open file may be replaced by a dump (see wav_may_replace).
int replaceable(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    // A new file just created by wav_open is empty and passes here; devices pass without being
    // read.
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return 1;
    uint8_t head[12];
    ssize_t n;
    do {
        n = pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    // Bytes 4 to 7 hold a size that differs per file, so they are not compared. A file shorter
    // than 12 bytes or a failed read counts as foreign data.
    return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, "WAVE", 4) == 0;
}

}  // namespace

int wav_may_replace(const char* path) {
    // Not blocking: a FIFO must not hang the start.
    // Nothing readable there: the open for writing tells what is wrong, if anything.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 1;
    const int r = replaceable(fd);
    close(fd);
    return r;
}

WavWriter* wav_open(const char* path, int rate, int channels) {
    // Keeps the header fields in range: at most 32767 channels make a 65534-byte frame, which fits
    // 16 bits, and the byte rate must fit 32.
    if (rate < 1 || channels < 1 || channels > 0xFFFF / 2 || uint64_t(rate) * channels * 2 > 0xFFFFFFFFu) {
        errno = EINVAL;
        return nullptr;
    }
    // Opened without truncating, so that a file that is no dump is seen before
    // anything of it is lost.
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!replaceable(fd)) {
        error = EEXIST;
    } else if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        error = errno;
    }
    FILE* f = nullptr;
    if (error == 0) {
        // Non-blocking mode was only for the open; later writes should wait rather than fail with
        // EAGAIN.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        f = fdopen(fd, "r+b");
        if (!f) error = errno;
    }
    if (!f) {
        // No stream owns the descriptor yet, so it is closed directly; once fdopen succeeds,
        // fclose does it. errno is set last because close may change it.
        close(fd);
        errno = error;
        return nullptr;
    }
    auto* w = static_cast<WavWriter*>(std::malloc(sizeof(WavWriter)));
    bool ok = w != nullptr;
    if (ok) *w = WavWriter{f, channels, rate, 0, 0, 0, 0};
    if (ok && (!write_header(w) || std::fflush(f) != 0)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        if (error == 0) error = w ? EIO : ENOMEM;
        std::free(w);
        std::fclose(f);
        errno = error;
        return nullptr;
    }
    // Rounded down to whole frames: 4294967259 bytes become 4294967256 in stereo.
    w->limit_bytes = kWavMaxDataBytes / frame_bytes(w) * frame_bytes(w);
    return w;
}

int wav_write(WavWriter* w, const int16_t* samples, size_t frames) {
    const uint32_t fb = frame_bytes(w);
    // Cannot wrap below zero, because each call is cut to the room left.
    const size_t room = (w->limit_bytes - w->data_bytes) / fb;
    int result = 0;
    if (frames > room) {
        frames = room;
        if (!w->full) result = 1;
        w->full = 1;
    }
    const size_t count = frames * static_cast<size_t>(w->channels);
    uint8_t chunk[kChunkBytes];
    for (size_t i = 0; i < count;) {
        size_t n = 0;
        for (; i < count && n < kChunkBytes; ++i, n += 2) le_write16(chunk + n, static_cast<uint16_t>(samples[i]));
        if (!put(w->file, chunk, n)) return -1;
    }
    w->data_bytes += static_cast<uint32_t>(frames * fb);
    const uint32_t second = static_cast<uint32_t>(w->rate) * fb;
    // At 44100 Hz stereo a sync is due after 176400 new bytes. Reaching the limit forces one, as
    // no later call adds bytes to trigger it.
    if ((w->data_bytes - w->header_bytes >= second || result == 1) && !sync_sizes(w)) return -1;
    return result;
}

int wav_close(WavWriter* w) {
    bool ok = std::fseek(w->file, 0, SEEK_SET) == 0 && write_header(w);
    int error = ok ? 0 : errno;
    // The stream is closed even after a failed header, but the first error is the one reported.
    if (std::fclose(w->file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    std::free(w);
    errno = error;
    return ok ? 0 : -1;
}
