#!/usr/bin/env python3
"""The CPU-bound guest benchmark, run three ways side by side.

  cpu_bench.py [--check] [--runs N] [--json FILE] [--profile] [--accessors] CONFIG

CONFIG is the cpu_bench.json the build writes (bench/guest). The three ways:

  native      the workload built for x86-64 with gcc -O2, the limit;
  recompiled  the console executable on a disc image, started once through
              kelvarin (which builds its plugin with zig), then timed as the
              headless game process, frame limit off;
  qemu        the same guest objects linked as a mipsel Linux program, under
              qemu-mipsel.

The last two run for both builds of the workload: "tables", the project's own,
whose tokenizer's switch is a jump table (a jump through a register), and
"no_tables", the same C with the switch compiled to branches. Each way is run
N times (interleaved, so that a busy machine slows all alike) and its best
wall-clock time kept. All runs of both builds must print the same checksum
line; otherwise the exit status is 1. --check runs the few-round builds once,
to test just that. --profile samples the recompiled run of "tables" with perf
and reports the share of its time spent in the runtime's memory accessors.
--accessors measures what answering RAM inside the plugin saves: the same
generated C built twice, once as the plugin build does (the SDK) and once with
every load and store a call through the runtime's record (record_only/), both
run by the tests' host (tests/common/test_host.cpp) at the game process's CPU
speed.
"""
import argparse
import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time

CHECKSUM = re.compile(r"^checksum ([0-9a-f]{8})$", re.M)


def fail(msg):
    print(f"cpu_bench: {msg}", file=sys.stderr)
    sys.exit(1)


def environment(cfg, scratch):
    env = dict(os.environ)
    env["SDL_AUDIODRIVER"] = "dummy"
    env["KELVARIN_DATA_DIR"] = os.path.join(scratch, "data")
    env["KELVARIN_TEST_GAME"] = os.path.join(scratch, "game.toml")
    # The build tree's compiler cache: zig's own C library is built once, not
    # per run.
    for var in ("ZIG_GLOBAL_CACHE_DIR", "ZIG_LOCAL_CACHE_DIR"):
        env.setdefault(var, cfg["zig_cache"])
    return env


def run(cmd, env, what):
    start = time.perf_counter()
    p = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    found = CHECKSUM.findall(p.stdout)
    if p.returncode != 0 or len(found) != 1:
        fail(f"{what} failed (status {p.returncode}): {' '.join(cmd)}\n{p.stdout}{p.stderr}")
    return seconds, found[0]


def prepare_disc(cfg, exe, scratch):
    """A disc whose SYSTEM.CNF boots the benchmark, and the test-game
    configuration the launcher takes for a disc it does not know."""
    root = os.path.join(scratch, "disc")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(root)
    shutil.copyfile(exe, os.path.join(root, "BENCH.EXE"))
    with open(os.path.join(root, "SYSTEM.CNF"), "w") as f:
        f.write("BOOT = cdrom:\\BENCH.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n")
    with open(os.path.join(scratch, "game.toml"), "w") as f:
        f.write('[game]\nname = "CPU benchmark"\n')
    iso = os.path.join(scratch, "bench.iso")
    subprocess.run([cfg["genisoimage"], "-quiet", "-o", iso, root], check=True)
    return iso


def switch_cases(cfg, elf, src):
    """Cases of the switch the recompiler wrote, for a jump through a register,
    in the workload's function (cpu_bench_run, with the kernels inlined into
    it); the guest's support code (the BIOS call stubs) is not counted."""
    p = subprocess.run([cfg["nm"], elf], capture_output=True, text=True, check=True)
    addr = next(int(f[0], 16) & 0xFFFFFFFF for f in (line.split() for line in p.stdout.splitlines())
                if len(f) == 3 and f[2] == "cpu_bench_run")
    head = f"void f_{addr:08X}(CPUContext* ctx) {{"
    for path in glob.glob(os.path.join(src, "**", "*.c"), recursive=True):
        with open(path) as f:
            text = f.read()
        start = text.find(head)
        if start >= 0:
            end = text.find("\nvoid ", start + 1)
            body = text[start:] if end < 0 else text[start:end]
            return sum(1 for line in body.splitlines() if line.lstrip().startswith("case 0x"))
    fail(f"no function {head} in {src}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("config")
    ap.add_argument("--check", action="store_true", help="the few-round builds, once")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--json", help="write the results here")
    ap.add_argument("--profile", action="store_true", help="perf profile of the recompiled run")
    ap.add_argument("--accessors", action="store_true", help="inline RAM accesses against the record")
    args = ap.parse_args()
    with open(args.config) as f:
        cfg = json.load(f)
    variant = cfg["check" if args.check else "full"]
    runs = 1 if args.check else max(1, args.runs)
    ways = {"native": ([cfg["native"], str(variant["rounds"])], None)}
    sums = {}
    cases = {}
    launched = {}
    for w, files in variant["workloads"].items():
        scratch = os.path.join(cfg["scratch"], "check" if args.check else "full", w)
        env = environment(cfg, scratch)
        iso = prepare_disc(cfg, files["exe"], scratch)
        # The whole launch once: identification, the plugin build, the game.
        _, first = run([cfg["kelvarin"], "--headless", "--renderer", "software", iso], env, f"the first launch of {w}")
        sums[f"launch {w}"] = {first}
        plugin = os.path.join(scratch, "data", "test", "game.so")
        if not os.path.isfile(plugin):
            fail(f"the launch left no plugin at {plugin}")
        launched[w] = (scratch, env)
        cases[w] = switch_cases(cfg, files["elf"], os.path.join(scratch, "data", "test", "src"))
        ways[f"recompiled {w}"] = ([cfg["kelvarin"], "--play-plugin", plugin, "--headless", "--renderer", "software",
                                    "--frame-limit", "off", "--memcard1", "none", "--memcard2", "none",
                                    os.path.join(scratch, "disc", "BENCH.EXE")], env)
        ways[f"qemu {w}"] = ([cfg["qemu"], files["linux"]], env)

    best = {}
    for _ in range(runs):
        for name, (cmd, env) in ways.items():
            seconds, checksum = run(cmd, env or os.environ, name)
            best[name] = min(best.get(name, seconds), seconds)
            sums.setdefault(name, set()).add(checksum)

    for name in ways:
        print(f"{name:<20} {best[name]:8.3f} s  checksum {' '.join(sorted(sums[name]))}")
    every = set().union(*sums.values())
    if len(every) != 1:
        fail("the checksums differ: " + ", ".join(f"{k} {' '.join(sorted(v))}" for k, v in sums.items()))
    agreed = next(iter(every))
    print(f"checksums agree: {agreed} ({variant['rounds']} rounds)")

    result = {"rounds": variant["rounds"], "native": best["native"], "checksum": agreed, "workloads": {}}
    for w in variant["workloads"]:
        result["workloads"][w] = {"recompiled": best[f"recompiled {w}"], "qemu": best[f"qemu {w}"],
                                  "switch_cases": cases[w]}
        if args.accessors:
            scratch, env = launched[w]
            result["workloads"][w]["accessors"] = accessor_cost(cfg, variant["workloads"][w], scratch, env, runs,
                                                                agreed, w)
    if args.profile:
        scratch, env = launched["tables"]
        share = accessor_share(ways["recompiled tables"][0], env, scratch)
        result["accessor_share"] = share
        if share is not None:
            print(f"memory accessors: {100 * share:.1f}% of the recompiled run")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=1)


# The plugin build's compile flags (player/build_game.h), for the two builds of
# the accessor measurement.
COMPILE_FLAGS = ["-c", "-O2", "-w", "-fwrapv", "-fno-strict-aliasing", "-DKELVARIN_PLUGIN=1", "-fPIC"]


def build_plugin(cfg, src, out_dir, record_only):
    os.makedirs(out_dir, exist_ok=True)
    includes = (["-I" + cfg["record_only"]] if record_only else []) + ["-I" + os.path.join(cfg["sdk"], "include"),
                                                                      "-I" + src]
    parts = sorted(p for p in glob.glob(os.path.join(src, "**", "*.c"), recursive=True)
                   if os.path.basename(p) == "recomp_funcs.c" or os.path.basename(p).startswith("recomp_code_"))
    parts.append(os.path.join(cfg["sdk"], "plugin_stub.c"))

    def compile_one(i):
        obj = os.path.join(out_dir, f"part{i}.o")
        p = subprocess.run([cfg["zig"], "cc"] + COMPILE_FLAGS + includes + [parts[i], "-o", obj],
                           capture_output=True, text=True)
        if p.returncode != 0:
            fail(f"compiling {parts[i]} failed:\n{p.stderr}")
        return obj

    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        objs = list(pool.map(compile_one, range(len(parts))))
    so = os.path.join(out_dir, "game.so")
    p = subprocess.run([cfg["zig"], "cc", "-shared"] + objs + ["-o", so], capture_output=True, text=True)
    if p.returncode != 0:
        fail(f"linking {so} failed:\n{p.stderr}")
    return so


def accessor_cost(cfg, files, scratch, env, runs, agreed, workload):
    src = os.path.join(scratch, "data", "test", "src")
    builds = {name: build_plugin(cfg, src, os.path.join(scratch, name), name == "record")
              for name in ("record", "inline")}
    best = {}
    for _ in range(runs):
        for name, so in builds.items():
            cmd = [cfg["host"], "--plugin", so, "--speed", "4", files["exe"]]
            seconds, checksum = run(cmd, env, f"the {name} accessors of {workload}")
            if checksum != agreed:
                fail(f"the {name} accessors of {workload} give checksum {checksum}")
            best[name] = min(best.get(name, seconds), seconds)
    share = 1 - best["inline"] / best["record"]
    print(f"accessors {workload:<10} {best['record']:8.3f} s through the record, {best['inline']:8.3f} s inline: "
          f"{100 * share:.1f}% of the time")
    return {"record": best["record"], "inline": best["inline"], "share": share}


def accessor_share(cmd, env, scratch):
    """Share of the samples that fall in the runtime's memory accessors
    (mem_read*/mem_write* and the I/O bus behind them) or None without perf."""
    perf = shutil.which("perf")
    if not perf:
        return None
    data = os.path.join(scratch, "perf.data")
    rec = subprocess.run([perf, "record", "-q", "-F", "2000", "-o", data, "--"] + cmd, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if rec.returncode != 0:
        print(f"cpu_bench: perf record failed: {rec.stderr.strip()}", file=sys.stderr)
        return None
    rep = subprocess.run([perf, "report", "-i", data, "--stdio", "--no-children", "--sort", "symbol",
                          "--percent-limit", "0"], capture_output=True, text=True)
    share = 0.0
    for line in rep.stdout.splitlines():
        m = re.match(r"\s*([\d.]+)%\s+\[[.k]\]\s+(\S+)", line)
        if m and re.match(r"(mem_(read|write)\d+|io_(read|write)\w*)$", m.group(2)):
            share += float(m.group(1)) / 100
    return share


if __name__ == "__main__":
    main()
