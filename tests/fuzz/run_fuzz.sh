#!/usr/bin/env bash
# Runs one fuzz harness the way this project's fuzzing runs are done on a
# shared machine: one process, lowest priority, a time limit and the
# harness's malloc budget. The working corpus lives outside the repository
# (WORK, default /tmp/qvfuzz-work/<harness>) and starts from the committed
# seeds; extra read-only seed folders may follow.
#
#   tests/fuzz/run_fuzz.sh BUILD_DIR HARNESS [SECONDS] [EXTRA_SEED_DIR...]
#
# HARNESS: pack, image, xml, config, ife, sync, vorbis, widgets, synceditor,
# synctrack (fuzz_<HARNESS>.cpp; its seeds in corpus/<HARNESS>/).
#
# Real-world seeds are added when present: for `image` every folder of the
# image corpora (QV_CORPORA_DIR, default ../shared/corpora beside the
# project: PngSuite, bmpsuite, TGA, DDS, PNM), for `vorbis` the freedesktop
# sound theme's .oga files (Debian's sound-theme-freedesktop).
#
# A single allocation larger than the harness's budget (tests/fuzz/budgets.txt)
# is a finding, as a crash is: libFuzzer's -malloc_limit_mb, and the address
# sanitizer reports a request it cannot serve instead of returning null.
# Findings (crash-*, leak-*, timeout-*, oom-*, slow-unit-*) land in the
# working folder. Every input slower than 1 s is reported ("Slowest unit");
# the final stats give the executions, the peak memory and the slowest input
# of the run.
set -u
build=$1
harness=$2
seconds=${3:-600}
shift 3 2>/dev/null || shift $#
here=$(cd "$(dirname "$0")" && pwd)
budget=$(awk -v h="$harness" '$1 !~ /^#/ && $1 == h { print $2 }' "$here/budgets.txt")
if [ -z "$budget" ]; then
  echo "run_fuzz.sh: no malloc budget for '$harness' in $here/budgets.txt" >&2
  exit 2
fi
seeds=()
case $harness in
  image)
    corpora=${QV_CORPORA_DIR:-$here/../../../shared/corpora}
    for d in "$corpora"/*/; do
      [ -d "$d" ] && seeds+=("$d")
    done
    ;;
  vorbis)
    [ -d /usr/share/sounds/freedesktop/stereo ] && seeds+=(/usr/share/sounds/freedesktop/stereo)
    ;;
esac
work=${WORK:-/tmp/qvfuzz-work}/$harness
mkdir -p "$work/corpus" "$work/run"
cp -n "$here/corpus/$harness/"* "$work/corpus/" 2>/dev/null
cd "$work/run" || exit 1
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=0}
# Leaks inside third-party libraries, as in the sanitizer build.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/../sanitizer/lsan.supp}
echo "run_fuzz.sh: $harness for $seconds s, malloc limit $budget MB, seeds: committed ${seeds[*]} $*" >&2
exec nice -n 19 "$build/fuzz/fuzz_$harness" -jobs=1 -workers=1 -max_total_time="$seconds" \
  -rss_limit_mb=2048 -malloc_limit_mb="$budget" -timeout=20 -report_slow_units=1 -print_final_stats=1 \
  -artifact_prefix="$work/" \
  "$work/corpus" "${seeds[@]}" "$@"
