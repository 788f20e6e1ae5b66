/*
 * Drives the interrupt controller and the DMA channels through their registers, by direct calls
 * and through the memory map, and checks what the registers and RAM hold afterwards. The devices
 * keep their state between calls, so each test begins with irq_reset or console_fresh. A DMA test
 * sets the address, and the block count where one is needed, before the control word, because
 * writing the control word starts the transfer.
 */
#include <gtest/gtest.h>

#include "tests/common/child.h"
#include "runtime/dma.h"
#include "runtime/irq.h"
#include "runtime/console.h"
#include "runtime/memory.h"

namespace {

TEST(InterruptController, AcknowledgeAndMaskWidths) {
    irq_reset();
    // Each line sets its own bit: 1 + 4 + 0x10 + 0x400 = 0x415.
    for (uint32_t line : {0u, 2u, 4u, 10u}) irq_raise(line);
    irq_raise(11);  // no such line
    EXPECT_EQ(irq_read(kIStat), 0x415u);
    // Writing the status register ANDs it: zero bits acknowledge and one bits leave a line alone,
    // so 0x415 becomes 0x411.
    irq_write(kIStat, 0xFFFFFFFB);  // only line 2
    EXPECT_EQ(irq_read(kIStat), 0x411u);
    irq_write(kIMask, 0xFFFFFFFF);
    EXPECT_EQ(irq_read(kIMask), 0x7FFu);
    EXPECT_EQ(irq_pending(), 0x411u);
    irq_write(kIStat, 0);
    EXPECT_EQ(irq_read(kIStat), 0u);
}

TEST(InterruptController, NarrowAccessesThroughTheBusTakeTheWholeRegister) {
    console_fresh();
    mem_write8(0x1F801074, 0x15);
    EXPECT_EQ(mem_read32(0x1F801074), 0x15u);
    // The value is not shifted into the upper half: it replaces the earlier 0x15 outright.
    mem_write16(0x1F801076, 0x3);  // the high address bits do not matter
    EXPECT_EQ(mem_read16(0x1F801074), 0x3u);
}

TEST(Dma, OrderingTableClearAndRegisterReadBack) {
    console_fresh();
    mem_write32(0x1F8010E0, 0x100);
    mem_write32(0x1F8010E4, 3);
    // Three entries are written downwards from 0x100, each pointing to the word 4 bytes below, and
    // the last holds the end marker 0xFFFFFF.
    mem_write32(0x1F8010E8, 0x11000002);
    EXPECT_EQ(mem_read32(0x80000100), 0xFCu);
    EXPECT_EQ(mem_read32(0x800000FC), 0xF8u);
    EXPECT_EQ(mem_read32(0x800000F8), 0xFFFFFFu);
    EXPECT_EQ(mem_read32(0x1F8010E0), 0x100u);
    // Bits 24 and 28, which started the transfer, are cleared once it is done.
    EXPECT_EQ(mem_read32(0x1F8010E8), 0x2u);
    // Sub-word reads take the register's bytes.
    mem_write32(0x1F8010C0, 0xAABBCCDD);
    EXPECT_EQ(mem_read32(0x1F8010C0), 0xBBCCDDu);  // 24 bits kept
    EXPECT_EQ(mem_read8(0x1F8010C1), 0xCCu);
    EXPECT_EQ(mem_read16(0x1F8010C2), 0xBBu);
    // A narrow write merges into the register.
    mem_write8(0x1F8010C1, 0x11);
    EXPECT_EQ(mem_read32(0x1F8010C0), 0xBB11DDu);
    EXPECT_EQ(mem_read32(0x1F8010F0), 0x07654321u);
}

TEST(Dma, ChannelWithoutItsDeviceCompletesAndLogsOnce) {
    const ChildResult r = run_capturing_output([] {
        console_fresh();
        mem_write32(0x80000000, 0x11111111);
        for (int i = 0; i < 2; ++i) {  // channel 4 moves words into sound RAM, quietly
            mem_write32(0x1F8010C0, 0x1000);
            // One block of 4 words is 16 bytes, so the address ends at 0x1010. It is set again on
            // each pass, or the second would end at 0x1020.
            mem_write32(0x1F8010C4, 0x00010004);
            mem_write32(0x1F8010C8, 0x01000201);
        }
        for (int i = 0; i < 2; ++i) {
            mem_write32(0x1F8010D0, 0x2000);
            mem_write32(0x1F8010D8, 0x01000000);  // channel 5 moves nothing at all
        }
        std::printf("%X %X %X %X %X", mem_read32(0x1F8010C0), mem_read32(0x1F8010C8), mem_read32(0x80000000),
                    mem_read32(0x1F8010D0), mem_read32(0x1F8010D8));
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.out, "1010 201 11111111 2000 0");
    EXPECT_EQ(r.err, "[kelvarin] DMA channel 5 started (not emulated)\n");
}

TEST(Dma, LinkedListThatNeverEndsIsCut) {
    console_fresh();
    // The top byte of a node is its word count and the low 24 bits the next address.
    mem_write32(0x80001000, 0x00001000);  // a node pointing at itself, no words
    mem_write32(0x1F8010A0, 0x1000);
    mem_write32(0x1F8010A8, 0x01000401);
    // A cut list ends like a finished one, with the end marker as address and the start bit
    // cleared.
    EXPECT_EQ(mem_read32(0x1F8010A0), 0xFFFFFFu);
    EXPECT_EQ(mem_read32(0x1F8010A8), 0x401u);
}

}  // namespace
