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

# The MLT module in MLT's own folder, finding the module folder through its link, and the
# Kdenlive description where Kdenlive looks.
[ -f "$root/usr/share/kdenlive/effects/pleatwise.xml" ] || fail "no Kdenlive effect description"
system_mlt=$(dirname "$(ls /usr/lib/*/mlt-7/libmltcore.so 2>/dev/null | head -1)")
if command -v melt >/dev/null && [ -d "$system_mlt" ]; then
  packaged="$root$system_mlt/libmltpleatwise.so"
  [ -f "$packaged" ] || fail "no MLT module at ${packaged#"$root"}"
  # MLT reads one module folder: its own modules and the package's.
  mkdir "$work/mlt-7"
  ln -s "$system_mlt"/*.so "$packaged" "$work/mlt-7/"
  MLT_REPOSITORY="$work/mlt-7" melt -quiet color:red in=0 out=1 -attach pleatwise Size=120 \
    -consumer avformat:"$work/mlt.raw" f=rawvideo pix_fmt=rgba s=64x36 an=1 2>"$work/melt.log" ||
    fail "melt did not run the package's MLT filter: $(cat "$work/melt.log")"
  if grep -q "pleatwise (MLT)" "$work/melt.log"; then fail "$(cat "$work/melt.log")"; fi
  [ -s "$work/mlt.raw" ] || fail "melt wrote nothing"
  # melt leaves out a filter it cannot load: the frames must not be the plain clip's.
  MLT_REPOSITORY="$work/mlt-7" melt -quiet color:red in=0 out=1 \
    -consumer avformat:"$work/plain.raw" f=rawvideo pix_fmt=rgba s=64x36 an=1 2>/dev/null
  if cmp -s "$work/mlt.raw" "$work/plain.raw"; then fail "melt did not apply the package's MLT filter"; fi
fi
echo "1 passed, 0 failed"
