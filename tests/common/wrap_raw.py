#!/usr/bin/env python3
"""Wraps a 2048-byte-sector ISO into raw 2352-byte CD-ROM sectors.

Mode 2 Form 1 by default (what a PlayStation disc holds); --mode1 writes Mode 1
sectors instead, and --form2 FIRST:COUNT marks a run of sectors as Mode 2 Form 2
(XA audio submode). EDC and ECC are left zero: nothing here checks them.
"""
import argparse
import sys

SYNC = bytes([0x00] + [0xFF] * 10 + [0x00])


def bcd(v):
    return (v // 10) << 4 | (v % 10)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("iso")
    ap.add_argument("out")
    ap.add_argument("--mode1", action="store_true")
    ap.add_argument("--form2", action="append", default=[], metavar="FIRST:COUNT")
    args = ap.parse_args()

    form2 = set()
    for run in args.form2:
        first, count = (int(x) for x in run.split(":"))
        form2.update(range(first, first + count))

    data = open(args.iso, "rb").read()
    if len(data) % 2048:
        sys.exit("wrap_raw: %s is not a whole number of 2048-byte sectors" % args.iso)
    out = bytearray()
    for lba in range(len(data) // 2048):
        user = data[lba * 2048:(lba + 1) * 2048]
        a = lba + 150
        header = SYNC + bytes([bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75)])
        if args.mode1:
            out += header + b"\x01" + user + bytes(288)
        else:
            submode = 0x64 if lba in form2 else 0x08
            sub = bytes([0, 0, submode, 0]) * 2
            out += header + b"\x02" + sub + user + bytes(280)
    open(args.out, "wb").write(out)


if __name__ == "__main__":
    main()
