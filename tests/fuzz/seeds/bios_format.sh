#!/usr/bin/env bash
# Seed inputs for the bios_format target: formats with every conversion, flags,
# widths, precisions and length letters, arguments in registers and on the
# stack, string arguments pointing into the format's own memory.
set -euo pipefail
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
RAM = 0x80001000
def seed(name, cap, fmt, args, extra=b""):
    fmt = fmt.encode() + b"\0"
    ram = fmt + extra
    words = [a if isinstance(a, int) else RAM + len(fmt) + extra.index(a.encode()) for a in args]
    words += [0] * (19 - len(words))
    header = bytes([cap]) + struct.pack("<3I", *words[:3]) + struct.pack("<16I", *words[3:19])
    open(f"{out}/{name}", "wb").write(header + ram)
seed("mixed", 0, "%d %s %08X %c %%", [5, "ab", 0xBEEF, 0x141], b"ab\0")
seed("stack", 0, "%d %d %d %d %d|%i", [1, 2, 3, 4, 5, -6 & 0xFFFFFFFF])
seed("flags", 64, "[%-8d|%+d|% d|%#x|%#X|%05u|%.3d|%8.4x]", [7, 9, 11, 255, 255, 42, 5, 0xABC])
seed("lengths", 0, "%hd %hhd %hu %hhx %ld %lu", [0x18000, 0x180, 0x12345, 0x1FF, 0x80000000, 0xFFFFFFFF])
seed("strings", 16, "<%s><%.2s><%-6s><%10s>", ["hello", "hello", "ab", "xyz"], b"hello\0ab\0xyz\0")
seed("pointer", 0, "%p %p %5p", [0x1F, 0x80001000, 0xFFFFFFFF])
seed("unfinished", 0, "text %12", [1])
seed("odd", 0, "%*d %n %q %123456789d %.999x %llllld", [1, 2, 3, 4, 5, 6])
PY
