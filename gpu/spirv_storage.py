#!/usr/bin/env python3
"""A SPIR-V module written out as a C initializer list, its storage images
declared in the format asked for: HLSL here gives every RWTexture2D<uint> the
format r32ui, and the renderer reads 16-bit images through r16ui views.

usage: spirv_storage.py IN.spv OUT.inc [r16ui]
"""
import struct
import sys

MAGIC = 0x07230203
OP_CAPABILITY = 17
OP_TYPE_IMAGE = 25
CAPABILITY_EXTENDED_FORMATS = 49
SAMPLED_STORAGE = 2
FORMAT_R32UI = 33
FORMAT_R16UI = 39


def narrow(words):
    """Every r32ui storage image made r16ui, with the capability that needs."""
    if len(words) < 5 or words[0] != MAGIC:
        raise ValueError("not a SPIR-V module")
    body = []
    changed = False
    capabilities = set()
    at = 5
    while at < len(words):
        count, op = words[at] >> 16, words[at] & 0xFFFF
        if count == 0 or at + count > len(words):
            raise ValueError("a cut instruction at word %d" % at)
        instruction = words[at:at + count]
        if op == OP_CAPABILITY:
            capabilities.add(instruction[1])
        if op == OP_TYPE_IMAGE and instruction[7] == SAMPLED_STORAGE and instruction[8] == FORMAT_R32UI:
            instruction[8] = FORMAT_R16UI
            changed = True
        body += instruction
        at += count
    if changed and CAPABILITY_EXTENDED_FORMATS not in capabilities:
        # Capabilities come first in a module: one more at the front is in place.
        body = [(2 << 16) | OP_CAPABILITY, CAPABILITY_EXTENDED_FORMATS] + body
    return words[:5] + body


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "r16ui"):
        sys.exit(__doc__.strip().splitlines()[-1])
    data = open(sys.argv[1], "rb").read()
    if len(data) % 4:
        sys.exit("%s: not whole words" % sys.argv[1])
    words = list(struct.unpack("<%dI" % (len(data) // 4), data))
    if len(sys.argv) == 4:
        words = narrow(words)
    with open(sys.argv[2], "w") as out:
        out.write("{" + ",\n".join("0x%08x" % w for w in words) + "}\n")


if __name__ == "__main__":
    main()
