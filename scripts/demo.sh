#!/usr/bin/env bash
# Installs what is missing, builds, prints the effect's About text and parameter table
# through the reference host, and renders a short demo of every source mode and
# assemble style into out/ (PNG frames, plus an animated GIF where ffmpeg exists).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"

bin=build/bin/pleatwise
echo "== About =="
"$bin" about
echo
echo "== Parameters =="
"$bin" params
echo

size=${PLEATWISE_DEMO_SIZE:-960x540}
frames=${PLEATWISE_DEMO_FRAMES:-0-47}
fps=24
rm -rf out
mkdir -p out

declare -A mode_name=([standard]="Standard" [greenscreen]="Green Screen" [alpha]="Alpha Channel" [text]="Text")
styles=("Paper Unfold" "Paper Unfold 2" "Explode Blocks")

for mode in standard greenscreen alpha text; do
  for style in "${styles[@]}"; do
    slug="${mode}-$(echo "$style" | tr 'A-Z ' 'a-z-')"
    echo "== $slug =="
    mkdir -p "out/$slug"
    extra=()
    # The demo backdrop is a studio green, not the default pure-green key.
    if [ "$mode" = greenscreen ]; then extra=(--set "Key Color=#17B229"); fi
    "$bin" render "demo:${mode}@${size}" -o "out/$slug/frame_%04d.png" \
      --frames "$frames" --fps "$fps" \
      --set "Source Mode=${mode_name[$mode]}" --set "Assemble Style=$style" \
      --set "Animation Mode=IN&OUT" --set "Frame Hold=2" "${extra[@]}"
    if command -v ffmpeg >/dev/null 2>&1; then
      ffmpeg -loglevel error -y -framerate "$fps" -i "out/$slug/frame_%04d.png" \
        -vf "split[a][b];[a]palettegen=reserve_transparent=0[p];[b][p]paletteuse" "out/$slug.gif"
    fi
  done
done

echo
echo "Demo frames are in $(pwd)/out/<mode>-<style>/, previews in $(pwd)/out/*.gif"
