#!/usr/bin/env bash
# Times a conversion against copying the same input and against authoring
# the same stream with dvdauthor (wall and system time, the median of five
# runs from a cold page cache), measures the peak memory of a conversion at
# two input sizes and how soon Ctrl-C stops one, and runs the benchmark of
# a title's end (the pointer pass, the title change's work file). Not run by
# CI. KESTREL_BENCH_RUNS sets the number of runs (5).
#
#   scripts/bench-convert.sh [BUILD_DIR]     (default: build)
#
# Inputs are made once under out/bench/ and reused: a 60-second recording
# from make-dvdvr at a high bit rate, looped by ffmpeg (stream copy, clocks
# running on) into program streams of about 0.5 GB and 2.3 GB (more than
# two VOB files of 524,287 sectors).
# Between runs the page cache is dropped when that is allowed (root);
# otherwise every command runs twice and the second run counts.
# The bench changes no setting of the machine: the figures are those a user
# of this machine would see. On a virtual machine that hands freed memory
# back to its host (free page reporting), every page the cache takes anew
# after a drop is faulted in by the host, which makes copies through the
# cache slower and erratic; KESTREL_BENCH_PAUSE_REPORTING=1 (as root) pauses
# the reporting for the bench and restores it at the end. The header of the
# time table says which way the figures were taken.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/cli/kestrel-cli
maker=$build/tools/make-dvdvr
bench=out/bench
mkdir -p "$bench"
for tool in "$cli" "$maker"; do
  [[ -x $tool ]] || { echo "missing $tool: build kestrel-cli and make-dvdvr first" >&2; exit 1; }
done
for program in ffmpeg dvdauthor /usr/bin/time; do
  command -v "$program" >/dev/null || { echo "missing $program" >&2; exit 1; }
done

# --- inputs -----------------------------------------------------------------
unit=$bench/unit/VR_MOVIE.VRO
if [[ ! -s $unit ]]; then
  "$maker" --out "$bench/unit" --recording 60 --video-kbps 7000 --gop 15 --ifo none >/dev/null
fi
make_input() {  # name loops
  local path=$bench/$1
  if [[ ! -s $path ]]; then
    ffmpeg -v error -y -stream_loop "$2" -i "$unit" -c copy -f dvd "$path.part"
    mv "$path.part" "$path"
  fi
  echo "$path"
}
small=$(make_input small-13.VRO 12)  # 13 x 60 s
large=$(make_input large-56.VRO 55)  # 56 x 60 s
mib() { echo $(( $(stat -c %s "$1") / 1048576 )); }
echo "inputs: $small ($(mib "$small") MiB), $large ($(mib "$large") MiB)"

# --- timing -----------------------------------------------------------------
reporting=/sys/module/page_reporting/parameters/page_reporting_order
memory_note="free page reporting: none"
if [[ -r $reporting ]]; then
  memory_note="free page reporting: on (as the machine has it)"
  # Only blocks of the highest order the kernel takes (11 on x86-64: none
  # that size exist) would be reported.
  if [[ ${KESTREL_BENCH_PAUSE_REPORTING:-0} == 1 ]]; then
    if saved_order=$(cat "$reporting") && (echo 11 > "$reporting") 2>/dev/null; then
      trap 'echo "$saved_order" > "$reporting"' EXIT
      memory_note="free page reporting: paused by KESTREL_BENCH_PAUSE_REPORTING=1 (order $saved_order restored at the end)"
    else
      echo "KESTREL_BENCH_PAUSE_REPORTING=1: the reporting cannot be paused here (not root?)" >&2
      exit 1
    fi
  fi
fi
runs=${KESTREL_BENCH_RUNS:-5}
. scripts/bench-cache.sh  # the working folder is the checkout
cache="$cache; median of $runs runs"

# Runs a command `repeats` times from a dropped cache; appends "wall system
# peak-KiB program" of the last run to the file `record`. The wall time
# includes the `sync` that puts the written files on the disk; `program` is
# the time until the command itself ended. Output folders are emptied before
# each run (not timed).
timed() {  # record clean-folder command...
  local record=$1 clean=$2 start ended end
  shift 2
  for ((i = 0; i < repeats; i++)); do
    rm -rf "$clean"
    prepare
    start=$(date +%s.%N)
    /usr/bin/time -f '%S %M' -o "$bench/last.time" "$@" >/dev/null 2>"$bench/last.err" ||
      { echo "failed: $*" >&2; cat "$bench/last.err" >&2; exit 1; }
    ended=$(date +%s.%N)
    sync
    end=$(date +%s.%N)
  done
  rm -rf "$clean"
  echo "$(echo "$end - $start" | bc -l) $(tail -n 1 "$bench/last.time") $(echo "$ended - $start" | bc -l)" >>"$record"
}
# Median of column `column` of the file.
median() {  # file column
  awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

export VIDEO_FORMAT=NTSC
records=$bench/records
rm -rf "$records"
mkdir -p "$records"
# One round that is not counted first: the programs and their libraries
# come into the cache, and with the reporting paused, memory the host took
# back before is faulted in once, by this round.
warmup=$(mktemp -d)
timed "$warmup/cp" "$bench/copy.VRO" cp "$large" "$bench/copy.VRO"
timed "$warmup/convert" "$bench/convert" "$cli" convert --yes --chapters none "$large" "$PWD/$bench/convert"
rm -rf "$warmup"
# The commands take turns, so that a slower spell of the machine meets all of them.
for ((run = 0; run < runs; run++)); do
  timed "$records/cp" "$bench/copy.VRO" cp "$large" "$bench/copy.VRO"
  # cp copies inside the kernel; dd shows a copy through a 16 MiB user buffer.
  timed "$records/dd" "$bench/copy.VRO" dd if="$large" of="$bench/copy.VRO" bs=16M
  timed "$records/convert" "$bench/convert" "$cli" convert --yes --chapters none "$large" "$PWD/$bench/convert"
  timed "$records/dvdauthor" "$bench/dvdauthor" \
    bash -c 'dvdauthor -o "$1" -t "$2" && dvdauthor -o "$1" -T' author "$bench/dvdauthor" "$large"
  timed "$records/convert-small" "$bench/convert" "$cli" convert --yes --chapters none "$small" "$PWD/$bench/convert"
done

ratio() { printf '%.3f' "$(echo "$1 / $2" | bc -l)"; }
printf '\n%s (%s MiB input; %s; %s)\n' "time" "$(mib "$large")" "$cache" "$memory_note"
# The spread of the wall times: on a shared disk one command's runs can
# differ by more than the commands do.
spread() {  # file column
  awk -v c="$2" '{print $c}' "$1" | sort -g | awk 'NR == 1 {low = $1} {high = $1} END {printf "%.2f to %.2f s", low, high}'
}
printf '  %-22s %8s %10s %10s   %s\n' "" "wall" "system" "program" "wall, all runs"
for name in cp dd convert dvdauthor; do
  label=$name
  case $name in
    dd) label="dd bs=16M" ;;
    convert) label="kestrel-cli convert" ;;
    dvdauthor) label="dvdauthor -t, -T" ;;
  esac
  printf '  %-22s %8.2f s %8.2f s %8.2f s   %s\n' "$label" "$(median "$records/$name" 1)" "$(median "$records/$name" 2)" \
    "$(median "$records/$name" 4)" "$(spread "$records/$name" 1)"
done
convert_s=$(median "$records/convert" 1)
printf '  convert / cp        = %s (target <= 1.0)\n' "$(ratio "$convert_s" "$(median "$records/cp" 1)")"
# The commands took turns: each round's conversion against that round's cp.
printf '  rounds where the conversion took less than cp: %s of %s\n' \
  "$(paste -d ' ' "$records/convert" "$records/cp" | awk '$1 < $5 {n++} END {print n + 0}')" "$(wc -l <"$records/cp")"
printf '  system convert / cp = %s (target <= 1.2)\n' \
  "$(ratio "$(median "$records/convert" 2)" "$(median "$records/cp" 2)")"
printf '  convert / dd        = %s\n' "$(ratio "$convert_s" "$(median "$records/dd" 1)")"
printf '  convert / dvdauthor = %s\n' "$(ratio "$convert_s" "$(median "$records/dvdauthor" 1)")"

# --- peak memory ------------------------------------------------------------
printf '\npeak memory of kestrel-cli convert (target < 64 MiB, the same at both sizes)\n'
for pair in "$small:convert-small" "$large:convert"; do
  input=${pair%%:*}
  kib=$(median "$records/${pair##*:}" 3)
  printf '  %5s MiB input: %6.1f MiB   (%.2f s wall, %.2f s system)\n' "$(mib "$input")" \
    "$(echo "$kib / 1024" | bc -l)" "$(median "$records/${pair##*:}" 1)" "$(median "$records/${pair##*:}" 2)"
done
rm -rf "$bench/convert"
"$cli" convert --yes --chapters none "$large" "$PWD/$bench/convert" >/dev/null 2>&1
echo "  VOB files of the large input: $(cd "$bench/convert" && echo *.VOB)"
rm -rf "$bench/convert"

# --- Ctrl-C -----------------------------------------------------------------
# At a quarter, half and three quarters of the conversion's own time.
program_s=$(median "$records/convert" 4)
printf '\nCtrl-C during a conversion (cold cache; the conversion alone takes %.2f s): time until the program has ended\n' "$program_s"
for part in 0.25 0.5 0.75; do
  delay=$(printf '%.2f' "$(echo "$program_s * $part" | bc -l)")
  rm -rf "$bench/convert"
  prepare
  "$cli" convert --yes --chapters none "$large" "$PWD/$bench/convert" >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  start=$(date +%s.%N)
  kill -INT "$pid" 2>/dev/null || { wait "$pid" || true; echo "  after $delay s: the conversion had ended"; continue; }
  status=0
  wait "$pid" || status=$?
  end=$(date +%s.%N)
  printf '  after %3s s: %.3f s (exit status %d)\n' "$delay" "$(echo "$end - $start" | bc -l)" "$status"
done
rm -rf "$bench/convert"

# --- the end of a title -----------------------------------------------------
title_end=$build/authoring/title_end_bench
if [[ -x $title_end ]]; then
  printf '\nthe end of a title (pointer pass over an hour of VOBUs; parking the buffer at a title change)\n'
  "$title_end" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ {printf "  %-45s %10s %s\n", $1, $2, $3}'
else
  echo "(no $title_end: build with KESTREL_BENCH=ON for the title-end figures)"
fi
