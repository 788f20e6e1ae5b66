/* The BIOS event services as a game uses them: 32 slots and their handles,
   ready and callback modes, delivery by class and spec, the vertical blank's
   and a root counter's events, callbacks dropped by closing or disabling
   before they ran, and a wait that never ends but after 600 vertical blanks. */
#include "guest.h"

#define T_MODE0 GUEST_REG32(0x1F801104)
#define T_TARGET0 GUEST_REG32(0x1F801108)

/* handles() opens CLASS_A + 0x100 to + 0x120 and then + 0x200, so a delivery to one of these
   classes concerns one slot at most. */
#define CLASS_A 0xF0000001u
#define CLASS_NEVER 0xF0000009u

/* Written by callbacks that interrupt the main flow, hence volatile. They are never reset, so
   never() works with a difference. */
static volatile uint32_t s_vblanks, s_callbacks, s_closed_calls, s_disabled_calls;

static void on_vblank(void) { ++s_vblanks; }
static void on_event(void) { ++s_callbacks; }
static void on_closed(void) { ++s_closed_calls; }
static void on_disabled(void) { ++s_disabled_calls; }

/* In data, as the recompiler finds code reached only through pointers. */
static void (*volatile s_code[])(void) = {on_vblank, on_event, on_closed, on_disabled};

/* Opened in main only after handles(), which closes all 32 slots and would take this one with
   them. */
static uint32_t s_vblank_ready;

/* The wait uses up the ready state, so the next call needs another blank. A blank that came since
   the last call ends it at once. */
static void next_vblank(void) { bios_wait_event(s_vblank_ready); }

/* Counts on every slot being free at entry: h[3] has to be F1000003 for the literal handles below
   to mean the same event. */
static void handles(void) {
    uint32_t h[33];
    for (int i = 0; i < 33; ++i) h[i] = bios_open_event(CLASS_A + 0x100 + i, 0, EVENT_READY, 0);
    printf("open: first %08X last %08X 33rd %08X\n", h[0], h[31], h[32]);
    /* Kept in a variable because C leaves the order of printf's arguments open, and slot 5 must be
       free before the reopening. */
    const uint32_t closed = bios_close_event(h[5]);
    printf("close 5: %d, reopened %08X\n", closed, bios_open_event(CLASS_A + 0x200, 0, EVENT_READY, 0));
    /* Bits 16-23 are not looked at; bit 5 or another top byte is no handle. */
    const uint32_t enabled = bios_enable_event(0xF1FF0003);
    printf("enable F1FF0003 %d, test %d\n", enabled, bios_test_event(h[3]));
    bios_deliver_event(CLASS_A + 0x103, 0);
    printf("test F1FF0003 %d\n", bios_test_event(0xF1FF0003));
    /* Delivered again because a successful test clears the ready state. The two bad handles go
       first: 0x23 is 0x20 + 3, so code that masked the slot to five bits would use up slot 3's
       event before the good handle is tested. */
    bios_deliver_event(CLASS_A + 0x103, 0);
    const uint32_t bit5 = bios_test_event(0xF1000023);
    const uint32_t other_top = bios_test_event(0xF2000003);
    printf("test F1000023 %d, test F2000003 %d, test F1000003 %d\n", bit5, other_top, bios_test_event(0xF1000003));
    for (int i = 0; i < 32; ++i) bios_close_event(0xF1000000u | i);
    printf("all closed, wait on a closed one %d\n", bios_wait_event(h[0]));
}

static void ready_mode(void) {
    const uint32_t a = bios_open_event(CLASS_A, 0x20, EVENT_READY, 0);
    const uint32_t b = bios_open_event(CLASS_A, 0x40, EVENT_READY, 0);
    /* Same class and spec as a but never enabled, so only the enabling can make their results
       differ. */
    const uint32_t off = bios_open_event(CLASS_A, 0x20, EVENT_READY, 0);
    bios_enable_event(a);
    bios_enable_event(b);
    printf("wait disabled %d\n", bios_wait_event(off));
    bios_deliver_event(CLASS_A, 0x20);
    uint32_t ta = bios_test_event(a);
    uint32_t tb = bios_test_event(b);
    printf("spec 20: a %d b %d off %d\n", ta, tb, bios_test_event(off));
    bios_deliver_event(CLASS_A, 0);
    ta = bios_test_event(a);
    /* Nothing delivers to b after this point, so the wait returns 1 only if spec 0 reached an
       event opened with 0x40. */
    tb = bios_wait_event(b);
    printf("any spec: a %d b %d, again %d\n", ta, tb, bios_test_event(b));
    bios_close_event(a);
    bios_close_event(b);
    bios_close_event(off);
}

static void callbacks(void) {
    const uint32_t e = bios_open_event(CLASS_A, 0, EVENT_CALLBACK, s_code[1]);
    const uint32_t closed = bios_open_event(CLASS_A, 0, EVENT_CALLBACK, s_code[2]);
    const uint32_t disabled = bios_open_event(CLASS_A, 0, EVENT_CALLBACK, s_code[3]);
    const uint32_t no_handler = bios_open_event(CLASS_A, 0, EVENT_CALLBACK, 0);
    bios_enable_event(e);
    bios_enable_event(closed);
    bios_enable_event(disabled);
    bios_enable_event(no_handler);
    /* Interrupts off: the callbacks stay pending; two of them are given up. */
    guest_enter_critical();
    /* One delivery reaches all four events. It has to come before the close and the disable, or no
       callback would be pending to drop. */
    bios_deliver_event(CLASS_A, 0);
    bios_close_event(closed);
    bios_disable_event(disabled);
    printf("pending with interrupts off: %d\n", s_callbacks);
    guest_exit_critical();
    next_vblank();
    next_vblank();
    /* Enabling again must not revive the old delivery; the next blank gives a leftover callback
       time to show up in the count. */
    bios_enable_event(disabled);
    next_vblank();
    printf("delivered %d, closed %d, disabled %d, no handler ready %d\n", s_callbacks, s_closed_calls, s_disabled_calls,
           bios_test_event(no_handler));
    bios_close_event(e);
    bios_close_event(disabled);
    bios_close_event(no_handler);
}

static void timer_event(void) {
    const uint32_t t = bios_open_event(EVENT_TIMER(0), 2, EVENT_READY, 0);
    /* A control: same counter, but a spec that the interrupt should not deliver. */
    const uint32_t other_spec = bios_open_event(EVENT_TIMER(0), 1, EVENT_READY, 0);
    bios_enable_event(t);
    bios_enable_event(other_spec);
    /* Set before the mode, as writing the mode restarts the count from 0 and it then has to run up
       to 40000. */
    T_TARGET0 = 40000;
    T_MODE0 = 0x10; /* interrupt at target, once */
    const uint32_t fired = bios_wait_event(t);
    printf("counter event %d, spec 1 %d\n", fired, bios_test_event(other_spec));
    bios_close_event(t);
    bios_close_event(other_spec);
}

static void never(void) {
    const uint32_t e = bios_open_event(CLASS_NEVER, 0, EVENT_READY, 0);
    bios_enable_event(e);
    next_vblank(); /* start right after a blank */
    const uint32_t before = s_vblanks;
    const uint32_t got = bios_wait_event(e);
    printf("never fired: %d after %d vertical blanks\n", got, s_vblanks - before);
    bios_close_event(e);
}

int main(void) {
    handles();
    ready_mode();
    s_vblank_ready = bios_open_event(EVENT_VBLANK, 0, EVENT_READY, 0);
    bios_enable_event(s_vblank_ready);
    const uint32_t counter = bios_open_event(EVENT_VBLANK, 0, EVENT_CALLBACK, s_code[0]);
    bios_enable_event(counter);
    /* The blank's events need interrupts, so no next_vblank() may come before this. */
    guest_exit_critical();
    next_vblank();
    next_vblank();
    /* Prints only whether any callback ran, as the exact number depends on timing. */
    printf("vertical blank callbacks %d\n", s_vblanks > 0);
    callbacks();
    timer_event();
    never();
    const uint32_t first = bios_change_clear_rcnt(1, 0);
    /* Returns the 0 set by the call before and leaves the flag at 1; the 5 below is no valid
       counter. */
    const uint32_t second = bios_change_clear_rcnt(1, 1);
    printf("clear flags %d %d %d\n", first, second, bios_change_clear_rcnt(5, 0));
    printf("file open %d\n", bios_file_open("bu00:SAVE", 0x200));
    return 0;
}
