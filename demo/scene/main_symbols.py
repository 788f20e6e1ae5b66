#!/usr/bin/env python3
"""Writes the main program's global symbols as a linker script of plain
assignments, for linking the overlay against it.

  main_symbols.py NM MAIN_ELF OUT_LD

(--just-symbols would do, but the 64-bit linker widens those 0x8xxxxxxx
addresses with their sign and then finds every jal into them out of range.)"""
import subprocess
import sys


def main():
    nm, elf, out = sys.argv[1:4]
    text = subprocess.run([nm, "-g", "--defined-only", elf], check=True, capture_output=True, text=True).stdout
    lines = ["/* Made by main_symbols.py. Do not edit. */"]
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "TDBRtdbr":
            lines.append("%s = 0x%08X;" % (parts[2], int(parts[0], 16) & 0xFFFFFFFF))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
