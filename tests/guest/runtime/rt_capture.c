/* Code copied into RAM at run time and called there: the plugin does not have
   it, so the runtime captures it. After a rebuild with the capture the call
   runs the recompiled copy. */
#include "rt_guest.h"

static __attribute__((noinline, aligned(16))) uint32_t add_seven(uint32_t x) { return x + 7; }

#define COPY_AT 0x80100000u

int main(void) {
    const uint32_t* src = (const uint32_t*)add_seven;
    /* Stored through a mirror in the user segment: the same RAM. */
    volatile uint32_t* dst = (volatile uint32_t*)((COPY_AT & 0x1FFFFFu) | 0x00200000u);
    for (int i = 0; i < 4; ++i) dst[i] = src[i];
    put_str("copied\n");
    /* Called through the uncached segment, as loaders often do. */
    uint32_t (*copy)(uint32_t) = (uint32_t(*)(uint32_t))(COPY_AT | 0xA0000000u);
    report("copy(5)", copy(5));
    return 0;
}
