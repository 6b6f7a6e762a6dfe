#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each of them from its seed
# corpus (fuzz/corpus/<target>/, never written to) and the working corpus that earlier
# runs grew in build-fuzz/corpus/<target>/.
#
#   bash fuzz/run.sh               each target for 15 s, one after the other (CI)
#   bash fuzz/run.sh 600 4         each target for 600 s on 4 workers
#
# Exits non-zero when a target finds a crash, a leak, a time-out or a failed property; the
# input is kept in build-fuzz/artifacts/<target>/ and belongs in fuzz/regressions/<target>/
# once fixed, where the reliability tests replay it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-15}
workers=${2:-1}
build=build-fuzz

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPLEATWISE_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

# target program, corpus folder, longest input, memory limit in MB, dictionary (fuzz/dict/).
# The renderer reads pictures of up to 2^26 pixels, and a few hundred bytes of JPEG header
# with a damaged tail decode to one: its raster and float copy alone take 1.25 GiB.
targets=(
  "fuzz_decode_image decode_image 65536 2048 pictures"
  "fuzz_image_read image_read 65536 4096 pictures"
  "fuzz_pipl_reader pipl 4096 2048 pipl"
  "fuzz_frame_pattern frame_pattern 256 2048 frame_pattern"
)

status=0
for t in "${targets[@]}"; do
  read -r program corpus maxlen rss dict <<<"$t"
  work="$build/corpus/$corpus"
  artifacts="$build/artifacts/$corpus"
  mkdir -p "$work" "$artifacts"
  extra=()
  if [ -d "fuzz/regressions/$corpus" ]; then extra+=("fuzz/regressions/$corpus"); fi
  echo "== $program: ${seconds}s on $workers worker(s) =="
  log="$build/$program.log"
  # A few hundred bytes can declare the largest picture a reader accepts (an arithmetic-coded
  # JPEG needs no more data for it); decoding one takes up to 15 s under the sanitizers,
  # so only a unit past 30 s counts as hanging.
  args=(-max_total_time="$seconds" -max_len="$maxlen" -timeout=30 -rss_limit_mb="$rss"
        -dict="fuzz/dict/$dict.dict" -print_final_stats=1 -artifact_prefix="$artifacts/")
  if [ "$workers" -gt 1 ]; then args+=(-fork="$workers" -ignore_crashes=0); fi
  "$build/$program" "${args[@]}" "$work" "fuzz/corpus/$corpus" "${extra[@]}" >"$log" 2>&1 || status=1
  grep -E '^(stat::|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY|.*property failed|INFO: fuzzed for)' "$log" | tail -12 || true
done
if [ "$status" -ne 0 ]; then
  echo "fuzzing found a problem: see $build/*.log and $build/artifacts/" >&2
fi
exit "$status"
