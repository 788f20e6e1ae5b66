/* A vertical-blank handler that runs during a GPUSTAT poll inside a function
   that has just moved its stack pointer (rt_poll.S): the handler's count
   moves during the polls, and the function's frame and registers survive,
   the handler's own frame lying below the interrupt stack. The handler leaves the cache isolated;
   delivery puts the status register back, and stores reach RAM after it. */
#include "rt_guest.h"

#define I_STAT GUEST_REG32(0x1F801070)
#define I_MASK GUEST_REG32(0x1F801074)

#define NODES 0x80180000u

uint32_t poll_in_frame(volatile uint32_t* counter);
uint32_t poll_frame = 0xFFFFFFFF;

static volatile uint32_t s_vblanks, s_handler_sp, s_after;

static void handle(void) {
    uint32_t sp;
    __asm__ volatile("move %0, $sp" : "=r"(sp));
    s_handler_sp = sp;
    if (I_STAT & I_MASK & 1) ++s_vblanks;
    /* The last thing the handler does: nothing it stores after this lands. */
    __asm__ volatile(
        "mfc0 $t0, $12\n\t"
        "lui $t1, 1\n\t"
        "or $t0, $t0, $t1\n\t"
        "mtc0 $t0, $12"
        :
        :
        : "t0", "t1", "memory");
}

static uint32_t verify(void) { return I_STAT & I_MASK & 1; }

/* In data, as the recompiler finds code reached only through pointers. */
static void* volatile s_code[] = {(void*)handle, (void*)verify};

static void interrupts_on(void) {
    register uint32_t a0 __asm__("$4") = 2;
    __asm__ volatile("syscall" : : "r"(a0) : "v0", "memory");
}

int main(void) {
    volatile uint32_t* node = (volatile uint32_t*)NODES;
    node[1] = (uint32_t)s_code[0];
    node[2] = (uint32_t)s_code[1];
    bios_enqueue_handler(0, (void*)NODES);
    I_MASK = 1;
    I_STAT = 0;
    interrupts_on();
    const uint32_t moved = poll_in_frame(&s_vblanks);
    s_after = 0x600D;
    report("handled during the polls", moved != 0);
    report("frame changed", poll_frame);
    report("handler's stack", s_handler_sp);
    report("stored after the delivery", s_after);
    return 0;
}
