#!/usr/bin/python3
"""driftmarrow-render: a video of the show rendered as chunks on many
processes or machines, joined frame-exact.

The range [FROM, TO) of show time at FPS frames a second is cut into chunks
of whole frames. Each chunk is one run of the show's own export
(`driftmarrow -video CHUNK -from A -to B -noaudio`), on this machine
(engine "local"), on the hosts of GNU parallel ("parallel") or as the tasks
of a Slurm array job ("slurm"). The chunks are then joined by stream copy
(ffmpeg's concat demuxer), the sound of the whole range is written once by
the show (`-music`) and encoded once at the join, and the result is checked
with ffprobe before it takes the output's name.

Frame exactness: a run over [A, B) draws its frame j at A + floor(j x 1000 /
FPS). Frame i of the whole range is at FROM + floor(i x 1000 / FPS), so a
chunk that starts at frame b draws the whole run's frames when b x 1000 / FPS
is a whole number of ms: every chunk boundary is a multiple of
FPS / gcd(FPS, 1000) frames (3 frames at 60 fps, 1 at 25 fps).

Written in Python 3 (the standard library only): the tool starts, watches and
stops processes in groups of their own, parses ffprobe's JSON and does exact
integer arithmetic on frame numbers, which a shell script does poorly.
"""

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

PROGRAM = "driftmarrow-render"
# The show's length in ms and its frame size limits (the show checks them too;
# checked here so that a wrong value costs no job).
SHOW_END_MS = 185000
WIDTH_RANGE = (64, 32768)
HEIGHT_RANGE = (36, 32768)
FPS_RANGE = (1, 1000)
# A Slurm array holds at most 1001 tasks by default (MaxArraySize).
MAX_CHUNKS = 1000
MAX_JOBS = 1024
# The show's exit code for wrong switches (also a frame larger than the GL
# renderer allows): trying again cannot help.
SHOW_USAGE_EXIT = 2
# Memory a chunk's process takes at its peak (the paths, the frame, ffmpeg):
# the local engine's default runs no more at once than the memory holds.
CHUNK_MEMORY_BYTES = 1536 * 1024 * 1024


class UsageError(Exception):
    """A wrong switch or value: one line, exit code 2."""


class RenderError(Exception):
    """A failure while rendering or joining: one line (or a few), exit code 1."""


class Cancelled(Exception):
    """Ctrl+C or SIGTERM."""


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

# name: (kind, low, high, dest, what its value is). Kinds: "int", "str",
# "list" (may be given several times), "flag", "engine".
SWITCHES: Dict[str, tuple] = {
    "width": ("int", WIDTH_RANGE[0], WIDTH_RANGE[1], "width", "W"),
    "height": ("int", HEIGHT_RANGE[0], HEIGHT_RANGE[1], "height", "H"),
    "fps": ("int", FPS_RANGE[0], FPS_RANGE[1], "fps", "N"),
    "from": ("int", 0, SHOW_END_MS, "from_ms", "MS"),
    "to": ("int", 0, SHOW_END_MS, "to_ms", "MS"),
    "chunks": ("int", 1, MAX_CHUNKS, "chunks", "N"),
    "engine": ("engine", 0, 0, "engine", "local|parallel|slurm"),
    "jobs": ("int", 1, MAX_JOBS, "jobs", "N"),
    "lossless": ("flag", 0, 0, "lossless", ""),
    "profile": ("str", 0, 0, "profile", "NAME"),
    "crf": ("int", 1, 51, "crf", "N"),
    "preset": ("str", 0, 0, "preset", "NAME"),
    "sshlogin": ("list", 0, 0, "sshlogins", "LOGINS"),
    "accept-version-mismatch": ("flag", 0, 0, "accept_mismatch", ""),
    "shared-dir": ("str", 0, 0, "shared_dir", "DIR"),
    "partition": ("str", 0, 0, "partition", "NAME"),
    "account": ("str", 0, 0, "account", "NAME"),
    "sbatch": ("list", 0, 0, "sbatch_args", "ARG"),
    "work-dir": ("str", 0, 0, "work_dir", "DIR"),
    "keep": ("flag", 0, 0, "keep", ""),
    "driftmarrow": ("str", 0, 0, "program", "PATH"),
    "poll": ("int", 1, 3600, "poll", "S"),
    "join": ("str", 0, 0, "join_dir", "DIR"),
    "help": ("flag", 0, 0, "help", ""),
}

USAGE = """\
driftmarrow-render - render the show as chunks on many processes or machines, joined frame-exact
Usage: driftmarrow-render [switches] OUTPUT.mp4|OUTPUT.mkv
Switches (written with - or --; VALUE as the next argument or after =):
  -width W, -height H      the frame size (the show's; 1024 x 576 without them)
  -fps N                   frames per second of show time (1..1000, default 60)
  -from MS, -to MS         the range of show time [FROM, TO) (default 0 to 185000)
  --chunks N               cut the range into N chunks (1..1000; local: --jobs,
                           parallel: the number of hosts; slurm: needed)
  --engine local|parallel|slurm
                           local (default): N chunks at a time on this machine;
                           parallel: GNU parallel on the --sshlogin hosts;
                           slurm: an sbatch array job and a join job
  --jobs N                 local: chunks at a time (default: the processors, at
                           most one per 1.5 GB of available memory)
  --lossless               lossless chunks and output (FFV1 and FLAC; .mkv only)
  -profile NAME            the show's -video settings: web (default), upload,
                           master (see driftmarrow -help)
  -crf N, -preset NAME     libx264's quality (1..51) and speed, over the profile's
  --sshlogin LOGINS        parallel: hosts in GNU parallel's --sshlogin form
                           (":" is this machine); may be given several times
  --accept-version-mismatch
                           parallel: render even when `driftmarrow --version`
                           differs between this machine and a host
  --shared-dir DIR         parallel: DIR is the same folder on every host (no
                           copying back); slurm: the work folder (default: beside
                           OUTPUT, which must be shared with the nodes)
  --partition NAME, --account NAME
                           slurm: passed to sbatch
  --sbatch ARG             slurm: one more sbatch argument (--sbatch=--mem=4G)
  --work-dir DIR           where the chunks and their logs go (a new folder
                           beside OUTPUT by default; removed after a success)
  --keep                   keep the work folder after a success
  --driftmarrow PATH       the show (default: the one beside this tool, else PATH)
  --poll S                 parallel, slurm: seconds between looks at the jobs (2)
  --join DIR               join the chunks of the work folder DIR (what the
                           Slurm join job runs)
  --help                   this text
Exit codes: 0 done, 1 a failure (a chunk that failed twice, the join, the
check), 2 wrong switches, 130 cancelled (Ctrl+C: the jobs it started are
stopped)."""


@dataclass
class Options:
    output: str = ""
    width: Optional[int] = None
    height: Optional[int] = None
    fps: int = 60
    from_ms: int = 0
    to_ms: int = SHOW_END_MS
    chunks: Optional[int] = None
    engine: str = "local"
    jobs: Optional[int] = None
    lossless: bool = False
    profile: Optional[str] = None
    crf: Optional[int] = None
    preset: Optional[str] = None
    sshlogins: List[str] = field(default_factory=list)
    accept_mismatch: bool = False
    shared_dir: Optional[str] = None
    partition: Optional[str] = None
    account: Optional[str] = None
    sbatch_args: List[str] = field(default_factory=list)
    work_dir: Optional[str] = None
    keep: bool = False
    program: Optional[str] = None
    poll: int = 2
    join_dir: Optional[str] = None
    help: bool = False
    given: List[str] = field(default_factory=list)  # the switches given, by name


def parse_args(argv: List[str]) -> Options:
    """Reads the command line. UsageError with one line for anything wrong."""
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
        if name not in SWITCHES:
            raise UsageError(f"unknown switch {arg} (see --help)")
        kind, lo, hi, dest, what = SWITCHES[name]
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
    if o.to_ms <= o.from_ms:
        raise UsageError(
            "-to must be later than -from (see --help)"
            if "to" in o.given
            else "-from must be earlier than the end of the show (see --help)"
        )
    only = {
        "jobs": "local",
        "sshlogin": "parallel",
        "accept-version-mismatch": "parallel",
        "partition": "slurm",
        "account": "slurm",
        "sbatch": "slurm",
        "poll": None,
    }
    for name, engine in only.items():
        if name in o.given and engine is not None and o.engine != engine:
            raise UsageError(f"--{name} is for --engine {engine} (see --help)")
    if "poll" in o.given and o.engine == "local":
        raise UsageError("--poll is for --engine parallel or slurm (see --help)")
    if "shared-dir" in o.given and o.engine == "local":
        raise UsageError("--shared-dir is for --engine parallel or slurm (see --help)")
    if o.shared_dir and o.work_dir:
        raise UsageError("give --shared-dir or --work-dir, not both (see --help)")
    if o.engine == "parallel" and not o.sshlogins:
        raise UsageError('--engine parallel needs --sshlogin (":" is this machine) (see --help)')
    if o.engine == "slurm" and o.chunks is None:
        raise UsageError("--engine slurm needs --chunks N (see --help)")
    if o.chunks is not None:
        plan_chunks(o.from_ms, o.to_ms, o.fps, o.chunks)  # refuses more chunks than the range holds
    return o


# The show's own switches, written as it writes them.
SHOW_SWITCHES = ("width", "height", "fps", "from", "to", "profile", "crf", "preset")
PROFILES = ("web", "upload", "master")
X264_PRESETS = ("ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow",
                "placebo")


def check_encoder(o: Options):
    """The encoder's switches as the show takes them (it says the same)."""
    if o.profile is not None and o.profile not in PROFILES:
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


def default_jobs() -> int:
    """The processors of this machine, but no more chunks at once than the
    available memory holds (at least one)."""
    jobs = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    try:
        with open("/proc/meminfo", encoding="ascii") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    available = int(line.split()[1]) * 1024
                    jobs = min(jobs, max(1, available // CHUNK_MEMORY_BYTES))
    except (OSError, ValueError):
        pass
    return max(1, jobs)


# ---------------------------------------------------------------------------
# Output: progress lines, the bar, the report
# ---------------------------------------------------------------------------


class Progress:
    """One line per finished chunk on standard error; when standard error is
    a terminal also a bar of the frames done, redrawn in place."""

    def __init__(self, total_frames: int, chunks: int, stream=None):
        self.stream = stream or sys.stderr
        self.tty = self.stream.isatty()
        self.total = max(1, total_frames)
        self.chunks = chunks
        self.start = time.monotonic()
        self.bar_shown = False
        self.last_bar = ""
        self.done_chunks = 0
        self.frames = 0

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
        self.frames = min(frames, self.total)
        self.done_chunks = done_chunks
        self.bar()

    def bar(self):
        if not self.tty:
            return
        width = 30
        filled = width * self.frames // self.total
        elapsed = int(time.monotonic() - self.start)
        text = (
            f"[{'#' * filled}{'.' * (width - filled)}] {100 * self.frames // self.total:3d}% "
            f"{self.frames}/{self.total} frames, {self.done_chunks}/{self.chunks} chunks, "
            f"{elapsed // 60}:{elapsed % 60:02d}"
        )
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


@dataclass
class Plan:
    output: str  # absolute
    fps: int
    from_ms: int
    to_ms: int
    width: Optional[int]
    height: Optional[int]
    lossless: bool
    program: str  # the show, absolute
    work_dir: str  # absolute
    chunks: List[Chunk]
    digits: int = 3
    keep: bool = False
    remove_work_dir: bool = False  # made by the tool, so removed after a success
    profile: Optional[str] = None  # the show's -profile, -crf and -preset (None: not given)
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
        return os.path.join(self.work_dir, self.name(chunk) + self.chunk_ext)

    def log(self, chunk: Chunk) -> str:
        return os.path.join(self.work_dir, self.name(chunk) + ".log")

    def describe(self, chunk: Chunk) -> str:
        last = chunk.first + chunk.count - 1
        return (
            f"chunk {chunk.index + 1}/{len(self.chunks)} (frames {chunk.first}-{last}, "
            f"{chunk.from_ms}-{chunk.to_ms} ms)"
        )

    def show_args(self, chunk: Chunk, video: str) -> List[str]:
        """The show's switches of one chunk, its video named VIDEO."""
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
        """The encoder's switches every chunk is given alike."""
        args = []
        if self.profile is not None:
            args += ["-profile", self.profile]
        if self.crf is not None:
            args += ["-crf", str(self.crf)]
        if self.preset is not None:
            args += ["-preset", self.preset]
        return args

    @property
    def audio_kbps(self) -> int:
        """The AAC rate of the joined sound: the show's for the profile."""
        return 384 if self.profile in ("upload", "master") else 192

    def save(self):
        data = asdict(self)
        with open(os.path.join(self.work_dir, "plan.json"), "w", encoding="utf-8") as f:
            json.dump(data, f, indent=1)

    @staticmethod
    def load(work_dir: str) -> "Plan":
        path = os.path.join(work_dir, "plan.json")
        try:
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
            data["chunks"] = [Chunk(**c) for c in data["chunks"]]
            return Plan(**data)
        except (OSError, ValueError, TypeError, KeyError) as e:
            raise RenderError(f"{path}: not the plan of a render ({e})")


def find_program(given: Optional[str]) -> str:
    """The show's program: --driftmarrow, else the one beside this tool, else
    on the PATH; absolute."""
    if given:
        path = shutil.which(given) if os.sep not in given else given
        if not path or not os.path.isfile(path) or not os.access(path, os.X_OK):
            raise RenderError(f"--driftmarrow {given}: no such program")
        return os.path.abspath(path)
    here = os.path.dirname(os.path.abspath(sys.argv[0]))
    beside = os.path.join(here, "driftmarrow")
    if os.path.isfile(beside) and os.access(beside, os.X_OK):
        return beside
    path = shutil.which("driftmarrow")
    if not path:
        raise RenderError("driftmarrow not found beside this tool or on the PATH (use --driftmarrow PATH)")
    return os.path.abspath(path)


def need_programs(names: List[str], why: str):
    for name in names:
        if not shutil.which(name):
            raise RenderError(f"{name} not found: {why}")


def make_plan(o: Options, program: str) -> Plan:
    """The chunks and the work folder (made now) of a render."""
    output = os.path.abspath(o.output)
    out_dir = os.path.dirname(output)
    chunks = o.chunks
    if chunks is None:
        chunks = o.jobs or default_jobs() if o.engine == "local" else len(parallel_hosts(o.sshlogins))
        chunks = max(1, min(chunks, max_chunks(o.from_ms, o.to_ms, o.fps)))
    planned = plan_chunks(o.from_ms, o.to_ms, o.fps, chunks)
    given_dir = o.shared_dir or o.work_dir
    try:
        if given_dir:
            work_dir = os.path.abspath(given_dir)
            if os.path.exists(work_dir) and (not os.path.isdir(work_dir) or os.listdir(work_dir)):
                raise RenderError(f"the work folder {work_dir} is not empty")
            os.makedirs(work_dir, exist_ok=True)
            remove = False
        else:
            work_dir = tempfile.mkdtemp(prefix=os.path.basename(output) + ".render-", dir=out_dir)
            remove = True
    except OSError as e:
        raise RenderError(f"cannot make the work folder {e.filename}: {e.strerror}")
    return Plan(
        output=output,
        fps=o.fps,
        from_ms=o.from_ms,
        to_ms=o.to_ms,
        width=o.width,
        height=o.height,
        lossless=o.lossless,
        program=program,
        work_dir=work_dir,
        chunks=planned,
        digits=max(3, len(str(len(planned) - 1))),
        keep=o.keep,
        remove_work_dir=remove,
        profile=o.profile,
        crf=o.crf,
        preset=o.preset,
    )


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


def last_lines(path: str, n: int = 3) -> str:
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            lines = [l.strip() for l in f.read().replace("\r", "\n").split("\n") if l.strip()]
    except OSError:
        return ""
    return " | ".join(lines[-n:])


@dataclass
class ChunkResult:
    seconds: float
    host: str = ""
    tries: int = 1


def chunk_done_line(plan: Plan, chunk: Chunk, r: ChunkResult) -> str:
    frames_s = frames_seconds_in_log(plan.log(chunk))
    extra = f", frames {frames_s:.1f} s" if frames_s is not None else ""
    where = f" on {r.host}" if r.host else ""
    again = ", second try" if r.tries > 1 else ""
    return f"{plan.describe(chunk)} done in {r.seconds:.1f} s{extra}{where}{again}"


def chunk_failed(plan: Plan, chunk: Chunk, code: Optional[int], twice: bool) -> RenderError:
    how = "failed twice" if twice else "failed"
    if code == SHOW_USAGE_EXIT:
        how = "was refused by the show (wrong switches, not tried again)"
    elif code is not None and not twice:
        how = f"failed (exit code {code})"
    tail = last_lines(plan.log(chunk))
    return RenderError(f"{plan.describe(chunk)} {how}; its log: {plan.log(chunk)}" + (f"\n  {tail}" if tail else ""))


# ---------------------------------------------------------------------------
# Engine: local
# ---------------------------------------------------------------------------


def try_header(chunk: Chunk, attempt: int) -> str:
    return f"{PROGRAM}: chunk {chunk.index} try {attempt} on {socket.gethostname()}\n"


def run_local(plan: Plan, jobs: int, progress: Progress) -> Dict[int, ChunkResult]:
    """Runs the chunks as processes on this machine, JOBS at a time; a chunk
    that fails is run once more. Returns the result of every chunk."""
    waiting = list(plan.chunks)
    running: Dict[int, Tuple[subprocess.Popen, float, int, object]] = {}
    results: Dict[int, ChunkResult] = {}

    def launch(chunk: Chunk, attempt: int):
        log = open(plan.log(chunk), "a", encoding="utf-8")
        log.write(try_header(chunk, attempt))
        log.flush()
        proc = start_group(
            [plan.program] + plan.show_args(chunk, plan.video(chunk)),
            stdin=subprocess.DEVNULL,
            stdout=log,
            stderr=subprocess.STDOUT,
            cwd=plan.work_dir,
        )
        running[chunk.index] = (proc, time.monotonic(), attempt, log)

    try:
        while waiting or running:
            while waiting and len(running) < jobs:
                launch(waiting.pop(0), 1)
            time.sleep(0.2)
            for index, (proc, started, attempt, log) in list(running.items()):
                code = proc.poll()
                if code is None:
                    continue
                log.close()
                del running[index]
                chunk = plan.chunks[index]
                if code == 0:
                    results[index] = ChunkResult(time.monotonic() - started, "", attempt)
                    progress.line(chunk_done_line(plan, chunk, results[index]))
                elif attempt == 1 and code != SHOW_USAGE_EXIT:
                    progress.line(
                        f"{plan.describe(chunk)} failed (exit code {code}), trying again; its log: {plan.log(chunk)}"
                    )
                    launch(chunk, 2)
                else:
                    raise chunk_failed(plan, chunk, code, attempt > 1)
            frames = sum(plan.chunks[i].count for i in results)
            frames += sum(min(frames_in_log(plan.log(plan.chunks[i])), plan.chunks[i].count) for i in running)
            progress.update(frames, len(results))
    finally:
        for proc, _, _, log in running.values():
            stop_group(proc)
            log.close()
    return results


# ---------------------------------------------------------------------------
# Engine: GNU parallel
# ---------------------------------------------------------------------------


def host_name(login: str) -> str:
    return "this machine (:)" if login == ":" else login


def check_versions(program: str, logins: List[str], accept: bool) -> List[str]:
    """Runs `driftmarrow --version` on every host and compares it with this
    machine's: another build, pack or GL renderer may draw other pixels.
    Returns the differences accepted with ACCEPT."""
    here = run_quiet([program, "--version"], timeout=120)
    if here.returncode != 0 or not here.stdout.strip():
        said = (here.stderr.strip() or here.stdout.strip()).replace("\n", " / ")
        said = f": {said}" if said else ""
        raise RenderError(f"`{program} --version` failed here (exit code {here.returncode}){said}")
    mine = here.stdout.strip()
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
            problems.append(f"{host_name(host)}: `{program} --version` gave nothing (is the show installed there?)")
        elif theirs != mine:
            problems.append(
                f"{host_name(host)}: driftmarrow --version differs: "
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
    line for the try, then the show, into the chunk's log."""
    proto = Chunk(0, 0, 0, 0, 0)
    args = plan.show_args(proto, "VIDEO")
    # The chunk's values are GNU parallel's replacement strings.
    args[args.index("VIDEO")] = "chunk-{1}" + plan.chunk_ext
    args[args.index("-from") + 1] = "{2}"
    args[args.index("-to") + 1] = "{3}"
    show = " ".join([shlex.quote(plan.program)] + [a if "{" in a else shlex.quote(a) for a in args])
    # A chunk whose switches the show refused (exit code 2) is not run again
    # on the same host: the retry ends at once.
    header = (
        f"[ -e chunk-{{1}}.refused ] && exit 2; "
        f'echo "{PROGRAM}: chunk {{1}} try on $(hostname)" >> chunk-{{1}}.log'
    )
    return f"{header}; {show} >> chunk-{{1}}.log 2>&1; rc=$?; [ $rc = 2 ] && touch chunk-{{1}}.refused; exit $rc"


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


def run_parallel(plan: Plan, o: Options, progress: Progress) -> Dict[int, ChunkResult]:
    """Runs the chunks with GNU parallel on the --sshlogin hosts; a chunk
    that fails is run once more (--retries 2), one that fails twice stops
    the others (--halt now,fail=1). Where a host does not share the work
    folder, the chunk and its log come back over rsync (--return), and are
    removed there (--cleanup) unless another host shares the folder."""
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
    args_file = os.path.join(plan.work_dir, "parallel.args")
    with open(args_file, "w", encoding="ascii") as f:
        for c in plan.chunks:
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
    results: Dict[int, ChunkResult] = {}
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
                results[chunk.index] = ChunkResult(runtime, host_name(host), tries)
                progress.line(chunk_done_line(plan, chunk, results[chunk.index]))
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
        return results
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
# {program}: one chunk of {output} (a task of a Slurm array job; its index
# is the chunk's). A chunk that fails is run once more, unless the show
# refused its switches (exit code 2). Writes chunk-N.done (seconds, host,
# tries) or chunk-N.failed (exit code) beside its log.
froms=({froms})
tos=({tos})
k=${{SLURM_ARRAY_TASK_ID:?not a Slurm array task}}
name=$(printf 'chunk-%0{digits}d' "$k")
cd {work_dir} || exit 1
start=$(date +%s.%N)
code=1
for try in 1 2; do
  echo "{program}: chunk $k try $try on $(hostname)"
  {show} -video "$name{ext}" {size}-fps {fps} -from "${{froms[$k]}}" -to "${{tos[$k]}}" \
    -noaudio{lossless}{encoder} </dev/null 2>&1
  code=$?
  if [ "$code" -eq 0 ] || [ "$code" -eq 2 ]; then break; fi
  echo "{program}: chunk $k try $try failed (exit code $code)"
done
if [ "$code" -ne 0 ]; then
  echo "$code" >"$name.failed"
  exit "$code"
fi
end=$(date +%s.%N)
echo "$(echo "$end - $start" | awk '{{print $1 - $3}}') $(hostname) $try" >"$name.done.tmp"
mv "$name.done.tmp" "$name.done"
"""

JOIN_SCRIPT = """\
#!/bin/bash
# {program}: joins the chunks of {output} once the array job has ended well.
exec {python} {tool} --join {work_dir}
"""


def slurm_submit(args: List[str]) -> str:
    r = run_quiet(args, timeout=120)
    if r.returncode != 0:
        said = " / ".join(line.strip() for line in (r.stderr or r.stdout).splitlines() if line.strip())
        raise RenderError(f"sbatch failed (exit code {r.returncode}): {said}")
    job = r.stdout.strip().split(";")[0]
    if not re.fullmatch(r"\d+", job):
        raise RenderError(f"sbatch answered {r.stdout.strip()!r}, not a job id")
    return job


def slurm_states(jobs: List[str]) -> Optional[Dict[str, str]]:
    """The state of every task of JOBS that Slurm still lists ("123_4":
    "RUNNING"); None when squeue cannot be asked."""
    r = run_quiet(["squeue", "-h", "-r", "-t", "all", "-o", "%i %T", "-j", ",".join(jobs)], timeout=60)
    if r.returncode != 0:
        if "Invalid job id" in r.stderr:
            return {}
        return None
    states = {}
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) == 2:
            states[parts[0]] = parts[1]
    return states


def run_slurm(plan: Plan, o: Options, progress: Progress, submitted: List[str]) -> dict:
    """Submits the chunks as an array job and the join as a job that runs
    once all of them have ended well, then follows them through the files
    they write in the shared work folder. Returns the join's result."""
    d = plan.work_dir
    size = ""
    if plan.width is not None:
        size += f"-width {plan.width} "
    if plan.height is not None:
        size += f"-height {plan.height} "
    with open(os.path.join(d, "chunk.sh"), "w", encoding="utf-8") as f:
        f.write(
            CHUNK_SCRIPT.format(
                program=PROGRAM,
                output=plan.output,
                froms=" ".join(str(c.from_ms) for c in plan.chunks),
                tos=" ".join(str(c.to_ms) for c in plan.chunks),
                digits=plan.digits,
                work_dir=shlex.quote(d),
                show=shlex.quote(plan.program),
                ext=plan.chunk_ext,
                size=size,
                fps=plan.fps,
                lossless=" -lossless" if plan.lossless else "",
                encoder="".join(" " + shlex.quote(a) for a in plan.encoder_args()),
            )
        )
    with open(os.path.join(d, "join.sh"), "w", encoding="utf-8") as f:
        f.write(
            JOIN_SCRIPT.format(
                program=PROGRAM,
                output=plan.output,
                python=shlex.quote(sys.executable or "python3"),
                tool=shlex.quote(os.path.abspath(sys.argv[0])),
                work_dir=shlex.quote(d),
            )
        )
    common = ["sbatch", "--parsable", f"--chdir={d}"]
    if o.partition:
        common.append(f"--partition={o.partition}")
    if o.account:
        common.append(f"--account={o.account}")
    common += o.sbatch_args
    array = slurm_submit(
        common
        + [
            f"--array=0-{len(plan.chunks) - 1}",
            f"--job-name={PROGRAM}",
            f"--output={d}/chunk-%{plan.digits}a.log",
            "--open-mode=append",
            os.path.join(d, "chunk.sh"),
        ]
    )
    submitted.append(array)
    join = slurm_submit(
        common
        + [
            f"--dependency=afterok:{array}",
            "--kill-on-invalid-dep=yes",
            f"--job-name={PROGRAM}-join",
            f"--output={d}/join.log",
            os.path.join(d, "join.sh"),
        ]
    )
    submitted.append(join)
    progress.line(f"submitted: array job {array} ({len(plan.chunks)} chunks), join job {join}; work folder {d}")

    results: Dict[int, ChunkResult] = {}
    result_file = os.path.join(d, "join.json")
    unknown_since: Optional[float] = None
    while True:
        for c in plan.chunks:
            base = os.path.join(d, plan.name(c))
            if c.index not in results and os.path.exists(base + ".done"):
                with open(base + ".done", encoding="utf-8") as f:
                    parts = f.read().split()
                try:
                    results[c.index] = ChunkResult(float(parts[0]), parts[1], int(parts[2]))
                except (IndexError, ValueError):
                    results[c.index] = ChunkResult(0.0)
                progress.line(chunk_done_line(plan, c, results[c.index]))
            if os.path.exists(base + ".failed"):
                with open(base + ".failed", encoding="utf-8") as f:
                    text = f.read().strip()
                code = int(text) if text.isdigit() else None
                raise chunk_failed(plan, c, code, code != SHOW_USAGE_EXIT)
        frames = sum(plan.chunks[i].count for i in results)
        frames += sum(min(frames_in_log(plan.log(c)), c.count) for c in plan.chunks if c.index not in results)
        progress.update(frames, len(results))
        if os.path.exists(result_file):
            with open(result_file, encoding="utf-8") as f:
                result = json.load(f)
            if not result.get("ok"):
                raise RenderError(result.get("error", "the join failed") + f"; its log: {d}/join.log")
            result["chunk_results"] = results
            return result
        states = slurm_states([array, join])
        if states is None:
            unknown_since = unknown_since or time.monotonic()
            if time.monotonic() - unknown_since > 600:
                raise RenderError("squeue has not answered for 10 minutes")
        else:
            unknown_since = None
            live = {k: v for k, v in states.items() if v in ("PENDING", "RUNNING", "CONFIGURING", "COMPLETING",
                                                           "REQUEUED", "RESIZING", "SUSPENDED")}
            if not live and not os.path.exists(result_file):
                time.sleep(1)  # the files of a job that has just ended
                if os.path.exists(result_file):
                    continue
                missing = [c for c in plan.chunks if c.index not in results]
                if missing:
                    c = missing[0]
                    state = states.get(f"{array}_{c.index}", "gone")
                    raise RenderError(
                        f"{plan.describe(c)} ended without a result (Slurm: {state}); its log: {plan.log(c)}"
                    )
                raise RenderError(
                    f"the join job {join} ended without a result (Slurm: {states.get(join, 'gone')}); "
                    f"its log: {d}/join.log"
                )
        time.sleep(o.poll)


def slurm_cancel(jobs: List[str]):
    if jobs:
        run_quiet(["scancel"] + jobs, timeout=60)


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
    return ffprobe_json(path, "-count_packets", "-show_data_hash", "md5", "-show_entries", entries)


def stream_ends(path: str) -> Dict[str, float]:
    """The end of the video and of the sound stream of PATH in seconds: the
    latest packet time plus its duration."""
    data = ffprobe_json(path, "-show_entries", "stream=index,codec_type:packet=stream_index,pts_time,duration_time")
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


def check_chunks(plan: Plan):
    """Every chunk is there with its frames, and with the first one's codec,
    profile and level, size, pixel format, time base and rate and encoder
    set-up (the parameter sets in its extradata), so that they join by
    stream copy."""
    first = None
    for c in plan.chunks:
        path = plan.video(c)
        if not os.path.isfile(path):
            raise RenderError(f"{plan.describe(c)}: {path} is missing; its log: {plan.log(c)}")
        v = video_stream(ffprobe_streams(path))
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


def check_output(plan: Plan, path: str) -> dict:
    """The joined file: the frames of the range, a video as long as they are
    and a sound stream of the same length (within a frame)."""
    info = ffprobe_streams(path)
    kinds = [s.get("codec_type") for s in info.get("streams", [])]
    if kinds.count("video") != 1 or kinds.count("audio") != 1:
        raise RenderError(f"the joined file has the streams {kinds}, not one video and one sound stream")
    v = video_stream(info)
    frames = int(v.get("nb_read_packets", -1))
    if frames != plan.frames:
        raise RenderError(f"the joined file has {frames} frames, not {plan.frames}")
    ends = stream_ends(path)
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


def joined_chapters(plan: Plan) -> List[Tuple[str, int, int]]:
    """The chapters of the chunks (the show's parts each touches) on the
    joined file's frames: (title, first frame, end frame), a part that goes
    on into the next chunk one chapter."""
    chapters: List[Tuple[str, int, int]] = []
    for c in plan.chunks:
        for ch in ffprobe_json(plan.video(c), "-show_chapters").get("chapters", []):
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


def join(plan: Plan) -> dict:
    """Joins the chunks by stream copy, adds the sound of the whole range,
    checks the result and gives it the output's name. Returns the figures."""
    need_programs(["ffmpeg", "ffprobe"], "the join needs ffmpeg and ffprobe")
    t0 = time.monotonic()
    check_chunks(plan)
    d = plan.work_dir
    with open(os.path.join(d, "concat.txt"), "w", encoding="utf-8") as f:
        for c in plan.chunks:
            f.write(concat_line(plan.video(c)))
    chapters = joined_chapters(plan)
    meta = os.path.join(d, "chapters.txt")
    with open(meta, "w", encoding="utf-8") as f:
        f.write(ffmetadata(chapters, plan.fps))
    # The sound of the whole range, written once by the show from its song
    # (the same samples a single -video run muxes): encoded once, no priming
    # samples at the joins.
    wav = os.path.join(d, "sound.wav")
    t_sound = time.monotonic()
    r = run_quiet(
        [plan.program, "-music", wav, "-from", str(plan.from_ms), "-to", str(plan.to_ms)], timeout=3600
    )
    if r.returncode != 0 or not os.path.isfile(wav):
        raise RenderError(f"the show could not write the sound of the range: {(r.stderr or r.stdout).strip()}")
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
    """--join DIR: the Slurm join job. Writes DIR/join.json (the figures, or
    the error) for the submitting tool, which waits for it."""
    plan = Plan.load(os.path.abspath(work_dir))
    result_file = os.path.join(plan.work_dir, "join.json")
    try:
        result = {"ok": True, **join(plan)}
        code = 0
    except RenderError as e:
        result = {"ok": False, "error": str(e)}
        code = 1
    with open(result_file + ".tmp", "w", encoding="utf-8") as f:
        json.dump(result, f)
    os.replace(result_file + ".tmp", result_file)
    say(json.dumps(result))
    return code


# ---------------------------------------------------------------------------
# The whole run
# ---------------------------------------------------------------------------


def report(plan: Plan, results: Dict[int, ChunkResult], figures: dict, wall: float, chunks_wall: float):
    times = [results[c.index].seconds for c in plan.chunks if c.index in results]
    say(
        f"chunks: {len(plan.chunks)} in {chunks_wall:.1f} s (each {min(times):.1f} to {max(times):.1f} s, "
        f"together {sum(times):.1f} s)"
        if times
        else f"chunks: {len(plan.chunks)} in {chunks_wall:.1f} s"
    )
    say(f"join: {figures['join_s']:.1f} s (the sound {figures['sound_s']:.1f} s)")
    say(
        f"{plan.output}: {figures['frames']} frames, {figures['width']} x {figures['height']}, "
        f"{figures['video_codec']} {figures['video_s']:.3f} s, {figures['audio_codec']} {figures['audio_s']:.3f} s; "
        f"{wall:.1f} s in all"
    )


def render(o: Options) -> int:
    # Everything that can be known before a job starts is checked first; a
    # refusal leaves nothing behind.
    output = os.path.abspath(o.output)
    if not os.path.isdir(os.path.dirname(output)):
        raise RenderError(f"the output's folder {os.path.dirname(output)} does not exist")
    if os.path.isdir(output):
        raise RenderError(f"{output} is a folder")
    need_programs(["ffmpeg", "ffprobe"], "the chunks and the join need ffmpeg and ffprobe")
    if o.engine == "parallel":
        need_programs(["parallel"], "the parallel engine needs GNU parallel")
        # GNU parallel runs its commands, here and on the hosts, with $SHELL;
        # without one (cron, env -i, some CI runners) the hosts' jobs run
        # nothing at all.
        if not os.environ.get("SHELL"):
            os.environ["SHELL"] = shutil.which("bash") or "/bin/sh"
    if o.engine == "slurm":
        need_programs(["sbatch", "squeue", "scancel"], "the slurm engine needs Slurm's client commands")
    program = find_program(o.program)
    accepted = check_versions(program, o.sshlogins, o.accept_mismatch) if o.engine == "parallel" else []
    t0 = time.monotonic()
    plan = make_plan(o, program)
    plan.save()
    progress = Progress(plan.frames, len(plan.chunks))
    for p in accepted:
        progress.line("accepted: " + p)
    submitted: List[str] = []
    ok = False
    try:
        if o.engine == "slurm":
            figures = run_slurm(plan, o, progress, submitted)
            results = figures.pop("chunk_results")
            chunks_wall = time.monotonic() - t0 - figures["join_s"]
        else:
            if o.engine == "local":
                jobs = o.jobs or default_jobs()
                results = run_local(plan, min(jobs, len(plan.chunks)), progress)
            else:
                results = run_parallel(plan, o, progress)
            chunks_wall = time.monotonic() - t0
            progress.finish()
            figures = join(plan)
        progress.finish()
        report(plan, results, figures, time.monotonic() - t0, chunks_wall)
        ok = True
        return 0
    except (KeyboardInterrupt, Cancelled):
        progress.finish()
        slurm_cancel(submitted)
        what = f"the Slurm jobs {', '.join(submitted)} cancelled" if submitted else "the chunks stopped"
        say(f"Cancelled: {what}; the work folder {plan.work_dir} is kept.")
        return 130
    except (RenderError, OSError) as e:
        progress.finish()
        slurm_cancel(submitted)
        say(f"{PROGRAM}: {e}")
        if plan.remove_work_dir and not any(os.path.exists(plan.log(c)) for c in plan.chunks):
            # Nothing ran: there is no log to keep.
            shutil.rmtree(plan.work_dir, ignore_errors=True)
            say(f"{PROGRAM}: {plan.output} was not written.")
        else:
            say(f"{PROGRAM}: the work folder {plan.work_dir} is kept; {plan.output} was not written.")
        return 1
    finally:
        if ok and not plan.keep:
            if plan.remove_work_dir:
                shutil.rmtree(plan.work_dir, ignore_errors=True)
            else:
                remove_chunk_files(plan)


def remove_chunk_files(plan: Plan):
    """In a work folder the user named, removes what this run put there."""
    for c in plan.chunks:
        for path in (plan.video(c), plan.log(c)):
            if os.path.exists(path):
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
