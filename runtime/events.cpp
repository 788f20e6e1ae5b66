#include "runtime/events.h"

namespace {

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

EventsState s_events;

}  // namespace

void events_reset() { s_events = EventsState{}; }

EventSlot* events_slots() { return s_events.slots; }

void event_fire(EventSlot* e) {
    if (e->status != kEventEnabled) return;
    if (e->mode == kEventCallbackMode) {
        if (e->handler) {
            e->callback_pending = 1;
            s_events.maybe_callbacks = true;
        }
    } else {
        e->status = kEventReady;
    }
}

void events_fire_class(uint32_t event_class, bool any_spec) {
    for (EventSlot& e : s_events.slots)
        if (e.status == kEventEnabled && e.event_class == event_class && (any_spec || e.spec == 2)) event_fire(&e);
}

bool events_callbacks_pending() {
    if (!s_events.maybe_callbacks) return false;
    bool pending = false;
    for (const EventSlot& e : s_events.slots) pending |= e.callback_pending != 0;
    s_events.maybe_callbacks = pending;
    return pending;
}

uint32_t* events_chains() { return s_events.chains; }

void events_set_hook_buf(uint32_t buf) { s_events.hook_buf = buf; }

uint32_t events_hook_buf() { return s_events.hook_buf; }

std::jmp_buf& events_hook_exit() { return s_events.hook_exit; }

void events_set_in_hook(bool in) { s_events.in_hook = in; }

int events_return_from_exception() {
    if (!s_events.in_hook) return 0;
    std::longjmp(s_events.hook_exit, 1);
}
