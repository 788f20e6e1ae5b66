#!/usr/bin/env bash
# Seed inputs for the runner_boot target: SYSTEM.CNF texts in the usual and in
# odd forms, for a genisoimage disc holding the files they name and for an
# extracted folder.
set -euo pipefail
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/BIN"
printf 'PS-X EXE' > "$work/root/GAME_001.01"
head -c 5000 /dev/zero | tr '\0' 'x' > "$work/root/BIN/MAIN.EXE"
genisoimage -quiet -o "$work/disc.iso" "$work/root" 2>/dev/null
python3 - "$work" "$out" <<'PY'
import struct, sys
work, out = sys.argv[1:]
image = open(f"{work}/disc.iso", "rb").read()[16 * 2048:]
texts = {
    "usual": "BOOT = cdrom:\\GAME_001.01;1\r\nTCB = 4\r\nEVENT = 10\r\n",
    "folder": "BOOT = cdrom:\\BIN\\MAIN.EXE;1\r\n",
    "no-colon": "BOOT=\\\\game_001.01\n",
    "slashes": "BOOT = cdrom:/BIN/MAIN.EXE\tjunk",
    "climb": "BOOT = cdrom:\\..\\..\\etc\\passwd;1\r\n",
    "late-colon": "BOOT = X\r\nTCB:4\r\n",
    "empty": "BOOT = cdrom:;1",
}
for name, text in texts.items():
    t = text.encode()
    for flags, kind in ((0, "disc"), (1, "dir")):
        open(f"{out}/{name}-{kind}", "wb").write(bytes([flags]) + struct.pack("<H", len(t)) + t + image)
PY
