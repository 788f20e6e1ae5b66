#!/usr/bin/env bash
# Seed inputs for the psx_exe target: a small PS-X EXE with and without patch
# pairs in front (the input's first byte counts the pairs).
set -euo pipefail
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
text = struct.pack("<8I", 0x27BDFFE8, 0xAFBF0014, 0x0C004000, 0, 0x8FBF0014, 0, 0x03E00008, 0x27BD0018)
header = bytearray(2048)
header[0:8] = b"PS-X EXE"
struct.pack_into("<4I", header, 0x10, 0x80010000, 0x80018000, 0x80010000, len(text))
struct.pack_into("<3I", header, 0x28, 0x80010020, 0x100, 0x801FFF00)
exe = bytes(header) + text
open(f"{out}/plain", "wb").write(bytes([0]) + exe)
pairs = struct.pack("<4I", 4, 0, 0x80010008, 0x24020001)
open(f"{out}/patched", "wb").write(bytes([2]) + pairs + exe)
PY
