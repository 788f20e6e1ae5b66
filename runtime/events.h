// The BIOS event services and the records they keep, which interrupt delivery
// walks: the 32 event slots, the heads of the four interrupt-handler chains
// (whose nodes live in game memory), the exception-return hook's register
// buffer, its exit point, and the root-counter clear flags.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "sdk/include/psx_runtime.h"

struct EventSlot {
    uint32_t event_class;
    uint32_t spec;
    uint32_t mode;     // kEventCallbackMode, or ready mode
    uint32_t handler;  // game address of the callback; 0 = none
    int32_t status;    // kEventFree, kEventDisabled, kEventEnabled, kEventReady
    int32_t callback_pending;
};

constexpr int kEventSlots = 32;
constexpr uint32_t kEventCallbackMode = 0x1000;
constexpr int32_t kEventFree = 0, kEventDisabled = 1, kEventEnabled = 2, kEventReady = 4;
constexpr uint32_t kEventClassTimer0 = 0xF2000000;  // root counter n: + n
constexpr uint32_t kEventClassVblank = 0xF2000003;
constexpr int kChains = 4;
constexpr int kChainNodeLimit = 64;
// OpenEvent's handles: 0xF1000000 | slot.
constexpr uint32_t kEventHandleBase = 0xF1000000;
// WaitEvent gives up after this many vertical blanks.
constexpr int kWaitEventFrames = 600;

// Every slot free, every chain empty, no hook, the clear flags set; called by
// the console's reset.
void events_reset();

EventSlot* events_slots();
// Fires one slot: only an enabled slot fires; it gets a pending callback in
// callback mode (with a handler), otherwise it becomes ready. This is the only
// way a callback becomes pending, which the idle safe point relies on.
void event_fire(EventSlot* slot);
// Fires every enabled slot of the class; with any_spec false only those whose
// spec is 2 (the root counters' events).
void events_fire_class(uint32_t event_class, bool any_spec);
// Whether some slot has a callback pending. Quick when none can be.
bool events_callbacks_pending();

// Heads of the four interrupt-handler chains (priority 0-3), game addresses.
uint32_t* events_chains();

// Game address of the hook's register buffer; 0 = no hook.
void events_set_hook_buf(uint32_t buf);
uint32_t events_hook_buf();
// The hook's exit point: interrupt delivery marks the hook entered and sets the
// exit point before it runs the hook's game code; ReturnFromException jumps
// back to it.
std::jmp_buf& events_hook_exit();
void events_set_in_hook(bool in);
// Leaves the hook's game code back into the delivery, when inside the hook.
// Answers 0 when not inside the hook (nothing happens then).
int events_return_from_exception();

// The register save of A0:13 (setjmp) that the hook continues from, as byte
// offsets into its buffer: ra, sp, fp, s0-s7, gp.
struct HookBufferLayout {
    static constexpr uint32_t kRa = 0;
    static constexpr uint32_t kSp = 4;
    static constexpr uint32_t kFp = 8;
    static constexpr uint32_t kS0 = 12;  // s0-s7, a word each
    static constexpr uint32_t kGp = 44;
};

// The BIOS services of this module, as the dispatcher's table lists them: B0
// events (07-0D), exception return and hook (17-19); C0 interrupt chains (02,
// 03) and the counter clear flags (0A). Non-zero when fn is theirs.
int events_bios_b0(CPUContext* ctx, uint32_t fn);
int events_bios_c0(CPUContext* ctx, uint32_t fn);

// The event services' record; the console holds it.
struct EventsState {
    EventSlot slots[kEventSlots];
    // Set whenever a callback may be pending: only event_fire sets one, so the
    // idle safe point need not look at every slot.
    bool maybe_callbacks;
    uint32_t chains[kChains];
    uint32_t hook_buf;
    bool in_hook;
    std::jmp_buf hook_exit;
    uint32_t clear_rcnt[4] = {1, 1, 1, 1};
};
extern EventsState& g_events;
