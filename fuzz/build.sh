#!/usr/bin/env bash
# Builds the fuzz targets for AFL++ with AddressSanitizer, and optionally runs
# one.
#   bash fuzz/build.sh             builds build/fuzz/handler_fuzz
#   bash fuzz/build.sh run 600     also fuzzes it for 600 seconds
#
# Debian's AFL++ GCC plugin refuses this GCC build ("incompatible versions")
# and clang 14 cannot compile libstdc++ 12's std::expected, so the code is
# built by plain g++ with -fsanitize-coverage=trace-pc and fuzz/afl_trace_pc.c
# turns those callbacks into AFL++ edge coverage; AFL++'s runtime and driver
# supply the fork server and the persistent loop.
set -euo pipefail
cd "$(dirname "$0")/.."
afl=/usr/lib/afl
[ -f $afl/libAFLDriver.a ] || { echo "fuzz/build.sh: needs afl++ (Debian package)"; exit 1; }
out=build/fuzz
mkdir -p "$out"
gcc -O2 -c fuzz/afl_trace_pc.c -o "$out/afl_trace_pc.o"
g++ -std=c++23 -O1 -g -Isrc -fno-omit-frame-pointer -fsanitize=address,undefined \
  -fsanitize-coverage=trace-pc fuzz/handler_fuzz.cpp src/protocol/*.cpp \
  "$out/afl_trace_pc.o" $afl/afl-compiler-rt.o $afl/libAFLDriver.a -o "$out/handler_fuzz"
echo "built $out/handler_fuzz"
if [ "${1:-}" = run ]; then
  seconds=${2:-300}
  AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
    ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0 \
    afl-fuzz -V "$seconds" -i fuzz/corpus/handler -o "$out/handler_findings" \
    -x fuzz/handler.dict -- "$out/handler_fuzz"
fi
