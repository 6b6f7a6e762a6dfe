#!/usr/bin/env bash
# Installs what is missing, checks formatting, builds Release, and runs every test: the plain build, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build, then the threaded tests under
# ThreadSanitizer, then the macOS build with its bundle, then the universal bundle for the
# Mac with its static checks, then the Windows cross build with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== formatting =="
bash scripts/check-format.sh

echo "== Release build, the way a packager builds (warnings as errors here) =="
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEATWISE_WERROR=ON
cmake --build build-release -j "$jobs"

echo "== plain build =="
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer =="
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== ThreadSanitizer (threaded tests) =="
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs" -L threaded

echo "== Fuzzing: each parser of outside bytes for 15 s (clang, ASan + UBSan) =="
bash fuzz/run.sh 15

echo "== macOS: the macOS sources and Pleatwise.plugin (GNUstep Foundation, ImageIO stand-in) =="
cmake --preset macos
cmake --build --preset macos -j "$jobs"
ctest --preset macos -j "$jobs" -L macos

echo "== macOS for the Mac: the universal Pleatwise.plugin (clang, ld64.lld), checked statically =="
cmake --preset macos-universal
cmake --build --preset macos-universal -j "$jobs"
ctest --preset macos-universal -j "$jobs"

echo "== Windows: MinGW-w64 cross build, tests under Wine =="
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
