#!/usr/bin/env bash
# Fuzzes one AFL++ build of a fuzz target:
#   afl_run.sh BINARY SEEDS CORPUS SECONDS [resume]
# With `resume` and a queue left in CORPUS by an earlier run, that queue is the start;
# otherwise CORPUS is made anew from SEEDS. Fails when afl-fuzz fails or when the run saved a
# crashing input (in CORPUS/default/crashes); `BINARY FILE` replays one.
set -euo pipefail
binary=$1 seeds=$2 corpus=$3 seconds=$4 mode=${5:-}
dict="$(dirname "$0")/irc.dict"
name=$(basename "$binary")

input=$seeds
if [ "$mode" = resume ] && [ -d "$corpus/default/queue" ]; then
  input=-
else
  rm -rf "$corpus"
fi
mkdir -p "$corpus"
log="$corpus/afl.log"
# afl-fuzz wants the sanitizers to abort on a finding, and other runs may hold every core.
AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
  ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0 \
  UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0 \
  afl-fuzz -i "$input" -o "$corpus" -x "$dict" -V "$seconds" -t 1000 -- "$binary" >"$log" 2>&1 ||
  {
    tail -20 "$log"
    exit 1
  }

echo "$name:"
grep -E '^(run_time|execs_done|execs_per_sec|corpus_count|saved_crashes|saved_hangs)' \
  "$corpus/default/fuzzer_stats"
crashes=$(find "$corpus/default/crashes" -type f -name 'id:*' | wc -l)
if [ "$crashes" -ne 0 ]; then
  echo "$name: $crashes crashing inputs in $corpus/default/crashes"
  exit 1
fi
