// Raw CD-ROM sectors as a drive reads them: 12 sync bytes, a header of BCD
// minute, second and frame and the mode byte, for Mode 2 an 8-byte subheader
// (file, channel, submode, coding, twice), then the user data. Addresses on the
// disc run 150 sectors ahead of the image's sector numbers. Shared by the disc
// reader, the CD-ROM drive and the game runner.
#pragma once

#include <cstdint>

inline constexpr uint32_t kRawSectorSize = 2352;
inline constexpr uint32_t kUserDataSize = 2048;

// The 12 sync bytes that open every raw data sector.
inline constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Byte offsets in a raw sector.
inline constexpr uint32_t kSectorHeader = 12;  // minute, second, frame, mode
inline constexpr uint32_t kSectorMode = 15;
inline constexpr uint32_t kSubheaderFile = 16;
inline constexpr uint32_t kSubheaderChannel = 17;
inline constexpr uint32_t kSubheaderSubmode = 18;
inline constexpr uint32_t kSubheaderCoding = 19;
inline constexpr uint32_t kMode1UserData = 16;
inline constexpr uint32_t kMode2UserData = 24;

// Submode bits of a Mode 2 subheader.
inline constexpr uint8_t kSubmodeData = 0x08;
inline constexpr uint8_t kSubmodeAudio = 0x04;
inline constexpr uint8_t kSubmodeForm2 = 0x20;

inline constexpr uint32_t kFramesPerSecond = 75;
inline constexpr uint32_t kFramesPerMinute = 60 * kFramesPerSecond;
// LBA 0 is at 00:02:00.
inline constexpr uint32_t kMsfLead = 2 * kFramesPerSecond;

// Where a data sector's user data starts: after the subheader of Mode 2, right
// after the header otherwise.
inline uint32_t cd_user_data_offset(const uint8_t* raw) {
    return raw[kSectorMode] == 2 ? kMode2UserData : kMode1UserData;
}

inline constexpr uint8_t cd_bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }
// No validity check: each nibble counts as it stands.
inline constexpr uint32_t cd_from_bcd(uint8_t b) { return (b >> 4) * 10u + (b & 0x0Fu); }
