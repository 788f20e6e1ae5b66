/* The CD-ROM drive's banked byte ports and its interrupt line, and the
   positions its commands take and its answers give. */
#ifndef CD_PORTS_H
#define CD_PORTS_H

#include "guest.h"

#define CD_INDEX GUEST_REG8(0x1F801800)
#define CD_REG1 GUEST_REG8(0x1F801801)
#define CD_REG2 GUEST_REG8(0x1F801802)
#define CD_REG3 GUEST_REG8(0x1F801803)
#define CD_LINE 4u

static inline uint8_t cd_bcd(uint32_t v) { return (uint8_t)((v / 10) << 4 | (v % 10)); }
static inline uint32_t cd_unbcd(uint8_t b) { return (b >> 4) * 10u + (b & 15u); }

/* A sector's position as minute, second and sector in BCD, counted from the
   disc's start, 150 sectors (two seconds) before sector 0. */
static inline void cd_msf(uint32_t lba, uint8_t msf[3]) {
    const uint32_t a = lba + 150;
    msf[0] = cd_bcd(a / 4500);
    msf[1] = cd_bcd(a / 75 % 60);
    msf[2] = cd_bcd(a % 75);
}

static inline uint32_t cd_lba(const uint8_t msf[3]) {
    return (cd_unbcd(msf[0]) * 60 + cd_unbcd(msf[1])) * 75 + cd_unbcd(msf[2]) - 150;
}

#endif
