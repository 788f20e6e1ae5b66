#!/usr/bin/env python3
"""Reference model of the geometry coprocessor's commands, for the differential test.

Written independently of the C++ implementation, with Python's unbounded integers so
that every intermediate is exact and every overflow and saturation is explicit.

Input, one case per line (hexadecimal words separated by spaces):
    command-word widescreen data0..data31 ctrl0..ctrl31 px0 px1 px2 py0 py1 py2 pv0 pv1 pv2
Output, one line per case in the same shape without the first two fields: the
registers after the command and the precise-vertex FIFO (px/py are signed 32-bit
values written as unsigned words). A projection whose precise position is not
trusted pushes the entry 0 0 0.
"""
import math
import sys

# FLAG bit numbers.
MAC_POS = (30, 29, 28)
MAC_NEG = (27, 26, 25)
IR_SAT = (24, 23, 22)
COL_SAT = (21, 20, 19)
SZ_OTZ = 18
DIV_OVF = 17
MAC0_POS = 16
MAC0_NEG = 15
SX2_SAT = 14
SY2_SAT = 13
IR0_SAT = 12


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v >= 0x80000000 else v


def wrap44(v):
    v &= (1 << 44) - 1
    return v - (1 << 44) if v >= (1 << 43) else v


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def unr(i):
    return max(0, ((0x40000 // (i + 0x100) + 1) >> 1) - 0x101)


UNR = [unr(i) for i in range(257)]


class Gte:
    def __init__(self, data, ctrl, prec, wide):
        self.d = list(data)
        self.c = list(ctrl)
        self.prec = [list(e) for e in prec]  # [x, y, valid] per SXY entry
        self.wide = wide
        self.flag = 0

    # --- bits and registers -------------------------------------------------
    def raise_bit(self, b):
        self.flag |= 1 << b

    def ctrl_pair(self, reg, high):
        w = self.c[reg]
        return s16(w >> 16) if high else s16(w)

    def matrix(self, first_reg):
        # nine s16 elements packed two per word, row by row
        el = []
        for k in range(9):
            el.append(self.ctrl_pair(first_reg + k // 2, k % 2 == 1))
        return [el[0:3], el[3:6], el[6:9]]

    def vec_ctrl(self, first_reg):
        return [s32(self.c[first_reg + k]) for k in range(3)]

    def vertex(self, n):
        return [s16(self.d[2 * n]), s16(self.d[2 * n] >> 16), s16(self.d[2 * n + 1])]

    def irs(self):
        return [s16(self.d[9]), s16(self.d[10]), s16(self.d[11])]

    def ir0(self):
        return s16(self.d[8])

    def macs(self):
        return [s32(self.d[25]), s32(self.d[26]), s32(self.d[27])]

    def rgbc(self, i):
        return (self.d[6] >> (8 * i)) & 0xFF

    def accumulate(self, i, value):
        if value >= (1 << 43):
            self.raise_bit(MAC_POS[i])
        if value < -(1 << 43):
            self.raise_bit(MAC_NEG[i])
        return wrap44(value)

    def put_mac(self, i, value):
        self.d[25 + i] = value & 0xFFFFFFFF

    def put_ir(self, i, value, lm):
        low = 0 if lm else -0x8000
        r = clamp(value, low, 0x7FFF)
        if r != value:
            self.raise_bit(IR_SAT[i])
        self.d[9 + i] = r & 0xFFFFFFFF

    # --- building blocks ----------------------------------------------------
    def transform(self, mtx, trans, vec, sh):
        """Matrix times vector: the three 44-bit sums and the shifted results."""
        sums, res = [], []
        for i in range(3):
            acc = self.accumulate(i, trans[i] * 4096)
            for j in range(3):
                acc = self.accumulate(i, acc + mtx[i][j] * vec[j])
            sums.append(acc)
            res.append(acc >> sh)
            self.put_mac(i, acc >> sh)
        return sums, res

    def colour_fifo(self):
        out = self.d[6] & 0xFF000000
        m = self.macs()
        for i in range(3):
            c = m[i] >> 4
            if c < 0 or c > 255:
                self.raise_bit(COL_SAT[i])
            out |= clamp(c, 0, 255) << (8 * i)
        self.d[20], self.d[21], self.d[22] = self.d[21], self.d[22], out

    def cue(self, p, sh, lm):
        far = self.vec_ctrl(21)
        res = []
        for i in range(3):
            diff = self.accumulate(i, far[i] * 4096 - p[i]) >> sh
            t = clamp(diff, -0x8000, 0x7FFF)
            if t != diff:
                self.raise_bit(IR_SAT[i])
            v = self.accumulate(i, p[i] + self.ir0() * t) >> sh
            self.put_mac(i, v)
            res.append(v)
        for i in range(3):
            self.put_ir(i, res[i], lm)
        self.colour_fifo()

    def lit(self, n, sh, lm, mode):
        _, r = self.transform(self.matrix(8), [0, 0, 0], self.vertex(n), sh)
        for i in range(3):
            self.put_ir(i, r[i], lm)
        _, r = self.transform(self.matrix(16), self.vec_ctrl(13), self.irs(), sh)
        for i in range(3):
            self.put_ir(i, r[i], lm)
        if mode == 0:
            self.colour_fifo()
            return
        ir = self.irs()
        p = [self.rgbc(i) * ir[i] * 16 for i in range(3)]
        if mode == 2:
            self.cue(p, sh, lm)
            return
        for i in range(3):
            self.put_mac(i, p[i] >> sh)
        for i in range(3):
            self.put_ir(i, p[i] >> sh, lm)
        self.colour_fifo()

    def reciprocal(self, h, z):
        lead = 16 - z.bit_length()
        d = z << lead
        u = UNR[(d - 0x7FC0) >> 7] + 0x101
        d = ((0x2000080 - d * u) >> 8) & 0xFFFFFFFF
        d = ((0x80 + d * u) >> 8) & 0xFFFFFFFF
        return min(0x1FFFF, ((h << lead) * d + 0x8000) >> 16)

    def project(self, n, sh, lm):
        sums, r = self.transform(self.matrix(0), self.vec_ctrl(5), self.vertex(n), sh)
        self.put_ir(0, r[0], lm)
        self.put_ir(1, r[1], lm)
        z = sums[2] >> 12
        low = 0 if lm else -0x8000
        self.d[11] = clamp(r[2], low, 0x7FFF) & 0xFFFFFFFF
        if z < -0x8000 or z > 0x7FFF:
            self.raise_bit(IR_SAT[2])
        sz3 = clamp(z, 0, 0xFFFF)
        if sz3 != z:
            self.raise_bit(SZ_OTZ)
        self.d[16], self.d[17], self.d[18], self.d[19] = self.d[17], self.d[18], self.d[19], sz3
        h = self.c[26] & 0xFFFF
        if h < 2 * sz3:
            q = self.reciprocal(h, sz3)
        else:
            q = 0x1FFFF
            self.raise_bit(DIV_OVF)
        ir1, ir2 = s16(self.d[9]), s16(self.d[10])
        ofx, ofy = s32(self.c[24]), s32(self.c[25])
        px = q * ir1
        if self.wide:
            prod = px * 3
            px = abs(prod) // 4 * (1 if prod >= 0 else -1)
        px += ofx
        py = q * ir2 + ofy
        for v in (px, py):
            if v > 0x7FFFFFFF:
                self.raise_bit(MAC0_POS)
            if v < -0x80000000:
                self.raise_bit(MAC0_NEG)
        flag_before = self.flag
        sx = clamp(px >> 16, -0x400, 0x3FF)
        if sx != px >> 16:
            self.raise_bit(SX2_SAT)
        sy = clamp(py >> 16, -0x400, 0x3FF)
        if sy != py >> 16:
            self.raise_bit(SY2_SAT)
        self.d[12], self.d[13] = self.d[13], self.d[14]
        self.d[14] = (sx & 0xFFFF) | ((sy & 0xFFFF) << 16)

        entry = [0, 0, 0]
        if sums[2] > 0 and not (self.flag >> DIV_OVF) & 1 and self.flag == flag_before:
            xf = float(sums[0]) * float(h) / float(sums[2])
            if self.wide:
                xf *= 0.75
            xf += float(ofx) / 65536.0
            yf = float(sums[1]) * float(h) / float(sums[2]) + float(ofy) / 65536.0
            if sx - 1.5 < xf < sx + 1.5 and sy - 1.5 < yf < sy + 1.5:
                entry = [math.floor(xf * 16 + 0.5), math.floor(yf * 16 + 0.5), 1]
        self.prec = [self.prec[1], self.prec[2], entry]

        depth = q * s16(self.c[27]) + s32(self.c[28])
        self.d[24] = depth & 0xFFFFFFFF
        if depth > 0x7FFFFFFF:
            self.raise_bit(MAC0_POS)
            self.raise_bit(IR0_SAT)
            self.d[8] = 0x1000
        elif depth < -0x80000000:
            self.raise_bit(MAC0_NEG)
            self.raise_bit(IR0_SAT)
            self.d[8] = 0
        else:
            v = depth >> 12
            if v < 0 or v > 0x1000:
                self.raise_bit(IR0_SAT)
            self.d[8] = clamp(v, 0, 0x1000)

    def average(self, factor, total):
        prod = factor * total
        self.d[24] = prod & 0xFFFFFFFF
        if prod > 0x7FFFFFFF:
            otz, flag = 0xFFFF, 0x80050000
        elif prod < -0x80000000:
            otz, flag = 0, 0x80048000
        elif prod < 0:
            otz, flag = 0, 0x80040000
        elif prod > 0xFFFFFFF:
            otz, flag = 0xFFFF, 0x80040000
        else:
            otz, flag = prod >> 12, 0
        self.d[7] = otz
        self.c[31] = flag

    # --- commands -------------------------------------------------------------
    def run(self, word):
        op = word & 0x3F
        sh = 12 if (word >> 19) & 1 else 0
        lm = (word >> 10) & 1
        self.flag = 0
        if op == 0x06:
            sxy = [(s16(self.d[12 + k]), s16(self.d[12 + k] >> 16)) for k in range(3)]
            (x0, y0), (x1, y1), (x2, y2) = sxy
            v = x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1
            self.d[24] = v & 0xFFFFFFFF
            self.c[31] = 0x80010000 if v > 0x7FFFFFFF else 0x80008000 if v < -0x80000000 else 0
            return
        if op == 0x2D:
            self.average(s16(self.c[29]), sum(self.d[k] & 0xFFFF for k in (17, 18, 19)))
            return
        if op == 0x2E:
            self.average(s16(self.c[30]), sum(self.d[k] & 0xFFFF for k in (16, 17, 18, 19)))
            return

        if op == 0x01:
            self.project(0, sh, lm)
        elif op == 0x30:
            for n in range(3):
                self.project(n, sh, lm)
        elif op == 0x0C:
            d1, d2, d3 = s16(self.c[0]), s16(self.c[2]), s16(self.c[4])
            i1, i2, i3 = self.irs()
            vals = [(d2 * i3 - d3 * i2) >> sh, (d3 * i1 - d1 * i3) >> sh, (d1 * i2 - d2 * i1) >> sh]
            for i in range(3):
                self.put_mac(i, vals[i])
            for i in range(3):
                self.put_ir(i, vals[i], lm)
        elif op == 0x10:
            self.cue([self.rgbc(i) << 16 for i in range(3)], sh, lm)
        elif op == 0x11:
            self.cue([v << 12 for v in self.irs()], sh, lm)
        elif op == 0x12:
            self.mvmva(word, sh, lm)
        elif op in (0x13, 0x16, 0x1B, 0x3F, 0x1E, 0x20):
            mode = {0x13: 2, 0x16: 2, 0x1B: 1, 0x3F: 1, 0x1E: 0, 0x20: 0}[op]
            count = 3 if op in (0x16, 0x3F, 0x20) else 1
            for n in range(count):
                self.lit(n, sh, lm, mode)
        elif op in (0x14, 0x1C):
            _, r = self.transform(self.matrix(16), self.vec_ctrl(13), self.irs(), sh)
            for i in range(3):
                self.put_ir(i, r[i], lm)
            ir = self.irs()
            p = [self.rgbc(i) * ir[i] * 16 for i in range(3)]
            for i in range(3):
                self.put_mac(i, p[i] >> sh)
            if op == 0x14:
                self.cue(p, sh, lm)
            else:
                for i in range(3):
                    self.put_ir(i, p[i] >> sh, lm)
                self.colour_fifo()
        elif op == 0x28:
            vals = [v * v >> sh for v in self.irs()]
            for i in range(3):
                self.put_mac(i, vals[i])
                self.put_ir(i, vals[i], lm)
        elif op == 0x29:
            ir = self.irs()
            self.cue([(self.rgbc(i) * ir[i]) << 4 for i in range(3)], sh, lm)
        elif op == 0x2A:
            for _ in range(3):
                c = self.d[20]
                self.cue([((c >> (8 * i)) & 0xFF) << 16 for i in range(3)], sh, lm)
        elif op == 0x3D:
            vals = [self.ir0() * v >> sh for v in self.irs()]
            for i in range(3):
                self.put_mac(i, vals[i])
                self.put_ir(i, vals[i], lm)
            self.colour_fifo()
        elif op == 0x3E:
            m, ir = self.macs(), self.irs()
            vals = []
            for i in range(3):
                vals.append(self.accumulate(i, (m[i] << sh) + self.ir0() * ir[i]) >> sh)
                self.put_mac(i, vals[i])
            for i in range(3):
                self.put_ir(i, vals[i], lm)
            self.colour_fifo()
        else:
            self.c[31] = 0
            return

        f = self.flag
        if f & 0x7F87E000:
            f |= 0x80000000
        self.c[31] = f

    def mvmva(self, word, sh, lm):
        mx = (word >> 17) & 3
        vs = (word >> 15) & 3
        cv = (word >> 13) & 3
        if mx == 3:
            r = self.rgbc(0)
            m = [[-r * 16, r * 16, self.ir0()], [s16(self.c[1])] * 3, [s16(self.c[2])] * 3]
        else:
            m = self.matrix((0, 8, 16)[mx])
        vec = self.irs() if vs == 3 else self.vertex(vs)
        if cv == 2:
            far = self.vec_ctrl(21)
            res = []
            for i in range(3):
                acc = self.accumulate(i, far[i] * 4096)
                acc = self.accumulate(i, acc + m[i][0] * vec[0])
                if not -0x8000 <= acc >> sh <= 0x7FFF:
                    self.raise_bit(IR_SAT[i])
                v = (m[i][1] * vec[1] + m[i][2] * vec[2]) >> sh
                self.put_mac(i, v)
                res.append(v)
        else:
            trans = [self.vec_ctrl(5), self.vec_ctrl(13), None, [0, 0, 0]][cv]
            _, res = self.transform(m, trans, vec, sh)
        for i in range(3):
            self.put_ir(i, res[i], lm)


def main():
    out = []
    for line in sys.stdin:
        f = [int(t, 16) for t in line.split()]
        if not f:
            continue
        word, wide = f[0], f[1]
        data, ctrl = f[2:34], f[34:66]
        px, py, pv = f[66:69], f[69:72], f[72:75]
        prec = [[s32(px[k]), s32(py[k]), pv[k]] for k in range(3)]
        g = Gte(data, ctrl, prec, wide)
        g.run(word)
        words = g.d + g.c
        words += [e[0] & 0xFFFFFFFF for e in g.prec]
        words += [e[1] & 0xFFFFFFFF for e in g.prec]
        words += [e[2] for e in g.prec]
        out.append(" ".join("%x" % w for w in words))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
