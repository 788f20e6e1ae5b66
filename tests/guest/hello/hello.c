/* Smallest guest program: prints through the BIOS and returns. */
#include "guest.h"

int main(void) {
    printf("hello from the guest %d\n", 42);
    return 0;
}
