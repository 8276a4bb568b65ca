#!/usr/bin/env bash
# What `convert --programs` costs over a plain conversion: a recording of
# four programs (make-dvdvr, 60 s each asked at 8 Mbit/s: about 170 MiB), converted
# whole and with the first, the last and all four programs chosen. For each:
# how many bytes of the recording the program reads (counted once under
# strace, as multiples of the recording's size: each is a pass over it, and
# with a cold cache a pass over the disc) and the median wall time of RUNS
# runs (default 5) from a warm cache. Not run by CI; changes nothing on the
# machine (the page cache is not dropped).
#   scripts/bench-programs.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
cli=$build/cli/kestrel-cli
maker=$build/tools/make-dvdvr
for tool in "$cli" "$maker"; do
  [[ -x $tool ]] || { echo "missing $tool: build kestrel-cli and make-dvdvr first" >&2; exit 1; }
done
command -v strace >/dev/null || { echo "missing strace" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
recordings=()
for i in 1 2 3 4; do recordings+=(--recording "60:name=Program$i"); done
"$maker" --out "$work/rec" "${recordings[@]}" --programs 4 --video-kbps 8000 >/dev/null
input=$work/rec/VR_MOVIE.VRO
size=$(stat -c %s "$input")

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() {  # command...
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}
# Bytes read from the recording by every thread of the command: the reads
# whose descriptor strace shows as the recording's path (a file for each
# thread, so that no call is split by another thread's).
bytes_read() {  # command...
  rm -f "$work"/trace.*
  strace -ff -y -qq -e trace=read,pread64,readv,preadv,preadv2 -o "$work/trace" "$@" >/dev/null 2>&1 ||
    { echo "failed under strace: $*" >&2; exit 1; }
  cat "$work"/trace.* | awk -v path="<$input>" 'index($0, path) && / = [0-9]+$/ {sum += $NF} END {printf "%d\n", sum}'
}

printf 'four programs of 60 s, %d MiB; bytes of the recording read (passes over it) and median wall time of %d warm runs\n' \
  "$((size / 1048576))" "$runs"
for choice in "" 1 4 1-4; do
  options=(--titles multiple --yes)
  label="convert"
  if [[ -n $choice ]]; then
    options+=(--programs "$choice")
    label="convert --programs $choice"
  fi
  rm -rf "$work/out"
  read_bytes=$(bytes_read "$cli" convert "${options[@]}" "$input" "$work/out/VIDEO_TS")
  times=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    times+=("$(seconds "$cli" convert "${options[@]}" "$input" "$work/out/VIDEO_TS")")
  done
  printf '  %-26s %12d bytes (%.2f passes)  %s s\n' "$label" "$read_bytes" \
    "$(awk -v a="$read_bytes" -v b="$size" 'BEGIN {print a / b}')" "$(printf '%s\n' "${times[@]}" | median)"
done
