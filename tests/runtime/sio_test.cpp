// The controller and memory-card port through the memory map, as a game's own
// driver reaches it: bytes exchanged with their acknowledges, the pad modes,
// the card protocol over real card files, and the BIOS pad buffers.
#include "runtime/sio.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "common/mips_regs.h"
#include "common/pad_buttons.h"
#include "runtime/bios.h"
#include "runtime/console.h"
#include "runtime/irq.h"
#include "runtime/memory.h"
#include "runtime/timing.h"
#include "tests/common/child.h"
#include "tests/common/memcard_model.h"

namespace {

namespace fs = std::filesystem;

// The tests drive the port through these memory-mapped registers. send() exchanges one byte
// through data and status, transfer() wraps a run of bytes in one selection through control, and
// read_frame() and write_frame() build the card commands on top of transfer(). Pads are plugged in
// with report() and cards with rt_memcard_attach(), both outside the memory map.
constexpr uint32_t kData = 0x1F801040;
constexpr uint32_t kStat = 0x1F801044;
constexpr uint32_t kMode = 0x1F801048;
constexpr uint32_t kCtrl = 0x1F80104A;
constexpr uint32_t kBaud = 0x1F80104E;
constexpr uint16_t kSelect = 0x0002;
constexpr uint16_t kAckIrqOn = 0x1000;
constexpr uint16_t kSecondSlot = 0x2000;
// Bit 7 of the status register. The wider masks in the acknowledge test add bits 0 to 2 and bit 9,
// the port's interrupt flag.
constexpr uint32_t kStatAck = 0x80;

// What one exchanged byte gave back. The acknowledge is kept beside the value because it tells the
// driver whether the device expects another byte: a complete reply ends with ack false.
struct Answer {
    uint8_t rx;
    bool ack;
    bool operator==(const Answer& o) const { return rx == o.rx && ack == o.ack; }
};

// GoogleTest finds this operator when a comparison fails, so a mismatch in a vector of answers
// prints as 41+ or FF- instead of raw object bytes.
std::ostream& operator<<(std::ostream& os, const Answer& a) {
    char b[16];
    std::snprintf(b, sizeof b, "%02X%s", a.rx, a.ack ? "+" : "-");
    return os << b;
}

// Replaces the whole state of one pad. The axes default to 0x80, the middle of their range, and a
// connected value of 0 unplugs the pad, which also ends its analog or configuration mode.
void report(int slot, int connected, uint16_t buttons, std::array<uint8_t, 4> axes = {0x80, 0x80, 0x80, 0x80}) {
    PadReport r{connected, buttons, {axes[0], axes[1], axes[2], axes[3]}, 0};
    rt_set_pad(slot, &r);
}

// One byte as a driver sends it: write, read the answer, let a console step
// pass and look at the acknowledge.
Answer send(uint8_t tx) {
    // The order matters: the answer can be read right after the write, but the acknowledge shows
    // in the status register only after the next rt_safe_point(). Reading the status before it
    // would report false for every byte.
    mem_write8(kData, tx);
    const uint8_t rx = mem_read8(kData);
    rt_safe_point();
    return {rx, (mem_read16(kStat) & kStatAck) != 0};
}

// One selection of a slot.
std::vector<Answer> transfer(int slot, const std::vector<uint8_t>& bytes, uint16_t extra = 0) {
    // Select and slot go out in one control write, so the first byte already reaches the right
    // slot.
    mem_write16(kCtrl, static_cast<uint16_t>(kSelect | extra | (slot ? kSecondSlot : 0)));
    std::vector<Answer> out;
    for (uint8_t b : bytes) out.push_back(send(b));
    // Dropping select ends the exchange, so the next transfer starts again at device selection,
    // even if this one stopped halfway through a command.
    mem_write16(kCtrl, 0);
    return out;
}

// Strips the acknowledges from up to n answers, starting at index from. The default n takes the
// rest, and a start past the end gives an empty vector.
std::vector<uint8_t> rx_of(const std::vector<Answer>& a, size_t from = 0, size_t n = SIZE_MAX) {
    std::vector<uint8_t> out;
    for (size_t i = from; i < a.size() && out.size() < n; ++i) out.push_back(a[i].rx);
    return out;
}

class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_fresh();
        rt_set_context(nullptr);
        report(0, 0, 0);
        report(1, 0, 0);
    }
    void TearDown() override {
        rt_memcard_attach(0, nullptr);
        rt_memcard_attach(1, nullptr);
        report(0, 0, 0);
        report(1, 0, 0);
    }
};

// A pressed button is a 0 bit, and the low byte of the buttons comes first. Start clears bit 3 of
// the low byte, giving 0xF7, and Cross clears bit 6 of the high byte, giving 0xBF. The fifth
// answer of a digital poll is the last, so it carries no acknowledge.
TEST_F(PortTest, DigitalPadPollAnswersItsButtonsInverted) {
    report(0, 1, 0);
    EXPECT_EQ(transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00}),
              (std::vector<Answer>{{0xFF, true}, {0x41, true}, {0x5A, true}, {0xFF, true}, {0xFF, false}}));
    report(0, 1, kPadCross | kPadStart);
    EXPECT_EQ(rx_of(transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00})), (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xF7, 0xBF}));
    // Beyond the reply, and a command a digital pad does not know.
    EXPECT_EQ(transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00, 0x00})[5], (Answer{0xFF, false}));
    // The refused command still gets the pad's ID, 0x41, but without an acknowledge, and what
    // follows reads 0xFF.
    EXPECT_EQ(transfer(0, {0x01, 0x45, 0x00}), (std::vector<Answer>{{0xFF, true}, {0x41, false}, {0xFF, false}}));
    // The other slot holds no pad; a first byte other than 0x01 selects nothing.
    EXPECT_EQ(transfer(1, {0x01, 0x42}), (std::vector<Answer>{{0xFF, false}, {0xFF, false}}));
    EXPECT_EQ(transfer(0, {0x02, 0x42}), (std::vector<Answer>{{0xFF, false}, {0xFF, false}}));
}

// The ID byte shows the mode at each stage: 0x41 digital, 0xF3 configuration, 0x73 analog. The
// fourth byte sent with 0x43 enters configuration mode when it is 1 and leaves it when it is 0.
TEST_F(PortTest, ConfigurationSequenceSwitchesToAnalogAndBack) {
    // Four different values, so that axes answered in the wrong order would show.
    const std::array<uint8_t, 4> axes = {0x11, 0x22, 0x33, 0x44};
    report(1, 1, kPadSquare, axes);
    const std::vector<uint8_t> poll = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
    // Enter configuration mode: the answer of that selection is still digital.
    EXPECT_EQ(rx_of(transfer(1, {0x01, 0x43, 0x00, 0x01, 0x00})), (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xFF, 0x7F}));
    // In configuration mode a poll answers with buttons and axes even though analog is not
    // switched on yet. The reply is nine bytes long, so the acknowledge stops at index 8 instead
    // of index 4.
    std::vector<Answer> a = transfer(1, poll);
    EXPECT_EQ(rx_of(a), (std::vector<uint8_t>{0xFF, 0xF3, 0x5A, 0xFF, 0x7F, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_TRUE(a[7].ack);
    EXPECT_FALSE(a[8].ack);
    // The configuration queries.
    struct Query {
        uint8_t cmd;
        std::vector<uint8_t> reply;
    };
    // Each reply is answers 3 to 8, after 0xFF, the ID and 0x5A. The queries run before analog is
    // switched on, so the third reply byte for 0x45, answer 5, is still 0x00; the same answer is
    // 0x01 after command 0x44.
    const Query queries[] = {
        {0x45, {0x01, 0x02, 0x00, 0x02, 0x01, 0x00}}, {0x46, {0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
        {0x47, {0x00, 0x00, 0x02, 0x00, 0x01, 0x00}}, {0x4C, {0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},
        {0x4D, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, {0x48, {0, 0, 0, 0, 0, 0}},
    };
    for (const Query& q : queries) {
        a = transfer(1, {0x01, q.cmd, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(a[1], (Answer{0xF3, true})) << int(q.cmd);
        EXPECT_EQ(a[2].rx, 0x5A) << int(q.cmd);
        EXPECT_EQ(rx_of(a, 3), q.reply) << int(q.cmd);
    }
    // Analog on, then leave configuration mode.
    transfer(1, {0x01, 0x44, 0x00, 0x01, 0x00});
    EXPECT_EQ(transfer(1, {0x01, 0x45, 0, 0, 0, 0})[5].rx, 0x01);  // the query now says analog
    transfer(1, {0x01, 0x43, 0x00, 0x00, 0x00});
    a = transfer(1, poll);
    EXPECT_EQ(rx_of(a), (std::vector<uint8_t>{0xFF, 0x73, 0x5A, 0xFF, 0x7F, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_FALSE(a[8].ack);
    // Outside configuration mode the same query is refused: ID without acknowledge, then 0xFF.
    EXPECT_EQ(transfer(1, {0x01, 0x4D, 0x00}), (std::vector<Answer>{{0xFF, true}, {0x73, false}, {0xFF, false}}));
    // Modes last across frames' reports; a disconnected report ends them.
    report(1, 1, 0);
    EXPECT_EQ(transfer(1, {0x01, 0x42})[1].rx, 0x73);
    report(1, 0, 0);
    EXPECT_EQ(transfer(1, {0x01}), (std::vector<Answer>{{0xFF, false}}));
    report(1, 1, 0);
    // Back to 0x41: plugging the pad in again starts it in digital mode, not in the analog mode it
    // had before.
    EXPECT_EQ(transfer(1, {0x01, 0x42})[1].rx, 0x41);
    // Without configuration mode 0x44 changes nothing.
    transfer(1, {0x01, 0x44, 0x00, 0x01, 0x00});
    EXPECT_EQ(transfer(1, {0x01, 0x42})[1].rx, 0x41);
}

TEST_F(PortTest, AcknowledgeComesAStepLaterAndRaisesLineSevenOnlyWhenEnabled) {
    report(0, 1, 0);
    mem_write16(kCtrl, kSelect);
    mem_write8(kData, 0x01);
    EXPECT_EQ(mem_read16(kStat) & 0x287, 0x07u);  // received, not yet acknowledged
    rt_safe_point();
    EXPECT_EQ(mem_read16(kStat) & 0x287, 0x87u);
    EXPECT_EQ(irq_read(kIStat) & 0x80, 0u);
    // With bit 12: the interrupt flag and line 7.
    mem_write16(kCtrl, kSelect | kAckIrqOn);
    mem_write8(kData, 0x42);
    rt_safe_point();
    EXPECT_EQ(mem_read16(kStat) & 0x280, 0x280u);
    EXPECT_EQ(irq_read(kIStat) & 0x80, 0x80u);
    // Bit 4 clears the flag; bit 6 clears acknowledge and received byte too.
    mem_write16(kCtrl, kSelect | kAckIrqOn | 0x10);
    EXPECT_EQ(mem_read16(kStat) & 0x287, 0x87u);
    mem_write16(kCtrl, kSelect | kAckIrqOn | 0x40);
    EXPECT_EQ(mem_read16(kStat), 0x05u);
    EXPECT_EQ(mem_read16(kCtrl), kSelect | kAckIrqOn);  // bits 4 and 6 are not kept
    // A reset also drops an acknowledge still on its way.
    mem_write8(kData, 0x00);
    mem_write16(kCtrl, kSelect | 0x40);
    rt_safe_point();
    EXPECT_EQ(mem_read16(kStat) & kStatAck, 0u);
}

TEST_F(PortTest, TheAcknowledgeIsAPulseThatDropsAStepAfterTheGameSawIt) {
    // /ACK drops again about 100 cycles after the pad pulled it: a driver waits
    // for bit 7 to drop before its next byte. Time moves by steps, so the bit
    // shows until the game has read the status, and drops at the next step;
    // the interrupt flag and line 7 stay.
    report(0, 1, 0);
    mem_write16(kCtrl, kSelect | kAckIrqOn);
    mem_write8(kData, 0x01);
    rt_safe_point();
    EXPECT_EQ(mem_read16(kStat) & 0x282, 0x282u);
    rt_safe_point();
    EXPECT_EQ(mem_read16(kStat) & 0x282, 0x202u) << "seen, then dropped";
    EXPECT_EQ(irq_read(kIStat) & 0x80, 0x80u);
    // Steps that pass before the game looks (inside its interrupt handlers, say)
    // leave it up.
    mem_write8(kData, 0x42);
    for (int i = 0; i < 3; ++i) rt_safe_point();
    EXPECT_EQ(mem_read16(kStat) & kStatAck, kStatAck);
    EXPECT_EQ(mem_read16(kStat) & kStatAck, kStatAck) << "reads alone do not drop it";
    rt_safe_point();
    EXPECT_EQ(mem_read16(kStat) & kStatAck, 0u);
    // The next byte's acknowledge rises again.
    mem_write8(kData, 0x00);
    rt_safe_point();
    EXPECT_EQ(mem_read16(kStat) & kStatAck, kStatAck);
}

// The device behind the port counts bytes within a selection. The answers to 0x42 show where that
// count stands: 0x41 with an acknowledge after a selecting 0x01, 0xFF without one when 0x42 comes
// first.
TEST_F(PortTest, SelectionRestartsWhenSelectDropsOrTheSlotChanges) {
    report(0, 1, 0);
    report(1, 1, 0);
    // Without the select bit: 0xFF, no acknowledge, the step stays.
    mem_write16(kCtrl, 0);
    EXPECT_EQ(send(0x01), (Answer{0xFF, false}));
    mem_write16(kCtrl, kSelect);
    EXPECT_EQ(send(0x01), (Answer{0xFF, true}));
    EXPECT_EQ(send(0x42), (Answer{0x41, true}));
    // Select dropped and set again: device selection first.
    mem_write16(kCtrl, 0);
    mem_write16(kCtrl, kSelect);
    EXPECT_EQ(send(0x42), (Answer{0xFF, false}));
    mem_write16(kCtrl, kSelect | kSecondSlot);  // another slot: another selection
    // Select stayed set across the slot change, so the change alone has to restart the selection
    // for 0x01 to be accepted as a first byte.
    EXPECT_EQ(send(0x01), (Answer{0xFF, true}));
    mem_write16(kCtrl, kSelect | kSecondSlot | kAckIrqOn);  // same slot: the selection goes on
    // If any control write restarted the selection, 0x42 would count as a first byte here and
    // answer 0xFF without an acknowledge.
    EXPECT_EQ(send(0x42), (Answer{0x41, true}));
}

// Covers how the registers behave at different widths. Mode and control share one 32-bit word, so
// 0x0002000D stores 0x000D as mode and 0x0002, the select bit, as control.
TEST_F(PortTest, RegistersReadBackAndWideReadsOfDataSetTheHighBits) {
    mem_write16(kBaud, 0x0088);
    EXPECT_EQ(mem_read16(kBaud), 0x88u);
    mem_write32(kMode, 0x0002000D);  // mode, and control in the high half
    EXPECT_EQ(mem_read16(kMode), 0x000Du);
    EXPECT_EQ(mem_read16(kCtrl), 0x0002u);
    EXPECT_EQ(mem_read32(kMode), 0x0002000Du);
    mem_write16(kMode, 0x004E);  // a 16-bit write leaves control alone
    EXPECT_EQ(mem_read32(kMode), 0x0002004Eu);
    mem_write8(kData, 0x01);  // nothing connected
    EXPECT_EQ(mem_read16(kData), 0xFFFFu);
    EXPECT_EQ(mem_read32(kData), 0xFFFFFFFFu);
    // The 0x88 held at kBaud does not appear in the high half of this wide read, unlike control in
    // the one at kMode.
    EXPECT_EQ(mem_read32(0x1F80104C), 0u);
    mem_write32(kStat, 0xFFFFFFFF);  // ignored
    // Bit 1 is masked out because it depends on whether a received byte is waiting, which is not
    // what this line checks.
    EXPECT_EQ(mem_read32(kStat) & ~0x2u, 0x05u);
}

// ---------------------------------------------------------------------------
// Memory cards.

using test_common::kCardImageBytes;

// The expected image comes from the test model and not from a file the runtime wrote, so the two
// can be compared.
std::vector<uint8_t> fresh_card() { return test_common::fresh_card_image(); }

// One read command taken apart: all 140 answers, with the 128 data bytes, the checksum and the end
// byte cut out of them.
struct ReadBack {
    std::vector<Answer> all;
    std::vector<uint8_t> data;
    uint8_t checksum, end;
};

ReadBack read_frame(int slot, uint16_t frame) {
    // The frame number goes out high byte first. The zeros added up to 140 bytes carry no request;
    // they give the card the turns it needs for 4 header bytes, 128 data bytes, the checksum and
    // the end byte. Data therefore starts at answer 10, the checksum is answer 138 and the end
    // byte 139.
    std::vector<uint8_t> bytes = {0x81, 'R', 0, 0, static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame)};
    bytes.resize(6 + 4 + 128 + 2, 0);
    ReadBack r;
    r.all = transfer(slot, bytes);
    r.data = rx_of(r.all, 10, 128);
    r.checksum = r.all[138].rx;
    r.end = r.all[139].rx;
    return r;
}

// XOR of both bytes of the frame number and the data. Frame 0x0123 starts from 0x01 ^ 0x23 = 0x22,
// so data sent under the wrong frame number usually fails the check as well.
uint8_t checksum_of(uint16_t frame, const std::vector<uint8_t>& data) {
    uint8_t x = static_cast<uint8_t>((frame >> 8) ^ (frame & 0xFF));
    for (uint8_t b : data) x ^= b;
    return x;
}

// A write; the answers in full (the end byte is the last).
std::vector<Answer> write_frame(int slot, uint16_t frame, const std::vector<uint8_t>& data, int checksum = -1) {
    // A negative checksum means the correct one is computed; any other value is sent as given,
    // which lets a test spoil it. The message is 6 + 128 + 1 + 3 = 138 bytes, and the three zeros
    // at the end fetch 0x5C, 0x5D and the result.
    std::vector<uint8_t> bytes = {0x81, 'W', 0, 0, static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(checksum < 0 ? checksum_of(frame, data) : static_cast<uint8_t>(checksum));
    bytes.insert(bytes.end(), {0, 0, 0});
    return transfer(slot, bytes);
}

// Steps of 7 modulo 256 do not repeat within 128 bytes, so a shifted or doubled byte shows up.
// Seed 0x31 gives 0x31, 0x38, 0x3F and so on.
std::vector<uint8_t> pattern(uint8_t seed) {
    std::vector<uint8_t> d(128);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed + i * 7);
    return d;
}

// Adds a directory of its own to each test, so that card files of different tests do not meet.
class CardTest : public PortTest {
protected:
    test_common::ScratchDir dir_{"kelvarin-cards-"};
    fs::path at(const char* name) const { return dir_ / name; }
};

TEST_F(CardTest, MissingFileIsCreatedFreshAndIdentifiesAndReadsAsTheLayoutSays) {
    const fs::path card = at("card1.mcd");
    ASSERT_EQ(rt_memcard_attach(0, card.c_str()), 0);
    EXPECT_EQ(test_common::read_bytes(card), fresh_card());
    // Nothing of the temporary file is left beside it.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);

    EXPECT_EQ(transfer(0, {0x81, 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0}), (std::vector<Answer>{{0xFF, true},
                                                                                        {0x08, true},
                                                                                        {0x5A, true},
                                                                                        {0x5D, true},
                                                                                        {0x5C, true},
                                                                                        {0x5D, true},
                                                                                        {0x04, true},
                                                                                        {0x00, true},
                                                                                        {0x00, true},
                                                                                        {0x80, false},
                                                                                        {0xFF, false}}));
    const std::vector<uint8_t> fresh = fresh_card();
    const ReadBack r = read_frame(0, 0);
    EXPECT_EQ(rx_of(r.all, 0, 10), (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00}));
    EXPECT_EQ(r.data, std::vector<uint8_t>(fresh.begin(), fresh.begin() + 128));
    EXPECT_EQ(r.checksum, 0x00);
    EXPECT_EQ(r.end, 'G');
    for (size_t i = 0; i < 139; ++i) EXPECT_TRUE(r.all[i].ack) << i;
    EXPECT_FALSE(r.all[139].ack);
    // Frame 1 (a free directory frame) through its checksum.
    const ReadBack one = read_frame(0, 1);
    EXPECT_EQ(one.data[0], 0xA0);
    EXPECT_EQ(one.checksum, checksum_of(1, one.data));
    // A command the card does not know: its flag, unacknowledged.
    EXPECT_EQ(transfer(0, {0x81, 'X', 0}), (std::vector<Answer>{{0xFF, true}, {0x08, false}, {0xFF, false}}));
    // Slot 2 has no card; the pad's select byte does not reach the card.
    EXPECT_EQ(transfer(1, {0x81, 'S'}), (std::vector<Answer>{{0xFF, false}, {0xFF, false}}));
    EXPECT_EQ(transfer(0, {0x01, 'S'}), (std::vector<Answer>{{0xFF, false}, {0xFF, false}}));
}

// Follows one write from the echoed bytes to the file and back. The flag in answer 1 starts as
// 0x08, turns to 0x00 after a good write and is 0x08 again once the card has been reinserted.
TEST_F(CardTest, GoodWriteChangesExactlyItsFrameAndClearsTheFlag) {
    const fs::path card = at("card.mcd");
    ASSERT_EQ(rt_memcard_attach(1, card.c_str()), 0);
    const std::vector<uint8_t> before = test_common::read_bytes(card);
    const std::vector<uint8_t> data = pattern(0x31);
    // The two bytes of 0x0123 differ, so a card that swapped them would write another frame or
    // refuse the number.
    const std::vector<Answer> a = write_frame(1, 0x0123, data);
    ASSERT_EQ(a.size(), 138u);
    // Echoes: the frame's MSB after its LSB was sent, then each byte one step late.
    EXPECT_EQ(rx_of(a, 0, 6), (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x01}));
    EXPECT_EQ(a[6].rx, 0x23);
    // Each answer repeats the byte sent one step earlier: a[6] is the low byte of the frame
    // number, a[7] is data[0], and data[127] comes back at a[134] while the checksum is being
    // sent.
    for (size_t i = 1; i < 128; ++i) EXPECT_EQ(a[6 + i].rx, data[i - 1]) << i;
    EXPECT_EQ(rx_of(a, 134), (std::vector<uint8_t>{data[127], 0x5C, 0x5D, 'G'}));
    for (size_t i = 0; i < 137; ++i) EXPECT_TRUE(a[i].ack) << i;
    EXPECT_FALSE(a[137].ack);
    // Through to the file at once, nothing else changed.
    std::vector<uint8_t> want = before;
    // Frame 0x123 is 291, so the change starts at byte 291 * 128 = 37248. The rest of the expected
    // image stays as it was before.
    std::copy(data.begin(), data.end(), want.begin() + 0x123 * 128);
    EXPECT_EQ(test_common::read_bytes(card), want);
    const ReadBack r = read_frame(1, 0x123);
    EXPECT_EQ(r.all[1].rx, 0x00);  // the flag
    EXPECT_EQ(r.data, data);
    EXPECT_EQ(r.checksum, checksum_of(0x123, data));
    // The next insertion reads it back from the file, with the flag set again.
    ASSERT_EQ(rt_memcard_attach(1, nullptr), 0);
    EXPECT_EQ(transfer(1, {0x81, 'S'}), (std::vector<Answer>{{0xFF, false}, {0xFF, false}}));
    ASSERT_EQ(rt_memcard_attach(1, card.c_str()), 0);
    const ReadBack again = read_frame(1, 0x123);
    EXPECT_EQ(again.all[1].rx, 0x08);
    EXPECT_EQ(again.data, data);
}

// The three ways a command can end: 'G' for good, 'N' for a bad checksum and 0xFF for a frame
// number outside the card.
TEST_F(CardTest, BadChecksumAndFramesPastTheCardWriteNothing) {
    const fs::path card = at("card.mcd");
    ASSERT_EQ(rt_memcard_attach(0, card.c_str()), 0);
    const std::vector<uint8_t> before = test_common::read_bytes(card);
    const std::vector<uint8_t> data = pattern(0x77);
    // Flipping one bit guarantees a checksum that differs from the right one.
    const std::vector<Answer> bad = write_frame(0, 40, data, checksum_of(40, data) ^ 1);
    EXPECT_EQ(bad.back(), (Answer{'N', false}));
    // A card has 131072 / 128 = 1024 frames, numbered 0 to 1023, so 1024 is the first one outside.
    // Its checksum is correct, so the number alone causes the refusal.
    const std::vector<Answer> past = write_frame(0, 1024, data);
    EXPECT_EQ(past.back(), (Answer{0xFF, false}));
    EXPECT_EQ(test_common::read_bytes(card), before);
    const ReadBack r = read_frame(0, 40);
    EXPECT_EQ(r.all[1].rx, 0x08);  // still unwritten
    EXPECT_EQ(r.data, std::vector<uint8_t>(128, 0));
    // Reading past the card: frame 0's bytes, and 0xFF at the end.
    const ReadBack far = read_frame(0, 0x0400);
    EXPECT_EQ(far.data, std::vector<uint8_t>(before.begin(), before.begin() + 128));
    EXPECT_EQ(far.end, 0xFF);
}

TEST_F(CardTest, ExistingFilesOfTheWrongSizeAreLeftAsTheyAre) {
    std::vector<uint8_t> big(200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    test_common::write_file(at("big.mcd"), big);
    test_common::write_file(at("short.mcd"), std::vector<uint8_t>(1000, 0x5A));
    test_common::write_file(at("empty.mcd"), std::string());

    const ChildResult r = run_capturing_output([&] {
        const int first = rt_memcard_attach(0, at("short.mcd").c_str());
        std::printf("%d %d", first, rt_memcard_attach(1, at("empty.mcd").c_str()));
    });
    EXPECT_EQ(r.out, "-1 -1");
    EXPECT_EQ(r.err, "[kelvarin] memory card " + at("short.mcd").string() +
                         " holds 1000 bytes, not 131072; left as it is\n[kelvarin] memory card " +
                         at("empty.mcd").string() + " holds 0 bytes, not 131072; left as it is\n");
    EXPECT_EQ(test_common::read_bytes(at("short.mcd")), std::vector<uint8_t>(1000, 0x5A));
    EXPECT_EQ(fs::file_size(at("empty.mcd")), 0u);

    // A longer file: its first 131072 bytes are the card; it keeps its length.
    ASSERT_EQ(rt_memcard_attach(0, at("big.mcd").c_str()), 0);
    EXPECT_EQ(read_frame(0, 1023).data, std::vector<uint8_t>(big.begin() + 1023 * 128, big.begin() + kCardImageBytes));
    const std::vector<uint8_t> data = pattern(3);
    EXPECT_EQ(write_frame(0, 1023, data).back().rx, 'G');
    std::copy(data.begin(), data.end(), big.begin() + 1023 * 128);
    EXPECT_EQ(test_common::read_bytes(at("big.mcd")), big);
}

// Each refusal in a process of its own, for its message.
ChildResult attach_in_child(const std::function<void()>& before, int slot, const fs::path& path) {
    return run_in_child(
        [&] {
            console_fresh();
            before();
            std::printf("%d", rt_memcard_attach(slot, path.c_str()));
        },
        {20, {}});
}

// Two groups of refusals: paths that are no regular file, cannot be created or are already in the
// other slot, each in its own child, and then a card locked by a separate process that stays alive
// meanwhile.
TEST_F(CardTest, PathsThatAreNoCardOfTheirOwnAreRefusedWithAMessage) {
    ASSERT_EQ(mkfifo(at("fifo.mcd").c_str(), 0600), 0);
    fs::create_directories(at("folder.mcd"));
    const fs::path shared = at("shared.mcd");
    test_common::write_file(shared, fresh_card());
    // A second name for the same file. Comparing paths would miss it, so the refusal has to rest
    // on the identity of the file.
    fs::create_hard_link(shared, at("same-inode.mcd"));
    const fs::path held = at("held.mcd");
    test_common::write_file(held, fresh_card());

    struct Case {
        const char* what;
        std::function<void()> before;
        fs::path path;
        std::string err;
    };
    const std::string p = dir_.path().string();
    const Case cases[] = {
        {"fifo", [] {}, at("fifo.mcd"), "[kelvarin] memory card " + p + "/fifo.mcd is not a regular file\n"},
        {"folder", [] {}, at("folder.mcd"), "[kelvarin] memory card " + p + "/folder.mcd is not a regular file\n"},
        {"device", [] {}, "/dev/zero", "[kelvarin] memory card /dev/zero is not a regular file\n"},
        {"same file", [&] { rt_memcard_attach(0, shared.c_str()); }, shared,
         "[kelvarin] memory card " + p + "/shared.mcd is already in the other slot\n"},
        {"same file by another name", [&] { rt_memcard_attach(0, shared.c_str()); }, at("same-inode.mcd"),
         "[kelvarin] memory card " + p + "/same-inode.mcd is already in the other slot\n"},
        {"folder missing", [] {}, at("no/such/folder/card.mcd"),
         "[kelvarin] cannot create the memory card " + p + "/no/such/folder/card.mcd\n"},
    };
    // The attach under test uses slot 1, since before() puts the shared card into slot 0 where a
    // case needs that.
    for (const Case& c : cases) {
        const ChildResult r = attach_in_child(c.before, 1, c.path);
        // Opening a FIFO can block until its other end is opened, so an attach that hangs has to
        // count as a failure too.
        EXPECT_TRUE(r.exited && !r.timed_out) << c.what;
        EXPECT_EQ(r.out, "-1") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
    EXPECT_EQ(test_common::read_bytes(shared), fresh_card());

    // Held by another running game (another process with the file locked),
    // then free again once that game has ended.
    int ready[2];
    // ready carries one byte from the holder, its attach result. done carries no data: closing its
    // write end tells the holder to finish.
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        // Needed for the holder to end at all: with its own copy of the write end open, read() on
        // done would never see the end of the pipe.
        close(done[1]);
        mem_reset();
        const int rc = rt_memcard_attach(0, held.c_str());
        const char c = rc == 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        char x;
        // Blocks, with the card still attached, until the parent closes its end of the pipe.
        while (read(done[0], &x, 1) > 0) {
        }
        // _exit() leaves without running the exit handlers and stream flushes that the child
        // copied from the test process.
        _exit(0);
    }
    // Without this, a holder that died before writing would leave the read below blocked, because
    // the parent itself would keep the pipe open.
    close(ready[1]);
    close(done[0]);
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    EXPECT_EQ(got, 'y');
    const ChildResult r = attach_in_child([] {}, 0, held);
    EXPECT_EQ(r.out, "-1");
    EXPECT_EQ(r.err, "[kelvarin] memory card " + p + "/held.mcd is in use by another running game\n");
    close(done[1]);
    int st = 0;
    // Waiting makes sure that the holder has ended, and its lock with it, before the next attach
    // is tried.
    waitpid(holder, &st, 0);
    EXPECT_EQ(attach_in_child([] {}, 0, held).out, "0");
    EXPECT_EQ(test_common::read_bytes(held), fresh_card());
    close(ready[0]);
}

// A full disk, made in a private mount namespace: a tmpfs of a few pages.
bool private_tmpfs(const fs::path& at, const char* size) {
    // Fails without the privilege to create a mount namespace; the tests then skip themselves.
    // Call it in a child process, because the new namespace stays with the process that makes it.
    if (unshare(CLONE_NEWNS) != 0) return false;
    // Has to come before the tmpfs mount: where mounts are shared, the new one would otherwise
    // spread to the namespace the child came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string opts = std::string("size=") + size;
    return mount("tmpfs", at.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

// Fills the file system until it refuses another byte.
void fill(const fs::path& file) {
    // A short write still counts as progress, so the loop ends when a write stores nothing more.
    // The file has to be removed to free the space again.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    static const char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    close(fd);
}

// The file system holds 64 KiB and a card needs 128 KiB, so creation must fail partway. The count
// of directory entries includes a leftover temporary file under whatever name.
TEST_F(CardTest, OnAFullDiskAFreshCardIsNotLeftHalfWritten) {
    const fs::path disk = at("disk");
    fs::create_directories(disk);
    const ChildResult r = run_in_child([&] {
        if (!private_tmpfs(disk, "64k")) {
            std::printf("no mount");
            return;
        }
        mem_reset();
        const int rc = rt_memcard_attach(0, (disk / "card.mcd").c_str());
        size_t left = 0;
        for (auto it = fs::directory_iterator(disk); it != fs::directory_iterator(); ++it) ++left;
        std::printf("%d %zu", rc, left);
    });
    if (r.out == "no mount") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(r.out, "-1 0");
    EXPECT_EQ(r.err, "[kelvarin] cannot create the memory card " + (disk / "card.mcd").string() + "\n");
}

// Expected output in order: two writes end in 0xFF, the flag is still 0x08, the frame and the
// whole file are still zeros, and after the filler is gone the write ends in 0x47, which is 'G'.
// Two failures leave one message.
TEST_F(CardTest, AWriteTheFullDiskRefusesIsAFailedWriteLoggedOnce) {
    const fs::path disk = at("disk");
    fs::create_directories(disk);
    const ChildResult r = run_in_child([&] {
        if (!private_tmpfs(disk, "64k")) {
            std::printf("no mount");
            return;
        }
        // A card of holes: every frame written needs a page the disk lacks.
        const fs::path card = disk / "card.mcd";
        const int fd = open(card.c_str(), O_WRONLY | O_CREAT, 0600);
        // ftruncate() sets the full size without using pages, which is how a 128 KiB card fits on
        // a 64 KiB file system and can be attached.
        if (fd < 0 || ftruncate(fd, kCardImageBytes) != 0) return;
        close(fd);
        fill(disk / "filler");
        mem_reset();
        if (rt_memcard_attach(0, card.c_str()) != 0) return;
        const std::vector<uint8_t> data = pattern(9);
        for (int i = 0; i < 2; ++i) std::printf("%02X ", write_frame(0, 5, data).back().rx);
        const ReadBack back = read_frame(0, 5);
        // Reading the frame back as zeros shows that refused data is not kept in memory as if it
        // had been saved.
        std::printf("%02X %d %d|", back.all[1].rx, back.data == std::vector<uint8_t>(128, 0),
                    test_common::read_bytes(card) == std::vector<uint8_t>(kCardImageBytes, 0));
        // Room again: the same save goes through.
        fs::remove(disk / "filler");
        const uint8_t end = write_frame(0, 5, data).back().rx;
        std::printf("%02X %d", end, read_frame(0, 5).data == data);
    });
    if (r.out == "no mount") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(r.out, "FF FF 08 1 1|47 1");
    EXPECT_EQ(r.err, "[kelvarin] cannot write the memory card (frame 5)\n");
}

TEST(CardFileLimit, AFreshCardCutShortByTheFileSizeLimitLeavesNoFile) {
    test_common::ScratchDir dir("kelvarin-cards-");
    const fs::path card = dir / "card.mcd";
    const ChildResult r = run_in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        mem_reset();
        std::printf("%d", rt_memcard_attach(0, card.c_str()));
    });
    EXPECT_EQ(r.out, "-1");
    EXPECT_EQ(r.err, "[kelvarin] cannot create the memory card " + card.string() + "\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Without the limit the card is made, and the run after takes it as it is.
    const ChildResult ok = run_in_child([&] {
        console_fresh();
        std::printf("%d", rt_memcard_attach(0, card.c_str()));
    });
    EXPECT_EQ(ok.out, "0");
    EXPECT_EQ(test_common::read_bytes(card), fresh_card());
}

// ---------------------------------------------------------------------------
// The BIOS pad services.

uint32_t bios_b0(CPUContext& ctx, uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    ctx.r[kRegT1] = fn;
    ctx.r[kRegA0] = a0;
    ctx.r[kRegA1] = a1;
    ctx.r[kRegA2] = a2;
    ctx.r[kRegA3] = a3;
    rt_bios_call(&ctx, 0xB0);
    return ctx.r[kRegV0];
}

void run_to_vblank() {
    // The target is taken once before the loop. Asking for the next blank on each pass would keep
    // moving it ahead of the clock.
    const uint64_t next = clock_next_vblank();
    while (rt_cycles() < next) rt_safe_point();
}

std::vector<uint8_t> bytes_at(uint32_t addr, size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(mem_read8(addr + static_cast<uint32_t>(i)));
    return out;
}

TEST_F(PortTest, BiosPadBuffersFillAtEachVerticalBlankWhileStarted) {
    CPUContext ctx{};
    const uint32_t buf1 = 0x80100000, buf2 = 0x80100010;
    for (uint32_t i = 0; i < 32; ++i) mem_write8(buf1 + i, 0xEE);
    EXPECT_EQ(bios_b0(ctx, 0x12, buf1, 34, buf2, 34), 1u);  // InitPad
    report(0, 1, 0);
    report(1, 0, 0);
    run_to_vblank();
    EXPECT_EQ(bytes_at(buf1, 4), std::vector<uint8_t>(4, 0xEE));  // not started yet
    EXPECT_EQ(bios_b0(ctx, 0x13), 1u);                            // StartPad
    run_to_vblank();
    EXPECT_EQ(bytes_at(buf1, 8), (std::vector<uint8_t>{0x00, 0x41, 0xFF, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(bytes_at(buf2, 4), (std::vector<uint8_t>{0xFF, 0xEE, 0xEE, 0xEE}));
    // Analog: ID 0x73 and the four axis bytes; buttons inverted, low byte first.
    report(1, 1, kPadCross | kPadSelect, {1, 2, 3, 4});
    transfer(1, {0x01, 0x43, 0x00, 0x01});
    transfer(1, {0x01, 0x44, 0x00, 0x01});
    transfer(1, {0x01, 0x43, 0x00, 0x00});
    report(0, 0, 0);  // unplugged: only the first byte changes
    run_to_vblank();
    EXPECT_EQ(bytes_at(buf1, 4), (std::vector<uint8_t>{0xFF, 0x41, 0xFF, 0xFF}));
    EXPECT_EQ(bytes_at(buf2, 8), (std::vector<uint8_t>{0x00, 0x73, 0xFE, 0xBF, 1, 2, 3, 4}));
    EXPECT_EQ(bios_b0(ctx, 0x14), 1u);  // StopPad
    report(1, 1, 0);
    run_to_vblank();
    EXPECT_EQ(bytes_at(buf2, 4), (std::vector<uint8_t>{0x00, 0x73, 0xFE, 0xBF}));
}

TEST_F(PortTest, PadWordComesFromThePadsOrFromThePadInitAddress) {
    CPUContext ctx{};
    EXPECT_EQ(bios_b0(ctx, 0x16), 0xFFFFFFFFu);  // PAD_dr, nothing connected
    report(0, 1, kPadStart);
    report(1, 1, kPadCircle | kPadUp);
    EXPECT_EQ(bios_b0(ctx, 0x16), 0xEFDFF7FFu);
    const uint32_t word = 0x80100100;
    mem_write32(word, 0x12345678);
    EXPECT_EQ(bios_b0(ctx, 0x15, 0x20000001, word), 1u);  // PAD_init
    EXPECT_EQ(bios_b0(ctx, 0x16), 0x12345678u);           // what memory holds until the blank
    run_to_vblank();
    EXPECT_EQ(mem_read32(word), 0xEFDFF7FFu);
    report(1, 0, 0);
    run_to_vblank();
    EXPECT_EQ(bios_b0(ctx, 0x16), 0xFFFFF7FFu);
    ctx.r[kRegV0] = 7;
    EXPECT_EQ(bios_b0(ctx, 0x5B, 3), 0u);  // ChangeClearPad
    // Reset forgets the buffers and the address, not the pads.
    mem_reset();
    mem_write32(word, 0);
    run_to_vblank();
    EXPECT_EQ(mem_read32(word), 0u);
    EXPECT_EQ(bios_b0(ctx, 0x16), 0xFFFFF7FFu);
}

}  // namespace
