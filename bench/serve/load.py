#!/usr/bin/env python3
"""The service's load test: snapvane --serve beside a Puppeteer-core server on Debian's Chromium
(puppeteer_server.js), both answering GET /thumbnail?url=... with a 120 x 90 JPEG, on the batch
benchmark's 20 pages (bench/batch/pages.py) served on 127.0.0.1.

  bench/batch/setup.sh                  (Chromium, Node.js, puppeteer-core into build/bench-npm)
  bench/serve/load.py [--snapvane build/snapvane] [--jobs 4] [--seconds 60] [--clients 4,16,64]
                      [--rounds 3] [--json results.json]

For each number of clients and each round, one side after the other (A B, then B A in the next
round), a closed loop: each client asks for the next page and, once answered, for the one after,
for --seconds; every request is a page of its own (the page's address with a query of its own, which
the page server ignores), so neither side answers one request from another's capture. Measured for
each run: answers a second (200s answered within the seconds), p50 and p99 latency of the 200s, the errors by status, and
the peak PSS summed over the side's whole process tree (the service with its X server and engine
processes; node with Chromium's), sampled every 250 ms. Reported: each side's median over the
rounds, and the median of the per-round ratios snapvane / Puppeteer with min and max.

Then, apart: snapvane at the most clients with --queue 8 (how many 429, and that every request was
answered: none lost, none left hanging past the client's 120 s), and the cache's hit ratio on the
20 pages asked for twice with --cache."""

import argparse
import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "bench", "batch"))
import pages  # noqa: E402

CLIENT_TIMEOUT = 120


def serve_pages(folder):
    """The pages, from a process of its own on 127.0.0.1; (process, port)."""
    code = ("import sys; sys.path.insert(0, %r); import run; run.serve(%r)"
            % (os.path.join(TOP, "bench", "batch"), folder))
    process = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    return process, int(process.stdout.readline())


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, process):
    while True:
        if process.poll() is not None:
            raise RuntimeError(f"{process.args[0]} ended with {process.returncode}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)


def tree_pss_kb(root):
    """The PSS summed over root and all its descendants, in kB."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat", "rb") as f:
                    stat = f.read()
                parents[int(name)] = int(stat[stat.rfind(b")") + 2:].split()[1])
            except (OSError, ValueError, IndexError):
                pass
    tree, grown = {root}, True
    while grown:
        grown = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grown = True
    total = 0
    for pid in tree:
        try:
            with open(f"/proc/{pid}/smaps_rollup", "rb") as f:
                for line in f:
                    if line.startswith(b"Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


class Side:
    def __init__(self, name, command, port, env=None):
        self.name, self.port = name, port
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=env, start_new_session=True)
        wait_for_port(port, self.process)

    def url(self, address):
        return (f"http://127.0.0.1:{self.port}/thumbnail?" +
                urllib.parse.urlencode({"url": address}))

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(120)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            return self.process.wait()


def load(side, addresses, clients, seconds, counter):
    """Runs clients for seconds against side: {answers, latencies of 200s, statuses, peak PSS}."""
    statuses, latencies, lock = {}, [], threading.Lock()
    stop_at = time.monotonic() + seconds
    peak = [0]
    in_time = [0]  # 200s answered within the seconds
    sampling = threading.Event()

    def sample():
        while not sampling.is_set():
            peak[0] = max(peak[0], tree_pss_kb(side.process.pid))
            sampling.wait(0.25)

    def client():
        while time.monotonic() < stop_at:
            with lock:
                counter[0] += 1
                n = counter[0]
            address = addresses[n % len(addresses)] + f"?request={n}"
            began = time.monotonic()
            try:
                with urllib.request.urlopen(side.url(address), timeout=CLIENT_TIMEOUT) as answer:
                    answer.read()
                    status = answer.status
            except urllib.error.HTTPError as error:
                error.read()
                status = error.code
            except OSError as error:
                status = "timeout" if "timed out" in str(error) else "connection"
            ended = time.monotonic()
            with lock:
                statuses[status] = statuses.get(status, 0) + 1
                if status == 200:
                    latencies.append(ended - began)
                    if ended <= stop_at:
                        in_time[0] += 1

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    began = time.monotonic()
    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - began
    sampling.set()
    sampler.join()
    latencies.sort()

    def quantile(q):
        return latencies[min(len(latencies) - 1, int(q * len(latencies)))] if latencies else None

    return {"answers_per_s": in_time[0] / seconds, "p50_s": quantile(0.5),
            "p99_s": quantile(0.99), "statuses": {str(k): v for k, v in statuses.items()},
            "requests": sum(statuses.values()), "peak_pss_mb": peak[0] / 1024,
            "elapsed_s": elapsed}


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return f"{statistics.median(values):.2f} [{min(values):.2f}–{max(values):.2f}]"


def metric(side, name):
    text = urllib.request.urlopen(f"http://127.0.0.1:{side.port}/metrics", timeout=30).read()
    found = re.search(rf"^{re.escape(name)} (\S+)$", text.decode(), re.M)
    return float(found.group(1)) if found else 0.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--snapvane", default=os.path.join(TOP, "build", "snapvane"))
    parser.add_argument("--npm", default=os.path.join(TOP, "build", "bench-npm"))
    parser.add_argument("--jobs", type=int, default=4, help="pages at once, on each side")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--clients", default="4,16,64")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--json")
    args = parser.parse_args()
    clients = [int(c) for c in args.clients.split(",")]

    work = tempfile.mkdtemp(prefix="snapvane-serve-bench-")
    for name, body in pages.make_pages():
        with open(os.path.join(work, name), "wb") as f:
            f.write(body)
    page_server, page_port = serve_pages(work)
    addresses = [f"http://127.0.0.1:{page_port}/{name}" for name, _ in pages.make_pages()]
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    # Both sides queue as much as the clients can send: the load test measures work, not refusals.
    queue = str(max(clients))

    def start(name):
        port = free_port()
        if name == "snapvane":
            return Side(name, [args.snapvane, "--serve", "--listen", f"127.0.0.1:{port}",
                               "--allow", "127.0.0.1", "-j", str(args.jobs), "--queue", queue],
                        port, env)
        return Side(name, ["node", os.path.join(HERE, "puppeteer_server.js"), args.npm,
                           str(port), str(args.jobs), queue], port, env)

    results = {"clients": {}, "jobs": args.jobs, "seconds": args.seconds}
    counter = [0]
    try:
        for count in clients:
            runs = {"snapvane": [], "puppeteer": []}
            for round_number in range(args.rounds):
                order = ["snapvane", "puppeteer"] if round_number % 2 == 0 else \
                    ["puppeteer", "snapvane"]
                for name in order:
                    side = start(name)
                    try:
                        # One page first, so that start-up is no part of the measure.
                        urllib.request.urlopen(side.url(addresses[0] + "?warm"), timeout=120).read()
                        run = load(side, addresses, count, args.seconds, counter)
                    finally:
                        side.stop()
                    runs[name].append(run)
                    print(f"{count:>3} clients, round {round_number + 1}, {name:>9}: "
                          f"{run['answers_per_s']:.2f}/s, p50 {run['p50_s']:.2f} s, "
                          f"p99 {run['p99_s']:.2f} s, {run['peak_pss_mb']:.0f} MB, "
                          f"{run['statuses']}", flush=True)
            results["clients"][count] = runs

        # At the most clients with a queue of 8: refusals, and nothing lost or left hanging.
        count = max(clients)
        port = free_port()
        side = Side("snapvane", [args.snapvane, "--serve", "--listen", f"127.0.0.1:{port}",
                                 "--allow", "127.0.0.1", "-j", str(args.jobs), "--queue", "8"],
                    port, env)
        try:
            results["queue8"] = load(side, addresses, count, args.seconds, counter)
        finally:
            results["queue8"]["exit_status"] = side.stop()
        print(f"{count} clients, --queue 8: {results['queue8']}", flush=True)

        # The cache: the 20 pages, then the same 20 again.
        cache = tempfile.mkdtemp(prefix="snapvane-serve-cache-", dir=work)
        port = free_port()
        side = Side("snapvane", [args.snapvane, "--serve", "--listen", f"127.0.0.1:{port}",
                                 "--allow", "127.0.0.1", "-j", str(args.jobs), "--cache", cache],
                    port, env)
        try:
            passes = []
            for _ in range(2):
                before = (metric(side, "snapvane_cache_hits_total"),
                          metric(side, "snapvane_cache_misses_total"))
                for address in addresses:
                    urllib.request.urlopen(side.url(address), timeout=120).read()
                hits = metric(side, "snapvane_cache_hits_total") - before[0]
                misses = metric(side, "snapvane_cache_misses_total") - before[1]
                passes.append({"hits": hits, "misses": misses})
            results["cache"] = passes
        finally:
            side.stop()
        print(f"cache, the list twice: {results['cache']}", flush=True)
    finally:
        page_server.terminate()

    print()
    print(f"| clients | side | answers/s | p50 s | p99 s | peak PSS MB | errors |")
    print(f"|---|---|---|---|---|---|---|")
    for count, runs in results["clients"].items():
        for name in ("snapvane", "puppeteer"):
            errors = sum(v for run in runs[name] for k, v in run["statuses"].items() if k != "200")
            print(f"| {count} | {name} | {spread([r['answers_per_s'] for r in runs[name]])} | "
                  f"{spread([r['p50_s'] for r in runs[name]])} | "
                  f"{spread([r['p99_s'] for r in runs[name]])} | "
                  f"{spread([r['peak_pss_mb'] for r in runs[name]])} | {errors} |")
        pairs = list(zip(runs["snapvane"], runs["puppeteer"]))
        print(f"| {count} | snapvane ÷ puppeteer, per round | "
              f"{spread([a['answers_per_s'] / b['answers_per_s'] for a, b in pairs if b['answers_per_s']])} | "
              f"{spread([a['p50_s'] / b['p50_s'] for a, b in pairs if a['p50_s'] and b['p50_s']])} | "
              f"{spread([a['p99_s'] / b['p99_s'] for a, b in pairs if a['p99_s'] and b['p99_s']])} | "
              f"{spread([a['peak_pss_mb'] / b['peak_pss_mb'] for a, b in pairs])} | |")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
