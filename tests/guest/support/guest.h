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

/* Events: handles are 0xF1000000 | slot; mode 0x1000 calls the handler, 0x2000
   makes the event ready. */
#define EVENT_CALLBACK 0x1000
#define EVENT_READY 0x2000
#define EVENT_VBLANK 0xF2000003u
#define EVENT_TIMER(n) (0xF2000000u + (n))
uint32_t bios_deliver_event(uint32_t cls, uint32_t spec);
uint32_t bios_open_event(uint32_t cls, uint32_t spec, uint32_t mode, void (*handler)(void));
uint32_t bios_close_event(uint32_t handle);
uint32_t bios_wait_event(uint32_t handle);
uint32_t bios_test_event(uint32_t handle);
uint32_t bios_enable_event(uint32_t handle);
uint32_t bios_disable_event(uint32_t handle);
void bios_return_from_exception(void);
void bios_reset_entry_int(void);
void bios_hook_entry_int(uint32_t* buf);
uint32_t bios_enqueue_handler(uint32_t priority, void* node);
uint32_t bios_dequeue_handler(uint32_t priority, void* node);
uint32_t bios_change_clear_rcnt(uint32_t counter, uint32_t flag);
int bios_file_open(const char* name, uint32_t mode);
/* The BIOS pads. */
uint32_t bios_init_pad(void* buf1, uint32_t size1, void* buf2, uint32_t size2);
uint32_t bios_start_pad(void);
uint32_t bios_stop_pad(void);
uint32_t bios_pad_init(uint32_t type, uint32_t* word);
uint32_t bios_pad_dr(void);
uint32_t bios_change_clear_pad(uint32_t arg);

/* Interrupts on and off through SYSCALL; entering answers whether they were on. */
static inline uint32_t guest_syscall(uint32_t n) {
    register uint32_t a0 __asm__("$4") = n;
    register uint32_t v0 __asm__("$2") = 0;
    __asm__ volatile("syscall" : "+r"(v0) : "r"(a0) : "memory");
    return v0;
}
#define guest_enter_critical() guest_syscall(1)
#define guest_exit_critical() guest_syscall(2)

/* Linux builds: the write system call (support/crt0_linux.S). */
int guest_linux_write(int fd, const void* buf, unsigned len);

#define GUEST_REG32(addr) (*(volatile uint32_t*)(addr))
#define GUEST_REG16(addr) (*(volatile uint16_t*)(addr))
#define GUEST_REG8(addr) (*(volatile uint8_t*)(addr))

#endif
