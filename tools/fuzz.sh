#!/bin/sh
# Builds the database loader's libFuzzer harness (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, POSIX backend), replays every kept crash input,
# then fuzzes for SECONDS (default 60) from the seed corpus. Prints the
# executions and crashes; exits non-zero when an input crashes.
#   tools/fuzz.sh [SECONDS]
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=build/fuzz
mkdir -p "$out/objects" "$out/corpus" "$out/artifacts"

cxx=${CXX_FUZZ:-clang++}
flags="-std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined -I$root"
sources="platform/os_posix.cc platform/posix_drive_map.cc platform/posix_settings_files.cc platform/os_common.cc platform/fault.cc platform/messages.cc platform/name_order.cc
  platform/text_file.cc database/records.cc database/open.cc database/name_table.cc
  database/directory_table.cc database/add.cc database/delete.cc database/delete_journal.cc database/file_access.cc
  database/resequence.cc
  shell/settings.cc tests/support/test_support.cc tests/fuzz/loader_input.cc"

# Compile each source once per change (make-like timestamps), four at a time.
objects=""
pids=""
for source in $sources; do
  object="$out/objects/$(echo "$source" | tr '/' '_').o"
  objects="$objects $object"
  if [ ! -f "$object" ] || [ "$source" -nt "$object" ] || [ -n "$(find "$(dirname "$source")" platform database tests/fuzz tests/support shell -name '*.h' -newer "$object" 2>/dev/null | head -n 1)" ]; then
    $cxx $flags -fsanitize=fuzzer-no-link -c "$source" -o "$object" &
    pids="$pids $!"
    set -- $pids
    if [ $# -ge 4 ]; then wait $1; shift; pids="$*"; fi
  fi
done
for pid in $pids; do wait "$pid"; done
$cxx $flags -fsanitize=fuzzer tests/fuzz/loader_fuzz.cc $objects -o "$out/loader_fuzz" -lpthread
$cxx $flags tests/fuzz/make_corpus.cc $objects -o "$out/make_corpus" -lpthread

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Inputs that once crashed must stay fixed.
regressions=$(find tests/fuzz/regressions -type f ! -name '*.md' 2>/dev/null | sort)
if [ -n "$regressions" ]; then
  # shellcheck disable=SC2086
  "$out/loader_fuzz" -runs=1 $regressions >"$out/replay.log" 2>&1 || {
    cat "$out/replay.log"; echo "fuzz: a kept regression input fails again"; exit 1; }
  echo "fuzz: $(echo "$regressions" | wc -l) regression inputs replayed"
fi

status=0
"$out/loader_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
  "$out/corpus" tests/fuzz/corpus >"$out/fuzz.log" 2>&1 || status=$?
runs=$(grep -E '^stat::number_of_executed_units' "$out/fuzz.log" | tail -n 1 | awk '{print $2}')
crashes=$(find "$out/artifacts" -type f -newer "$out/loader_fuzz" | wc -l)
echo "fuzz: ${runs:-0} executions in $seconds s, $crashes crashes"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$out/fuzz.log"
  echo "fuzz: crash inputs are in $out/artifacts/ (keep them in tests/fuzz/regressions/)"
  exit 1
fi
