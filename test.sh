#!/usr/bin/env bash
# Runs every test: sets up and builds first (quick when nothing changed).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
build_dir=${KELVARIN_BUILD_DIR:-build}
export SDL_AUDIODRIVER=dummy
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" "$@"
# Short fuzz runs of the input parsers (KELVARIN_FUZZ_SECONDS=0 skips them).
[[ ${KELVARIN_FUZZ_SECONDS:-20} == 0 ]] || tests/fuzz/run.sh "${KELVARIN_FUZZ_SECONDS:-20}"
