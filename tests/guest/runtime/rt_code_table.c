/* Entries of a table of code, entered through a register (rt_code_table.S):
   each one the program uses is code the plugin lacks, captured at its first
   use and run recompiled after the rebuild. A return through another register
   than ra, to the address after a call, stays a return. */
#include "rt_guest.h"

int pick_value(int index);
int ret_through_t1(int x);

int main(void) {
    report("t1 return", (uint32_t)ret_through_t1(41));
    report("stub 5", (uint32_t)pick_value(5));
    report("stub 63", (uint32_t)pick_value(63));
    report("stub 5 again", (uint32_t)pick_value(5));
    report("stub 17", (uint32_t)pick_value(17 + 64));
    return 0;
}
