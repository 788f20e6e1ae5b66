"""The intro movie: frames drawn here and encoded into the movie decoder's
input (the forward DCT, tables and block codes of
tests/guest/mdec/mdec_encode.py, our encoder of that format, which ends every
block on position 63 with no end code as real encoders do), one quantiser scale
a frame, the smallest that lets the frame fit its sectors.

  frames(n, w, h)          n RGB pictures (lists of (r, g, b) rows, top-down)
  encode_frame(rgb, w, h, words_max)   the decode command word and its data
                           (15-bit output with bit 15 set), a whole number of
                           32-word blocks, at most words_max words
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "guest", "mdec"))
import mdec_encode as mdec  # noqa: E402

import font  # noqa: E402

DECODE_15BIT_SET = 0x3A000000  # decode, 15-bit, bit 15 of every pixel set


def frames(n, w, h):
    out = []
    title = "KELVARIN"
    for k in range(n):
        t = k / max(1, n - 1)
        rows = []
        cx, cy = w / 2, h * 0.42
        sun_r = 6 + 16 * t
        pa = 2 * math.pi * (0.15 + 0.9 * t)
        px, py = cx + 34 * math.cos(pa), cy + 12 * math.sin(pa)
        for y in range(h):
            row = []
            for x in range(w):
                r = 18 + 14 * math.sin(x / 9 + t * 5)
                g = 8 + 10 * math.sin(y / 7 - t * 3)
                b = 52 + 30 * math.sin((x + y) / 13 + t * 6)
                d = math.hypot(x - cx, (y - cy) * 1.1)
                a = max(0.0, min(1.0, sun_r - d + 1))
                glow = max(0.0, 1 - d / (sun_r * 2.6)) ** 2
                r, g, b = r + glow * 120, g + glow * 70, b + glow * 10
                r, g, b = r + a * (255 - r), g + a * (190 - g), b + a * (70 - b)
                dp = math.hypot(x - px, y - py)
                ap = max(0.0, min(1.0, 4.5 - dp))
                r, g, b = r + ap * (90 - r), g + ap * (150 - g), b + ap * (230 - b)
                row.append([r, g, b])
            rows.append(row)
        # The title, twice the font's size, fading in over the second half.
        fade = max(0.0, min(1.0, (t - 0.35) * 2.2))
        if fade > 0:
            tw = len(title) * 12
            x0, y0 = (w - tw) // 2, int(h * 0.72)
            for i, ch in enumerate(title):
                gl = font.glyph(ch)
                for gy in range(7):
                    for gx in range(5):
                        if not gl[gy][gx]:
                            continue
                        for dy in range(2):
                            for dx in range(2):
                                x, y = x0 + i * 12 + 2 * gx + dx, y0 + 2 * gy + dy
                                if 0 <= x < w and 0 <= y < h:
                                    p = rows[y][x]
                                    for c, v in enumerate((250, 215, 120)):
                                        p[c] += fade * (v - p[c])
        out.append([[tuple(max(0, min(255, int(round(c)))) for c in p) for p in row] for row in rows])
    return out


def _blocks(rgb, w, h):
    """The DCT coefficients of every block, in the decoder's order."""
    ycc = [[mdec.to_ycbcr(p) for p in row] for row in rgb]
    out = []
    for mx in range(0, w, 16):
        for my in range(0, h, 16):
            for ch in (2, 1):
                blk = []
                for r in range(8):
                    for c in range(8):
                        s = sum(ycc[my + 2 * r + dy][mx + 2 * c + dx][ch] for dy in (0, 1) for dx in (0, 1))
                        blk.append(s / 4)
                out.append((mdec.fdct(blk), True))
            for dy, dx in ((0, 0), (0, 8), (8, 0), (8, 8)):
                blk = [ycc[my + dy + r][mx + dx + c][0] for r in range(8) for c in range(8)]
                out.append((mdec.fdct(blk), False))
    return out


def _encode(blocks, q):
    """Every block ends on position 63 with no end code, as real encoders end
    them; 0xFE00 pads the frame's end only."""
    qy, qc = mdec.zigzag_table(mdec.LUMA_Q), mdec.zigzag_table(mdec.CHROMA_Q)
    half = []
    for coef, chroma in blocks:
        half += mdec.encode_coefficients(coef, qc if chroma else qy, q)
    return mdec.words_of(half)


def encode_frame(rgb, w, h, words_max):
    blocks = _blocks(rgb, w, h)
    for q in range(2, 64):
        data = _encode(blocks, q)
        if 1 + len(data) <= words_max:
            return [DECODE_15BIT_SET | len(data)] + data, q
    raise SystemExit("movie: a frame does not fit its sectors at any quantiser scale")


def tables():
    qt, scale = mdec.table_commands()
    return qt + scale
