#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the renderer need, if any is
# missing. Run as root on Debian (or with sudo available).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev nlohmann-json3-dev
  ffmpeg libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev frei0r-plugins-dev melt libmlt-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  g++-mingw-w64-x86-64-posix wine64 wine
  clang libclang-rt-14-dev clang-format
  lld llvm libc++-14-dev libc++abi-14-dev
  gobjc++ libgnustep-base-dev gnustep-make
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
