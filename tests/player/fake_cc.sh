#!/bin/sh
# A stand-in C compiler driver for the plugin build tests. It records every
# command line (the program name first, arguments separated by 0x1F, one line
# per run) in $FAKE_CC_LOG, with begin and end times for the worker counts,
# writes the object named after -o, and for -shared copies $FAKE_PLUGIN there.
# Switches: FAKE_CC_FAIL=<source file name> fails that part, FAKE_CC_KILL=<name>
# dies by SIGKILL on it, FAKE_CC_QUIET_FAIL=<name> (or "link") fails it with
# status 3 and no output at all, FAKE_CC_NO_LINK_OUTPUT=1 links "successfully"
# without writing anything, FAKE_CC_GARBAGE_LINK=1 links "successfully" into
# bytes no loader takes, FAKE_CC_STDERR_FAIL=<name> fails that part saying why
# on standard error only (as zig does), FAKE_CC_SLEEP=<seconds> holds each run.
log=${FAKE_CC_LOG:-/dev/null}
line=$(printf '%s\037' "$0" "$@")
out=""
src=""
shared=0
prev=""
for a in "$@"; do
  [ "$prev" = "-o" ] && out=$a
  case "$a" in
    -shared) shared=1 ;;
    *.c) src=$(basename "$a") ;;
  esac
  prev=$a
done
echo "begin $(date +%s%N) $src" >>"$log"
[ -n "$FAKE_CC_SLEEP" ] && sleep "$FAKE_CC_SLEEP"
echo "cmd $line" >>"$log"
if [ -n "$src" ] && [ "$src" = "$FAKE_CC_KILL" ]; then
  echo "end $(date +%s%N) $src" >>"$log"
  kill -9 $$
fi
if [ -n "$src" ] && [ "$src" = "$FAKE_CC_FAIL" ]; then
  echo "end $(date +%s%N) $src" >>"$log"
  echo "$src:1: error: a planted failure"
  exit 1
fi
if [ -n "$src" ] && [ "$src" = "$FAKE_CC_STDERR_FAIL" ]; then
  echo "end $(date +%s%N) $src" >>"$log"
  echo "$src:1:10: fatal error: 'recomp.h' file not found" >&2
  exit 1
fi
if [ -n "$FAKE_CC_QUIET_FAIL" ] && { [ "$src" = "$FAKE_CC_QUIET_FAIL" ] ||
    { [ "$shared" = 1 ] && [ "$FAKE_CC_QUIET_FAIL" = link ]; }; }; then
  echo "end $(date +%s%N) $src" >>"$log"
  exit 3
fi
if [ "$shared" = 1 ]; then
  if [ -n "$FAKE_CC_GARBAGE_LINK" ]; then
    printf 'these bytes are no shared library\n' >"$out"
  elif [ -z "$FAKE_CC_NO_LINK_OUTPUT" ]; then
    if [ -n "$FAKE_PLUGIN" ]; then cp "$FAKE_PLUGIN" "$out" || exit 1; else echo "linked" >"$out"; fi
  fi
else
  echo "object of $src" >"$out" || exit 1
fi
echo "end $(date +%s%N) $src" >>"$log"
exit 0
