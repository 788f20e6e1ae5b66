#!/usr/bin/env python3
"""Masters the demo disc, Kelvarin Orrery, from the built programs and data
drawn and encoded here.

  make_disc.py OUT_DIR MAIN_EXE SCENE_OVL

OUT_DIR/orrery.cue, a cue sheet of two tracks:
  1. orrery.bin, raw Mode 2 sectors: an ISO 9660 file system made by
     genisoimage and wrapped by tests/common/wrap_raw.py, holding SYSTEM.CNF,
     the boot executable KLVN_001.01, the scene overlay SCENE.OVL, the
     pictures TEXTURES.TIM, the effects SOUNDS.BIN, the shapes MODELS.BIN, the
     movie decoder's tables MDEC.TBL, the movie INTRO.STR (video sectors of
     file 1 channel 0 with XA sound of file 1 channel 1, one sound sector to
     seven of video, read at double speed) and the music MUSIC.XA (four XA
     channels of file 2 in turn, read at single speed);
  2. orrery-audio.bin, a CD audio track after a two-second pregap.

The sound on the disc is a tone per part, so that a listener (or a test)
can tell them apart: the movie 350 Hz, XA music channels 440, 550, 660 and
770 Hz, the CD audio track 600 Hz, the chime 1000 Hz and the blip 1500 Hz.
"""
import math
import os
import shutil
import struct
import subprocess
import sys

import adpcm
import font
import movie

HERE = os.path.dirname(os.path.abspath(__file__))
WRAP = os.path.join(HERE, "..", "..", "tests", "common", "wrap_raw.py")
BOOT = "KLVN_001.01"
CNF = ("BOOT = cdrom:\\%s;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n" % BOOT).encode()

TONES = {"movie": 350, "music": [440, 550, 660, 770], "cdda": 600, "chime": 1000, "blip": 1500}

MOVIE_W, MOVIE_H, MOVIE_FRAMES = 128, 96, 40
VIDEO_PER_GROUP = 7  # sectors of one frame, after its sound sector
MUSIC_CHANNELS, MUSIC_SECTORS = 4, 75  # per channel: 4 s
XA_RATE = 37800
CDDA_SECONDS = 8

SUB_VIDEO = 0x48  # data, real time
SUB_AUDIO = 0x64  # audio, form 2, real time
SUB_EOF = 0x80
CODING_STEREO = 0x01


def tim(x, y, w_texels, h, indices, clut_x, clut_y, clut):
    """A 4-bit TIM: the CLUT block, then the picture block."""
    assert w_texels % 4 == 0 and len(indices) == w_texels * h and len(clut) == 16
    cb = struct.pack("<IHHHH", 12 + 32, clut_x, clut_y, 16, 1) + struct.pack("<16H", *clut)
    px = bytearray()
    for i in range(0, len(indices), 2):
        px.append(indices[i] | indices[i + 1] << 4)
    ib = struct.pack("<IHHHH", 12 + len(px), x, y, w_texels // 4, h) + bytes(px)
    return struct.pack("<II", 0x10, 0x08) + cb + ib


def rgb15(r, g, b, stp=0):
    return (int(r) >> 3) | (int(g) >> 3) << 5 | (int(b) >> 3) << 10 | stp << 15


def ramp(a, b, stp=0, first_transparent=False):
    out = []
    for i in range(16):
        t = i / 15
        c = [a[k] + (b[k] - a[k]) * t for k in range(3)]
        v = rgb15(*c, stp=stp)
        out.append(v if v else 0x0421)
    if first_transparent:
        out[0] = 0
    return out


def noise(x, y, seed):
    """Smooth value noise on a 64 x 64 torus."""
    def h(i, j):
        n = (i % 64) * 73856093 ^ (j % 64) * 19349663 ^ seed * 83492791
        n = (n ^ (n >> 13)) * 1274126177 & 0xFFFFFFFF
        return (n & 0xFFFF) / 65535

    total, amp, f = 0.0, 0.5, 8
    for _ in range(3):
        gx, gy = x * f / 64, y * f / 64
        i, j = int(gx), int(gy)
        u, v = gx - i, gy - j
        u, v = u * u * (3 - 2 * u), v * v * (3 - 2 * v)
        step = 64 // f
        a, b = h(i * step, j * step), h((i + 1) * step, j * step)
        c, d = h(i * step, (j + 1) * step), h((i + 1) * step, (j + 1) * step)
        total += amp * (a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v)
        amp, f = amp / 2, f * 2
    return total / 0.875


def textures():
    out = b""
    planets = [
        (lambda x, y: noise(x, y, 1) * 0.8 + 0.2 * (1 if (x - 20) ** 2 + (y - 30) ** 2 < 60 else 0),
         ramp((60, 50, 45), (210, 190, 160))),
        (lambda x, y: 0.75 * noise(x, y, 2) + 0.25 * abs(math.sin(y / 9)), ramp((20, 50, 120), (120, 220, 150))),
        (lambda x, y: 0.5 + 0.35 * math.sin(y / 3.2 + 2 * noise(x, y, 3)) * 0.9 + 0.1 * noise(x, y, 4),
         ramp((120, 60, 20), (250, 210, 140))),
        (lambda x, y: 0.6 * noise(x, y, 5) + 0.4 * (0.5 + 0.5 * math.sin(x / 5)), ramp((140, 170, 220), (245, 250, 255))),
    ]
    for i, (f, clut) in enumerate(planets):
        idx = [max(0, min(15, int(f(x, y) * 16))) for y in range(64) for x in range(64)]
        out += tim(512 + 16 * i, 0, 64, 64, idx, 512 + 16 * i, 480, clut)
    sun = [max(0, min(15, int((0.6 * noise(x, y, 9) + 0.4 * noise(x * 2 % 64, y, 10)) * 16)))
           for y in range(64) for x in range(64)]
    out += tim(512, 64, 64, 64, sun, 576, 480, ramp((200, 70, 10), (255, 240, 150)))
    # The ring: bands across its width (u), transparent gaps.
    ring = []
    for y in range(16):
        for x in range(64):
            band = 0.5 + 0.5 * math.sin(x / 2.3) * math.sin(x / 7.1 + 1)
            v = int(band * 15 * (1 - abs(x - 32) / 40))
            ring.append(0 if v < 3 else v)
    out += tim(528, 64, 64, 16, ring, 592, 480, ramp((40, 30, 20), (200, 170, 120), stp=1, first_transparent=True))
    glow = []
    for y in range(32):
        for x in range(32):
            d = math.hypot(x - 15.5, y - 15.5) / 16
            glow.append(max(0, min(15, int((1 - d) ** 1.6 * 16))) if d < 1 else 0)
    out += tim(544, 64, 32, 32, glow, 608, 480, ramp((10, 5, 0), (255, 200, 120), stp=1, first_transparent=True))
    # The font: 16 glyphs a row of 8 x 8 cells, from ASCII 32.
    cells = [0] * (128 * 48)
    for c in range(32, 128):
        k = c - 32
        gl = font.glyph(chr(c))
        for gy in range(7):
            for gx in range(5):
                if gl[gy][gx]:
                    cells[((k // 16) * 8 + gy) * 128 + (k % 16) * 8 + gx] = 1
    clut = [0, 0x7FFF] + [0x0421] * 14
    out += tim(512, 128, 128, 48, cells, 624, 480, clut)
    return out


def sphere(segments=12, rings=7):
    verts, faces = [], []
    verts.append((0, -1024, 0))
    for r in range(1, rings):
        a = math.pi * r / rings
        for s in range(segments):
            b = 2 * math.pi * s / segments
            verts.append((1024 * math.sin(a) * math.cos(b), -1024 * math.cos(a), 1024 * math.sin(a) * math.sin(b)))
    verts.append((0, 1024, 0))
    last = len(verts) - 1

    def at(r, s):
        return 0 if r == 0 else last if r == rings else 1 + (r - 1) * segments + s % segments

    def uv(r, s):
        return (s * 63 // segments, r * 63 // rings)

    for r in range(rings):
        for s in range(segments):
            a, b, c, d = (r, s), (r, s + 1), (r + 1, s), (r + 1, s + 1)
            if r > 0:
                faces.append((a, b, c))
            if r < rings - 1:
                faces.append((b, d, c))
    out_faces = [(at(*p), at(*q), at(*w), uv(*p), uv(*q), uv(*w)) for p, q, w in faces]
    normals = [tuple(c * 4 for c in v) for v in verts]
    return verts, normals, out_faces


def ring(segments=24, inner=1331, outer=2253):
    verts, faces = [], []
    for s in range(segments):
        b = 2 * math.pi * s / segments
        verts.append((inner * math.cos(b), 0, inner * math.sin(b)))
        verts.append((outer * math.cos(b), 0, outer * math.sin(b)))
    for s in range(segments):
        i0, o0, i1, o1 = 2 * s, 2 * s + 1, (2 * s + 2) % (2 * segments), (2 * s + 3) % (2 * segments)
        v0, v1 = (0, 0) if s % 2 == 0 else (0, 15), (0, 15) if s % 2 == 0 else (0, 0)
        faces.append((i0, o0, i1, (0, v0[1]), (63, v0[1]), (0, v1[1])))
        faces.append((o0, o1, i1, (63, v0[1]), (63, v1[1]), (0, v1[1])))
    normals = [(0, -4096, 0)] * len(verts)
    return verts, normals, faces


def models():
    items = [sphere(), ring()]
    header = b"KOMD" + struct.pack("<I", len(items))
    at = len(header) + 16 * len(items)
    table, body = b"", b""
    for verts, normals, faces in items:
        assert len(verts) < 256
        vb = b"".join(struct.pack("<hhhh", *(int(round(c)) for c in v), 0) for v in verts)
        nb = b"".join(struct.pack("<hhhh", *(int(round(c)) for c in n), 0) for n in normals)
        fb = b"".join(struct.pack("<BBBB6BH", a, b, c, 0, *ua, *ub, *uc, 0) for a, b, c, ua, ub, uc in faces)
        table += struct.pack("<IIIHH", at + len(body), at + len(body) + len(vb), at + len(body) + len(vb) + len(nb),
                             len(verts), len(faces))
        body += vb + nb + fb
    return header + table + body


def tone(freq, rate, n, amp, tremolo=0.0, trem_hz=0.0, fade=0):
    out = []
    for i in range(n):
        t = i / rate
        a = amp * (1 - tremolo * 0.5 * (1 - math.cos(2 * math.pi * trem_hz * t)))
        if fade:
            a *= min(1.0, i / fade, (n - 1 - i) / fade)
        out.append(int(round(a * math.sin(2 * math.pi * freq * t))))
    return out


def sounds():
    chime = [int(v * math.exp(-i / 9000)) for i, v in enumerate(tone(TONES["chime"], 44100, 26460, 16000))]
    blip = [int(v * math.exp(-i / 1500)) for i, v in enumerate(tone(TONES["blip"], 44100, 3528, 12000))]
    data = [adpcm.spu_blocks(chime), adpcm.spu_blocks(blip)]
    header = b"KOSB" + struct.pack("<I", len(data))
    at = len(header) + 12 * len(data)
    at += -at % 16
    table, body = b"", b""
    for d in data:
        table += struct.pack("<III", at + len(body), len(d), 0x1000)
        body += d + bytes(-len(d) % 16)
    blob = header + table
    return blob + bytes(-len(blob) % 16) + body


def xa_sector(file, channel, submode, data):
    """2336 bytes: the subheader twice and the sector's data (form 2: 2324 bytes
    and the EDC, left zero)."""
    sub = bytes([file, channel, submode, CODING_STEREO]) * 2
    return sub + data + bytes(2328 - len(data))


def data_sector(file, channel, submode, data):
    assert len(data) == 2048
    sub = bytes([file, channel, submode, 0]) * 2
    return sub + data + bytes(280)


def intro():
    pictures = movie.frames(MOVIE_FRAMES, MOVIE_W, MOVIE_H)
    per_sector = adpcm.XaEncoder.SAMPLES_PER_SECTOR
    sound = tone(TONES["movie"], XA_RATE, per_sector * MOVIE_FRAMES, 11000, fade=4000)
    enc = adpcm.XaEncoder()
    sectors = []
    chunk_bytes = 2048 - 32
    for k, pic in enumerate(pictures):
        part = sound[k * per_sector:(k + 1) * per_sector]
        sub = SUB_AUDIO | (SUB_EOF if k == MOVIE_FRAMES - 1 else 0)
        sectors.append(xa_sector(1, 1, sub, enc.sector_data(part, part)))
        words, _ = movie.encode_frame(pic, MOVIE_W, MOVIE_H, VIDEO_PER_GROUP * chunk_bytes // 4)
        payload = struct.pack("<%dI" % len(words), *words)
        payload += bytes(VIDEO_PER_GROUP * chunk_bytes - len(payload))
        for c in range(VIDEO_PER_GROUP):
            head = struct.pack("<HHHHIIHHI", 0x0160, 0x8001, c, VIDEO_PER_GROUP, k, 4 * len(words), MOVIE_W, MOVIE_H,
                               MOVIE_FRAMES) + bytes(8)
            sectors.append(data_sector(1, 0, SUB_VIDEO, head + payload[c * chunk_bytes:(c + 1) * chunk_bytes]))
    return sectors


def music():
    per_sector = adpcm.XaEncoder.SAMPLES_PER_SECTOR
    n = per_sector * MUSIC_SECTORS
    channels = []
    last = slice(n - per_sector, n)
    for c, f in enumerate(TONES["music"]):
        left = tone(f, XA_RATE, n, 9000, tremolo=0.5, trem_hz=0.5 * (c + 1))
        right = tone(f, XA_RATE, n, 9000, tremolo=0.5, trem_hz=0.25 * (c + 1))
        # The music loops: its first sector is coded for the history the decoder
        # has after the last one (the last two samples), not for silence, so the
        # seam has no click.
        enc = adpcm.XaEncoder()
        enc.sector_data(left[last], right[last])
        channels.append((enc, left, right))
    sectors = []
    for k in range(MUSIC_SECTORS):
        for c, (enc, left, right) in enumerate(channels):
            sub = SUB_AUDIO | (SUB_EOF if k == MUSIC_SECTORS - 1 else 0)
            part = slice(k * per_sector, (k + 1) * per_sector)
            sectors.append(xa_sector(2, c, sub, enc.sector_data(left[part], right[part])))
    return sectors


def cdda():
    frames = CDDA_SECONDS * 44100
    v = tone(TONES["cdda"], 44100, frames, 10000)
    return b"".join(struct.pack("<hh", s, s) for s in v)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def root_file(image, name):
    """First sector of a file in the image's root folder."""
    pvd = image[16 * 2048:17 * 2048]
    root, size = struct.unpack_from("<I", pvd, 158)[0], struct.unpack_from("<I", pvd, 166)[0]
    want = (name + ";1").encode()
    for s in range((size + 2047) // 2048):
        d = image[(root + s) * 2048:(root + s + 1) * 2048]
        off = 0
        while off < 2048 and d[off]:
            if d[off + 33:off + 33 + d[off + 32]] == want:
                return struct.unpack_from("<I", d, off + 2)[0]
            off += d[off]
    sys.exit("make_disc: no %s on the disc" % name)


OVERLAY_AT, OVERLAY_MAX = 0x80180000, 0x10000


def check_layout(exe, overlay):
    """The main program must end a page below the overlay, and the overlay fit
    its place: a capture of the overlay takes the non-zero pages around it."""
    text, size, bss, bss_size = struct.unpack_from("<II8xII", exe, 0x18)
    end = max(text + size, bss + bss_size)
    if end > OVERLAY_AT - 0x1000:
        sys.exit("make_disc: the main program reaches %08X, into the page below the overlay" % end)
    if len(overlay) > OVERLAY_MAX:
        sys.exit("make_disc: the overlay is %d bytes, more than its %d" % (len(overlay), OVERLAY_MAX))


def main():
    out, main_exe, overlay = sys.argv[1:4]
    check_layout(open(main_exe, "rb").read(), open(overlay, "rb").read())
    os.makedirs(out, exist_ok=True)
    work = os.path.join(out, "work")
    root = os.path.join(work, "root")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(root)

    streams = {"INTRO.STR": intro(), "MUSIC.XA": music()}
    files = {
        "SYSTEM.CNF": CNF,
        BOOT: open(main_exe, "rb").read(),
        "SCENE.OVL": open(overlay, "rb").read(),
        "TEXTURES.TIM": textures(),
        "SOUNDS.BIN": sounds(),
        "MODELS.BIN": models(),
        "MDEC.TBL": struct.pack("<66I", *movie.tables()),
    }
    for name, data in files.items():
        write(os.path.join(root, name), data)
    # Stream files hold a 2048-byte place per sector; their sectors go in later.
    for name, sectors in streams.items():
        write(os.path.join(root, name), bytes(2048 * len(sectors)))
    iso = os.path.join(work, "orrery.iso")
    subprocess.run(["genisoimage", "-quiet", "-V", "KELVARIN_ORRERY", "-o", iso, root], check=True,
                   stderr=subprocess.DEVNULL)
    image = open(iso, "rb").read()
    splices = []
    for name, sectors in streams.items():
        part = os.path.join(work, name + ".raw")
        write(part, b"".join(sectors))
        splices += ["--splice", "%d:%s" % (root_file(image, name), part)]
    subprocess.run([sys.executable, WRAP, *splices, iso, os.path.join(out, "orrery.bin")], check=True)
    write(os.path.join(out, "orrery-audio.bin"), cdda())
    write(os.path.join(out, "orrery.cue"),
          b'FILE "orrery.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
          b'FILE "orrery-audio.bin" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n')
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
