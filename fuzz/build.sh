#!/usr/bin/env bash
# Builds the fuzz targets with AFL++ (its GCC plugin, since clang 14 cannot
# compile this code base's standard library) and AddressSanitizer.
#   bash fuzz/build.sh            builds build/fuzz/handler_fuzz
#   bash fuzz/build.sh run 600    also fuzzes it for 600 seconds
set -euo pipefail
cd "$(dirname "$0")/.."
command -v afl-g++-fast >/dev/null || { echo "fuzz/build.sh: needs afl++ (Debian package)"; exit 1; }
out=build/fuzz
mkdir -p "$out"
sources=(src/protocol/*.cpp)
AFL_USE_ASAN=1 AFL_QUIET=1 afl-g++-fast -std=c++23 -O1 -g -Isrc -fno-omit-frame-pointer \
  fuzz/handler_fuzz.cpp "${sources[@]}" /usr/lib/afl/libAFLDriver.a -o "$out/handler_fuzz"
echo "built $out/handler_fuzz"
if [ "${1:-}" = run ]; then
  seconds=${2:-300}
  AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
    afl-fuzz -V "$seconds" -i fuzz/corpus/handler -o "$out/handler_findings" \
    -x fuzz/handler.dict -- "$out/handler_fuzz"
fi
