/* A game that unpacks code at run time: the function it calls exists only
   XOR-packed in its data until main decodes it into RAM, so the ahead-of-time
   recompilation never saw it and the first run must capture it. */
#include "guest.h"

#define UNPACK_AT 0x80100000u
#define KEY 0x5A5A5A5Au

/* times_five(a0): sll v0, a0, 2; jr ra; addu v0, v0, a0 */
static const uint32_t packed[] = {0x00041080u ^ KEY, 0x03E00008u ^ KEY, 0x00441021u ^ KEY};

typedef int (*Fn)(int);

int main(void) {
    volatile uint32_t* dst = (volatile uint32_t*)UNPACK_AT;
    for (unsigned i = 0; i < sizeof packed / sizeof packed[0]; i++) dst[i] = packed[i] ^ KEY;
    printf("unpacked\n");
    Fn times_five = (Fn)UNPACK_AT;
    printf("times five %d\n", times_five(11));
    return 0;
}
