// The memory-card image loader and the card protocol over a card file of any
// size and contents. The input is
//   byte 0     bit 0: the rest is spread over a whole card (and bytes 1-2 give
//              how far past 131072 bytes the file goes), else it is the file
//   bytes 1-2  frame numbers to read and write (frames past the card included)
//   byte 3     bit 0: a wrong checksum on the write
//   the rest   the file's bytes, and the frame written
// A card goes in exactly when the file holds a whole card; inserting it leaves
// the file as it was; a frame reads back as the file holds it; a write changes
// the file at that frame alone, and only with a right checksum and a frame on
// the card.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/memcard.h"
#include "runtime/sio.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr uint32_t kData = 0x1F801040;
constexpr uint32_t kCtrl = 0x1F80104A;

uint8_t send(uint8_t b) {
    sio_write(kData, b, 1);
    return static_cast<uint8_t>(sio_read(kData, 1));
}

std::vector<uint8_t> file_bytes(int fd) {
    const off_t n = lseek(fd, 0, SEEK_END);
    std::vector<uint8_t> b(static_cast<size_t>(n));
    FUZZ_CHECK(pread(fd, b.data(), b.size(), 0) == n);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("memcard", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    FUZZ_CHECK(fd >= 0);
    if (size < 4) return 0;
    const uint8_t* rest = data + 4;
    const size_t n = size - 4;
    std::vector<uint8_t> file;
    if (data[0] & 1) {
        file.resize(kCardBytes + (size_t(data[1]) | size_t(data[2] & 3) << 8));
        for (size_t i = 0; i < file.size(); ++i) file[i] = n ? rest[i % n] : uint8_t(i);
    } else {
        file.assign(rest, rest + n);
    }
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, file.data(), file.size(), 0) == ssize_t(file.size()));

    sio_reset();
    const int rc = rt_memcard_attach(0, path.c_str());
    FUZZ_CHECK((rc == 0) == (file.size() >= kCardBytes));
    FUZZ_CHECK(file_bytes(fd) == file);
    if (rc != 0) return 0;

    const uint16_t frame = static_cast<uint16_t>(data[1] | (data[2] & 7) << 8);  // up to 2047
    const uint32_t shown = frame < kCardFrames ? frame : 0;
    sio_write(kCtrl, 0x1003, 2);
    send(0x81);
    FUZZ_CHECK(send('R') == 0x08);
    send(0);
    send(0);
    send(static_cast<uint8_t>(frame >> 8));
    send(static_cast<uint8_t>(frame));
    for (int i = 0; i < 4; ++i) send(0);
    uint8_t sum = static_cast<uint8_t>((frame >> 8) ^ frame);
    for (uint32_t i = 0; i < kCardFrameBytes; ++i) {
        const uint8_t b = send(0);
        FUZZ_CHECK(b == file[shown * kCardFrameBytes + i]);
        sum ^= b;
    }
    FUZZ_CHECK(send(0) == sum);
    FUZZ_CHECK(send(0) == (frame < kCardFrames ? 'G' : 0xFF));
    sio_write(kCtrl, 0, 2);

    uint8_t bytes[kCardFrameBytes];
    for (uint32_t i = 0; i < kCardFrameBytes; ++i) bytes[i] = n ? rest[(i * 7) % n] : uint8_t(i);
    const bool bad_sum = data[3] & 1;
    sio_write(kCtrl, 0x1003, 2);
    send(0x81);
    send('W');
    send(0);
    send(0);
    send(static_cast<uint8_t>(frame >> 8));
    send(static_cast<uint8_t>(frame));
    sum = static_cast<uint8_t>((frame >> 8) ^ frame);
    for (uint8_t b : bytes) {
        send(b);
        sum ^= b;
    }
    send(bad_sum ? static_cast<uint8_t>(~sum) : sum);
    send(0);
    send(0);
    const uint8_t end = send(0);
    sio_write(kCtrl, 0, 2);
    const bool written = frame < kCardFrames && !bad_sum;
    FUZZ_CHECK(end == (frame >= kCardFrames ? 0xFF : bad_sum ? 'N' : 'G'));
    if (written)
        for (uint32_t i = 0; i < kCardFrameBytes; ++i) file[frame * kCardFrameBytes + i] = bytes[i];
    FUZZ_CHECK(file_bytes(fd) == file);
    FUZZ_CHECK(rt_memcard_attach(0, nullptr) == 0);
    return 0;
}
