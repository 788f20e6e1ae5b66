#!/usr/bin/env python3
"""Runs every benchmark of a build tree and prints one table.

  bench_table.py [--filter REGEX] [--runs N] [--json FILE] BUILD_DIR

The benchmark programs are the executables CMake defines under bench/ (found
through CMake's file API, so a new bench/<folder> needs no edit here); each is
run with Google Benchmark's JSON output. The CPU-bound guest benchmark
(bench/guest/cpu_bench.py) adds its runs for both builds of its workload, with
their ratios: the recompiled run against qemu-mipsel, its peer, and against the
native build, its limit. Columns: name, figure, unit, ratio.
"""
import argparse
import glob
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

# Fields of a Google Benchmark run that are not user counters.
STANDARD = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
    "error_occurred", "error_message", "label", "aggregate_name", "aggregate_unit",
    "bytes_per_second", "items_per_second",
}


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def bench_programs(build):
    """(target name, path) of every Google Benchmark program defined under bench/."""
    query = os.path.join(build, ".cmake", "api", "v1", "query", "codemodel-v2")
    os.makedirs(os.path.dirname(query), exist_ok=True)
    open(query, "a").close()
    subprocess.run(["cmake", build], check=True, stdout=subprocess.DEVNULL)
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index = max(glob.glob(os.path.join(reply, "index-*.json")))
    with open(index) as f:
        model_file = json.load(f)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, model_file)) as f:
        model = json.load(f)
    programs = []
    for target in model["configurations"][0]["targets"]:
        with open(os.path.join(reply, target["jsonFile"])) as f:
            t = json.load(f)
        src = t["paths"]["source"]
        # Helpers a benchmark builds under bench/ link no Google Benchmark.
        links = [f["fragment"] for f in t.get("link", {}).get("commandFragments", [])]
        uses_benchmark = any("benchmark" in os.path.basename(f) for f in links)
        if t["type"] == "EXECUTABLE" and (src == "bench" or src.startswith("bench/")) and uses_benchmark:
            programs.append((t["name"], os.path.join(build, t["artifacts"][0]["path"])))
    return sorted(programs)


def number(x):
    if x == 0:
        return "0"
    if abs(x) >= 1e5 or abs(x) < 1e-3:
        return f"{x:.3e}"
    return f"{x:.5g}"


def run_google_benchmark(name, path, out_dir):
    out = os.path.join(out_dir, name + ".json")
    cmd = [path, "--benchmark_out=" + out, "--benchmark_out_format=json"]
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    with open(os.path.join(out_dir, name + ".log"), "w") as logf:
        p = subprocess.run(cmd, stdout=logf, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                           cwd=out_dir)
    rows = []
    try:
        with open(out) as f:
            runs = json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        runs = []
    # The JSON does not tell a rate counter from a plain one; the console
    # output does ("pixels=125.9M/s").
    with open(os.path.join(out_dir, name + ".log")) as f:
        console = f.read()
    rates = set()
    for line in console.splitlines():
        parts = line.split()
        if parts:
            for key, value in re.findall(r"(\w+)=(\S+)", line):
                if value.endswith("/s"):
                    rates.add((parts[0], key))
    if p.returncode != 0:
        rows.append((name, f"failed (status {p.returncode})", "", "see " + os.path.join(out_dir, name + ".log")))
    for r in runs:
        label = f"{name}/{r['name']}"
        if r.get("error_occurred"):
            rows.append((label, "error", "", r.get("error_message", "")))
            continue
        rows.append((label, number(r["real_time"]), r["time_unit"] + "/iter", ""))
        for key in ("items_per_second", "bytes_per_second"):
            if key in r:
                rows.append((f"{label} {key.split('_')[0]}", number(r[key]), key.split("_")[0] + "/s", ""))
        for key, value in r.items():
            if key not in STANDARD and isinstance(value, (int, float)):
                unit = key + "/s" if (r["name"], key) in rates else key
                rows.append((f"{label} {key}", number(value), unit, ""))
    return rows


def guest_rows(build, runs, out_dir, profile):
    config = os.path.join(build, "bench", "guest", "cpu_bench.json")
    if not os.path.exists(config):
        return [("guest_cpu", "not built", "", "needs zig and the guest programs")]
    out = os.path.join(out_dir, "guest_cpu.json")
    cmd = [sys.executable, os.path.join(SOURCE, "bench", "guest", "cpu_bench.py"), "--runs", str(runs),
           "--accessors", "--json", out, config]
    if profile:
        cmd.insert(2, "--profile")
    p = subprocess.run(cmd, capture_output=True, text=True)
    sys.stderr.write(p.stdout)
    if p.returncode != 0:
        sys.stderr.write(p.stderr)
        return [("guest_cpu", "failed", "", p.stderr.strip().splitlines()[-1] if p.stderr.strip() else "")]
    with open(out) as f:
        g = json.load(f)
    n, rounds = g["native"], g["rounds"]
    rows = [(f"guest_cpu/native_gcc_O2 ({rounds} rounds)", number(n), "s", "the limit")]
    what = {"tables": "the project's workload; its tokenizer jumps through a register",
            "no_tables": "the same C, its switch as branches: no jump through a register"}
    for w, r in g["workloads"].items():
        t, q = r["recompiled"], r["qemu"]
        rows += [
            (f"guest_cpu/{w}/recompiled_headless ({rounds} rounds)", number(t), "s",
             f"{q / t:.2f}x qemu-mipsel's speed; {t / n:.2f}x native's time"),
            (f"guest_cpu/{w}/qemu_mipsel ({rounds} rounds)", number(q), "s", f"{q / n:.2f}x native's time"),
            (f"guest_cpu/{w} switch cases of cpu_bench_run", str(r["switch_cases"]), "cases", what.get(w, "")),
        ]
        a = r.get("accessors")
        if a:
            rows += [
                (f"guest_cpu/{w}/accessors through the record ({rounds} rounds)", number(a["record"]), "s",
                 "every load and store a call into the runtime, in the test host"),
                (f"guest_cpu/{w}/accessors inline ({rounds} rounds)", number(a["inline"]), "s",
                 f"the SDK's build, in the test host: {a['record'] / a['inline']:.2f}x the speed"),
            ]
    rows.append(("guest_cpu checksum (every run agrees)", g["checksum"], "hex", ""))
    if g.get("accessor_share") is not None:
        rows.append(("guest_cpu/tables memory accessors' self time", f"{100 * g['accessor_share']:.1f}",
                     "% of samples", "perf, mem_read*/mem_write* in the game process"))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--filter", help="only the benchmark programs whose name matches this regular expression "
                    "(guest_cpu names the guest benchmark)")
    ap.add_argument("--runs", type=int, default=3, help="runs of each way of the guest benchmark")
    ap.add_argument("--json", help="also write the table here")
    ap.add_argument("--no-profile", action="store_true", help="no perf profile of the recompiled guest run")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    out_dir = os.path.join(build, "bench", "results")
    os.makedirs(out_dir, exist_ok=True)
    filt = re.compile(args.filter) if args.filter else None

    rows = []
    for name, path in bench_programs(build):
        if filt and not filt.search(name):
            continue
        if not os.path.exists(path):
            rows.append((name, "not built", "", ""))
            continue
        log(f"bench: {name}")
        rows += run_google_benchmark(name, path, out_dir)
    if not filt or filt.search("guest_cpu"):
        log("bench: guest_cpu (native, recompiled, qemu-mipsel)")
        rows += guest_rows(build, args.runs, out_dir, not args.no_profile)

    head = ("name", "figure", "unit", "ratio")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(3)]

    def line(r):
        return ("  ".join(str(r[i]).ljust(widths[i]) for i in range(3)) + "  " + r[3]).rstrip()

    print(line(head))
    print("  ".join("-" * w for w in widths) + "  -----")
    for r in rows:
        print(line(r))
    if args.json:
        with open(args.json, "w") as f:
            json.dump([dict(zip(head, r)) for r in rows], f, indent=1)
    failed = [r for r in rows if r[1].startswith("failed") or r[1] == "error"]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
