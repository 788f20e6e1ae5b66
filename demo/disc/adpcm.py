"""ADPCM encoders of our own for the console's two sound formats, written from
the decoders' rules: a sample is a 4-bit value shifted into the top of 16 bits,
shifted right by the block's shift and added to a prediction from the two
samples before it (filter coefficients in 1/64), clamped to 16 bits.

  spu_blocks(samples)     16-byte sound-processor blocks (filters 0-4), the
                          last one flagged as the end
  xa_sector_data(l, r)    the 2304 bytes of 18 sound groups of one 4-bit
                          stereo XA sector: 8 units of 28 samples a group,
                          even units left, odd units right

Each unit tries every filter with the smallest shift that holds its largest
residual, decodes as the console would, and keeps the one with the least
error; the history carries on from the decoded samples.
"""

K_POS = [0, 60, 115, 98, 122]
K_NEG = [0, 0, -52, -55, -60]


def clamp16(v):
    return -32768 if v < -32768 else 32767 if v > 32767 else v


def predict(f, h0, h1):
    return (K_POS[f] * h0 + K_NEG[f] * h1 + 32) >> 6


def encode_unit(samples, hist, filters):
    """Best (error, filter, shift, nibbles, new history) for 28 samples."""
    best = None
    for f in range(filters):
        # The largest residual with an ideal history picks the shift.
        h0, h1 = hist
        peak = 0
        for s in samples:
            r = s - predict(f, h0, h1)
            peak = max(peak, r if r >= 0 else -r - 1)
            h1, h0 = h0, s
        shift = 12
        while shift > 0 and (7 << (12 - shift)) < peak:
            shift -= 1
        h0, h1 = hist
        err = 0
        nibbles = []
        step = 1 << (12 - shift)
        for s in samples:
            p = predict(f, h0, h1)
            q = (s - p + (step >> 1)) >> (12 - shift) if shift < 12 else s - p
            q = max(-8, min(7, q))
            out = clamp16(((q << 12) >> shift) + p) if shift <= 12 else p
            err += (out - s) * (out - s)
            nibbles.append(q & 15)
            h1, h0 = h0, out
            if best is not None and err >= best[0]:
                break
        if best is None or err < best[0]:
            best = (err, f, shift, nibbles, (h0, h1))
    return best


def spu_blocks(samples):
    out = bytearray()
    hist = (0, 0)
    samples = list(samples) + [0] * (-len(samples) % 28)
    for b in range(0, len(samples), 28):
        _, f, shift, nib, hist = encode_unit(samples[b:b + 28], hist, 5)
        last = b + 28 >= len(samples)
        out += bytes([shift | f << 4, 0x01 if last else 0x00])
        out += bytes(nib[2 * i] | nib[2 * i + 1] << 4 for i in range(14))
    return bytes(out)


class XaEncoder:
    """4-bit stereo XA: keeps both channels' histories across sectors."""

    SAMPLES_PER_SECTOR = 18 * 4 * 28  # per channel

    def __init__(self):
        self.hist = [(0, 0), (0, 0)]

    def sector_data(self, left, right):
        assert len(left) == len(right) == self.SAMPLES_PER_SECTOR
        out = bytearray()
        for g in range(18):
            params = [0] * 8
            nibbles = [None] * 8
            for u in range(8):
                ch = u & 1
                src = left if ch == 0 else right
                at = (g * 4 + u // 2) * 28
                _, f, shift, nib, self.hist[ch] = encode_unit(src[at:at + 28], self.hist[ch], 4)
                params[u] = shift | f << 4
                nibbles[u] = nib
            # Parameters: 0-3 copy 4-7, 4-11 the eight units, 12-15 copy 8-11.
            group = bytearray(params[0:4] + params[0:4] + params[4:8] + params[4:8])
            for j in range(28):
                for k in range(4):
                    group.append(nibbles[2 * k][j] | nibbles[2 * k + 1][j] << 4)
            out += group
        return bytes(out)


def xa_decode_sector(data, hist):
    """The console's decoding of one 4-bit stereo sector (for self-checks)."""
    left, right = [], []
    for g in range(18):
        grp = data[g * 128:(g + 1) * 128]
        for u in range(8):
            p = grp[4 + u]
            shift, f = p & 15, (p >> 4) & 3
            if shift > 12:
                shift = 9
            ch = u & 1
            h0, h1 = hist[ch]
            for j in range(28):
                b = grp[16 + 4 * j + u // 2]
                n = (b >> (4 * (u & 1))) & 15
                n = n - 16 if n >= 8 else n
                s = clamp16(((n << 12) >> shift) + predict(f, h0, h1))
                (left if ch == 0 else right).append(s)
                h1, h0 = h0, s
            hist[ch] = (h0, h1)
    return left, right
