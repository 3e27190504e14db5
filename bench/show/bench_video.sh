#!/usr/bin/env bash
# The video export against the plain drawing (not a test): runs the show's
# -bench-json and -video over the same range and frame size, one after the
# other, RUNS times each, without a display (the off-screen GL context), and
# prints for each run the wall time of its frames (for -video until ffmpeg has
# written the file) and its peak resident memory, then the ratio of the
# medians, -video / -bench. The read-back and the encoder overlap with the
# drawing when the ratio stays near 1 (the target is at most 1.15 at
# 1920 x 1080).
#
# Usage: bench/show/bench_video.sh [BUILD_DIR [W H [FROM TO [RUNS]]]]
#        (defaults: build 1920 1080 60000 62000 3)
set -euo pipefail

build=${1:-build}
w=${2:-1920}
h=${3:-1080}
from=${4:-60000}
to=${5:-62000}
runs=${6:-3}
show="$build/driftmarrow"
[ -x "$show" ] || { echo "no $show: build it first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# No display: the frames are drawn through the off-screen GL context.
run() { env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy /usr/bin/time -f '%M' -o "$out/rss" "$show" "$@"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "frames $w x $h, show time $from-$to ms at 60 fps, $runs runs each"
: >"$out/bench"
: >"$out/video"
for i in $(seq "$runs"); do
  json=$(run -bench-json -width "$w" -height "$h" -from "$from" -to "$to" 2>/dev/null)
  bench=$(sed 's/.*"wall_s":\([0-9.]*\).*/\1/' <<<"$json")
  median_ms=$(sed 's/.*"all":{[^}]*"median_ms":\([0-9.]*\).*/\1/' <<<"$json")
  echo "$bench" >>"$out/bench"
  echo "run $i  -bench: $bench s (median frame $median_ms ms, peak $(cat "$out/rss") kB)"
  run -video "$out/show.mp4" -width "$w" -height "$h" -from "$from" -to "$to" 2>"$out/err" >/dev/null
  video=$(tr '\r' '\n' <"$out/err" | sed -n 's/^[0-9]* frames in \([0-9.]*\) s.*/\1/p')
  echo "$video" >>"$out/video"
  echo "run $i  -video: $video s (peak $(cat "$out/rss") kB)"
done
b=$(median <"$out/bench")
v=$(median <"$out/video")
awk -v b="$b" -v v="$v" 'BEGIN { printf "median -bench %.2f s, -video %.2f s, ratio %.3f\n", b, v, v / b }'
