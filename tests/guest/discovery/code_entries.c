/* Loops with a second entry and tables of code entries (code_entries.S), run
   long enough that a loop which cost a call per iteration would exhaust the
   stack, and through every entry of both tables. */
#include "guest.h"

uint32_t sum_down(uint32_t n, uint32_t acc);
uint32_t sum_down_next(uint32_t n, uint32_t acc);
uint32_t scale_sum(uint32_t n, uint32_t k);
uint32_t scale_more(uint32_t n, uint32_t k, uint32_t acc);
void gte_set(uint32_t reg, uint32_t value);
uint32_t gte_get(uint32_t reg);

#define SR_CU2 0x40000000u

static void enable_gte(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr | SR_CU2));
}

int main(void) {
    printf("sum_down %08X %08X\n", sum_down(1000000, 0), sum_down(3, 100));
    printf("sum_down_next %08X %08X\n", sum_down_next(1000000, 7), sum_down_next(1, 9));
    printf("scale_sum %d %d\n", scale_sum(300000, 3), scale_sum(1, 5));
    printf("scale_more %d %d\n", scale_more(300000, 3, 5), scale_more(1, 3, 5));

    enable_gte();
    /* Every entry of both tables once; the registers that hold a whole word
       (VXY0, RGBC, MAC0 to MAC3) read back what was written. */
    for (uint32_t r = 0; r < 32; ++r) {
        const uint32_t value = 0x01020304u * (r + 1);
        gte_set(r, value);
        const uint32_t back = gte_get(r);
        if (r == 0 || r == 6 || (r >= 24 && r <= 27)) printf("gte %d %08X\n", r, back);
    }
    return 0;
}
