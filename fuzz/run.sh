#!/usr/bin/env bash
# Builds the AFL++ fuzz targets in the sanitizer build (build/asan, made as by `make build`)
# and fuzzes each for FUZZ_SECONDS (default 300), in persistent mode under AddressSanitizer and
# UndefinedBehaviorSanitizer:
#   parse_line  one line through the codec
#   handler     sequences of lines through the codec and the message handler
#               into one state, with its invariants checked after each line
# FUZZ_TARGETS picks some of them (default: all). Each corpus is kept in
# fuzz/corpus-<target> between runs; crashing inputs land in its
# default/crashes folder, and `build/asan/fuzz/<target>_fuzz FILE` replays one.
# How the targets are built: fuzz/CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-300}
targets=${FUZZ_TARGETS:-parse_line handler}
build=build/asan

cmake --preset asan >/dev/null
binaries=()
for target in $targets; do
  binaries+=("${target}_fuzz")
done
cmake --build --preset asan --target "${binaries[@]}"

failed=0
for target in $targets; do
  bash fuzz/afl_run.sh "$build/fuzz/${target}_fuzz" "fuzz/seeds/$target" "fuzz/corpus-$target" \
    "$seconds" resume || failed=1
done
exit "$failed"
