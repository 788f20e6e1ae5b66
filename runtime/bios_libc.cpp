// The C-library services of the A0 table, the heap in game memory and the
// formatted print.
#include <cstdio>
#include <cstring>

#include "common/mips_regs.h"
#include "runtime/bios.h"

namespace {

// A heap block is a 4-byte header followed by its data. Data sizes are multiples of 4, so bit 0 of
// the header is free to mark a block in use, and the size must be masked out before any
// arithmetic.
constexpr uint32_t kUsed = 1;
constexpr uint32_t kSizeMask = ~3u;
// A block is split only if the remainder holds a 4-byte header and at least 8 data bytes.
constexpr uint32_t kMinSplit = 12;

// The header after the block at h. Computed in 64 bits: a corrupted size can
// then only end a walk, never wrap it back to the start.
uint64_t next_header(uint32_t h, uint32_t header) { return uint64_t(h) + 4 + (header & kSizeMask); }

// With src 100, dst 102 and n 4, a forward copy would overwrite bytes 102 and 103 before reading
// them, so that case runs from the end.
void copy_bytes(uint32_t dst, uint32_t src, uint32_t n) {
    // Backwards when the destination starts inside the source.
    if (src < dst && dst - src < n) {
        for (uint32_t i = n; i-- > 0;) mem_write8(dst + i, mem_read8(src + i));
    } else {
        for (uint32_t i = 0; i < n; ++i) mem_write8(dst + i, mem_read8(src + i));
    }
}

// Bytes compare as unsigned, and the result is the difference of the first unequal pair, so 0x80
// ranks above 0x7F. A count of 0 compares equal.
int compare_bytes(uint32_t a, uint32_t b, uint32_t n, bool stop_at_nul) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t x = mem_read8(a + i);
        const uint8_t y = mem_read8(b + i);
        if (x != y) return int(x) - int(y);
        if (stop_at_nul && x == 0) return 0;
    }
    return 0;
}

bool in_heap(uint32_t p) { return g_libc.heap_start != 0 && p >= g_libc.heap_start + 4 && p < g_libc.heap_end; }

// Runs over the whole heap and joins neighbouring free blocks, so a block freed next to free space
// on either side becomes part of one larger block.
void merge_free_blocks() {
    uint64_t h = g_libc.heap_start;
    while (h < g_libc.heap_end) {
        const uint32_t header = mem_read32(static_cast<uint32_t>(h));
        const uint64_t next = next_header(static_cast<uint32_t>(h), header);
        if (header & kUsed) {
            h = next;
            continue;
        }
        // A free block that reaches the heap's end has no header after it to read.
        if (next >= g_libc.heap_end) return;
        const uint32_t next_h = mem_read32(static_cast<uint32_t>(next));
        if (next_h & kUsed) {
            h = next;
            continue;
        }
        // The absorbed block's header becomes data too, hence the extra 4: free blocks of 12 and 8
        // bytes make one of 24. h stays where it is, so a third free block in a row is joined on
        // the next turn.
        const uint64_t size = (header & kSizeMask) + uint64_t(next_h & kSizeMask) + 4;
        if (size > kSizeMask) return;  // a size no header can hold: corrupted
        mem_write32(static_cast<uint32_t>(h), static_cast<uint32_t>(size));
    }
}

// Start is rounded up and end down to words, then the whole range becomes one free block. With a0
// = 0x80100002 and a1 = 0x100, the heap runs from 0x80100004 to 0x80100100 and its header holds
// 0xF8. A range of 8 bytes or less leaves no heap, and heap_alloc then answers 0.
void heap_setup(uint32_t a0, uint32_t a1) {
    const uint32_t start = (a0 + 3) & ~3u;
    const uint32_t end = (a0 + a1) & ~3u;
    if (uint64_t(start) + 8 < end) {
        g_libc.heap_start = start;
        g_libc.heap_end = end;
        mem_write32(start, end - start - 4);
    } else {
        g_libc.heap_start = g_libc.heap_end = 0;
    }
}

// The new block is taken before the old one is given up, so a failed allocation leaves the old
// block and its contents untouched. The heap must therefore have room for both at once, even when
// shrinking.
uint32_t heap_resize(uint32_t p, uint32_t n) {
    if (p == 0) return heap_alloc(n);
    if (n == 0) {
        heap_free(p);
        return 0;
    }
    const uint32_t q = heap_alloc(n);
    if (q == 0) return 0;
    if (in_heap(p)) {
        // This is the block's rounded size, not the size once asked for; the smaller of it and n
        // bounds the copy, so neither block is overrun.
        const uint32_t size = mem_read32(p - 4) & kSizeMask;
        copy_bytes(q, p, size < n ? size : n);
        heap_free(p);
    }
    return q;
}

// Negating as unsigned avoids signed overflow; 0x80000000 comes back unchanged.
uint32_t abs32(uint32_t v) { return (v & 0x80000000u) ? 0u - v : v; }

}  // namespace

// First fit: walks the headers from the heap's start and takes the first free block that is large
// enough. A request for 0 bytes still gets a 4-byte block.
uint32_t heap_alloc(uint32_t n) {
    const uint32_t need = n == 0 ? 4 : (n + 3) & ~3u;
    // Rounding up wraps to 0 for requests above 0xFFFFFFFC; need < n catches that.
    if (g_libc.heap_start == 0 || need < n) return 0;
    uint64_t h = g_libc.heap_start;
    while (h < g_libc.heap_end) {
        const uint32_t at = static_cast<uint32_t>(h);
        const uint32_t header = mem_read32(at);
        const uint32_t size = header & kSizeMask;
        if (!(header & kUsed) && size >= need) {
            uint32_t taken = size;
            // For n = 10, need is 12. A free block of 24 is split into 12 used bytes and, 16 bytes
            // after the old header, a free block of 8. A block of 20 is handed out whole, and its
            // header keeps 20 so that the walk still finds the next block.
            if (uint64_t(size) >= uint64_t(need) + kMinSplit) {
                mem_write32(at + 4 + need, size - need - 4);
                taken = need;
            }
            mem_write32(at, taken | kUsed);
            return at + 4;
        }
        h = next_header(at, header);
    }
    return 0;
}

void heap_free(uint32_t p) {
    if (!in_heap(p)) return;
    mem_write32(p - 4, mem_read32(p - 4) & ~kUsed);
    merge_free_blocks();
}

void bios_libc_reset() { g_libc = LibcState{}; }

int bios_libc_a0(CPUContext* ctx, uint32_t fn) {
    uint32_t* r = ctx->r;
    const uint32_t a0 = r[kRegA0], a1 = r[kRegA1], a2 = r[kRegA2];
    switch (fn) {
    case 0x0E:
    case 0x0F: r[kRegV0] = abs32(a0); return 1;
    case 0x15: {  // strcat
        uint32_t d = a0;
        while (mem_read8(d)) ++d;
        // d rests on the first string's terminator, which the first copied byte replaces; the
        // source's own terminator is copied last.
        for (uint32_t s = a1;; ++s, ++d) {
            const uint8_t c = mem_read8(s);
            mem_write8(d, c);
            if (!c) break;
        }
        r[kRegV0] = a0;
        return 1;
    }
    case 0x18: r[kRegV0] = static_cast<uint32_t>(compare_bytes(a0, a1, a2, true)); return 1;  // strncmp
    case 0x1A: {                                                                              // strncpy
        // Once the source ends, the rest of the a2 bytes are filled with zeros and the source is
        // read no further. A source of a2 or more characters leaves no terminator.
        bool ended = false;
        for (uint32_t i = 0; i < a2; ++i) {
            const uint8_t c = ended ? 0 : mem_read8(a1 + i);
            mem_write8(a0 + i, c);
            ended = ended || c == 0;
        }
        r[kRegV0] = a0;
        return 1;
    }
    case 0x1E: {  // strchr
        const uint8_t want = static_cast<uint8_t>(a1);
        for (uint32_t s = a0;; ++s) {
            const uint8_t c = mem_read8(s);
            // The match is tested before the end, so a search for 0 finds the terminator's
            // address.
            if (c == want) {
                r[kRegV0] = s;
                return 1;
            }
            if (!c) break;
        }
        r[kRegV0] = 0;
        return 1;
    }
    case 0x1F: {  // strrchr
        const uint8_t want = static_cast<uint8_t>(a1);
        uint32_t found = 0;
        for (uint32_t s = a0;; ++s) {
            const uint8_t c = mem_read8(s);
            if (c == want) found = s;
            if (!c) break;
        }
        r[kRegV0] = found;
        return 1;
    }
    case 0x25: r[kRegV0] = ((a0 & 0xFF) >= 'a' && (a0 & 0xFF) <= 'z') ? a0 - 0x20 : a0; return 1;  // toupper
    case 0x26: r[kRegV0] = ((a0 & 0xFF) >= 'A' && (a0 & 0xFF) <= 'Z') ? a0 + 0x20 : a0; return 1;  // tolower
    case 0x29:
        copy_bytes(a1, a0, a2);
        r[kRegV0] = a1;
        return 1;  // bcopy
    case 0x2C:
        copy_bytes(a0, a1, a2);
        r[kRegV0] = a0;
        return 1;                                                                              // memmove
    case 0x2D: r[kRegV0] = static_cast<uint32_t>(compare_bytes(a0, a1, a2, false)); return 1;  // memcmp
    case 0x2E: {                                                                               // memchr
        r[kRegV0] = 0;
        for (uint32_t i = 0; i < a2; ++i) {
            if (mem_read8(a0 + i) == (a1 & 0xFF)) {
                r[kRegV0] = a0 + i;
                break;
            }
        }
        return 1;
    }
    case 0x2F:  // rand
        // The state wraps at 32 bits and the answer is its bits 16 to 30. From seed 1 the state
        // becomes 1103527590 and the answer is 16838.
        g_libc.rand = g_libc.rand * 1103515245u + 12345u;
        r[kRegV0] = (g_libc.rand >> 16) & 0x7FFF;
        return 1;
    case 0x30:
        g_libc.rand = a0;
        r[kRegV0] = 0;
        return 1;                                     // srand
    case 0x33: r[kRegV0] = heap_alloc(a0); return 1;  // malloc
    case 0x34:
        heap_free(a0);
        r[kRegV0] = 0;
        return 1;
    case 0x37: {  // calloc
        // A count and size whose product passes 32 bits get nothing, as malloc of
        // more than there is would, not a block cut down to the wrapped product.
        if (a1 != 0 && a0 > 0xFFFFFFFFu / a1) {
            r[kRegV0] = 0;
            return 1;
        }
        const uint32_t bytes = a0 * a1;
        const uint32_t p = heap_alloc(bytes);
        // heap_alloc does not clear what it hands out, so the zeros are written here.
        if (p && bytes)
            for (uint32_t i = 0; i < bytes; ++i) mem_write8(p + i, 0);
        r[kRegV0] = p;
        return 1;
    }
    case 0x38: r[kRegV0] = heap_resize(a0, a1); return 1;  // realloc
    case 0x39:
        heap_setup(a0, a1);
        r[kRegV0] = 0;
        return 1;  // InitHeap
    case 0x44: r[kRegV0] = 0; return 1;
    default: return 0;
    }
}

// ---- formatted print ----

namespace {

constexpr int kMaxSpecBetween = 12;  // characters between '%' and the conversion
constexpr size_t kMaxConversion = 255;
constexpr uint32_t kMaxStringArg = 199;
constexpr char kConversions[] = "diuxXcsp%";

struct Output {
    // put counts each character but stores it only while a byte remains for the terminator. With
    // cap 4, "hello" stores "hel" and j ends at 5; with cap 0 nothing is stored.
    char* out;
    size_t cap;
    size_t j = 0;
    void put(char c) {
        if (j + 1 < cap) out[j] = c;
        ++j;
    }
};

// The parts of a conversion spec that the host's formatted print is given:
// only recognised characters, so no '*', 'n' or position ever reaches it.
struct Spec {
    // Room for the five different flags and a terminator, which lets the array be searched as a
    // string.
    char flags[6] = {};
    int width = -1;
    int precision = -1;
    int h = 0;  // 'h' letters
    bool valid = true;
};

Spec parse_spec(const char* s, int len) {
    Spec p;
    int i = 0;
    int nf = 0;
    // strchr also matches a string's terminator, so a zero byte needs the separate test.
    while (i < len && std::strchr("-+ #0", s[i]) && s[i]) {
        if (!std::strchr(p.flags, s[i]) && nf < 5) p.flags[nf++] = s[i];
        ++i;
    }
    auto number = [&](int& out) {
        int v = 0;
        bool any = false;
        while (i < len && s[i] >= '0' && s[i] <= '9') {
            v = v * 10 + (s[i] - '0');
            // Clamping at each digit also keeps v from overflowing on a long run of digits.
            if (v > static_cast<int>(kMaxConversion)) v = kMaxConversion;  // the output is cut there anyway
            ++i;
            any = true;
        }
        if (any) out = v;
    };
    number(p.width);
    if (i < len && s[i] == '.') {
        ++i;
        // A point without digits means precision 0, not an absent precision.
        p.precision = 0;
        number(p.precision);
    }
    while (i < len && (s[i] == 'h' || s[i] == 'l')) p.h += s[i++] == 'h';
    // Anything left over makes the spec invalid: "5*" stops at the star with i = 1 and len = 2.
    p.valid = i == len;
    return p;
}

// Builds "%<flags><width>.<precision><conv>" keeping the flags in allowed.
void host_format(char* fmt, const Spec& p, const char* allowed, bool use_precision, char conv) {
    char* f = fmt;
    *f++ = '%';
    for (const char* c = p.flags; *c; ++c)
        if (std::strchr(allowed, *c)) *f++ = *c;
    if (p.width >= 0) f += std::sprintf(f, "%d", p.width);
    if (use_precision && p.precision >= 0) f += std::sprintf(f, ".%d", p.precision);
    *f++ = conv;
    *f = 0;
}

uint32_t argument(const CPUContext* ctx, int k) {
    if (k <= 3) return ctx->r[kRegA0 + k];
    // The calling convention reserves 16 stack bytes for the four register arguments, so argument
    // 4 lies at sp + 16.
    return mem_read32(ctx->r[kRegSp] + 4 * static_cast<uint32_t>(k));
}

void convert(Output& o, char conv, const char* spec, int spec_len, uint32_t arg) {
    // A spec that is too long or holds anything unrecognised formats as the
    // bare conversion.
    Spec p = spec_len <= kMaxSpecBetween ? parse_spec(spec, spec_len) : Spec{};
    if (!p.valid) p = Spec{};
    char fmt[32];
    char text[kMaxConversion + 1];
    int n = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    switch (conv) {
    case 'd':
    case 'i': {
        int32_t v = static_cast<int32_t>(arg);
        // One 'h' keeps the low 16 bits with their sign, so 0x1FFFF prints as -1; two or more keep
        // 8 bits. An 'l' changes nothing.
        if (p.h == 1) v = static_cast<int16_t>(arg);
        if (p.h >= 2) v = static_cast<int8_t>(arg);
        host_format(fmt, p, "-+ 0", true, 'd');
        n = std::snprintf(text, sizeof text, fmt, static_cast<int>(v));
        break;
    }
    case 'u':
    case 'x':
    case 'X': {
        uint32_t v = arg;
        if (p.h == 1) v = static_cast<uint16_t>(arg);
        if (p.h >= 2) v = static_cast<uint8_t>(arg);
        // The signs' flags are dropped for unsigned conversions and '#' for 'u', as C gives them
        // no defined meaning there.
        host_format(fmt, p, conv == 'u' ? "-0" : "-#0", true, conv);
        n = std::snprintf(text, sizeof text, fmt, static_cast<unsigned>(v));
        break;
    }
    case 'c':
        host_format(fmt, p, "-", false, 'c');
        n = std::snprintf(text, sizeof text, fmt, static_cast<int>(arg & 0xFF));
        break;
    case 's': {
        char str[kMaxStringArg + 1];
        uint32_t len = 0;
        // The string is gathered up to its terminator or 199 characters before any precision is
        // applied, so a short precision does not shorten the read.
        while (len < kMaxStringArg) {
            const uint8_t c = mem_read8(arg + len);
            if (!c) break;
            str[len++] = static_cast<char>(c);
        }
        str[len] = 0;
        host_format(fmt, p, "-", true, 's');
        n = std::snprintf(text, sizeof text, fmt, str);
        break;
    }
    case 'p': n = std::snprintf(text, sizeof text, "%08x", arg); break;
    default: break;
    }
#pragma GCC diagnostic pop
    if (n < 0) n = 0;
    // snprintf answers the untruncated length, which can pass the buffer: "%.255d" of -1 needs 256
    // characters. Only the 255 that text holds are passed on.
    const size_t len = static_cast<size_t>(n) < kMaxConversion ? static_cast<size_t>(n) : kMaxConversion;
    for (size_t i = 0; i < len; ++i) o.put(text[i]);
}

}  // namespace

size_t rt_bios_format(CPUContext* ctx, char* out, size_t cap) {
    Output o{out, cap};
    uint32_t f = ctx->r[kRegA0];
    int next_arg = 1;
    for (;;) {
        const uint8_t c = mem_read8(f++);
        if (!c) break;
        if (c != '%') {
            o.put(static_cast<char>(c));
            continue;
        }
        // Collect up to the conversion character; only the last
        // kMaxSpecBetween characters are kept, all are consumed.
        char spec[kMaxSpecBetween + 1];
        int between = 0;
        uint8_t conv = 0;
        for (;;) {
            const uint8_t s = mem_read8(f++);
            if (!s) break;
            if (std::strchr(kConversions, s)) {
                conv = s;
                break;
            }
            // between keeps counting after spec is full; that count is how convert recognises an
            // overlong spec and falls back to the bare conversion.
            if (between < kMaxSpecBetween) spec[between] = static_cast<char>(s);
            ++between;
        }
        if (!conv) break;  // the format ended inside a conversion
        // "%%" takes no argument, and neither does a form such as "%5%", whose width is ignored.
        if (conv == '%') {
            o.put('%');
            continue;
        }
        const uint32_t arg = argument(ctx, next_arg++);
        convert(o, static_cast<char>(conv), spec, between, arg);
    }
    // The terminator follows the text, or takes the last byte when the text was cut; a cap of 0
    // leaves out untouched.
    if (cap) out[o.j < cap ? o.j : cap - 1] = 0;
    return o.j;
}
