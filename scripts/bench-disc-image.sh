#!/usr/bin/env bash
# Times converting a recording from a UDF disc image against converting the
# same VRO as a file, side by side (the runs alternate), each from a cold
# page cache, and prints the medians and the image's share of the VRO's
# time. Not run by CI. KESTREL_BENCH_RUNS sets the number of runs (5).
#
#   scripts/bench-disc-image.sh [BUILD_DIR]     (default: build)
#
# The input is made once under out/bench-image/: a 60-second recording from
# make-dvdvr at a high bit rate, looped by ffmpeg (stream copy) into a VRO of
# about 1 GB, and a UDF image of a disc folder holding it (genisoimage -udf).
# The page cache is dropped before every run when that is allowed (root);
# otherwise every command runs twice and the second run counts. The bench
# changes no setting of the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/cli/kestrel-cli
maker=$build/tools/make-dvdvr
bench=out/bench-image
mkdir -p "$bench"
for tool in "$cli" "$maker"; do
  [[ -x $tool ]] || { echo "missing $tool: build kestrel-cli and make-dvdvr first" >&2; exit 1; }
done
for program in ffmpeg genisoimage bc; do
  command -v "$program" >/dev/null || { echo "missing $program" >&2; exit 1; }
done

unit=$bench/unit/VR_MOVIE.VRO
[[ -s $unit ]] || "$maker" --out "$bench/unit" --recording 60 --video-kbps 7000 --gop 15 --ifo none >/dev/null
vro=$bench/disc/DVD_RTAV/VR_MOVIE.VRO
if [[ ! -s $vro ]]; then
  mkdir -p "$(dirname "$vro")"
  ffmpeg -v error -y -stream_loop 23 -i "$unit" -c copy -f dvd "$vro.part"
  mv "$vro.part" "$vro"
fi
image=$bench/disc.iso
[[ -s $image ]] || genisoimage -quiet -udf -o "$image" "$bench/disc"
echo "input: $vro ($(( $(stat -c %s "$vro") / 1048576 )) MiB), image $image"

runs=${KESTREL_BENCH_RUNS:-5}
. scripts/bench-cache.sh  # the working folder is the checkout

# Seconds of one conversion of $1 (to the disk: the sync is counted).
convert_seconds() {
  local start end out=$PWD/$bench/out
  for ((i = 0; i < repeats; i++)); do
    rm -rf "$out"
    prepare
    start=$(date +%s.%N)
    "$cli" convert --yes --chapters none "$1" "$out" >/dev/null 2>"$bench/last.err" ||
      { echo "failed: $1" >&2; cat "$bench/last.err" >&2; exit 1; }
    sync
    end=$(date +%s.%N)
  done
  rm -rf "$out"
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

export VIDEO_FORMAT=NTSC
convert_seconds "$vro" >/dev/null  # not counted: the program comes into the cache
: >"$bench/vro.times"
: >"$bench/image.times"
for ((r = 0; r < runs; r++)); do
  convert_seconds "$vro" >>"$bench/vro.times"
  convert_seconds "$image" >>"$bench/image.times"
done
v=$(median <"$bench/vro.times")
m=$(median <"$bench/image.times")
echo "$cache; median of $runs runs"
printf 'from the VRO file:   %6.2f s\n' "$v"
printf 'from the UDF image:  %6.2f s  (%.1f %% of the VRO'"'"'s time)\n' "$m" "$(echo "100 * $m / $v" | bc -l)"
