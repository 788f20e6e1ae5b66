#!/usr/bin/env bash
# Seed inputs for the runner_options target: argument lists (NUL-separated)
# with every option, good and bad values, and a value option at the end.
set -euo pipefail
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
lists = {
    "all-good": ["--headless", "--fullscreen", "--filter", "bilinear", "--screenshot", "s.bmp", "--frames", "10",
                 "--dump", "d", "--dump-every", "3", "--renderer", "software", "--scale", "8",
                 "--true-colour", "on", "--precise-vertices", "off", "--memcard1", "none", "--memcard2", "c.mcd",
                 "--dump-audio", "a.wav", "--frame-limit", "off", "--widescreen", "on", "--cpu-speed", "1"],
    "bad-filter": ["--filter", "linear"],
    "bad-frames": ["--frames", "0"],
    "bad-frames-text": ["--frames", " 12x"],
    "bad-renderer": ["--renderer", "opengl"],
    "bad-scale": ["--scale", "9"],
    "bad-true-colour": ["--true-colour", "yes"],
    "bad-precise": ["--precise-vertices", "maybe"],
    "bad-frame-limit": ["--frame-limit", "1"],
    "bad-widescreen": ["--widescreen", "16:9"],
    "bad-cpu-speed": ["--cpu-speed", "+3 "],
    "input": ["--input", "script.txt"],
    "value-missing": ["--headless", "--scale"],
    "unknown": ["--loud"],
    "twice": ["--scale", "2", "--scale", "3", "--cpu-speed", "8", "--cpu-speed", "0"],
    "none": [],
}
for name, args in lists.items():
    open(f"{out}/{name}", "wb").write(b"\0".join(a.encode() for a in args))
PY
