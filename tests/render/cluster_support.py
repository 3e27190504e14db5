"""A Slurm cluster of three nodes on one machine, for the render tool's
tests of a real multi-node render: each node is a network namespace of its
own with its own host name, joined by a bridge on a private range.

Everything lives in the test's own sandbox: the test runs in a network
namespace of its own (render_support.py starts it under `unshare --net`), so
the bridge, the addresses and all traffic exist only there, and the folder
the nodes share is a temporary folder of this machine (the namespaces share
its file systems, as nodes share a network file system).

- The bridge "qvbr0" holds 10.213.39.1/24: slurmctld (as this host, at that
  address), munged and the clients
  (sbatch, squeue, the render tool) run beside it.
- Node nK is a network namespace held by a `sleep` process (made with
  `unshare --net`), with a veth pair to the bridge and the address
  10.213.39.(10 + K). Its slurmd runs in it through
  `nsenter --net=/proc/PID/ns/net unshare --uts`, with the host name nK (not
  `ip netns exec`, which mounts /sys again: slurmd then finds no cgroup file
  system).
- slurm.conf is generated in the temporary folder; each node's spool, pid
  and log files are its own (%n). SlurmdTimeout is short (SLURMD_TIMEOUT s),
  so that Slurm too marks a killed node DOWN within the test.

kill_node() ends every process of a node's namespace (slurmd, the job steps,
the chunk's program, the holder: the namespace and its veth go with it), as
a node that loses its power. stop() ends everything by process id: the
nodes' processes, the jobs' processes left elsewhere, slurmctld, munged; the
bridge is removed and the folder with remove().
"""

import os
import signal
import subprocess
import time
from typing import Dict, List

from slurm_support import PLUGINS, SlurmCluster, free_ports

NET_PROGRAMS = ("ip", "nsenter", "unshare")
BRIDGE = "qvbr0"
PREFIX = "10.213.39."
SLURMD_TIMEOUT = 60


def net_ns(pid: int) -> str:
    try:
        return os.readlink(f"/proc/{pid}/ns/net")
    except OSError:
        return ""


def run(args: List[str]):
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: {r.stderr.strip()}")


class NetCluster(SlurmCluster):
    def __init__(self, nodes: int = 3, cpus: int = 4):
        super().__init__()
        self.names = [f"n{k}" for k in range(1, nodes + 1)]
        self.cpus = cpus
        self.holders: Dict[str, subprocess.Popen] = {}
        self.ns: Dict[str, str] = {}
        self.bridge_made = False

    # -- start ---------------------------------------------------------------

    def _node_up(self, name: str, k: int):
        holder = subprocess.Popen(["unshare", "--net", "sleep", "infinity"], stdin=subprocess.DEVNULL,
                                  start_new_session=True)
        self.holders[name] = holder
        mine = net_ns(os.getpid())
        self._wait(lambda: net_ns(holder.pid) not in ("", mine), 10, f"{name}'s network namespace")
        self.ns[name] = net_ns(holder.pid)
        enter = ["nsenter", f"--net=/proc/{holder.pid}/ns/net"]
        run(["ip", "link", "add", f"qvv{k}", "type", "veth", "peer", "name", "eth0", "netns", str(holder.pid)])
        run(["ip", "link", "set", f"qvv{k}", "master", BRIDGE, "up"])
        run(enter + ["ip", "addr", "add", f"{PREFIX}{10 + k}/24", "dev", "eth0"])
        run(enter + ["ip", "link", "set", "eth0", "up"])
        run(enter + ["ip", "link", "set", "lo", "up"])

    def _start(self, timeout: float):
        os.makedirs(self.root, exist_ok=True)
        os.chmod(self.root, 0o711)
        for d in ("munge", "state", "spool", "log"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        run(["ip", "link", "set", "lo", "up"])
        run(["ip", "link", "add", BRIDGE, "type", "bridge"])
        self.bridge_made = True
        run(["ip", "addr", "add", f"{PREFIX}1/24", "dev", BRIDGE])
        run(["ip", "link", "set", BRIDGE, "up"])
        for k, name in enumerate(self.names, 1):
            self._node_up(name, k)
            os.makedirs(os.path.join(self.root, "spool", name), exist_ok=True)

        self._start_munge(timeout)

        ctld_port, slurmd_port = free_ports(2)
        nodes = "".join(f"NodeName={n} NodeAddr={PREFIX}{10 + k} CPUs={self.cpus} RealMemory=1000 State=UNKNOWN\n"
                        for k, n in enumerate(self.names, 1))
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(f"""\
ClusterName=qvnet
SlurmctldHost={self.node}({PREFIX}1)
SlurmctldPort={ctld_port}
SlurmdPort={slurmd_port}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket={self.socket}
CredType=cred/munge
StateSaveLocation={self.root}/state
SlurmdSpoolDir={self.root}/spool/%n
SlurmctldPidFile={self.root}/slurmctld.pid
SlurmdPidFile={self.root}/slurmd-%n.pid
SlurmctldLogFile={self.root}/log/slurmctld.log
SlurmdLogFile={self.root}/log/slurmd-%n.log
SlurmdParameters=config_overrides
{PLUGINS}SlurmdTimeout={SLURMD_TIMEOUT}
MessageTimeout=5
JobRequeue=1
MailProg=/bin/true
MinJobAge=300
{nodes}PartitionName=qvnet Nodes=ALL Default=YES MaxTime=INFINITE State=UP
""")
        self._spawn(["slurmctld", "-D", "-i", "-f", self.conf], "slurmctld.out")
        for name in self.names:
            holder = self.holders[name]
            self._spawn(["nsenter", f"--net=/proc/{holder.pid}/ns/net", "unshare", "--uts", "sh", "-c",
                         f'hostname "$0" && exec slurmd -D -f "$1" -N "$0"', name, self.conf],
                        f"slurmd-{name}.out")
        self._wait(self._idle, timeout, "the nodes to come up idle")

    def _idle(self) -> bool:
        for p in self.procs:
            if p.poll() is not None:
                raise RuntimeError(f"{p.args[0]} ended (exit code {p.returncode}); see {self.root}/log")
        return sorted(self.node_states().values()) == ["idle"] * len(self.names)

    # -- use -----------------------------------------------------------------

    def node_states(self) -> Dict[str, str]:
        r = subprocess.run(["sinfo", "-h", "-N", "-o", "%N %T"], env=self.env, capture_output=True, text=True)
        return dict(line.split(None, 1) for line in r.stdout.splitlines() if len(line.split()) == 2)

    def node_pids(self, name: str) -> List[int]:
        """Every process in the network namespace of node NAME."""
        ns = self.ns.get(name)
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit() and ns and net_ns(int(entry)) == ns:
                pids.append(int(entry))
        return pids

    def kill_node(self, name: str) -> int:
        """SIGKILL for every process of node NAME, until none is left; the
        number of processes killed."""
        killed = set()
        for _ in range(50):
            pids = self.node_pids(name)
            if not pids:
                break
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                    killed.add(pid)
                except ProcessLookupError:
                    pass
            time.sleep(0.1)
        holder = self.holders.get(name)
        if holder is not None:
            holder.wait(10)
        return len(killed)

    def log_tails(self, lines: int = 8) -> str:
        """The last lines of every log of the cluster (for a failed start)."""
        out = []
        log = os.path.join(self.root, "log")
        for name in sorted(os.listdir(log)) if os.path.isdir(log) else []:
            with open(os.path.join(log, name), encoding="utf-8", errors="replace") as f:
                tail = f.read().splitlines()[-lines:]
            out.append(f"== {name}\n" + "\n".join(tail) + "\n")
        return "".join(out)

    # -- stop ----------------------------------------------------------------

    def stop(self):
        for name in self.names:
            self.kill_node(name)
        for pid in self._step_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for p in self.procs:
            if p.poll() is None:
                self._end(p, 0)
        for holder in self.holders.values():
            if holder.poll() is None:
                holder.kill()
            holder.wait()
        self.procs = []
        self.holders = {}
        if self.bridge_made:
            subprocess.run(["ip", "link", "del", BRIDGE], capture_output=True)
            self.bridge_made = False
