#!/usr/bin/env python3
"""Runs a sound guest in the real game process with --dump-audio and checks the
dump: every WAV header field, exactly the number of sample frames the frames
run should give, the guest's own report, (with --model) every sample against
the independent model of the mix, bit for bit, and (with --music) that the long
stream's music and then the audio track run on without a hole or a click.

  sound_check.py --game KELVARIN --plugin GAME.so --boot PATH --frames N
                 --work DIR [--expected FILE] [--model] [--tone HZ:LEVEL:SIDE]
                 [--music]
"""

import argparse
import math
import os
import struct
import subprocess
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spu_model  # noqa: E402

CYCLES_PER_FRAME = 564480
CYCLES_PER_STEP = 2000
CYCLES_PER_SAMPLE = 768
SCENARIO = ('ram', 'reg', 'burst', 'go')


def fail(msg):
    print('sound_check: ' + msg, file=sys.stderr)
    sys.exit(1)


def frames_for(video_frames):
    # The hook of the last frame runs in the step that reaches its vertical
    # blank; the sound mixed by the end of that step is in the dump.
    steps = -(-CYCLES_PER_FRAME * video_frames // CYCLES_PER_STEP)
    return steps * CYCLES_PER_STEP // CYCLES_PER_SAMPLE


def check_header(path, frames):
    raw = open(path, 'rb').read()
    if len(raw) < 44:
        fail(f'{path}: {len(raw)} bytes')
    data = frames * 4
    u16 = lambda at: struct.unpack_from('<H', raw, at)[0]  # noqa: E731
    u32 = lambda at: struct.unpack_from('<I', raw, at)[0]  # noqa: E731
    fields = [
        ('RIFF', raw[0:4], b'RIFF'), ('RIFF size', u32(4), data + 36), ('WAVE', raw[8:12], b'WAVE'),
        ('fmt ', raw[12:16], b'fmt '), ('fmt size', u32(16), 16), ('format', u16(20), 1),
        ('channels', u16(22), 2), ('rate', u32(24), 44100), ('bytes per second', u32(28), 176400),
        ('block align', u16(32), 4), ('bits', u16(34), 16), ('data', raw[36:40], b'data'),
        ('data size', u32(40), data), ('file size', len(raw), 44 + data),
    ]
    for name, got, want in fields:
        if got != want:
            fail(f'{path}: {name} {got!r}, expected {want!r}')
    with wave.open(path, 'rb') as w:
        got = (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), w.getcomptype())
        if got != (2, 2, 44100, frames, 'NONE'):
            fail(f'{path}: the wave module reads {got}')
        pcm = w.readframes(frames)
    samples = struct.unpack(f'<{2 * frames}h', pcm)
    return list(zip(samples[0::2], samples[1::2]))


def check_model(log, dump):
    first = next((i for i, f in enumerate(dump) if f != (0, 0)), None)
    if first is None:
        fail('the dump is silent')
    # The burst's first frame is silent (the envelope starts at 0): find where
    # the model's sound starts, then compare from the burst on.
    probe = spu_model.run(log, 0, 64)
    lead = next((i for i, f in enumerate(probe) if f != (0, 0)), None)
    if lead is None:
        fail('the model is silent')
    burst = first - lead
    want = spu_model.run(log, burst, len(dump) - burst)
    for i, (got, exp) in enumerate(zip(dump[burst:], want)):
        if got != exp:
            fail(f'frame {burst + i} (burst + {i}): dump {got}, model {exp}')
    print(f'sound_check: {len(want)} frames from frame {burst} match the model')


def check_tone(dump, spec):
    """A tone at hz with an RMS level on one side (and silence on the other)
    or on both."""
    hz, level, side = spec.split(':')
    hz, level = float(hz), float(level)
    for ch in ((0, 1) if side == 'both' else (0 if side == 'left' else 1,)):
        sound = [f[ch] for f in dump]
        start = next((i for i, s in enumerate(sound) if s != 0), None)
        if start is None:
            fail('no tone')
        end = max(i for i, s in enumerate(sound) if s != 0)
        body = sound[start + 2000:end - 2000]
        if len(body) < 8820:
            fail(f'only {len(body)} frames of tone')
        rms = math.sqrt(sum(s * s for s in body) / len(body))
        crossings = sum(1 for a, b in zip(body, body[1:]) if (a < 0) != (b < 0))
        freq = crossings / 2 / (len(body) / 44100)
        # The level at the tone's own frequency (a single DFT bin).
        re = sum(s * math.cos(2 * math.pi * hz * i / 44100) for i, s in enumerate(body))
        im = sum(s * math.sin(2 * math.pi * hz * i / 44100) for i, s in enumerate(body))
        bin_rms = math.hypot(re, im) * 2 / len(body) / math.sqrt(2)
        print(f'sound_check: channel {ch}: tone {freq:.1f} Hz, RMS {rms:.1f}, at {hz:g} Hz {bin_rms:.1f}')
        if abs(freq - hz) > hz * 0.01:
            fail(f'tone at {freq:.1f} Hz, expected {hz:g}')
        if abs(rms - level) > level * 0.005 or abs(bin_rms - level) > level * 0.005:
            fail(f'tone level {rms:.1f} ({bin_rms:.1f} at its frequency), expected {level:g}')
    if side != 'both' and any(f[1 if side == 'left' else 0] for f in dump):
        fail('sound on the other side')


def music_faults(left, right, hz, amplitude):
    """Holes and clicks in a steady stereo tone (left and right at their own
    frequencies): a hole is a frame of silence on both sides where the tone is
    not passing zero (a neighbour farther from zero than one of the tone's
    steps); a click is a step larger than the tone's own largest step, with room
    for the coding's noise. Also the tone's level at its frequency on each side."""
    limit = max(2 * amplitude * math.sin(math.pi * f / 44100) for f in hz) * 1.1 + 64
    holes, clicks, worst = [], [], 0
    for i in range(1, len(left) - 1):
        step = max(abs(left[i] - left[i - 1]), abs(right[i] - right[i - 1]))
        worst = max(worst, step)
        if step > limit:
            clicks.append(i)
        if left[i] == 0 and right[i] == 0 and max(abs(left[i - 1]), abs(left[i + 1]), abs(right[i - 1]),
                                                   abs(right[i + 1])) > limit:
            holes.append(i)
    levels = []
    for side, f in zip((left, right), hz):
        body = side[:44100]
        re = sum(v * math.cos(2 * math.pi * f * i / 44100) for i, v in enumerate(body))
        im = sum(v * math.sin(2 * math.pi * f * i / 44100) for i, v in enumerate(body))
        levels.append(math.hypot(re, im) * 2 / len(body))
    return holes, clicks, worst, limit, levels


def frame_of(lines, prefix):
    for ln in lines:
        if ln.startswith(prefix):
            return int(ln[len(prefix):].split()[0])
    fail(f'no line "{prefix}..." in the report')


def check_music(lines, dump):
    """The long stream (tests/guest/spu/spu_cd_stream.c on the disc of
    make_stream_disc.py): XA channel 2 from its first sound until the game
    switches, through its loops, then the audio track once the XA sound left
    in the drive's ring has played out and the track has begun."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'guest', 'spu'))
    import make_stream_disc as disc  # noqa: E402
    xa_from = frame_of(lines, 'xa channel 2 from frame ') * 735
    cd_from = frame_of(lines, 'cd audio from frame ') * 735
    loops = sum(1 for ln in lines if ln.startswith('looped at frame '))
    if loops < 1:
        fail('the stream never looped')
    left = [f[0] for f in dump]
    right = [f[1] for f in dump]
    first = next((i for i in range(xa_from, cd_from) if left[i] or right[i]), None)
    if first is None:
        fail('no XA sound')
    parts = [('XA channel 2', first + 100, cd_from, disc.XA_TONES[2]),
             ('the audio track', cd_from + 44100 // 8, len(dump) - 1, disc.CDDA_TONES)]
    for name, a, b, hz in parts:
        if b - a < 44100:
            fail(f'{name}: only {b - a} frames')
        holes, clicks, worst, limit, levels = music_faults(left[a:b], right[a:b], hz, disc.AMPLITUDE)
        print(f'sound_check: {name}: {(b - a) / 44100:.2f} s from frame {a}, largest step {worst} '
              f'(limit {limit:.0f}), level {levels[0]:.0f} at {hz[0]:g} Hz and {levels[1]:.0f} at {hz[1]:g} Hz, '
              f'{len(holes)} holes, {len(clicks)} clicks')
        if holes:
            fail(f'{name}: holes at frames ' + ', '.join(str(a + i) for i in holes[:10]))
        if clicks:
            fail(f'{name}: clicks at frames ' + ', '.join(str(a + i) for i in clicks[:10]))
        for side, level in zip(('left', 'right'), levels):
            if abs(level - disc.AMPLITUDE) > disc.AMPLITUDE * 0.02:
                fail(f'{name}: the {side} tone at {level:.0f}, expected about {disc.AMPLITUDE}')
    print(f'sound_check: {loops} loops of the stream')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--game', required=True)
    ap.add_argument('--plugin', required=True)
    ap.add_argument('--boot', required=True)
    ap.add_argument('--frames', type=int, required=True)
    ap.add_argument('--work', required=True)
    ap.add_argument('--expected')
    ap.add_argument('--model', action='store_true')
    ap.add_argument('--tone')
    ap.add_argument('--music', action='store_true')
    a = ap.parse_args()

    os.makedirs(a.work, exist_ok=True)
    wav = os.path.join(a.work, 'sound.wav')
    if os.path.exists(wav):
        os.remove(wav)
    env = dict(os.environ, SDL_AUDIODRIVER='dummy')
    # No memory cards: the default card files would be shared by parallel runs.
    cmd = [a.game, '--play-plugin', a.plugin, '--headless', '--memcard1', 'none', '--memcard2', 'none', '--frames',
           str(a.frames), '--dump-audio', wav, a.boot]
    r = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
    if r.returncode != 0 or r.stderr:
        fail(f'status {r.returncode}\n--- stdout\n{r.stdout}--- stderr\n{r.stderr}')
    lines = r.stdout.splitlines()
    for must in (f'[kelvarin] saving sound to {wav}', f'[kelvarin] stopped after {a.frames} frames'):
        if must not in lines:
            fail(f'no line "{must}" in\n{r.stdout}')
    if a.expected:
        report = [ln for ln in lines if not ln.startswith('[kelvarin]') and ln.split(' ')[0] not in SCENARIO]
        want = open(a.expected).read().splitlines()
        if report != want:
            fail('the guest reported\n' + '\n'.join(report) + '\nexpected\n' + '\n'.join(want))
    dump = check_header(wav, frames_for(a.frames))
    print(f'sound_check: {len(dump)} frames, header checked')
    if a.model:
        check_model(r.stdout, dump)
    if a.tone:
        check_tone(dump, a.tone)
    if a.music:
        check_music(lines, dump)


if __name__ == '__main__':
    main()
