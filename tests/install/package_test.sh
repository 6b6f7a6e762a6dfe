#!/usr/bin/env bash
# package_test.sh BUILD_DIR VERSION: makes the Debian package of the build, unpacks it into
# a temporary root and runs what it holds from there.
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack failed"
}
deb="$work/out/pleatwise_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libpng16-16 libjpeg62-turbo; do
  [[ ", $depends," == *", $p "* ]] || fail "Depends lacks $p: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "ffmpeg, melt" ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

root="$work/root"
dpkg-deb -x "$deb" "$root"
# Nothing of the build tree lies beside the unpacked program, so what runs is the package.
about=$("$root/usr/bin/pleatwise" about)
[[ "$about" == "Pleatwise v${version}"* ]] || fail "about printed: $about"
"$root/usr/bin/pleatwise" render demo:text@64x36 -o "$work/frame_%04d.png" --frames 0-2 \
  --set "Size=70@0,120@2" || fail "render from the package failed"
for f in 0 1 2; do
  [ -s "$work/frame_000$f.png" ] || fail "frame $f was not written"
done

if ! command -v ffmpeg >/dev/null; then
  echo "ffmpeg is not installed: the frei0r filter was not tried"
  exit 77
fi
# FREI0R_PATH makes ffmpeg look in the package's folder alone.
FREI0R_PATH="$root/usr/lib/frei0r-1" ffmpeg -nostdin -v error -f lavfi -i testsrc=s=64x36:r=25 \
  -frames:v 2 -vf frei0r=pleatwise -f rawvideo -pix_fmt rgba -y "$work/frei0r.raw" ||
  fail "ffmpeg did not run the package's frei0r filter"
[ "$(stat -c %s "$work/frei0r.raw")" -eq $((64 * 36 * 4 * 2)) ] || fail "ffmpeg wrote a short clip"
echo "1 passed, 0 failed"
