#!/usr/bin/env bash
# The installed show and framework, with the build tree out of the way.
#
#   tests/install/installed-run.sh BUILD_DIR
#
# Installs BUILD_DIR into a temporary prefix (and once more with DESTDIR),
# moves BUILD_DIR aside (it is moved back however the script ends), then,
# under a private Xvfb:
#   1. the installed show writes a -shot named relative to another working
#      directory, run by a user who cannot write the program's directory
#      (root runs it as nobody), and its -v log goes to that user's state
#      directory, as standard error says, the record of the parts' start
#      states to that user's cache directory;
#   2. the installed driftmarrow-render, run by the same user without a
#      display, renders a short range as one chunk next to that working
#      directory, with the show beside it, and cleans up after itself; the
#      installed quorvane-render renders the show named to it in two chunks;
#   3. examples/minimal, copied out of the repository, builds against the
#      installed CMake package and with the pkg-config file;
#   4. a new show made by the installed quorvane-new in a temporary folder
#      builds against the installed package with no switch at all;
#   5. both programs, run by the same user from another working directory,
#      refuse a bad switch with exit code 2, give their version line, save a
#      -shot (named relative to the working directory) that shows their
#      picture, make a 1 s -video without a display (ffprobe counts its
#      frames) and a -bench-json report of one JSON line, and the installed
#      quorvane-render renders 1 s of each in 2 chunks on this machine, and
#      of the new show on a single-node Slurm cluster (as root).
# Run by `make test` after ctest (ctest itself runs inside the build tree).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
hidden="$build.hidden-by-install-test"
[ ! -e "$hidden" ] || { echo "$hidden exists: move it back to $build first" >&2; exit 1; }

tmp=$(mktemp -d /tmp/driftmarrow-installed.XXXXXX)
xvfb_pid=""
slurm_pid=""
moved=0
finish() {
  local rc=$?
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  # The Slurm cluster stops its jobs and daemons on SIGTERM.
  if [ -n "$slurm_pid" ]; then kill "$slurm_pid" 2>/dev/null || true; wait "$slurm_pid" 2>/dev/null || true; fi
  if [ "$moved" = 1 ]; then mv "$hidden" "$build"; fi
  chmod -R u+w "$tmp" 2>/dev/null || true
  rm -rf "$tmp"
  if [ $rc -eq 0 ]; then echo "installed-run: all checks passed"; else echo "installed-run: FAILED" >&2; fi
  exit $rc
}
trap finish EXIT
trap 'exit 130' INT TERM

fail() { echo "installed-run: $*" >&2; exit 1; }
step() { echo "--- $*"; }

prefix="$tmp/prefix"
step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
step "install with DESTDIR"
DESTDIR="$tmp/stage" cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/driftmarrow usr/bin/driftmarrow-render usr/lib/driftmarrow/driftmarrow usr/lib/driftmarrow/driftmarrow.dat \
         usr/share/doc/driftmarrow/driftmarrow.rocket usr/include/quorvane/Base.h; do
  [ -e "$tmp/stage/$f" ] || fail "DESTDIR install lacks /$f"
done
[ "$(readlink "$tmp/stage/usr/bin/driftmarrow")" = ../lib/driftmarrow/driftmarrow ] || fail "bin/driftmarrow is not the relative link"
rm -rf "$tmp/stage"

step "no run path into the build tree"
if readelf -d "$prefix/lib/driftmarrow/driftmarrow" | grep -E 'RPATH|RUNPATH'; then
  fail "the installed show has a run path"
fi

cp -r "$src/examples/minimal" "$tmp/minimal-src"
# The example is held to our warnings as errors (with pkg-config the installed
# headers are too: they come in with -I there).
warnings="-Wall -Wextra -Wshadow -Wold-style-cast -Werror"
mv "$build" "$hidden"
moved=1
step "build tree moved to $hidden"

step "example: build against the CMake package"
cmake -S "$tmp/minimal-src" -B "$tmp/minimal-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$warnings" >"$tmp/example-cmake.log" 2>&1 ||
  { cat "$tmp/example-cmake.log"; fail "the example does not configure"; }
cmake --build "$tmp/minimal-build" >>"$tmp/example-cmake.log" 2>&1 ||
  { cat "$tmp/example-cmake.log"; fail "the example does not build"; }
step "example: build with pkg-config"
mkdir "$tmp/minimal-pc"
pcdir=$(dirname "$(find "$prefix" -name quorvane.pc)")
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs quorvane) || fail "pkg-config does not know quorvane"
# shellcheck disable=SC2086
c++ -std=c++20 -O1 $warnings "$tmp/minimal-src/main.cpp" -o "$tmp/minimal-pc/minimal" $flags || fail "the example does not build with pkg-config"
cp "$tmp/minimal-build/minimal.dat" "$tmp/minimal-pc/"

step "a new show from the installed quorvane-new, built with no switch"
"$prefix/bin/quorvane-new" hello "$tmp/hello" >"$tmp/hello-new.out" 2>&1 ||
  { cat "$tmp/hello-new.out"; fail "quorvane-new failed"; }
for f in CMakeLists.txt main.cpp README.md content/scene.vert content/scene.frag content/hello_pulse.track; do
  [ -s "$tmp/hello/$f" ] || fail "quorvane-new wrote no $f"
done
rc=0
"$prefix/bin/quorvane-new" hello "$tmp/hello" >/dev/null 2>&1 || rc=$?
[ $rc -eq 2 ] || fail "quorvane-new over a folder that is not empty ended with $rc, not 2"
for bad in "../up" "has space" "9lives" ""; do
  rc=0
  (cd "$tmp" && "$prefix/bin/quorvane-new" "$bad") >/dev/null 2>&1 || rc=$?
  [ $rc -eq 2 ] || fail "quorvane-new \"$bad\" ended with $rc, not 2"
done
[ ! -e "$tmp/up" ] && [ ! -e "$tmp/has space" ] || fail "quorvane-new wrote a folder for a bad name"
(cmake -S "$tmp/hello" -B "$tmp/hello/build" -G Ninja -DCMAKE_CXX_FLAGS="$warnings" &&
  cmake --build "$tmp/hello/build") >"$tmp/hello-cmake.log" 2>&1 ||
  { cat "$tmp/hello-cmake.log"; fail "the new show does not build"; }
[ -s "$tmp/hello/build/hello.dat" ] || fail "the new show's build packed no hello.dat"

step "Xvfb"
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 +extension GLX -nolisten tcp -noreset -ac >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$tmp/display")" LIBGL_ALWAYS_SOFTWARE=1
unset WAYLAND_DISPLAY

# A user who cannot write the program's directory: nobody when we are root,
# else ourselves with the write bits of the directory taken away.
chmod 755 "$tmp"
chmod -R a+rX "$tmp"
chmod -R a-w "$prefix/lib/driftmarrow"
mkdir -m 777 "$tmp/elsewhere" "$tmp/home"
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
run() {
  (cd "$tmp/elsewhere" && env -u XDG_STATE_HOME -u XDG_CACHE_HOME HOME="$tmp/home" timeout 600 "${as_user[@]}" "$@")
}

step "the installed show writes a picture from another working directory"
rc=0
run "$prefix/bin/driftmarrow" -default -batch -nosound -v -shot 60000 shot.png >"$tmp/show.out" 2>"$tmp/show.err" || rc=$?
cat "$tmp/show.err"
[ $rc -eq 0 ] || fail "the installed show ended with $rc"
python3 "$here/pngcheck.py" "$tmp/elsewhere/shot.png" 1024 576 50 || fail "the picture is not the show's frame"
log="$tmp/home/.local/state/driftmarrow/debug.log"
grep -qF "the debug log goes to $log" "$tmp/show.err" || fail "standard error does not say where the log went"
grep -q -- '--- quorvane application framework' "$log" || fail "no log in $log"
[ ! -e "$prefix/lib/driftmarrow/debug.log" ] || fail "a log beside the program"
ls "$tmp"/home/.cache/driftmarrow/paths-*.rec >/dev/null 2>&1 ||
  fail "no record of the parts' start states in the user's cache directory"

step "the installed render tool makes a video of one chunk from another working directory"
rc=0
# Without a display, as on a render node; the show is the one beside the tool.
run env -u DISPLAY "$prefix/bin/driftmarrow-render" -width 160 -height 90 -fps 30 -from 60000 -to 60300 \
  --chunks 1 render.mp4 >"$tmp/render.out" 2>"$tmp/render.err" || rc=$?
cat "$tmp/render.err"
[ $rc -eq 0 ] || fail "the installed render tool ended with $rc"
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 \
  "$tmp/elsewhere/render.mp4") || fail "ffprobe cannot read the rendered video"
[ "$frames" = 9 ] || fail "the rendered video has $frames frames, not 9"
ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$tmp/elsewhere/render.mp4" |
  grep -qx aac || fail "the rendered video has no AAC sound"
leftover=$(find "$tmp/elsewhere" -name 'render.mp4.render-*' -o -name '.render.mp4.*')
[ -z "$leftover" ] || fail "the render tool left $leftover behind"

step "the installed general render tool renders a program named to it in two chunks"
rc=0
run env -u DISPLAY "$prefix/bin/quorvane-render" --program "$prefix/bin/driftmarrow" -width 160 -height 90 \
  -fps 30 -from 60000 -to 60600 --chunks 2 general.mp4 >"$tmp/general.out" 2>"$tmp/general.err" || rc=$?
cat "$tmp/general.err"
[ $rc -eq 0 ] || fail "the installed quorvane-render ended with $rc"
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 \
  "$tmp/elsewhere/general.mp4") || fail "ffprobe cannot read the video of quorvane-render"
[ "$frames" = 18 ] || fail "the video of quorvane-render has $frames frames, not 18"

# A program on the host: NAME, its program, and the bright and dim pixels its
# frame at 2 s shows at least.
check_program() {
  local name=$1 program=$2 minlit=$3 minhalo=$4 rc=0
  step "$name: a bad switch"
  run "$program" -bogus >"$tmp/$name-bad.out" 2>&1 || rc=$?
  [ $rc -eq 2 ] || { cat "$tmp/$name-bad.out"; fail "$name -bogus ended with $rc, not 2"; }
  grep -q -- "-bogus" "$tmp/$name-bad.out" || fail "$name -bogus does not name the switch"
  step "$name: --version"
  run env -u DISPLAY "$program" --version >"$tmp/$name-version.out" 2>&1 || fail "$name --version failed"
  head -n1 "$tmp/$name-version.out" | grep -Eq "^$name [^ ]+ pack [0-9a-f]{16} commit [^ ]+\$" ||
    { cat "$tmp/$name-version.out"; fail "$name --version gives no version line"; }
  step "$name: -shot into the working directory"
  rc=0
  run env -u DISPLAY "$program" -shot 2000 "$name.png" >"$tmp/$name-shot.out" 2>&1 || rc=$?
  [ $rc -eq 0 ] || { cat "$tmp/$name-shot.out"; fail "$name -shot ended with $rc"; }
  python3 "$here/pngcheck.py" "$tmp/elsewhere/$name.png" 1024 576 "$minlit" "$minhalo" ||
    fail "$name's frame is not its picture"
  step "$name: a video of 1 s without a display"
  rc=0
  run env -u DISPLAY "$program" -video "$name.mp4" -from 0 -to 1000 -width 320 >"$tmp/$name-video.out" 2>&1 || rc=$?
  [ $rc -eq 0 ] || { cat "$tmp/$name-video.out"; fail "$name -video ended with $rc"; }
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets,width,height \
    -of csv=p=0 "$tmp/elsewhere/$name.mp4") || fail "ffprobe cannot read $name's video"
  [ "$frames" = "320,180,60" ] || fail "$name's video is $frames, not 320 x 180 with 60 frames"
  step "$name: -bench-json"
  rc=0
  run env -u DISPLAY "$program" -bench-json -to 500 >"$tmp/$name-bench.out" 2>"$tmp/$name-bench.err" || rc=$?
  [ $rc -eq 0 ] || { cat "$tmp/$name-bench.err"; fail "$name -bench-json ended with $rc"; }
  python3 -c 'import json, sys
lines = open(sys.argv[1]).read().splitlines()
assert len(lines) == 1, lines
r = json.loads(lines[0])
assert r["all"]["frames"] == 30 and r["to_ms"] == 500, r' "$tmp/$name-bench.out" ||
    fail "$name -bench-json is not one JSON line of 30 frames"
  step "$name: 2 chunks with the installed quorvane-render"
  rc=0
  run env -u DISPLAY "$prefix/bin/quorvane-render" --program "$program" -width 320 -height 180 -fps 30 -to 1000 \
    --chunks 2 "$name-render.mp4" >"$tmp/$name-render.out" 2>"$tmp/$name-render.err" || rc=$?
  [ $rc -eq 0 ] || { cat "$tmp/$name-render.err"; fail "quorvane-render of $name ended with $rc"; }
  grep -q "^quorvane-render: 2 chunks of 30 frames (0-1000 ms at 30 fps), engine local" "$tmp/$name-render.err" ||
    { cat "$tmp/$name-render.err"; fail "quorvane-render of $name did not say its start"; }
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets,width,height \
    -of csv=p=0 "$tmp/elsewhere/$name-render.mp4") || fail "ffprobe cannot read $name's rendered video"
  [ "$frames" = "320,180,30" ] || fail "$name's rendered video is $frames, not 320 x 180 with 30 frames"
  leftover=$(find "$tmp/elsewhere" -name "$name-render.mp4.render-*")
  [ -z "$leftover" ] || fail "quorvane-render left $leftover behind"
}

# The text is bright; the glow lights pixels around it.
check_program minimal "$tmp/minimal-build/minimal" 2000 10000
check_program hello "$tmp/hello/build/hello" 5000 10000

# The new show on the single-node Slurm cluster of the render tests (as root,
# as CI runs, where Slurm and munge are installed): 2 chunks as Slurm tasks,
# run as the same user from the same working directory.
if [ "$(id -u)" = 0 ] && command -v slurmctld >/dev/null && command -v munged >/dev/null &&
  command -v sbatch >/dev/null; then
  step "hello: 2 chunks with the installed quorvane-render on a single-node Slurm cluster"
  python3 "$src/tests/render/slurm_support.py" "$tmp/slurm" >"$tmp/slurm.out" 2>"$tmp/slurm.err" &
  slurm_pid=$!
  for _ in $(seq 600); do
    grep -q '^export SLURM_CONF=' "$tmp/slurm.out" 2>/dev/null && break
    kill -0 "$slurm_pid" 2>/dev/null || break
    sleep 0.1
  done
  conf=$(sed -n 's/^export SLURM_CONF=//p' "$tmp/slurm.out")
  [ -n "$conf" ] || { cat "$tmp/slurm.err"; fail "the single-node Slurm cluster did not start"; }
  rc=0
  run env -u DISPLAY SLURM_CONF="$conf" "$prefix/bin/quorvane-render" --engine slurm --chunks 2 --poll 1 \
    --cpus-per-task 1 --program "$tmp/hello/build/hello" -width 320 -height 180 -fps 30 -to 1000 hello-slurm.mp4 \
    >"$tmp/hello-slurm.out" 2>"$tmp/hello-slurm.err" || rc=$?
  [ $rc -eq 0 ] || { cat "$tmp/hello-slurm.err"; fail "quorvane-render of hello on Slurm ended with $rc"; }
  grep -q '^submitted: array job [0-9]* (2 chunks, 1 CPU each)' "$tmp/hello-slurm.err" ||
    { cat "$tmp/hello-slurm.err"; fail "quorvane-render of hello did not submit 2 Slurm tasks"; }
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets,width,height \
    -of csv=p=0 "$tmp/elsewhere/hello-slurm.mp4") || fail "ffprobe cannot read hello's Slurm video"
  [ "$frames" = "320,180,30" ] || fail "hello's Slurm video is $frames, not 320 x 180 with 30 frames"
  kill "$slurm_pid"
  wait "$slurm_pid" || true
  slurm_pid=""
fi
step "the example built with pkg-config runs"
rc=0
run env -u DISPLAY "$tmp/minimal-pc/minimal" -shot 1000 minimal-pc.png >"$tmp/example-pc.out" 2>&1 || rc=$?
cat "$tmp/example-pc.out"
[ $rc -eq 0 ] || fail "the example built with pkg-config ended with $rc"

step "the example without its pack names it, and an unattended run shows no box"
mkdir "$tmp/minimal-bare"
cp "$tmp/minimal-pc/minimal" "$tmp/minimal-bare/"
chmod -R a+rX "$tmp/minimal-bare"
rc=0
(cd "$tmp/elsewhere" && timeout 60 "${as_user[@]}" "$tmp/minimal-bare/minimal" -shot 1000 bare.png) >"$tmp/example-bare.out" 2>&1 || rc=$?
cat "$tmp/example-bare.out"
[ $rc -eq 1 ] || fail "the example without its pack ended with $rc, not 1"
grep -qF "minimal.dat not found beside the program ($tmp/minimal-bare)." "$tmp/example-bare.out" ||
  fail "the example without its pack does not name it"
