#!/usr/bin/env bash
# Sets up the machine, builds every program (kestrel-cli, the desktop program
# kestrel, make-dvdvr), and runs the main job: converts the bundled sample
# recording into a DVD-Video folder (out/sample/VIDEO_TS), shows what was
# made, and says where the programs are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target kestrel-cli kestrel make-dvdvr
out=out/sample/VIDEO_TS
mkdir -p "$out"
build/cli/kestrel-cli info samples/VR_MOVIE.VRO
echo
build/cli/kestrel-cli convert --delete-old --chapters inherit samples/VR_MOVIE.VRO "$out"
echo
ls -l "$out"
echo
# libdvdread's own view of the volume: titles, chapters and their lengths.
lsdvd -c "$(dirname "$out")" 2>/dev/null | grep -E '^(Title|[[:space:]]+Chapter)'
echo
echo "The programs:"
echo "  $PWD/build/cli/kestrel-cli    the command line (kestrel-cli --help)"
echo "  $PWD/build/gui/kestrel        the desktop program"
echo "  $PWD/build/tools/make-dvdvr   makes DVD-VR recordings for tests"
