/* Code a program installs by address and never calls by name, nor names in
   any table: a vertical-blank callback handed to a library-style setter, and
   the verifier and handler of an interrupt chain node. gcc builds each of
   these addresses in a register (lui, then addiu) where it passes or stores
   it. The chain's handler ends the way handlers on this console do, with a
   tail jump to the ReturnFromException stub. In source order
   (-fno-toplevel-reorder), the handler follows a return but proves no return
   of its own, and the vertical-blank callback follows the handler's tail
   jump, not a return. */
#include "guest.h"

#define I_STAT GUEST_REG32(0x1F801070)
#define I_MASK GUEST_REG32(0x1F801074)

static volatile uint32_t s_frames, s_blanks, s_verified;
static uint32_t s_node[4];

__attribute__((noinline)) void install_handler(void (*handler)(void), uint32_t (*verifier)(void)) {
    s_node[1] = (uint32_t)handler;
    s_node[2] = (uint32_t)verifier;
    bios_enqueue_handler(0, s_node);
}

/* A library's setter: the callback runs at every vertical blank. It answers
   the event, so it ends in a return. */
__attribute__((noinline)) uint32_t vsync_callback(void (*cb)(void)) {
    const uint32_t event = bios_open_event(EVENT_VBLANK, 0, EVENT_CALLBACK, cb);
    bios_enable_event(event);
    return event;
}

/* The node's verifier: a vertical blank is pending. */
static uint32_t blank_pending(void) {
    ++s_verified;
    return I_STAT & I_MASK & 1;
}

/* The node's handler, left through ReturnFromException. */
static void on_blank(void) {
    ++s_blanks;
    bios_return_from_exception();
}

/* The program's vertical-blank callback. */
static void on_frame(void) { ++s_frames; }

int main(void) {
    /* Outside an exception the stub returns at once: a call by name, which
       is what makes it a known function for the handler's tail jump. */
    bios_return_from_exception();
    install_handler(on_blank, blank_pending);
    vsync_callback(on_frame);
    I_MASK = 1;
    guest_exit_critical();
    while (s_frames < 5) {
    }
    guest_enter_critical();
    printf("frames %d, handled %d, verified %d\n", s_frames, s_blanks, s_verified >= s_blanks);
    return 0;
}
