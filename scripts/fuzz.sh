#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan, and
# runs each for a while (seconds per target: first argument, default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
seconds=${1:-30}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DKESTREL_FUZZ=ON -DKESTREL_SANITIZE=ON -DKESTREL_WARNINGS_AS_ERRORS=ON \
  -DKESTREL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
mapfile -t targets < <(find . -name '*_fuzz.cpp' -not -path './build*' -printf '%f\n' | sed 's/\.cpp$//' | sort)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
for t in "${targets[@]}"; do
  bin=$(find "$build" -type f -name "$t" -perm -u+x | head -n 1)
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  echo "fuzzing $t for ${seconds}s"
  "$bin" -max_total_time="$seconds" -max_len=65536 -print_final_stats=0 "$corpus" 2>&1 | tail -n 2
done
echo "fuzz targets ran clean: ${targets[*]}"
