// The BIOS event, interrupt-chain and hook services through the dispatcher, as
// a game calls them: function number in t1, arguments in a0-a3, result in v0.
#include "runtime/events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mips_regs.h"
#include "runtime/bios.h"
#include "runtime/console.h"
#include "runtime/memory.h"
#include "runtime/timers.h"
#include "runtime/timing.h"
#include "tests/common/child.h"

namespace {

// rt_frame_hook is a plain function pointer and can carry no state, so the count lives at file
// level and SetUp zeroes it for each test.
int s_frames = 0;
void count_frame() { ++s_frames; }

class EventsTest : public ::testing::Test {
protected:
    // The hook is set after console_fresh, which clears it; the other way round s_frames would
    // stay 0.
    void SetUp() override {
        console_fresh();
        ctx_ = CPUContext{};
        rt_set_context(&ctx_);
        s_frames = 0;
        rt_frame_hook = count_frame;
    }
    // The context is a member of the fixture, so the runtime must let go of its pointer before the
    // fixture is destroyed.
    void TearDown() override {
        rt_frame_hook = nullptr;
        rt_set_context(nullptr);
    }
    // Arguments left out are passed as 0, not as leftovers of the call before. v0 is not cleared,
    // so a service that does not write it seems to return the previous answer; tests of such
    // services set v0 themselves.
    uint32_t call(uint32_t vector, uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        ctx_.r[kRegT1] = fn;
        ctx_.r[kRegA0] = a0;
        ctx_.r[kRegA1] = a1;
        ctx_.r[kRegA2] = a2;
        ctx_.r[kRegA3] = a3;
        rt_bios_call(&ctx_, vector);
        return ctx_.r[kRegV0];
    }
    uint32_t b0(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        return call(0xB0, fn, a0, a1, a2, a3);
    }
    uint32_t c0(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0) { return call(0xC0, fn, a0, a1); }
    // With the default mode 0x2000 a delivery makes an enabled slot ready; kEventCallbackMode
    // marks a callback instead. The slot starts disabled, so a test has to enable it before
    // anything can fire.
    uint32_t open(uint32_t cls, uint32_t spec = 0, uint32_t mode = 0x2000, uint32_t handler = 0) {
        return b0(0x08, cls, spec, mode, handler);
    }
    // Looks at the slot without changing it, whereas asking through kTest uses up a ready event.
    int32_t status(int slot) const { return events_slots()[slot].status; }
    CPUContext ctx_{};
};

constexpr uint32_t kOpen = 0x08, kClose = 0x09, kWait = 0x0A, kTest = 0x0B, kEnable = 0x0C, kDisable = 0x0D;
constexpr uint32_t kDeliver = 0x07;

TEST_F(EventsTest, ThirtyTwoSlotsThenNoneUntilOneCloses) {
    // A handle is 0xF1000000 | slot, and a fresh console hands the slots out from 0 upwards. Once
    // all 32 are taken the answer is 0xFFFFFFFF, until closing slot 5 makes 0xF1000005 available
    // again.
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(open(0xF0000010 + i), 0xF1000000 | i);
    EXPECT_EQ(open(0xF0000099), 0xFFFFFFFFu);
    EXPECT_EQ(b0(kClose, 0xF1000005), 1u);
    EXPECT_EQ(open(0xF0000077, 9, 0x2000, 0), 0xF1000005u);
    const EventSlot& e = events_slots()[5];
    EXPECT_EQ(e.event_class, 0xF0000077u);
    EXPECT_EQ(e.spec, 9u);
    EXPECT_EQ(e.status, kEventDisabled);  // opened disabled: not fired, not ready
    // A delivery to a disabled slot is lost, not kept for later.
    b0(kDeliver, 0xF0000077, 0);
    EXPECT_EQ(b0(kTest, 0xF1000005), 0u);
}

TEST_F(EventsTest, HandlesAreCheckedByTheirMask) {
    for (int i = 0; i < 4; ++i) open(0xF0000001);
    struct Case {
        uint32_t handle;
        bool accepted;
    };
    // Bits 16-23 are ignored, so 0xF1FF0003 reaches slot 3. The index is not wrapped: 0x23 & 0x1F
    // would be 3, yet 0xF1000023 is refused, and so is 0xF1008003 with bit 15 set.
    for (const Case& c : {Case{0xF1FF0003, true}, Case{0xF1000003, true}, Case{0xF1000023, false},
                          Case{0xF1008003, false}, Case{0xF2000003, false}, Case{0x00000003, false}}) {
        events_slots()[3].status = kEventDisabled;
        // The answer does not tell whether the handle was accepted, so the checks read slot 3
        // itself.
        EXPECT_EQ(b0(kEnable, c.handle), 1u) << std::hex << c.handle;  // 1 either way
        EXPECT_EQ(status(3), c.accepted ? kEventEnabled : kEventDisabled) << std::hex << c.handle;
        b0(kDeliver, 0xF0000001, 0);
        EXPECT_EQ(b0(kTest, c.handle), c.accepted ? 1u : 0u) << std::hex << c.handle;
        EXPECT_EQ(b0(kDisable, c.handle), 1u);
        EXPECT_EQ(status(3), kEventDisabled);
        EXPECT_EQ(b0(kClose, c.handle), 1u);
        EXPECT_EQ(status(3), c.accepted ? kEventFree : kEventDisabled) << std::hex << c.handle;
        // An accepted handle has just closed slot 3; this opens it again for the next case, slots
        // 0-2 still being in use.
        if (c.accepted) open(0xF0000001);
    }
    // A closed slot stays closed whatever is asked of it.
    b0(kClose, 0xF1000002);
    EXPECT_EQ(b0(kEnable, 0xF1000002), 1u);
    EXPECT_EQ(status(2), kEventFree);
}

TEST_F(EventsTest, DeliverEventFiresEnabledSlotsOfTheClassAndSpec) {
    // Opened in this order on a fresh console, they take slots 0 to 3, the numbers passed to
    // status() below. The slot of off is never enabled and must not fire, although its class and
    // spec match.
    const uint32_t a = open(0xF0000002, 0x20), b = open(0xF0000002, 0x40), off = open(0xF0000002, 0x20),
                   other = open(0xF0000003, 0x20);
    for (uint32_t h : {a, b, other}) b0(kEnable, h);
    EXPECT_EQ(b0(kDeliver, 0xF0000002, 0x20), 1u);
    EXPECT_EQ(status(0), kEventReady);
    EXPECT_EQ(status(1), kEventEnabled);
    EXPECT_EQ(b0(kDeliver, 0xF0000002, 0), 1u);  // any spec
    EXPECT_EQ(status(1), kEventReady);
    EXPECT_EQ(status(2), kEventDisabled);
    EXPECT_EQ(status(3), kEventEnabled);
    EXPECT_EQ(b0(kTest, a), 1u);
    EXPECT_EQ(b0(kTest, a), 0u);  // once
    EXPECT_EQ(b0(kTest, off), 0u);
    // Enable also takes a ready slot back to enabled.
    EXPECT_EQ(b0(kEnable, b), 1u);
    EXPECT_EQ(b0(kTest, b), 0u);
}

// Delivery in callback mode never makes the slot ready: it stays enabled and the firing is kept in
// callback_pending. Without a handler there is nothing to call, so nothing is marked.
TEST_F(EventsTest, CallbackModeGetsAPendingCallbackOnlyWithAHandler) {
    const uint32_t none = open(0xF0000004, 0, kEventCallbackMode, 0);
    const uint32_t with = open(0xF0000004, 0, kEventCallbackMode, 0x80010000);
    b0(kEnable, none);
    b0(kEnable, with);
    b0(kDeliver, 0xF0000004, 0);
    EXPECT_EQ(b0(kTest, none), 0u);
    EXPECT_EQ(events_slots()[0].callback_pending, 0);
    EXPECT_EQ(events_slots()[1].callback_pending, 1);
    EXPECT_EQ(status(1), kEventEnabled);
    EXPECT_TRUE(events_callbacks_pending());
}

TEST_F(EventsTest, ClosingOrDisablingDropsAPendingCallback) {
    for (uint32_t fn : {kClose, kDisable}) {
        // Each round starts from a reset console, because the checks look at slot 0.
        mem_reset();
        const uint32_t h = open(0xF0000005, 0, kEventCallbackMode, 0x80010000);
        b0(kEnable, h);
        b0(kDeliver, 0xF0000005, 0);
        ASSERT_TRUE(events_callbacks_pending()) << fn;
        b0(fn, h);
        EXPECT_EQ(events_slots()[0].callback_pending, 0) << fn;
        EXPECT_FALSE(events_callbacks_pending()) << fn;
        // Enabled again, it waits for the next firing.
        if (fn == kDisable) {
            b0(kEnable, h);
            EXPECT_FALSE(events_callbacks_pending());
        }
    }
}

TEST_F(EventsTest, WaitEventAnswersAtOnceForReadyAndDisabledSlots) {
    const uint32_t h = open(0xF0000006);
    EXPECT_EQ(b0(kWait, h), 0u);           // disabled
    EXPECT_EQ(b0(kWait, 0xF1000007), 0u);  // free
    b0(kEnable, h);
    b0(kDeliver, 0xF0000006, 0);
    // One step of 2000 cycles is all that may pass; a wait that ran on to the next vertical blank
    // would show up here.
    const uint64_t before = rt_cycles();
    EXPECT_EQ(b0(kWait, h), 1u);
    EXPECT_EQ(rt_cycles(), before + 2000);  // the call's own safe point only
    // A successful wait uses up the event like kTest: the slot is enabled again and needs another
    // firing.
    EXPECT_EQ(status(0), kEventEnabled);
}

TEST_F(EventsTest, WaitEventRunsTheConsoleUntilTheEventFires) {
    // The vertical blank's own event: ready at the next blank.
    const uint32_t vblank = open(kEventClassVblank, 0);
    b0(kEnable, vblank);
    EXPECT_EQ(b0(kWait, vblank), 1u);
    EXPECT_EQ(s_frames, 1);
    // The blank falls at cycle 564480 but is noticed only at the end of a 2000-cycle step: 282
    // steps make 564000, too few, and 283 make 566000. The count includes the steps taken by the
    // open and enable calls.
    EXPECT_EQ(rt_cycles(), 283u * 2000u);
    // Root counter 0 at its target, spec 2: the wait looks at the slot once
    // per vertical blank, so it ends at the blank after the target.
    const uint32_t timer = open(kEventClassTimer0, 2);
    b0(kEnable, timer);
    timer_write(0x1F801108, 50000);
    timer_write(0x1F801104, 0x10);
    EXPECT_EQ(b0(kWait, timer), 1u);
    EXPECT_EQ(s_frames, 2);
    EXPECT_GE(rt_cycles(), 2 * 564480u);
    EXPECT_LT(rt_cycles(), 2 * 564480u + 2000);
    // A spec other than 2 is not fired by the counter.
    const uint32_t spec1 = open(kEventClassTimer0, 1);
    b0(kEnable, spec1);
    // Writing the mode again restarts the counter. The 100 steps below are 200000 cycles, well
    // past the target of 50000 but short of the next blank.
    timer_write(0x1F801104, 0x10);
    for (int i = 0; i < 100; ++i) rt_safe_point();
    EXPECT_EQ(b0(kTest, spec1), 0u);
    // The spec 2 slot fired in the same stretch, so the 0 for spec1 means a spec that did not
    // match, not a counter that never reached its target.
    EXPECT_EQ(b0(kTest, timer), 1u);
}

TEST(WaitEvent, AnEventThatNeverFiresGivesUpAfter600VerticalBlanksLoggedOncePerClass) {
    const ChildResult r = run_capturing_output([] {
        console_fresh();
        // Static, as is the frame count, so that the lambdas below can use them without a capture;
        // one with a capture would not convert to the plain pointer rt_frame_hook.
        static CPUContext ctx{};
        rt_set_context(&ctx);
        static int frames = 0;
        rt_frame_hook = [] { ++frames; };
        auto b0 = [](uint32_t fn, uint32_t a0, uint32_t a1 = 0) {
            ctx.r[kRegT1] = fn;
            ctx.r[kRegA0] = a0;
            ctx.r[kRegA1] = a1;
            ctx.r[kRegA2] = 0x2000;
            ctx.r[kRegA3] = 0;
            rt_bios_call(&ctx, 0xB0);
            return ctx.r[kRegV0];
        };
        const uint32_t h = b0(kOpen, 0xF0000009);
        const uint32_t other = b0(kOpen, 0xF000000A);
        b0(kEnable, h);
        b0(kEnable, other);
        // Taken before the wait: this is the first blank counted, so the 600th comes 599 periods
        // of 564480 cycles later, and the wait must end within one 2000-cycle step of it.
        const uint64_t next = clock_next_vblank();
        // A marker, so that the 0 printed for the wait must have been put there by a service.
        ctx.r[kRegV0] = 0x55;
        const uint32_t got = b0(kWait, h);
        // Right after the 600th blank counted from the call.
        std::printf("%u %d %d %d|", got, frames, rt_cycles() >= next + 599 * 564480,
                    rt_cycles() < next + 599 * 564480 + 2000);
        // Every wait that gives up runs another 600 blanks, hence 1800 frames after three. The
        // repeated class logs nothing more, while the class of the other slot gets its own line.
        const uint32_t again = b0(kWait, h);
        const uint32_t second = b0(kWait, other);
        std::printf("%u %u %u %d", again, second, events_slots()[0].status, frames);
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.out, "0 600 1 1|0 0 2 1800");
    EXPECT_EQ(r.err,
              "[kelvarin] WaitEvent on class F0000009 never fired; giving up\n"
              "[kelvarin] WaitEvent on class F000000A never fired; giving up\n");
}

TEST_F(EventsTest, InterruptChainsLinkAndUnlinkNodesInGameMemory) {
    const uint32_t A = 0x80100000, B = 0x80100010, C = 0x80100020;
    // A node's first word holds the address of the next node and 0 ends the chain. Filling it with
    // junk first shows that linking writes it, even for the only node of a chain.
    for (uint32_t n : {A, B, C}) mem_write32(n, 0xDEADBEEF);
    EXPECT_EQ(c0(0x02, 1, A), 0u);  // SysEnqIntRP
    c0(0x02, 5, B);                 // priority 5 & 3 = 1
    EXPECT_EQ(events_chains()[1], B);
    EXPECT_EQ(mem_read32(B), A);
    EXPECT_EQ(mem_read32(A), 0u);
    // Linked again, at the head or deeper: left as it is, no loop.
    c0(0x02, 1, B);
    c0(0x02, 1, A);
    c0(0x02, 1, 0);
    EXPECT_EQ(events_chains()[1], B);
    EXPECT_EQ(mem_read32(B), A);
    EXPECT_EQ(mem_read32(A), 0u);
    // Unlinking a node that is not there changes nothing.
    EXPECT_EQ(c0(0x03, 1, C), 0u);
    // A is linked, but on chain 1; a search of chain 2 must not find it.
    EXPECT_EQ(c0(0x03, 2, A), 0u);
    EXPECT_EQ(events_chains()[1], B);
    // A deeper node: its next word goes into the node before it.
    c0(0x02, 1, C);  // C, B, A
    mem_write32(A, 0);
    c0(0x03, 1, B);
    EXPECT_EQ(events_chains()[1], C);
    EXPECT_EQ(mem_read32(C), A);
    EXPECT_EQ(mem_read32(B), A);  // the removed node keeps its word
    // The head: the head becomes the next node, which is left alone.
    c0(0x03, 1, C);
    EXPECT_EQ(events_chains()[1], A);
    EXPECT_EQ(mem_read32(A), 0u);
    for (int p : {0, 2, 3}) EXPECT_EQ(events_chains()[p], 0u);
}

TEST_F(EventsTest, ChainsLongerThanTheLimitAreNotSearchedPastIt) {
    // 70 nodes on priority 0: the 66th cannot be found.
    for (uint32_t i = 70; i-- > 0;) c0(0x02, 0, 0x80100000 + 16 * i);
    const uint32_t deep = 0x80100000 + 16 * 65;
    c0(0x03, 0, deep);
    // Node 64 still points at it, so the removal found nothing.
    EXPECT_EQ(mem_read32(deep - 16), deep);
    c0(0x03, 0, 0x80100000 + 16 * 63);  // the 64th is within reach
    EXPECT_EQ(mem_read32(0x80100000 + 16 * 62), 0x80100000u + 16 * 64);
}

// Each index & 3 has its own flag, which starts as 1. A non-zero value reads back as 1: the 7
// stored by the second call is answered as 1 by the third, which stores 0 until the reset restores
// 1.
TEST_F(EventsTest, CounterClearFlagsAnswerThePreviousValue) {
    EXPECT_EQ(c0(0x0A, 1, 0), 1u);
    EXPECT_EQ(c0(0x0A, 1, 7), 0u);
    EXPECT_EQ(c0(0x0A, 5, 0), 1u);  // 5 & 3 = 1, set by the call before
    EXPECT_EQ(c0(0x0A, 2, 0), 1u);
    mem_reset();
    EXPECT_EQ(c0(0x0A, 1, 0), 1u);
}

TEST_F(EventsTest, HookServicesAndReturnFromExceptionOutsideTheHook) {
    b0(0x19, 0x80100200);  // HookEntryInt
    EXPECT_EQ(events_hook_buf(), 0x80100200u);
    ctx_.r[kRegV0] = 0x1234;
    ctx_.r[kRegT1] = 0x18;  // ResetEntryInt: v0 unchanged
    rt_bios_call(&ctx_, 0xB0);
    EXPECT_EQ(events_hook_buf(), 0u);
    EXPECT_EQ(ctx_.r[kRegV0], 0x1234u);
    ctx_.r[kRegT1] = 0x17;  // ReturnFromException, outside the hook: nothing
    rt_bios_call(&ctx_, 0xB0);
    EXPECT_EQ(ctx_.r[kRegV0], 0x1234u);
}

TEST(BiosDispatch, GroupsAnswerTheirOwnNumbersAndFileOpenIsRefused) {
    const ChildResult r = run_capturing_output([] {
        console_fresh();
        static CPUContext ctx{};
        // 0x32 is called twice to show that its message is logged only once, while the answer of
        // -1 is given both times.
        for (uint32_t fn : {0x12u, 0x5Bu, 0x07u, 0x32u, 0x32u, 0x1Au}) {
            ctx.r[kRegT1] = fn;
            // With v0 set to 0x99 before each call, a printed 0 is an answer and not a leftover:
            // unimplemented functions do write 0.
            ctx.r[kRegV0] = 0x99;
            rt_bios_call(&ctx, 0xB0);
            std::printf("B0:%02X=%X ", fn, ctx.r[kRegV0]);
        }
        for (uint32_t fn : {0x02u, 0x0Bu}) {
            ctx.r[kRegT1] = fn;
            ctx.r[kRegA0] = 0;
            // Function 0x02 writes a link word into the node, so a1 has to be an address in game
            // memory.
            ctx.r[kRegA1] = 0x80100000;
            ctx.r[kRegV0] = 0x99;
            rt_bios_call(&ctx, 0xC0);
            std::printf("C0:%02X=%X ", fn, ctx.r[kRegV0]);
        }
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.out, "B0:12=1 B0:5B=0 B0:07=1 B0:32=FFFFFFFF B0:32=FFFFFFFF B0:1A=0 C0:02=0 C0:0B=0 ");
    EXPECT_EQ(r.err,
              "[kelvarin] BIOS function B0:32 (open) has no files to open; answered -1\n"
              "[kelvarin] BIOS function B0:1A not implemented\n"
              "[kelvarin] BIOS function C0:0B not implemented\n");
}

}  // namespace
