#!/usr/bin/env bash
# Builds the fuzz targets and fuzzes each with AFL++ for FUZZ_SECONDS (default
# 300), in persistent mode under AddressSanitizer and UndefinedBehaviorSanitizer:
#   parse_line  one line through the codec
#   handler     sequences of lines through the codec and the message handler
#               into one state, with its invariants checked after each line
# FUZZ_TARGETS picks some of them (default: all). Each corpus is kept in
# fuzz/corpus-<target> between runs; crashing inputs land in its
# default/crashes folder, and `build/fuzz/<target>_fuzz FILE` replays one.
#
# The code needs g++ (clang 14 cannot compile libstdc++ 12's std::expected),
# and Debian's afl-gcc-fast plugin refuses Debian's own g++ build, so the
# protocol sources are built with GCC's trace-pc coverage, which
# afl_trace_pc.cpp hands to AFL++'s runtime and libFuzzer-style driver.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-300}
targets=${FUZZ_TARGETS:-parse_line handler}
out=build/fuzz
mkdir -p "$out"
flags=(-std=c++23 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -Isrc)

# The sources each target exercises, built with coverage.
sources_of() {
  case "$1" in
    parse_line) echo src/protocol/{codec,name_checks,case_folding,text}.cpp ;;
    handler) echo src/protocol/*.cpp ;;
    *) echo "fuzz/run.sh: unknown target $1" >&2; exit 1 ;;
  esac
}

g++ "${flags[@]}" -c fuzz/afl_trace_pc.cpp -o "$out/afl_trace_pc.o"
failed=0
for target in $targets; do
  objects=()
  for source in $(sources_of "$target"); do
    object="$out/$target-$(basename "$source" .cpp).o"
    g++ "${flags[@]}" -fsanitize-coverage=trace-pc -c "$source" -o "$object"
    objects+=("$object")
  done
  g++ "${flags[@]}" -c "fuzz/${target}_fuzz.cpp" -o "$out/${target}_fuzz.o"
  g++ "${flags[@]}" "$out/${target}_fuzz.o" "$out/afl_trace_pc.o" "${objects[@]}" \
    /usr/lib/afl/afl-compiler-rt-64.o /usr/lib/afl/libAFLDriver.a -o "$out/${target}_fuzz"

  corpus=fuzz/corpus-$target
  if [ -d "$corpus/default/queue" ]; then
    input=-  # resume the previous run's queue
  else
    input=fuzz/seeds/$target
  fi
  AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
    ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0 \
    afl-fuzz -i "$input" -o "$corpus" -x fuzz/irc.dict -V "$seconds" -t 1000 \
    -- "$out/${target}_fuzz" >"$out/afl-$target.log" 2>&1 ||
    { tail -20 "$out/afl-$target.log"; exit 1; }

  echo "$target:"
  grep -E '^(run_time|execs_done|execs_per_sec|corpus_count|saved_crashes|saved_hangs)' \
    "$corpus/default/fuzzer_stats"
  crashes=$(find "$corpus/default/crashes" -type f -name 'id:*' | wc -l)
  if [ "$crashes" -ne 0 ]; then
    echo "${target}_fuzz: $crashes crashing inputs in $corpus/default/crashes"
    failed=1
  fi
done
exit "$failed"
