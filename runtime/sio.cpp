#include "runtime/sio.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/mips_regs.h"
#include "runtime/clock.h"
#include "runtime/irq_lines.h"
#include "runtime/memcard.h"

namespace {

// Register offsets.
constexpr uint32_t kRegData = 0x0;
constexpr uint32_t kRegStat = 0x4;
constexpr uint32_t kRegMode = 0x8;
constexpr uint32_t kRegCtrl = 0xA;
constexpr uint32_t kRegBaud = 0xE;

// Status bits.
constexpr uint32_t kStatIdle = 0x05;  // ready to send, sending finished
constexpr uint32_t kStatRxFull = 0x02;
constexpr uint32_t kStatAck = 0x80;
constexpr uint32_t kStatIrq = 0x200;

// Control bits.
constexpr uint32_t kCtrlSelect = 1u << 1;
constexpr uint32_t kCtrlAckIrq = 1u << 4;
constexpr uint32_t kCtrlReset = 1u << 6;
constexpr uint32_t kCtrlAckIrqEnable = 1u << 12;
constexpr uint32_t kCtrlSlot = 1u << 13;
constexpr uint32_t kCtrlKept = 0xFFAF;  // bits 4 and 6 act and are not kept

constexpr uint64_t kAckDelay = 1000;
// /ACK is a pulse: the device lets the line go again about 100 cycles after it
// pulled it, and drivers wait for status bit 7 to drop before the next byte.
// Time moves by whole steps, far coarser than the pulse, and a step may pass
// inside an interrupt handler before the game looks: so the bit stays until
// the game has read the status once, and drops at the next step after that.
constexpr uint64_t kAckPulse = 100;
constexpr uint8_t kNoAnswer = 0xFF;

// First byte of a selection: the device addressed.
constexpr uint8_t kSelectPad = 0x01;
constexpr uint8_t kSelectCard = 0x81;
constexpr int32_t kDeviceNone = kSioDeviceNone, kDevicePad = 1, kDeviceCard = 2;

// Pad IDs and commands.
constexpr uint8_t kIdDigital = 0x41;
constexpr uint8_t kIdAnalog = 0x73;
constexpr uint8_t kIdConfig = 0xF3;
constexpr uint8_t kPadReplyStart = 0x5A;
constexpr uint8_t kPadPoll = 0x42;
constexpr uint8_t kPadConfig = 0x43;  // a poll that also enters or leaves configuration mode
constexpr uint8_t kPadSetAnalog = 0x44;
constexpr int kPadModeStep = 3;

// Card commands and answers.
constexpr uint8_t kCardRead = 'R';
constexpr uint8_t kCardIdentify = 'S';
constexpr uint8_t kCardWrite = 'W';
constexpr uint8_t kCardGood = 'G';
constexpr uint8_t kCardBadChecksum = 'N';
constexpr uint8_t kCardBadFrame = 0xFF;
constexpr uint8_t kCardFlagFresh = 0x08;
constexpr uint8_t kCardIdentity[] = {0x5A, 0x5D, 0x5C, 0x5D, 0x04, 0x00, 0x00, 0x80};
// Steps of a frame transfer: read data from 10, write data from 6.
constexpr int kReadData = 10, kReadChecksum = kReadData + kCardFrameBytes;
constexpr int kWriteData = 6, kWriteChecksum = kWriteData + kCardFrameBytes, kWriteEnd = kWriteChecksum + 3;

// A card's file is synced once the game has written nothing for half a second.
constexpr uint64_t kCardSyncDelay = kCyclesPerFrame * 30;

// The BIOS pad buffer of a port.
constexpr uint8_t kBiosPadPresent = 0x00;
constexpr uint8_t kBiosPadAbsent = 0xFF;

bool tracing() { return g_sio.trace; }

unsigned long long now() { return static_cast<unsigned long long>(rt_cycles()); }

int selected_slot() { return (g_sio.port.ctrl & kCtrlSlot) ? 1 : 0; }

// ---------------------------------------------------------------------------
// The pad protocol. Buttons travel inverted, low byte first.

void fill_reply(const uint8_t* bytes, int n) {
    SioPortState& p = g_sio.port;
    std::memcpy(p.reply + 1, bytes, static_cast<size_t>(n));
    p.reply_n = n + 1;
}

void reply_buttons(const PadState& pad, bool with_axes) {
    const uint16_t b = static_cast<uint16_t>(~pad.buttons);
    const uint8_t bytes[6] = {
        static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8), pad.axes[0], pad.axes[1], pad.axes[2], pad.axes[3]};
    fill_reply(bytes, with_axes ? 6 : 2);
}

void reply_config(const PadState& pad, uint8_t cmd) {
    static const uint8_t k46[6] = {0x00, 0x00, 0x01, 0x02, 0x00, 0x0A};
    static const uint8_t k47[6] = {0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
    static const uint8_t k4C[6] = {0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
    static const uint8_t k4D[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t kZero[6] = {};
    switch (cmd) {
    case kPadPoll: reply_buttons(pad, true); return;
    case 0x45: {  // the pad's kind, and whether it is in analog mode
        const uint8_t b[6] = {0x01, 0x02, static_cast<uint8_t>(pad.analog_mode ? 1 : 0), 0x02, 0x01, 0x00};
        fill_reply(b, 6);
        return;
    }
    case 0x46: fill_reply(k46, 6); return;
    case 0x47: fill_reply(k47, 6); return;
    case 0x4C: fill_reply(k4C, 6); return;
    case 0x4D: fill_reply(k4D, 6); return;
    default: fill_reply(kZero, 6); return;
    }
}

// The command byte: the pad's ID, and the reply that follows it.
bool pad_command(PadState& pad, uint8_t cmd, uint8_t* answer) {
    SioPortState& p = g_sio.port;
    p.cmd = cmd;
    std::memset(p.reply, 0, sizeof p.reply);
    p.reply[0] = kPadReplyStart;
    p.reply_n = 0;
    const bool poll = cmd == kPadPoll || cmd == kPadConfig;
    if (pad.config_mode) {
        *answer = kIdConfig;
        reply_config(pad, cmd);
        return true;
    }
    *answer = pad.analog_mode ? kIdAnalog : kIdDigital;
    if (!poll) return false;
    reply_buttons(pad, pad.analog_mode != 0);
    return true;
}

bool pad_byte(PadState& pad, int s, uint8_t tx, uint8_t* answer) {
    SioPortState& p = g_sio.port;
    if (s == 1) return pad_command(pad, tx, answer);
    // Mode changes take the byte the game sends here; they show in the ID from
    // the next selection on.
    if (s == kPadModeStep) {
        if (p.cmd == kPadConfig)
            pad.config_mode = tx == 0x01;
        else if (p.cmd == kPadSetAnalog && pad.config_mode)
            pad.analog_mode = tx == 0x01;
    }
    const int i = s - 2;
    if (i >= p.reply_n) {
        *answer = kNoAnswer;
        return false;
    }
    *answer = p.reply[i];
    // The last reply byte is never acknowledged: that is how the game sees the end.
    return i != p.reply_n - 1;
}

// ---------------------------------------------------------------------------
// The memory-card protocol.

uint8_t sector_msb() { return static_cast<uint8_t>(g_sio.port.sector >> 8); }
uint8_t sector_lsb() { return static_cast<uint8_t>(g_sio.port.sector); }

bool card_identify(int s, uint8_t* answer) {
    const int i = s - 2;
    if (i >= static_cast<int>(sizeof kCardIdentity)) {
        *answer = kNoAnswer;
        return false;
    }
    *answer = kCardIdentity[i];
    return i != static_cast<int>(sizeof kCardIdentity) - 1;
}

// Bytes 2-5 of a read or a write: the card's two ID bytes, then the frame
// number, high byte first. False for any other byte.
bool card_address(int s, uint8_t tx, uint8_t* answer) {
    SioPortState& p = g_sio.port;
    switch (s) {
    case 2: *answer = 0x5A; return true;
    case 3: *answer = 0x5D; return true;
    case 4:
        p.sector = static_cast<uint16_t>(tx << 8);
        *answer = 0x00;
        return true;
    case 5:
        p.sector = static_cast<uint16_t>(p.sector | tx);
        *answer = sector_msb();
        return true;
    default: return false;
    }
}

bool card_read(const SioCard& card, int s, uint8_t tx, uint8_t* answer) {
    SioPortState& p = g_sio.port;
    if (card_address(s, tx, answer)) return true;
    switch (s) {
    case 6: *answer = 0x5C; return true;
    case 7: *answer = 0x5D; return true;
    case 8: *answer = sector_msb(); return true;
    case 9:
        *answer = sector_lsb();
        p.sum = sector_msb() ^ sector_lsb();
        return true;
    default: break;
    }
    const bool in_range = p.sector < kCardFrames;
    if (s < kReadChecksum) {
        const uint32_t frame = in_range ? p.sector : 0;
        const uint8_t b = card.image[frame * kCardFrameBytes + static_cast<uint32_t>(s - kReadData)];
        p.sum ^= b;
        *answer = b;
        return true;
    }
    if (s == kReadChecksum) {
        *answer = p.sum;
        return true;
    }
    *answer = in_range ? kCardGood : kCardBadFrame;
    return false;
}

// The end of a write: the frame reaches the image and the file, or neither.
uint8_t finish_write(int slot) {
    SioPortState& p = g_sio.port;
    SioCard& card = g_sio.cards[slot];
    if (p.sector >= kCardFrames) return kCardBadFrame;
    if (!p.prev) return kCardBadChecksum;
    uint8_t* frame = card.image.get() + size_t{p.sector} * kCardFrameBytes;
    // A save the file did not take must not look saved: the game hears of the
    // failure and can say so, instead of losing the save at the next start.
    if (memcard_write_frame(&card.file, p.sector, p.buf, frame) != 0) {
        rt_log_once("cannot write the memory card (frame %u)", p.sector);
        return kCardBadFrame;
    }
    std::memcpy(frame, p.buf, kCardFrameBytes);
    card.flag = 0x00;
    card.sync_due = rt_cycles() + kCardSyncDelay;
    return kCardGood;
}

bool card_write(int slot, int s, uint8_t tx, uint8_t* answer) {
    SioPortState& p = g_sio.port;
    if (card_address(s, tx, answer)) {
        if (s == 5) {
            p.sum = sector_msb() ^ tx;
            p.prev = tx;
        }
        return true;
    }
    if (s < kWriteChecksum) {
        p.buf[s - kWriteData] = tx;
        p.sum ^= tx;
        *answer = p.prev;
        p.prev = tx;
        return true;
    }
    if (s == kWriteChecksum) {
        *answer = p.prev;
        p.prev = tx == p.sum;
        return true;
    }
    if (s == kWriteChecksum + 1) {
        *answer = 0x5C;
        return true;
    }
    if (s == kWriteChecksum + 2) {
        *answer = 0x5D;
        return true;
    }
    if (s == kWriteEnd) p.end = finish_write(slot);
    *answer = p.end;
    return false;
}

bool card_byte(int slot, int s, uint8_t tx, uint8_t* answer) {
    SioPortState& p = g_sio.port;
    const SioCard& card = g_sio.cards[slot];
    if (!card.image) {
        *answer = kNoAnswer;
        return false;
    }
    if (s == 1) {
        p.cmd = tx;
        *answer = card.flag;
        return tx == kCardRead || tx == kCardIdentify || tx == kCardWrite;
    }
    switch (p.cmd) {
    case kCardIdentify: return card_identify(s, answer);
    case kCardRead: return card_read(card, s, tx, answer);
    case kCardWrite: return card_write(slot, s, tx, answer);
    default:
        // Any other command was not acknowledged, so a game stops there.
        *answer = kNoAnswer;
        return false;
    }
}

// ---------------------------------------------------------------------------
// Registers.

void control_write(uint32_t v) {
    SioPortState& p = g_sio.port;
    if (v & kCtrlReset) p.stat_ack = p.stat_irq = p.ack_pending = p.rx_full = 0;
    if (v & kCtrlAckIrq) p.stat_irq = 0;
    if (tracing()) std::printf("[pad] c%llu ctrl %04X\n", now(), v);
    // A new selection starts with the next byte.
    if (!(v & kCtrlSelect) || ((v ^ p.ctrl) & kCtrlSlot)) p.step = 0;
    p.ctrl = static_cast<uint16_t>(v & kCtrlKept);
}

void exchange(uint8_t tx) {
    SioPortState& p = g_sio.port;
    p.stat_ack = 0;
    const bool selected = (p.ctrl & kCtrlSelect) != 0;
    const int slot = selected_slot();
    const int s = p.step;
    uint8_t answer = kNoAnswer;
    bool ack = false;
    if (selected) {
        if (p.step < INT32_MAX) ++p.step;
        if (s == 0) {
            p.device = kDeviceNone;
            if (tx == kSelectPad && g_sio.pads[slot].connected) {
                p.device = kDevicePad;
                ack = true;
            } else if (tx == kSelectCard && g_sio.cards[slot].image) {
                p.device = kDeviceCard;
                ack = true;
            }
        } else if (p.device == kDevicePad) {
            ack = pad_byte(g_sio.pads[slot], s, tx, &answer);
        } else if (p.device == kDeviceCard) {
            ack = card_byte(slot, s, tx, &answer);
        }
    }
    p.rx = answer;
    p.rx_full = 1;
    if (tracing())
        std::printf("[pad] c%llu port %d sel %d step %d tx %02X rx %02X ack %d\n", now(), slot, selected ? 1 : 0, s, tx,
                    answer, ack ? 1 : 0);
    if (ack) {
        p.ack_pending = 1;
        p.ack_due = rt_cycles() + kAckDelay;
    }
}

// ---------------------------------------------------------------------------
// Cards.

// Saves reach the file at once; a failing sync means they may not reach the disk.
const char* const kSyncFailed = "cannot save the memory card of slot %u to disk";

void sync_card(int slot) {
    SioCard& card = g_sio.cards[slot];
    if (memcard_sync(&card.file) != 0) rt_log_once(kSyncFailed, static_cast<uint32_t>(slot + 1));
}

void release_card(int slot) {
    SioCard& card = g_sio.cards[slot];
    if (memcard_close(&card.file) != 0) rt_log_once(kSyncFailed, static_cast<uint32_t>(slot + 1));
    card = SioCard{};
}

// The pad half-word of the BIOS services: the inverted buttons with their
// bytes swapped, 0xFFFF for no pad.
uint32_t pad_half(const PadState& pad) {
    if (!pad.connected) return 0xFFFF;
    const uint32_t b = static_cast<uint16_t>(~pad.buttons);
    return ((b & 0xFF) << 8) | (b >> 8);
}

uint32_t pad_word() { return pad_half(g_sio.pads[0]) | pad_half(g_sio.pads[1]) << 16; }

void write_bios_buffer(uint32_t at, const PadState& pad) {
    if (!pad.connected) {
        mem_write8(at, kBiosPadAbsent);
        return;
    }
    const uint16_t b = static_cast<uint16_t>(~pad.buttons);
    mem_write8(at, kBiosPadPresent);
    mem_write8(at + 1, pad.analog_mode ? kIdAnalog : kIdDigital);
    mem_write8(at + 2, static_cast<uint8_t>(b));
    mem_write8(at + 3, static_cast<uint8_t>(b >> 8));
    if (pad.analog_mode)
        for (uint32_t i = 0; i < 4; ++i) mem_write8(at + 4 + i, pad.axes[i]);
}

}  // namespace

void rt_set_pad(int slot, const PadReport* report) {
    if (slot != 0 && slot != 1) return;
    PadState& pad = g_sio.pads[slot];
    pad.connected = report->connected;
    pad.buttons = report->buttons;
    std::memcpy(pad.axes, report->axes, sizeof pad.axes);
    pad.reserved = report->reserved;
    // An unplugged pad comes back digital.
    if (!report->connected) pad.analog_mode = pad.config_mode = 0;
}

int rt_memcard_attach(int slot, const char* path) {
    if (slot != 0 && slot != 1) return -1;
    release_card(slot);
    if (!path) return 0;
    SioCard& card = g_sio.cards[slot];
    card.image.reset(new (std::nothrow) uint8_t[kCardBytes]);
    if (!card.image) return -1;
    card.flag = kCardFlagFresh;
    if (memcard_open(path, card.image.get(), &card.file, &g_sio.cards[slot ^ 1].file) != 0) {
        card = SioCard{};
        return -1;
    }
    // Once per process, whichever console the cards are in by then.
    static bool sync_at_exit = false;
    if (!sync_at_exit) {
        sync_at_exit = true;
        std::atexit(sio_sync_cards);
    }
    return 0;
}

void sio_release_cards() {
    for (int slot = 0; slot < 2; ++slot) release_card(slot);
}

void sio_sync_cards() {
    for (int slot = 0; slot < 2; ++slot) sync_card(slot);
}

void sio_sync_cards_at_once() {
    for (const SioCard& card : g_sio.cards) memcard_sync_at_once(&card.file);
}

void sio_set_trace(bool on) { g_sio.trace = on; }

void sio_reset() { g_sio.port = SioPortState{}; }

void sio_update() {
    SioPortState& p = g_sio.port;
    if (p.stat_ack && p.ack_seen && rt_cycles() >= p.ack_drop) p.stat_ack = 0;
    if (p.ack_pending && rt_cycles() >= p.ack_due) {
        p.ack_pending = 0;
        p.stat_ack = 1;
        p.ack_seen = 0;
        p.ack_drop = rt_cycles() + kAckPulse;
        if (p.ctrl & kCtrlAckIrqEnable) {
            p.stat_irq = 1;
            irq_line_raise(kIrqSio);  // traced where the line meets the controller
        }
    }
    for (int slot = 0; slot < 2; ++slot) {
        const SioCard& card = g_sio.cards[slot];
        if (card.file.dirty && rt_cycles() >= card.sync_due) sync_card(slot);
    }
}

uint32_t sio_read(uint32_t address, int width) {
    SioPortState& p = g_sio.port;
    const uint32_t offset = address & 0xF;
    uint32_t v = 0;
    switch (offset) {
    case kRegData:
        v = p.rx;
        p.rx_full = 0;
        if (width > 1) v |= 0xFFFFFF00;
        break;
    case kRegStat:
        v = kStatIdle | (p.rx_full ? kStatRxFull : 0) | (p.stat_ack ? kStatAck : 0) | (p.stat_irq ? kStatIrq : 0);
        if (p.stat_ack) p.ack_seen = 1;
        break;
    case kRegMode: v = p.mode | uint32_t{p.ctrl} << 16; break;
    case kRegCtrl: v = p.ctrl; break;
    case kRegBaud: v = p.baud; break;
    default: break;
    }
    if (tracing() && (static_cast<int32_t>(offset) != p.traced_offset || v != p.traced_value)) {
        std::printf("[pad] c%llu read %X = %X\n", now(), offset, v);
        p.traced_offset = static_cast<int32_t>(offset);
        p.traced_value = v;
    }
    return v;
}

void sio_write(uint32_t address, uint32_t value, int width) {
    SioPortState& p = g_sio.port;
    switch (address & 0xF) {
    case kRegData: exchange(static_cast<uint8_t>(value)); break;
    case kRegMode:
        p.mode = static_cast<uint16_t>(value);
        if (width == 4) control_write(value >> 16);
        break;
    case kRegCtrl: control_write(value & 0xFFFF); break;
    case kRegBaud: p.baud = static_cast<uint16_t>(value); break;
    default: break;
    }
}

void sio_vblank() {
    const SioPortState& p = g_sio.port;
    if (p.old_dest) mem_write32(p.old_dest, pad_word());
    if (!p.bios_active) return;
    for (int port = 0; port < 2; ++port)
        if (p.bios_buf[port]) write_bios_buffer(p.bios_buf[port], g_sio.pads[port]);
}

int sio_bios_b0(CPUContext* ctx, uint32_t fn) {
    SioPortState& p = g_sio.port;
    uint32_t* r = ctx->r;
    switch (fn) {
    case 0x12:  // InitPad: the sizes are not looked at
        p.bios_buf[0] = r[kRegA0];
        p.bios_buf[1] = r[kRegA2];
        r[kRegV0] = 1;
        return 1;
    case 0x13:  // StartPad
        p.bios_active = 1;
        r[kRegV0] = 1;
        return 1;
    case 0x14:  // StopPad
        p.bios_active = 0;
        r[kRegV0] = 1;
        return 1;
    case 0x15:  // PAD_init: the type is not looked at
        p.old_dest = r[kRegA1];
        r[kRegV0] = 1;
        return 1;
    case 0x16:  // PAD_dr
        r[kRegV0] = p.old_dest ? mem_read32(p.old_dest) : pad_word();
        return 1;
    case 0x5B:  // ChangeClearPad
        r[kRegV0] = 0;
        return 1;
    default: return 0;
    }
}
