"""Helpers of the render tool's tests: the programs under test, temporary
folders, runs of the tool, what ffprobe and ffmpeg say of a video, stand-in
programs, and the prerequisite rule of the test suite (a missing program
skips the test on a developer's machine and fails it when CI is set)."""

import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from typing import Dict, List, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
# Set by CTest (tests/render/CMakeLists.txt); the build tree's copies.
TOOL = os.environ.get("RENDER_TOOL", "")  # driftmarrow-render
GENERAL_TOOL = os.environ.get("GENERAL_RENDER_TOOL", "")  # quorvane-render, the same tool for any program
# A program built on the host to render with the general tool (the scaffold's);
# unset: host_program() makes a stand-in that keeps the same contract.
HOST_PROGRAM = os.environ.get("HOST_PROGRAM_EXE", "")
SHOW = os.environ.get("SHOW_EXE", "")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "render"))

import driftmarrow_render  # noqa: E402  (the tool as a module, for its arithmetic)


def require(case: unittest.TestCase, ok: bool, what: str):
    """Skips CASE when OK is false, or fails it when CI is set (the
    dependency script installs everything there)."""
    if ok:
        return
    if os.environ.get("CI"):
        case.fail(f"prerequisite missing in CI: {what}")
    case.skipTest(what)


def require_programs(case: unittest.TestCase, *names: str):
    missing = [n for n in names if not shutil.which(n)]
    require(case, not missing, "not installed: " + " ".join(missing))


def require_show(case: unittest.TestCase):
    require(case, bool(TOOL) and os.path.isfile(TOOL), f"the render tool ({TOOL or 'RENDER_TOOL unset'})")
    require(case, bool(SHOW) and os.access(SHOW, os.X_OK), f"the show ({SHOW or 'SHOW_EXE unset'})")
    pack = os.path.join(os.path.dirname(SHOW), "driftmarrow.dat")
    require(case, os.path.isfile(pack), f"the data pack {pack}")


def quiet_env(**extra: str) -> Dict[str, str]:
    """The environment of a run without a display (the show draws through
    its off-screen GL context) and without a sound card."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env["SDL_AUDIODRIVER"] = "dummy"
    env["LIBGL_ALWAYS_SOFTWARE"] = "1"
    env.update(extra)
    return env


def temp_dir(case: unittest.TestCase, tag: str) -> str:
    d = tempfile.mkdtemp(prefix=f"qv-render-{tag}-")
    case.addCleanup(shutil.rmtree, d, True)
    return d


def run_tool(args: List[str], cwd: str, timeout: float = 900, env: Optional[Dict[str, str]] = None):
    """Runs the render tool; the completed process (text)."""
    return subprocess.run(
        [sys.executable, TOOL] + args,
        cwd=cwd,
        env=env or quiet_env(),
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=timeout,
    )


def probe(path: str) -> dict:
    """Streams of PATH as ffprobe counts them ("video", "audio": codec, size,
    packet count) and the end of each stream in seconds (latest packet time
    plus its duration)."""
    r = subprocess.run(
        ["ffprobe", "-v", "error", "-count_packets", "-show_entries",
         "stream=index,codec_type,codec_name,width,height,pix_fmt,nb_read_packets,sample_rate,channels",
         "-of", "json", path],
        capture_output=True, text=True, check=True)
    streams = json.loads(r.stdout)["streams"]
    r = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time", "-of", "json",
         path],
        capture_output=True, text=True, check=True)
    ends: Dict[int, float] = {}
    for p in json.loads(r.stdout)["packets"]:
        end = float(p["pts_time"]) + float(p.get("duration_time", 0) or 0)
        ends[p["stream_index"]] = max(ends.get(p["stream_index"], 0.0), end)
    out = {"kinds": [s["codec_type"] for s in streams]}
    for s in streams:
        s["end"] = ends.get(s["index"], 0.0)
        out[s["codec_type"]] = s
    return out


def frame_hashes(path: str) -> List[str]:
    """The MD5 of every decoded video frame of PATH, in order."""
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"],
                       capture_output=True, text=True, check=True)
    return [line.rsplit(",", 1)[1].strip() for line in r.stdout.splitlines() if line and not line.startswith("#")]


def file_md5(path: str) -> str:
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def write_script(path: str, text: str) -> str:
    """Writes an executable shell script."""
    with open(path, "w", encoding="utf-8") as f:
        f.write("#!/bin/bash\n" + text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return path


def stand_in(d: str, name: str, body: str) -> str:
    """A stand-in for the show in D: BODY runs with the show's arguments;
    `exec "$SHOW" "$@"` hands the run to the real show."""
    return write_script(os.path.join(d, name), f'SHOW={SHOW!r}\n{body}\n')


def picture_show(d: str) -> str:
    """A stand-in for the show made of ffmpeg's test pictures: -video writes
    the frames a run of the range has (H.264, or FFV1 with -lossless),
    -music a tone as long as the range, --version one line. For the tests
    of what the tool does around the show, at little cost."""
    return write_script(os.path.join(d, "picture-show"), """\
video=""; music=""; w=160; h=90; fps=60; from=0; to=185000; lossless=0
while [ $# -gt 0 ]; do case "$1" in
  --version) echo "picture show 1"; exit 0;;
  -video) video=$2; shift;; -music) music=$2; shift;;
  -width) w=$2; shift;; -height) h=$2; shift;; -fps) fps=$2; shift;;
  -from) from=$2; shift;; -to) to=$2; shift;; -lossless) lossless=1;;
esac; shift; done
if [ -n "$music" ]; then
  exec ffmpeg -loglevel error -y -f lavfi -i sine=f=440:r=44100 -ac 2 \\
    -t "$(awk -v a="$from" -v b="$to" 'BEGIN { print (b - a) / 1000 }')" "file:$music"
fi
n=$(( ((to - from) * fps + 999) / 1000 ))
codec=(-c:v libx264 -preset veryfast -pix_fmt yuv420p)
[ $lossless = 1 ] && codec=(-c:v ffv1 -pix_fmt bgr0)
ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=${w}x${h}:rate=$fps" -frames:v $n "${codec[@]}" "file:$video" ||
  exit 1
echo "$n frames in 0.1 s (10 fps)" >&2
""")


def host_program(d: str, log: str = "", stand_in_only: bool = False) -> str:
    """A program on the host as the render tool sees it, keeping the whole
    contract (docs/framework.md): `--version`; `-video FILE` with `-width`,
    `-height`, `-fps`, `-from`, `-to`, `-noaudio` and `-lossless` writes the
    frames of [FROM, TO) (ffmpeg's test pictures, frame k of the program's
    time at k x 1000 / FPS ms, so a chunk draws the frames of one run);
    `-music FILE` the sound of the range; any other switch exit code 2.
    LOG, when given, gets each run's switches and LP_NUM_THREADS.

    The scaffolded show replaces it where HOST_PROGRAM_EXE is set
    (tests/render/CMakeLists.txt), unless STAND_IN_ONLY (tests that need
    its version line or its quickness)."""
    if HOST_PROGRAM and not stand_in_only:
        return HOST_PROGRAM
    return write_script(os.path.join(d, "host-program"), f"""\
log={log!r}
[ -n "$log" ] && echo "LP_NUM_THREADS=${{LP_NUM_THREADS:-unset}} $*" >>"$log"
video=""; music=""; w=320; h=180; fps=60; from=0; to=4000; lossless=0; noaudio=0
need() {{ [[ "$2" =~ ^[0-9]+$ ]] || {{ echo "$1 needs a number" >&2; exit 2; }}; }}
while [ $# -gt 0 ]; do case "$1" in
  --version|-version) echo "host program 1.0, commit 0000000"; exit 0;;
  -video) video=$2; shift;; -music) music=$2; shift;;
  -width) need "$1" "$2"; w=$2; shift;; -height) need "$1" "$2"; h=$2; shift;;
  -fps) need "$1" "$2"; fps=$2; shift;;
  -from) need "$1" "$2"; from=$2; shift;; -to) need "$1" "$2"; to=$2; shift;;
  -lossless) lossless=1;; -noaudio) noaudio=1;;
  *) echo "unknown switch $1" >&2; exit 2;;
esac; shift; done
[ $((to)) -gt $((from)) ] || {{ echo "-to must be later than -from" >&2; exit 2; }}
if [ -n "$music" ]; then
  exec ffmpeg -loglevel error -y -f lavfi -i sine=f=330:r=44100 -ac 2 \\
    -t "$(awk -v a="$from" -v b="$to" 'BEGIN {{ print (b - a) / 1000 }}')" "file:$music"
fi
[ -n "$video" ] || {{ echo "nothing to do" >&2; exit 2; }}
n=$(( ((to - from) * fps + 999) / 1000 ))
first=$(( from * fps / 1000 ))
codec=(-c:v libx264 -preset veryfast -g 1000 -pix_fmt yuv420p -threads 1)
[ $lossless = 1 ] && codec=(-c:v ffv1 -slices 4 -pix_fmt bgr0 -threads 1)
audio=()
[ $noaudio = 1 ] || audio=(-f lavfi -i sine=f=330:r=44100 -shortest)
ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=${{w}}x${{h}}:rate=$fps" "${{audio[@]}}" \\
  -vf "trim=start_frame=$first,setpts=PTS-STARTPTS" -frames:v $n "${{codec[@]}}" "file:$video" || exit 1
echo "$n frames in 0.1 s (10 fps)" >&2
""")


def leftovers(d: str) -> List[str]:
    """What is in D."""
    return sorted(os.listdir(d))


SANDBOX_VAR = "QV_RENDER_NET_SANDBOX"


def in_sandbox() -> bool:
    """True in the network namespace of a test's own (see sandboxed)."""
    return os.environ.get(SANDBOX_VAR) == "1"


def sandboxed(names: List[str]):
    """Runs this script again in a network namespace of its own (as root,
    with unshare), for tests that make bridges and addresses: they and all
    their traffic then exist only there, and go when the test ends. Without
    root or unshare the tests run as they are (and skip)."""
    if in_sandbox() or os.geteuid() != 0 or not shutil.which("unshare"):
        return
    env = dict(os.environ, **{SANDBOX_VAR: "1"})
    os.execvpe("unshare", ["unshare", "--net", "--", sys.executable, os.path.abspath(__file__)] + names, env)


def main():
    """Runs the tests named on the command line (module or module.Class);
    exit code 77 (CTest's skip) when every one of them was skipped. The
    cluster tests run in a network namespace of their own."""
    if any(n.split(".")[0] == "test_cluster" for n in sys.argv[1:]):
        sandboxed(sys.argv[1:])
    suite = unittest.defaultTestLoader.loadTestsFromNames(sys.argv[1:])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0)


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    main()
