#!/usr/bin/env bash
# Seed inputs for the cdrom target: ReadN at both speeds drained by DMA and by
# byte reads, whole sectors, XA selection over the stream, Play with reports and
# auto-pause, seeks, and commands with too many or too few parameters.
set -euo pipefail
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]

def w(port, v): return bytes([port, v])
def bank(b): return w(0, b)
def cmd(c, *params): return bank(0) + b"".join(w(2, p) for p in params) + w(1, c)
def ack(): return bank(1) + w(3, 0x1F)
def steps(n): return bytes([5, n])
def request(): return bank(0) + w(3, 0x80)
def dma(words): return bytes([6, words - 1])
def reads(n): return b"".join(bytes([4, 2]) for _ in range(n))

def bcd(v): return (v // 10) << 4 | v % 10
def msf(lba):
    a = lba + 150
    return bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75)

def read_run(mode, lba, drain):
    s = cmd(0x0E, mode) + steps(8) + ack()
    s += cmd(0x02, *msf(lba)) + steps(8) + ack()
    s += cmd(0x06) + steps(8) + ack()
    for _ in range(4):
        s += steps(40) + ack() + request() + drain
    return s + cmd(0x09) + steps(8) + ack() + steps(8) + ack()

seeds = {
    "read_dma": b"\x01" + read_run(0x80, 0, dma(255) + dma(255)),
    "read_bytes": b"\x01" + read_run(0x00, 10, reads(40) + bytes([7, 20])),
    "read_whole_mode1": b"\x02" + read_run(0xA0, 5, dma(255) + dma(255) + dma(100)),
    "read_past_end": b"\x01" + read_run(0x80, 38, dma(255)),
    "xa": b"\x01" + cmd(0x0D, 1, 1) + steps(8) + ack() + read_run(0x48, 18, dma(10)),
    "play": b"\x01" + cmd(0x0E, 0x06) + steps(8) + ack() + cmd(0x03, 2) + b"".join(
        steps(255) + ack() for _ in range(8)),
    "no_disc": b"\x00" + cmd(0x01) + steps(8) + ack() + cmd(0x0A) + steps(8) + ack() + steps(8) + ack() + cmd(0x06),
    "params": b"\x01" + cmd(0x02, *range(30)) + steps(8) + reads(20) + ack() + cmd(0x14, 0x99) + steps(8) + ack()
              + cmd(0x15) + cmd(0x15) + cmd(0x15) + cmd(0x15) + cmd(0x15) + steps(100) + ack(),
    "seek_far": b"\x01" + cmd(0x02, 0x99, 0x59, 0x74) + steps(8) + ack() + cmd(0x15) + steps(20) + ack()
                + steps(20) + ack() + cmd(0x10) + steps(8) + ack() + cmd(0x11) + steps(8) + ack(),
}
for name, data in seeds.items():
    open(f"{out}/{name}", "wb").write(data)
PY
