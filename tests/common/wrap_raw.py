#!/usr/bin/env python3
"""Wraps a 2048-byte-sector ISO into raw 2352-byte CD-ROM sectors.

Mode 2 Form 1 by default (what a PlayStation disc holds); --mode1 writes Mode 1
sectors instead, and --form2 FIRST:COUNT[:FILE:CHANNEL] marks a run of sectors
as Mode 2 Form 2 (XA audio submode) of an interleaved stream, file and channel
0 unless given. The subheader is stored twice; --form2-first-copy and
--form2-second-copy FIRST:COUNT give a run the Form 2 submode in that one copy
only, the other copy saying Form 1, so that a reader of the wrong copy shows.
--splice FIRST:FILE puts whole Mode 2 sectors made elsewhere in place of the
ISO's sectors from FIRST on: FILE holds 2336 bytes a sector (the subheader
twice and the 2328 bytes after it, as for full XA audio or movie sectors); sync
and header are written here. EDC and ECC are left zero: nothing here checks
them.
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
    ap.add_argument("--form2", action="append", default=[], metavar="FIRST:COUNT[:FILE:CHANNEL]")
    ap.add_argument("--form2-first-copy", action="append", default=[], metavar="FIRST:COUNT")
    ap.add_argument("--form2-second-copy", action="append", default=[], metavar="FIRST:COUNT")
    ap.add_argument("--splice", action="append", default=[], metavar="FIRST:FILE")
    args = ap.parse_args()
    if args.mode1 and args.splice:
        sys.exit("wrap_raw: --splice makes Mode 2 sectors; it cannot go with --mode1")

    def runs(specs):
        sectors = set()
        for run in specs:
            first, count = (int(x) for x in run.split(":"))
            sectors.update(range(first, first + count))
        return sectors

    first_only = runs(args.form2_first_copy)
    second_only = runs(args.form2_second_copy)

    form2 = {}
    for run in args.form2:
        parts = [int(x) for x in run.split(":")]
        if len(parts) not in (2, 4):
            sys.exit("wrap_raw: --form2 takes FIRST:COUNT or FIRST:COUNT:FILE:CHANNEL, not %s" % run)
        first, count = parts[:2]
        stream = tuple(parts[2:]) or (0, 0)
        for lba in range(first, first + count):
            form2[lba] = stream

    data = open(args.iso, "rb").read()
    if len(data) % 2048:
        sys.exit("wrap_raw: %s is not a whole number of 2048-byte sectors" % args.iso)
    spliced = {}
    for run in args.splice:
        first, _, path = run.partition(":")
        body = open(path, "rb").read()
        if not first.isdigit() or not body or len(body) % 2336:
            sys.exit("wrap_raw: --splice takes FIRST:FILE of whole 2336-byte sectors, not %s" % run)
        for i in range(len(body) // 2336):
            lba = int(first) + i
            if lba >= len(data) // 2048:
                sys.exit("wrap_raw: %s runs past the end of %s" % (path, args.iso))
            spliced[lba] = body[i * 2336:(i + 1) * 2336]
    out = bytearray()
    for lba in range(len(data) // 2048):
        user = data[lba * 2048:(lba + 1) * 2048]
        a = lba + 150
        header = SYNC + bytes([bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75)])
        if args.mode1:
            out += header + b"\x01" + user + bytes(288)
        elif lba in spliced:
            out += header + b"\x02" + spliced[lba]
        else:
            if lba in form2:
                file, channel = form2[lba]
                sub = bytes([file, channel, 0x64, 0]) * 2
            else:
                first = 0x64 if lba in first_only else 0x08
                second = 0x64 if lba in second_only else 0x08
                sub = bytes([0, 0, first, 0, 0, 0, second, 0])
            out += header + b"\x02" + sub + user + bytes(280)
    open(args.out, "wb").write(out)


if __name__ == "__main__":
    main()
