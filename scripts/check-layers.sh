#!/usr/bin/env bash
# Checks that a folder includes headers only of its own folder and of the
# folders below it. The folders from the bottom up; folders on one line are
# side by side and include nothing of each other:
#   platform, core, dvdvr, authoring, preview, menu, app, conversion,
#   tools, testing, cli gui
# Tests, fuzz targets, benchmarks and test support (a file named for tests,
# or a header that includes gtest) may also include testing/ and tools/, the test support and the
# recording maker. Prints every include that reaches up and exits 1 if
# there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank=(
  [platform]=0 [core]=1 [dvdvr]=2 [authoring]=3 [preview]=4 [menu]=5 [app]=6 [conversion]=7
  [tools]=8 [testing]=9 [cli]=10 [gui]=10
)

status=0
while IFS= read -r file; do
  folder=${file%%/*}
  [ -n "${rank[$folder]+set}" ] || continue
  test_code=0
  case "$file" in
    *test* | *_fuzz.cpp | *_bench.cpp) test_code=1 ;;
    *) grep -q '#include <gtest/gtest.h>' "$file" && test_code=1 ;;
  esac
  while IFS= read -r included; do
    [ -n "${rank[$included]+set}" ] || continue
    [ "$included" = "$folder" ] && continue
    if [ "$test_code" = 1 ] && { [ "$included" = testing ] || [ "$included" = tools ]; }; then continue; fi
    if [ "${rank[$included]}" -ge "${rank[$folder]}" ]; then
      echo "$file includes a header of $included/, which is not below $folder/"
      status=1
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)/.*|\1|p' "$file" | sort -u)
done < <(if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then git ls-files '*.h' '*.cpp'
          else find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||'; fi)
exit "$status"
