#!/usr/bin/env bash
# Builds the parse_line fuzz target and fuzzes it with AFL++ for FUZZ_SECONDS
# (default 300), in persistent mode under AddressSanitizer and
# UndefinedBehaviorSanitizer. The corpus is kept in fuzz/corpus-parse_line
# between runs; crashing inputs land in its default/crashes folder, and
# `build/fuzz/parse_line_fuzz FILE` replays one.
#
# The code needs g++ (clang 14 cannot compile libstdc++ 12's std::expected),
# and Debian's afl-gcc-fast plugin refuses Debian's own g++ build, so the
# protocol sources are built with GCC's trace-pc coverage, which
# afl_trace_pc.cpp hands to AFL++'s runtime and libFuzzer-style driver.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-300}
out=build/fuzz
mkdir -p "$out"
flags=(-std=c++23 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -Isrc)

objects=()
for source in codec name_checks case_folding text; do
  g++ "${flags[@]}" -fsanitize-coverage=trace-pc -c "src/protocol/$source.cpp" -o "$out/$source.o"
  objects+=("$out/$source.o")
done
g++ "${flags[@]}" -c fuzz/parse_line_fuzz.cpp -o "$out/parse_line_fuzz.o"
g++ "${flags[@]}" -c fuzz/afl_trace_pc.cpp -o "$out/afl_trace_pc.o"
g++ "${flags[@]}" "$out/parse_line_fuzz.o" "$out/afl_trace_pc.o" "${objects[@]}" \
  /usr/lib/afl/afl-compiler-rt-64.o /usr/lib/afl/libAFLDriver.a -o "$out/parse_line_fuzz"

corpus=fuzz/corpus-parse_line
if [ -d "$corpus/default/queue" ]; then
  input=-  # resume the previous run's queue
else
  input=fuzz/seeds/parse_line
fi
AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
  ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0 \
  afl-fuzz -i "$input" -o "$corpus" -x fuzz/irc.dict -V "$seconds" -t 1000 -- "$out/parse_line_fuzz" \
  >"$out/afl.log" 2>&1 || { tail -20 "$out/afl.log"; exit 1; }

grep -E '^(run_time|execs_done|execs_per_sec|corpus_count|saved_crashes|saved_hangs)' \
  "$corpus/default/fuzzer_stats"
crashes=$(find "$corpus/default/crashes" -type f -name 'id:*' | wc -l)
if [ "$crashes" -ne 0 ]; then
  echo "parse_line_fuzz: $crashes crashing inputs in $corpus/default/crashes"
  exit 1
fi
