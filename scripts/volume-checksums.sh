#!/usr/bin/env bash
# Records what the test suite's conversions write: every VOB, IFO and BUP
# file the tests leave in their temporary folders, as "path size digest"
# lines, sorted. Two records (before and after a change that must keep the
# volumes as they are) are compared with `diff`; lines that differ between
# two records of the same build (runs stopped at a moment that depends on
# the machine's speed) are left out with --stable.
#
#   scripts/volume-checksums.sh BUILD_DIR RECORD_FILE [--stable]
#   diff before.sums after.sums
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
record=$2
once() {  # file
  local raw
  raw=$(mktemp)
  KESTREL_VOLUME_SUMS=$raw ctest --test-dir "$build" -j "$(nproc)" --timeout 600 >/dev/null ||
    { echo "tests failed" >&2; rm -f "$raw"; exit 1; }
  # The temporary folders' names differ from run to run; the paths inside them do not.
  sort "$raw" >"$1"
  rm -f "$raw"
}
once "$record"
if [ "${3:-}" = "--stable" ]; then
  second=$(mktemp)
  once "$second"
  comm -12 "$record" "$second" >"$record.stable"
  echo "$(comm -3 "$record" "$second" | wc -l) lines differ between two runs; kept $(wc -l <"$record.stable")"
  mv "$record.stable" "$record"
  rm -f "$second"
fi
echo "$(wc -l <"$record") volume files recorded in $record"
