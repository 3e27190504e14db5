#!/usr/bin/env bash
# Start-up and peak memory of the unattended modes (not a test), before and
# after a change, in the same run: BEFORE and AFTER are two build directories
# (each with driftmarrow and driftmarrow.dat); their runs alternate, without a
# display, with SDL's dummy sound driver, and each figure is the median of
# RUNS runs. AFTER runs twice: with an empty cache directory (cold: no record
# of the parts' start states) and with one that holds the record of every
# part (warm). Measured:
#   -shot 60000            the process's wall time (start-up, one frame, the file)
#   -video 60000-62000     wall time less the frames' time ("N frames in S s")
#   -bench over the show   the report's start-up (-bench-json at 1 frame a
#                          second: every part, 185 frames)
# and the peak resident memory (/usr/bin/time's maximum resident set) of each.
#
# Usage: bench/show/bench_startup.sh BEFORE_BUILD AFTER_BUILD [RUNS]   (RUNS: 3)
set -euo pipefail

before=${1:?usage: bench_startup.sh BEFORE_BUILD AFTER_BUILD [RUNS]}
after=${2:?usage: bench_startup.sh BEFORE_BUILD AFTER_BUILD [RUNS]}
runs=${3:-3}
for b in "$before" "$after"; do
  [ -x "$b/driftmarrow" ] && [ -f "$b/driftmarrow.dat" ] || { echo "no $b/driftmarrow with its pack" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/warm"

# run CACHE EXE ARGS...: the process without a display; its wall time in
# $out/wall (s), its peak in $out/rss (kB), standard error in $out/err.
run() {
  local cache=$1
  shift
  local t0 t1
  t0=$(date +%s.%N)
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy XDG_CACHE_HOME="$cache" \
    /usr/bin/time -f '%M' -o "$out/rss" "$@" >"$out/stdout" 2>"$out/err"
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }' >"$out/wall"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# record NAME VALUE: one figure of a run.
record() { echo "$2" >>"$out/$1"; }

# The warm cache: one run that steps every part writes the record of all.
run "$out/warm" "$after/driftmarrow" -shot 175000 "$out/warm.png"

for i in $(seq "$runs"); do
  for who in before cold warm; do
    case $who in
      before) exe="$before/driftmarrow"; cache="$out/none-$i" ;;
      cold) exe="$after/driftmarrow"; cache="$out/cold-$i-$RANDOM" ;;
      warm) exe="$after/driftmarrow"; cache="$out/warm" ;;
    esac
    run "$cache" "$exe" -shot 60000 "$out/shot.png"
    record "$who.shot.s" "$(cat "$out/wall")"
    record "$who.shot.kb" "$(cat "$out/rss")"

    [ "$who" = cold ] && cache="$out/cold-$i-$RANDOM"
    run "$cache" "$exe" -video "$out/v.mp4" -from 60000 -to 62000
    frames=$(tr '\r' '\n' <"$out/err" | sed -n 's/^[0-9]* frames in \([0-9.]*\) s.*/\1/p')
    record "$who.video.s" "$(awk -v w="$(cat "$out/wall")" -v f="${frames:-0}" 'BEGIN { printf "%.3f\n", w - f }')"
    record "$who.video.kb" "$(cat "$out/rss")"

    [ "$who" = cold ] && cache="$out/cold-$i-$RANDOM"
    run "$cache" "$exe" -bench-json -fps 1
    record "$who.bench.s" "$(sed 's/.*"startup_ms":\([0-9]*\).*/\1/' "$out/stdout" | awk '{ printf "%.3f\n", $1 / 1000 }')"
    record "$who.bench.kb" "$(cat "$out/rss")"
    echo "run $i of $runs done ($who)" >&2
  done
done

echo "medians of $runs runs; after: with an empty cache (cold) and with the record of every part (warm)"
printf '%-22s %32s   %26s %12s\n' "" "start-up" "peak resident memory" "start-up"
printf '%-22s %10s %10s %10s %8s %8s %8s %12s\n' "" before cold warm before cold warm "warm/before"
for what in shot video bench; do
  case $what in
    shot) name="-shot 60000" ;;
    video) name="-video 60000-62000" ;;
    bench) name="-bench (whole show)" ;;
  esac
  b=$(median <"$out/before.$what.s")
  c=$(median <"$out/cold.$what.s")
  w=$(median <"$out/warm.$what.s")
  bm=$(median <"$out/before.$what.kb")
  cm=$(median <"$out/cold.$what.kb")
  wm=$(median <"$out/warm.$what.kb")
  awk -v n="$name" -v b="$b" -v c="$c" -v w="$w" -v bm="$bm" -v cm="$cm" -v wm="$wm" 'BEGIN {
    printf "%-22s %9.2fs %9.2fs %9.2fs %7.0fM %7.0fM %7.0fM %9.0f%%\n", n, b, c, w, bm / 1024, cm / 1024, wm / 1024,
           100 * w / b }'
done
