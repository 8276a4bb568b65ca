#!/usr/bin/env bash
# What `convert --menu` adds to a conversion: a recording of 20 recordings
# of 60 s each (make-dvdvr, 720x480) converted into 20 titles with and
# without the title menu, each RUNS times (default 5) in turn from a warm
# cache; prints the median wall time of each and their difference.
#   scripts/bench-menu.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
cli=$build/cli/kestrel-cli
maker=$build/tools/make-dvdvr
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
recordings=()
for _ in $(seq 20); do recordings+=(--recording 60); done
"$maker" --out "$work/rec" "${recordings[@]}" >/dev/null
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() {  # command...
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}
plain=() menu=()
for _ in $(seq "$runs"); do
  rm -rf "$work/out"
  plain+=("$(seconds "$cli" convert --titles multiple --yes "$work/rec/VR_MOVIE.VRO" "$work/out/VIDEO_TS")")
  rm -rf "$work/out"
  menu+=("$(seconds "$cli" convert --titles multiple --menu --yes "$work/rec/VR_MOVIE.VRO" "$work/out/VIDEO_TS")")
done
[ -s "$work/out/VIDEO_TS/VIDEO_TS.VOB" ] || { echo "no menu was made" >&2; exit 1; }
p=$(printf '%s\n' "${plain[@]}" | median)
m=$(printf '%s\n' "${menu[@]}" | median)
size=$(du -sm "$work/rec/VR_MOVIE.VRO" | cut -f1)
echo "20 titles, ${size} MiB, median of $runs runs:"
echo "  convert          ${p} s"
echo "  convert --menu   ${m} s"
echo "  the menu adds    $(awk -v a="$p" -v b="$m" 'BEGIN {printf "%.3f", b - a}') s ($(ls "$work/out/VIDEO_TS/VIDEO_TS.VOB" | xargs du -k | cut -f1) KiB VIDEO_TS.VOB)"
