/* Prototypes of the BIOS stubs in rt_bios.S. */
#ifndef RT_BIOS_H
#define RT_BIOS_H

#include "guest.h"

/* Gives C code the types of routines written in assembly, so the compiler sets up arguments and
   takes results by the ordinary calling convention. Nothing checks a prototype against its stub,
   so the two have to be changed together. The bios_ prefix keeps the names apart from the C
   library's, which the compiler may fold or expand inline instead of making the call. */
int bios_abs(int v);
int bios_labs(int v);
int bios_setjmp(uint32_t* buf);
char* bios_strcat(char* d, const char* s);
int bios_strcmp(const char* a, const char* b);
int bios_strncmp(const char* a, const char* b, size_t n);
char* bios_strcpy(char* d, const char* s);
char* bios_strncpy(char* d, const char* s, size_t n);
int bios_strlen(const char* s);
char* bios_strchr(const char* s, int c);
char* bios_strrchr(const char* s, int c);
int bios_toupper(int c);
int bios_tolower(int c);
int bios_a0_27(void);
void* bios_bzero(void* p, size_t n);
/* Source comes first here, the reverse of bios_memcpy and bios_memmove. */
void* bios_bcopy(const void* src, void* dst, size_t n);
void* bios_memcpy(void* d, const void* s, size_t n);
void* bios_memset(void* d, int c, size_t n);
void* bios_memmove(void* d, const void* s, size_t n);
int bios_memcmp(const void* a, const void* b, size_t n);
void* bios_memchr(const void* p, int c, size_t n);
int bios_rand(void);
int bios_srand(uint32_t seed);
void* bios_malloc(size_t n);
int bios_free(void* p);
void* bios_calloc(size_t n, size_t size);
void* bios_realloc(void* p, size_t n);
int bios_initheap(void* start, size_t size);
int bios_a0_44(void);
int bios_a0_72(void);
int bios_write(int fd, const void* buf, size_t n);
int bios_b0_putchar(int c);
int bios_b0_puts(const char* s);
uint32_t bios_b0_56(void);
uint32_t bios_b0_57(void);
uint32_t bios_b0_77(void);
uint32_t bios_c0_7E(void);

#endif
