#!/usr/bin/env bash
# Frames a second of `pleatwise render` on a generated 1080p H.264 clip against the
# nearest ffmpeg filter chain on the same clip (decode, chroma key, rotate, scale, overlay
# on a paper picture, multiply blend), on two pinned cores and on all cores, in one run.
#
#   bash scripts/bench-vs-ffmpeg.sh [--build DIR] [--frames N] [--runs N] [--pair A,B] [--encode]
#
# Without --encode neither side encodes: ffmpeg's chain ends in its null muxer and
# pleatwise writes raw frames. With --encode both write H.264 (.mp4, ffmpeg's defaults).
# Each figure is the median of --runs runs (default 3); without --encode the last column is
# the median time from the start of a pleatwise run to its first frame written.
# --pair names the two cores of the two-core rows (default 0,1): on a shared machine, two
# that nothing else is using.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
frames=48
runs=3
pair=0,1
encode=0
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --frames) frames=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --pair) pair=$2; shift 2 ;;
        --encode) encode=1; shift ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "bench-vs-ffmpeg: unknown option $1" >&2; exit 2 ;;
    esac
done

pleatwise=$build/bin/pleatwise
for tool in ffmpeg taskset "$pleatwise"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "bench-vs-ffmpeg: $tool is missing (build the default preset first)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fps=24
seconds=$(awk -v f="$frames" -v r="$fps" 'BEGIN { printf "%.6f", f / r }')

# A moving test pattern with a green field for the key, and a grainy paper picture.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=1920x1080:r=$fps:d=$seconds" \
    -f lavfi -i "color=c=0x17B229:s=640x360:r=$fps:d=$seconds" \
    -filter_complex "[0:v][1:v]overlay=x='200+300*sin(t)':y=500:shortest=1,format=yuv420p" \
    -c:v libx264 -preset medium -crf 18 "$work/clip.mp4"
ffmpeg -nostdin -v error -f lavfi -i "color=c=0xE8E0CE:s=1920x1080:d=1,noise=alls=14:allf=u" \
    -frames:v 1 "$work/paper.png"

chain="[0:v]chromakey=0x17B229:0.15:0.05,rotate=0.1:c=none,scale=1536:864[fg];"
chain+="[1:v]split[p1][p2];[p1][fg]overlay=(W-w)/2:(H-h)/2:shortest=1[c];"
chain+="[c][p2]blend=all_mode=multiply:shortest=1,format=yuv420p[out]"

run_ffmpeg() {
    local cores=$1
    local out=(-f null -)
    [ "$encode" = 1 ] && out=(-c:v libx264 -y "$work/ffmpeg.mp4")
    taskset -c "$cores" ffmpeg -nostdin -v error -i "$work/clip.mp4" -loop 1 -framerate "$fps" \
        -i "$work/paper.png" -filter_complex "$chain" -map "[out]" "${out[@]}"
}

run_pleatwise() {
    local cores=$1
    local out="$work/raw/f_%04d.raw"
    [ "$encode" = 1 ] && out="$work/pleatwise.mp4"
    rm -rf "$work/raw" && mkdir "$work/raw"
    local start
    start=$(date +%s.%N)
    taskset -c "$cores" "$pleatwise" render "$work/clip.mp4" -o "$out" --fps "$fps" 2>/dev/null
    # Seconds from the start to the first frame written (raw frames only): the opening.
    if [ "$encode" = 0 ]; then
        stat -c '%.9Y' "$work"/raw/*.raw | sort -g | head -1 |
            awk -v s="$start" '{ printf "%.2f\n", $1 - s }' >>"$work/first.txt"
    fi
}

# Median frames a second of one command over the runs.
fps_of() {
    local times=()
    for ((i = 0; i < runs; i++)); do
        local start end
        start=$(date +%s.%N)
        "$@"
        end=$(date +%s.%N)
        times+=("$(awk -v s="$start" -v e="$end" -v f="$frames" 'BEGIN { printf "%.3f", f / (e - s) }')")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

all="0-$(($(nproc) - 1))"
echo "1920x1080 H.264, $frames frames, median of $runs runs, $([ "$encode" = 1 ] && echo "both encode H.264" || echo "no encoding") ($(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1 /proc/loadavg))"
echo
echo "| cores | ffmpeg chain fps | pleatwise render fps | ratio | pleatwise first frame (s) |"
echo "|---|---|---|---|---|"
for cores in "$pair" "$all"; do
    f=$(fps_of run_ffmpeg "$cores")
    rm -f "$work/first.txt"
    p=$(fps_of run_pleatwise "$cores")
    first=-
    [ -s "$work/first.txt" ] && first=$(sort -g "$work/first.txt" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    label=$([ "$cores" = "$pair" ] && echo "2 ($pair)" || echo "$(nproc) (all)")
    echo "| $label | $f | $p | $(awk -v p="$p" -v f="$f" 'BEGIN { printf "%.2f", p / f }') | $first |"
done
# Other work on the machine shows in both columns, unevenly: the load at the end as well.
echo
echo "load at the end $(cut -d' ' -f1 /proc/loadavg)"
