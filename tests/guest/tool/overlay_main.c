/* Copies an overlay into RAM and calls into it through pointers, the way a game
 * runs code it loaded from the disc. */
#include "guest.h"

extern const uint32_t overlay_start[], overlay_end[];
int patched_value(void);

#define OVERLAY_BASE 0x80100000u

typedef int (*OverlayFn)(int);

int main(void) {
    volatile uint32_t* dst = (volatile uint32_t*)OVERLAY_BASE;
    for (const uint32_t* p = overlay_start; p < overlay_end; p++) *dst++ = *p;
    OverlayFn sum = (OverlayFn)OVERLAY_BASE;
    OverlayFn triple = (OverlayFn)(OVERLAY_BASE + 0x24);
    printf("patched value %d\n", patched_value());
    printf("sum %d\n", sum(10));
    printf("triple %d\n", triple(7));
    return 0;
}
