#!/usr/bin/env python3
"""A SPIR-V module written out as a C initializer list, its storage images
declared read-only and in the format asked for: HLSL here gives every
RWTexture2D<uint> the format r32ui and no NonWritable (which a fragment program
needs unless the device enables fragment stores), and the renderer reads 16-bit
images through r16ui views.

usage: spirv_storage.py IN.spv OUT.inc [r16ui]
"""
import struct
import sys

MAGIC = 0x07230203
OP_CAPABILITY = 17
OP_TYPE_IMAGE = 25
OP_TYPE_POINTER = 32
OP_IMAGE_TEXEL_POINTER = 60
OP_LOAD = 61
OP_VARIABLE = 59
OP_DECORATE = 71
OP_IMAGE_WRITE = 99
# Every annotation instruction: they make one section, after the debug names.
ANNOTATIONS = {71, 72, 73, 74, 75, 332, 5632, 5633}
DIM_SUBPASS_DATA = 6
DECORATION_NON_WRITABLE = 24
CAPABILITY_EXTENDED_FORMATS = 49
SAMPLED_STORAGE = 2
FORMAT_R32UI = 33
FORMAT_R16UI = 39


def instructions(words):
    """The module's instructions after its header, each as a list of words."""
    if len(words) < 5 or words[0] != MAGIC:
        raise ValueError("not a SPIR-V module")
    at = 5
    while at < len(words):
        count = words[at] >> 16
        if count == 0 or at + count > len(words):
            raise ValueError("a cut instruction at word %d" % at)
        yield words[at:at + count]
        at += count


def storage_image(instruction):
    op = instruction[0] & 0xFFFF
    return op == OP_TYPE_IMAGE and instruction[3] != DIM_SUBPASS_DATA and instruction[7] == SAMPLED_STORAGE


def narrow(words):
    """Every r32ui storage image made r16ui, with the capability that needs."""
    body = []
    changed = False
    capabilities = set()
    for instruction in instructions(words):
        op = instruction[0] & 0xFFFF
        if op == OP_CAPABILITY:
            capabilities.add(instruction[1])
        if storage_image(instruction) and instruction[8] == FORMAT_R32UI:
            instruction[8] = FORMAT_R16UI
            changed = True
        body += instruction
    if changed and CAPABILITY_EXTENDED_FORMATS not in capabilities:
        # Capabilities come first in a module: one more at the front is in place.
        body = [(2 << 16) | OP_CAPABILITY, CAPABILITY_EXTENDED_FORMATS] + body
    return words[:5] + body


def read_only(words):
    """Every storage image variable the module never writes (by a store or an
    atomic) decorated NonWritable."""
    listed = list(instructions(words))
    images, pointers, variables, decorated = set(), set(), [], set()
    loaded, written = {}, set()
    for instruction in listed:
        op = instruction[0] & 0xFFFF
        if storage_image(instruction):
            images.add(instruction[1])
        elif op == OP_TYPE_POINTER and instruction[3] in images:
            pointers.add(instruction[1])
        elif op == OP_VARIABLE and instruction[1] in pointers:
            variables.append(instruction[2])
        elif op == OP_DECORATE and len(instruction) == 3 and instruction[2] == DECORATION_NON_WRITABLE:
            decorated.add(instruction[1])
        elif op == OP_LOAD:
            loaded[instruction[2]] = instruction[3]
        elif op == OP_IMAGE_WRITE:
            written.add(loaded.get(instruction[1]))
        elif op == OP_IMAGE_TEXEL_POINTER:
            written.add(instruction[3])
    added = [[(3 << 16) | OP_DECORATE, v, DECORATION_NON_WRITABLE] for v in variables
             if v not in decorated and v not in written]
    if not added:
        return words
    # A resource variable always has its binding decorated: the section is there.
    first = next(i for i, instruction in enumerate(listed) if instruction[0] & 0xFFFF in ANNOTATIONS)
    body = []
    for instruction in listed[:first] + added + listed[first:]:
        body += instruction
    return words[:5] + body


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "r16ui"):
        sys.exit(__doc__.strip().splitlines()[-1])
    data = open(sys.argv[1], "rb").read()
    if len(data) % 4:
        sys.exit("%s: not whole words" % sys.argv[1])
    words = list(struct.unpack("<%dI" % (len(data) // 4), data))
    words = read_only(words)
    if len(sys.argv) == 4:
        words = narrow(words)
    with open(sys.argv[2], "w") as out:
        out.write("{" + ",\n".join("0x%08x" % w for w in words) + "}\n")


if __name__ == "__main__":
    main()
