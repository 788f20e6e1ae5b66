/*
 * Mixes sound one stereo frame at a time against the cycle clock, and serves the register and DMA
 * accesses that steer it. spu_update calls mix_frame for every frame that has come due; the
 * voices, the CD input and the reverb are summed there and the result goes into a ring that
 * rt_audio_read drains. Register writes change g_spu directly and are heard from the next mixed
 * frame on, so frames already due must be mixed before a write if they are to use the old values.
 * FIFO and DMA transfers share one running address, g_spu.xfer_addr, so their order decides where
 * data lands.
 */
#include "runtime/spu.h"

#include <algorithm>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/spu_reverb.h"

namespace {

constexpr uint32_t kRamMask = kSpuRamMask;
// Keeps the offset inside the register block and drops bit 0, so an odd address reaches the
// halfword that holds it: 0x1F801DAB gives 0x1AA, which is kSpucnt.
constexpr uint32_t kRegMask = 0x3FE;

// The output ring of stereo frames.
constexpr uint32_t kOutFrames = kSpuOutFrames;
// Wrapping by mask works only while kOutFrames is a power of two.
constexpr uint32_t kOutMask = kOutFrames - 1;

// Voice registers, 16 bytes per voice from offset 0.
constexpr uint32_t kVoiceRegsEnd = 0x180;
constexpr uint32_t kVolLeft = 0x0, kVolRight = 0x2, kPitch = 0x4, kStartAddr = 0x6, kAdsr1 = 0x8, kAdsr2 = 0xA,
                   kLevel = 0xC, kRepeatAddr = 0xE;

// Global registers.
constexpr uint32_t kMainVolL = 0x180, kMainVolR = 0x182, kRevOutL = 0x184, kRevOutR = 0x186;
constexpr uint32_t kKeyOnLow = 0x188, kKeyOnHigh = 0x18A, kKeyOffLow = 0x18C, kKeyOffHigh = 0x18E;
constexpr uint32_t kPmonLow = 0x190, kPmonHigh = 0x192, kNonLow = 0x194, kNonHigh = 0x196;
constexpr uint32_t kEonLow = 0x198, kEonHigh = 0x19A, kEndxLow = 0x19C, kEndxHigh = 0x19E;
constexpr uint32_t kReverbBase = 0x1A2, kIrqAddr = 0x1A4, kXferAddr = 0x1A6, kFifoPort = 0x1A8;
constexpr uint32_t kSpucnt = 0x1AA, kXferCtrl = 0x1AC, kSpustat = 0x1AE;
constexpr uint32_t kCdVolL = 0x1B0, kCdVolR = 0x1B2, kExtVolL = 0x1B4, kExtVolR = 0x1B6;
constexpr uint32_t kReverbRegs = 0x1C0, kReverbRegsEnd = 0x200;
constexpr uint32_t kCurrentVols = 0x200, kCurrentVolsEnd = 0x260;

constexpr uint32_t kTransferManual = 1, kTransferDmaWrite = 2, kTransferDmaRead = 3;

// SPUSTAT bits beyond SPUCNT's 0-5.
constexpr uint16_t kStatIrq = 1u << 6;
constexpr uint16_t kStatDmaWrite = 0x180;
// Both DMA directions set bit 7; bit 8 marks a write and bit 9 a read.
constexpr uint16_t kStatDmaRead = 0x280;
constexpr uint16_t kStatCaptureSecondHalf = 1u << 11;

// Capture buffers at the start of sound RAM, 512 halfwords each: the CD
// input's left and right here, voices 1 and 3 theirs (spu_voice.cpp).
constexpr uint32_t kCaptureCdRight = 0x400;
// Counts halfwords, not bytes, so users double the index: the last one, 0x1FF, is byte 0x3FE, just
// below kCaptureCdRight.
constexpr uint32_t kCaptureMask = 0x1FF;

constexpr int kFifoSize = kSpuFifoSize;

// Bit 0 stands for voice first. The loop ends as soon as no set bits remain, and never passes the
// last voice: bits 0x05 with first 16 act on voices 16 and 18.
void keys(uint32_t bits, int first, void (*action)(int)) {
    for (int n = first; n < kSpuVoices && bits; ++n, bits >>= 1)
        if (bits & 1) action(n);
}

// The interrupt test needs the address being written, so it comes before the step. The mask makes
// a transfer that runs off the end of sound RAM go on at its start.
void transfer_write(uint16_t h) {
    spu_irq_test(g_spu.xfer_addr);
    spu_ram_put16(g_spu.xfer_addr, h);
    g_spu.xfer_addr = (g_spu.xfer_addr + 2) & kRamMask;
}

void fifo_flush() {
    for (int i = 0; i < g_spu.fifo_n; ++i) transfer_write(g_spu.fifo[i]);
    g_spu.fifo_n = 0;
}

// head == tail means empty, so one slot always stays unused. When the ring is full the oldest
// frame is given up, which keeps the newest sound if nobody reads. Callers pass values already
// within 16 bits, as the casts would wrap larger ones.
void out_push(int32_t l, int32_t r) {
    const uint32_t next = (g_spu.out_head + 1) & kOutMask;
    if (next == g_spu.out_tail) g_spu.out_tail = (g_spu.out_tail + 1) & kOutMask;
    g_spu.out[g_spu.out_head][0] = static_cast<int16_t>(l);
    g_spu.out[g_spu.out_head][1] = static_cast<int16_t>(r);
    g_spu.out_head = next;
}

void mix_frame() {
    const SpuVoiceSums voices = spu_voices_mix();
    int32_t dry_l = voices.dry_l, dry_r = voices.dry_r, rev_in_l = voices.rev_l, rev_in_r = voices.rev_r;

    const SpuCdFrame cd = spu_cd_take();
    const int32_t cd_left = cd.left, cd_right = cd.right;
    // The capture takes the CD samples before the volume and whether or not the CD is mixed in.
    // The index moves on only after both writes and the test have used it.
    spu_ram_put16(2 * g_spu.capture, static_cast<uint16_t>(cd_left));
    spu_ram_put16(kCaptureCdRight + 2 * g_spu.capture, static_cast<uint16_t>(cd_right));
    spu_irq_test(2 * g_spu.capture);
    g_spu.capture = (g_spu.capture + 1) & kCaptureMask;
    if (g_spu.cnt & kCntCdMix) {
        const int32_t l = spu_mul15(static_cast<int16_t>(g_spu.cd_l), cd_left);
        const int32_t r = spu_mul15(static_cast<int16_t>(g_spu.cd_r), cd_right);
        dry_l += l;
        dry_r += r;
        // Reverb gets the CD after its volume, and only when the CD is in the dry mix too.
        if (g_spu.cnt & kCntCdReverb) {
            rev_in_l += l;
            rev_in_r += r;
        }
    }

    spu_sweep(g_spu.main_l, g_spu.ml);
    spu_sweep(g_spu.main_r, g_spu.mr);
    // With the dry mix off these stay zero, and the reverb alone can still be heard.
    int32_t out_l = 0, out_r = 0;
    if (g_spu.cnt & kCntDryMix) {
        out_l = spu_mul15(spu_clamp16(dry_l), g_spu.ml.cur);
        out_r = spu_mul15(spu_clamp16(dry_r), g_spu.mr.cur);
    }

    // Reverb runs at half the rate: the first frame after reset, then every
    // second one; the frames between keep its last output.
    const int32_t ran = g_spu.rev_phase;
    g_spu.rev_phase ^= 1;
    if (ran == 0) spu_reverb_step(rev_in_l, rev_in_r);

    // A muted frame is still pushed as silence, so the ring fills at the same rate, and the sweeps
    // and reverb above have moved on as usual.
    if (g_spu.cnt & kCntOutput) {
        out_l = spu_clamp16(out_l + spu_mul15(static_cast<int16_t>(g_spu.rev_out_l), g_spu.rev_l));
        out_r = spu_clamp16(out_r + spu_mul15(static_cast<int16_t>(g_spu.rev_out_r), g_spu.rev_r));
    } else {
        out_l = out_r = 0;
    }
    out_push(out_l, out_r);
}

}  // namespace

void spu_reset() {
    spu_voices_reset();
    g_spu = SpuState{};
    // Has to follow the assignment above, which would overwrite it. The first frame is due one
    // full frame period after the reset.
    g_spu.next_sample = rt_cycles() + kSpuCyclesPerFrame;
    spu_cd_reset();
}

void spu_update() {
    const uint64_t now = rt_cycles();
    while (now >= g_spu.next_sample) {
        mix_frame();
        // Adding the period, rather than restarting from now, carries the remainder over, so late
        // or uneven calls lose no frames.
        g_spu.next_sample += kSpuCyclesPerFrame;
    }
}

uint16_t spu_read16(uint32_t addr) {
    const uint32_t off = addr & kRegMask;
    if (off < kVoiceRegsEnd) {
        const SpuVoice& v = g_spu.v[off >> 4];
        switch (off & 0xF) {
        case kVolLeft: return v.vol_left;
        case kVolRight: return v.vol_right;
        case kPitch: return v.pitch;
        case kStartAddr: return v.start_addr;
        case kAdsr1: return v.adsr1;
        case kAdsr2: return v.adsr2;
        case kLevel: return static_cast<uint16_t>(v.level);
        // The offset is even, so only kRepeatAddr is left here.
        default: return v.repeat_addr;
        }
    }
    if (off >= kReverbRegs && off < kReverbRegsEnd) return g_spu.rev[(off - kReverbRegs) / 2];
    if (off >= kCurrentVols && off < kCurrentVolsEnd) {
        // Four bytes per voice, left then right: 0x206 is voice 1, right.
        const SpuVoice& v = g_spu.v[(off - kCurrentVols) / 4];
        return static_cast<uint16_t>(off & 2 ? v.cur_right : v.cur_left);
    }
    switch (off) {
    case kMainVolL: return g_spu.main_l;
    case kMainVolR: return g_spu.main_r;
    case kRevOutL: return g_spu.rev_out_l;
    case kRevOutR: return g_spu.rev_out_r;
    case kPmonLow: return static_cast<uint16_t>(g_spu.pmon);
    case kPmonHigh: return static_cast<uint16_t>(g_spu.pmon >> 16);
    case kNonLow: return static_cast<uint16_t>(g_spu.non);
    case kNonHigh: return static_cast<uint16_t>(g_spu.non >> 16);
    case kEonLow: return static_cast<uint16_t>(g_spu.eon);
    case kEonHigh: return static_cast<uint16_t>(g_spu.eon >> 16);
    case kEndxLow: return static_cast<uint16_t>(g_spu.endx);
    case kEndxHigh: return static_cast<uint16_t>(g_spu.endx >> 16);
    case kReverbBase: return g_spu.mbase;
    case kIrqAddr: return g_spu.irq_addr;
    // Gives back the value last written, not the address the transfer has reached.
    case kXferAddr: return g_spu.xfer_addr_reg;
    case kSpucnt: return g_spu.cnt;
    case kXferCtrl: return g_spu.xfer_ctrl;
    case kSpustat: {
        uint16_t st = g_spu.cnt & kCntStatusBits;
        if (g_spu.irq_flag) st |= kStatIrq;
        const uint32_t mode = cnt_transfer_mode(g_spu.cnt);
        if (mode == kTransferDmaWrite) st |= kStatDmaWrite;
        if (mode == kTransferDmaRead) st |= kStatDmaRead;
        // Set while the next capture index is 256 to 511.
        if (g_spu.capture & 0x100) st |= kStatCaptureSecondHalf;
        return st;
    }
    case kCdVolL: return g_spu.cd_l;
    case kCdVolR: return g_spu.cd_r;
    case kExtVolL: return g_spu.ext_l;
    case kExtVolR: return g_spu.ext_r;
    // Write-only registers such as key on and key off read as 0.
    default: return 0;
    }
}

namespace {

void set_low(uint32_t& mask, uint16_t v) { mask = (mask & 0xFFFF0000u) | v; }
void set_high(uint32_t& mask, uint16_t v) { mask = (mask & 0xFFFFu) | uint32_t{v} << 16; }

}  // namespace

void spu_write16(uint32_t addr, uint16_t value) {
    const uint32_t off = addr & kRegMask;
    if (off < kVoiceRegsEnd) {
        SpuVoice& v = g_spu.v[off >> 4];
        switch (off & 0xF) {
        case kVolLeft: v.vol_left = value; break;
        case kVolRight: v.vol_right = value; break;
        case kPitch: v.pitch = value; break;
        case kStartAddr: v.start_addr = value; break;
        case kAdsr1: v.adsr1 = value; break;
        case kAdsr2: v.adsr2 = value; break;
        case kLevel: v.level = static_cast<int16_t>(value); break;
        default: v.repeat_addr = value; break;
        }
        return;
    }
    if (off >= kReverbRegs && off < kReverbRegsEnd) {
        g_spu.rev[(off - kReverbRegs) / 2] = value;
        return;
    }
    switch (off) {
    case kMainVolL: g_spu.main_l = value; break;
    case kMainVolR: g_spu.main_r = value; break;
    case kRevOutL: g_spu.rev_out_l = value; break;
    case kRevOutR: g_spu.rev_out_r = value; break;
    case kKeyOnLow: keys(value, 0, spu_voice_key_on); break;
    // Only the low eight bits name voices here, 16 to 23.
    case kKeyOnHigh: keys(value & 0xFF, 16, spu_voice_key_on); break;
    case kKeyOffLow: keys(value, 0, spu_voice_key_off); break;
    case kKeyOffHigh: keys(value & 0xFF, 16, spu_voice_key_off); break;
    case kPmonLow: set_low(g_spu.pmon, value); break;
    case kPmonHigh: set_high(g_spu.pmon, value); break;
    case kNonLow: set_low(g_spu.non, value); break;
    case kNonHigh: set_high(g_spu.non, value); break;
    case kEonLow: set_low(g_spu.eon, value); break;
    case kEonHigh: set_high(g_spu.eon, value); break;
    case kReverbBase:
        g_spu.mbase = value;
        g_spu.rev_addr = uint32_t{value} * 8;
        break;
    case kIrqAddr: g_spu.irq_addr = value; break;
    case kXferAddr:
        g_spu.xfer_addr_reg = value;
        // The register counts units of 8 bytes: 0x1000 starts the transfer at byte 0x8000.
        g_spu.xfer_addr = uint32_t{value} * 8;
        break;
    case kFifoPort:
        // A halfword that finds the FIFO full is dropped. In manual mode each one goes to sound
        // RAM at once; otherwise it waits until SPUCNT selects manual mode.
        if (g_spu.fifo_n < kFifoSize) g_spu.fifo[g_spu.fifo_n++] = value;
        if (cnt_transfer_mode(g_spu.cnt) == kTransferManual) fifo_flush();
        break;
    case kSpucnt:
        g_spu.cnt = value;
        // Turning the interrupt enable off is also how the game acknowledges the interrupt.
        if (!(value & kCntIrqEnable)) g_spu.irq_flag = 0;
        if (cnt_transfer_mode(value) == kTransferManual) fifo_flush();
        break;
    case kXferCtrl: g_spu.xfer_ctrl = value; break;
    case kCdVolL: g_spu.cd_l = value; break;
    case kCdVolR: g_spu.cd_r = value; break;
    case kExtVolL: g_spu.ext_l = value; break;
    case kExtVolR: g_spu.ext_r = value; break;
    default: break;
    }
}

// The low halfword goes first, at the lower address; each half gets its own interrupt test.
void spu_dma_write(uint32_t word) {
    transfer_write(static_cast<uint16_t>(word));
    transfer_write(static_cast<uint16_t>(word >> 16));
}

uint32_t spu_dma_read() {
    const uint32_t a = g_spu.xfer_addr;
    const uint32_t w = spu_ram16(a) | uint32_t{spu_ram16(a + 2)} << 16;
    g_spu.xfer_addr = (a + 4) & kRamMask;
    return w;
}

// Copies whole runs, up to the head or the end of the ring, so data that wraps takes two passes.
// Returns fewer frames than asked once the ring is empty and leaves the rest of out untouched. out
// needs room for 2 * frames samples.
size_t rt_audio_read(int16_t* out, size_t frames) {
    size_t n = 0;
    while (n < frames && g_spu.out_tail != g_spu.out_head) {
        const uint32_t end = g_spu.out_head > g_spu.out_tail ? g_spu.out_head : kOutFrames;
        const size_t run = std::min<size_t>(frames - n, end - g_spu.out_tail);
        std::memcpy(out + 2 * n, g_spu.out[g_spu.out_tail], run * sizeof g_spu.out[0]);
        n += run;
        g_spu.out_tail = static_cast<uint32_t>((g_spu.out_tail + run) & kOutMask);
    }
    return n;
}

uint16_t spu_ram_read16(uint32_t addr) { return spu_ram16(addr); }
