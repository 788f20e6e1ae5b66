#!/usr/bin/env python3
"""Reference model of the movie decoder's command port, for the differential test.

Written independently of the C++ decoder, step by step in the order the
decoder's description gives, with unbounded integers and an explicit byte
packer, and with the machine's measured behaviour where it differs from that
description: a block is whole once position 63 has its coefficient; the data
port reads 15-bit output 8 x 8 block by block, DMA channel 1 in rows; the
reduced depths round to nearest; monochrome values wrap to 9 bits before they
are clamped.

Input, one case per line: "port" or "dma" (how the output is read), then
hexadecimal words written to the command port, in order. Before each case the
decoder is reset (command, counts, output; the tables stay from the cases
before). Output, one line per case: every output word left to read after the
case, in the order the named reader gets them, in hexadecimal, separated by
spaces.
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
        self.reader = "port"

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
        # The same walk for both scales; the block is over when position 63
        # has been stored (no end code follows it) or a run went past it.
        if q > 0:
            coef[ZIGZAG[0]] = clamp(sext10(first) * q_table[0], -1024, 1023)
        else:
            coef[0] = sext10(first) * 2
        position = 0
        while position != 63 and self.hp < len(hw):
            h = hw[self.hp]
            self.hp += 1
            position += (h >> 10) + 1
            if position > 63:
                break
            if q > 0:
                coef[ZIGZAG[position]] = clamp((sext10(h) * q_table[position] * q + 4) >> 3, -1024, 1023)
            else:
                coef[position] = sext10(h) * 2
        return self.idct_pass(self.idct_pass(coef))

    def decode(self):
        depth = (self.cmd >> 27) & 3
        signed = (self.cmd >> 26) & 1
        bit15 = (self.cmd >> 25) & 1
        hw = self.halfwords()
        self.hp = 0

        def unsigned_value(v):
            return clamp(v, -128, 127) + 128

        def out_byte(u):
            return u ^ 0x80 if signed else u

        def five(u):
            n = min(31, (u + 4) >> 3)
            return n ^ 0x10 if signed else n

        def four(u):
            n = min(15, (u + 8) >> 4)
            return n ^ 0x8 if signed else n

        if depth in (2, 3):
            while True:
                blocks = []
                for b in range(6):
                    px = self.block(hw, self.qt_c if b < 2 else self.qt_y)
                    if px is None:
                        return
                    blocks.append(px)
                cr, cb, y1, y2, y3, y4 = blocks

                def rgb(r, c):
                    yb = [y1, y2, y3, y4][(2 if r >= 8 else 0) + (1 if c >= 8 else 0)]
                    y = yb[(r & 7) * 8 + (c & 7)]
                    crv = cr[(r >> 1) * 8 + (c >> 1)]
                    cbv = cb[(r >> 1) * 8 + (c >> 1)]
                    return (unsigned_value(y + ((359 * crv) >> 8)),
                            unsigned_value(y + ((-88 * cbv - 183 * crv) >> 8)),
                            unsigned_value(y + ((454 * cbv) >> 8)))

                if depth == 2:
                    for r in range(16):
                        for c in range(16):
                            for u in rgb(r, c):
                                self.put_byte(out_byte(u))
                    continue
                # 15-bit: DMA takes 16 rows of 16 pixels, the port the four
                # 8 x 8 blocks in turn.
                if self.reader == "dma":
                    cells = [(r, c) for r in range(16) for c in range(16)]
                else:
                    cells = [(by + r, bx + c) for by, bx in ((0, 0), (0, 8), (8, 0), (8, 8))
                             for r in range(8) for c in range(8)]
                for r, c in cells:
                    red, green, blue = rgb(r, c)
                    p = five(red) | five(green) << 5 | five(blue) << 10 | bit15 << 15
                    self.put_byte(p)
                    self.put_byte(p >> 8)
        else:
            while True:
                px = self.block(hw, self.qt_y)
                if px is None:
                    return
                # Only the low 9 bits of each value, signed, reach the clamp.
                vals = [unsigned_value(((v + 256) & 0x1FF) - 256) for v in px]
                if depth == 1:
                    for u in vals:
                        self.put_byte(out_byte(u))
                else:
                    for i in range(0, 64, 2):
                        self.put_byte(four(vals[i]) | four(vals[i + 1]) << 4)


def main():
    d = Decoder()
    out = []
    for line in sys.stdin:
        d.reset()
        tokens = line.split()
        d.reader = tokens[0]
        for tok in tokens[1:]:
            d.write(int(tok, 16))
        out.append(" ".join("%08X" % w for w in d.out[d.pos:]))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
