"""Renders with the Slurm engine on a single-node cluster that the test
starts on the loopback address (slurm_support.py) and stops by process id,
however the test ends: the joined file, a chunk's retry as a new task, a
chunk that fails twice, and Ctrl+C (scancel of its own jobs only)."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

from render_support import (TOOL, driftmarrow_render as dr, leftovers, quiet_env, require, require_programs,
                            require_show, stand_in, temp_dir, write_script)
from slurm_support import SlurmCluster, missing_programs
from test_engines import RANGE, JoinedRange, OtherProgram, alive, fail_first_try

cluster = None


def setUpModule():
    global cluster
    if missing_programs() or os.geteuid() != 0:
        return  # each test says why it skips
    cluster = SlurmCluster()
    cluster.start()


def tearDownModule():
    if cluster is not None:
        cluster.stop()
        cluster.remove()


class SlurmEngine(unittest.TestCase, JoinedRange, OtherProgram):
    def setUp(self):
        require(self, not missing_programs(), "not installed: " + " ".join(missing_programs()))
        require(self, os.geteuid() == 0, "the single-node Slurm cluster runs as root")
        require_programs(self, "ffmpeg", "ffprobe")
        self.env = dict(quiet_env(), SLURM_CONF=cluster.conf)
        self.addCleanup(self.no_jobs_left)

    def no_jobs_left(self):
        # Cancelled jobs leave the queue once their processes have ended.
        end = time.monotonic() + 30
        while cluster.jobs() and time.monotonic() < end:
            time.sleep(0.5)
        jobs = cluster.jobs()
        if jobs:
            subprocess.run(["scancel"] + jobs, env=self.env)
            self.fail(f"jobs left in the cluster: {jobs}")

    def render(self, args, cwd, timeout=600):
        return subprocess.run([sys.executable, TOOL, "--engine", "slurm", "--poll", "1"] + args, cwd=cwd,
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout)

    def test_an_array_job_makes_the_range_and_a_failed_try_is_run_again(self):
        require_show(self)
        d = temp_dir(self, "slurm")
        program = fail_first_try(d, 60300)
        r = self.render(RANGE + ["--chunks", "3", "--partition", "qvtest", "--driftmarrow", program, "out.mp4"], d)
        self.assertEqual(r.returncode, 0, r.stderr)
        # The default CPUs a task, brought down to the node's where it has fewer.
        cpus = min(dr.DEFAULT_CPUS_PER_TASK, len(os.sched_getaffinity(0)))
        self.assertRegex(r.stderr, rf"submitted: array job \d+ \(3 chunks, {cpus} CPUs? each\)")
        self.assertRegex(r.stderr, r"chunk 2/3 \(frames 9-17, 60300-60600 ms\) done in [0-9.]+ s.* on \S+, "
                                   r"second try")
        self.check_report(r.stderr, 3)
        self.check_joined(os.path.join(d, "out.mp4"))
        self.assertEqual(sorted(leftovers(d)), ["fail-once", "failed-once", "out.mp4"])

    def test_another_program_renders_in_two_chunks(self):
        r = self.render_other_program(["--engine", "slurm", "--poll", "1", "--cpus-per-task", "2"], env=self.env)
        self.assertRegex(r.stderr, r"submitted: array job \d+ \(2 chunks, 2 CPUs each\)")

    def test_a_chunk_whose_heartbeat_stops_is_run_again_then_given_up(self):
        require_show(self)
        d = temp_dir(self, "slurm-heartbeat")
        # The chunk from 60500 ms stops its try's heartbeat (a folder where
        # the file was: the renewal goes nowhere) and hangs, as on a node cut
        # off; the other chunk is the show's.
        program = stand_in(d, "no-heartbeat", """\
if [[ " $* " == *" -from 60500 "* ]]; then
  video=$(printf '%s\\n' "$@" | grep -m1 '\\.try-')
  try=${video%.*.mp4}
  rm -f "$try/heartbeat"; mkdir "$try/heartbeat"
  exec sleep 300
fi
exec "$SHOW" "$@"
""")
        start = time.monotonic()
        r = self.render(RANGE[:-4] + ["-from", "60000", "-to", "61000", "--chunks", "2", "--heartbeat-limit", "10",
                                      "--reruns", "1", "--driftmarrow", program, "out.mp4"], d, timeout=300)
        took = time.monotonic() - start
        self.assertEqual(r.returncode, 1, r.stderr)
        node = cluster.node
        # Run again once, on the only node there is (nothing else fits the
        # --exclude), then given up, naming the chunk.
        self.assertRegex(r.stderr, rf"chunk 2/2 \(frames 15-29, 60500-61000 ms\): node {node} lost \(no heartbeat "
                                   rf"for 1\d s\); running it again \(rerun 1 of at most 1\): job \d+\n")
        self.assertRegex(r.stderr, rf"chunk 2/2 \(frames 15-29, 60500-61000 ms\) lost its node more than --reruns "
                                   rf"1 time; lost nodes: {node}")
        self.assertRegex(r.stderr, r"chunk 1/2 \(frames 0-14, 60000-60500 ms\) done in ")
        self.assertIn("1 of 2 chunks accepted (1); driftmarrow-render --resume ", r.stderr)
        self.assertLess(took, 120)

    def test_more_cpus_a_task_than_the_node_has_are_refused_before_anything_is_submitted(self):
        cpus = len(os.sched_getaffinity(0))  # the test cluster's node
        require(self, cpus < dr.MAX_THREADS, "a node of fewer CPUs than --cpus-per-task allows")
        d = temp_dir(self, "slurm-cpus")
        program = write_script(os.path.join(d, "driftmarrow"), """\
[ "$1" = --version ] && { echo "driftmarrow stand-in"; exit 0; }
exit 1
""")
        r = self.render(RANGE + ["--chunks", "2", "--cpus-per-task", str(cpus + 1), "--driftmarrow", program,
                                 "out.mp4"], d, timeout=60)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(f"--cpus-per-task {cpus + 1}: the largest node of the cluster has {cpus} CPU", r.stderr)
        self.assertEqual(cluster.jobs(), [])

    def test_a_chunk_that_fails_twice_ends_the_run_naming_it_and_its_log(self):
        d = temp_dir(self, "slurm-fail")
        program = write_script(os.path.join(d, "driftmarrow"), """\
[ "$1" = --version ] && { echo "driftmarrow stand-in"; exit 0; }
if [[ " $* " == *" -from 60300 "* ]]; then echo "stand-in: no GL here" >&2; exit 1; fi
exec sleep 120
""")
        # One CPU a task: the chunks run side by side on a node of any size.
        r = self.render(RANGE + ["--chunks", "3", "--cpus-per-task", "1", "--driftmarrow", program, "out.mp4"], d)
        self.assertEqual(r.returncode, 1, r.stderr)
        m = re.search(r"chunk 2/3 \(frames 9-17, 60300-60600 ms\) failed twice; its log: (\S+/chunk-001\.log)",
                      r.stderr)
        self.assertIsNotNone(m, r.stderr)
        with open(m.group(1), encoding="utf-8") as f:
            self.assertEqual(f.read().count("stand-in: no GL here"), 2)
        self.assertFalse(os.path.exists(os.path.join(d, "out.mp4")))

    def test_ctrl_c_cancels_its_own_jobs_and_nothing_else(self):
        d = temp_dir(self, "slurm-cancel")
        other = subprocess.run(["sbatch", "--parsable", "--output=/dev/null", "--wrap", "sleep 300"], env=self.env,
                               capture_output=True, text=True, check=True).stdout.strip()
        self.addCleanup(subprocess.run, ["scancel", other], env=self.env)
        program = write_script(os.path.join(d, "driftmarrow"), f"""\
[ "$1" = --version ] && {{ echo "driftmarrow stand-in"; exit 0; }}
[ "$1" = -music ] && exit 0
echo $$ >> {d}/pids
exec sleep 300
""")
        tool = subprocess.Popen([sys.executable, TOOL, "--engine", "slurm", "--poll", "1"] + RANGE +
                                ["--chunks", "3", "--cpus-per-task", "1", "--driftmarrow", program, "out.mp4"],
                                cwd=d, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        pids_file = os.path.join(d, "pids")
        end = time.monotonic() + 120
        while time.monotonic() < end and not (os.path.exists(pids_file) and open(pids_file).read().split()):
            time.sleep(0.2)
        pids = [int(p) for p in open(pids_file).read().split()]
        self.assertTrue(pids)
        tool.send_signal(signal.SIGINT)
        _, err = tool.communicate(timeout=120)
        self.assertEqual(tool.returncode, 130, err)
        self.assertRegex(err, r"Cancelled: the Slurm jobs \d+ cancelled")
        end = time.monotonic() + 60
        while time.monotonic() < end and (cluster.jobs() != [other] or any(alive(p) for p in pids)):
            time.sleep(0.5)
        self.assertEqual(cluster.jobs(), [other], "only the job the tool did not submit is left")
        for pid in pids:
            self.assertFalse(alive(pid), f"chunk process {pid} still runs")
        subprocess.run(["scancel", other], env=self.env, check=True)
        end = time.monotonic() + 60
        while time.monotonic() < end and cluster.jobs():
            time.sleep(0.5)


if __name__ == "__main__":
    unittest.main()
