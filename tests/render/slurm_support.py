"""A single-node Slurm cluster of a test's own, on the loopback address.

Made from the Debian packages (munge, slurmctld, slurmd, slurm-client) in a
temporary folder: a munge key made there, munged on a socket of its own,
slurmctld and slurmd in the foreground with a generated slurm.conf on ports
found free, state, spool and logs in the folder. What such a cluster needs on
a machine without systemd or cgroups, run as root:

- munged: its socket's folder and every folder above it must be searchable by
  all (mode 0711), the key readable by its owner alone (0600); slurm finds
  the socket through AuthInfo=socket=PATH.
- slurm.conf: ProctrackType=proctrack/linuxproc and TaskPlugin=task/none (no
  cgroups), no accounting (AccountingStorageType=accounting_storage/none,
  JobAcctGatherType=jobacct_gather/none), SlurmUser and SlurmdUser the user
  that runs the daemons, the node's NodeAddr and the controller's address
  127.0.0.1, the node named as slurmd is told with -N.
- the clients (sbatch, squeue, scancel, sinfo) find the cluster through the
  SLURM_CONF variable.

stop() ends what was started by process id: the jobs first (scancel), then
any job step process left with this cluster's SLURM_CONF, then slurmd,
slurmctld and munged.

Run by hand: python3 tests/render/slurm_support.py prints the SLURM_CONF to
export and keeps the cluster until it gets Ctrl+C or SIGTERM.
"""

import getpass
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from typing import List, Optional

PROGRAMS = ("munged", "slurmctld", "slurmd", "sbatch", "squeue", "scancel", "sinfo", "scontrol")


# The plugins and policies of the test clusters: no accounting, no cgroups,
# a node that comes back is taken again.
PLUGINS = """\
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
ReturnToService=2
"""


def missing_programs() -> List[str]:
    return [p for p in PROGRAMS if not shutil.which(p)]


def free_ports(count: int) -> List[int]:
    """COUNT TCP ports of the loopback address that nothing listens on now."""
    socks, ports = [], []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            socks.append(s)
            ports.append(s.getsockname()[1])
    finally:
        for s in socks:
            s.close()
    return ports


class SlurmCluster:
    def __init__(self, root: Optional[str] = None):
        self.root = root or tempfile.mkdtemp(prefix="qv-slurm-")
        self.conf = os.path.join(self.root, "slurm.conf")
        self.node = socket.gethostname().split(".")[0]
        self.procs: List[subprocess.Popen] = []
        self.env = dict(os.environ, SLURM_CONF=self.conf)

    # -- start ---------------------------------------------------------------

    def start(self, timeout: float = 60.0):
        try:
            self._start(timeout)
        except BaseException:
            self.stop()
            raise

    def _spawn(self, args: List[str], log: str) -> subprocess.Popen:
        out = open(os.path.join(self.root, "log", log), "w", encoding="utf-8")
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True, env=self.env)
        out.close()
        self.procs.append(proc)
        return proc

    def _start(self, timeout: float):
        os.makedirs(self.root, exist_ok=True)
        os.chmod(self.root, 0o711)
        for d in ("munge", "state", "spool", "log"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        self._start_munge(timeout)

        ctld_port, slurmd_port = free_ports(2)
        user = getpass.getuser()
        cpus = len(os.sched_getaffinity(0))
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(f"""\
ClusterName=qvtest
SlurmctldHost={self.node}(127.0.0.1)
SlurmctldPort={ctld_port}
SlurmdPort={slurmd_port}
SlurmUser={user}
SlurmdUser={user}
AuthType=auth/munge
AuthInfo=socket={self.socket}
CredType=cred/munge
StateSaveLocation={self.root}/state
SlurmdSpoolDir={self.root}/spool
SlurmctldPidFile={self.root}/slurmctld.pid
SlurmdPidFile={self.root}/slurmd.pid
SlurmctldLogFile={self.root}/log/slurmctld.log
SlurmdLogFile={self.root}/log/slurmd.log
{PLUGINS}MailProg=/bin/true
MinJobAge=600
NodeName={self.node} NodeAddr=127.0.0.1 CPUs={cpus} RealMemory=1000 State=UNKNOWN
PartitionName=qvtest Nodes=ALL Default=YES MaxTime=INFINITE State=UP
""")
        # -i: no state of an earlier run is expected.
        self._spawn(["slurmctld", "-D", "-i", "-f", self.conf], "slurmctld.out")
        self._spawn(["slurmd", "-D", "-f", self.conf, "-N", self.node], "slurmd.out")
        self._wait(self._idle, timeout, "the node to come up idle")

    def _start_munge(self, timeout: float):
        """munged with a key of its own and its socket in ROOT/munge."""
        munge = os.path.join(self.root, "munge")
        os.chmod(munge, 0o711)
        key = os.path.join(munge, "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o600)
        self.socket = os.path.join(munge, "munge.socket")
        self._spawn(["munged", "-F", f"--socket={self.socket}", f"--key-file={key}",
                     f"--log-file={self.root}/log/munged.log", f"--pid-file={munge}/munged.pid",
                     f"--seed-file={munge}/munged.seed"], "munged.out")
        self._wait(lambda: os.path.exists(self.socket), timeout, "munged's socket")

    def _idle(self) -> bool:
        for p in self.procs:
            if p.poll() is not None:
                raise RuntimeError(f"{p.args[0]} ended (exit code {p.returncode}); see {self.root}/log")
        r = subprocess.run(["sinfo", "-h", "-o", "%T"], env=self.env, capture_output=True, text=True)
        return r.returncode == 0 and r.stdout.strip() == "idle"

    def _wait(self, ready, timeout: float, what: str):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if ready():
                return
            time.sleep(0.2)
        raise RuntimeError(f"timed out waiting for {what}; see {self.root}/log")

    # -- use -----------------------------------------------------------------

    def jobs(self) -> List[str]:
        """The ids of the jobs the cluster still runs or holds."""
        r = subprocess.run(["squeue", "-h", "-o", "%A"], env=self.env, capture_output=True, text=True)
        return r.stdout.split() if r.returncode == 0 else []

    # -- stop ----------------------------------------------------------------

    def _step_pids(self) -> List[int]:
        """Processes left by this cluster's jobs: those whose environment holds
        its SLURM_CONF (job steps and what they started)."""
        mine = f"SLURM_CONF={self.conf}".encode()
        pids = []
        for name in os.listdir("/proc"):
            if not name.isdigit() or int(name) == os.getpid():
                continue
            try:
                with open(f"/proc/{name}/environ", "rb") as f:
                    if mine in f.read().split(b"\0"):
                        pids.append(int(name))
            except OSError:
                continue
        return [p for p in pids if p not in (q.pid for q in self.procs)]

    def stop(self):
        if any(p.poll() is None for p in self.procs):
            jobs = self.jobs()
            if jobs:
                subprocess.run(["scancel", "--quiet"] + jobs, env=self.env, capture_output=True)
            end = time.monotonic() + 20
            while self.jobs() and time.monotonic() < end:
                time.sleep(0.5)
        for pid in self._step_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        # slurmctld and slurmd end on "scontrol shutdown" (slurmctld then
        # saves its state and may hang on its script helper: it gets 3 s);
        # whatever is left gets SIGTERM, then SIGKILL. munged last.
        if any(p.poll() is None for p in self.procs[1:]):
            subprocess.run(["scontrol", "shutdown"], env=self.env, capture_output=True, timeout=30)
        munged, slurm = self.procs[:1], self.procs[1:]
        for p in reversed(slurm):
            self._end(p, 3)
        for p in munged:
            self._end(p, 0)
        self.procs = []

    @staticmethod
    def _end(p: subprocess.Popen, grace: float):
        """Waits GRACE seconds for P to end, then SIGTERM, then SIGKILL; then
        SIGKILL for what is left of its process group (slurmctld's script
        helper is in it). A group id is not given again while it is used."""
        for sig, wait in ((None, grace), (signal.SIGTERM, 2), (signal.SIGKILL, 10)):
            if sig is not None and p.poll() is None:
                p.send_signal(sig)
            try:
                p.wait(wait)
                break
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def main() -> int:
    missing = missing_programs()
    if missing:
        print("missing: " + " ".join(missing), file=sys.stderr)
        return 1
    cluster = SlurmCluster(sys.argv[1] if len(sys.argv) > 1 else None)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    cluster.start()
    print(f"export SLURM_CONF={cluster.conf}", flush=True)
    try:
        while not stop:
            time.sleep(0.5)
    except KeyboardInterrupt:
        pass
    finally:
        cluster.stop()
    print("stopped", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
