// A freshly formatted memory-card image as its layout table gives it, written
// out here apart from the runtime's own formatter.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace test_common {

constexpr size_t kCardImageBytes = 131072;

inline std::vector<uint8_t> fresh_card_image() {
    std::vector<uint8_t> c(kCardImageBytes, 0);
    auto f = [&](int n) { return &c[static_cast<size_t>(n) * 128]; };
    for (int n : {0, 63}) {
        f(n)[0] = 'M';
        f(n)[1] = 'C';
        f(n)[127] = 0x0E;
    }
    for (int n = 1; n <= 15; ++n) {
        f(n)[0] = 0xA0;
        f(n)[8] = f(n)[9] = 0xFF;
        f(n)[127] = 0xA0;
    }
    for (int n = 16; n <= 35; ++n) {
        std::memset(f(n), 0xFF, 4);
        f(n)[8] = f(n)[9] = 0xFF;
    }
    return c;
}

}  // namespace test_common
