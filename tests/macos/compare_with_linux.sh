#!/usr/bin/env bash
# The bundle against the Linux module, through the same renderer: About text, parameter
# list and rendered frames must be the same bytes. Both decode the same generated pictures
# top row first with the same premultiplication, so any difference is a fault.
#   compare_with_linux.sh MAC_PROGRAM BUNDLE LINUX_PROGRAM LINUX_MODULE OUT_DIR
# Exits 77 (skipped) when there is no Linux build to compare with.
set -euo pipefail

mac_program=$1 bundle=$2 linux_program=$3 linux_module=$4 out=$5

if [ ! -x "$linux_program" ] || [ ! -f "$linux_module" ]; then
  echo "no Linux build at $(dirname "$(dirname "$linux_program")"); build the default preset first"
  exit 77
fi

rm -rf "$out"
mkdir -p "$out/mac" "$out/linux"
status=0

same() {  # what, file, file
  if cmp -s "$2" "$3"; then
    echo "same: $1"
  else
    echo "DIFFERENT: $1 ($2 vs $3)"
    cmp "$2" "$3" | head -3 || true
    status=1
  fi
}

"$mac_program" --module "$bundle" about > "$out/mac/about.txt"
"$linux_program" --module "$linux_module" about > "$out/linux/about.txt"
same "about" "$out/mac/about.txt" "$out/linux/about.txt"

"$mac_program" --module "$bundle" params --json > "$out/mac/params.json"
"$linux_program" --module "$linux_module" params --json > "$out/linux/params.json"
same "params --json" "$out/mac/params.json" "$out/linux/params.json"

# name | input | frames | depth | path | settings (';'-separated). Both sequences, Explode
# Blocks, every source mode, every depth and both render paths.
cases=(
  "standard-unfold|demo:standard@320x180|4-6|8|smart|"
  "greenscreen-unfold2|demo:greenscreen@320x180|9-10|16|smart|Source Mode=Green Screen;Assemble Style=Paper Unfold 2"
  "alpha-explode|demo:alpha@320x180|12|32|smart|Source Mode=Alpha Channel;Assemble Style=Explode Blocks"
  "text-classic|demo:text@320x180|3|16|classic|Source Mode=Text;Flip Vert=on;Paper Blend Mode=Overlay"
  "standard-inout|demo:standard@256x256|30|8|classic|Animation Mode=IN&OUT;Black BG=on;Paper Hue=40"
)

for c in "${cases[@]}"; do
  IFS='|' read -r name input frames depth path settings <<< "$c"
  sets=()
  if [ -n "$settings" ]; then
    IFS=';' read -r -a pairs <<< "$settings"
    for pair in "${pairs[@]}"; do sets+=(--set "$pair"); done
  fi
  for side in mac linux; do
    if [ $side = mac ]; then program=$mac_program module=$bundle; else program=$linux_program module=$linux_module; fi
    "$program" --module "$module" render "$input" -o "$out/$side/$name-%04d.raw" --frames "$frames" \
      --depth "$depth" --path "$path" --threads 2 "${sets[@]}" > /dev/null
  done
  found=0
  for f in "$out/mac/$name-"*.raw; do
    found=$((found + 1))
    same "$name $(basename "$f")" "$f" "$out/linux/$(basename "$f")"
    # A frame of nothing but zeros would be equal for the wrong reason.
    if [ "$(tr -d '\000' < "$f" | head -c 1 | wc -c)" -eq 0 ]; then
      echo "EMPTY: $f holds only zero bytes"
      status=1
    fi
  done
  if [ $found -eq 0 ]; then
    echo "MISSING: no frames rendered for $name"
    status=1
  fi
done

exit $status
