#!/usr/bin/env python3
"""Reference model of the movie decoder's command port, for the differential test.

Written independently of the C++ decoder, step by step in the order the
decoder's description gives, with unbounded integers and an explicit byte packer.

Input, one case per line: hexadecimal words written to the command port, in
order. Before each case the decoder is reset (command, counts, output; the
tables stay from the cases before). Output, one line per case: every output
word left to read after the case, in hexadecimal, separated by spaces.
"""
import sys

ZIGZAG = [
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
]


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def sext10(h):
    v = h & 0x3FF
    return v - 0x400 if v & 0x200 else v


class Decoder:
    def __init__(self):
        self.qt_y = [0] * 64
        self.qt_c = [0] * 64
        self.scale = [0] * 64
        self.reset()

    def reset(self):
        self.cmd = 0
        self.remaining = 0
        self.params = []
        self.out = []
        self.pos = 0
        self.acc = []

    def write(self, word):
        if self.remaining > 0:
            self.params.append(word)
            self.remaining -= 1
            if self.remaining == 0:
                self.execute()
            return
        self.cmd = word
        self.params = []
        op = word >> 29
        if op == 1:
            self.out = []
            self.pos = 0
            self.acc = []
            self.remaining = word & 0xFFFF
        elif op == 2:
            self.remaining = 32 if word & 1 else 16
        elif op == 3:
            self.remaining = 32
        else:
            self.remaining = word & 0xFFFF
        if self.remaining == 0:
            self.execute()

    def param_bytes(self):
        return [(w >> (8 * i)) & 0xFF for w in self.params for i in range(4)]

    def halfwords(self):
        return [(w >> (16 * i)) & 0xFFFF for w in self.params for i in range(2)]

    def execute(self):
        op = self.cmd >> 29
        if op == 1:
            self.decode()
        elif op == 2:
            b = self.param_bytes()
            self.qt_y = b[:64]
            if self.cmd & 1:
                self.qt_c = b[64:128]
        elif op == 3:
            h = self.halfwords()
            self.scale = [x - 0x10000 if x & 0x8000 else x for x in h[:64]]

    def put_byte(self, b):
        self.acc.append(b & 0xFF)
        if len(self.acc) == 4:
            self.out.append(self.acc[0] | self.acc[1] << 8 | self.acc[2] << 16 | self.acc[3] << 24)
            self.acc = []

    def idct_pass(self, x):
        # S' truncated toward zero, not floored.
        s = [int(v / 8) for v in self.scale]
        y = [0] * 64
        for c in range(8):
            for i in range(8):
                total = sum(s[k * 8 + i] * x[k * 8 + c] for k in range(8))
                y[c * 8 + i] = (total + 4095) >> 13
        return y

    def block(self, hw, q_table):
        """Pixels of the next block, or None when the input ends before it."""
        coef = [0] * 64
        while self.hp < len(hw) and hw[self.hp] == 0xFE00:
            self.hp += 1
        if self.hp >= len(hw):
            return None
        first = hw[self.hp]
        self.hp += 1
        q = first >> 10
        if q > 0:
            coef[ZIGZAG[0]] = clamp(sext10(first) * q_table[0], -1024, 1023)
            position = 0
            while self.hp < len(hw):
                h = hw[self.hp]
                self.hp += 1
                position += (h >> 10) + 1
                if position > 63:
                    break
                coef[ZIGZAG[position]] = clamp((sext10(h) * q_table[position] * q + 4) >> 3, -1024, 1023)
        else:
            coef[0] = sext10(first) * 2
            index = 0
            while self.hp < len(hw):
                h = hw[self.hp]
                self.hp += 1
                index += (h >> 10) + 1
                if index > 63:
                    break
                coef[index] = sext10(h) * 2
        return self.idct_pass(self.idct_pass(coef))

    def decode(self):
        depth = (self.cmd >> 27) & 3
        signed = (self.cmd >> 26) & 1
        bit15 = (self.cmd >> 25) & 1
        hw = self.halfwords()
        self.hp = 0

        def comp(v):
            v = clamp(v, -128, 127)
            return v & 0xFF if signed else v + 128

        if depth in (2, 3):
            while True:
                blocks = []
                for b in range(6):
                    px = self.block(hw, self.qt_c if b < 2 else self.qt_y)
                    if px is None:
                        return
                    blocks.append(px)
                cr, cb, y1, y2, y3, y4 = blocks
                for r in range(16):
                    for c in range(16):
                        yb = [y1, y2, y3, y4][(2 if r >= 8 else 0) + (1 if c >= 8 else 0)]
                        y = yb[(r & 7) * 8 + (c & 7)]
                        crv = cr[(r >> 1) * 8 + (c >> 1)]
                        cbv = cb[(r >> 1) * 8 + (c >> 1)]
                        rr = comp(y + ((359 * crv) >> 8))
                        gg = comp(y + ((-88 * cbv - 183 * crv) >> 8))
                        bb = comp(y + ((454 * cbv) >> 8))
                        if depth == 2:
                            self.put_byte(rr)
                            self.put_byte(gg)
                            self.put_byte(bb)
                        else:
                            p = (rr >> 3) | (gg >> 3) << 5 | (bb >> 3) << 10 | bit15 << 15
                            self.put_byte(p)
                            self.put_byte(p >> 8)
        else:
            while True:
                px = self.block(hw, self.qt_y)
                if px is None:
                    return
                vals = [clamp(v, -128, 127) for v in px]
                if depth == 1:
                    for v in vals:
                        self.put_byte(v & 0xFF if signed else v + 128)
                else:
                    for i in range(0, 64, 2):
                        n = [(v >> 4) & 0xF if signed else (v + 128) >> 4 for v in vals[i:i + 2]]
                        self.put_byte(n[0] | n[1] << 4)


def main():
    d = Decoder()
    out = []
    for line in sys.stdin:
        d.reset()
        for tok in line.split():
            d.write(int(tok, 16))
        out.append(" ".join("%08X" % w for w in d.out[d.pos:]))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
