"""What a publisher gets from the render tool: the show's encoder settings
(-profile, -crf, -preset) passed on to every chunk, the show's parts as
chapters of the joined file across the chunks, and its sound at 48 kHz."""

import os
import subprocess
import sys
import unittest

from render_support import (TOOL, driftmarrow_render as dr, leftovers, probe, require, require_programs, require_show,
                            run_tool, stand_in, temp_dir)

# 53200-53500 ms at 30 fps: 9 frames in two chunks (frames 0-2 and 3-8); part 2
# starts at 53330 ms (pattern 5 of 10666 ms), at frame 4 (53333 ms), in the
# second chunk, which begins in part 1.
SPAN = ["-width", "160", "-height", "90", "-fps", "30", "-from", "53200", "-to", "53500"]
PART2_FRAME = 4


class Publish(unittest.TestCase):
    def setUp(self):
        require_show(self)
        require_programs(self, "ffmpeg", "ffprobe")

    def test_chunks_get_the_encoder_settings_and_the_join_keeps_the_parts_as_chapters(self):
        d = temp_dir(self, "publish")
        args_log = os.path.join(d, "args")
        program = stand_in(d, "logging-show", f'echo "$*" >> {args_log}\nexec "$SHOW" "$@"')
        for name in ("out.mp4", "out.mkv"):
            with self.subTest(name=name):
                if os.path.exists(args_log):
                    os.remove(args_log)
                r = run_tool(SPAN + ["-profile", "upload", "-crf", "20", "-preset", "fast", "--chunks", "2", "--jobs",
                                     "2", "--driftmarrow", program, name], d)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(args_log, encoding="utf-8") as f:
                    runs = [line.split() for line in f if "-video" in line]
                self.assertEqual(len(runs), 2, runs)
                for run in runs:
                    self.assertIn("-profile upload -crf 20 -preset fast", " ".join(run))

                out = os.path.join(d, name)
                chapters = subprocess.run(
                    ["ffprobe", "-v", "error", "-show_entries", "chapter=start_time,end_time:chapter_tags=title",
                     "-of", "csv=p=0", out], capture_output=True, text=True, check=True).stdout.splitlines()
                got = [(float(a), float(b), t) for a, b, t in (c.split(",", 2) for c in chapters)]
                want = [(0.0, PART2_FRAME / 30, "part 1"), (PART2_FRAME / 30, 9 / 30, "part 2")]
                self.assertEqual(len(got), len(want), chapters)
                for (start, end, title), (w_start, w_end, w_title) in zip(got, want):
                    self.assertEqual(title, w_title)
                    self.assertAlmostEqual(start, w_start, delta=1e-3)
                    self.assertAlmostEqual(end, w_end, delta=1e-3)

                p = probe(out)
                self.assertEqual(int(p["audio"]["sample_rate"]), 48000)
                self.assertEqual(p["audio"]["codec_name"], "aac" if name.endswith(".mp4") else "flac")
                colour = subprocess.run(
                    ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                     "stream=color_range,color_space,color_transfer,color_primaries", "-of", "csv=p=0", out],
                    capture_output=True, text=True, check=True).stdout.strip()
                self.assertEqual(colour, "tv,bt709,bt709,bt709")
        self.assertEqual(sorted(leftovers(d)), ["args", "logging-show", "out.mkv", "out.mp4"])


class EncoderSwitches(unittest.TestCase):
    def test_parsed_and_passed_on(self):
        o = dr.parse_args(["-profile", "master", "-crf=4", "-PRESET", "slow", "out.mp4"])
        self.assertEqual((o.profile, o.crf, o.preset), ("master", 4, "slow"))
        o = dr.parse_args(["out.mkv", "--lossless", "-profile", "master"])
        self.assertEqual((o.profile, o.crf, o.preset, o.lossless), ("master", None, None, True))
        self.assertEqual(dr.parse_args(["out.mp4"]).profile, None)

    def test_wrong_encoder_switches_give_one_line_and_exit_code_2(self):
        require(self, bool(TOOL) and os.path.isfile(TOOL), "RENDER_TOOL")
        cases = [
            (["-profile", "youtube", "o.mp4"], '-profile: "youtube" is none of web, upload and master'),
            (["-preset", "quick", "o.mp4"], '-preset: "quick" is none of libx264\'s presets'),
            (["-crf", "0", "o.mp4"], '-crf needs a whole number from 1 to 51, not "0"'),
            (["-crf", "52", "o.mp4"], '-crf needs a whole number from 1 to 51, not "52"'),
            (["--lossless", "-crf", "4", "o.mkv"], "-crf sets libx264; --lossless writes FFV1"),
            (["--lossless", "-profile", "web", "o.mkv"], "--lossless is the master in FFV1"),
        ]
        cwd = temp_dir(self, "encoder-switches")
        for args, text in cases:
            with self.subTest(args=args):
                r = subprocess.run([sys.executable, TOOL] + args, cwd=cwd, capture_output=True, text=True,
                                   timeout=60)
                self.assertEqual(r.returncode, 2, r.stderr)
                lines = r.stderr.splitlines()
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertIn(text, lines[0])
        self.assertEqual(leftovers(cwd), [])


if __name__ == "__main__":
    unittest.main()
