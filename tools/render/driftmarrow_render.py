#!/usr/bin/python3
"""quorvane-render (also installed as driftmarrow-render): a video of a
program on the quorvane host rendered as chunks on many processes or
machines, joined frame-exact.

The range [FROM, TO) of the program's time at FPS frames a second is cut
into chunks of whole frames. Each chunk is one run of the program's own
export (`PROGRAM -video CHUNK -from A -to B -noaudio`), on this machine
(engine "local"), on the hosts of GNU parallel ("parallel") or as the tasks
of Slurm ("slurm"). The chunks are then joined by stream copy (ffmpeg's
concat demuxer), the sound of the whole range is written once by the
program (`-music`) and encoded once at the join, and the result is checked
with ffprobe before it takes the output's name.

The contract with the program (docs/framework.md, quorvane-render(1)):
`--version` prints the lines compared across machines and kept in the plan;
`-video FILE -fps N -from A -to B -noaudio` (with `-width W -height H`,
`-lossless` and the switches of FORWARDED when given) writes exactly the
frames of [A, B) and exits 0; `-music FILE.wav -from A -to B` writes the
sound of the range; exit code 2 means the switches were refused (not tried
again), any other non-zero code a failure (tried again). LP_NUM_THREADS in
its environment is the number of threads it may draw with.

Frame exactness: a run over [A, B) draws its frame j at A + floor(j x 1000 /
FPS). Frame i of the whole range is at FROM + floor(i x 1000 / FPS), so a
chunk that starts at frame b draws the whole run's frames when b x 1000 / FPS
is a whole number of ms: every chunk boundary is a multiple of
FPS / gcd(FPS, 1000) frames (3 frames at 60 fps, 1 at 25 fps).

One file per try: every try of a chunk writes a video of its own
(chunk-K.try-N.HOST.mp4); the tool alone accepts a try, after ffprobe has
counted its frames and measured its length, by renaming it to the chunk's
name (chunk-K.mp4) and writing chunk-K.accepted. A late or second finisher
never replaces an accepted chunk. A kept work folder is resumed from its
accepted chunks.

Written in Python 3 (the standard library only): the tool starts, watches and
stops processes in groups of their own, parses ffprobe's JSON and does exact
integer arithmetic on frame numbers, which a shell script does poorly.
"""

import concurrent.futures
import json
import math
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from dataclasses import asdict, dataclass, field
from typing import Dict, List, Optional, Tuple


@dataclass
class Profile:
    """What a name of the tool renders by default: the program it looks for
    beside itself and on the PATH (None: --program is needed) and that
    program's length in ms (None: -to is needed)."""

    tool: str
    program: Optional[str]
    end_ms: Optional[int]


TOOL_PROFILES = {
    "quorvane-render": Profile("quorvane-render", None, None),
    "driftmarrow-render": Profile("driftmarrow-render", "driftmarrow", 185000),
}


def profile_of(argv0: str) -> Profile:
    """The profile of the name the tool was started by (the script's own
    file name, driftmarrow_render.py, is driftmarrow-render)."""
    name = os.path.basename(argv0 or "")
    for key, p in TOOL_PROFILES.items():
        if name == key:
            return p
    return TOOL_PROFILES["quorvane-render"] if name.startswith("quorvane") else TOOL_PROFILES["driftmarrow-render"]


PROFILE = profile_of(sys.argv[0] if __name__ == "__main__" else "")
PROGRAM = PROFILE.tool
# The show's length in ms (the driftmarrow profile) and the longest range of
# any other program; frame size limits (the program checks them too; checked
# here so that a wrong value costs no job).
SHOW_END_MS = 185000
MAX_END_MS = 24 * 3600 * 1000
WIDTH_RANGE = (64, 32768)
HEIGHT_RANGE = (36, 32768)
FPS_RANGE = (1, 1000)
# A Slurm array holds at most 1001 tasks by default (MaxArraySize).
MAX_CHUNKS = 1000
MAX_JOBS = 1024
MAX_THREADS = 256
# The program's exit code for wrong switches (also a frame larger than the GL
# renderer allows): trying again cannot help.
SHOW_USAGE_EXIT = 2
# Memory a chunk's process takes at its peak (the paths, the frame, ffmpeg):
# the local engine's default runs no more at once than the memory holds.
CHUNK_MEMORY_BYTES = 1536 * 1024 * 1024
# Slurm: the CPUs a task asks for (--cpus-per-task) and the threads its run
# draws with. Measured on a 15-core machine with llvmpipe (a 60-frame chunk at
# 1280 x 720): 7.9 s on 1 core, 5.0 s on 4, 4.5 s on 15; past 4 a core more
# buys little, so 4 per task spreads a node's cores over chunks.
DEFAULT_CPUS_PER_TASK = 4
# A task touches its heartbeat file every HEARTBEAT_S seconds; the tool takes
# a chunk's node for lost when the file has not changed for --heartbeat-limit
# seconds (default), or when Slurm says the node is DOWN or not responding.
HEARTBEAT_S = 5
DEFAULT_HEARTBEAT_LIMIT = 30
# How often a chunk whose node was lost is run again (--reruns); a chunk
# that fails is tried once more.
DEFAULT_RERUNS = 2
FAILED_TRIES = 2


class UsageError(Exception):
    """A wrong switch or value: one line, exit code 2."""


class RenderError(Exception):
    """A failure while rendering or joining: one line (or a few), exit code 1."""


class Cancelled(Exception):
    """Ctrl+C or SIGTERM."""

THE_PROGRAM = "the show" if PROFILE.program == "driftmarrow" else "the program"
# ---------------------------------------------------------------------------
# Frames and chunks
# ---------------------------------------------------------------------------


def frame_count(from_ms: int, to_ms: int, fps: int) -> int:
    """Frames whose time lies in [FROM, TO): ceil((TO - FROM) x FPS / 1000)."""
    if fps <= 0 or to_ms <= from_ms:
        return 0
    return ((to_ms - from_ms) * fps + 999) // 1000


def frame_time(from_ms: int, fps: int, frame: int) -> int:
    """Show time of frame FRAME of a run from FROM: FROM + floor(FRAME x 1000 / FPS)."""
    return from_ms + (frame * 1000) // fps


def boundary_step(fps: int) -> int:
    """Chunk boundaries are multiples of this many frames: there the frame's
    offset from FROM is a whole number of ms."""
    return fps // math.gcd(fps, 1000)


def max_chunks(from_ms: int, to_ms: int, fps: int) -> int:
    """The most chunks a range can be cut into (one boundary step each, the
    last one possibly shorter)."""
    step = boundary_step(fps)
    return (frame_count(from_ms, to_ms, fps) + step - 1) // step


@dataclass
class Chunk:
    index: int
    first: int  # its first frame, counted in the whole range
    count: int  # its frames
    from_ms: int  # the -from and -to of its run
    to_ms: int


def plan_chunks(from_ms: int, to_ms: int, fps: int, chunks: int) -> List[Chunk]:
    """Cuts [FROM, TO) at FPS into CHUNKS chunks of whole frames, as equal as
    the boundary step allows. A chunk's run over [from_ms, to_ms) draws
    exactly the whole run's frames first .. first + count - 1."""
    total = frame_count(from_ms, to_ms, fps)
    step = boundary_step(fps)
    units = (total + step - 1) // step
    if chunks < 1 or chunks > units:
        raise UsageError(
            f"--chunks {chunks}: {from_ms}-{to_ms} ms at {fps} fps can be cut into at most {units} "
            f"chunk{'s' if units != 1 else ''} (a chunk starts on a whole ms, every {step} "
            f"frame{'s' if step != 1 else ''})"
        )
    bounds = [step * (k * units // chunks) for k in range(chunks)] + [total]
    out = []
    for k in range(chunks):
        a = from_ms + bounds[k] * 1000 // fps
        b = to_ms if k == chunks - 1 else from_ms + bounds[k + 1] * 1000 // fps
        out.append(Chunk(k, bounds[k], bounds[k + 1] - bounds[k], a, b))
    return out


# ---------------------------------------------------------------------------
# Switches
# ---------------------------------------------------------------------------

ENGINES = ("local", "parallel", "slurm")

# The program's own switches that the tool takes and hands unchanged to every
# chunk's run, in this order (and that a resumed render must be given alike):
# name: (kind, low, high, what its value is, its line in --help). Kinds as in
# SWITCHES; the value is kept in the Options and Plan field of the same name
# (None: not given). The encoder's settings of -video are here.
FORWARDED: Dict[str, tuple] = {
    "profile": ("str", 0, 0, "NAME", "-profile NAME            the -video settings: web (default), upload,\n"
                                     "                           master (see the program's -help)"),
    "crf": ("int", 1, 51, "N", "-crf N, -preset NAME     libx264's quality (1..51) and speed, over the profile's"),
    "preset": ("str", 0, 0, "NAME", ""),
}
VIDEO_PROFILES = ("web", "upload", "master")
X264_PRESETS = ("ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow",
                "placebo")


def switch_table(profile: Profile) -> Dict[str, tuple]:
    """name: (kind, low, high, dest, what its value is). Kinds: "int",
    "str", "list" (may be given several times), "flag", "engine"."""
    end = profile.end_ms if profile.end_ms is not None else MAX_END_MS
    table = {
        "width": ("int", WIDTH_RANGE[0], WIDTH_RANGE[1], "width", "W"),
        "height": ("int", HEIGHT_RANGE[0], HEIGHT_RANGE[1], "height", "H"),
        "fps": ("int", FPS_RANGE[0], FPS_RANGE[1], "fps", "N"),
        "from": ("int", 0, end, "from_ms", "MS"),
        "to": ("int", 0, end, "to_ms", "MS"),
        "chunks": ("int", 1, MAX_CHUNKS, "chunks", "N"),
        "engine": ("engine", 0, 0, "engine", "local|parallel|slurm"),
        "jobs": ("int", 1, MAX_JOBS, "jobs", "N"),
        "threads": ("int", 1, MAX_THREADS, "threads", "N"),
        "lossless": ("flag", 0, 0, "lossless", ""),
        "sshlogin": ("list", 0, 0, "sshlogins", "LOGINS"),
        "accept-version-mismatch": ("flag", 0, 0, "accept_mismatch", ""),
        "shared-dir": ("str", 0, 0, "shared_dir", "DIR"),
        "partition": ("str", 0, 0, "partition", "NAME"),
        "account": ("str", 0, 0, "account", "NAME"),
        "sbatch": ("list", 0, 0, "sbatch_args", "ARG"),
        "cpus-per-task": ("int", 1, MAX_THREADS, "cpus_per_task", "N"),
        "reruns": ("int", 0, 100, "reruns", "N"),
        "heartbeat-limit": ("int", 2 * HEARTBEAT_S, 24 * 3600, "heartbeat_limit", "S"),
        "work-dir": ("str", 0, 0, "work_dir", "DIR"),
        "resume": ("str", 0, 0, "resume", "DIR"),
        "keep": ("flag", 0, 0, "keep", ""),
        "program": ("str", 0, 0, "program", "PATH"),
        "driftmarrow": ("str", 0, 0, "program", "PATH"),
        "poll": ("int", 1, 3600, "poll", "S"),
        "join": ("str", 0, 0, "join_dir", "DIR"),
        "help": ("flag", 0, 0, "help", ""),
        "h": ("flag", 0, 0, "help", ""),
    }
    for name, (kind, lo, hi, what, _) in FORWARDED.items():
        table[name] = (kind, lo, hi, name, what)
    return table


SWITCHES = switch_table(PROFILE)


def usage(profile: Profile) -> str:
    end = profile.end_ms
    program = profile.program or "PROGRAM"
    forwarded = "".join(f"  {line}\n" for *_, line in FORWARDED.values() if line)
    return f"""\
{profile.tool} - render a program on the quorvane host as chunks on many processes or machines, joined frame-exact
Usage: {profile.tool} [switches] OUTPUT.mp4|OUTPUT.mkv
       {profile.tool} --resume DIR [switches of the engine]
Switches (written with - or --; VALUE as the next argument or after =):
  --program PATH           the program to render (also --driftmarrow PATH; default:
                           {f"{program} beside this tool, else on the PATH" if profile.program else "none, it must be given"})
  -width W, -height H      the frame size (the program's default without them)
  -fps N                   frames per second of the program's time (1..1000, default 60)
  -from MS, -to MS         the range [FROM, TO) ({f"default 0 to {end}" if end else "-to is needed"})
{forwarded}  --chunks N               cut the range into N chunks (1..1000; local: --jobs,
                           parallel: the number of hosts; slurm: needed)
  --engine local|parallel|slurm
                           local (default): --jobs chunks at a time on this machine;
                           parallel: GNU parallel on the --sshlogin hosts;
                           slurm: one task per chunk, watched, joined here
  --jobs N                 local: chunks at a time (default: the processors, at
                           most one per 1.5 GB of available memory)
  --threads N              local: the threads each chunk draws with (LP_NUM_THREADS;
                           default: twice the processors shared among the jobs)
  --lossless               lossless chunks and output (FFV1 and FLAC; .mkv only)
  --sshlogin LOGINS        parallel: hosts in GNU parallel's --sshlogin form
                           (":" is this machine); may be given several times
  --accept-version-mismatch
                           parallel: render even when `PROGRAM --version`
                           differs between this machine and a host
  --shared-dir DIR         parallel: DIR is the same folder on every host (no
                           copying back); slurm: the work folder (default: beside
                           OUTPUT, which must be shared with the nodes)
  --partition NAME, --account NAME
                           slurm: passed to sbatch
  --sbatch ARG             slurm: one more sbatch argument (--sbatch=--mem=4G)
  --cpus-per-task N        slurm: the CPUs of a task and the threads its chunk
                           draws with (default {DEFAULT_CPUS_PER_TASK}, or the largest
                           node's CPUs where that is fewer)
  --heartbeat-limit S      slurm: a chunk whose heartbeat (every {HEARTBEAT_S} s) stops
                           for S seconds has lost its node (default {DEFAULT_HEARTBEAT_LIMIT})
  --reruns N               slurm: a chunk whose node is lost is run again at most
                           N times, elsewhere where it can (default {DEFAULT_RERUNS})
  --work-dir DIR           where the chunks and their logs go (a new folder
                           beside OUTPUT by default; removed after a success);
                           a kept one of the same render is resumed
  --resume DIR             go on with the render of the kept work folder DIR:
                           its accepted chunks are kept, the rest rendered
  --keep                   keep the work folder after a success
  --poll S                 parallel, slurm: seconds between looks at the jobs (2)
  --join DIR               join the accepted chunks of the work folder DIR
  -h, --help               this text
Exit codes: 0 done, 1 a failure (a chunk that failed twice or lost its node
more than --reruns times, the join, the check), 2 wrong switches, 130
cancelled (Ctrl+C: the jobs it started are stopped, the work folder kept)."""


USAGE = usage(PROFILE)


@dataclass
class Options:
    output: str = ""
    width: Optional[int] = None
    height: Optional[int] = None
    fps: int = 60
    from_ms: int = 0
    to_ms: Optional[int] = None
    chunks: Optional[int] = None
    engine: str = "local"
    jobs: Optional[int] = None
    threads: Optional[int] = None
    lossless: bool = False
    sshlogins: List[str] = field(default_factory=list)
    accept_mismatch: bool = False
    shared_dir: Optional[str] = None
    partition: Optional[str] = None
    account: Optional[str] = None
    sbatch_args: List[str] = field(default_factory=list)
    cpus_per_task: int = DEFAULT_CPUS_PER_TASK
    reruns: int = DEFAULT_RERUNS
    heartbeat_limit: int = DEFAULT_HEARTBEAT_LIMIT
    work_dir: Optional[str] = None
    resume: Optional[str] = None
    keep: bool = False
    program: Optional[str] = None
    poll: int = 2
    join_dir: Optional[str] = None
    help: bool = False
    profile: Optional[str] = None  # the forwarded switches (FORWARDED)
    crf: Optional[int] = None
    preset: Optional[str] = None
    given: List[str] = field(default_factory=list)  # the switches given, by name


# The program's own switches, written as it writes them.
SHOW_SWITCHES = ("width", "height", "fps", "from", "to", "h", *FORWARDED)
# Switches that fix the render itself: --resume takes them from the plan.
PLAN_SWITCHES = ("width", "height", "fps", "from", "to", "chunks", "lossless", "program", "driftmarrow",
                 *FORWARDED)


def parse_args(argv: List[str], profile: Optional[Profile] = None) -> Options:
    """Reads the command line. UsageError with one line for anything wrong."""
    profile = profile or PROFILE
    switches = switch_table(profile)
    o = Options()
    outputs = []
    i = 0
    while i < len(argv):
        arg = argv[i]
        i += 1
        if not arg.startswith("-") or arg == "-":
            outputs.append(arg)
            continue
        name = arg.lstrip("-").lower()
        value: Optional[str] = None
        if "=" in name:
            name, value = name.split("=", 1)
            value = arg.split("=", 1)[1]  # the value as written
        if name not in switches:
            raise UsageError(f"unknown switch {arg} (see --help)")
        kind, lo, hi, dest, what = switches[name]
        shown = "-" + name if name in SHOW_SWITCHES else "--" + name
        if kind == "flag":
            if value is not None:
                raise UsageError(f"{shown} takes no value (see --help)")
            setattr(o, dest, True)
            o.given.append(name)
            continue
        if value is None:
            if i >= len(argv):
                raise UsageError(f"{shown} needs {what} (see --help)")
            value = argv[i]
            i += 1
        if kind == "int":
            if not re.fullmatch(r"[+-]?[0-9]+", value) or not lo <= int(value) <= hi:
                raise UsageError(f'{shown} needs a whole number from {lo} to {hi}, not "{value}" (see --help)')
            setattr(o, dest, int(value))
        elif kind == "engine":
            if value.lower() not in ENGINES:
                raise UsageError(f'--engine needs local, parallel or slurm, not "{value}" (see --help)')
            o.engine = value.lower()
        elif kind == "list":
            if not value:
                raise UsageError(f"{shown} needs {what} (see --help)")
            getattr(o, dest).append(value)
        else:
            if not value:
                raise UsageError(f"{shown} needs {what} (see --help)")
            setattr(o, dest, value)
        o.given.append(name)
    if o.help:
        return o
    if o.join_dir is not None:
        if outputs or len(o.given) != 1:
            raise UsageError("--join DIR takes nothing else (see --help)")
        return o
    only = {
        "jobs": "local",
        "threads": "local",
        "sshlogin": "parallel",
        "accept-version-mismatch": "parallel",
        "partition": "slurm",
        "account": "slurm",
        "sbatch": "slurm",
        "cpus-per-task": "slurm",
        "heartbeat-limit": "slurm",
        "reruns": "slurm",
    }
    for name, engine in only.items():
        if name in o.given and o.engine != engine:
            raise UsageError(f"--{name} is for --engine {engine} (see --help)")
    if "poll" in o.given and o.engine == "local":
        raise UsageError("--poll is for --engine parallel or slurm (see --help)")
    if "shared-dir" in o.given and o.engine == "local":
        raise UsageError("--shared-dir is for --engine parallel or slurm (see --help)")
    if sum(1 for d in (o.shared_dir, o.work_dir, o.resume) if d) > 1:
        raise UsageError("give one of --shared-dir, --work-dir and --resume (see --help)")
    if o.engine == "parallel" and not o.sshlogins:
        raise UsageError('--engine parallel needs --sshlogin (":" is this machine) (see --help)')
    if o.resume is not None:
        fixed = [n for n in o.given if n in PLAN_SWITCHES]
        if outputs or fixed:
            what = f'"{outputs[0]}"' if outputs else ("-" if fixed[0] in SHOW_SWITCHES else "--") + fixed[0]
            raise UsageError(f"--resume DIR takes the render's plan from DIR, not {what} (see --help)")
        return o
    if o.program is None and profile.program is None:
        raise UsageError("--program PATH is needed: the program to render (see --help)")
    if not outputs:
        raise UsageError("no output file: give one ending in .mp4 or .mkv (see --help)")
    if len(outputs) > 1:
        raise UsageError(f'one output file, not "{outputs[0]}" and "{outputs[1]}" (see --help)')
    o.output = outputs[0]
    ext = os.path.splitext(o.output)[1].lower()
    if ext not in (".mp4", ".mkv") or os.path.basename(o.output) == ext:
        raise UsageError(f'the output file must end in .mp4 or .mkv, not "{o.output}" (see --help)')
    if o.lossless and ext != ".mkv":
        raise UsageError("--lossless writes Matroska: the output file must end in .mkv (see --help)")
    check_encoder(o)
    if o.to_ms is None:
        if profile.end_ms is None:
            raise UsageError("-to MS is needed: the end of the range (see --help)")
        o.to_ms = profile.end_ms
    if o.to_ms <= o.from_ms:
        raise UsageError(
            "-to must be later than -from (see --help)"
            if "to" in o.given
            else "-from must be earlier than the end of the show (see --help)"
        )
    if o.engine == "slurm" and o.chunks is None:
        raise UsageError("--engine slurm needs --chunks N (see --help)")
    if o.chunks is not None:
        plan_chunks(o.from_ms, o.to_ms, o.fps, o.chunks)  # refuses more chunks than the range holds
    return o


def check_encoder(o: Options):
    """The encoder's switches as the program takes them (it says the same)."""
    if o.profile is not None and o.profile not in VIDEO_PROFILES:
        raise UsageError(f'-profile: "{o.profile}" is none of web, upload and master (see --help)')
    if o.preset is not None and o.preset not in X264_PRESETS:
        raise UsageError(f'-preset: "{o.preset}" is none of libx264\'s presets ({", ".join(X264_PRESETS)})')
    if o.lossless and (o.crf is not None or o.preset is not None):
        raise UsageError(f"{'-crf' if o.crf is not None else '-preset'} sets libx264; --lossless writes FFV1: "
                         "give one of them (see --help)")
    if o.lossless and o.profile not in (None, "master"):
        raise UsageError("--lossless is the master in FFV1: give it without -profile or with -profile master")


def parallel_hosts(sshlogins: List[str]) -> List[str]:
    """The hosts of GNU parallel's --sshlogin values: comma-separated lists,
    each host with an optional "N/" job count in front."""
    hosts = []
    for value in sshlogins:
        for item in value.split(","):
            item = item.strip()
            if not item:
                continue
            m = re.fullmatch(r"(?:\d+/)?(.*)", item)
            hosts.append(m.group(1) if m else item)
    return hosts


def processors() -> int:
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)


def default_jobs() -> int:
    """The processors of this machine, but no more chunks at once than the
    available memory holds (at least one)."""
    jobs = processors()
    try:
        with open("/proc/meminfo", encoding="ascii") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    available = int(line.split()[1]) * 1024
                    jobs = min(jobs, max(1, available // CHUNK_MEMORY_BYTES))
    except (OSError, ValueError):
        pass
    return max(1, jobs)


def default_threads(jobs: int) -> int:
    """The threads each of JOBS chunks at once draws with on this machine:
    twice the processors shared among them (at least one, at most the
    processors). Measured on 15 cores (1200 frames at 1920 x 1080, 15 chunks
    at once): 2 threads each ended 5 % sooner than 1, the chunks that end
    first leaving their processors to the threads of the others."""
    cores = processors()
    return max(1, min(cores, -(-2 * cores // max(1, jobs))))

# ---------------------------------------------------------------------------
# Output: progress lines, the bar, the report
# ---------------------------------------------------------------------------


def clock(seconds: float) -> str:
    s = max(0, int(round(seconds)))
    return f"{s // 3600}:{s % 3600 // 60:02d}:{s % 60:02d}" if s >= 3600 else f"{s // 60}:{s % 60:02d}"


class Progress:
    """One line per event on standard error, and the frames done with the
    time left: a bar redrawn in place on a terminal, else a line every
    LINE_EVERY seconds (a log file or a pipe gets no carriage returns)."""

    LINE_EVERY = 10.0

    def __init__(self, total_frames: int, chunks: int, stream=None, done_frames: int = 0):
        self.stream = stream or sys.stderr
        self.tty = self.stream.isatty()
        self.total = max(1, total_frames)
        self.chunks = chunks
        self.start = time.monotonic()
        self.bar_shown = False
        self.last_bar = ""
        self.last_line = self.start
        self.done_chunks = 0
        self.frames = done_frames
        self.base = done_frames  # frames kept from an earlier run: not this run's rate
        self.first_frame_at: Optional[float] = None

    def _clear(self):
        if self.bar_shown:
            self.stream.write("\r\033[K")
            self.bar_shown = False

    def line(self, text: str):
        self._clear()
        self.stream.write(text + "\n")
        self.stream.flush()
        self.bar()

    def update(self, frames: int, done_chunks: int):
        self.frames = min(max(frames, self.base), self.total)
        self.done_chunks = done_chunks
        if self.frames > self.base and self.first_frame_at is None:
            self.first_frame_at = time.monotonic()
        self.bar()

    def left(self) -> str:
        """The time left at the rate of this run's frames so far."""
        now = time.monotonic()
        made = self.frames - self.base
        if made <= 0 or self.first_frame_at is None:
            return "time left unknown"
        rate = made / max(1e-3, now - self.start)
        return f"{clock((self.total - self.frames) / rate)} left"

    def text(self) -> str:
        elapsed = time.monotonic() - self.start
        return (
            f"{100 * self.frames // self.total:3d}% {self.frames}/{self.total} frames, "
            f"{self.done_chunks}/{self.chunks} chunks, {clock(elapsed)}, {self.left()}"
        )

    def bar(self):
        if not self.tty:
            now = time.monotonic()
            if now - self.last_line >= self.LINE_EVERY and self.done_chunks < self.chunks:
                self.last_line = now
                self.stream.write("progress: " + self.text().strip() + "\n")
                self.stream.flush()
            return
        width = 30
        filled = width * self.frames // self.total
        text = f"[{'#' * filled}{'.' * (width - filled)}] " + self.text()
        if self.bar_shown and text == self.last_bar:
            return
        self.stream.write("\r\033[K" + text)
        self.stream.flush()
        self.bar_shown = True
        self.last_bar = text

    def finish(self):
        self._clear()
        self.stream.flush()

_FRAME_RE = re.compile(rb"frame (\d+)/(\d+)")
_DONE_RE = re.compile(r"(\d+) frames in ([0-9.]+) s")


def frames_in_log(path: str) -> int:
    """The frames a running chunk has drawn, from the show's progress line
    ("frame N/TOTAL, ...") at the end of its log; 0 when there is none yet."""
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            size = f.tell()
            f.seek(max(0, size - 512))
            tail = f.read()
    except OSError:
        return 0
    found = _FRAME_RE.findall(tail)
    return int(found[-1][0]) if found else 0


def frames_seconds_in_log(path: str) -> Optional[float]:
    """The wall time of a chunk's frames that the show reported last
    ("N frames in S s"), or None."""
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    found = _DONE_RE.findall(text.replace("\r", "\n"))
    return float(found[-1][1]) if found else None


def tries_in_log(path: str) -> int:
    """How many tries a chunk's log holds (one header line each)."""
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            return sum(1 for line in f if line.startswith(f"{PROGRAM}: chunk ") and " try " in line)
    except OSError:
        return 0


def say(text: str):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()

# ---------------------------------------------------------------------------
# The plan: what a work folder holds
# ---------------------------------------------------------------------------


def safe_host(name: str) -> str:
    """A host name as it may stand in a file name (it comes from the node)."""
    return re.sub(r"[^A-Za-z0-9._-]", "_", name.strip())[:64] or "unknown"


@dataclass
class Plan:
    output: str  # absolute
    fps: int
    from_ms: int
    to_ms: int
    width: Optional[int]
    height: Optional[int]
    lossless: bool
    program: str  # absolute
    work_dir: str  # absolute
    chunks: List[Chunk]
    digits: int = 3
    keep: bool = False
    remove_work_dir: bool = False  # made by the tool, so removed after a success
    version: str = ""  # what the program's --version said when the plan was made
    profile: Optional[str] = None  # the forwarded switches (FORWARDED; None: not given)
    crf: Optional[int] = None
    preset: Optional[str] = None

    @property
    def frames(self) -> int:
        return frame_count(self.from_ms, self.to_ms, self.fps)

    @property
    def chunk_ext(self) -> str:
        return ".mkv" if self.lossless else ".mp4"

    def name(self, chunk: Chunk) -> str:
        return f"chunk-{chunk.index:0{self.digits}d}"

    def video(self, chunk: Chunk) -> str:
        """The accepted video of CHUNK."""
        return os.path.join(self.work_dir, self.name(chunk) + self.chunk_ext)

    def accepted(self, chunk: Chunk) -> str:
        """The record of CHUNK's accepted try."""
        return os.path.join(self.work_dir, self.name(chunk) + ".accepted")

    def log(self, chunk: Chunk) -> str:
        return os.path.join(self.work_dir, self.name(chunk) + ".log")

    def try_dir(self, chunk: Chunk, n: int) -> str:
        """The folder of try N of CHUNK (made by the try that claims N):
        start, heartbeat and end."""
        return os.path.join(self.work_dir, f"{self.name(chunk)}.try-{n}")

    def try_video(self, chunk: Chunk, n: int, host: str) -> str:
        return os.path.join(self.work_dir, f"{self.name(chunk)}.try-{n}.{safe_host(host)}{self.chunk_ext}")

    def describe(self, chunk: Chunk) -> str:
        last = chunk.first + chunk.count - 1
        return (
            f"chunk {chunk.index + 1}/{len(self.chunks)} (frames {chunk.first}-{last}, "
            f"{chunk.from_ms}-{chunk.to_ms} ms)"
        )

    def show_args(self, chunk: Chunk, video: str) -> List[str]:
        """The program's switches of one chunk, its video named VIDEO: the
        contract's -video ... -noaudio, then the forwarded switches."""
        args = ["-video", video]
        if self.width is not None:
            args += ["-width", str(self.width)]
        if self.height is not None:
            args += ["-height", str(self.height)]
        args += ["-fps", str(self.fps), "-from", str(chunk.from_ms), "-to", str(chunk.to_ms), "-noaudio"]
        if self.lossless:
            args.append("-lossless")
        return args + self.encoder_args()

    def encoder_args(self) -> List[str]:
        """The forwarded switches, every chunk given them alike."""
        args = []
        for name in FORWARDED:
            value = getattr(self, name)
            if value is not None:
                args += ["-" + name, str(value)]
        return args

    @property
    def audio_kbps(self) -> int:
        """The AAC rate of the joined sound: the show's for the profile."""
        return 384 if self.profile in ("upload", "master") else 192

    def key(self) -> Dict[str, object]:
        """What makes two renders the same: their chunks are interchangeable."""
        return {
            "-from": self.from_ms,
            "-to": self.to_ms,
            "-fps": self.fps,
            "-width": self.width,
            "-height": self.height,
            "--lossless": self.lossless,
            **{"-" + name: getattr(self, name) for name in FORWARDED},
            "--chunks": len(self.chunks),
            "the program's --version": self.version,
        }

    def save(self):
        data = asdict(self)
        path = os.path.join(self.work_dir, "plan.json")
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(data, f, indent=1)
        os.replace(path + ".tmp", path)

    @staticmethod
    def load(work_dir: str) -> "Plan":
        path = os.path.join(work_dir, "plan.json")
        try:
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
            data["chunks"] = [Chunk(**c) for c in data["chunks"]]
            plan = Plan(**data)
        except (OSError, ValueError, TypeError, KeyError) as e:
            raise RenderError(f"{path}: not the plan of a render ({e})")
        # A plan is outside input: its chunks must be a plan of its range.
        try:
            expected = plan_chunks(plan.from_ms, plan.to_ms, plan.fps, len(plan.chunks))
        except UsageError as e:
            raise RenderError(f"{path}: not the plan of a render ({e})")
        if [asdict(c) for c in expected] != [asdict(c) for c in plan.chunks]:
            raise RenderError(f"{path}: not the plan of a render (its chunks do not cut its range)")
        plan.work_dir = os.path.abspath(work_dir)
        return plan


def find_program(given: Optional[str], profile: Optional[Profile] = None) -> str:
    """The program: --program (or --driftmarrow), else the profile's program
    beside this tool, else on the PATH; absolute."""
    profile = profile or PROFILE
    if given:
        path = shutil.which(given) if os.sep not in given else given
        if not path or not os.path.isfile(path) or not os.access(path, os.X_OK):
            raise RenderError(f"--program {given}: no such program")
        return os.path.abspath(path)
    name = profile.program or ""
    here = os.path.dirname(os.path.abspath(sys.argv[0]))
    beside = os.path.join(here, name)
    if name and os.path.isfile(beside) and os.access(beside, os.X_OK):
        return beside
    path = shutil.which(name) if name else None
    if not path:
        raise RenderError(f"{name or 'the program'} not found beside this tool or on the PATH (use --program PATH)")
    return os.path.abspath(path)


def program_version(program: str) -> str:
    """The program's --version lines: kept in the plan and compared across
    machines (another build, data or GL renderer may draw other pixels)."""
    r = run_quiet([program, "--version"], timeout=120)
    if r.returncode != 0 or not r.stdout.strip():
        said = (r.stderr.strip() or r.stdout.strip()).replace("\n", " / ")
        said = f": {said}" if said else ""
        raise RenderError(f"`{program} --version` failed here (exit code {r.returncode}){said}")
    return r.stdout.strip()


def need_programs(names: List[str], why: str):
    for name in names:
        if not shutil.which(name):
            raise RenderError(f"{name} not found: {why}")


def differences(kept: Plan, new: Plan) -> List[str]:
    a, b = kept.key(), new.key()
    return [f"{k} {a[k]!r} there, {b[k]!r} now" for k in a if a[k] != b[k]]


def make_plan(o: Options, program: str, version: str) -> Tuple[Plan, bool]:
    """The chunks and the work folder (made now) of a render, or the plan of
    a kept work folder of the same render; True when resumed."""
    if o.resume:
        work_dir = os.path.abspath(o.resume)
        if not os.path.isfile(os.path.join(work_dir, "plan.json")):
            raise RenderError(f"--resume {work_dir}: no plan of a render there")
        plan = Plan.load(work_dir)
        if plan.version != version:
            raise RenderError(
                f"--resume {work_dir}: the program's --version differs "
                f"({plan.version!r} there, {version!r} now): its chunks would not match"
            )
        plan.keep = plan.keep or o.keep
        return plan, True
    output = os.path.abspath(o.output)
    out_dir = os.path.dirname(output)
    given_dir = o.shared_dir or o.work_dir
    if given_dir and os.path.isfile(os.path.join(given_dir, "plan.json")):
        kept = Plan.load(given_dir)
        chunks = o.chunks or len(kept.chunks)
    else:
        kept = None
        chunks = o.chunks
        if chunks is None:
            chunks = o.jobs or default_jobs() if o.engine == "local" else len(parallel_hosts(o.sshlogins))
            chunks = max(1, min(chunks, max_chunks(o.from_ms, o.to_ms, o.fps)))
    planned = plan_chunks(o.from_ms, o.to_ms, o.fps, chunks)
    plan = Plan(output=output, fps=o.fps, from_ms=o.from_ms, to_ms=o.to_ms, width=o.width, height=o.height,
                lossless=o.lossless, program=program, work_dir="", chunks=planned,
                digits=max(3, len(str(len(planned) - 1))), keep=o.keep, version=version,
                **{name: getattr(o, name) for name in FORWARDED})
    try:
        if kept is not None:
            plan.work_dir = kept.work_dir
            plan.digits = kept.digits
            diff = differences(kept, plan)
            if diff:
                raise RenderError(f"the work folder {kept.work_dir} holds another render ({'; '.join(diff)}): "
                                  "name another folder, or remove it")
            return plan, True
        if given_dir:
            work_dir = os.path.abspath(given_dir)
            if os.path.exists(work_dir) and (not os.path.isdir(work_dir) or os.listdir(work_dir)):
                raise RenderError(f"the work folder {work_dir} is not empty (and holds no plan of a render)")
            os.makedirs(work_dir, exist_ok=True)
            plan.work_dir = work_dir
        else:
            plan.work_dir = tempfile.mkdtemp(prefix=os.path.basename(output) + ".render-", dir=out_dir)
            plan.remove_work_dir = True
    except OSError as e:
        raise RenderError(f"cannot make the work folder {e.filename}: {e.strerror}")
    return plan, False


# ---------------------------------------------------------------------------
# Tries and their acceptance
# ---------------------------------------------------------------------------


@dataclass
class ChunkResult:
    seconds: float  # the accepted try's wall time
    host: str = ""
    tries: int = 1  # tries started, the accepted one among them
    try_n: int = 1  # the accepted try's number (its file's name)
    requeues: int = 0  # Slurm ran a task again by itself
    reruns: int = 0  # the tool ran the chunk again after a lost node
    wait: float = 0.0  # from the first submission to the accepted try's start
    kept: bool = False  # accepted by an earlier run of the same render
    lost: List[str] = field(default_factory=list)  # the nodes lost under it


def claim_try(plan: Plan, chunk: Chunk) -> int:
    """The next free try number of CHUNK, claimed by making its folder (an
    atomic step, also on a shared file system)."""
    n = 1
    while True:
        try:
            os.mkdir(plan.try_dir(chunk, n))
            return n
        except FileExistsError:
            n += 1
            if n > 10000:
                raise RenderError(f"{plan.describe(chunk)}: no free try number in {plan.work_dir}")


def check_video(plan: Plan, chunk: Chunk, path: str) -> Optional[str]:
    """Why the video at PATH is not CHUNK (its frame count or its length),
    or None when it is."""
    if not os.path.isfile(path):
        return f"{path} is missing"
    try:
        info, ends = probe_file(path)
        v = video_stream(info)
        if v is None:
            return f"{path} has no video stream"
        frames = int(v.get("nb_read_packets", -1))
        if frames != chunk.count:
            return f"{path} has {frames} frames, not {chunk.count}"
        end = ends.get("video", 0.0)
    except RenderError as e:
        return str(e)
    if abs(end - chunk.count / plan.fps) > 0.5 / plan.fps:
        return f"{path} lasts {end:.3f} s, not {chunk.count / plan.fps:.3f} s"
    return None


def accept(plan: Plan, chunk: Chunk, video: str, r: ChunkResult) -> Optional[str]:
    """Accepts the try whose video is VIDEO as CHUNK, when it checks out and
    no other try has been accepted: it takes the chunk's name, never over an
    accepted one. Returns why not, or None once accepted."""
    problem = check_video(plan, chunk, video)
    if problem:
        return problem
    target = plan.video(chunk)
    if os.path.exists(plan.accepted(chunk)):
        return "the chunk was accepted already"
    try:
        os.link(video, target)  # fails when the name is taken: no overwrite
        os.remove(video)
    except FileExistsError:
        return "the chunk was accepted already"
    except OSError:
        if os.path.exists(target):
            return "the chunk was accepted already"
        os.rename(video, target)
    write_accepted(plan, chunk, r)
    return None


def write_accepted(plan: Plan, chunk: Chunk, r: ChunkResult):
    """The record of CHUNK's accepted try (what a resumed run trusts)."""
    record = {"try": r.try_n, "host": r.host, "seconds": round(r.seconds, 3), "frames": chunk.count,
              "size": os.path.getsize(plan.video(chunk))}
    tmp = plan.accepted(chunk) + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(record, f)
    os.replace(tmp, plan.accepted(chunk))


def kept_chunks(plan: Plan) -> Dict[int, ChunkResult]:
    """The chunks an earlier run of this plan accepted that still check out;
    the record and video of one that does not are removed."""
    kept: Dict[int, ChunkResult] = {}
    for c in plan.chunks:
        record_path = plan.accepted(c)
        if not os.path.exists(record_path):
            continue
        try:
            with open(record_path, encoding="utf-8") as f:
                rec = json.load(f)
            ok = (isinstance(rec, dict) and rec.get("frames") == c.count
                  and rec.get("size") == os.path.getsize(plan.video(c)))
        except (OSError, ValueError):
            ok = False
        if ok and check_video(plan, c, plan.video(c)) is None:
            kept[c.index] = ChunkResult(float(rec.get("seconds", 0) or 0), safe_host(str(rec.get("host", ""))),
                                        try_n=int(rec.get("try", 1) or 1), kept=True)
        else:
            for path in (record_path, plan.video(c)):
                if os.path.exists(path):
                    os.remove(path)
    return kept


def last_lines(path: str, n: int = 3) -> str:
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            lines = [l.strip() for l in f.read().replace("\r", "\n").split("\n") if l.strip()]
    except OSError:
        return ""
    return " | ".join(lines[-n:])


ORDINAL = {2: "second", 3: "third", 4: "fourth", 5: "fifth"}


def chunk_done_line(plan: Plan, chunk: Chunk, r: ChunkResult) -> str:
    frames_s = frames_seconds_in_log(plan.log(chunk))
    extra = f", frames {frames_s:.1f} s" if frames_s is not None else ""
    where = f" on {r.host}" if r.host else ""
    again = f", {ORDINAL.get(r.tries, str(r.tries) + 'th')} try" if r.tries > 1 else ""
    which = f" (try {r.try_n})" if r.try_n != r.tries else ""
    return f"{plan.describe(chunk)} done in {r.seconds:.1f} s{extra}{where}{again}{which}"


def chunk_failed(plan: Plan, chunk: Chunk, code: Optional[int], twice: bool) -> RenderError:
    how = "failed twice" if twice else "failed"
    if code == SHOW_USAGE_EXIT:
        how = f"was refused by {THE_PROGRAM} (wrong switches, not tried again)"
    elif code is not None and not twice:
        how = f"failed (exit code {code})"
    tail = last_lines(plan.log(chunk))
    return RenderError(f"{plan.describe(chunk)} {how}; its log: {plan.log(chunk)}" + (f"\n  {tail}" if tail else ""))

# ---------------------------------------------------------------------------
# Processes
# ---------------------------------------------------------------------------


def _end_with_parent():
    """In the child before it runs: SIGTERM when this tool ends in any way
    (PR_SET_PDEATHSIG), so that a killed tool leaves no chunk running."""
    try:
        import ctypes

        ctypes.CDLL(None, use_errno=True).prctl(1, int(signal.SIGTERM), 0, 0, 0)  # 1: PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def start_group(args: List[str], **kw) -> subprocess.Popen:
    """Starts ARGS in a process group of its own, so that the terminal's
    Ctrl+C reaches only this tool, which then stops what it started; the
    child also ends when the tool is killed."""
    return subprocess.Popen(args, start_new_session=True, preexec_fn=_end_with_parent, **kw)


def stop_group(proc: subprocess.Popen, first=signal.SIGTERM, grace=5.0):
    """Stops PROC and everything in its process group: FIRST, then SIGKILL
    after GRACE seconds."""
    if proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, first)
    except ProcessLookupError:
        return
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


def run_quiet(args: List[str], timeout: Optional[float] = None) -> subprocess.CompletedProcess:
    """Runs ARGS to its end, its output captured; in a group of its own, so
    that a Ctrl+C meanwhile stops it through the tool."""
    proc = start_group(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    try:
        out, err = proc.communicate(timeout=timeout)
    except BaseException:
        stop_group(proc)
        raise
    return subprocess.CompletedProcess(
        args, proc.returncode, out.decode(errors="replace"), err.decode(errors="replace")
    )

# ---------------------------------------------------------------------------
# Engine: local
# ---------------------------------------------------------------------------


def try_header(chunk: Chunk, attempt: int, host: str = "") -> str:
    return f"{PROGRAM}: chunk {chunk.index} try {attempt} on {host or socket.gethostname()}\n"


def run_local(plan: Plan, jobs: int, threads: int, progress: Progress, results: Dict[int, ChunkResult]):
    """Runs the chunks missing from RESULTS as processes on this machine,
    JOBS at a time, each drawing with THREADS threads; a try that fails (or
    whose video does not check out) is run once more. Fills RESULTS as the
    chunks are accepted."""
    host = safe_host(socket.gethostname())
    waiting = [c for c in plan.chunks if c.index not in results]
    running: Dict[int, Tuple[subprocess.Popen, float, int, object]] = {}
    tries: Dict[int, int] = {}
    env = dict(os.environ, LP_NUM_THREADS=str(threads))

    def launch(chunk: Chunk):
        n = claim_try(plan, chunk)
        tries[chunk.index] = tries.get(chunk.index, 0) + 1
        log = open(plan.log(chunk), "a", encoding="utf-8")
        log.write(try_header(chunk, n, host))
        log.flush()
        proc = start_group(
            [plan.program] + plan.show_args(chunk, plan.try_video(chunk, n, host)),
            stdin=subprocess.DEVNULL,
            stdout=log,
            stderr=subprocess.STDOUT,
            cwd=plan.work_dir,
            env=env,
        )
        running[chunk.index] = (proc, time.monotonic(), n, log)

    def collect(final: bool = False):
        """Takes in the tries that have ended; FINAL: only those done well
        (the run is being stopped)."""
        for index, (proc, started, n, log) in list(running.items()):
            code = proc.poll()
            if code is None or (final and code != 0):
                continue
            log.close()
            del running[index]
            chunk = plan.chunks[index]
            video = plan.try_video(chunk, n, host)
            if code == 0:
                r = ChunkResult(time.monotonic() - started, host, tries[index], n)
                problem = accept(plan, chunk, video, r)
                if problem is None:
                    results[index] = r
                    progress.line(chunk_done_line(plan, chunk, r))
                    continue
                with open(plan.log(chunk), "a", encoding="utf-8") as f:
                    f.write(f"{PROGRAM}: chunk {index} try {n} not accepted: {problem}\n")
                code = 1
                what = f"made a video that does not check out ({problem})"
            else:
                what = f"failed (exit code {code})"
            if os.path.exists(video):
                os.remove(video)
            if final:
                continue
            if tries[index] < FAILED_TRIES and code != SHOW_USAGE_EXIT:
                progress.line(f"{plan.describe(chunk)} {what}, trying again; its log: {plan.log(chunk)}")
                launch(chunk)
            else:
                raise chunk_failed(plan, chunk, code, tries[index] > 1)

    try:
        while waiting or running:
            while waiting and len(running) < jobs:
                launch(waiting.pop(0))
            time.sleep(0.2)
            collect()
            frames = sum(plan.chunks[i].count for i in results)
            frames += sum(min(frames_in_log(plan.log(plan.chunks[i])), plan.chunks[i].count) for i in running)
            progress.update(frames, len(results))
    except (KeyboardInterrupt, Cancelled):
        collect(final=True)  # what ended well before the Ctrl+C is kept and said
        raise
    finally:
        for proc, _, _, log in running.values():
            stop_group(proc)
            log.close()

# ---------------------------------------------------------------------------
# Engine: GNU parallel
# ---------------------------------------------------------------------------


def host_name(login: str) -> str:
    return "this machine (:)" if login == ":" else login


def check_versions(program: str, mine: str, logins: List[str], accept: bool) -> List[str]:
    """Runs `PROGRAM --version` on every host and compares it with MINE,
    this machine's: another build, data pack or GL renderer may draw other
    pixels. Returns the differences accepted with ACCEPT."""
    name = os.path.basename(program)
    r = run_quiet(
        ["parallel", "--will-cite", "--nonall", "--tag", "-S", ",".join(logins), shlex.quote(program) + " --version"],
        timeout=300,
    )
    seen: Dict[str, List[str]] = {}
    for line in r.stdout.splitlines():
        host, _, text = line.partition("\t")
        seen.setdefault(host, []).append(text)
    problems = []
    for host in parallel_hosts(logins):
        theirs = "\n".join(seen.get(host, [])).strip()
        if not theirs:
            problems.append(f"{host_name(host)}: `{program} --version` gave nothing (is the program installed there?)")
        elif theirs != mine:
            problems.append(
                f"{host_name(host)}: {name} --version differs: "
                f'"{theirs.replace(chr(10), " / ")}" there, "{mine.replace(chr(10), " / ")}" here'
            )
    if problems and not accept:
        raise RenderError(
            "\n".join(problems) + "\n(another build or GL renderer may draw other pixels; "
            "--accept-version-mismatch renders anyway)"
        )
    return problems


def parallel_command(plan: Plan) -> str:
    """The command GNU parallel runs for one chunk ({1} its index, {2} -from,
    {3} -to) in the work folder as --wd . finds it on the host: a header
    line for the try, then the program, into the chunk's log. Each try
    writes a video of its own (chunk-K.try-PID.HOST) and gives it the
    chunk's name only when that name is free (mv -n), so a late try on a
    host that was given up never replaces the chunk; the tool checks the
    chunk before it accepts it."""
    proto = Chunk(0, 0, 0, 0, 0)
    args = plan.show_args(proto, "VIDEO")
    # The chunk's values are GNU parallel's replacement strings.
    args[args.index("-from") + 1] = "{2}"
    args[args.index("-to") + 1] = "{3}"
    words = [shlex.quote(plan.program)] + [a if "{" in a else shlex.quote(a) for a in args]
    words[words.index("VIDEO")] = '"$t"'
    show = " ".join(words)
    ext = plan.chunk_ext
    # A chunk whose switches the program refused (exit code 2) is not run
    # again on the same host: the retry ends at once.
    header = (
        f"[ -e chunk-{{1}}.refused ] && exit 2; "
        f"h=$(hostname | sed 's/[^A-Za-z0-9._-]/_/g'); t=chunk-{{1}}.try-$$.$h{ext}; "
        f'echo "{PROGRAM}: chunk {{1}} try on $h" >> chunk-{{1}}.log'
    )
    return (f"{header}; {show} >> chunk-{{1}}.log 2>&1; rc=$?; [ $rc = 2 ] && touch chunk-{{1}}.refused; "
            f'[ $rc = 0 ] && mv -n "$t" chunk-{{1}}{ext}; rm -f "$t"; exit $rc')


def hosts_sharing(plan: Plan, logins: List[str]) -> List[str]:
    """The hosts that see the work folder itself where their jobs run
    (GNU parallel's --wd .: the same path, or the same path below the home
    folder): a file with a random word is written there and read back on
    every host."""
    word = os.urandom(8).hex()
    probe = os.path.join(plan.work_dir, ".shared-probe")
    with open(probe, "w", encoding="ascii") as f:
        f.write(word + "\n")
    try:
        proc = start_group(
            ["parallel", "--will-cite", "--nonall", "--tag", "--wd", ".", "-S", ",".join(logins),
             "cat .shared-probe 2>/dev/null"],
            cwd=plan.work_dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
        )
        try:
            out, _ = proc.communicate(timeout=300)
        except BaseException:
            stop_group(proc)
            raise
    finally:
        os.remove(probe)
    seen = set()
    for line in out.decode(errors="replace").splitlines():
        host, _, text = line.partition("\t")
        if text.strip() == word:
            seen.add(host)
    return [h for h in parallel_hosts(logins) if h in seen]


def run_parallel(plan: Plan, o: Options, progress: Progress, results: Dict[int, ChunkResult]):
    """Runs the chunks with GNU parallel on the --sshlogin hosts; a chunk
    that fails is run once more (--retries 2), one that fails twice stops
    the others (--halt now,fail=1). Where a host does not share the work
    folder, the chunk and its log come back over rsync (--return), and are
    removed there (--cleanup) unless another host shares the folder. A
    chunk is accepted once ffprobe has checked its video; RESULTS (the
    chunks kept from an earlier run on entry) is filled as they are."""
    logins = o.sshlogins
    hosts = parallel_hosts(logins)
    sharing = hosts_sharing(plan, logins)
    apart = [h for h in hosts if h not in sharing]
    if o.shared_dir is not None and apart:
        raise RenderError(
            f"--shared-dir {plan.work_dir}: {', '.join(host_name(h) for h in apart)} "
            f"do{'es' if len(apart) == 1 else ''} not see it"
        )
    if apart and sharing:
        progress.line(
            f"the work folder is shared with {', '.join(host_name(h) for h in sharing)}, not with "
            f"{', '.join(host_name(h) for h in apart)}: their chunks come back over rsync and stay there too"
        )
    joblog = os.path.join(plan.work_dir, "parallel.joblog")
    if os.path.exists(joblog):
        os.remove(joblog)  # an earlier run's, in a resumed work folder
    args_file = os.path.join(plan.work_dir, "parallel.args")
    with open(args_file, "w", encoding="ascii") as f:
        for c in plan.chunks:
            if c.index not in results:
                f.write(f"{c.index:0{plan.digits}d} {c.from_ms} {c.to_ms}\n")
    cmd = ["parallel", "--will-cite", "--retries", "2", "--halt", "now,fail=1", "--joblog", joblog,
           "--colsep", " ", "-S", ",".join(logins), "--wd", "."]
    if apart:
        cmd += ["--return", "chunk-{1}" + plan.chunk_ext, "--return", "chunk-{1}.log"]
        if not sharing:
            cmd.append("--cleanup")
    cmd += [parallel_command(plan), "::::", args_file]
    out = open(os.path.join(plan.work_dir, "parallel.log"), "w", encoding="utf-8")
    proc = start_group(cmd, cwd=plan.work_dir, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    by_name = {f"{c.index:0{plan.digits}d}": c for c in plan.chunks}
    try:
        while True:
            finished = proc.poll() is not None
            for fields in read_joblog(joblog):
                seq, host, runtime, code, command = fields
                chunk = chunk_of_command(command, by_name)
                if chunk is None or chunk.index in results:
                    continue
                if code != 0:
                    continue  # said below, once parallel has ended
                tries = max(1, tries_in_log(plan.log(chunk)))
                r = ChunkResult(runtime, host_name(host), tries, tries)
                problem = check_video(plan, chunk, plan.video(chunk))
                if problem:
                    raise RenderError(f"{plan.describe(chunk)}: {problem}; its log: {plan.log(chunk)}")
                write_accepted(plan, chunk, r)
                results[chunk.index] = r
                progress.line(chunk_done_line(plan, chunk, r))
            frames = sum(plan.chunks[i].count for i in results)
            frames += sum(
                min(frames_in_log(plan.log(c)), c.count) for c in plan.chunks if c.index not in results
            )
            progress.update(frames, len(results))
            if finished:
                break
            time.sleep(min(o.poll, 1) if len(results) < len(plan.chunks) else 0.2)
    except BaseException:
        # Parallel stops its jobs (on the remote hosts too) on SIGINT/SIGTERM.
        stop_group_parallel(proc)
        raise
    finally:
        out.close()
    if len(results) == len(plan.chunks):
        return
    failed = [f for f in read_joblog(joblog) if f[3] != 0]
    for _, host, _, code, command in failed:
        chunk = chunk_of_command(command, by_name)
        if chunk is not None:
            err = chunk_failed(plan, chunk, code, True)
            raise RenderError(f"{err} (last on {host_name(host)})")
    raise RenderError(
        f"GNU parallel ended (exit code {proc.returncode}) with {len(results)} of {len(plan.chunks)} chunks done; "
        f"its output: {os.path.join(plan.work_dir, 'parallel.log')}\n  "
        + last_lines(os.path.join(plan.work_dir, "parallel.log"))
    )


def stop_group_parallel(proc: subprocess.Popen):
    """GNU parallel ends its jobs (by its --termseq) on SIGTERM; SIGKILL for
    its group when it takes too long."""
    if proc.poll() is None:
        try:
            proc.send_signal(signal.SIGTERM)
            proc.wait(20)
        except subprocess.TimeoutExpired:
            pass
    stop_group(proc, signal.SIGKILL, 5)


def read_joblog(path: str) -> List[Tuple[int, str, float, int, str]]:
    """The finished jobs of a GNU parallel --joblog: sequence, host, run
    time, exit code (128 + signal for a killed job), command."""
    rows = []
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
    except OSError:
        return rows
    for line in lines[1:]:
        parts = line.split("\t", 8)
        if len(parts) < 9:
            continue
        try:
            code = int(parts[6])
            sig = int(parts[7])
            rows.append((int(parts[0]), parts[1], float(parts[3]), 128 + sig if sig else code, parts[8]))
        except ValueError:
            continue
    return rows


def chunk_of_command(command: str, by_name: Dict[str, Chunk]) -> Optional[Chunk]:
    m = re.search(r"chunk-(\d+)\.log", command)
    return by_name.get(m.group(1)) if m else None

# ---------------------------------------------------------------------------
# Engine: Slurm
# ---------------------------------------------------------------------------

CHUNK_SCRIPT = """\
#!/bin/bash
# {tool}: one try of a chunk of {output}, as a Slurm task (requeueable). Its
# chunk is $1, else its array index. It claims the next try number by making
# the try's folder, writes start there (node, job, restarts), renews
# heartbeat every {heartbeat} s while the program runs and writes end (exit
# code, seconds) last. Its video is a file of its own: the tool that
# submitted it checks it and gives it the chunk's name.
froms=({froms})
tos=({tos})
k=${{1:-${{SLURM_ARRAY_TASK_ID:?not a Slurm array task}}}}
if ! [[ "$k" =~ ^[0-9]+$ ]] || [ "$k" -ge {count} ]; then echo "no chunk $k" >&2; exit 2; fi
name=$(printf 'chunk-%0{digits}d' "$k")
cd {work_dir} || exit 1
host=${{SLURMD_NODENAME:-$(hostname -s)}}
host=${{host//[^A-Za-z0-9._-]/_}}
n=1
until mkdir "$name.try-$n" 2>/dev/null; do
  n=$((n + 1))
  [ "$n" -le 10000 ] || exit 1
done
try=$name.try-$n
if [ -n "${{SLURM_ARRAY_JOB_ID:-}}" ]; then job=${{SLURM_ARRAY_JOB_ID}}_${{SLURM_ARRAY_TASK_ID}}; else job=${{SLURM_JOB_ID:-none}}; fi
echo "$host $job ${{SLURM_RESTART_COUNT:-0}}" >"$try/start.tmp" && mv -f "$try/start.tmp" "$try/start"
echo "{tool}: chunk $k try $n on $host (Slurm job $job)"
(
  i=0
  while :; do
    echo "$i" >"$try/heartbeat.tmp" && mv -f "$try/heartbeat.tmp" "$try/heartbeat"
    i=$((i + 1))
    sleep {heartbeat}
  done
) </dev/null >/dev/null 2>&1 &
beat=$!
start=$(date +%s.%N)
LP_NUM_THREADS={threads} {show} -video "$try.$host{ext}" {args} </dev/null 2>&1
code=$?
kill "$beat" 2>/dev/null
wait "$beat" 2>/dev/null
end=$(date +%s.%N)
echo "$code $(awk -v a="$start" -v b="$end" 'BEGIN {{ printf "%.3f", b - a }}')" >"$try/end.tmp"
mv -f "$try/end.tmp" "$try/end"
exit "$code"
"""

# Slurm's job states: still to run or running (a requeued task comes back
# through PENDING), and ended.
SLURM_LIVE = ("PENDING", "RUNNING", "CONFIGURING", "COMPLETING", "REQUEUED", "REQUEUE_FED", "REQUEUE_HOLD",
              "RESIZING", "SUSPENDED", "STAGE_OUT", "SIGNALING")


def slurm_submit(args: List[str]) -> str:
    r = run_quiet(args, timeout=120)
    if r.returncode != 0:
        said = " / ".join(line.strip() for line in (r.stderr or r.stdout).splitlines() if line.strip())
        raise RenderError(f"sbatch failed (exit code {r.returncode}): {said}")
    job = r.stdout.strip().split(";")[0]
    if not re.fullmatch(r"\d+", job):
        raise RenderError(f"sbatch answered {r.stdout.strip()!r}, not a job id")
    return job


def slurm_states(jobs: List[str]) -> Optional[Dict[str, Tuple[str, str]]]:
    """The state and node of every task of JOBS that Slurm still lists
    ("123_4": ("RUNNING", "n1")); None when squeue cannot be asked."""
    r = run_quiet(["squeue", "-h", "-r", "-t", "all", "-o", "%i|%T|%N", "-j", ",".join(jobs)], timeout=60)
    if r.returncode != 0:
        if "Invalid job id" in r.stderr:
            return {}
        return None
    states = {}
    for line in r.stdout.splitlines():
        parts = line.strip().split("|")
        if len(parts) == 3:
            states[parts[0]] = (parts[1], parts[2])
    return states


def slurm_nodes() -> Dict[str, str]:
    """Every node's state as sinfo gives it ("idle", "down*", ...; a "*"
    means it does not respond); empty when sinfo cannot be asked."""
    r = run_quiet(["sinfo", "-h", "-N", "-o", "%N|%T"], timeout=60)
    nodes = {}
    if r.returncode == 0:
        for line in r.stdout.splitlines():
            name, _, state = line.strip().partition("|")
            if name:
                nodes[name] = state.lower()
    return nodes


def slurm_node_cpus(partition: Optional[str]) -> List[int]:
    """The CPUs of each node (of PARTITION, else of every partition) as sinfo
    gives them; empty when sinfo cannot be asked."""
    args = ["sinfo", "-h", "-N", "-o", "%c"] + ([f"--partition={partition}"] if partition else [])
    r = run_quiet(args, timeout=60)
    cpus = []
    if r.returncode == 0:
        for line in r.stdout.split():
            digits = line.rstrip("+")
            if digits.isdigit():
                cpus.append(int(digits))
    return cpus


def fit_cpus_per_task(o: Options):
    """A task that asks for more CPUs than any node has stays pending for
    ever (PartitionConfig): the default is brought down to the largest node,
    and a --cpus-per-task no node can give is refused."""
    cpus = slurm_node_cpus(o.partition)
    if not cpus or o.cpus_per_task <= max(cpus):
        return
    if "cpus-per-task" in o.given:
        raise RenderError(f"--cpus-per-task {o.cpus_per_task}: the largest node of the cluster has "
                          f"{max(cpus)} CPU{'s' if max(cpus) != 1 else ''}")
    o.cpus_per_task = max(cpus)


def node_lost(state: Optional[str]) -> bool:
    return bool(state) and (state.startswith("down") or state.endswith("*") or "not_responding" in state
                            or state.startswith("fail"))


def slurm_cancel(jobs: List[str]):
    if jobs:
        run_quiet(["scancel"] + jobs, timeout=60)


@dataclass
class SlurmTry:
    n: int
    host: str
    job: str
    restarts: int
    seen: float  # when the tool first saw it (its clock)
    beat: str = ""
    beat_at: float = 0.0
    done: bool = False  # ended, accepted, given up or replaced


@dataclass
class SlurmChunk:
    jobs: List[str] = field(default_factory=list)  # its tasks, "123_4" or "130"
    first_submit: float = 0.0
    tries: Dict[int, SlurmTry] = field(default_factory=dict)
    failures: int = 0
    reruns: int = 0
    requeues: int = 0
    lost: List[str] = field(default_factory=list)
    running_since: Dict[str, float] = field(default_factory=dict)  # a task seen running, no try written yet
    gone_since: Dict[str, float] = field(default_factory=dict)  # a task ended, its try's end not seen yet


class SlurmRun:
    """The tasks of one render and what the tool knows of them. Each poll
    reads squeue, sinfo and the tries' files; a try that ends well is
    accepted, one that fails is run again once, one whose node is lost (the
    node DOWN or not responding, or its heartbeat stale for longer than
    --heartbeat-limit) is cancelled and run again as a new task on another
    node (--exclude), at most --reruns times."""

    ENDED_GRACE = 10.0  # a task's files may show up on a shared folder a little after it ends

    def __init__(self, plan: Plan, o: Options, progress: Progress, submitted: List[str],
                 results: Dict[int, ChunkResult]):
        self.plan, self.o, self.progress, self.submitted, self.results = plan, o, progress, submitted, results
        self.chunks: Dict[int, SlurmChunk] = {c.index: SlurmChunk() for c in plan.chunks if c.index not in results}
        self.lost_nodes: List[str] = []
        self.script = os.path.join(plan.work_dir, "chunk.sh")
        self.unknown_since: Optional[float] = None

    # -- submitting ------------------------------------------------------------

    def write_script(self):
        plan = self.plan
        proto = Chunk(0, 0, 0, 0, 0)
        args = plan.show_args(proto, "VIDEO")[2:]
        words = [shlex.quote(a) for a in args]
        words[args.index("-from") + 1] = '"${froms[$k]}"'
        words[args.index("-to") + 1] = '"${tos[$k]}"'
        with open(self.script, "w", encoding="utf-8") as f:
            f.write(CHUNK_SCRIPT.format(
                tool=PROGRAM, output=plan.output, heartbeat=HEARTBEAT_S,
                froms=" ".join(str(c.from_ms) for c in plan.chunks),
                tos=" ".join(str(c.to_ms) for c in plan.chunks),
                count=len(plan.chunks), digits=plan.digits, work_dir=shlex.quote(plan.work_dir),
                threads=self.o.cpus_per_task, show=shlex.quote(plan.program), ext=plan.chunk_ext,
                args=" ".join(words)))
        os.chmod(self.script, 0o755)

    def common(self) -> List[str]:
        o = self.o
        args = ["sbatch", "--parsable", f"--chdir={self.plan.work_dir}", "--requeue",
                f"--cpus-per-task={o.cpus_per_task}", f"--job-name={PROGRAM}", "--open-mode=append"]
        if o.partition:
            args.append(f"--partition={o.partition}")
        if o.account:
            args.append(f"--account={o.account}")
        return args + o.sbatch_args

    def submit_all(self):
        plan = self.plan
        self.write_script()
        todo = sorted(self.chunks)
        array = slurm_submit(self.common() + [
            "--array=" + ",".join(str(i) for i in todo),
            f"--output={plan.work_dir}/chunk-%{plan.digits}a.log",
            self.script,
        ])
        self.submitted.append(array)
        now = time.monotonic()
        for i in todo:
            self.chunks[i].jobs.append(f"{array}_{i}")
            self.chunks[i].first_submit = now
        cpus = self.o.cpus_per_task
        self.progress.line(f"submitted: array job {array} ({len(todo)} chunk{'s' if len(todo) != 1 else ''}, "
                           f"{cpus} CPU{'s' if cpus != 1 else ''} each)")

    def submit_one(self, chunk: Chunk, why: str):
        """A new task for CHUNK, kept off the nodes lost so far."""
        plan = self.plan
        base = self.common() + [f"--output={plan.log(chunk)}"]
        exclude = [f"--exclude={','.join(self.lost_nodes)}"] if self.lost_nodes else []
        try:
            job = slurm_submit(base + exclude + [self.script, str(chunk.index)])
        except RenderError:
            if not exclude:
                raise
            job = slurm_submit(base + [self.script, str(chunk.index)])  # no other node fits it
            exclude = []
        self.submitted.append(job)
        self.chunks[chunk.index].jobs.append(job)
        where = f", not on {', '.join(self.lost_nodes)}" if exclude else ""
        self.progress.line(f"{plan.describe(chunk)}: {why}: job {job}{where}")

    def cancel(self, jobs: List[str]):
        slurm_cancel([j for j in jobs])

    # -- watching --------------------------------------------------------------

    def read_tries(self, chunk: Chunk, sc: SlurmChunk, now: float):
        """The tries of CHUNK made by this run's tasks."""
        n = 1
        while True:
            d = self.plan.try_dir(chunk, n)
            if not os.path.isdir(d):
                if not os.path.exists(self.plan.try_dir(chunk, n + 1)):
                    return
                n += 1
                continue
            if n not in sc.tries:
                try:
                    with open(os.path.join(d, "start"), encoding="utf-8") as f:
                        parts = f.read().split()
                    host, job, restarts = safe_host(parts[0]), parts[1], int(parts[2])
                except (OSError, IndexError, ValueError):
                    host = job = ""
                    restarts = 0
                if job in sc.jobs:
                    sc.tries[n] = SlurmTry(n, host, job, restarts, now, beat_at=now)
                    sc.running_since.pop(job, None)
            n += 1

    def heartbeat(self, chunk: Chunk, t: SlurmTry, now: float) -> float:
        """Seconds since CHUNK's try T last renewed its heartbeat, on the
        tool's own clock (the file's content, not its time: no clock of a
        node is trusted)."""
        try:
            with open(os.path.join(self.plan.try_dir(chunk, t.n), "heartbeat"), encoding="utf-8") as f:
                beat = f.read().strip()
        except OSError:
            beat = ""
        if beat != t.beat:
            t.beat, t.beat_at = beat, now
        return now - t.beat_at

    def try_end(self, chunk: Chunk, t: SlurmTry) -> Optional[Tuple[int, float]]:
        try:
            with open(os.path.join(self.plan.try_dir(chunk, t.n), "end"), encoding="utf-8") as f:
                parts = f.read().split()
            return int(parts[0]), float(parts[1])
        except (OSError, IndexError, ValueError):
            return None

    def result(self, sc: SlurmChunk, t: SlurmTry, seconds: float) -> ChunkResult:
        return ChunkResult(seconds, t.host, len(sc.tries), t.n, sc.requeues, sc.reruns,
                           max(0.0, t.seen - sc.first_submit), lost=list(sc.lost))

    def live(self, sc: SlurmChunk) -> List[SlurmTry]:
        return [t for t in sc.tries.values() if not t.done]

    def failed(self, chunk: Chunk, sc: SlurmChunk, code: Optional[int], what: str):
        """A try that ended badly: run once more, unless the program refused
        its switches or it was the second failure."""
        sc.failures += 1
        if code == SHOW_USAGE_EXIT:
            raise chunk_failed(self.plan, chunk, code, False)
        if sc.failures >= FAILED_TRIES:
            raise chunk_failed(self.plan, chunk, code, True)
        self.submit_one(chunk, f"{what}, trying again; its log: {self.plan.log(chunk)}")

    def lost(self, chunk: Chunk, sc: SlurmChunk, node: str, why: str, job: str, over: List[str]):
        self.cancel([job])
        if node and node not in sc.lost:
            sc.lost.append(node)
        if node and node not in self.lost_nodes:
            self.lost_nodes.append(node)
        if sc.reruns >= self.o.reruns:
            self.progress.line(f"{self.plan.describe(chunk)}: node {node or '?'} lost ({why}); "
                               f"it has been run again {sc.reruns} time{'s' if sc.reruns != 1 else ''} already")
            over.append(self.plan.describe(chunk))
            return
        sc.reruns += 1
        self.submit_one(chunk, f"node {node or '?'} lost ({why}); running it again "
                               f"(rerun {sc.reruns} of at most {self.o.reruns})")

    def poll(self, final: bool = False) -> bool:
        """One look at everything; True when every chunk is accepted. FINAL:
        only take in the tries that ended well (the run is being stopped)."""
        plan, now = self.plan, time.monotonic()
        jobs = sorted({j.split("_")[0] for sc in self.chunks.values() for j in sc.jobs})
        states = slurm_states(jobs) if jobs and not final else {}
        nodes = slurm_nodes() if not final else {}
        if states is None:
            self.unknown_since = self.unknown_since or now
            if now - self.unknown_since > 600:
                raise RenderError("squeue has not answered for 10 minutes")
            states = {}
            known = False
        else:
            self.unknown_since = None
            known = True
        over: List[str] = []
        for c in plan.chunks:
            sc = self.chunks.get(c.index)
            if sc is None or c.index in self.results:
                continue
            self.read_tries(c, sc, now)
            for t in sorted(self.live(sc), key=lambda t: t.n):
                end = self.try_end(c, t)
                if end is not None:
                    code, seconds = end
                    t.done = True
                    video = plan.try_video(c, t.n, t.host)
                    if code == 0:
                        r = self.result(sc, t, seconds)
                        problem = accept(plan, c, video, r)
                        if problem is None:
                            self.results[c.index] = r
                            self.progress.line(chunk_done_line(plan, c, r))
                            # Another try still running is not needed now.
                            self.cancel([j for j in sc.jobs if j != t.job and self.is_live(states.get(j))])
                            break
                        if c.index in self.results or final:
                            continue
                        self.failed(c, sc, 1, f"try {t.n} on {t.host} made a video that does not check out "
                                              f"({problem})")
                    elif not final:
                        self.failed(c, sc, code, f"try {t.n} on {t.host} failed (exit code {code})")
                    if os.path.exists(video):
                        os.remove(video)
                    continue
                if final:
                    continue
                state, _ = states.get(t.job, ("", ""))
                newer = any(u.job == t.job and u.restarts > t.restarts for u in sc.tries.values())
                # (States are read before the tries: a try first seen in this
                # look may have started after squeue answered.)
                requeued = state in ("PENDING", "REQUEUED", "REQUEUE_HOLD", "REQUEUE_FED") and t.seen < now
                if newer or (requeued and known):
                    # Slurm runs the task again by itself: this try is over.
                    t.done = True
                    sc.requeues += 1
                    self.progress.line(f"{plan.describe(c)}: Slurm requeued its task {t.job} (try {t.n} on "
                                       f"{t.host} is given up)")
                    continue
                stale = self.heartbeat(c, t, now)
                if state == "SUSPENDED":
                    t.beat_at = now  # a suspended task renews nothing, and is not lost
                    stale = 0.0
                if node_lost(nodes.get(t.host)):
                    t.done = True
                    self.lost(c, sc, t.host, f"Slurm: {nodes[t.host]}", t.job, over)
                elif stale > self.o.heartbeat_limit:
                    t.done = True
                    self.lost(c, sc, t.host, f"no heartbeat for {stale:.0f} s", t.job, over)
                elif known and not self.is_live(state):
                    ended = sc.gone_since.setdefault(t.job, now)
                    if now - ended > self.ENDED_GRACE:
                        t.done = True
                        if state == "NODE_FAIL":
                            self.lost(c, sc, t.host, "Slurm: NODE_FAIL", t.job, over)
                        else:
                            self.failed(c, sc, None, f"try {t.n} on {t.host} ended without a result "
                                                     f"(Slurm: {state or 'gone'})")
            if final or c.index in self.results:
                continue
            # Tasks that run but have written no try yet, and tasks that ended
            # without one.
            with_try = {t.job for t in sc.tries.values()}
            for job in list(sc.jobs):
                if job in with_try or not known:
                    continue
                state, node = states.get(job, ("", ""))
                if self.is_live(state):
                    if state == "RUNNING":
                        since = sc.running_since.setdefault(job, now)
                        if node_lost(nodes.get(node)):
                            sc.running_since.pop(job, None)
                            sc.jobs.remove(job)
                            self.lost(c, sc, node, f"Slurm: {nodes[node]}", job, over)
                        elif now - since > self.o.heartbeat_limit:
                            sc.running_since.pop(job, None)
                            sc.jobs.remove(job)
                            self.lost(c, sc, node, f"its task wrote nothing for {now - since:.0f} s", job, over)
                    elif not self.is_live(state):
                        ended = sc.gone_since.setdefault(job, now)
                        if now - ended > self.ENDED_GRACE:
                            sc.jobs.remove(job)
                            if state == "NODE_FAIL":
                                self.lost(c, sc, node, "Slurm: NODE_FAIL", job, over)
                            else:
                                self.failed(c, sc, None, f"its task {job} ended without a try "
                                                         f"(Slurm: {state or 'gone'})")
        if over:
            raise RenderError(
                f"{' and '.join(over)} lost {'its node' if len(over) == 1 else 'their nodes'} more than "
                f"--reruns {self.o.reruns} time{'s' if self.o.reruns != 1 else ''}; lost nodes: "
                f"{', '.join(self.lost_nodes) or '?'}")
        return all(c.index in self.results for c in plan.chunks)

    @staticmethod
    def is_live(state: Optional) -> bool:
        if isinstance(state, tuple):
            state = state[0]
        return bool(state) and state.split()[0] in SLURM_LIVE

    def leftover_jobs(self) -> List[str]:
        return [j for sc in self.chunks.values() for j in sc.jobs]


def run_slurm(plan: Plan, o: Options, progress: Progress, submitted: List[str], results: Dict[int, ChunkResult]):
    """Submits the chunks missing from RESULTS as a Slurm array job and
    watches them until every one is accepted (filling RESULTS); the join
    then runs here, whatever state Slurm keeps the tasks in."""
    run = SlurmRun(plan, o, progress, submitted, results)
    if not run.chunks:
        return
    run.submit_all()
    try:
        while True:
            done = run.poll()
            frames = sum(plan.chunks[i].count for i in results)
            frames += sum(min(frames_in_log(plan.log(c)), c.count) for c in plan.chunks if c.index not in results)
            progress.update(frames, len(results))
            if done:
                break
            time.sleep(o.poll)
    except (KeyboardInterrupt, Cancelled):
        run.poll(final=True)  # what ended well before the Ctrl+C is kept and said
        raise
    # Tasks left (a duplicate still running, one stuck in COMPLETING) are not
    # waited for.
    slurm_cancel(run.leftover_jobs())

# ---------------------------------------------------------------------------
# The join
# ---------------------------------------------------------------------------


def ffprobe_json(path: str, *what: str) -> dict:
    """What ffprobe says of PATH (the switches WHAT), as JSON."""
    r = run_quiet(["ffprobe", "-v", "error", *what, "-of", "json", "file:" + path], timeout=600)
    if r.returncode != 0:
        raise RenderError(f"ffprobe cannot read {path}: {r.stderr.strip()}")
    return json.loads(r.stdout)


def ffprobe_streams(path: str) -> dict:
    """Streams (with their packet count and a hash of their extradata) and
    format of PATH."""
    entries = (
        "stream=index,codec_type,codec_name,profile,level,width,height,pix_fmt,time_base,r_frame_rate,"
        "nb_read_packets,extradata_hash,sample_rate,channels:format=duration"
    )
    return ffprobe_json(path, "-count_packets", "-show_data_hash", "md5", "-show_chapters", "-show_entries", entries)


def probe_file(path: str) -> Tuple[dict, Dict[str, float]]:
    """ffprobe_streams of PATH and the ends of its streams (packet_ends), in
    one reading of it."""
    entries = (
        "stream=index,codec_type,codec_name,profile,level,width,height,pix_fmt,time_base,r_frame_rate,"
        "nb_read_packets,extradata_hash,sample_rate,channels:format=duration:packet=stream_index,pts_time,"
        "duration_time"
    )
    data = ffprobe_json(path, "-count_packets", "-show_data_hash", "md5", "-show_entries", entries)
    return data, packet_ends(data)


def packet_ends(data: dict) -> Dict[str, float]:
    """The end of the video and of the sound stream in ffprobe's DATA (its
    streams and packets) in seconds: the latest packet time plus its
    duration."""
    kinds = {s["index"]: s["codec_type"] for s in data.get("streams", [])}
    ends: Dict[str, float] = {}
    for p in data.get("packets", []):
        try:
            end = float(p["pts_time"]) + float(p.get("duration_time", 0) or 0)
        except (KeyError, ValueError):
            continue
        kind = kinds.get(p.get("stream_index"))
        if kind:
            ends[kind] = max(ends.get(kind, 0.0), end)
    return ends


def video_stream(info: dict) -> Optional[dict]:
    for s in info.get("streams", []):
        if s.get("codec_type") == "video":
            return s
    return None


def check_chunks(plan: Plan) -> List[dict]:
    """Every chunk is there with its frames, and with the first one's codec,
    profile and level, size, pixel format, time base and rate and encoder
    set-up (the parameter sets in its extradata), so that they join by
    stream copy."""
    first = None
    for c in plan.chunks:
        path = plan.video(c)
        if not os.path.isfile(path):
            raise RenderError(f"{plan.describe(c)}: {path} is missing; its log: {plan.log(c)}")
    # ffprobe reads the chunks side by side (they are many, and each is read
    # to its end).
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, processors())) as pool:
        infos = list(pool.map(lambda c: ffprobe_streams(plan.video(c)), plan.chunks))
    for c, info in zip(plan.chunks, infos):
        path = plan.video(c)
        v = video_stream(info)
        if v is None:
            raise RenderError(f"{plan.describe(c)}: {path} has no video stream")
        frames = int(v.get("nb_read_packets", -1))
        if frames != c.count:
            raise RenderError(f"{plan.describe(c)}: {path} has {frames} frames, not {c.count}; its log: {plan.log(c)}")
        key = {
            k: v.get(k)
            for k in ("codec_name", "profile", "level", "width", "height", "pix_fmt", "time_base", "r_frame_rate",
                      "extradata_hash")
        }
        if first is None:
            first = key
        elif key != first:
            raise RenderError(f"{plan.describe(c)}: {path} is {key}, the first chunk {first}: they cannot be joined")
    return infos


def check_output(plan: Plan, path: str) -> dict:
    """The joined file: the frames of the range, a video as long as they are
    and a sound stream of the same length (within a frame)."""
    info, ends = probe_file(path)
    kinds = [s.get("codec_type") for s in info.get("streams", [])]
    if kinds.count("video") != 1 or kinds.count("audio") != 1:
        raise RenderError(f"the joined file has the streams {kinds}, not one video and one sound stream")
    v = video_stream(info)
    frames = int(v.get("nb_read_packets", -1))
    if frames != plan.frames:
        raise RenderError(f"the joined file has {frames} frames, not {plan.frames}")
    frame = 1.0 / plan.fps
    video_end = ends.get("video", 0.0)
    audio_end = ends.get("audio", 0.0)
    if abs(video_end - plan.frames / plan.fps) > frame / 2:
        raise RenderError(f"the joined video lasts {video_end:.3f} s, not {plan.frames / plan.fps:.3f} s")
    if abs(audio_end - video_end) > frame:
        raise RenderError(f"the joined sound lasts {audio_end:.3f} s, the video {video_end:.3f} s")
    audio = next(s for s in info["streams"] if s.get("codec_type") == "audio")
    return {
        "frames": frames,
        "width": v.get("width"),
        "height": v.get("height"),
        "video_codec": v.get("codec_name"),
        "audio_codec": audio.get("codec_name"),
        "video_s": round(video_end, 6),
        "audio_s": round(audio_end, 6),
    }


def joined_chapters(plan: Plan, infos: List[dict]) -> List[Tuple[str, int, int]]:
    """The chapters of the chunks (the show's parts each touches) on the
    joined file's frames: (title, first frame, end frame), a part that goes
    on into the next chunk one chapter."""
    chapters: List[Tuple[str, int, int]] = []
    for c, info in zip(plan.chunks, infos):
        for ch in info.get("chapters", []):
            try:
                title = str(ch.get("tags", {}).get("title", ""))
                start = c.first + round(float(ch["start_time"]) * plan.fps)
                end = c.first + round(float(ch["end_time"]) * plan.fps)
            except (KeyError, ValueError):
                continue
            if chapters and chapters[-1][0] == title and chapters[-1][2] == start:
                chapters[-1] = (title, chapters[-1][1], end)
            else:
                chapters.append((title, start, end))
    return chapters


def ffmetadata(chapters: List[Tuple[str, int, int]], fps: int) -> str:
    """CHAPTERS as an FFMETADATA1 text, in frames."""
    text = ";FFMETADATA1\n"
    for title, start, end in chapters:
        title = re.sub(r"([=;#\\\n])", r"\\\1", title)
        text += f"[CHAPTER]\nTIMEBASE=1/{fps}\nSTART={start}\nEND={end}\ntitle={title}\n"
    return text


def resampler() -> str:
    """ffmpeg's resampling of the song to the 48 kHz of video, as the show's
    -video does it: soxr where ffmpeg has it."""
    r = run_quiet(["ffmpeg", "-hide_banner", "-version"], timeout=60)
    if "--enable-libsoxr" in r.stdout:
        return "aresample=resampler=soxr:precision=28:osr=48000"
    return "aresample=filter_size=64:cutoff=0.98:osr=48000"


def concat_line(path: str) -> str:
    # The concat demuxer's quoting: inside '...', a ' is written '\''.
    return "file '" + path.replace("'", "'\\''") + "'\n"


class Sound:
    """The program writing the sound of the whole range (-music) into the
    work folder, started at once: it runs while the chunks render, and the
    join waits for it."""

    def __init__(self, plan: Plan):
        self.path = os.path.join(plan.work_dir, "sound.wav")
        self.proc = start_group([plan.program, "-music", self.path, "-from", str(plan.from_ms), "-to",
                                 str(plan.to_ms)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        self.done = False

    def wait(self):
        if self.done:
            return
        try:
            out, _ = self.proc.communicate(timeout=3600)
        except BaseException:
            self.stop()
            raise
        if self.proc.returncode != 0 or not os.path.isfile(self.path):
            said = out.decode(errors="replace").strip()
            raise RenderError(f"{THE_PROGRAM} could not write the sound of the range: {said}")
        self.done = True

    def stop(self):
        stop_group(self.proc)


def join(plan: Plan, sound: Optional[Sound] = None) -> dict:
    """Joins the chunks by stream copy, adds the sound of the whole range,
    checks the result and gives it the output's name. Returns the figures."""
    need_programs(["ffmpeg", "ffprobe"], "the join needs ffmpeg and ffprobe")
    t0 = time.monotonic()
    infos = check_chunks(plan)
    d = plan.work_dir
    with open(os.path.join(d, "concat.txt"), "w", encoding="utf-8") as f:
        for c in plan.chunks:
            f.write(concat_line(plan.video(c)))
    chapters = joined_chapters(plan, infos)
    meta = os.path.join(d, "chapters.txt")
    with open(meta, "w", encoding="utf-8") as f:
        f.write(ffmetadata(chapters, plan.fps))
    # The sound of the whole range, written once by the program from its song
    # (the same samples a single -video run muxes): encoded once, no priming
    # samples at the joins.
    wav = os.path.join(d, "sound.wav")
    t_sound = time.monotonic()
    if sound is None:
        sound = Sound(plan)
    sound.wait()
    sound_s = time.monotonic() - t_sound
    mp4 = plan.output.lower().endswith(".mp4")
    out_dir, out_name = os.path.split(plan.output)
    fd, temp = tempfile.mkstemp(prefix="." + out_name + ".", suffix=".part", dir=out_dir)
    os.close(fd)
    try:
        # The chunks' video as it is, the sound encoded once.
        # The chapters from the chunks; the sound resampled once to 48 kHz.
        args = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0",
                "-i", "file:" + os.path.join(d, "concat.txt"), "-i", "file:" + wav]
        if chapters:
            args += ["-f", "ffmetadata", "-i", "file:" + meta, "-map_chapters", "2"]
        args += ["-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-ar", "48000", "-ac", "2"]
        if mp4:
            args += ["-af", resampler(), "-c:a", "aac", "-profile:a", "aac_low", "-b:a", f"{plan.audio_kbps}k",
                     "-movflags", "+faststart", "-f", "mp4"]
        else:
            args += ["-af", resampler() + ":osf=s32", "-c:a", "flac", "-f", "matroska"]
        args.append("file:" + temp)
        r = run_quiet(args, timeout=24 * 3600)
        if r.returncode != 0:
            raise RenderError(f"ffmpeg could not join the chunks: {r.stderr.strip()}")
        figures = check_output(plan, temp)
        os.chmod(temp, 0o666 & ~current_umask())
        os.replace(temp, plan.output)
    finally:
        if os.path.exists(temp):
            os.remove(temp)
    figures["chapters"] = len(chapters)
    figures["join_s"] = round(time.monotonic() - t0, 3)
    figures["sound_s"] = round(sound_s, 3)
    return figures


def current_umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def join_job(work_dir: str) -> int:
    """--join DIR: joins the accepted chunks of the work folder DIR."""
    plan = Plan.load(os.path.abspath(work_dir))
    missing = [c for c in plan.chunks if not os.path.exists(plan.accepted(c))]
    if missing:
        more = f" and {len(missing) - 1} more" if len(missing) > 1 else ""
        raise RenderError(f"{plan.describe(missing[0])}{more} not accepted yet (--resume {plan.work_dir} "
                          "renders what is missing)")
    figures = join(plan)
    say(output_line(plan, figures, figures["join_s"]))
    return 0


# ---------------------------------------------------------------------------
# The whole run
# ---------------------------------------------------------------------------


def output_line(plan: Plan, figures: dict, wall: float) -> str:
    return (
        f"{plan.output}: {figures['frames']} frames, {figures['width']} x {figures['height']}, "
        f"{figures['video_codec']} {figures['video_s']:.3f} s, {figures['audio_codec']} {figures['audio_s']:.3f} s; "
        f"{wall:.1f} s in all"
    )


def chunk_summary(plan: Plan, c: Chunk, r: ChunkResult) -> str:
    """One chunk's line of the summary: the try and host whose file was
    used, its tries, requeues, reruns and wait."""
    if r.kept:
        return f"  {plan.describe(c)}: kept from the earlier run (try {r.try_n} on {r.host or '?'}, {r.seconds:.1f} s)"
    parts = [f"try {r.try_n} on {r.host or 'this machine'}", f"{r.seconds:.1f} s",
             f"{r.tries} tr{'ies' if r.tries != 1 else 'y'}"]
    if r.requeues:
        parts.append(f"{r.requeues} requeue{'s' if r.requeues != 1 else ''} by Slurm")
    if r.reruns:
        parts.append(f"{r.reruns} rerun{'s' if r.reruns != 1 else ''} (lost: {', '.join(r.lost)})")
    if r.wait >= 0.05:
        parts.append(f"waited {r.wait:.1f} s")
    return f"  {plan.describe(c)}: " + ", ".join(parts)


def report(plan: Plan, results: Dict[int, ChunkResult], figures: dict, wall: float, chunks_wall: float):
    say("summary:")
    for c in plan.chunks:
        if c.index in results:
            say(chunk_summary(plan, c, results[c.index]))
    made = [r for r in results.values() if not r.kept]
    times = [r.seconds for r in made]
    extra = []
    reruns = sum(r.reruns for r in made)
    requeues = sum(r.requeues for r in made)
    if reruns:
        extra.append(f"{reruns} rerun{'s' if reruns != 1 else ''}")
    if requeues:
        extra.append(f"{requeues} requeue{'s' if requeues != 1 else ''}")
    waits = [r.wait for r in made]
    if waits and max(waits) >= 0.05:
        extra.append(f"waits up to {max(waits):.1f} s")
    kept = len(results) - len(made)
    if kept:
        extra.append(f"{kept} kept")
    tail = "; " + ", ".join(extra) if extra else ""
    say(
        f"chunks: {len(plan.chunks)} in {chunks_wall:.1f} s (each {min(times):.1f} to {max(times):.1f} s, "
        f"together {sum(times):.1f} s{tail})"
        if times
        else f"chunks: {len(plan.chunks)} in {chunks_wall:.1f} s{tail}"
    )
    if kept:
        saved = sum(r.seconds for r in results.values() if r.kept)
        say(f"resumed: {kept} chunk{'s' if kept != 1 else ''} kept, {saved:.1f} s of chunk time saved")
    say(f"join: {figures['join_s']:.1f} s (of it waiting for the sound {figures['sound_s']:.1f} s)")
    say(output_line(plan, figures, wall))


def engine_text(o: Options, plan: Plan, jobs: int, threads: int) -> str:
    if o.engine == "local":
        return f"engine local ({jobs} at a time, {threads} thread{'s' if threads != 1 else ''} each)"
    if o.engine == "slurm":
        return f"engine slurm ({o.cpus_per_task} CPU{'s' if o.cpus_per_task != 1 else ''} a task)"
    return f"engine parallel ({', '.join(host_name(h) for h in parallel_hosts(o.sshlogins))})"


def render(o: Options) -> int:
    # Everything that can be known before a job starts is checked first; a
    # refusal leaves nothing behind.
    if o.resume:
        work_dir = os.path.abspath(o.resume)
        if not os.path.isdir(work_dir):
            raise RenderError(f"--resume {work_dir}: no such folder")
        program = Plan.load(work_dir).program
        if not os.access(program, os.X_OK):
            raise RenderError(f"--resume {work_dir}: its program {program} is gone")
    else:
        output = os.path.abspath(o.output)
        if not os.path.isdir(os.path.dirname(output)):
            raise RenderError(f"the output's folder {os.path.dirname(output)} does not exist")
        if os.path.isdir(output):
            raise RenderError(f"{output} is a folder")
        program = find_program(o.program)
    need_programs(["ffmpeg", "ffprobe"], "the chunks and the join need ffmpeg and ffprobe")
    if o.engine == "parallel":
        need_programs(["parallel"], "the parallel engine needs GNU parallel")
        # GNU parallel runs its commands, here and on the hosts, with $SHELL;
        # without one (cron, env -i, some CI runners) the hosts' jobs run
        # nothing at all.
        if not os.environ.get("SHELL"):
            os.environ["SHELL"] = shutil.which("bash") or "/bin/sh"
    if o.engine == "slurm":
        need_programs(["sbatch", "squeue", "scancel", "sinfo"], "the slurm engine needs Slurm's client commands")
        fit_cpus_per_task(o)
    version = program_version(program)
    accepted = check_versions(program, version, o.sshlogins, o.accept_mismatch) if o.engine == "parallel" else []
    t0 = time.monotonic()
    plan, resumed = make_plan(o, program, version)
    plan.save()
    results: Dict[int, ChunkResult] = kept_chunks(plan) if resumed else {}
    jobs = min(o.jobs or default_jobs(), len(plan.chunks))
    threads = o.threads or default_threads(jobs)
    say(f"{PROGRAM}: {len(plan.chunks)} chunk{'s' if len(plan.chunks) != 1 else ''} of {plan.frames} frames "
        f"({plan.from_ms}-{plan.to_ms} ms at {plan.fps} fps), {engine_text(o, plan, jobs, threads)}; "
        f"work folder {plan.work_dir}")
    if resumed:
        saved = sum(r.seconds for r in results.values())
        say(f"resumed: {len(results)} of {len(plan.chunks)} chunks kept (they took {saved:.1f} s), "
            f"{len(plan.chunks) - len(results)} to render")
    progress = Progress(plan.frames, len(plan.chunks),
                        done_frames=sum(plan.chunks[i].count for i in results))
    for p in accepted:
        progress.line("accepted: " + p)
    submitted: List[str] = []
    ok = False
    sound: Optional[Sound] = None
    try:
        sound = Sound(plan)
        if len(results) < len(plan.chunks):
            if o.engine == "slurm":
                run_slurm(plan, o, progress, submitted, results)
            elif o.engine == "local":
                run_local(plan, jobs, threads, progress, results)
            else:
                run_parallel(plan, o, progress, results)
        chunks_wall = time.monotonic() - t0
        progress.finish()
        figures = join(plan, sound)
        report(plan, results, figures, time.monotonic() - t0, chunks_wall)
        ok = True
        return 0
    except (KeyboardInterrupt, Cancelled):
        progress.finish()
        slurm_cancel(submitted)
        what = f"the Slurm jobs {', '.join(submitted)} cancelled" if submitted else "the chunks stopped"
        say(f"Cancelled: {what}; the work folder {plan.work_dir} is kept.")
        say(accepted_text(plan, results))
        return 130
    except (RenderError, OSError) as e:
        progress.finish()
        slurm_cancel(submitted)
        say(f"{PROGRAM}: {e}")
        if plan.remove_work_dir and not results and not any(os.path.exists(plan.log(c)) for c in plan.chunks):
            # Nothing ran: there is no log to keep.
            shutil.rmtree(plan.work_dir, ignore_errors=True)
            say(f"{PROGRAM}: {plan.output} was not written.")
        else:
            say(f"{PROGRAM}: the work folder {plan.work_dir} is kept; {plan.output} was not written.")
            if results:
                say(accepted_text(plan, results))
        return 1
    finally:
        if sound is not None:
            sound.stop()
        if ok and not plan.keep:
            if plan.remove_work_dir:
                shutil.rmtree(plan.work_dir, ignore_errors=True)
            else:
                remove_chunk_files(plan)


def accepted_text(plan: Plan, results: Dict[int, ChunkResult]) -> str:
    done = sorted(results)
    if not done:
        return f"No chunk was accepted; {PROGRAM} --resume {plan.work_dir} starts the render again."
    listed = ", ".join(str(i + 1) for i in done)
    return (f"{len(done)} of {len(plan.chunks)} chunks accepted ({listed}); "
            f"{PROGRAM} --resume {plan.work_dir} renders only the rest.")


# What a render puts in its work folder, besides the chunk-* files.
WORK_FILES = ("plan.json", "plan.json.tmp", "chunk.sh", "concat.txt", "chapters.txt", "sound.wav", "parallel.args",
              "parallel.joblog", "parallel.log")


def remove_chunk_files(plan: Plan):
    """In a work folder the user named, removes what this run put there."""
    for name in os.listdir(plan.work_dir):
        path = os.path.join(plan.work_dir, name)
        if name in WORK_FILES or re.fullmatch(r"chunk-\d+(\..*)?", name):
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
            elif os.path.exists(path):
                os.remove(path)


def on_terminate(signum, frame):
    raise Cancelled()


def main(argv: List[str]) -> int:
    try:
        o = parse_args(argv)
    except UsageError as e:
        say(str(e))
        return 2
    if o.help:
        print(USAGE)
        return 0
    signal.signal(signal.SIGTERM, on_terminate)
    try:
        if o.join_dir is not None:
            return join_job(o.join_dir)
        return render(o)
    except (RenderError, OSError) as e:
        say(f"{PROGRAM}: {e}")
        return 1
    except (KeyboardInterrupt, Cancelled):
        say("Cancelled.")
        return 130


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
