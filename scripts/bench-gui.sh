#!/usr/bin/env bash
# Measures the desktop program: the time from starting `kestrel` to its
# logo on screen (target < 300 ms), and how promptly the main dialog answers
# while it converts an input of several gigabytes (the longest gap between
# two dispatches of the waiting window messages; target < 50 ms): from the
# disk as it is, from a drive that gives 10 MB/s (the read-error-fs test
# file system, throttled, with the cache dropped first when that is
# allowed), and while another program keeps the disk busy writing. The last
# two are stopped (after 20 s and 3 s) by closing the progress window, which
# gives how soon a stop takes effect (target < 100 ms). Not run by CI.
# Each gap measurement also names its longest gaps: how much of each the
# window's thread spent working, waiting for a processor and waiting for
# the disk, and the stacks it was seen in.
#
#   scripts/bench-gui.sh [BUILD_DIR]     (default: build)
#
# KESTREL_BENCH_CPU_LOAD=N keeps N processes busy computing throughout the
# gap measurements: all in one session of their own, as a build started in
# a terminal (a system that groups processes by session gives the group its
# share), or with KESTREL_BENCH_CPU_LOAD_SESSION=each each in a session of
# its own, so that the window's thread gets a share of a processor no larger
# than any of them (as on a system that does not group them).
#
# The input is made once under out/bench/ and reused, as scripts/bench-convert.sh
# makes it: a 60-second recording from make-dvdvr looped by ffmpeg into a
# program stream of about 2.3 GB.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program=$build/gui/kestrel
bench=$build/gui/dispatch_gap_bench
maker=$build/tools/make-dvdvr
for tool in "$program" "$bench" "$maker"; do
  [[ -x $tool ]] || { echo "missing $tool: build the project first (with Google Benchmark)" >&2; exit 1; }
done
for tool in Xvfb xdotool ffmpeg; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
out=out/bench
mkdir -p "$out"

# --- start-up to the logo ----------------------------------------------------
work=$(mktemp -d)
cleanup() {
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null || true
  if [[ -n ${hogs[*]:-} ]]; then kill "${hogs[@]}" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
cp "$program" "$(dirname "$program")/LOGO.BMP" "$work/"
times=()
for run in 1 2 3 4 5 6; do
  rm -f "$work/kestrel.DAT"
  start=$(date +%s%N)
  "$work/kestrel" >/dev/null 2>&1 &
  pid=$!
  until [[ -n $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null) ]]; do
    kill -0 "$pid" 2>/dev/null || { echo "kestrel ended before its logo showed" >&2; exit 1; }
  done
  end=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  # The first run fills the caches; it is not counted.
  [[ $run -gt 1 ]] && times+=($(( (end - start) / 1000000 )))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
printf 'start-up to logo: median %s ms (runs: %s ms; target < 300)\n' "$median" "$sorted"

# --- dispatch gaps during a conversion -----------------------------------------
unit=$out/unit/VR_MOVIE.VRO
if [[ ! -s $unit ]]; then
  "$maker" --out "$out/unit" --recording 60 --video-kbps 7000 --gop 15 --ifo none >/dev/null
fi
large=$out/large-56.VRO
if [[ ! -s $large ]]; then
  ffmpeg -v error -y -stream_loop 55 -i "$unit" -c copy -f dvd "$large.part"
  mv "$large.part" "$large"
fi
echo "conversion input: $large ($(( $(stat -c %s "$large") / 1048576 )) MiB)"
gaps() {  # title, then the environment of the run
  printf '\n%s\n' "$1"
  shift
  env "$@" QT_QPA_PLATFORM=offscreen "$bench" --benchmark_counters_tabular=true 2>&1 |
    grep -E 'longest|Dispatch|^-|^gap |^ +[0-9]+ x ' || true
}

# Programs that keep the processors busy, as other builds do.
hogs=()
cpu_load=${KESTREL_BENCH_CPU_LOAD:-0}
if [[ $cpu_load -gt 0 ]]; then
  if [[ ${KESTREL_BENCH_CPU_LOAD_SESSION:-one} == each ]]; then
    for _ in $(seq "$cpu_load"); do
      setsid sh -c 'while :; do :; done' &
      hogs+=($!)
    done
  else
    # One session: its leader starts the others and ends them when it is ended.
    setsid bash -c 'trap "kill 0" TERM; for _ in $(seq '"$cpu_load"'); do sh -c "while :; do :; done" & done; wait' &
    hogs+=($!)
  fi
  # The load average catches up with them in about a minute.
  sleep 30
  sessions="in one session"
  [[ ${KESTREL_BENCH_CPU_LOAD_SESSION:-one} == each ]] && sessions="each in a session of its own"
  printf '\n%d processes computing (%s); %s\n' "$cpu_load" "$sessions" \
    "$(uptime | sed 's/.*load/load/')"
fi
stop_hogs() {
  if [[ ${#hogs[@]} -gt 0 ]]; then kill "${hogs[@]}" 2>/dev/null || true; fi
  hogs=()
}
drop_cache() { sync; (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null || true; }
drop_cache
gaps "from the disk" KESTREL_BENCH_INPUT="$PWD/$large"

# A drive that gives 10 MB/s: the bench's folder through the throttled file system.
fuse_tool=$build/tools/read-error-fs
if [[ -x $fuse_tool && -w /dev/fuse ]]; then
  slow=$work/slow
  mkdir -p "$slow"
  "$fuse_tool" "$PWD/$out" "" 0 "$slow" 10000000 &
  fuse=$!
  for _ in $(seq 100); do mountpoint -q "$slow" && break; sleep 0.05; done
  drop_cache
  gaps "from a drive throttled to 10 MB/s (stopped after 20 s)" KESTREL_BENCH_INPUT="$slow/$(basename "$large")" \
    KESTREL_BENCH_STOP_AFTER_MS=20000
  kill "$fuse"; wait "$fuse" 2>/dev/null || true
else
  echo "(no $fuse_tool or /dev/fuse: no figures from a slow drive)"
fi

# Another program writes 6 GB to the same disk throughout.
drop_cache
dd if=/dev/zero of="$out/disk-load" bs=1M count=6000 status=none &
load=$!
gaps "with the disk busy writing 6 GB for another program (stopped after 3 s)" KESTREL_BENCH_INPUT="$PWD/$large" \
  KESTREL_BENCH_STOP_AFTER_MS=3000
kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true
rm -f "$out/disk-load"
if [[ $cpu_load -gt 0 ]]; then printf '\nat the end: %s\n' "$(uptime | sed 's/.*load/load/')"; fi
stop_hogs
