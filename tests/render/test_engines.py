"""Whole renders with the local engine and with GNU parallel on this
machine: the joined file, the retry of a failed chunk, a chunk that fails
twice, the check of the hosts' versions, and Ctrl+C.

The renders are small (160 x 90, one second at 30 fps: 30 frames) so that
they cost little more than the show's start-up per chunk."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest
from typing import Dict, Optional

from render_support import (SHOW, TOOL, frame_hashes, leftovers, probe, quiet_env, require_programs, require_show,
                            run_tool, stand_in, temp_dir, picture_show, write_script)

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
    """Chunks that cannot make the range are refused at the join, naming
    the chunk (a stand-in show of ffmpeg's test pictures)."""

    def setUp(self):
        require_programs(self, "ffmpeg", "ffprobe")

    def test_a_chunk_of_another_size_or_frame_count_is_not_joined(self):
        cases = [
            ("-width 128 -height 72", r"chunk-001\.mp4 is \{.*'width': 128.*\}, the first chunk \{.*'width': 160"
                                      r".*\}: they cannot be joined"),
            ("-to 60566", r"chunk-001\.mp4 has 8 frames, not 9; its log: \S+chunk-001\.log"),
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
                self.assertRegex(r.stderr, r"chunk 2/3 \(frames 9-17, 60300-60600 ms\): \S+/" + message)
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
