"""The render tool's chunk arithmetic and its switches, without the show."""

import os
import subprocess
import sys
import unittest

from render_support import GENERAL_TOOL, TOOL, driftmarrow_render as dr, leftovers, require, temp_dir

FPS_CASES = [1, 7, 24, 25, 29, 30, 59, 60, 97, 120, 144, 240, 999, 1000]
RANGES = [(0, 1000), (100, 900), (60000, 64000), (5, 6), (184990, 185000), (1, 2999), (0, 185000)]


def frames_of_run(from_ms, to_ms, fps):
    """The show times of a run over [FROM, TO), counted frame by frame: frame
    i is at FROM + floor(i x 1000 / FPS) and is drawn while it is before TO."""
    times, i = [], 0
    while from_ms + (i * 1000) // fps < to_ms:
        times.append(from_ms + (i * 1000) // fps)
        i += 1
    return times


class ChunkPlan(unittest.TestCase):
    def test_frame_count_is_the_frames_a_run_draws(self):
        for fps in FPS_CASES:
            for a, b in RANGES[:-1]:
                with self.subTest(fps=fps, range=(a, b)):
                    self.assertEqual(dr.frame_count(a, b, fps), len(frames_of_run(a, b, fps)))
        self.assertEqual(dr.frame_count(60000, 64000, 60), 240)
        self.assertEqual(dr.frame_count(10, 10, 60), 0)

    def test_chunks_draw_the_frames_of_one_run_without_gap_or_overlap(self):
        for fps in FPS_CASES:
            for a, b in RANGES:
                whole = frames_of_run(a, b, fps) if b - a <= 20000 or fps <= 60 else None
                most = dr.max_chunks(a, b, fps)
                for n in sorted({1, 2, 3, 4, 7, most}):
                    if n > most:
                        continue
                    with self.subTest(fps=fps, range=(a, b), chunks=n):
                        chunks = dr.plan_chunks(a, b, fps, n)
                        self.assertEqual(len(chunks), n)
                        self.assertEqual(chunks[0].from_ms, a)
                        self.assertEqual(chunks[-1].to_ms, b)
                        drawn = []
                        for k, c in enumerate(chunks):
                            self.assertGreater(c.count, 0)
                            if k:
                                self.assertEqual(c.first, chunks[k - 1].first + chunks[k - 1].count)
                                self.assertEqual(c.from_ms, chunks[k - 1].to_ms)
                            # The chunk's own run: its -from/-to select its frames.
                            self.assertEqual(dr.frame_count(c.from_ms, c.to_ms, fps), c.count)
                            if whole is not None:
                                drawn += [dr.frame_time(c.from_ms, fps, j) for j in range(c.count)]
                        self.assertEqual(sum(c.count for c in chunks), dr.frame_count(a, b, fps))
                        if whole is not None:
                            self.assertEqual(drawn, whole)
                        # As equal as the boundary step allows.
                        counts = [c.count for c in chunks]
                        self.assertLessEqual(max(counts) - min(counts), 2 * dr.boundary_step(fps))

    def test_the_issue_range_in_four_chunks(self):
        chunks = dr.plan_chunks(60000, 64000, 60, 4)
        self.assertEqual([(c.first, c.count, c.from_ms, c.to_ms) for c in chunks],
                         [(0, 60, 60000, 61000), (60, 60, 61000, 62000), (120, 60, 62000, 63000),
                          (180, 60, 63000, 64000)])
        # 30 frames at 30 fps: boundaries every 3 frames (100 ms), the rest to the last.
        chunks = dr.plan_chunks(60000, 61000, 30, 3)
        self.assertEqual([(c.first, c.count, c.from_ms, c.to_ms) for c in chunks],
                         [(0, 9, 60000, 60300), (9, 9, 60300, 60600), (18, 12, 60600, 61000)])

    def test_more_chunks_than_boundaries_are_refused(self):
        cases = [
            (0, 1000, 60, 21, "at most 20 chunks"),  # 60 frames, a boundary every 3
            (0, 1000, 7, 2, "at most 1 chunk "),  # 7 frames, a boundary every 7
            (5, 6, 60, 2, "at most 1 chunk "),
        ]
        for a, b, fps, n, text in cases:
            with self.subTest(fps=fps, chunks=n):
                with self.assertRaises(dr.UsageError) as e:
                    dr.plan_chunks(a, b, fps, n)
                self.assertIn(text, str(e.exception))
        self.assertEqual(dr.max_chunks(0, 1000, 60), 20)


class Switches(unittest.TestCase):
    def test_parsed_values(self):
        o = dr.parse_args(["-width", "1280", "--height=720", "-FPS", "30", "-from", "60000", "-to", "64000",
                           "--chunks", "4", "--engine", "slurm", "--partition", "gpu", "--sbatch=--mem=4G",
                           "out.mkv", "--lossless"])
        self.assertEqual((o.width, o.height, o.fps, o.from_ms, o.to_ms), (1280, 720, 30, 60000, 64000))
        self.assertEqual((o.chunks, o.engine, o.partition, o.sbatch_args, o.output, o.lossless),
                         (4, "slurm", "gpu", ["--mem=4G"], "out.mkv", True))
        self.assertEqual(dr.parallel_hosts(["2/:,alice@h1", "h2", "8/h3.example.org"]),
                         [":", "alice@h1", "h2", "h3.example.org"])

    def test_a_task_asks_for_no_more_cpus_than_the_largest_node_has(self):
        # Asked for more, Slurm keeps the tasks pending for ever (PartitionConfig).
        self.addCleanup(setattr, dr, "slurm_node_cpus", dr.slurm_node_cpus)
        cases = [  # (the nodes' CPUs, switches, the CPUs a task asks for or the refusal)
            ([2], [], 2),
            ([1, 2], [], 2),
            ([15], [], dr.DEFAULT_CPUS_PER_TASK),
            ([], [], dr.DEFAULT_CPUS_PER_TASK),  # sinfo not answering: as asked
            ([2], ["--cpus-per-task", "2"], 2),
            ([2, 3], ["--cpus-per-task", "8"], "--cpus-per-task 8: the largest node of the cluster has 3 CPUs"),
        ]
        for nodes, switches, want in cases:
            with self.subTest(nodes=nodes, switches=switches):
                dr.slurm_node_cpus = lambda partition, nodes=nodes: nodes
                o = dr.parse_args(["--engine", "slurm", "--chunks", "2", "-from", "60000", "-to", "61000", "out.mp4"] + switches)
                if isinstance(want, str):
                    with self.assertRaises(dr.RenderError) as e:
                        dr.fit_cpus_per_task(o)
                    self.assertEqual(str(e.exception), want)
                else:
                    dr.fit_cpus_per_task(o)
                    self.assertEqual(o.cpus_per_task, want)

    def test_wrong_switches_give_one_line_and_exit_code_2_and_start_nothing(self):
        require(self, bool(TOOL) and os.path.isfile(TOOL), "RENDER_TOOL")
        cases = [
            (["-widht", "5", "o.mp4"], "unknown switch -widht (see --help)"),
            (["-width", "10", "o.mp4"], '-width needs a whole number from 64 to 32768, not "10" (see --help)'),
            (["-fps"], "-fps needs N (see --help)"),
            (["-fps", "0", "o.mp4"], '-fps needs a whole number from 1 to 1000, not "0" (see --help)'),
            (["-to", "186000", "o.mp4"], '-to needs a whole number from 0 to 185000, not "186000"'),
            (["-from", "5000", "-to", "5000", "o.mp4"], "-to must be later than -from"),
            (["-from", "185000", "o.mp4"], "-from must be earlier than the end of the show"),
            (["o.avi"], 'the output file must end in .mp4 or .mkv, not "o.avi"'),
            ([], "no output file"),
            (["a.mp4", "b.mp4"], 'one output file, not "a.mp4" and "b.mp4"'),
            (["--engine", "cloud", "o.mp4"], '--engine needs local, parallel or slurm, not "cloud"'),
            (["--engine", "parallel", "o.mp4"], "--engine parallel needs --sshlogin"),
            (["--engine", "slurm", "o.mp4"], "--engine slurm needs --chunks N"),
            (["--partition", "p", "o.mp4"], "--partition is for --engine slurm"),
            (["--sshlogin", ":", "o.mp4"], "--sshlogin is for --engine parallel"),
            (["--lossless", "o.mp4"], "--lossless writes Matroska: the output file must end in .mkv"),
            (["--chunks", "0", "o.mp4"], '--chunks needs a whole number from 1 to 1000, not "0"'),
            (["--chunks", "50", "-from", "0", "-to", "1000", "o.mp4"], "at most 20 chunks"),
            (["--keep=yes", "o.mp4"], "--keep takes no value"),
            (["--join", "d", "o.mp4"], "--join DIR takes nothing else"),
            (["--cpus-per-task", "4", "o.mp4"], "--cpus-per-task is for --engine slurm"),
            (["--threads", "2", "--engine", "slurm", "--chunks", "2", "o.mp4"], "--threads is for --engine local"),
            (["--engine", "slurm", "--chunks", "2", "--heartbeat-limit", "3", "o.mp4"],
             '--heartbeat-limit needs a whole number from 10 to 86400, not "3"'),
            (["--resume", "w", "-fps", "30"], "--resume DIR takes the render's plan from DIR, not -fps"),
            (["--resume", "w", "o.mp4"], 'takes the render\'s plan from DIR, not "o.mp4"'),
            (["--resume", "w", "--work-dir", "v"], "give one of --shared-dir, --work-dir and --resume"),
            # The general tool: no program of its own, no length of its own.
            (["-to", "1000", "o.mp4", "--general"], "--program PATH is needed: the program to render"),
            (["--program", "p", "o.mp4", "--general"], "-to MS is needed: the end of the range"),
            (["--program", "p", "-to", "200000", "o.mp4", "--general"], None),
        ]
        cwd = temp_dir(self, "switches")
        for args, text in cases:
            with self.subTest(args=args):
                tool = TOOL
                if "--general" in args:
                    require(self, bool(GENERAL_TOOL) and os.path.isfile(GENERAL_TOOL), "GENERAL_RENDER_TOOL")
                    tool, args = GENERAL_TOOL, [a for a in args if a != "--general"]
                r = subprocess.run([sys.executable, tool] + args, cwd=cwd, capture_output=True, text=True,
                                   timeout=60)
                if text is None:  # a range past the show's end is another program's to refuse
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn("--program p: no such program", r.stderr)
                    continue
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                lines = r.stderr.splitlines()
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertIn(text, lines[0])
        self.assertEqual(leftovers(cwd), [])

    def test_help(self):
        require(self, bool(TOOL) and os.path.isfile(TOOL), "RENDER_TOOL")
        require(self, bool(GENERAL_TOOL) and os.path.isfile(GENERAL_TOOL), "GENERAL_RENDER_TOOL")
        for tool, name, program in [(TOOL, "driftmarrow-render", "driftmarrow beside this tool"),
                                    (GENERAL_TOOL, "quorvane-render", "none, it must be given")]:
            for switch in ("--help", "-help", "-h", "--h"):
                with self.subTest(tool=name, switch=switch):
                    r = subprocess.run([sys.executable, tool, switch], capture_output=True, text=True, timeout=60)
                    self.assertEqual(r.returncode, 0)
                    self.assertTrue(r.stdout.startswith(f"{name} - render a program"), r.stdout)
                    self.assertIn(program, r.stdout)
                    for switch_name in dr.SWITCHES:
                        self.assertRegex(r.stdout, rf"-{switch_name}\b", switch_name)


if __name__ == "__main__":
    unittest.main()
