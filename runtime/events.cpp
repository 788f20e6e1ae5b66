#include "runtime/events.h"

#include "common/mips_regs.h"
#include "runtime/clock.h"

namespace {

// Top byte 0xF1 and bits 5-15 clear; bits 16-23 are not looked at.
constexpr uint32_t kHandleCheckMask = 0xFF00FFE0;

EventSlot* slot_of(uint32_t handle) {
    if ((handle & kHandleCheckMask) != kEventHandleBase) return nullptr;
    return &g_events.slots[handle & (kEventSlots - 1)];
}

uint32_t open_event(uint32_t event_class, uint32_t spec, uint32_t mode, uint32_t handler) {
    for (int i = 0; i < kEventSlots; ++i) {
        EventSlot& e = g_events.slots[i];
        if (e.status != kEventFree) continue;
        e = EventSlot{event_class, spec, mode, handler, kEventDisabled, 0};
        return kEventHandleBase | static_cast<uint32_t>(i);
    }
    return 0xFFFFFFFF;
}

// A slot that is closed or disabled must not run a callback it was given while
// enabled: delivery would call it later as if the event were still wanted.
void set_status(uint32_t handle, int32_t status) {
    EventSlot* e = slot_of(handle);
    if (!e || e->status == kEventFree) return;
    e->status = status;
    if (status != kEventEnabled) e->callback_pending = 0;
}

// The console runs on, vertical blank after vertical blank, with interrupts,
// callbacks and the frame hook as usual, until the slot becomes ready.
uint32_t wait_event(uint32_t handle) {
    EventSlot* e = slot_of(handle);
    if (!e || e->status == kEventFree || e->status == kEventDisabled) return 0;
    for (int frame = 0; frame <= kWaitEventFrames; ++frame) {
        if (e->status == kEventReady) {
            e->status = kEventEnabled;
            return 1;
        }
        if (frame == kWaitEventFrames) break;
        const uint64_t vblank = clock_next_vblank();
        while (rt_cycles() < vblank) rt_safe_point();
    }
    rt_log_once("WaitEvent on class %08X never fired; giving up", e->event_class);
    return 0;
}

uint32_t test_event(uint32_t handle) {
    EventSlot* e = slot_of(handle);
    if (!e || e->status != kEventReady) return 0;
    e->status = kEventEnabled;
    return 1;
}

void deliver_event(uint32_t event_class, uint32_t spec) {
    for (EventSlot& e : g_events.slots)
        if (e.status == kEventEnabled && e.event_class == event_class && (spec == 0 || e.spec == spec)) event_fire(&e);
}

bool chain_holds(uint32_t head, uint32_t node) {
    for (int visited = 0; head != 0 && visited < kChainNodeLimit; ++visited) {
        if (head == node) return true;
        head = mem_read32(head);
    }
    return false;
}

// A node linked a second time would point at itself or at a node before it,
// and delivery would call its handlers on every pass up to the node limit. A
// null node would empty the chain.
void enqueue_handler(uint32_t priority, uint32_t node) {
    uint32_t& head = g_events.chains[priority & 3];
    if (node == 0 || chain_holds(head, node)) return;
    mem_write32(node, head);
    head = node;
}

void dequeue_handler(uint32_t priority, uint32_t node) {
    uint32_t& head = g_events.chains[priority & 3];
    uint32_t prev = 0;
    uint32_t cur = head;
    for (int visited = 0; cur != 0 && visited < kChainNodeLimit; ++visited) {
        const uint32_t next = mem_read32(cur);
        if (cur == node) {
            if (prev)
                mem_write32(prev, next);
            else
                head = next;
            return;
        }
        prev = cur;
        cur = next;
    }
}

}  // namespace

void events_reset() { g_events = EventsState{}; }

EventSlot* events_slots() { return g_events.slots; }

void event_fire(EventSlot* e) {
    if (e->status != kEventEnabled) return;
    if (e->mode == kEventCallbackMode) {
        if (e->handler) {
            e->callback_pending = 1;
            g_events.maybe_callbacks = true;
        }
    } else {
        e->status = kEventReady;
    }
}

void events_fire_class(uint32_t event_class, bool any_spec) {
    for (EventSlot& e : g_events.slots)
        if (e.status == kEventEnabled && e.event_class == event_class && (any_spec || e.spec == 2)) event_fire(&e);
}

bool events_callbacks_pending() {
    if (!g_events.maybe_callbacks) return false;
    bool pending = false;
    for (const EventSlot& e : g_events.slots) pending |= e.callback_pending != 0;
    g_events.maybe_callbacks = pending;
    return pending;
}

uint32_t* events_chains() { return g_events.chains; }

void events_set_hook_buf(uint32_t buf) { g_events.hook_buf = buf; }

uint32_t events_hook_buf() { return g_events.hook_buf; }

std::jmp_buf& events_hook_exit() { return g_events.hook_exit; }

void events_set_in_hook(bool in) { g_events.in_hook = in; }

int events_return_from_exception() {
    if (!g_events.in_hook) return 0;
    std::longjmp(g_events.hook_exit, 1);
}

int events_bios_b0(CPUContext* ctx, uint32_t fn) {
    uint32_t* r = ctx->r;
    switch (fn) {
    case 0x07:  // DeliverEvent
        deliver_event(r[kRegA0], r[kRegA1]);
        r[kRegV0] = 1;
        return 1;
    case 0x08:  // OpenEvent
        r[kRegV0] = open_event(r[kRegA0], r[kRegA1], r[kRegA2], r[kRegA3]);
        return 1;
    case 0x09:  // CloseEvent
        set_status(r[kRegA0], kEventFree);
        r[kRegV0] = 1;
        return 1;
    case 0x0A:  // WaitEvent: console time runs on inside the call
        r[kRegV0] = wait_event(r[kRegA0]);
        return 1;
    case 0x0B:  // TestEvent
        r[kRegV0] = test_event(r[kRegA0]);
        return 1;
    case 0x0C:  // EnableEvent
        set_status(r[kRegA0], kEventEnabled);
        r[kRegV0] = 1;
        return 1;
    case 0x0D:  // DisableEvent
        set_status(r[kRegA0], kEventDisabled);
        r[kRegV0] = 1;
        return 1;
    case 0x17:  // ReturnFromException: does not return when inside the hook
        events_return_from_exception();
        return 1;
    case 0x18:  // ResetEntryInt
        g_events.hook_buf = 0;
        return 1;
    case 0x19:  // HookEntryInt
        g_events.hook_buf = r[kRegA0];
        return 1;
    default: return 0;
    }
}

int events_bios_c0(CPUContext* ctx, uint32_t fn) {
    uint32_t* r = ctx->r;
    switch (fn) {
    case 0x02:  // SysEnqIntRP
        enqueue_handler(r[kRegA0], r[kRegA1]);
        r[kRegV0] = 0;
        return 1;
    case 0x03:  // SysDeqIntRP
        dequeue_handler(r[kRegA0], r[kRegA1]);
        r[kRegV0] = 0;
        return 1;
    case 0x0A: {  // ChangeClearRCnt
        uint32_t& flag = g_events.clear_rcnt[r[kRegA0] & 3];
        r[kRegV0] = flag;
        flag = r[kRegA1] != 0;
        return 1;
    }
    default: return 0;
    }
}
