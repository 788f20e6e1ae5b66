/* The CD-ROM drive's banked byte ports and its interrupt line. */
#ifndef CD_PORTS_H
#define CD_PORTS_H

#include "guest.h"

#define CD_INDEX GUEST_REG8(0x1F801800)
#define CD_REG1 GUEST_REG8(0x1F801801)
#define CD_REG2 GUEST_REG8(0x1F801802)
#define CD_REG3 GUEST_REG8(0x1F801803)
#define CD_LINE 4u

#endif
