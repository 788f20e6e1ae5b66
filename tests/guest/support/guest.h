/* Freestanding support for guest test programs (console and Linux builds). */
#ifndef KELVARIN_GUEST_H
#define KELVARIN_GUEST_H

typedef unsigned int size_t;
typedef unsigned int uint32_t;
typedef int int32_t;
typedef unsigned short uint16_t;
typedef short int16_t;
typedef unsigned char uint8_t;
typedef signed char int8_t;

void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);

/* Console builds: BIOS services (support/bios.S). */
int printf(const char* fmt, ...);
int bios_putchar(int c);
int bios_puts(const char* s);

/* Linux builds: the write system call (support/crt0_linux.S). */
int guest_linux_write(int fd, const void* buf, unsigned len);

#define GUEST_REG32(addr) (*(volatile uint32_t*)(addr))
#define GUEST_REG16(addr) (*(volatile uint16_t*)(addr))
#define GUEST_REG8(addr) (*(volatile uint8_t*)(addr))

#endif
