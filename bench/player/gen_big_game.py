#!/usr/bin/env python3
"""Writes a large guest C program for the plugin build benchmark as PARTS
source files (big_0.c ...) in OUTDIR: COUNT functions with loops, switches
(jump tables), calls and table work, so that the recompiled tree is the size
of a real game's. Deterministic: the same text on every run.

usage: gen_big_game.py OUTDIR COUNT PARTS"""
import random
import sys

outdir, count, parts = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(1234)
header = ['#include "guest.h"', "extern int table[256];"]
header += [f"int f{i}(int a, int b);" for i in range(count)]
files = [list(header) for _ in range(parts)]
files[0].append("int table[256];")
files[0].append("int f0(int a, int b) { return a ^ b; }")
per = (count + parts - 1) // parts
for i in range(1, count):
    w = files[min(i // per, parts - 1)].append
    w(f"__attribute__((noinline)) int f{i}(int a, int b) {{")
    w("  int s = a, t = b;")
    for k in range(rng.randint(3, 6)):
        kind = rng.randint(0, 4)
        if kind == 0:
            w(f"  for (int i = 0; i < (b & 15); i++) {{ s += table[(a + i * {rng.randint(1, 97)}) & 255] ^ i; t ^= s >> {rng.randint(1, 9)}; }}")
        elif kind == 1:
            w("  switch ((s ^ t) & 7) {")
            for c in range(8):
                w(f"    case {c}: s = s * {rng.randint(3, 99)} + t; t += {rng.randint(1, 1000)}; break;")
            w("  }")
        elif kind == 2:
            j = rng.randint(max(0, i - 40), i - 1)
            w(f"  if (s & {1 << rng.randint(0, 7)}) s += f{j}(t, s); else t -= f{j}(s, {rng.randint(1, 50)});")
        elif kind == 3:
            w(f"  table[(s + {rng.randint(0, 255)}) & 255] = t * {rng.randint(2, 31)} - s;")
            w(f"  s = (s << {rng.randint(1, 5)}) | ((unsigned)t >> {rng.randint(1, 27)});")
        else:
            w(f"  if (t > {rng.randint(-100, 100)}) {{ s = s / (t | 1); }} else {{ t = t % ((s & 63) + 1); }}")
    w("  return s + t;")
    w("}")
w = files[parts - 1].append
# main calls a few functions directly: the launch benchmark times the start,
# not the game.
w("int main(void) {")
w("  int s = 0;")
w("  for (int i = 0; i < 256; i++) table[i] = i * 2654435761u;")
for i in range(8):
    w(f"  s += f{count - 1 - i * 37}(s, {i});")
w('  printf("big game %d\\n", s);')
w("  return 0;")
w("}")
for n, lines in enumerate(files):
    text = "\n".join(lines) + "\n"
    path = f"{outdir}/big_{n}.c"
    try:
        if open(path).read() == text:
            continue
    except OSError:
        pass
    open(path, "w").write(text)
