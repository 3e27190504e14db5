"""Whole renders with the local engine and with GNU parallel on this
machine: the joined file, the retry of a failed chunk, a chunk that fails
twice, the check of the hosts' versions, and Ctrl+C.

The renders are small (160 x 90, one second at 30 fps: 30 frames) so that
they cost little more than the show's start-up per chunk."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
from typing import Dict, Optional

from render_support import (GENERAL_TOOL, SHOW, TOOL, driftmarrow_render, frame_hashes, host_program, leftovers, probe, quiet_env,
                            require, require_programs, require_show, run_tool, stand_in, temp_dir, picture_show,
                            write_script)

RANGE = ["-width", "160", "-height", "90", "-fps", "30", "-from", "60000", "-to", "61000"]
# 30 frames at 30 fps; three chunks: frames 0-8, 9-17, 18-29 (a boundary every 100 ms).
CHUNK_STARTS = [0, 9, 18]


def fail_first_try(d: str, from_ms: int) -> str:
    """A stand-in for the show that fails the first try of the chunk that
    starts at FROM_MS and hands everything else to the show."""
    return stand_in(d, "fail-once", f"""\
if [[ " $* " == *" -from {from_ms} "* ]] && [ ! -e {d}/failed-once ]; then
  touch {d}/failed-once
  echo "stand-in: the first try fails" >&2
  exit 1
fi
exec "$SHOW" "$@"
""")


class JoinedRange:
    """Checks of a joined 160 x 90 H.264/AAC file of 30 frames (1.0 s)."""

    def check_joined(self, path: str, chunk_starts=CHUNK_STARTS):
        p = probe(path)
        # (An MP4 holds its chapters in a text track of its own as well.)
        self.assertEqual([k for k in p["kinds"] if k != "data"], ["video", "audio"])
        v, a = p["video"], p["audio"]
        self.assertEqual((v["codec_name"], v["width"], v["height"], v["pix_fmt"]), ("h264", 160, 90, "yuv420p"))
        self.assertEqual(int(v["nb_read_packets"]), 30)
        self.assertAlmostEqual(v["end"], 1.0, delta=1e-6)
        self.assertEqual((a["codec_name"], int(a["sample_rate"]), a["channels"]), ("aac", 48000, 2))
        self.assertAlmostEqual(a["end"], v["end"], delta=1 / 30)
        # Every chunk starts with a key frame (an IDR picture), so the
        # segments joined by stream copy decode on their own.
        r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                            "-of", "csv=p=0", path], capture_output=True, text=True, check=True)
        keys = [i for i, flags in enumerate(r.stdout.split()) if "K" in flags]
        for start in chunk_starts:
            self.assertIn(start, keys)
        self.assertEqual(len(frame_hashes(path)), 30)

    def check_report(self, err: str, chunks: int):
        done = re.findall(r"^chunk (\d+)/(\d+) \(frames (\d+)-(\d+), (\d+)-(\d+) ms\) done in [0-9.]+ s", err, re.M)
        self.assertEqual(sorted(int(d[0]) for d in done), list(range(1, chunks + 1)), err)
        self.assertRegex(err, rf"(?m)^chunks: {chunks} in [0-9.]+ s \(each [0-9.]+ to [0-9.]+ s")
        self.assertRegex(err, r"(?m)^join: [0-9.]+ s")
        self.assertRegex(err, r"out\.mp4: 30 frames, 160 x 90, h264 1\.000 s, aac 1\.0[0-9]* s")


class LocalEngine(unittest.TestCase, JoinedRange):
    def setUp(self):
        require_show(self)
        require_programs(self, "ffmpeg", "ffprobe")

    def test_three_chunks_join_into_the_range_and_a_failed_try_is_run_again(self):
        d = temp_dir(self, "local")
        program = fail_first_try(d, 60300)
        out = os.path.join(d, "out")
        os.mkdir(out)
        # A relative output name: taken from the working directory.
        r = run_tool(RANGE + ["--chunks", "3", "--jobs", "3", "--driftmarrow", program, "out.mp4"], out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("chunk 2/3 (frames 9-17, 60300-60600 ms) failed (exit code 1), trying again; its log: ",
                      r.stderr)
        self.assertRegex(r.stderr, r"chunk 2/3 \(frames 9-17, 60300-60600 ms\) done in [0-9.]+ s.*, second try")
        self.check_report(r.stderr, 3)
        self.check_joined(os.path.join(out, "out.mp4"))
        # The work folder is gone, and no temporary file is left.
        self.assertEqual(leftovers(out), ["out.mp4"])


class ParallelEngine(unittest.TestCase, JoinedRange):
    def setUp(self):
        require_show(self)
        require_programs(self, "ffmpeg", "ffprobe", "parallel")

    def test_this_machine_renders_and_a_failed_try_is_run_again(self):
        d = temp_dir(self, "parallel")
        program = fail_first_try(d, 60300)
        r = run_tool(RANGE + ["--engine", "parallel", "--sshlogin", "2/:", "--chunks", "3", "--poll", "1",
                              "--driftmarrow", program, os.path.join(d, "out.mp4")], d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stderr, r"chunk 2/3 \(frames 9-17, 60300-60600 ms\) done in [0-9.]+ s.* on this "
                                   r"machine \(:\), second try")
        self.check_report(r.stderr, 3)
        self.check_joined(os.path.join(d, "out.mp4"))
        self.assertEqual(sorted(leftovers(d)), ["fail-once", "failed-once", "out.mp4"])


class Lossless(unittest.TestCase):
    """--lossless: the range in two FFV1 chunks, joined, has the frames of
    one run of the show over the same range, byte for byte, and its sound
    is that run's, sample for sample (FLAC both)."""

    def setUp(self):
        require_show(self)
        require_programs(self, "ffmpeg", "ffprobe")

    def test_two_chunks_joined_decode_to_the_frames_and_samples_of_one_run(self):
        d = temp_dir(self, "lossless")
        # 12 frames at 30 fps (60000-60400 ms): two chunks of 6 frames.
        span = ["-width", "160", "-height", "90", "-fps", "30", "-from", "60000", "-to", "60400"]
        r = run_tool(span + ["--lossless", "--chunks", "2", "--jobs", "2", "--keep", "--work-dir",
                             os.path.join(d, "work"), "--driftmarrow", SHOW, "joined.mkv"], d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stderr, r"joined\.mkv: 12 frames, 160 x 90, ffv1 0\.400 s, flac 0\.(399|400) s")
        one = subprocess.run([SHOW, "-video", os.path.join(d, "one.mkv"), "-lossless"] + span, cwd=d,
                             env=quiet_env(), stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
        self.assertEqual(one.returncode, 0, one.stderr)

        joined, single = os.path.join(d, "joined.mkv"), os.path.join(d, "one.mkv")
        p = probe(joined)
        self.assertEqual(p["kinds"], ["video", "audio"])
        self.assertEqual((p["video"]["codec_name"], p["video"]["pix_fmt"]), ("ffv1", "bgr0"))
        self.assertEqual(p["audio"]["codec_name"], "flac")
        # Each chunk was made without sound, and every frame is a key frame.
        for k in range(2):
            c = probe(os.path.join(d, "work", f"chunk-00{k}.mkv"))
            self.assertEqual(c["kinds"], ["video"])
            self.assertEqual(int(c["video"]["nb_read_packets"]), 6)
        r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                            "-of", "csv=p=0", joined], capture_output=True, text=True, check=True)
        self.assertEqual(["K" in f for f in r.stdout.split()], [True] * 12)

        frames = frame_hashes(joined)
        self.assertEqual(len(frames), 12)
        self.assertEqual(frames, frame_hashes(single))
        self.assertGreater(len(set(frames)), 1, "the frames differ from one another: the show moves")
        self.assertEqual(sound_pcm(joined), sound_pcm(single))


class OtherProgram:
    """The general tool (quorvane-render --program PATH) renders a program
    on the host in 2 chunks, and the contract holds: each chunk's run gets
    the switches of the contract and LP_NUM_THREADS, and the joined frames
    are those of one run of the program over the range."""

    SPAN = ["-width", "160", "-height", "90", "-fps", "30", "-from", "0", "-to", "1200"]

    def render_other_program(self, engine, env=None):
        require(self, bool(GENERAL_TOOL) and os.path.isfile(GENERAL_TOOL), "GENERAL_RENDER_TOOL")
        require_programs(self, "ffmpeg", "ffprobe")
        d = temp_dir(self, "other")
        log = os.path.join(d, "runs.log")
        program = host_program(d, log)
        r = subprocess.run([sys.executable, GENERAL_TOOL] + engine + self.SPAN +
                           ["--lossless", "--chunks", "2", "--program", program, "joined.mkv"],
                           cwd=d, env=env or quiet_env(), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stderr, r"(?m)^quorvane-render: 2 chunks of 36 frames \(0-1200 ms at 30 fps\)")
        self.assertRegex(r.stderr, r"joined\.mkv: 36 frames, 160 x 90, ffv1 1\.200 s, flac 1\.(199|200) s")
        one = subprocess.run([program, "-video", os.path.join(d, "one.mkv"), "-lossless"] + self.SPAN, cwd=d,
                             env=quiet_env(), stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
        self.assertEqual(one.returncode, 0, one.stderr)
        frames = frame_hashes(os.path.join(d, "joined.mkv"))
        self.assertEqual(len(frames), 36)
        self.assertEqual(frames, frame_hashes(os.path.join(d, "one.mkv")))
        if os.path.exists(log):
            with open(log, encoding="utf-8") as f:
                runs = f.read().splitlines()
            chunks = sorted(line for line in runs if " -video " in line and " -noaudio" in line)
            self.assertEqual(len(chunks), 2, runs)
            for line, (a, b) in zip(chunks, [(0, 600), (600, 1200)]):
                self.assertRegex(line, r"^LP_NUM_THREADS=\d+ -video \S+\.try-1\.\S+\.mkv -width 160 -height 90 "
                                       rf"-fps 30 -from {a} -to {b} -noaudio -lossless$")
            self.assertTrue(any(line.endswith(" --version") for line in runs), runs)
            self.assertTrue(any(re.search(r" -music \S+\.wav -from 0 -to 1200$", line) for line in runs), runs)
        return r


class OtherProgramLocal(unittest.TestCase, OtherProgram):
    def test_another_program_renders_in_two_chunks(self):
        self.render_other_program(["--jobs", "2"])


class Acceptance(unittest.TestCase):
    """A try is accepted only when its video checks out, and a second
    finisher of an accepted chunk never replaces it."""

    def test_a_late_or_wrong_try_never_replaces_an_accepted_chunk(self):
        require_programs(self, "ffmpeg", "ffprobe")
        d = temp_dir(self, "accept")
        program = host_program(d, stand_in_only=True)
        dr = driftmarrow_render
        chunks = dr.plan_chunks(0, 600, 30, 2)
        plan = dr.Plan(output=os.path.join(d, "o.mp4"), fps=30, from_ms=0, to_ms=600, width=160, height=90,
                       lossless=False, program=program, work_dir=d, chunks=chunks)
        c = chunks[0]  # frames 0-8, 0-300 ms

        def try_video(n, host, *change):
            path = plan.try_video(c, n, host)
            args = [program] + plan.show_args(c, path) + list(change)
            subprocess.run(args, check=True, capture_output=True)
            return path

        short = try_video(1, "n1", "-to", "200")  # 6 frames, not 9
        self.assertIn("has 6 frames, not 9", dr.accept(plan, c, short, dr.ChunkResult(1.0, "n1", 1, 1)))
        self.assertFalse(os.path.exists(plan.video(c)))
        good = try_video(2, "n2")
        with open(good, "rb") as f:
            first = f.read()
        self.assertIsNone(dr.accept(plan, c, good, dr.ChunkResult(1.0, "n2", 2, 2)))
        late = try_video(3, "n1", "-width", "128", "-height", "72")  # another picture, the same frames
        self.assertEqual(dr.accept(plan, c, late, dr.ChunkResult(1.0, "n1", 3, 3)), "the chunk was accepted already")
        with open(plan.video(c), "rb") as f:
            self.assertEqual(f.read(), first)
        with open(plan.accepted(c), encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"try": 2, "host": "n2", "seconds": 1.0, "frames": 9,
                                            "size": len(first)})
        self.assertEqual(list(dr.kept_chunks(plan)), [0])
        # A host name from a node is made safe for a file name.
        self.assertEqual(os.path.basename(plan.try_video(c, 4, "../evil host")), "chunk-000.try-4..._evil_host.mp4")


class Resume(unittest.TestCase):
    """A kept work folder: a rerun of the same render (or --resume) keeps the
    accepted chunks that still check out and renders only the rest; one of
    another render, or of another build of the program, is refused."""

    SPAN = ["-width", "160", "-height", "90", "-fps", "30", "-from", "0", "-to", "1200"]

    def setUp(self):
        require(self, bool(GENERAL_TOOL) and os.path.isfile(GENERAL_TOOL), "GENERAL_RENDER_TOOL")
        require_programs(self, "ffmpeg", "ffprobe")
        self.d = temp_dir(self, "resume")
        self.work = os.path.join(self.d, "work")
        self.program = host_program(self.d, stand_in_only=True)

    def tool(self, *args: str):
        return subprocess.run([sys.executable, GENERAL_TOOL] + list(args), cwd=self.d, env=quiet_env(),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)

    def render(self, program: str, *more: str):
        return self.tool(*self.SPAN, "--lossless", "--chunks", "3", "--jobs", "3", "--program", program,
                         "--work-dir", self.work, *more, "out.mkv")

    def interrupted(self):
        """A render whose chunk 2 (400-800 ms) fails while the file "broken"
        exists: chunks 1 and 3 stay. The program then works again."""
        broken = os.path.join(self.d, "broken")
        open(broken, "w").close()
        self.program = stand_in(self.d, "fails-400", f"""\
[[ " $* " == *" -from 400 "* ]] && [ -e {broken!r} ] && exit 1
exec {host_program(self.d, stand_in_only=True)!r} "$@"
""")
        r = self.render(self.program)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("2 of 3 chunks accepted (1, 3); quorvane-render --resume " + self.work, r.stderr)
        os.remove(broken)

    def done_chunks(self, err: str):
        return re.findall(r"(?m)^chunk (\d)/3 .* done in ", err)

    def test_a_rerun_renders_only_what_is_missing(self):
        for how in ("rerun", "--resume", "a damaged chunk"):
            with self.subTest(how=how):
                shutil.rmtree(self.work, ignore_errors=True)
                self.interrupted()
                kept = ["1", "3"]
                if how == "a damaged chunk":
                    with open(os.path.join(self.work, "chunk-002.mkv"), "r+b") as f:
                        f.truncate(600)
                    kept = ["1"]
                r = self.tool("--resume", self.work, "--keep") if how == "--resume" else self.render(self.program)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertRegex(r.stderr, rf"(?m)^resumed: {len(kept)} of 3 chunks kept \(they took [0-9.]+ s\), "
                                           rf"{3 - len(kept)} to render$")
                self.assertEqual(sorted(self.done_chunks(r.stderr)), sorted({"1", "2", "3"} - set(kept)))
                self.assertRegex(r.stderr, rf"(?m)^  chunk 1/3 .*: kept from the earlier run \(try 1 on ")
                one = os.path.join(self.d, "one.mkv")
                subprocess.run([self.program, "-video", one, "-lossless"] + self.SPAN, check=True,
                               capture_output=True)
                self.assertEqual(frame_hashes(os.path.join(self.d, "out.mkv")), frame_hashes(one))
                if how == "--resume":
                    # The kept folder (--keep) is joined again by hand.
                    os.remove(os.path.join(self.d, "out.mkv"))
                    j = self.tool("--join", self.work)
                    self.assertEqual(j.returncode, 0, j.stderr)
                    self.assertRegex(j.stderr, r"out\.mkv: 36 frames, 160 x 90, ffv1 1\.200 s")
                    self.assertEqual(frame_hashes(os.path.join(self.d, "out.mkv")), frame_hashes(one))

    def test_a_work_folder_of_another_render_is_refused(self):
        self.interrupted()
        other = stand_in(self.d, "other-build", f"""\
[ "$1" = --version ] && {{ echo "host program 1.1, commit 1111111"; exit 0; }}
exec {self.program!r} "$@"
""")
        cases = [
            (lambda: self.render(self.program, "-fps", "25"), "-fps 30 there, 25 now"),
            (lambda: self.render(self.program, "--chunks", "4"), "--chunks 3 there, 4 now"),
            (lambda: self.render(other), "the program's --version 'host program 1.0, commit 0000000' there, "
                                         "'host program 1.1, commit 1111111' now"),
            (lambda: self.tool("--resume", os.path.join(self.d, "nothing")), "no such folder"),
        ]
        for run, text in cases:
            with self.subTest(text=text):
                r = run()
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(text, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.d, "out.mkv")))
        # What was refused touched nothing: the render still resumes.
        r = self.render(self.program)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.done_chunks(r.stderr), ["2"])


def sound_pcm(path: str) -> bytes:
    """The decoded samples of PATH's sound stream as they are."""
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-"],
                          capture_output=True, check=True).stdout


def fake_ssh(d: str, homes: Optional[Dict[str, str]] = None) -> str:
    """An ssh for GNU parallel (PARALLEL_SSH) that runs the command on this
    machine with FAKE_HOST set to the host it was asked for, in HOMES[host]
    as that host's home folder when given (another machine's disk)."""
    cases = "".join(f"  {h}) export HOME={home!r}; cd \"$HOME\" || exit 255;;\n" for h, home in (homes or {}).items())
    return write_script(os.path.join(d, "ssh"), f"""\
while [ $# -gt 0 ]; do case "$1" in -l|-p|-o|-i|-F) shift 2;; -*) shift;; *) break;; esac; done
host=$1; shift
[ "$1" = "--" ] && shift
case "$host" in
{cases}esac
FAKE_HOST=$host exec bash -c "$*"
""")


class ParallelHosts(unittest.TestCase):
    """Hosts that share the work folder and hosts that do not, through a
    stand-in ssh whose hosts have home folders of their own and a stand-in
    show of ffmpeg's test pictures."""

    def setUp(self):
        require_programs(self, "ffmpeg", "ffprobe", "parallel", "rsync")

    def test_chunks_come_back_from_hosts_that_do_not_share_the_work_folder(self):
        cases = [
            # hosts, hosts whose home is this one's, what is left on "far"
            ("far", [], []),
            ("near,far", ["near"], ["chunk-"]),
            ("near", ["near"], []),
        ]
        for logins, near, left_far in cases:
            with self.subTest(logins=logins):
                d = temp_dir(self, "hosts")
                here_home, far_home = os.path.join(d, "home"), os.path.join(d, "far-home")
                os.makedirs(os.path.join(here_home, "videos"))
                os.mkdir(far_home)
                homes = {"far": far_home, **{h: here_home for h in near}}
                env = quiet_env(HOME=here_home, PARALLEL_SSH=fake_ssh(d, homes))
                # One host, three chunks: each host takes one at a time.
                r = run_tool(["-width", "160", "-height", "90", "-fps", "30", "-from", "0", "-to", "2000",
                              "--engine", "parallel", "--sshlogin", logins, "--chunks", "3", "--poll", "1",
                              "--driftmarrow", picture_show(d), "out.mp4"],
                             os.path.join(here_home, "videos"), timeout=300, env=env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(leftovers(os.path.join(here_home, "videos")), ["out.mp4"])
                p = probe(os.path.join(here_home, "videos", "out.mp4"))
                self.assertEqual(int(p["video"]["nb_read_packets"]), 60)
                if near and logins != "near":
                    self.assertIn("the work folder is shared with near, not with far", r.stderr)
                # What the hosts that do not share the folder keep of it.
                kept = [f for _, _, files in os.walk(far_home) for f in files]
                self.assertEqual(sorted({f[:6] for f in kept}), left_far, kept)


class HostVersions(unittest.TestCase):
    def setUp(self):
        require_programs(self, "ffmpeg", "ffprobe", "parallel")

    def test_a_host_with_another_build_or_renderer_is_refused_by_name(self):
        d = temp_dir(self, "versions")
        # "other" has another GL renderer, "twin" is the same as this machine;
        # a chunk fails at once (a run that got past the check says so).
        program = write_script(os.path.join(d, "driftmarrow"), """\
if [ "$1" = --version ]; then
  echo "driftmarrow 1.0.0, pack 0123abcd, commit 798a794"
  [ "$FAKE_HOST" = other ] && echo "GL: llvmpipe (LLVM 15.0.6, 256 bits), OpenGL 4.5" ||
    echo "GL: llvmpipe (LLVM 15.0.6, 128 bits), OpenGL 4.5"
  exit 0
fi
echo "stand-in: no frames" >&2
exit 1
""")
        env = quiet_env(PARALLEL_SSH=fake_ssh(d))
        # No SHELL, as under cron or env -i: GNU parallel would run nothing on
        # the hosts unless the tool names one.
        env.pop("SHELL", None)
        base = ["--engine", "parallel", "--chunks", "2", "--driftmarrow", program, "-fps", "30", "-from", "0", "-to",
                "1000"]
        r = run_tool(base + ["--sshlogin", ":,twin,other", os.path.join(d, "out.mp4")], d, timeout=300, env=env)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn('other: driftmarrow --version differs: "driftmarrow 1.0.0, pack 0123abcd, commit 798a794 / '
                      'GL: llvmpipe (LLVM 15.0.6, 256 bits), OpenGL 4.5" there', r.stderr)
        self.assertNotIn("twin:", r.stderr)
        self.assertIn("--accept-version-mismatch renders anyway", r.stderr)
        # Nothing was started, and nothing is left behind.
        self.assertNotIn("chunk 1/2", r.stderr)
        self.assertEqual(leftovers(d), ["driftmarrow", "ssh"])

        # Accepted: the difference is said, and the chunks run.
        r = run_tool(base + ["--sshlogin", ":,other", "--accept-version-mismatch", "--shared-dir",
                             os.path.join(d, "work"), os.path.join(d, "out.mp4")], d, timeout=300, env=env)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("accepted: other: driftmarrow --version differs", r.stderr)
        self.assertRegex(r.stderr, r"chunk [12]/2 \(frames \d+-\d+, \d+-\d+ ms\) failed twice; its log: ")


class Failures(unittest.TestCase):
    def setUp(self):
        require_programs(self, "ffmpeg", "ffprobe", "parallel")

    def test_a_chunk_that_fails_twice_ends_the_run_naming_it_and_its_log(self):
        engines = [
            ("local", ["--jobs", "3"]),
            ("parallel", ["--engine", "parallel", "--sshlogin", "3/:", "--poll", "1"]),
        ]
        for engine, switches in engines:
            for code, tries, how in [(1, 2, "failed twice"),
                                     (2, 1, "was refused by the show (wrong switches, not tried again)")]:
                with self.subTest(engine=engine, code=code):
                    d = temp_dir(self, "fail")
                    # The chunk from 60300 ms fails; the others end at once
                    # (the run stops before any join).
                    program = write_script(os.path.join(d, "driftmarrow"), f"""\
[ "$1" = --version ] && {{ echo "driftmarrow stand-in"; exit 0; }}
if [[ " $* " == *" -from 60300 "* ]]; then echo "stand-in: no GL here" >&2; exit {code}; fi
sleep 1
exit 0
""")
                    r = run_tool(RANGE + switches + ["--chunks", "3", "--driftmarrow", program, "out.mp4"], d,
                                 timeout=300)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    m = re.search(r"chunk 2/3 \(frames 9-17, 60300-60600 ms\) " + re.escape(how) +
                                  r"; its log: (\S+/chunk-001\.log)", r.stderr)
                    self.assertIsNotNone(m, r.stderr)
                    with open(m.group(1), encoding="utf-8") as f:
                        log = f.read()
                    self.assertEqual(log.count("stand-in: no GL here"), tries, log)
                    self.assertIn("stand-in: no GL here", r.stderr)  # the log's last lines
                    self.assertIn("out.mp4 was not written", r.stderr)
                    # Only the work folder (kept for its logs) and the stand-in.
                    rest = [n for n in leftovers(d) if n != "driftmarrow"]
                    self.assertEqual(len(rest), 1, rest)
                    self.assertTrue(rest[0].startswith("out.mp4.render-"), rest)


class JoinChecks(unittest.TestCase):
    """Chunks that cannot make the range are refused, naming the chunk (a
    stand-in show of ffmpeg's test pictures): a try with too few frames is
    not accepted (and tried again), chunks of another size are not joined."""

    def setUp(self):
        require_programs(self, "ffmpeg", "ffprobe")

    def test_a_chunk_of_another_size_or_frame_count_is_not_joined(self):
        cases = [
            ("-width 128 -height 72", r": \S+/chunk-001\.mp4 is \{.*'width': 128.*\}, the first chunk "
                                      r"\{.*'width': 160.*\}: they cannot be joined"),
            ("-to 60566", r" made a video that does not check out \(\S+/chunk-001\.try-1\.[^/ ]+\.mp4 has 8 "
                          r"frames, not 9\), trying again(.|\n)*chunk 2/3 \(frames 9-17, 60300-60600 ms\) failed "
                          r"twice; its log: \S+chunk-001\.log"),
        ]
        for change, message in cases:
            with self.subTest(change=change):
                d = temp_dir(self, "join")
                show = picture_show(d)
                # The chunk from 60300 ms is made with CHANGE added.
                program = write_script(os.path.join(d, "driftmarrow"), f"""\
if [[ " $* " == *" -from 60300 "* ]]; then exec {show} "$@" {change}; fi
exec {show} "$@"
""")
                r = run_tool(RANGE + ["--chunks", "3", "--driftmarrow", program, "out.mp4"], d, timeout=300)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertRegex(r.stderr, r"chunk 2/3 \(frames 9-17, 60300-60600 ms\)" + message)
                self.assertFalse(os.path.exists(os.path.join(d, "out.mp4")))


def alive(pid: int) -> bool:
    """True while PID runs (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Cancel(unittest.TestCase):
    def setUp(self):
        require_programs(self, "ffmpeg", "ffprobe")

    def test_ctrl_c_stops_the_chunks_it_started_and_nothing_else(self):
        d = temp_dir(self, "cancel")
        program = write_script(os.path.join(d, "driftmarrow"), f"""\
[ "$1" = --version ] && {{ echo "driftmarrow stand-in"; exit 0; }}
[ "$1" = -music ] && exit 0
echo $$ >> {d}/pids
exec sleep 300
""")
        other = subprocess.Popen(["sleep", "300"], start_new_session=True)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        tool = subprocess.Popen([sys.executable, TOOL] + RANGE + ["--chunks", "3", "--jobs", "2", "--driftmarrow",
                                                                   program, "out.mp4"],
                                cwd=d, env=quiet_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        pids_file = os.path.join(d, "pids")
        end = time.monotonic() + 60
        while time.monotonic() < end and (not os.path.exists(pids_file) or len(open(pids_file).read().split()) < 2):
            time.sleep(0.1)
        pids = [int(p) for p in open(pids_file).read().split()]
        self.assertEqual(len(pids), 2)
        tool.send_signal(signal.SIGINT)
        _, err = tool.communicate(timeout=60)
        self.assertEqual(tool.returncode, 130, err)
        self.assertIn("Cancelled: the chunks stopped", err)
        for pid in pids:
            self.assertFalse(alive(pid), f"chunk process {pid} still runs")
        self.assertTrue(alive(other.pid), "a process the tool did not start was stopped")
        self.assertFalse(os.path.exists(os.path.join(d, "out.mp4")))


if __name__ == "__main__":
    unittest.main()
