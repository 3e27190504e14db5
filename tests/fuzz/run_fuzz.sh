#!/usr/bin/env bash
# Runs one fuzz harness the way this project's fuzzing runs are done on a
# shared machine: one process, lowest priority, a time limit and a memory
# limit. The working corpus lives outside the repository (WORK, default
# /tmp/qvfuzz-work/<harness>) and starts from the committed seeds; extra
# read-only seed folders may follow.
#
#   tests/fuzz/run_fuzz.sh BUILD_DIR HARNESS [SECONDS] [EXTRA_SEED_DIR...]
#
# HARNESS: pack, image, xml, config, ife, sync, vorbis, widgets, synceditor,
# synctrack (fuzz_<HARNESS>.cpp; its seeds in corpus/<HARNESS>/).
#
# Findings (crash-*, leak-*, timeout-*, oom-*) land in the working folder.
# Every input slower than 2 s is reported ("Slowest unit"); the final stats
# give the executions, the peak memory and the slowest input of the run.
set -u
build=$1
harness=$2
seconds=${3:-600}
shift 3 2>/dev/null || shift $#
here=$(cd "$(dirname "$0")" && pwd)
work=${WORK:-/tmp/qvfuzz-work}/$harness
mkdir -p "$work/corpus" "$work/run"
cp -n "$here/corpus/$harness/"* "$work/corpus/" 2>/dev/null
cd "$work/run" || exit 1
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:max_allocation_size_mb=1536}
# Leaks inside third-party libraries, as in the sanitizer build.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/../sanitizer/lsan.supp}
exec nice -n 19 "$build/fuzz/fuzz_$harness" -jobs=1 -workers=1 -max_total_time="$seconds" \
  -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=20 -report_slow_units=2 -print_final_stats=1 \
  -artifact_prefix="$work/" \
  "$work/corpus" "$@"
