/* The BIOS string, memory, heap and random-number services. */
#include "rt_bios.h"

/* Calls the BIOS services one after another and prints each result, so the printed text is the
   whole outcome of the run. The string and memory parts reuse one small buffer, refilled before
   most calls. The heap part runs the allocator inside a static array and reads its header words
   directly, so its steps depend on the blocks left by earlier ones. */
static char s_buf[64];
static uint32_t s_heap[0x200] __attribute__((aligned(16)));

static void dump(const char* name, const void* p, int n) {
    printf("%s", name);
    for (int i = 0; i < n; ++i) printf(" %02x", ((const uint8_t*)p)[i]);
    printf("\n");
}

/* Turns a heap pointer into a byte offset from the array's start, so output does not depend on
   where the array is linked; null gives -1. */
static int off(const void* p) { return p ? (int)((const char*)p - (const char*)s_heap) : -1; }
static uint32_t header(int offset) { return s_heap[offset / 4]; }

int main(void) {
    /* Random numbers right after the console reset, then from a seed. */
    int r1 = bios_rand();
    /* Drawn in separate statements because C leaves the order of evaluating arguments open. */
    int r2 = bios_rand();
    bios_srand(42);
    printf("rand %d %d %d\n", r1, r2, bios_rand());

    /* Strings. */
    printf("strlen %d %d\n", bios_strlen("hello"), bios_strlen(""));
    bios_strcpy(s_buf, "abc");
    bios_strcat(s_buf, "def");
    printf("strcpy+strcat %s\n", s_buf);
    printf("strcmp %d %d %d %d\n", bios_strcmp("abc", "abd"), bios_strcmp("b", "a"), bios_strcmp("same", "same"),
           bios_strcmp("\xff", "a"));
    /* A limit of 3 stops before the differing X and Y, 4 reaches them, and the last pair differs
       only after its terminator. */
    printf("strncmp %d %d %d %d\n", bios_strncmp("abcX", "abcY", 3), bios_strncmp("abcX", "abcY", 4),
           bios_strncmp("x", "y", 0), bios_strncmp("ab\0x", "ab\0y", 4));
    memset(s_buf, 'Z', 8);
    /* The Z bytes laid down first show in the dump how far the copy and its padding reach. */
    bios_strncpy(s_buf, "hi", 5);
    dump("strncpy", s_buf, 7);
    const char* hello = "hello";
    printf("strchr %d %d %d\n", (int)(bios_strchr(hello, 'l') - hello), (int)(bios_strchr(hello, 0) - hello),
           bios_strchr(hello, 'z') == 0);
    printf("strrchr %d %d %d\n", (int)(bios_strrchr(hello, 'l') - hello), (int)(bios_strrchr(hello, 0) - hello),
           bios_strrchr(hello, 'q') == 0);
    printf("case %X %X %X %X %X\n", bios_toupper('a'), bios_toupper('A'), bios_tolower('Q'), bios_toupper(0x161),
           bios_tolower('['));
    printf("abs %d %d %X\n", bios_abs(-5), bios_labs(6), bios_abs((int)0x80000000));

    /* Memory. */
    bios_strcpy(s_buf, "123456");
    /* Subtracting two offsets cancels the heap base, leaving the returned pointer's distance from
       the buffer. */
    printf("bcopy %d ", off(bios_bcopy(s_buf, s_buf + 2, 4)) - off(s_buf));
    printf("%s\n", s_buf);
    bios_strcpy(s_buf, "123456");
    bios_memmove(s_buf + 2, s_buf, 4);
    printf("memmove up %s\n", s_buf);
    bios_strcpy(s_buf, "123456");
    bios_memmove(s_buf, s_buf + 2, 4);
    printf("memmove down %s\n", s_buf);
    bios_strcpy(s_buf, "123456");
    /* Source and destination overlap by design: each byte written is the next one read, so 123456
       becomes 111116. */
    bios_memcpy(s_buf + 1, s_buf, 4); /* upward, first byte first */
    printf("memcpy %s\n", s_buf);
    /* The fill value is 0x178, wider than a byte; its low byte is 0x78, 'x'. */
    bios_memset(s_buf, 'x' + 0x100, 3);
    bios_bzero(s_buf + 4, 2);
    dump("memset+bzero", s_buf, 7);
    printf("memcmp %d %d %d\n", bios_memcmp("abc", "abd", 3), bios_memcmp("abc", "abd", 2), bios_memcmp("a", "b", 0));
    const char* abc = "abcdef";
    printf("memchr %d %d %d\n", (int)((const char*)bios_memchr(abc, 'd', 6) - abc), bios_memchr(abc, 'z', 6) == 0,
           bios_memchr(abc, 'd', 3) == 0);
    printf("A0:27 %d, A0:44 %d, A0:72 %d\n", bios_a0_27(), bios_a0_44(), bios_a0_72());
    printf("B0:77 %d, C0:7E %d\n", bios_b0_77(), bios_c0_7E());

    /* The heap: set-up, first fit with splitting, merging on free. */
    char* base = (char*)s_heap;
    /* The start is deliberately unaligned; the first header is then looked for at offset 4, with
       its block's data at 8. */
    bios_initheap(base + 1, 0x100);
    printf("heap %X\n", header(4));
    void* a = bios_malloc(1);
    printf("malloc(1) %d, used %X, free %X\n", off(a), header(4), header(0xC));
    void* b = bios_malloc(0x10);
    printf("malloc(16) %d, used %X, free at 0x20 %X\n", off(b), header(0xC), header(0x20));
    bios_free(a);
    printf("free(a) %X %X\n", header(4), header(0xC));
    bios_free(b);
    printf("free(b) merged %X\n", header(4));
    void* whole = bios_malloc(0xF0); /* 8 spare bytes: no split */
    printf("malloc(0xF0) %d, %X, then %d\n", off(whole), header(4), off(bios_malloc(1)));
    bios_free(whole);
    /* Dirties the memory about to be handed out, so that zeros in the dump must come from calloc. */
    memset(base + 8, 0xEE, 16);
    uint8_t* z = bios_calloc(4, 4);
    dump("calloc", z, 16);
    char* p = bios_malloc(8);
    bios_strcpy(p, "ABCDEFG");
    char* q = bios_realloc(p, 32);
    /* A block's header is the word just before its data, and bit 0 is set while the block is in
       use. */
    printf("realloc %d -> %d %s, free(p) %X\n", off(p), off(q), q, header(off(p) - 4) & 1);
    printf("realloc(q, 0) %d, realloc(0, 8) %d\n", off(bios_realloc(q, 0)), off(bios_realloc(0, 8)));
    printf("too big %d\n", off(bios_malloc(0x1000)));

    /* A corrupted header makes the walks end, not loop. */
    bios_initheap(base + 0x400, 0x100);
    s_heap[0x400 / 4] = 0xFFFFFFFD; /* used, with a size past every end */
    printf("corrupted malloc %d\n", off(bios_malloc(16)));
    s_heap[0x400 / 4] = 0xFFFFFFFC; /* free, the same size */
    bios_free(base + 0x404);
    printf("corrupted free done %X\n", s_heap[0x400 / 4]);
    return 0;
}
