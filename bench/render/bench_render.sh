#!/usr/bin/env bash
# The render tool on this machine (not a test).
#
# 1. The machine used well: a range of show time at 1920 x 1080, 60 fps,
#    rendered by driftmarrow-render with its default switches (the local
#    engine picks the chunks, the jobs and each chunk's threads), on all the
#    processors and on two of them (taskset -c 0,1). For each: the wall time,
#    the CPU time of the tool and everything it ran, and the machine's CPU
#    bound (that CPU time / the processors): the wall time can be no shorter.
#    The share "bound / wall" is what the render made of the machine (the
#    target: at least 90 %). The machine should be otherwise idle: another
#    process's CPU time is not counted, but its share of the processors is
#    missed.
# 2. The fixed cost of a chunk: the range as 1, 2 and 4 chunks (as many at a
#    time), each chunk's wall time and the time of its frames (the show's
#    "N frames in S s"), and the join. A chunk's fixed cost is its wall time
#    less its frames' (the start-up, the encoder's start and end):
#
#      time(N machines) = fixed cost + frames x frame time / N + join
#
# Usage: bench/render/bench_render.sh [BUILD_DIR [FROM TO [CHUNKS...]]]
#        (defaults: build 60000 80000 1 2 4; CHUNKS "-" skips part 2)
set -euo pipefail

build=${1:-build}
from=${2:-60000}
to=${3:-80000}
shift $(($# < 3 ? $# : 3))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4)
tool="$build/driftmarrow-render"
[ -x "$build/driftmarrow" ] && [ -f "$tool" ] ||
  { echo "no $build/driftmarrow or $tool: build them first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
quiet() { env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy "$@"; }

echo "driftmarrow-render: 1920 x 1080, show time $from-$to ms at 60 fps, on $(nproc) processors" \
  "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
bound() { # NAME CORES [taskset ...]: one render with the default switches, under the command given
  local name=$1 cores=$2
  shift 2
  /usr/bin/time -f "%e %U %S" -o "$out/time-$name" env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy \
    "$@" python3 "$tool" -width 1920 -height 1080 \
    -from "$from" -to "$to" "$out/bound-$name.mp4" 2>"$out/err-$name" ||
    { cat "$out/err-$name" >&2; exit 1; }
  read -r wall user sys <"$out/time-$name"
  awk -v n="$name" -v c="$cores" -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
    cpu = u + s; b = cpu / c
    printf "%s: %.1f s wall, CPU %.1f s, CPU bound %.1f s on %d processors: %.0f %% of the bound (target 90 %%)\n",
      n, w, cpu, b, c, 100 * b / w }'
  sed -n 's/^driftmarrow-render: \(.*engine.*\); work folder.*/  \1/p; s/^\(chunks\|join\): /  &/p' "$out/err-$name"
}
bound "all processors" "$(nproc)"
bound "2 processors" 2 taskset -c 0,1
echo

[ "${counts[0]}" = - ] && exit 0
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
    }' "$out/chunks-$n"
  [ "$n" = 1 ] && cp "$out/chunks-1" "$out/one"
done
if [ -s "$out/one" ]; then
  read -r w f <"$out/one"
  awk -v w="$w" -v f="$f" 'BEGIN {
    printf "fixed cost of one chunk of the range: %.1f s = %.1f %% of its %.1f s\n", w - f, 100 * (w - f) / w, w }'
fi
