"""Renders with the Slurm engine on a three-node cluster of network
namespaces (cluster_support.py) in the test's own sandbox: the chunks spread
over the nodes; a node killed in the middle of a render (every process of
it) is noticed, its chunk rendered again on another node, and the output is
byte for byte that of an undisturbed render; an interrupted render, resumed,
renders only the chunks it is missing.

Each chunk's run is the show's, after a pause of PAUSE_S seconds (a stand-in
in front of it), so that a chunk is still running when its node is killed or
the render interrupted; the frames are the show's own."""

import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest
from typing import List, Tuple

from cluster_support import NET_PROGRAMS, NetCluster
from render_support import (GENERAL_TOOL, file_md5, in_sandbox, probe, quiet_env, require, require_programs,
                            require_show, stand_in, temp_dir)
from slurm_support import missing_programs

# 108 frames at 30 fps, 320 x 180: six chunks of 18 frames (600 ms each).
RANGE = ["-width", "320", "-height", "180", "-fps", "30", "-from", "60000", "-to", "63600"]
CHUNKS = 6
PAUSE_S = 4
POLL = 1
# With the tool's default heartbeat limit, a lost node is said within the
# limit, two looks and a margin for a loaded machine, and within a minute
# whatever the load; the whole render within a bound that holds three rounds
# of chunks on the two nodes left, the join and the start-up.
HEARTBEAT_LIMIT = 30  # the tool's default, not given
NOTICED_WITHIN_S = min(60, HEARTBEAT_LIMIT + 2 * POLL + 15)
RENDER_WITHIN_S = 150

cluster = None
why_not = ""


def setUpModule():
    global cluster, why_not
    missing = missing_programs() + [p for p in NET_PROGRAMS if not __import__("shutil").which(p)]
    if missing:
        why_not = "not installed: " + " ".join(missing)
    elif os.geteuid() != 0:
        why_not = "the network namespaces of the cluster need root"
    elif not in_sandbox():
        why_not = "the cluster runs only in the test's own network namespace (render_support.py test_cluster)"
    if why_not:
        return
    cluster = NetCluster()
    try:
        cluster.start()
    except BaseException:
        sys.stderr.write(cluster.log_tails())
        cluster.remove()
        cluster = None
        raise


def tearDownModule():
    if cluster is not None:
        cluster.stop()
        cluster.remove()


class Tool:
    """A render tool run whose standard error is read as it comes, each
    line with the time it came."""

    def __init__(self, args: List[str], cwd: str, env):
        self.proc = subprocess.Popen([sys.executable, GENERAL_TOOL] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.lines: List[Tuple[float, str]] = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stderr:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def wait_for(self, pattern: str, count: int = 1, timeout: float = 120) -> float:
        """Waits until COUNT lines match PATTERN; the time of the last."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            hits = [t for t, line in list(self.lines) if re.search(pattern, line)]
            if len(hits) >= count:
                return hits[count - 1]
            if self.proc.poll() is not None and not self.reader.is_alive():
                break
            time.sleep(0.1)
        raise AssertionError(f"no {count} lines like {pattern!r}:\n{self.text()}")

    def finish(self, timeout: float) -> int:
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.send_signal(signal.SIGINT)
            self.proc.wait(60)
            raise AssertionError(f"the render took longer than {timeout} s:\n{self.text()}")
        self.reader.join(10)
        return code

    def text(self) -> str:
        return "\n".join(line for _, line in self.lines)


class MultiNode(unittest.TestCase):
    reference = ""  # the undisturbed render's MD5
    reference_stderr = ""

    def setUp(self):
        require(self, not why_not, why_not)
        require_show(self)
        require_programs(self, "ffmpeg", "ffprobe")
        self.env = dict(quiet_env(), SLURM_CONF=cluster.conf)
        self.addCleanup(self.no_jobs_running)

    def no_jobs_running(self):
        r = subprocess.run(["squeue", "-h", "-t", "PENDING,RUNNING", "-o", "%i"], env=self.env, capture_output=True,
                           text=True)
        if r.stdout.split():
            subprocess.run(["scancel"] + r.stdout.split(), env=self.env)
            self.fail(f"jobs left running: {r.stdout.split()}")

    def program(self, d: str) -> str:
        return stand_in(d, "slow-show", f"""\
[[ " $* " == *" -video "* ]] && sleep {PAUSE_S}
exec "$SHOW" "$@"
""")

    def args(self, d: str, *more: str) -> List[str]:
        return (["--engine", "slurm", "--poll", str(POLL), "--chunks", str(CHUNKS), "--program", self.program(d)] +
                RANGE + list(more))

    def the_reference(self) -> str:
        """The MD5 of an undisturbed render of the range (made once)."""
        if not MultiNode.reference:
            d = temp_dir(self, "cluster-ref")
            tool = Tool(self.args(d, "ref.mp4"), d, self.env)
            self.assertEqual(tool.finish(RENDER_WITHIN_S), 0, tool.text())
            p = probe(os.path.join(d, "ref.mp4"))
            self.assertEqual(int(p["video"]["nb_read_packets"]), 108)
            self.assertAlmostEqual(p["video"]["end"], 3.6, delta=1e-6)
            MultiNode.reference = file_md5(os.path.join(d, "ref.mp4"))
            MultiNode.reference_stderr = tool.text()
        return MultiNode.reference

    @staticmethod
    def hosts_used(stderr: str) -> List[str]:
        return re.findall(r"(?m)^  chunk \d+/6 \(.*\): try \d+ on (n\d)", stderr)

    def test_1_six_chunks_spread_over_the_three_nodes(self):
        self.the_reference()
        err = MultiNode.reference_stderr
        hosts = self.hosts_used(err)
        self.assertEqual(len(hosts), CHUNKS, err)
        self.assertEqual(sorted(set(hosts)), ["n1", "n2", "n3"], err)
        # Each node has 4 CPUs and each task asks for 4: one chunk at a time a
        # node, so no node takes more than its share of the rounds (tasks of 1
        # CPU would pack onto the first node).
        for n in ("n1", "n2", "n3"):
            self.assertIn(hosts.count(n), (1, 2, 3), err)
        self.assertRegex(err, r"(?m)^quorvane-render: 6 chunks of 108 frames .* engine slurm \(4 CPUs a task\); "
                              r"work folder /")

    def test_2_an_interrupted_render_resumed_renders_only_the_missing_chunks(self):
        ref = self.the_reference()
        d = temp_dir(self, "cluster-resume")
        tool = Tool(self.args(d, "out.mp4"), d, self.env)
        tool.wait_for(r"^chunk \d/6 .* done in ", 3, timeout=120)
        tool.proc.send_signal(signal.SIGINT)
        self.assertEqual(tool.finish(60), 130, tool.text())
        first = tool.text()
        work = re.search(r"work folder (\S+)$", first.splitlines()[0]).group(1)
        done = sorted(set(re.findall(r"(?m)^chunk (\d)/6 .* done in ", first)))
        m = re.search(r"(?m)^(\d) of 6 chunks accepted \(([\d, ]+)\); quorvane-render --resume (\S+) renders only "
                      r"the rest\.$", first)
        self.assertIsNotNone(m, first)
        self.assertEqual(m.group(3), work)
        accepted = m.group(2).split(", ")
        self.assertEqual(accepted, done, "every chunk done before Ctrl+C is said")
        self.assertGreaterEqual(len(accepted), 3)
        kept_inodes = {k: os.stat(os.path.join(work, f"chunk-00{int(k) - 1}.mp4")).st_ino for k in accepted}

        again = Tool(["--engine", "slurm", "--poll", str(POLL), "--keep", "--resume", work], d, self.env)
        self.assertEqual(again.finish(RENDER_WITHIN_S), 0, again.text())
        err = again.text()
        self.assertRegex(err, rf"(?m)^resumed: {len(accepted)} of 6 chunks kept \(they took [0-9.]+ s\), "
                              rf"{6 - len(accepted)} to render$")
        made = sorted(re.findall(r"(?m)^chunk (\d)/6 .* done in ", err))
        self.assertEqual(made, sorted(set("123456") - set(accepted)), err)
        self.assertRegex(err, rf"(?m)^resumed: {len(accepted)} chunks? kept, [0-9.]+ s of chunk time saved$")
        print(f"\nresumed render:\n{err}", file=sys.stderr)
        self.assertEqual(file_md5(os.path.join(d, "out.mp4")), ref)
        # The kept chunks are the very files of the first run, and they have
        # one try each.
        for k, inode in kept_inodes.items():
            self.assertEqual(os.stat(os.path.join(work, f"chunk-00{int(k) - 1}.mp4")).st_ino, inode)

    def test_3_a_killed_node_is_noticed_and_its_chunk_rendered_elsewhere(self):
        ref = self.the_reference()
        d = temp_dir(self, "cluster-kill")
        t0 = time.monotonic()
        tool = Tool(self.args(d, "out.mp4"), d, self.env)
        line = tool.wait_for(r"work folder ", 1, timeout=60)
        work = re.search(r"work folder (\S+)$", tool.lines[0][1]).group(1)
        self.assertGreater(line, 0)
        # Wait for a try to start on n2, then kill the node in the middle of it.
        end = time.monotonic() + 60
        victim = None
        while victim is None and time.monotonic() < end:
            for name in sorted(os.listdir(work)):
                start = os.path.join(work, name, "start")
                if re.fullmatch(r"chunk-\d+\.try-\d+", name) and os.path.exists(start):
                    with open(start, encoding="utf-8") as f:
                        if f.read().startswith("n2 "):
                            victim = name.split(".")[0]
            time.sleep(0.2)
        self.assertIsNotNone(victim, "no chunk started on n2")
        time.sleep(1)
        killed_at = time.monotonic()
        self.assertGreater(cluster.kill_node("n2"), 2, "slurmd, the step and the chunk's processes")
        chunk = int(victim.split("-")[1]) + 1
        noticed = tool.wait_for(rf"^chunk {chunk}/6 .*: node n2 lost \(", 1, timeout=NOTICED_WITHIN_S + 30)
        self.assertLess(noticed - killed_at, NOTICED_WITHIN_S, tool.text())
        self.assertEqual(tool.finish(RENDER_WITHIN_S), 0, tool.text())
        total = time.monotonic() - t0
        self.assertLess(total, RENDER_WITHIN_S)
        err = tool.text()
        self.assertEqual(file_md5(os.path.join(d, "out.mp4")), ref, "byte for byte the undisturbed render")
        # The chunk's file came from another node, and the summary says so.
        m = re.search(rf"(?m)^  chunk {chunk}/6 \(.*\): try (\d+) on (n\d), .*1 rerun \(lost: n2\)", err)
        self.assertIsNotNone(m, err)
        self.assertNotEqual(m.group(2), "n2")
        self.assertRegex(err, r"(?m)^chunks: 6 in [0-9.]+ s \(each .*\d+ reruns?")
        # The figures and the tool's own account, for the CI log.
        print(f"\nlost node noticed after {noticed - killed_at:.1f} s; render {total:.1f} s\n{err}", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
