/* The console clock: the vertical-blank cadence seen by polling I_STAT (every
   poll is one 2000-cycle safe point), and the root counters' sources, targets,
   modes and interrupt lines. The host prints a line from the frame hook. */
#include "rt_bios.h"

#define I_STAT GUEST_REG32(0x1F801070)
#define T_COUNT(n) GUEST_REG32(0x1F801100 + 16 * (n))
#define T_MODE(n) GUEST_REG32(0x1F801104 + 16 * (n))
#define T_TARGET(n) GUEST_REG32(0x1F801108 + 16 * (n))

static int polls_until(uint32_t bit) {
    int polls = 0;
    do {
        ++polls;
    } while (!(I_STAT & bit) && polls < 100000);
    return polls;
}

/* Acknowledge a line, then poll once: 1 when the poll's step raised it. */
static int raised_in_one_step(uint32_t bit) {
    I_STAT = ~bit;
    return (I_STAT & bit) != 0;
}

int main(void) {
    const int first = polls_until(1);
    I_STAT = ~1u;
    const int second = polls_until(1);
    I_STAT = ~1u;
    printf("vblanks after %d and %d polls\n", first, second);

    /* Counter 0, reset at target 999, interrupt at target, repeat: every step
       passes the target twice and raises line 4 once. */
    uint32_t v[8];
    T_TARGET(0) = 999;
    T_MODE(0) = 0x58;
    for (int i = 0; i < 3; ++i) v[i] = raised_in_one_step(0x10);
    v[3] = T_MODE(0);
    v[4] = T_MODE(0);
    printf("repeat: %d %d %d, mode %X then %X\n", v[0], v[1], v[2], v[3], v[4]);

    /* The same without repeat: one interrupt after the mode write. */
    T_MODE(0) = 0x18;
    for (int i = 0; i < 3; ++i) v[i] = raised_in_one_step(0x10);
    printf("one-shot: %d %d %d\n", v[0], v[1], v[2]);
    T_MODE(0) = 0x18;
    printf("one-shot again after a mode write: %d\n", raised_in_one_step(0x10));

    /* Free-running with an interrupt at 0xFFFF: the 33rd step passes it. */
    T_MODE(0) = 0x60;
    I_STAT = ~0x10u;
    const int overflow = polls_until(0x10);
    v[0] = T_MODE(0);
    v[1] = T_MODE(0);
    printf("overflow after %d polls, mode %X then %X\n", overflow, v[0], v[1]);

    /* Sources: counter 1 in horizontal blanks, counter 2 in eighths, counter 0
       with source 2 in cycles (1 and 3 are the dot clock, see rt_dot_clock).
       Each count read is a safe point of its own. */
    T_MODE(1) = 0x100;
    for (int i = 0; i < 5; ++i) v[i] = T_COUNT(1);
    printf("hblanks %d %d %d %d %d\n", v[0], v[1], v[2], v[3], v[4]);
    T_MODE(2) = 0x200;
    for (int i = 0; i < 3; ++i) v[i] = T_COUNT(2);
    T_MODE(0) = 0x200;
    for (int i = 3; i < 5; ++i) v[i] = T_COUNT(0);
    printf("eighths %d %d %d, cycles %d %d\n", v[0], v[1], v[2], v[3], v[4]);
    T_MODE(0) = 0;
    T_COUNT(0) = 0x1234;
    v[0] = T_COUNT(0);
    T_TARGET(2) = 1499;
    T_MODE(2) = 0x8;
    v[1] = T_COUNT(2);
    v[2] = T_COUNT(2);
    printf("count write %X, reset at target %d %d, target reads %d\n", v[0], v[1], v[2], T_TARGET(2));
    /* Counter 1 counting horizontal blanks reaches a target too. */
    T_TARGET(1) = 2;
    T_MODE(1) = 0x150;
    I_STAT = ~0x20u;
    printf("hblank target after %d polls\n", polls_until(0x20));
    return 0;
}
