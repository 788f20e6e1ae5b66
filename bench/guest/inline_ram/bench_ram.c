/* Where the inline accessors find the runtime's RAM; set by the host. */
#include <stdint.h>

__attribute__((visibility("default"))) uint8_t* kelvarin_bench_ram;
