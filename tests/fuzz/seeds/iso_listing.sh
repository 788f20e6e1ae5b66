#!/usr/bin/env bash
# Seed images for the iso_listing target, made with genisoimage: the input form
# is the image from sector 16 on, cut after the directories (files need no data).
set -euo pipefail
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/DATA/SUB/DEEP" "$root/MANY"
printf 'BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\n' > "$root/SYSTEM.CNF"
echo exe > "$root/MAIN.EXE"
echo readme > "$root/README"
echo movie > "$root/DATA/MOVIE.STR"
echo deep > "$root/DATA/SUB/DEEP/LEVEL.DAT"
for i in $(seq 1 70); do echo "$i" > "$root/MANY/F$i.TXT"; done
n=0
for options in "" "-N -d" "-R -J" "-iso-level 4"; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  genisoimage -quiet $options -o "$work/seed.iso" "$root" 2>/dev/null
  dd if="$work/seed.iso" of="$out/genisoimage-$n" bs=2048 skip=16 count=16 status=none
done
