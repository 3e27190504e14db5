#!/usr/bin/env bash
# The render tool on this machine (not a test): a range of show time at
# 1920 x 1080 rendered by driftmarrow-render as 1, 2 and 4 chunks (as many
# at a time), without a display. For each: the wall time, each chunk's wall
# time and the time of its frames (the show's "N frames in S s"), and the
# join. A chunk's fixed cost is its wall time less its frames' (the start-up,
# the encoder's start and end); with the join it is what does not shrink as
# chunks are added:
#
#   time(N machines) = fixed cost + frames x frame time / N + join
#
# The fixed cost is then given as a share of the wall time of a chunk of the
# whole range (the target: at most 5 % for a 10 s chunk). Last, -video
# against -bench over a range at 3840 x 2160 in the same run
# (bench/show/bench_video.sh; the target: at most 1.15).
#
# Usage: bench/render/bench_render.sh [BUILD_DIR [FROM TO [UHD_FROM UHD_TO [CHUNKS...]]]]
#        (defaults: build 60000 70000 60000 62000 1 2 4)
set -euo pipefail

build=${1:-build}
from=${2:-60000}
to=${3:-70000}
uhd_from=${4:-60000}
uhd_to=${5:-62000}
shift $(($# < 5 ? $# : 5))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4)
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/driftmarrow-render"
[ -x "$build/driftmarrow" ] && [ -f "$tool" ] ||
  { echo "no $build/driftmarrow or $tool: build them first" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
quiet() { env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy "$@"; }

echo "driftmarrow-render: 1920 x 1080, show time $from-$to ms at 60 fps, on $(nproc) processors"
for n in "${counts[@]}"; do
  start=$(date +%s.%N)
  quiet python3 "$tool" -width 1920 -height 1080 -from "$from" -to "$to" --chunks "$n" --jobs "$n" \
    "$out/show-$n.mp4" 2>"$out/err-$n" || { cat "$out/err-$n" >&2; exit 1; }
  end=$(date +%s.%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  # Per chunk: "chunk K/N (...) done in W s, frames F s ..." -> W F
  sed -n 's/^chunk [0-9]*\/[0-9]* (.*) done in \([0-9.]*\) s, frames \([0-9.]*\) s.*/\1 \2/p' "$out/err-$n" \
    >"$out/chunks-$n"
  join=$(sed -n 's/^join: \([0-9.]*\) s.*/\1/p' "$out/err-$n")
  awk -v n="$n" -v wall="$wall" -v join="$join" '
    { w += $1; f += $2; fixed += $1 - $2; if ($1 > slow) slow = $1; k++ }
    END {
      printf "%d chunk%s: %s s wall (chunks %.1f s, join %.1f s); ", n, (n > 1 ? "s" : " "), wall, slow, join
      printf "per chunk %.1f s of which frames %.1f s, fixed %.1f s\n", w / k, f / k, fixed / k
    }' "$out/chunks-$n" | tee -a "$out/summary"
  grep -E '^(chunks|join): ' "$out/err-$n" | sed 's/^/  the tool: /'
  [ "$n" = 1 ] && cp "$out/chunks-1" "$out/one"
done
if [ -s "$out/one" ]; then
  read -r w f <"$out/one"
  awk -v w="$w" -v f="$f" 'BEGIN {
    printf "fixed cost of one chunk of the range: %.1f s = %.1f %% of its %.1f s (target at most 5 %%)\n",
      w - f, 100 * (w - f) / w, w }'
fi
echo
bash "$here/../show/bench_video.sh" "$build" 3840 2160 "$uhd_from" "$uhd_to" 1
