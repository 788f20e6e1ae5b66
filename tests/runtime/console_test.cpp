// The console as one record: what its reset keeps and a fresh console
// forgets, and the board's wiring (the devices' lines and DMA ports) as a test
// of one device may replace it.
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/irq_lines.h"
#include "runtime/log.h"
#include "tests/common/child.h"
#include "tests/common/test_util.h"

namespace {

void count_frames() {}

TEST(Console, AResetKeepsTheWiringAndAFreshConsoleForgetsIt) {
    test_common::ScratchDir dir("kelvarin-console-");
    const std::string card = (dir / "card.mcd").string();
    static const char kSaid[] = "said once: %u";
    const ChildResult r = run_capturing_output([&] {
        console_fresh();
        ASSERT_EQ(rt_memcard_attach(0, card.c_str()), 0);
        const PadReport pad{1, 0x0040, {0x80, 0x80, 0x80, 0x80}, 0};
        rt_set_pad(1, &pad);
        rt_frame_hook = count_frames;
        rt_set_cpu_speed(4);
        rt_log_once(kSaid, 1);
        mem_write32(0x80100000, 0x12345678);

        // The console switched on again: memory cleared, the wiring kept.
        mem_reset();
        EXPECT_EQ(mem_read32(0x80100000), 0u);
        EXPECT_NE(g_sio.cards[0].image, nullptr);
        EXPECT_EQ(g_sio.pads[1].connected, 1);
        EXPECT_EQ(rt_frame_hook, count_frames);
        EXPECT_EQ(rt_cpu_speed, 4u);
        rt_log_once(kSaid, 1);  // said already: nothing

        // A fresh console: as a new process has it.
        console_fresh();
        EXPECT_EQ(g_sio.cards[0].image, nullptr);
        EXPECT_EQ(g_sio.pads[1].connected, 0);
        EXPECT_EQ(rt_frame_hook, nullptr);
        EXPECT_EQ(rt_cpu_speed, 1u);
        EXPECT_EQ(g_cdrom.disc, nullptr);
        rt_log_once(kSaid, 2);  // every message unsaid again
    });
    EXPECT_EQ(r.err, "[kelvarin] said once: 1\n[kelvarin] said once: 2\n");
    // The card was synced and closed, not dropped: its file is whole.
    EXPECT_EQ(test_common::read_bytes(card).size(), 128u * 1024u);
}

std::vector<uint32_t> s_raised;

TEST(Console, ADeviceRaisesItsLineThroughThePortItIsConnectedTo) {
    console_fresh();
    // The board's port: a DMA channel's end with its interrupt enabled sets
    // I_STAT bit 3.
    mem_write32(0x1F8010F4, (1u << 23) | (1u << 22));  // DICR: master and channel 6
    mem_write32(0x1F8010E0, 0x100);
    mem_write32(0x1F8010E4, 1);
    mem_write32(0x1F8010E8, 0x11000002);
    EXPECT_EQ(mem_read32(0x1F801070) & (1u << kIrqDma), 1u << kIrqDma);

    // A recorder in its place sees the line, and the controller does not.
    mem_write32(0x1F801070, 0);
    s_raised.clear();
    g_irq_port = [](uint32_t line) { s_raised.push_back(line); };
    mem_write32(0x1F8010F4, (1u << 31) | (1u << 30));  // acknowledge channel 6 and the master flag
    mem_write32(0x1F8010F4, (1u << 23) | (1u << 22));
    mem_write32(0x1F8010E8, 0x11000002);
    EXPECT_EQ(s_raised, (std::vector<uint32_t>{kIrqDma}));
    EXPECT_EQ(mem_read32(0x1F801070), 0u);
    console_fresh();  // the board's port again
    EXPECT_NE(g_irq_port, nullptr);
}

}  // namespace
