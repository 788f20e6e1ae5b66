#!/usr/bin/env bash
# Runs every test: sets up and builds first (quick when nothing changed).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
build_dir=${KELVARIN_BUILD_DIR:-build}
export SDL_AUDIODRIVER=dummy
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" "$@"
