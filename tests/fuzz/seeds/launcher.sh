#!/usr/bin/env bash
# Seed inputs for the launcher target: genisoimage discs of each supported game
# (and a boot name in another case, an unknown game, a missing boot file and a
# disc without SYSTEM.CNF), named on the command line or through
# "last-disc.txt" texts with and without line ends.
set -euo pipefail
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
disc() {  # disc NAME SYSTEM.CNF-TEXT BOOT-FILE-OR-EMPTY
  local root=$work/$1
  mkdir -p "$root"
  [[ -n $2 ]] && printf '%b' "$2" > "$root/SYSTEM.CNF"
  [[ -n $3 ]] && printf 'PS-X EXE' > "$root/$3"
  genisoimage -quiet -o "$work/$1.iso" "$root" 2>/dev/null
}
disc sr1 'BOOT = cdrom:\\GAME_001.01;1\r\nTCB = 4\r\n' GAME_001.01
disc sr5 'BOOT=cdrom:\\GAME_005.01;1\r\n' GAME_005.01
disc lower 'BOOT = cdrom:\\game_002.01;1\r\n' GAME_002.01
disc unknown 'BOOT = cdrom:\\MAIN.EXE;1\r\n' MAIN.EXE
disc missing 'BOOT = cdrom:\\GAME_003.01;1\r\n' ''
disc nocnf '' GAME_004.01
python3 - "$work" "$out" <<'PY'
import struct, sys
work, out = sys.argv[1:]
def seed(name, flags, text, disc):
    image = open(f"{work}/{disc}.iso", "rb").read()[16 * 2048:]
    text = text.encode()
    open(f"{out}/{name}", "wb").write(bytes([flags]) + struct.pack("<H", len(text)) + text + image)
for disc in ("sr1", "sr5", "lower", "unknown", "missing", "nocnf"):
    seed(f"{disc}-argument", 1, "", disc)
seed("sr1-remembered", 0, "disc.iso\n", "sr1")
seed("sr1-remembered-crlf", 0, "disc.iso\r\n\r\n", "sr1")
seed("sr1-remembered-dot", 0, "./disc.iso", "sr1")
seed("remembered-gone", 0, "other.iso\n", "sr1")
seed("remembered-nothing", 0, "", "unknown")
PY
