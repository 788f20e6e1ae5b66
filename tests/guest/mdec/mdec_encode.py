#!/usr/bin/env python3
"""Encodes a test picture into the movie decoder's input, independently of the
decoder: a forward DCT of our own, quantisation by tables we send first, the
run-length codes and the block order of the decoder's input format, written
the way real encoders write it: every block ends with a code that lands on
position 63 (the last coefficient itself when it is there, else a zero placed
there), with no end code after it, and halfwords 0xFE00 pad between
macroblocks and at the end.

  mdec_encode.py WIDTH HEIGHT [--header FILE] [--stream FILE] [--source FILE] [--luma FILE]

The picture is drawn here (soft gradients, a disc, rings, bands), WIDTH and
HEIGHT multiples of 16. Outputs:
  --header  a C header for the guest: the quantisation and scale table commands,
            the colour stream (16 x 16 macroblocks) and the monochrome stream
            (8 x 8 luminance blocks), each with a slot for its command word first
  --stream  raw little-endian words: the two table commands, then the 24-bit
            decode command and the colour stream
  --source  the picture as a binary PPM
  --luma    its luminance as a binary PGM (what the monochrome stream encodes)

Order: macroblocks (and monochrome blocks) go down each column of the picture,
then on to the next column to the right. Within a macroblock: Cr, Cb, then Y
top-left, top-right, bottom-left, bottom-right. Between macroblocks (and
monochrome blocks) 0, 1 or 2 padding halfwords in turn. Every stream is padded
with halfwords 0xFE00 to a whole number of 32-word DMA blocks, command word
included.
"""
import argparse
import math
import struct

ZIGZAG = [
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
]

# The usual still-picture tables (row order), luminance and colour.
LUMA_Q = [
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
]
CHROMA_Q = [
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
] + [99] * 32
# The decoder scales a coefficient's table entry by q / 8.
Q_SCALE = 2
PAD = 0xFE00  # where a block's first halfword is expected: skipped


def basis(k, i):
    """Orthonormal DCT basis: frequency k at sample i."""
    c = math.sqrt(1 / 8) if k == 0 else 0.5
    return c * math.cos((2 * i + 1) * k * math.pi / 16)


B = [[basis(k, i) for i in range(8)] for k in range(8)]
# The decoder's inverse DCT works in 1/65536 of these.
SCALE = [round(65536 * B[k][i]) for k in range(8) for i in range(8)]


def picture(w, h):
    rgb = []
    for y in range(h):
        for x in range(w):
            u, v = x / w, y / h
            r = 120 + 90 * math.sin(2 * math.pi * (0.8 * u + 0.1))
            g = 40 + 170 * v
            b = 200 - 150 * u * v
            # A soft-edged disc.
            d = math.hypot(u - 0.62, (v - 0.45) * h / w)
            a = min(1.0, max(0.0, (0.22 - d) * w / 10))
            r, g, b = r + a * (230 - r), g + a * (160 - g), b + a * (80 - b)
            # Rings around the disc's centre, and soft bands.
            ring = 30 * math.cos(d * w / 4) * max(0.0, 1 - d * 2)
            band = 25 * math.sin(2 * math.pi * (x + 2 * y) / 48)
            r, g, b = r + band, g + ring, b - ring - band
            rgb.append(tuple(max(0, min(255, int(round(c)))) for c in (r, g, b)))
    return rgb


def to_ycbcr(p):
    r, g, b = p
    y = 0.299 * r + 0.587 * g + 0.114 * b
    cb = -0.168736 * r - 0.331264 * g + 0.5 * b
    cr = 0.5 * r - 0.418688 * g - 0.081312 * b
    return y - 128, cb, cr


def fdct(block):
    """Coefficients X[k * 8 + l], k the vertical and l the horizontal frequency."""
    tmp = [[sum(B[l][n] * block[m * 8 + n] for n in range(8)) for l in range(8)] for m in range(8)]
    return [sum(B[k][m] * tmp[m][l] for m in range(8)) for k in range(8) for l in range(8)]


def s10(v):
    return max(-512, min(511, v)) & 0x3FF


def encode_coefficients(coef, q_table, q):
    """Halfwords of one block's DCT coefficients at scale q: the DC value with
    the scale, then a code (run, value) per non-zero coefficient in scan
    order. The block ends on position 63 with no end code: when its last
    coefficient is zero, a code of value 0 whose run lands there."""
    out = [(q << 10) | s10(round(coef[0] / q_table[0]))]
    run = 0
    for pos in range(1, 64):
        v = round(8 * coef[ZIGZAG[pos]] / (q_table[pos] * q))
        v = max(-512, min(511, v))
        if v == 0 and pos < 63:
            run += 1
            continue
        out.append((run << 10) | s10(v))
        run = 0
    return out


def encode_block(block, q_table):
    return encode_coefficients(fdct(block), q_table, Q_SCALE)


def padding(i):
    """The padding halfwords after macroblock (or monochrome block) i."""
    return [PAD] * (i % 3)


def zigzag_table(natural):
    return [natural[ZIGZAG[p]] for p in range(64)]


def words_of(halfwords):
    if len(halfwords) % 2:
        halfwords = halfwords + [PAD]
    words = [halfwords[i] | halfwords[i + 1] << 16 for i in range(0, len(halfwords), 2)]
    while (1 + len(words)) % 32:
        words.append(PAD | PAD << 16)
    return words


def streams(rgb, w, h):
    ycc = [to_ycbcr(p) for p in rgb]
    qy, qc = zigzag_table(LUMA_Q), zigzag_table(CHROMA_Q)

    def luma_block(x0, y0):
        return [ycc[(y0 + r) * w + x0 + c][0] for r in range(8) for c in range(8)]

    def chroma_block(x0, y0, ch):
        # One sample per 2 x 2 pixels of the macroblock, their mean.
        out = []
        for r in range(8):
            for c in range(8):
                s = sum(ycc[(y0 + 2 * r + dy) * w + x0 + 2 * c + dx][ch] for dy in (0, 1) for dx in (0, 1))
                out.append(s / 4)
        return out

    colour = []
    for i, (mx, my) in enumerate((mx, my) for mx in range(0, w, 16) for my in range(0, h, 16)):
        colour += encode_block(chroma_block(mx, my, 2), qc)
        colour += encode_block(chroma_block(mx, my, 1), qc)
        for dy, dx in ((0, 0), (0, 8), (8, 0), (8, 8)):
            colour += encode_block(luma_block(mx + dx, my + dy), qy)
        colour += padding(i)
    mono = []
    for i, (bx, by) in enumerate((bx, by) for bx in range(0, w, 8) for by in range(0, h, 8)):
        mono += encode_block(luma_block(bx, by), qy) + padding(i)
    return words_of(colour), words_of(mono)


def table_commands():
    qt_bytes = zigzag_table(LUMA_Q) + zigzag_table(CHROMA_Q)
    qt = [0x40000001] + [struct.unpack_from("<I", bytes(qt_bytes), 4 * i)[0] for i in range(32)]
    sc = [v & 0xFFFF for v in SCALE]
    scale = [0x60000000] + [sc[2 * i] | sc[2 * i + 1] << 16 for i in range(32)]
    return qt, scale


def c_array(name, words):
    lines = []
    for i in range(0, len(words), 8):
        lines.append("    " + ", ".join("0x%08X" % x for x in words[i:i + 8]) + ",")
    return "static uint32_t %s[%d] __attribute__((aligned(4))) = {\n%s\n};\n" % (name, len(words), "\n".join(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("width", type=int)
    ap.add_argument("height", type=int)
    ap.add_argument("--header")
    ap.add_argument("--stream")
    ap.add_argument("--source")
    ap.add_argument("--luma")
    a = ap.parse_args()
    w, h = a.width, a.height
    if w % 16 or h % 16 or w <= 0 or h <= 0:
        ap.error("width and height must be positive multiples of 16")
    rgb = picture(w, h)
    colour, mono = streams(rgb, w, h)
    qt, scale = table_commands()
    if a.header:
        with open(a.header, "w") as f:
            f.write("/* Made by mdec_encode.py. Do not edit. */\n")
            f.write("#define MDEC_W %d\n#define MDEC_H %d\n" % (w, h))
            f.write("#define MDEC_COLOUR_WORDS %d\n#define MDEC_MONO_WORDS %d\n" % (len(colour), len(mono)))
            f.write(c_array("k_qt", qt))
            f.write(c_array("k_scale", scale))
            f.write(c_array("k_colour", [0] + colour))
            f.write(c_array("k_mono", [0] + mono))
    if a.stream:
        words = qt + scale + [0x30000000 | len(colour)] + colour
        with open(a.stream, "wb") as f:
            f.write(struct.pack("<%dI" % len(words), *words))
    if a.source:
        with open(a.source, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(c for p in rgb for c in p))
    if a.luma:
        luma = [max(0, min(255, int(round(to_ycbcr(p)[0] + 128)))) for p in rgb]
        with open(a.luma, "wb") as f:
            f.write(b"P5\n%d %d\n255\n" % (w, h) + bytes(luma))


if __name__ == "__main__":
    main()
