#!/usr/bin/env python3
"""The batch benchmark: page thumbnails from `snapvane --batch` beside three other ways of turning
pages into pictures, on 20 pages this script makes and serves on 127.0.0.1.

  A  snapvane --batch --jobs 2, with its CSV report, NAME.bmp and NAME.jpg per page
  B  Debian's headless Chromium, one process per page (--screenshot, 640x480)
  C  Puppeteer-core driving Debian's Chromium: one browser, 2 pages at once, JPEG 640x480
  D  a bare WebKitGTK loop (bare_loop.c): one view, load, snapshot, PNG, page after page

The sides run interleaved, A B C D A B C D ..., each timed from its start to its exit, start-up
included. A side that needs an X server gets it inside its timed command: D runs under xvfb-run;
Snapvane starts its own when there is no DISPLAY (DISPLAY is removed for every side); Chromium and
Puppeteer run headless and need none. Memory is the peak of the summed PSS of the whole process
tree, sampled from /proc/PID/smaps_rollup every 50 ms.

  bench/batch/setup.sh                                  # once: Chromium, npm, puppeteer-core, bare loop
  bench/batch/run.py [--snapvane build/snapvane] [--rounds 3]
  bench/batch/run.py --memory 1000                      # Snapvane alone on 1000 pages: PSS at 100, 1000
"""

import argparse
import ctypes
import http.server
import json
import os
import re
import resource
import shlex
import shutil
import signal
import socketserver
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import pages as page_maker  # noqa: E402

PAGE_COUNT = 20
SIDES = {
    "A": "snapvane --batch --jobs 2",
    "B": "Chromium, one process per page",
    "C": "Puppeteer-core, one browser, 2 pages",
    "D": "bare WebKitGTK loop",
    "E": "second snapvane build, --batch --jobs 2",
}
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync"]


# ---------------------------------------------------------------------------------------------
# The page server: a process of its own, so that serving never waits on the sampler.

class _Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    request_log = None

    def send_head(self):
        if _Handler.request_log:
            _Handler.request_log.write(f"{time.time():.6f} {self.path}\n")
            _Handler.request_log.flush()
        return super().send_head()

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


def serve(folder, request_log=None):
    if request_log:
        _Handler.request_log = open(request_log, "a")
    handler = lambda *a, **k: _Handler(*a, directory=folder, **k)  # noqa: E731
    socketserver.ThreadingTCPServer.daemon_threads = True
    socketserver.ThreadingTCPServer.allow_reuse_address = True
    with socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler) as server:
        print(server.server_address[1], flush=True)
        server.serve_forever()


# ---------------------------------------------------------------------------------------------
# The process tree and its memory.

def _set_child_subreaper():
    """Processes that lose their parent (daemonised helpers) become ours, so they stay in the
    measured tree instead of moving to init."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def _stat(pid):
    """(parent pid, state) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return None
    # pid (comm) state ppid ...: comm may hold spaces and parentheses.
    fields = stat[stat.rfind(b")") + 2:].split()
    return int(fields[1]), fields[0]


class Tree:
    """The processes below this one, less the subtrees of the pids in exclude. Each new pid is
    looked at once: a process joins the tree only when it is made, by a parent in the tree, and
    stays in it (this process is a subreaper, so orphans move to it)."""

    def __init__(self, exclude):
        self.me = os.getpid()
        self.exclude = set(exclude)
        self.member = {}

    def pids(self):
        current = {int(n) for n in os.listdir("/proc") if n.isdigit()}
        for pid in [p for p in self.member if p not in current]:
            del self.member[pid]
        for pid in sorted(current - self.member.keys()):
            st = _stat(pid)
            if st is None or pid in self.exclude or pid == self.me:
                self.member[pid] = False
            else:
                self.member[pid] = st[0] == self.me or self.member.get(st[0], False)
        return [p for p, inside in self.member.items() if inside]


def reap_zombies(pids, keep):
    """Collects the orphans that ended after moving to this process; keep is left to its Popen."""
    me = os.getpid()
    for pid in pids:
        if pid == keep:
            continue
        st = _stat(pid)
        if st is not None and st[0] == me and st[1] == b"Z":
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup", "rb") as f:
            for line in f:
                if line.startswith(b"Pss:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


class Sampler:
    """Samples the summed PSS of this process's descendants (less the page server) every period."""

    def __init__(self, exclude, period=0.05):
        self.tree = Tree(exclude)
        self.tree.pids()  # every process already running is looked at now, before the clock starts
        self.root = None
        self.period = period
        self.lock = threading.Lock()
        self.peak_kb = 0
        self.peak_procs = 0
        self.samples = []  # (seconds since start, kB, processes)
        self.cpu = 0.0
        self._stop = threading.Event()
        self._thread = None
        self._started = 0.0

    def sample(self):
        with self.lock:
            began = time.thread_time()
            pids = self.tree.pids()
            sizes = [pss_kb(p) for p in pids]
            total, live = sum(sizes), sum(1 for k in sizes if k)
            if len(pids) > live:
                reap_zombies(pids, self.root)
            self.samples.append((time.perf_counter() - self._started, total, live))
            self.peak_kb = max(self.peak_kb, total)
            self.peak_procs = max(self.peak_procs, live)
            self.cpu += time.thread_time() - began
        return total

    def _run(self):
        while not self._stop.is_set():
            self.sample()
            self._stop.wait(self.period)

    def start(self):
        self._started = time.perf_counter()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def stop(self):
        self._stop.set()
        self._thread.join()


def reap_leftovers(tree):
    """Ends what a side left running (it would burden the next side) and says how many there were."""
    mine = [p for p in tree.pids() if (_stat(p) or (0, b"Z"))[1] != b"Z"]
    names = []
    for pid in mine:
        try:
            with open(f"/proc/{pid}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    for pid in mine:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.time() + 5
    while time.time() < deadline:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            if not tree.pids():
                break
            time.sleep(0.02)
    return ",".join(sorted(names)) or "none"


# ---------------------------------------------------------------------------------------------
# The sides.

def side_command(side, args, out, urls):
    if side in "AE":
        extra = shlex.split(args.a_args if side == "A" else args.e_args)
        return [args.snapvane if side == "A" else args.other_snapvane, "--batch", "--jobs", "2", "-o", out, "--report", os.path.join(out, "report.csv")] + extra + urls
    if side == "B":
        return ["bash", os.path.join(HERE, "chromium_per_page.sh"), out] + urls
    if side == "C":
        return ["node", os.path.join(HERE, "puppeteer_side.js"), args.npm_dir, out, "2"] + urls
    if side == "D":
        return ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", args.bare_loop, out] + urls
    raise ValueError(side)


def side_outputs_ok(side, out, count):
    files = os.listdir(out)
    if side in "AE":
        bmp = [f for f in files if f.endswith(".bmp")]
        jpg = [f for f in files if f.endswith(".jpg")]
        ok = len(bmp) == count and len(jpg) == count and "report.csv" in files
        if ok:
            with open(os.path.join(out, "report.csv")) as f:
                rows = f.read().splitlines()
            ok = len(rows) == count + 1 and all(",ok," in r for r in rows[1:])
        return ok, f"{len(bmp)} bmp, {len(jpg)} jpg"
    ext = ".jpg" if side == "C" else ".png"
    shots = [f for f in files if f.endswith(ext) and os.path.getsize(os.path.join(out, f)) > 0]
    return len(shots) == count, f"{len(shots)} {ext[1:]}"


# The processors the sides run on (--cpus): None, every one. The benchmark itself (its server and
# sampler) then keeps to the others, so as not to take the sides' time.
SIDE_CPUS = None


def parse_cpus(text):
    """"0,1" or "0-3" or "0-1,4": the set of processor numbers."""
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def pin_benchmark(text):
    """Keeps the sides to the processors text names, and this benchmark to the others."""
    global SIDE_CPUS
    SIDE_CPUS = parse_cpus(text)
    rest = os.sched_getaffinity(0) - SIDE_CPUS
    if rest:
        os.sched_setaffinity(0, rest)


def side_preexec():
    if SIDE_CPUS:
        os.sched_setaffinity(0, SIDE_CPUS)


def base_env():
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
        env.pop(name, None)
    return env


def run_side(side, args, out, urls, exclude, on_stderr_line=None):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    sampler = Sampler(exclude)
    command = side_command(side, args, out, urls)
    stderr_path = os.path.join(os.path.dirname(out), f"{os.path.basename(out)}.stderr")
    env = base_env()
    err = open(stderr_path, "wb")
    cpu_before = resource.getrusage(resource.RUSAGE_CHILDREN)
    began = time.perf_counter()
    if on_stderr_line is None:
        proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=err,
                                preexec_fn=side_preexec)
        sampler.root = proc.pid
        sampler.start()
        code = proc.wait()
    else:
        proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                preexec_fn=side_preexec)
        sampler.root = proc.pid
        sampler.start()
        for line in proc.stderr:
            err.write(line)
            on_stderr_line(line.decode(errors="replace"), sampler, time.perf_counter() - began)
        code = proc.wait()
    wall = time.perf_counter() - began
    sampler.stop()
    err.close()
    leftovers = reap_leftovers(sampler.tree)
    # CPU time of the whole tree: every process of it is reaped by now, by its parent or by this
    # benchmark (a subreaper); a busy machine stretches it far less than the wall time.
    cpu_after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (cpu_after.ru_utime + cpu_after.ru_stime) - (cpu_before.ru_utime + cpu_before.ru_stime)
    ok, what = side_outputs_ok(side, out, len(urls))
    return {
        "side": side, "seconds": wall, "pages_per_s": len(urls) / wall, "cpu_s": cpu,
        "peak_pss_mb": sampler.peak_kb / 1024,
        "peak_procs": sampler.peak_procs, "exit": code, "outputs_ok": ok, "outputs": what,
        "leftovers": leftovers, "samples": len(sampler.samples),
        "sampler_cpu_ms": 1000 * sampler.cpu / max(1, len(sampler.samples)), "trace": sampler.samples,
    }


# ---------------------------------------------------------------------------------------------
# Reports.

def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def spread(values):
    return statistics.median(values), min(values), max(values)


def fmt3(values, digits=2):
    med, lo, hi = spread(values)
    return f"{med:.{digits}f} ({lo:.{digits}f}–{hi:.{digits}f})"


def report(results, sides, rounds):
    lines = ["| side | pages/s median (min–max) | peak tree PSS MB median (min–max) | processes |",
             "|---|---|---|---|"]
    def ok(r):
        return r["outputs_ok"] and r["exit"] == 0

    for side in sides:
        rs = [r for r in results if r["side"] == side and ok(r)]
        if not rs:
            lines.append(f"| {side}. {SIDES[side]} | every run failed | | |")
            continue
        failed = sum(1 for r in results if r["side"] == side and not ok(r))
        lines.append(f"| {side}. {SIDES[side]} | {fmt3([r['pages_per_s'] for r in rs])} | "
                     f"{fmt3([r['peak_pss_mb'] for r in rs], 0)} | {max(r['peak_procs'] for r in rs)} |"
                     + (f" ({failed} failed runs left out)" if failed else ""))
    if "A" in sides and len(sides) > 1:  # ratios: A over each other side
        lines += ["", "| Snapvane ÷ | pages/s ratio median (min–max) | PSS ratio median (min–max) | "
                  "tree CPU s ratio median (min–max) |", "|---|---|---|---|"]
        for side in sides:
            if side == "A":
                continue
            speed, memory, cpu = [], [], []
            for n in range(rounds):
                a = [r for r in results if r["side"] == "A" and r["round"] == n]
                o = [r for r in results if r["side"] == side and r["round"] == n]
                if a and o and ok(a[0]) and ok(o[0]):
                    speed.append(a[0]["pages_per_s"] / o[0]["pages_per_s"])
                    memory.append(a[0]["peak_pss_mb"] / o[0]["peak_pss_mb"])
                    cpu.append(a[0]["cpu_s"] / o[0]["cpu_s"])
            if speed:
                lines.append(f"| {side}. {SIDES[side]} | {fmt3(speed)}× | {fmt3(memory)}× | "
                             f"{fmt3(cpu)}× |")
    lines += ["", "| round | " + " | ".join(f"{s} s / MB / CPU s / load" for s in sides) + " |",
              "|---|" + "---|" * len(sides)]
    for n in range(rounds):
        cells = []
        for side in sides:
            r = [x for x in results if x["side"] == side and x["round"] == n][0]
            flag = "" if r["outputs_ok"] and r["exit"] == 0 else f" FAILED(exit {r['exit']}, {r['outputs']})"
            cells.append(f"{r['seconds']:.2f} / {r['peak_pss_mb']:.0f} / {r['cpu_s']:.2f} / "
                         f"{r['load'].split()[0]}{flag}")
        lines.append(f"| {n + 1} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


# ---------------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--snapvane", default=os.path.join(TOP, "build", "snapvane"))
    parser.add_argument("--other-snapvane", metavar="PATH",
                        help="side E: another snapvane build, to weigh a change (--sides AE)")
    parser.add_argument("--a-args", default="", metavar="ARGS",
                        help="more options for side A's snapvane, such as \"-q 80\"")
    parser.add_argument("--e-args", default="", metavar="ARGS",
                        help="more options for side E's, such as \"--target-ssim 0.95\" (with --other-snapvane "
                             "the same build, this weighs an option)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sides", default="ABCD")
    parser.add_argument("--work", default=os.path.join(TOP, "build", "bench-batch", "run"),
                        help="where pages and pictures go (on the real disk, not tmpfs)")
    parser.add_argument("--npm-dir", default=os.path.join(TOP, "build", "bench-npm"))
    parser.add_argument("--bare-loop", default=os.path.join(TOP, "build", "bench-batch", "bare_loop"))
    parser.add_argument("--memory", type=int, metavar="PAGES",
                        help="instead of the comparison: Snapvane alone on PAGES pages (the 20 repeated)")
    parser.add_argument("--json", help="also write every figure to this file")
    parser.add_argument("--timeline", metavar="SIDE",
                        help="instead of the comparison: run SIDE once under strace and print when its steps happen")
    parser.add_argument("--cpus", metavar="LIST",
                        help="run every side on these processors alone (\"0,1\": a 2-core machine on a bigger "
                             "one); the benchmark keeps to the others")
    parser.add_argument("--serve", help=argparse.SUPPRESS)
    parser.add_argument("--request-log", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.serve:
        serve(args.serve, args.request_log)
        return 0

    args.snapvane = os.path.abspath(args.snapvane)
    if args.other_snapvane:
        args.other_snapvane = os.path.abspath(args.other_snapvane)
    _set_child_subreaper()
    if args.cpus:
        pin_benchmark(args.cpus)
    page_dir = os.path.join(args.work, "pages")
    os.makedirs(page_dir, exist_ok=True)
    for name, data in page_maker.make_pages(PAGE_COUNT):
        with open(os.path.join(page_dir, name), "wb") as f:
            f.write(data)
    request_log = os.path.join(args.work, "requests.log")
    if os.path.exists(request_log):
        os.remove(request_log)
    server = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--serve", page_dir]
                              + (["--request-log", request_log] if args.timeline else []), stdout=subprocess.PIPE)
    port = int(server.stdout.readline())
    exclude = {server.pid}
    base = f"http://127.0.0.1:{port}"
    names = sorted(n for n in os.listdir(page_dir) if n.endswith(".html"))
    try:
        print(f"# {time.strftime('%Y-%m-%d %H:%M:%S')}, load {load_average()}, {os.cpu_count()} cores"
              f"{f' (the sides on {args.cpus})' if args.cpus else ''}, pages on {base}")
        if args.memory:
            return memory_mode(args, base, names, exclude)
        if args.timeline:
            return timeline_mode(args, base, names, request_log)
        return compare_mode(args, base, names, exclude)
    finally:
        server.terminate()
        server.wait()


def compare_mode(args, base, names, exclude):
    urls = [f"{base}/{n}" for n in names]
    results = []
    for n in range(args.rounds):
        for side in args.sides:
            load = load_average()
            r = run_side(side, args, os.path.join(args.work, f"out-{side}"), urls, exclude)
            r.update(round=n, load=load)
            results.append(r)
            status = "ok" if r["outputs_ok"] and r["exit"] == 0 else f"FAILED exit {r['exit']}, {r['outputs']}"
            print(f"round {n + 1} {side}: {r['seconds']:.2f} s, {r['pages_per_s']:.2f} pages/s, "
                  f"peak PSS {r['peak_pss_mb']:.0f} MB in {r['peak_procs']} processes, load {load}, "
                  f"sampler {r['sampler_cpu_ms']:.1f} ms CPU/sample, leftovers {r['leftovers']}, {status}", flush=True)
    print()
    print(report(results, args.sides, args.rounds))
    print(f"\n# finished {time.strftime('%H:%M:%S')}, load {load_average()}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    return 0 if all(r["outputs_ok"] and r["exit"] == 0 for r in results) else 1


PROGRESS = re.compile(r"(\d+)\s*(?:/|of)\s*(\d+)")


def memory_mode(args, base, names, exclude):
    repeats = (args.memory + len(names) - 1) // len(names)
    urls = [f"{base}/{n}?r={k}" for k in range(repeats) for n in names][: args.memory]
    marks = {}
    step = max(1, args.memory // 10)
    window_start = [0.0]

    def on_line(line, sampler, seconds):
        m = PROGRESS.search(line)
        if not m:
            return
        done = int(m.group(1))
        mark = done // step * step
        if mark and mark not in marks:
            now = sampler.sample()
            with sampler.lock:
                window = [kb for t, kb, _ in sampler.samples if t >= window_start[0]]
            marks[mark] = (now, max(window, default=now), seconds)
            window_start[0] = seconds

    out = os.path.join(args.work, "out-memory")
    r = run_side("A", args, out, urls, exclude, on_stderr_line=on_line)
    status = "ok" if r["outputs_ok"] and r["exit"] == 0 else f"FAILED exit {r['exit']}, {r['outputs']}"
    print(f"Snapvane --batch --jobs 2 on {len(urls)} pages: {r['seconds']:.1f} s, {r['pages_per_s']:.2f} pages/s, "
          f"peak PSS {r['peak_pss_mb']:.0f} MB, {status}")
    print("\n| pages done | tree PSS MB then | peak PSS MB since the row before | seconds |\n|---|---|---|---|")
    for mark in sorted(marks):
        kb, peak, seconds = marks[mark]
        print(f"| {mark} | {kb / 1024:.0f} | {peak / 1024:.0f} | {seconds:.1f} |")
    if not marks:
        print("| (no progress lines seen on standard error) | | | |")
    print(f"\n# finished {time.strftime('%H:%M:%S')}, load {load_average()}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"run": r, "marks": marks}, f, indent=1)
    return 0 if r["outputs_ok"] and r["exit"] == 0 else 1


def timeline_mode(args, base, names, request_log):
    """One run of a side under strace (only process starts, connections to the X server, renames and
    exits are stopped at), beside the page server's log of requests: where the seconds go."""
    urls = [f"{base}/{n}" for n in names]
    out = os.path.join(args.work, f"out-{args.timeline}")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    trace = os.path.join(args.work, "timeline.strace")
    command = ["strace", "-f", "-ttt", "--seccomp-bpf", "-e", "trace=execve,connect,rename,renameat,renameat2,exit_group",
               "-o", trace] + side_command(args.timeline, args, out, urls)
    began = time.time()
    code = subprocess.call(command, env=base_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ended = time.time()
    events = []
    with open(trace) as f:
        for line in f:
            parts = line.split(None, 2)
            if len(parts) < 3 or "resumed" in parts[2] and "execve" not in parts[2]:
                continue
            stamp, call = float(parts[1]), parts[2]
            if call.startswith("execve(") and "= 0" in call:
                program = call.split('"')[1]
                events.append((stamp, f"exec {program}"))
            elif call.startswith("connect(") and ".X11-unix" in call and "= 0" in call:
                events.append((stamp, "connected to the X server"))
            elif call.startswith("rename"):
                target = call.split('"')[3] if call.count('"') >= 4 else call
                events.append((stamp, f"rename to {os.path.basename(target)}"))
            elif call.startswith("exit_group("):
                events.append((stamp, f"pid {parts[0]} exits"))
    with open(request_log) as f:
        for line in f:
            stamp, path = line.split(None, 1)
            events.append((float(stamp), f"GET {path.strip()}"))
    events.sort()
    last = began
    for stamp, what in events:
        print(f"{1000 * (stamp - began):8.1f} ms  (+{1000 * (stamp - last):6.1f})  {what}")
        last = stamp
    print(f"{1000 * (ended - began):8.1f} ms  exit status {code}")
    return code


if __name__ == "__main__":
    sys.exit(main())
