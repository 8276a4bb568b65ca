#!/usr/bin/env bash
# Installs what building and testing need (Debian packages), when missing.
set -euo pipefail
packages=(build-essential cmake g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
          libbenchmark-dev ffmpeg lsdvd libdvdread-dev libdvdnav-dev libmpeg2-4-dev
          dvdauthor handbrake-cli time jq genisoimage dpkg-dev groff-base
          qt6-base-dev qt6-base-dev-tools libgl-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
          xvfb xdotool x11-utils x11-apps imagemagick fonts-ipafont-gothic fonts-dejavu-core
          lintian appstream
          pkg-config libfuse3-dev fuse3 libfreetype-dev libharfbuzz-dev libudfread-dev udftools)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
