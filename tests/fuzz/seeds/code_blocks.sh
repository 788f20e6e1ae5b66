#!/usr/bin/env bash
# Seed inputs for the code_blocks target: capture files as the runtime writes
# them (magic, target, base, byte count, bytes), one, two of one block, and two
# blocks at one base, and a block that ends where RAM ends.
set -euo pipefail
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def capture(target, base, data):
    return b"KVROVL1\0" + struct.pack("<III", target, base, len(data)) + data
code = struct.pack("<4I", 0x03E00008, 0x24020001, 0, 0) * 4
other = struct.pack("<4I", 0x03E00008, 0x24020002, 0, 0) * 4
seeds = {
    "one": bytes([0]) + capture(0x80100000, 0x80100000, code),
    "same-block": bytes([1]) + capture(0x80100000, 0x80100000, code) + capture(0x00100010, 0x80100000, code),
    "end-of-ram": bytes([0x80]) + capture(0x801FFFC0, 0x801FFFC0, code),
    "two-blocks": bytes([1]) + capture(0x80100000, 0x80100000, code) + capture(0xA0100004, 0x80100000, other),
}
for name, data in seeds.items():
    open(f"{out}/{name}", "wb").write(data)
PY
