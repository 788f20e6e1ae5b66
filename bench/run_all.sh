#!/usr/bin/env bash
# Builds and runs every benchmark and prints one table: name, figure, unit and,
# where a peer runs the same work, the ratio. Per-program logs and JSON land in
# <build>/bench/results/.
#
#   bench/run_all.sh [--filter REGEX] [--runs N] [--json FILE] [--no-profile]
#
# KELVARIN_BUILD_DIR names the build tree (default: build, as setup.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KELVARIN_BUILD_DIR:-build}
[[ -f $build/CMakeCache.txt ]] || ./setup.sh
cmake --build "$build" -j"$(nproc)" >"$build/bench-build.log" 2>&1 || { tail -40 "$build/bench-build.log"; exit 1; }
exec python3 bench/table/bench_table.py "$@" "$build"
