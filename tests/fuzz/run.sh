#!/usr/bin/env bash
# Builds every libFuzzer target (clang, ASan + UBSan) in its own build folder and
# runs each for a bounded time, all at once, on a corpus kept in that folder and
# seeded from corpus/<target>/ and seeds/<target>.sh. A crash, a sanitizer report
# or a broken property fails the run and leaves the input in fuzz-artifacts/.
#
#   tests/fuzz/run.sh [seconds per target] [target...]
#
# KELVARIN_FUZZ_BUILD_DIR names the build folder (default: <build dir>-fuzz).
set -euo pipefail
cd "$(dirname "$0")/../.."
here=tests/fuzz
seconds=${1:-20}
shift || true
build=${KELVARIN_FUZZ_BUILD_DIR:-${KELVARIN_BUILD_DIR:-build}-fuzz}

cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DKELVARIN_SANITIZE=ON -DKELVARIN_FUZZ=ON -DKELVARIN_BENCH=OFF >"$build/fuzz-configure.log" 2>&1 ||
  { cat "$build/fuzz-configure.log"; exit 1; }
cmake --build "$build" --target fuzz_targets -j"${KELVARIN_FUZZ_BUILD_JOBS:-6}"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in "$build"/fuzz/*; do
    [[ -f $f && -x $f ]] && targets+=("$(basename "$f")")
  done
fi

mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"
pids=()
for t in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$t
  seeds=$build/fuzz-seeds/$t
  mkdir -p "$corpus" "$seeds"
  if [[ -d $here/corpus/$t ]]; then cp "$here/corpus/$t"/* "$seeds"/; fi
  if [[ -x $here/seeds/$t.sh ]]; then "$here/seeds/$t.sh" "$seeds"; fi
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$t-" "$corpus" "$seeds" \
    >"$build/fuzz-logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
total=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log=$build/fuzz-logs/$t.log
  if wait "${pids[$i]}"; then
    runs=$(awk '/^stat::number_of_executed_units/ {n = $2} END {print n}' "$log")
    total=$((total + ${runs:-0}))
    echo "fuzz $t: ${runs:-?} executions in ${seconds} s, no crash"
  else
    status=1
    echo "fuzz $t: FAILED (log $log)"
    grep -E 'ERROR|property broken|SUMMARY|Test unit written' "$log" | head -20 || true
  fi
done
echo "fuzz: $total executions in total"
exit $status
