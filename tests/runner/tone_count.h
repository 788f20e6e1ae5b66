// Counts what is left of the sound tests' square tone in a stereo 16-bit
// stream: how many frames, how many carry sound, and how many of its half
// periods were cut or lengthened by sound left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace runner_test {

struct Sound {
    long frames = 0;   // stereo frames
    long nonzero = 0;  // frames with sound on either side
    // The tone is a square wave of 56 frames: its half periods, stretched a
    // little by the playback ratio, run 27 to 29 frames. Sound left out makes
    // a shorter or longer one.
    long broken_halves = 0;
};

inline Sound count_tone(const uint8_t* bytes, size_t size) {
    Sound s;
    long last_flip = -1;
    int sign = 0;
    for (size_t i = 0; i + 4 <= size; i += 4, ++s.frames) {
        const int16_t left = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
        if (bytes[i] | bytes[i + 1] | bytes[i + 2] | bytes[i + 3]) ++s.nonzero;
        const int now = left > 0 ? 1 : left < 0 ? -1 : 0;
        if (now == 0) {
            sign = 0;
            last_flip = -1;
            continue;
        }
        if (sign != 0 && now != sign) {
            if (last_flip >= 0 && (s.frames - last_flip < 27 || s.frames - last_flip > 29)) ++s.broken_halves;
            last_flip = s.frames;
        }
        sign = now;
    }
    return s;
}

inline Sound count_tone(const std::vector<uint8_t>& bytes, size_t from) {
    return from >= bytes.size() ? Sound{} : count_tone(bytes.data() + from, bytes.size() - from);
}

}  // namespace runner_test
