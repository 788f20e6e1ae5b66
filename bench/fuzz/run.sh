#!/usr/bin/env bash
# Long fuzz runs: every target of tests/fuzz for the given time (default 30
# minutes each, all at once), continuing the corpus the short CI runs grew.
#
#   bench/fuzz/run.sh [seconds per target] [target...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-1800}
shift || true
exec tests/fuzz/run.sh "$seconds" "$@"
