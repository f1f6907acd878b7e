#!/usr/bin/python3
"""The batch under a real cluster engine: a Slurm cluster of this one machine (munged, slurmctld
and slurmd from Debian's packages, with a configuration, ports, state and spool of their own in a
scratch folder) runs a list as a job array of three shards with the job script of
docs/clusters/slurm-array.sh, all writing into one folder; the three reports are joined, and the
joined report and the files must be those of one unsharded run of the same list (every column but
waited_ms, a time). Pages come from two servers this test starts on 127.0.0.1.

Skipped, saying why ("SKIPPED: ..."), where the cluster cannot be started: not root, the packages
missing, a daemon that does not come up.

Usage: slurm_shards.py PROGRAM JOB_SCRIPT"""

import csv
import filecmp
import functools
import http.server
import os
import pwd
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

SHARDS = 3


def skip(why):
    print(f"SKIPPED: {why}")
    sys.exit(0)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def serve(folder):
    """A web server on 127.0.0.1 for the files of folder, on a thread; returns it."""
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def make_pages(folder):
    os.makedirs(folder)
    colours = ["#c0392b", "#27ae60", "#2980b9", "#8e44ad", "#f39c12", "#16a085", "#2c3e50",
               "#d35400", "#7f8c8d", "#e84393"]
    for number, colour in enumerate(colours, 1):
        with open(os.path.join(folder, f"p{number}.html"), "w", encoding="utf-8") as page:
            page.write(f"<!doctype html><body style='margin:0;background:{colour}'>"
                       f"<h1 style='color:white;font:bold 60px DejaVu Sans'>Page {number}</h1>"
                       f"<div style='width:{40 * number}px;height:200px;background:white'></div>")


def make_list(path, first, second):
    lines = [f"http://127.0.0.1:{first}/p{number}.html" for number in range(1, 11)]
    lines += [
        f"http://127.0.0.1:{second}/p1.html",  # the name of another line's page: one shard, a clash
        f"http://127.0.0.1:{first}/p2.html?v=2",  # a query: a name with a hash
        f"http://127.0.0.1:{first}/p3.html",  # a line again
        f"http://127.0.0.1:{first}/missing.html",  # an HTTP error: failed, its files made
        "ftp://127.0.0.1/p1.html",  # refused at once: a failed row
    ]
    with open(path, "w", encoding="utf-8") as file:
        file.write("# pages for the cluster\n" + "\n".join(lines) + "\n")
    return lines


class Cluster:
    """munged, slurmctld and slurmd of a cluster of this machine, in folder."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.environment = dict(os.environ, SLURM_CONF=os.path.join(folder, "slurm.conf"))

    def start(self):
        munge = pwd.getpwnam("munge")
        munge_folder = os.path.join(self.folder, "munge")
        os.makedirs(munge_folder, mode=0o700)
        key = os.path.join(munge_folder, "munge.key")
        with open(key, "wb") as file:
            file.write(os.urandom(1024))
        os.chmod(key, 0o400)
        for path in (munge_folder, key):
            os.chown(path, munge.pw_uid, munge.pw_gid)
        self.socket = os.path.join(munge_folder, "munge.socket")
        self.spawn("munged", ["runuser", "-u", "munge", "--", "munged", "--foreground",
                              "--force", f"--key-file={key}", f"--socket={self.socket}",
                              f"--pid-file={munge_folder}/munged.pid",
                              f"--log-file={munge_folder}/munged.log",
                              f"--seed-file={munge_folder}/munged.seed"])
        self.wait_for(lambda: os.path.exists(self.socket), "munged made no socket",
                      os.path.join(munge_folder, "munged.log"))

        node = subprocess.run(["slurmd", "-C"], capture_output=True, text=True).stdout
        node_line = next((line for line in node.splitlines() if line.startswith("NodeName=")),
                         None)
        if not node_line:
            skip(f"slurmd -C told nothing of this machine: {node!r}")
        host = re.match(r"NodeName=(\S+)", node_line).group(1)
        # Leave the daemons and the engine's page processes room: tell Slurm of less memory.
        node_line = re.sub(r"RealMemory=(\d+)",
                           lambda m: f"RealMemory={max(512, int(m.group(1)) // 2)}", node_line)
        for name in ("state", "spool", "logs"):
            os.makedirs(os.path.join(self.folder, name))
        with open(self.environment["SLURM_CONF"], "w", encoding="utf-8") as conf:
            conf.write(f"""ClusterName=snapvanetest
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={self.socket}
StateSaveLocation={self.folder}/state
SlurmdSpoolDir={self.folder}/spool
SlurmctldPidFile={self.folder}/slurmctld.pid
SlurmdPidFile={self.folder}/slurmd.pid
SlurmctldLogFile={self.folder}/logs/slurmctld.log
SlurmdLogFile={self.folder}/logs/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
{node_line} NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=snapvane Nodes={host} Default=YES MaxTime=INFINITE State=UP
""")
        self.spawn("slurmctld", ["slurmctld", "-D", "-c", "-i"])
        self.spawn("slurmd", ["slurmd", "-D"])
        self.wait_for(self.node_idle, "the node did not come up idle",
                      os.path.join(self.folder, "logs", "slurmctld.log"),
                      os.path.join(self.folder, "logs", "slurmd.log"))

    def spawn(self, name, command):
        log = open(os.path.join(self.folder, f"{name}.out"), "w")
        self.processes.append((name, subprocess.Popen(command, env=self.environment, stdout=log,
                                                      stderr=subprocess.STDOUT,
                                                      start_new_session=True)))

    def node_idle(self):
        result = subprocess.run(["sinfo", "-h", "-o", "%t"], env=self.environment,
                                capture_output=True, text=True)
        return result.returncode == 0 and result.stdout.strip() == "idle"

    def wait_for(self, ready, failure, *logs):
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline:
            if ready():
                return
            for name, process in self.processes:
                if process.poll() is not None:
                    break
            else:
                time.sleep(0.3)
                continue
            break
        tails = []
        for path in logs + tuple(os.path.join(self.folder, f"{name}.out")
                                 for name, _ in self.processes):
            if os.path.exists(path):
                with open(path, errors="replace") as file:
                    tails.append(f"--- {path}\n" + "".join(file.readlines()[-15:]))
        self.stop()
        skip(f"{failure}\n" + "\n".join(tails))

    def stop(self):
        subprocess.run(["scancel", "--full", "--quiet", "--partition=snapvane"],
                       env=self.environment, capture_output=True, timeout=20)
        for name, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, 9)
                    process.wait()
        self.processes = []


# What the row of an address says whose files would have another address's name.
CLASH = "Its files would have the name "


def engine_failures(path):
    """The rows of a report that failed though their page is there: the engine's page process can
    die under a heavy load. The program's own answer is --resume."""
    return [row for row in rows(path)
            if row["status"] != "ok" and not row["url"].startswith("ftp:") and
            not row["error"].startswith(("HTTP ", CLASH))]


def rows(path):
    with open(path, newline="", encoding="utf-8") as file:
        return list(csv.DictReader(file))


def without_times(rows_of_report, folder):
    """The rows with waited_ms left out and the files' folder as "OUT"."""
    kept = []
    for row in rows_of_report:
        row = dict(row)
        row.pop("waited_ms")
        for column in ("bmp_file", "jpeg_file"):
            if row[column]:
                assert row[column].startswith(folder + "/"), row[column]
                row[column] = "OUT/" + row[column][len(folder) + 1:]
        kept.append(row)
    return kept


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, job_script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.geteuid() != 0:
        skip("a Slurm cluster of one machine is started as root; run as root to include it")
    missing = [tool for tool in ("munged", "slurmctld", "slurmd", "sbatch", "sinfo", "scancel",
                                 "runuser") if not shutil.which(tool)]
    if missing:
        skip(f"not installed: {', '.join(missing)} (Debian: slurmctld slurmd slurm-client munge)")
    try:
        pwd.getpwnam("munge")
    except KeyError:
        skip("there is no user munge (Debian's munge package makes it)")

    folder = tempfile.mkdtemp(prefix="snapvane-slurm-")
    os.chmod(folder, 0o755)
    cluster = Cluster(folder)
    servers = []
    passed = False
    try:
        make_pages(os.path.join(folder, "pages"))
        servers = [serve(os.path.join(folder, "pages")) for _ in range(2)]
        ports = [server.server_address[1] for server in servers]
        lines = make_list(os.path.join(folder, "list.txt"), *ports)
        cluster.start()

        environment = dict(cluster.environment,
                           PATH=os.path.dirname(program) + os.pathsep + os.environ["PATH"])
        started = time.monotonic()
        submitted = subprocess.run(
            ["sbatch", "--wait", f"--array=0-{SHARDS - 1}", "--cpus-per-task=1", "--mem=400",
             f"--output={folder}/logs/shard-%A_%a.log", f"--chdir={folder}", job_script,
             "list.txt", "shots"],
            env=environment, capture_output=True, text=True, timeout=180)
        wall = time.monotonic() - started
        job = re.search(r"Submitted batch job (\d+)", submitted.stdout)
        print(f"sbatch: {submitted.stdout.strip()} {submitted.stderr.strip()} "
              f"(exit {submitted.returncode}) in {wall:.1f} s")
        assert job, "sbatch submitted nothing"
        job = job.group(1)

        # Each shard says which it is and how many lines it took; together, every line once.
        sizes = {}
        for task in range(SHARDS):
            with open(f"{folder}/logs/shard-{job}_{task}.log", errors="replace") as log:
                text = log.read()
            said = re.search(r"shard (\d+) of (\d+) \(Slurm: [^)]*\): (\d+) of the list's (\d+)",
                             text)
            assert said, f"task {task} said no shard:\n{text}"
            shard, count, taken, total = map(int, said.groups())
            assert (shard, count, total) == (task + 1, SHARDS, len(lines)), said.group(0)
            sizes[shard] = taken
            assert len(rows(f"{folder}/shots/report-{task}.csv")) == taken, f"report-{task}.csv"
            print(f"job {job}_{task}: shard {shard} of {count}, {taken} of {total} lines")
        assert sum(sizes.values()) == len(lines), sizes
        # Shards' pages failed (the ftp address, the missing page): their tasks end with 1, and so
        # does sbatch.
        assert submitted.returncode in (0, 1), submitted.stderr
        # A shard with a page the engine failed (a loaded machine) is submitted again alone, as
        # the recipe says, going on from its report.
        for task in range(SHARDS):
            for attempt in range(2):
                failed = engine_failures(f"{folder}/shots/report-{task}.csv")
                if not failed:
                    break
                print(f"shard {task + 1}: {[row['error'] for row in failed]}; submitted again "
                      "with --resume")
                again = subprocess.run(
                    ["sbatch", "--wait", f"--array={task}", "--cpus-per-task=1", "--mem=400",
                     f"--output={folder}/logs/again-%A_%a.log", f"--chdir={folder}", job_script,
                     "list.txt", "shots", "--resume"],
                    env=dict(environment, SNAPVANE_SHARD=f"{task + 1}/{SHARDS}"),
                    capture_output=True, text=True, timeout=180)
                print(f"sbatch: {again.stdout.strip()} (exit {again.returncode})")

        join = subprocess.run(
            [program, "--join", "-i", "list.txt", "--report", "shots/report.csv"] +
            [f"shots/report-{task}.csv" for task in range(SHARDS)],
            cwd=folder, capture_output=True, text=True, timeout=60)
        print(f"join: {join.stderr.strip()} (exit {join.returncode})")
        assert join.returncode == 1, join.stderr  # the failed pages

        whole = subprocess.run(
            [program, "--batch", "-i", "list.txt", "-o", "whole", "-j", str(SHARDS),
             "--report", "whole/report.csv"],
            cwd=folder, env=environment, capture_output=True, text=True, timeout=180)
        assert whole.returncode == 1, whole.stderr
        for attempt in range(2):
            if not engine_failures(f"{folder}/whole/report.csv"):
                break
            subprocess.run(
                [program, "--batch", "-i", "list.txt", "-o", "whole", "-j", str(SHARDS),
                 "--report", "whole/report.csv", "--resume"],
                cwd=folder, env=environment, capture_output=True, text=True, timeout=180)

        joined = without_times(rows(f"{folder}/shots/report.csv"), "shots")
        unsharded = without_times(rows(f"{folder}/whole/report.csv"), "whole")
        assert len(joined) == len(lines) and len(unsharded) == len(lines)
        for number, (one, other) in enumerate(zip(joined, unsharded), 1):
            assert one == other, f"row {number}:\n  joined    {one}\n  unsharded {other}"
        assert [row["status"] for row in joined].count("ok") == len(lines) - 3
        assert [row["error"] for row in joined if row["url"].endswith("/missing.html")] == [
            "HTTP 404 Not Found"]
        # Of the two p1.html that differ in their port alone, the first in byte order has the name.
        clashing = max(lines[0], lines[10])
        assert [row["url"] for row in joined if row["error"].startswith(CLASH)] == [clashing]

        pictures = sorted(name for name in os.listdir(f"{folder}/shots")
                          if not name.startswith("report"))
        assert pictures == sorted(name for name in os.listdir(f"{folder}/whole")
                                  if name != "report.csv"), pictures
        # 12 pages drawn (15 lines, one of them again), the ftp line and the clash none: two files
        # each.
        assert len(pictures) == 2 * (len(lines) - 3), pictures
        _, different, errors = filecmp.cmpfiles(f"{folder}/shots", f"{folder}/whole", pictures,
                                                shallow=False)
        assert not different and not errors, (different, errors)
        print(f"the joined report of {len(joined)} rows and {len(pictures)} files are those of "
              f"the unsharded run; shard sizes {[sizes[k] for k in sorted(sizes)]}; "
              f"job array {job} in {wall:.1f} s")
        passed = True
    finally:
        cluster.stop()
        for server in servers:
            server.shutdown()
        if passed:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            print(f"left for a look: {folder}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
