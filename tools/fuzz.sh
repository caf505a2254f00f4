#!/bin/sh
# Builds the database loader's libFuzzer harness (the "fuzz" preset: clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, POSIX backend, the same
# libraries as the program), replays every kept crash input, then fuzzes for
# SECONDS (default 60) from the seed corpus, with JOBS processes side by side
# (default 1) sharing one corpus; then fuzzes the wildcard matcher against
# its regular-expression reference for a sixth of that (at least 5 s). Prints
# the executions, the corpus size and the crashes; exits non-zero when an
# input crashes.
#   tools/fuzz.sh [SECONDS [JOBS]]
# The fuzz build keeps the history's files in a tree inside the process
# (platform/posix_host_memory.cc), so an input makes no file system calls;
# TMPDIR is still a fresh folder on a tmpfs (/dev/shm, or $KESTROVA_FUZZ_TMP)
# for anything else that writes one.
set -eu
seconds=${1:-60}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=build/fuzz
mkdir -p build
cmake --preset fuzz >build/fuzz.configure.log 2>&1 || { cat build/fuzz.configure.log; exit 1; }
cmake --build --preset fuzz -j "${KESTROVA_JOBS:-$(nproc)}" >build/fuzz.build.log 2>&1 ||
  { tail -n 40 build/fuzz.build.log; exit 1; }
fuzzer="$root/$out/tests/fuzz/loader_fuzz"
mkdir -p "$out/corpus" "$out/artifacts"

tmp_base=${KESTROVA_FUZZ_TMP:-/dev/shm}
[ -d "$tmp_base" ] && [ -w "$tmp_base" ] || tmp_base=${TMPDIR:-/tmp}
work=$(mktemp -d "$tmp_base/kestrova-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
export TMPDIR="$work"
# Five frames of allocation and free stacks and a 32 MB quarantine: a report
# still names where a block came from and went, and a use after free within
# an input is still caught, with less time spent recording deep stacks and
# faulting in fresh quarantine pages.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:malloc_context_size=5:quarantine_size_mb=32}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Inputs that once crashed must stay fixed.
regressions=$(find tests/fuzz/regressions -type f ! -name '*.md' 2>/dev/null | sort)
if [ -n "$regressions" ]; then
  # shellcheck disable=SC2086
  "$fuzzer" -runs=1 -timeout=20 $regressions >"$out/replay.log" 2>&1 || {
    cat "$out/replay.log"; echo "fuzz: a kept regression input fails again"; exit 1; }
  echo "fuzz: $(echo "$regressions" | wc -l) regression inputs replayed"
fi

started=$(date +%s)
touch "$work/mark"  # what this run finds is newer
rm -f "$out"/fuzz-*.log
status=0
options="-max_total_time=$seconds -timeout=20 -rss_limit_mb=2048 -max_len=8192
  -artifact_prefix=$root/$out/artifacts/ -print_final_stats=1"
if [ "$jobs" -le 1 ]; then
  # shellcheck disable=SC2086
  "$fuzzer" $options "$out/corpus" tests/fuzz/corpus >"$out/fuzz.log" 2>&1 || status=$?
  logs="$out/fuzz.log"
else
  # Each job writes fuzz-N.log into the folder it starts in.
  # shellcheck disable=SC2086
  (cd "$out" && "$fuzzer" -jobs="$jobs" -workers="$jobs" $options corpus "$root/tests/fuzz/corpus" \
    >fuzz.log 2>&1) || status=$?
  logs=$(ls "$out"/fuzz-*.log)
fi
elapsed=$(($(date +%s) - started))

# The wildcard matcher, differentially: a short run of its own.
pattern_seconds=$((seconds / 6 > 5 ? seconds / 6 : 5))
mkdir -p "$out/pattern-corpus"
"$root/$out/tests/fuzz/pattern_fuzz" -max_total_time="$pattern_seconds" -timeout=20 -max_len=128 \
  -artifact_prefix="$root/$out/artifacts/" -print_final_stats=1 "$out/pattern-corpus" \
  >"$out/pattern-fuzz.log" 2>&1 || { tail -n 30 "$out/pattern-fuzz.log"; status=1; }
pattern_runs=$(awk '/^stat::number_of_executed_units/ {print $2}' "$out/pattern-fuzz.log")
echo "fuzz: wildcard matcher against its reference: ${pattern_runs:-0} executions in $pattern_seconds s"
# shellcheck disable=SC2086
runs=$(cat $logs | awk '/^stat::number_of_executed_units/ {sum += $2} END {print sum + 0}')
crashes=$(find "$out/artifacts" -type f -newer "$work/mark" | wc -l)
corpus=$(find "$out/corpus" -type f | wc -l)
echo "fuzz: $runs executions in $elapsed s ($jobs jobs, $((runs / (elapsed > 0 ? elapsed : 1))) per second)," \
  "corpus $corpus inputs, $crashes crashes"
if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ]; then
  # shellcheck disable=SC2086
  for log in $logs; do tail -n 60 "$log"; done
  echo "fuzz: crash inputs are in $out/artifacts/ (keep them in tests/fuzz/regressions/)"
  exit 1
fi
