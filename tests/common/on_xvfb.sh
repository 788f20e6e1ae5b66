#!/usr/bin/env bash
# Runs a command on a virtual X server of its own: 1280x1024, 24-bit, black root.
# Xvfb picks a free display number itself (-displayfd), so tests running in
# parallel never end up on one shared server, which xvfb-run -a cannot promise.
# -noreset: a server that resets when its last client leaves refuses the next
# one for a moment, and each test opens and closes its own connection.
set -uo pipefail
dir=$(mktemp -d /tmp/kelvarin-xvfb-XXXXXX)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
pid=$!
cleanup() {
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 1 200); do
    [[ -s $dir/display ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if [[ ! -s $dir/display ]]; then
    echo "on_xvfb.sh: the X server did not start" >&2
    cat "$dir/log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
"$@"
