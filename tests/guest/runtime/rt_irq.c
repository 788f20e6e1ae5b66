/* Interrupt delivery into the game's own handlers: a two-node handler chain and
   an exception hook, set up through the BIOS services (SysEnqIntRP, once more
   for a node already linked, and HookEntryInt), delivered only while SYSCALL
   has set the status register. The hook's passes end alternately by returning
   and by ReturnFromException. */
#include "rt_bios.h"

#define I_STAT GUEST_REG32(0x1F801070)
#define I_MASK GUEST_REG32(0x1F801074)
#define T_MODE0 GUEST_REG32(0x1F801104)
#define T_TARGET0 GUEST_REG32(0x1F801108)

#define NODES 0x80180000u
#define HOOK_BUF 0x80180100u

int guest_setjmp(uint32_t* buf);

static volatile uint32_t s_vblanks, s_timer, s_skipped, s_hooks, s_verified, s_past_return;
static volatile uint32_t s_handler_sp;

static uint32_t verify_pending(void) {
    ++s_verified;
    return I_STAT & I_MASK;
}

static uint32_t verify_never(void) { return 0; }

static void handle(void) {
    uint32_t sp;
    __asm__ volatile("move %0, $sp" : "=r"(sp));
    s_handler_sp = sp;
    const uint32_t pending = I_STAT & I_MASK;
    if (pending & 1) ++s_vblanks;
    if (pending & 0x10) {
        /* Re-arm the one-shot counter and let one step pass: its line comes
           again while this delivery still runs, and must not be lost. */
        if (++s_timer < 3) {
            T_MODE0 = 0x18;
            (void)I_STAT;
        }
    }
}

static void handle_skipped(void) { ++s_skipped; }

/* In data, as the recompiler finds code reached only through pointers. */
static void* volatile s_code[] = {(void*)handle, (void*)verify_pending, (void*)handle_skipped, (void*)verify_never};

static void wait_for(volatile uint32_t* counter, uint32_t n) {
    for (int spins = 0; *counter < n && spins < 2000000; ++spins) {
    }
}

int main(void) {
    volatile uint32_t* node = (volatile uint32_t*)NODES;
    node[0] = 0xDEADBEEF; /* next: written by the BIOS */
    node[1] = (uint32_t)s_code[0];
    node[2] = (uint32_t)s_code[1];
    node[4] = 0xDEADBEEF;
    node[5] = (uint32_t)s_code[2];
    node[6] = (uint32_t)s_code[3];
    /* Linked in reverse: the last one linked comes first. Linking the first
       node again must not make it call its handler over and over. */
    bios_enqueue_handler(0, (void*)(NODES + 16));
    bios_enqueue_handler(0, (void*)NODES);
    bios_enqueue_handler(0, (void*)NODES);
    printf("chain: %X then %X\n", node[0], node[4]);

    uint32_t keep = I_MASK + 0xC0FFEE; /* lives in a register across deliveries */
    if (guest_setjmp((uint32_t*)HOOK_BUF)) {
        /* The hook's pass: interrupt delivery continues here with v0 = 1. */
        if (++s_hooks & 1) return 0;
        bios_return_from_exception();
        ++s_past_return;
        return 0;
    }
    bios_hook_entry_int((uint32_t*)HOOK_BUF);

    /* Status register clear: a pending vertical blank is not delivered. */
    I_MASK = 1;
    while (!(I_STAT & 1)) {
    }
    printf("with interrupts off: %d handled, %d hooks\n", s_vblanks, s_hooks);

    guest_exit_critical(); /* interrupts on */
    wait_for(&s_vblanks, 3);
    const uint32_t was_on = guest_enter_critical();
    const uint32_t now_off = guest_enter_critical();
    printf("vblanks %d, hooks %d, skipped handler %d, verified %d, critical %d %d\n", s_vblanks, s_hooks, s_skipped,
           s_verified > 0, was_on, now_off);
    printf("handler stack %X, kept %X, still pending %X\n", s_handler_sp, keep, I_STAT & 1);

    /* A line raised again while its delivery runs stays pending. */
    I_STAT = 0;
    I_MASK = 0x10;
    T_TARGET0 = 100;
    T_MODE0 = 0x18;
    guest_exit_critical();
    wait_for(&s_timer, 3);
    guest_enter_critical();
    printf("timer deliveries %d\n", s_timer);
    /* Unlinked, the chain's first node is no longer called; without the hook
       no pass continues at the register save. */
    bios_dequeue_handler(0, (void*)NODES);
    bios_reset_entry_int();
    const uint32_t vblanks = s_vblanks, hooks = s_hooks;
    const uint32_t blank = bios_open_event(EVENT_VBLANK, 0, EVENT_READY, 0);
    bios_enable_event(blank);
    I_MASK = 1;
    guest_exit_critical();
    for (int seen = 0; seen < 2;) seen += bios_test_event(blank);
    guest_enter_critical();
    printf("after unlinking: handled %d, hooks %d\n", s_vblanks - vblanks, s_hooks - hooks);
    printf("past ReturnFromException %d\n", s_past_return);
    return 0;
}
