#include "runtime/mdec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/le.h"
#include "sdk/include/psx_runtime.h"

namespace {

// Command word: bits 29-31 the command, bits 0-15 the parameter words.
constexpr uint32_t kCmdShift = 29;
constexpr uint32_t kCmdDecode = 1;
constexpr uint32_t kCmdQuantTables = 2;
constexpr uint32_t kCmdScaleTable = 3;
constexpr uint32_t kCmdWordsMask = 0xFFFF;
// Decode command fields.
constexpr uint32_t kDepthShift = 27;
constexpr uint32_t kDepth8 = 1, kDepth24 = 2, kDepth15 = 3;  // 0 is 4-bit
constexpr uint32_t kSignedOutput = 1u << 26;
constexpr uint32_t kPixelBit15 = 1u << 25;
constexpr uint32_t kOutFlagsShift = 25;  // bits 25-28, shown in the status word
constexpr uint32_t kOutFlagsMask = 0xF;
// Quantisation command: bit 0 adds the colour table.
constexpr uint32_t kQuantWithColour = 1u << 0;
constexpr uint32_t kQuantWordsY = 16, kQuantWordsBoth = 32;
constexpr uint32_t kScaleWords = 32;

// Control register.
constexpr uint32_t kCtrlReset = 1u << 31;
constexpr uint32_t kCtrlEnableIn = 1u << 30;
constexpr uint32_t kCtrlEnableOut = 1u << 29;

// Status word.
constexpr uint32_t kStatOutEmpty = 1u << 31;
constexpr uint32_t kStatWordsExpected = 1u << 29;
constexpr uint32_t kStatEnableIn = 1u << 28;
constexpr uint32_t kStatOutReady = 1u << 27;
constexpr uint32_t kStatOutFlagsShift = 23;
constexpr uint32_t kStatBlockField = 4u << 16;

constexpr uint16_t kPadding = 0xFE00;
constexpr uint32_t kLastPosition = 63;
constexpr uint32_t kInFirstWords = 1024;
constexpr uint32_t kOutFirstWords = 4096;
// The parameter count is 16 bits, so the input never needs more.
constexpr uint32_t kInMaxWords = 1u << 16;
// Above what any decode can give (65535 parameter words of the smallest blocks
// make about 2.1 million words at 24-bit): a bound on memory whatever the stream.
constexpr uint32_t kOutMaxWords = 1u << 22;

constexpr char kIgnored[] = "MDEC command %u ignored";

// Scan position to the index in the 8 x 8 block (row x 8 + column).
constexpr uint8_t k_zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Makes room for need words in buf (used of them kept), doubling from first up
// to max; false when it cannot grow that far.
bool grow(std::unique_ptr<uint32_t[]>& buf, uint32_t& cap, uint32_t used, uint64_t need, uint32_t first, uint32_t max) {
    if (need <= cap) return true;
    if (need > max) return false;
    uint32_t n = cap ? cap : first;
    while (n < need) n *= 2;
    std::unique_ptr<uint32_t[]> bigger(new (std::nothrow) uint32_t[n]);
    if (!bigger) return false;
    if (used) std::memcpy(bigger.get(), buf.get(), size_t{used} * 4);
    buf = std::move(bigger);
    cap = n;
    return true;
}

// Output bytes, four to a word with the first in bits 0-7. Every block gives
// whole words (768, 512, 64 or 32 bytes), so no byte is ever left over between
// blocks. Words past what the buffer can hold are dropped.
void put_bytes(const uint8_t* bytes, uint32_t n) {
    MdecRegs& r = g_mdec.regs;
    uint32_t words = n / 4;
    grow(g_mdec.out, g_mdec.out_cap, r.out_n, std::min<uint64_t>(uint64_t{r.out_n} + words, kOutMaxWords),
         kOutFirstWords, kOutMaxWords);
    words = std::min(words, g_mdec.out_cap - r.out_n);
    for (uint32_t i = 0; i < words; ++i) g_mdec.out[r.out_n++] = le_read32(bytes + 4 * i);
}

// The parameter words as halfwords, the low half of each word first.
struct HalfwordReader {
    const uint32_t* words;
    uint32_t pos;
    uint32_t end;

    bool done() const { return pos >= end; }
    uint32_t peek() const { return (words[pos >> 1] >> (16 * (pos & 1))) & 0xFFFF; }
    uint32_t next() {
        const uint32_t h = peek();
        ++pos;
        return h;
    }
};

int32_t signed10(uint32_t h) { return static_cast<int32_t>(h << 22) >> 22; }
uint32_t run_of(uint32_t h) { return h >> 10; }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Two passes of the inverse DCT, Y[c x 8 + i] = (sum over k of S'[k x 8 + i] x
// X[k x 8 + c] + 4095) >> 13. Coefficients stay within 11 bits and the factors
// within 13, so the first pass gives at most 4097 either way and every sum fits
// 32 bits. Columns of the coefficients that are all zero give rows of zeros
// after the first pass, and are skipped in both.
void inverse_dct(const int16_t* x, uint32_t columns, int16_t* out) {
    const int16_t* s = g_mdec.idct;
    if (!columns) {
        std::memset(out, 0, 64 * sizeof *out);
        return;
    }
    int16_t t[64];  // only the rows of the columns present are written and read
    for (uint32_t c = 0; c < 8; ++c) {
        if (!(columns >> c & 1)) continue;
        int32_t acc[8] = {};
        for (uint32_t k = 0; k < 8; ++k) {
            const int32_t v = x[8 * k + c];
            if (!v) continue;
            for (uint32_t i = 0; i < 8; ++i) acc[i] += s[8 * k + i] * v;
        }
        for (uint32_t i = 0; i < 8; ++i) t[8 * c + i] = static_cast<int16_t>((acc[i] + 4095) >> 13);
    }
    int32_t acc[64];
    const int first = __builtin_ctz(columns);
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t i = 0; i < 8; ++i) acc[8 * c + i] = s[8 * first + i] * int32_t{t[8 * first + c]};
    for (uint32_t k = first + 1; k < 8; ++k) {
        if (!(columns >> k & 1)) continue;
        const int16_t* sk = s + 8 * k;
        const int16_t* tk = t + 8 * k;
        for (uint32_t c = 0; c < 8; ++c)
            for (uint32_t i = 0; i < 8; ++i) acc[8 * c + i] += sk[i] * int32_t{tk[c]};
    }
    for (uint32_t j = 0; j < 64; ++j) out[j] = static_cast<int16_t>((acc[j] + 4095) >> 13);
}

// One block into pixels in row order; false when the input ends before the
// block starts. The block is whole once position 63 holds a coefficient: real
// encoders end most blocks with a code that lands there and write no end code,
// so the next halfword already starts the next block. A run that carries the
// position past 63 (the end code among them) ends the block too, and is
// consumed. coef is all zero on entry and is left so: the block clears what it
// wrote, cheaper than clearing all 64.
bool decode_block(HalfwordReader& in, const uint8_t* qt, int16_t* coef, int16_t* pixels) {
    while (!in.done() && in.peek() == kPadding) ++in.pos;
    if (in.done()) return false;
    uint8_t written[64];
    uint32_t n_written = 0;
    uint32_t columns = 0;
    const uint32_t first = in.next();
    const uint32_t q = run_of(first);
    if (q) {
        coef[0] = static_cast<int16_t>(clamp(signed10(first) * qt[0], -1024, 1023));
        uint32_t pos = 0;
        while (pos < kLastPosition && !in.done()) {
            const uint32_t h = in.next();
            pos += run_of(h) + 1;
            if (pos > kLastPosition) break;
            const int32_t v = clamp((signed10(h) * qt[pos] * static_cast<int32_t>(q) + 4) >> 3, -1024, 1023);
            // The code that ends a block on 63 often carries a 0: nothing to add.
            if (!v) continue;
            const uint32_t at = k_zigzag[pos];
            coef[at] = static_cast<int16_t>(v);
            written[n_written++] = static_cast<uint8_t>(at);
            columns |= 1u << (at & 7);
        }
    } else {
        // Scale 0: natural order, neither quantised nor clamped.
        coef[0] = static_cast<int16_t>(signed10(first) * 2);
        uint32_t at = 0;
        while (at < kLastPosition && !in.done()) {
            const uint32_t h = in.next();
            at += run_of(h) + 1;
            if (at > kLastPosition) break;
            const int32_t v = signed10(h) * 2;
            if (!v) continue;
            coef[at] = static_cast<int16_t>(v);
            written[n_written++] = static_cast<uint8_t>(at);
            columns |= 1u << (at & 7);
        }
    }
    if (coef[0]) columns |= 1;
    inverse_dct(coef, columns, pixels);
    coef[0] = 0;
    for (uint32_t i = 0; i < n_written; ++i) coef[written[i]] = 0;
    return true;
}

// Output values are worked out on the unsigned byte, 0-255: clamped to
// -128..127, + 128. Signed output flips the top bit of whatever width it ends
// in, which is the same value in two's complement.
uint32_t unsigned_byte(int32_t v) { return static_cast<uint32_t>(clamp(v, -128, 127) + 128); }

// The reduced depths round to nearest, saturating at the top: the machine's
// 4-bit and 15-bit output is this of its own 8-bit output of the same block.
uint32_t round_to_5(uint32_t byte) { return std::min<uint32_t>(31, (byte + 4) >> 3); }
uint32_t round_to_4(uint32_t byte) { return std::min<uint32_t>(15, (byte + 8) >> 4); }

// A monochrome value keeps only its low 9 bits, signed, before it is clamped:
// 300 comes out as -212 and so as -128. Colour is clamped whole.
int32_t wrap9(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 23) >> 23; }

// One 16 x 16 macroblock in rows of 16 pixels, Y block by Y block; each Y
// pixel takes the colour differences of its 2 x 2 cell. depth24: three bytes
// a pixel, else 15-bit.
template <bool depth24>
void put_macroblock(const int16_t (*blocks)[64], bool is_signed, uint32_t bit15) {
    const int16_t* cr = blocks[0];
    const int16_t* cb = blocks[1];
    int32_t dr[64], dg[64], db[64];
    for (int i = 0; i < 64; ++i) {
        dr[i] = (359 * cr[i]) >> 8;
        dg[i] = (-88 * cb[i] - 183 * cr[i]) >> 8;
        db[i] = (454 * cb[i]) >> 8;
    }
    const uint32_t flip8 = is_signed ? 0x80 : 0, flip5 = is_signed ? 0x10 : 0;
    constexpr int kBytes = depth24 ? 3 : 2;
    uint8_t bytes[16 * 16 * kBytes];
    for (int b = 0; b < 4; ++b) {
        const int16_t* yb = blocks[2 + b];
        const int r0 = (b >> 1) * 8, c0 = (b & 1) * 8;
        for (int r = 0; r < 8; ++r) {
            const int32_t* rr = dr + ((r0 + r) >> 1) * 8 + c0 / 2;
            const int32_t* gg = dg + ((r0 + r) >> 1) * 8 + c0 / 2;
            const int32_t* bb = db + ((r0 + r) >> 1) * 8 + c0 / 2;
            uint8_t* p = bytes + ((r0 + r) * 16 + c0) * kBytes;
            for (int c = 0; c < 8; ++c, p += kBytes) {
                const int32_t y = yb[8 * r + c];
                const uint32_t red = unsigned_byte(y + rr[c >> 1]);
                const uint32_t green = unsigned_byte(y + gg[c >> 1]);
                const uint32_t blue = unsigned_byte(y + bb[c >> 1]);
                if constexpr (depth24) {
                    p[0] = static_cast<uint8_t>(red ^ flip8);
                    p[1] = static_cast<uint8_t>(green ^ flip8);
                    p[2] = static_cast<uint8_t>(blue ^ flip8);
                } else {
                    le_write16(p, (round_to_5(red) ^ flip5) | (round_to_5(green) ^ flip5) << 5 |
                                      (round_to_5(blue) ^ flip5) << 10 | bit15);
                }
            }
        }
    }
    put_bytes(bytes, sizeof bytes);
}

void put_mono(const int16_t* px, uint32_t depth, bool is_signed) {
    uint8_t bytes[64];
    uint32_t u[64];
    for (int i = 0; i < 64; ++i) u[i] = unsigned_byte(wrap9(px[i]));
    if (depth == kDepth8) {
        const uint32_t flip = is_signed ? 0x80 : 0;
        for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(u[i] ^ flip);
        put_bytes(bytes, 64);
        return;
    }
    // Two values a byte, the first in bits 0-3.
    const uint32_t flip = is_signed ? 0x8 : 0;
    for (int i = 0; i < 32; ++i)
        bytes[i] = static_cast<uint8_t>((round_to_4(u[2 * i]) ^ flip) | (round_to_4(u[2 * i + 1]) ^ flip) << 4);
    put_bytes(bytes, 32);
}

void decode() {
    const uint32_t cmd = g_mdec.regs.cmd;
    const uint32_t depth = (cmd >> kDepthShift) & 3;
    const bool is_signed = cmd & kSignedOutput;
    HalfwordReader in{g_mdec.in.get(), 0, 2 * g_mdec.regs.in_n};
    int16_t coef[64] = {};
    if (depth == kDepth24 || depth == kDepth15) {
        const uint32_t bit15 = (cmd & kPixelBit15) ? 0x8000 : 0;
        int16_t blocks[6][64];  // Cr, Cb, Y1-Y4
        for (;;) {
            for (int b = 0; b < 6; ++b)
                if (!decode_block(in, b < 2 ? g_mdec.qt_c : g_mdec.qt_y, coef, blocks[b])) return;
            if (depth == kDepth24)
                put_macroblock<true>(blocks, is_signed, bit15);
            else
                put_macroblock<false>(blocks, is_signed, bit15);
        }
    }
    int16_t px[64];
    while (decode_block(in, g_mdec.qt_y, coef, px)) put_mono(px, depth, is_signed);
}

uint8_t input_byte(uint32_t i) { return static_cast<uint8_t>(g_mdec.in[i / 4] >> (8 * (i % 4))); }

void execute() {
    const uint32_t cmd = g_mdec.regs.cmd;
    switch (cmd >> kCmdShift) {
    case kCmdDecode: decode(); break;
    case kCmdQuantTables:
        for (uint32_t i = 0; i < 64; ++i) g_mdec.qt_y[i] = input_byte(i);
        if (cmd & kQuantWithColour)
            for (uint32_t i = 0; i < 64; ++i) g_mdec.qt_c[i] = input_byte(64 + i);
        break;
    case kCmdScaleTable:
        for (uint32_t i = 0; i < 64; ++i) {
            g_mdec.scale[i] = static_cast<int16_t>(g_mdec.in[i / 2] >> (16 * (i % 2)));
            g_mdec.idct[i] = static_cast<int16_t>(g_mdec.scale[i] / 8);
        }
        break;
    default: rt_log_once(kIgnored, cmd >> kCmdShift); break;
    }
}

void begin_command(uint32_t word) {
    MdecRegs& r = g_mdec.regs;
    r.cmd = word;
    r.in_n = 0;
    switch (word >> kCmdShift) {
    case kCmdDecode:
        r.out_n = 0;
        r.out_pos = 0;
        r.out_flags = (word >> kOutFlagsShift) & kOutFlagsMask;
        r.remaining = word & kCmdWordsMask;
        break;
    case kCmdQuantTables: r.remaining = (word & kQuantWithColour) ? kQuantWordsBoth : kQuantWordsY; break;
    case kCmdScaleTable: r.remaining = kScaleWords; break;
    default: r.remaining = word & kCmdWordsMask; break;
    }
    r.count_field = static_cast<uint16_t>(r.remaining - 1);
    if (r.remaining == 0) execute();
}

void take_parameter(uint32_t word) {
    MdecRegs& r = g_mdec.regs;
    if (!grow(g_mdec.in, g_mdec.in_cap, r.in_n, uint64_t{r.in_n} + 1, kInFirstWords, kInMaxWords)) return;
    g_mdec.in[r.in_n++] = word;
    --r.count_field;
    if (--r.remaining == 0) execute();
}

uint32_t status() {
    const MdecRegs& r = g_mdec.regs;
    const bool waiting = r.out_pos < r.out_n;
    uint32_t s = kStatBlockField | r.out_flags << kStatOutFlagsShift | r.count_field;
    if (!waiting) s |= kStatOutEmpty;
    if (r.remaining) s |= kStatWordsExpected;
    if (r.enable_in) s |= kStatEnableIn;
    if (r.enable_out && waiting) s |= kStatOutReady;
    return s;
}

// The output is kept as DMA channel 1 reads it: rows of 16 pixels. The data
// port reads a 15-bit macroblock as its four 8 x 8 blocks in turn instead
// (top left, top right, bottom left, bottom right), each row by row: 4 words
// a row, 32 a block. The nth word read through the port is this word of the
// output; 24-bit and monochrome output read the same either way.
uint32_t port_order(uint32_t n) {
    if (((g_mdec.regs.out_flags >> (kDepthShift - kOutFlagsShift)) & 3) != kDepth15) return n;
    constexpr uint32_t kMacroblockWords = 128, kBlockWords = 32, kRowWords = 4, kMbRowWords = 8;
    const uint32_t in_mb = n % kMacroblockWords, block = in_mb / kBlockWords, in_block = in_mb % kBlockWords;
    const uint32_t row = (block >> 1) * 8 + in_block / kRowWords,
                   column = (block & 1) * kRowWords + in_block % kRowWords;
    return n - in_mb + row * kMbRowWords + column;
}

}  // namespace

void mdec_reset() { g_mdec.regs = MdecRegs{}; }

void mdec_write(uint32_t addr, uint32_t value) {
    if (addr != kMdecData) {
        if (value & kCtrlReset) mdec_reset();
        g_mdec.regs.enable_out = value & kCtrlEnableOut;
        g_mdec.regs.enable_in = value & kCtrlEnableIn;
        return;
    }
    if (g_mdec.regs.remaining)
        take_parameter(value);
    else
        begin_command(value);
}

uint32_t mdec_read(uint32_t addr) {
    if (addr != kMdecData) return status();
    MdecRegs& r = g_mdec.regs;
    if (r.out_pos >= r.out_n) return 0;
    const uint32_t at = port_order(r.out_pos++);
    return at < r.out_n ? g_mdec.out[at] : 0;
}

void mdec_dma_write(uint32_t word) { mdec_write(kMdecData, word); }

uint32_t mdec_dma_read() {
    MdecRegs& r = g_mdec.regs;
    return r.out_pos < r.out_n ? g_mdec.out[r.out_pos++] : 0;
}
