"""An independent model of the sound processor's mix, written from its
description: ADPCM blocks, Gaussian interpolation, envelopes, volume sweeps,
pitch modulation, the reverb and the output, in plain integers. It replays a
guest's logged scenario (sound RAM, register writes, the burst that starts the
sound) from the frame of the burst on."""

import math

RAM = 0x80000
K_POS = [0, 60, 115, 98, 122]
K_NEG = [0, 0, -52, -55, -60]


def s16(x):
    return ((x + 0x8000) & 0xFFFF) - 0x8000


def clamp(x):
    return -32768 if x < -32768 else 32767 if x > 32767 else x


def gauss_table():
    rows = []
    div = 2.0 * 0.55 * 0.55
    for i in range(256):
        f = i / 256.0 - 0.5
        c = [math.exp(-(((j - 1.5) - f) ** 2) / div) for j in range(4)]
        total = c[0] + c[1] + c[2] + c[3]
        w = [int(math.trunc(c[j] / total * 32640 + 0.5)) for j in range(4)]
        w[1] = 32640 - w[0] - w[2] - w[3]
        rows.append(w)
    return rows


GAUSS = gauss_table()
assert GAUSS[0] == [4515, 23578, 4515, 32]
assert GAUSS[128] == [577, 15743, 15743, 577]
assert GAUSS[255] == [33, 4573, 23577, 4457]


def step_rule(rate, decreasing, exponential, level):
    shift, step = rate >> 2, rate & 3
    reload = 1 << max(shift - 11, 0)
    if not decreasing:
        delta = 7 - step
        if shift < 11:
            delta <<= 11 - shift
        if exponential and level > 0x6000:
            reload = 4 << max(shift - 11, 0)
    else:
        delta = step - 8
        if shift < 11:
            delta *= 1 << (11 - shift)
        if exponential:
            delta = (delta * level) >> 15
    return reload, delta


def decode(block, hist):
    shift = block[0] & 0xF
    if shift > 12:
        shift = 9
    filt = min((block[0] >> 4) & 7, 4)
    out = []
    for i in range(28):
        nib = (block[2 + i // 2] >> (4 * (i & 1))) & 0xF
        s = s16(nib << 12) >> shift
        s += (K_POS[filt] * hist[0] + K_NEG[filt] * hist[1] + 32) >> 6
        s = clamp(s)
        out.append(s)
        hist[1], hist[0] = hist[0], s
    return out


class Sweep:
    def __init__(self):
        self.cur = 0
        self.counter = 0

    def update(self, reg):
        if not reg & 0x8000:
            self.cur = s16(reg << 1)
            return
        self.counter -= 1
        if self.counter >= 1:
            return
        mag = abs(self.cur)
        reload, delta = step_rule(reg & 0x7F, (reg >> 13) & 1, (reg >> 14) & 1, mag)
        v = min(max(mag + delta, 0), 0x7FFF)
        self.cur = -v if reg & 0x1000 else v
        self.counter = reload


class Voice:
    def __init__(self):
        self.regs = [0] * 8  # vol l, vol r, pitch, start, adsr1, adsr2, (level), repeat
        self.vl, self.vr = Sweep(), Sweep()
        self.addr = 0
        self.counter = 0
        self.samples = [0] * 31
        self.hist = [0, 0]
        self.flags = 0
        self.phase = 0
        self.level = 0
        self.env = 0
        self.out = 0


class Spu:
    def __init__(self, frame):
        self.ram = bytearray(RAM)
        self.v = [Voice() for _ in range(24)]
        self.g = {}  # global registers by offset
        self.rev = [0] * 32
        self.pmon = self.non = self.eon = self.endx = 0
        self.ml, self.mr = Sweep(), Sweep()
        self.rev_addr = 0
        self.rev_phase = frame & 1
        self.rev_l = self.rev_r = 0
        self.capture = frame & 0x1FF

    def r16(self, a):
        a &= 0x7FFFE
        return self.ram[a] | self.ram[a + 1] << 8

    def w16(self, a, v):
        a &= 0x7FFFE
        self.ram[a] = v & 0xFF
        self.ram[a + 1] = (v >> 8) & 0xFF

    def block(self, a):
        a &= 0x7FFF0
        return self.ram[a:a + 16]

    def load_block(self, v):
        b = self.block(v.addr)
        v.flags = b[1]
        if v.flags & 4:
            v.regs[7] = (v.addr & 0x7FFFF) // 8
        v.samples[3:31] = decode(b, v.hist)

    def key_on(self, n):
        v = self.v[n]
        v.counter = 0
        v.addr = v.regs[3] * 8
        v.samples = [0] * 31
        v.hist = [0, 0]
        v.phase, v.level, v.env = 1, 0, 0
        self.endx &= ~(1 << n)
        self.load_block(v)

    def write(self, off, val):
        if off < 0x180:
            n, r = off >> 4, (off & 0xF) >> 1
            if r == 6:
                self.v[n].level = s16(val)
            else:
                self.v[n].regs[r] = val
            return
        if 0x1C0 <= off < 0x200:
            self.rev[(off - 0x1C0) // 2] = val
            return
        if off in (0x188, 0x18A):
            base = 0 if off == 0x188 else 16
            bits = val if off == 0x188 else val & 0xFF
            for n in range(16 if off == 0x188 else 8):
                if bits >> n & 1:
                    self.key_on(base + n)
            return
        masks = {0x190: 'pmon', 0x194: 'non', 0x198: 'eon'}
        for lo, name in masks.items():
            if off in (lo, lo + 2):
                cur = getattr(self, name)
                cur = (cur & 0xFFFF0000) | val if off == lo else (cur & 0xFFFF) | val << 16
                setattr(self, name, cur)
                return
        if off == 0x1A2:
            self.rev_addr = val * 8
        self.g[off] = val

    def reg(self, off):
        return self.g.get(off, 0)

    def envelope(self, v):
        v.env -= 1
        if v.env >= 1:
            return
        a1, a2 = v.regs[4], v.regs[5]
        if v.phase == 1:
            p = ((a1 >> 8) & 0x7F, 0, a1 >> 15)
        elif v.phase == 2:
            p = (((a1 >> 4) & 0xF) * 4, 1, 1)
        elif v.phase == 3:
            p = ((a2 >> 6) & 0x7F, (a2 >> 14) & 1, a2 >> 15)
        else:
            p = ((a2 & 0x1F) * 4, 1, (a2 >> 5) & 1)
        reload, delta = step_rule(p[0], p[1], p[2], v.level)
        v.level = min(max(v.level + delta, 0), 0x7FFF)
        v.env = reload
        if v.phase == 1 and v.level == 0x7FFF:
            v.phase = 2
        elif v.phase == 2 and v.level <= ((a1 & 0xF) + 1) * 0x800:
            v.phase = 3
        elif v.phase == 4 and v.level == 0:
            v.phase = 0

    def reverb(self, in_l, in_r):
        B = self.reg(0x1A2) * 8
        S = RAM - B
        A = self.rev_addr
        rv = self.rev
        vol = [s16(x) for x in rv]

        def at(off):
            return B + ((A + off - B) % S) & ~1

        def rd(k):
            return s16(self.r16(at(rv[k] * 8)))

        def rdm(k):
            return s16(self.r16(at(rv[k] * 8 - 2)))

        def rdd(k, d):
            return s16(self.r16(at((rv[k] - rv[d]) * 8)))

        def wr(k, x):
            self.w16(at(rv[k] * 8), clamp(x) & 0xFFFF)

        lin, rin = clamp(in_l), clamp(in_r)
        write = self.reg(0x1AA) & 0x80
        if write:
            lv = (lin * vol[30]) >> 15
            rvv = (vol[31] * rin) >> 15
            for dst, src, x in ((10, 16, lv), (11, 17, rvv), (18, 25, lv), (19, 24, rvv)):
                before = rdm(dst)
                wr(dst, ((((rd(src) * vol[7]) >> 15) + x - before) * vol[2] >> 15) + before)
        combs = [[rd(12), rd(14), rd(20), rd(22)], [rd(13), rd(15), rd(21), rd(23)]]
        s1, d1 = [0, 0], [0, 0]
        for side in (0, 1):
            apf = 26 + side
            x = sum((combs[side][c] * vol[3 + c]) >> 15 for c in range(4)) - ((rdd(apf, 0) * vol[8]) >> 15)
            if write:
                wr(apf, x)
            s1[side], d1[side] = x, rdd(apf, 0)
        out = [0, 0]
        for side in (0, 1):
            apf = 28 + side
            x = d1[side] + ((s1[side] * vol[8]) >> 15) - ((rdd(apf, 1) * vol[9]) >> 15)
            if write:
                wr(apf, x)
            out[side] = clamp(((x * vol[9]) >> 15) + rdd(apf, 1))
        self.rev_l, self.rev_r = out
        A = (A + 2) & 0x7FFFE
        self.rev_addr = B if A < B else A

    def frame(self):
        cnt = self.reg(0x1AA)
        dl = dr = rl = rr = 0
        for n, v in enumerate(self.v):
            v.vl.update(v.regs[0])
            v.vr.update(v.regs[1])
            if v.phase == 0:
                v.out = 0
                continue
            k = v.counter >> 12
            w = GAUSS[(v.counter >> 4) & 0xFF]
            s = v.samples
            sample = (w[0] * s[k] + w[1] * s[k + 1] + w[2] * s[k + 2] + w[3] * s[k + 3]) >> 15
            sample = (sample * v.level) >> 15
            step = v.regs[2]
            if n > 0 and self.pmon >> n & 1:
                step = ((self.v[n - 1].out + 0x8000) * step) >> 15
            v.counter += min(step, 0x3FFF)
            while v.counter >= 0x1C000:
                v.counter -= 0x1C000
                if v.flags & 1:
                    self.endx |= 1 << n
                    if v.flags & 2:
                        v.addr = v.regs[7] * 8
                    else:
                        v.phase, v.level = 0, 0
                        v.addr = (v.addr + 16) & 0x7FFFF
                else:
                    v.addr = (v.addr + 16) & 0x7FFFF
                v.samples[0:3] = v.samples[28:31]
                self.load_block(v)
            v.out = sample
            if v.phase != 0:
                self.envelope(v)
            left, right = (v.vl.cur * sample) >> 15, (v.vr.cur * sample) >> 15
            dl += left
            dr += right
            if self.eon >> n & 1:
                rl += left
                rr += right
            if n == 1:
                self.w16(0x800 + 2 * self.capture, sample & 0xFFFF)
            if n == 3:
                self.w16(0xC00 + 2 * self.capture, sample & 0xFFFF)
        # No CD audio in these scenarios: silence into the capture buffers.
        self.w16(2 * self.capture, 0)
        self.w16(0x400 + 2 * self.capture, 0)
        self.capture = (self.capture + 1) & 0x1FF
        self.ml.update(self.reg(0x180))
        self.mr.update(self.reg(0x182))
        ol = or_ = 0
        if cnt & 0x4000:
            ol = (clamp(dl) * self.ml.cur) >> 15
            or_ = (clamp(dr) * self.mr.cur) >> 15
        ran = self.rev_phase
        self.rev_phase ^= 1
        if ran == 0:
            self.reverb(rl, rr)
        if cnt & 0x8000:
            ol = clamp(ol + ((s16(self.reg(0x184)) * self.rev_l) >> 15))
            or_ = clamp(or_ + ((s16(self.reg(0x186)) * self.rev_r) >> 15))
        else:
            ol = or_ = 0
        return ol, or_


def parse_log(text):
    """The scenario a guest printed: sound RAM, setup writes, burst writes."""
    ram, setup, burst = [], [], []
    target = setup
    for line in text.splitlines():
        parts = line.split()
        if not parts:
            continue
        if parts[0] == 'ram':
            ram.append((int(parts[1], 16), bytes.fromhex(parts[2])))
        elif parts[0] == 'reg':
            target.append((int(parts[1], 16), int(parts[2], 16)))
        elif parts[0] == 'burst':
            target = burst
        elif parts[0] == 'go':
            target = None
    return ram, setup, burst


def run(text, frame, count):
    """count output frames from the burst, which happened before frame
    `frame` (counted from the console's reset)."""
    ram, setup, burst = parse_log(text)
    spu = Spu(frame)
    for addr, data in ram:
        spu.ram[addr:addr + len(data)] = data
    for off, val in setup:
        if off not in (0x188, 0x18A):
            spu.write(off, val)
    # Volumes in fixed mode have held their value on every frame before.
    for v in spu.v:
        v.vl.update(v.regs[0] & 0x7FFF)
        v.vr.update(v.regs[1] & 0x7FFF)
    spu.ml.update(spu.reg(0x180) & 0x7FFF)
    spu.mr.update(spu.reg(0x182) & 0x7FFF)
    spu.rev_addr = spu.reg(0x1A2) * 8
    for off, val in burst:
        spu.write(off, val)
    return [spu.frame() for _ in range(count)]
