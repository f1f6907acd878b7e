#!/usr/bin/python3
"""The rest benchmark: are the thumbnails of pages that are not finished at their load right, and
what does it cost? On the 20 pages of rest_pages.py (served on 127.0.0.1 by this script, some files
held back), each way's picture of each page is compared with the same program's picture of the
settled page (taken at the load plus 8 s); SSIM on luma at 120 x 90 >= 0.98 counts as right.

  load      snapvane --batch -j 2 --capture-at load            (the batch as it was)
  rest      snapvane --batch -j 2                              (the default: once at rest)
  delay     snapvane --batch -j 2 --capture-at load --delay 1500
  pload     Puppeteer-core + Chromium, 2 pages, waitUntil load          (when Chromium is there)
  pidle     Puppeteer-core + Chromium, 2 pages, waitUntil networkidle0  (when Chromium is there)
  orest     OTHER --batch -j 2                       (--other-snapvane OTHER: weigh a change)
  oload     OTHER --batch -j 2 --capture-at load

Each way's wall time and the peak PSS of its whole process tree (sampled every 100 ms).

Rows run interleaved in each round; wall time from start to exit, start-up included. Also: the
never-resting page (a carousel) and the polling page, each alone with the default options.

  bench/batch/setup.sh          # once: npm libraries, puppeteer-core, Chromium
  bench/batch/rest.py [--snapvane build/snapvane] [--rounds 3] [--ways load,rest,delay,pload,pidle]
"""

import argparse
import csv
import http.server
import json
import os
import shutil
import socketserver
import statistics
import struct
import subprocess
import sys
import threading
import time

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import rest_pages  # noqa: E402
import run as batch_bench  # noqa: E402  (the process tree's PSS)
import web_pages  # noqa: E402

RIGHT = 0.98
SETTLE_MS = 8000


class Handler(http.server.SimpleHTTPRequestHandler):
    """Serves the folder; /held/MS/NAME is NAME, MS milliseconds late; /slowbody/MS/NAME is NAME
    with its headers at once and its body MS milliseconds later."""
    protocol_version = "HTTP/1.1"
    body_ms = 0

    def send_head(self):
        parts = self.path.split("/")
        self.body_ms = 0
        while len(parts) > 3 and parts[1] in ("held", "slowbody"):
            if parts[1] == "held":
                time.sleep(int(parts[2]) / 1000)
            else:
                self.body_ms = int(parts[2])
            parts = [""] + parts[3:]
        self.path = "/".join(parts)
        return super().send_head()

    def copyfile(self, source, output):
        if self.body_ms:
            output.flush()
            time.sleep(self.body_ms / 1000)
        super().copyfile(source, output)

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


def serve(folder):
    socketserver.ThreadingTCPServer.daemon_threads = True
    socketserver.ThreadingTCPServer.allow_reuse_address = True
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0),
                                             lambda *a, **k: Handler(*a, directory=folder, **k))
    server.handle_error = lambda *a: None  # a browser that hung up: nothing to say
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def env():
    e = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
        e.pop(name, None)
    return e


# ---------------------------------------------------------------------------------------------
# Pictures: luma at 120 x 90, and SSIM (11 x 11 Gaussian window, sigma 1.5).

def bmp_luma(path):
    data = open(path, "rb").read()
    offset, = struct.unpack("<I", data[10:14])
    width, height = struct.unpack("<ii", data[18:26])
    row = (width * 3 + 3) // 4 * 4
    pixels = np.frombuffer(data[offset:offset + row * height], np.uint8).reshape(height, row)[:, :width * 3]
    bgr = pixels.reshape(height, width, 3)[::-1].astype(np.float64)
    return 0.299 * bgr[:, :, 2] + 0.587 * bgr[:, :, 1] + 0.114 * bgr[:, :, 0]


def jpeg_luma(path):
    picture = Image.open(path).convert("RGB").resize((120, 90), Image.BOX)
    rgb = np.asarray(picture, np.float64)
    return 0.299 * rgb[:, :, 0] + 0.587 * rgb[:, :, 1] + 0.114 * rgb[:, :, 2]


def _gauss():
    x = np.arange(11) - 5
    g = np.exp(-x * x / (2 * 1.5 * 1.5))
    return g / g.sum()


def _filter(image, g):
    def along(a, axis):
        pad = [(0, 0), (0, 0)]
        pad[axis] = (5, 5)
        p = np.pad(a, pad, mode="reflect")
        return sum(g[k] * np.take(p, range(k, k + a.shape[axis]), axis=axis) for k in range(11))
    return along(along(image, 0), 1)


def ssim(a, b):
    g = _gauss()
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    ma, mb = _filter(a, g), _filter(b, g)
    va, vb = _filter(a * a, g) - ma * ma, _filter(b * b, g) - mb * mb
    cov = _filter(a * b, g) - ma * mb
    return float(np.mean(((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2))))


# ---------------------------------------------------------------------------------------------
# The ways.

def timed(command, environment):
    """Runs command; its wall time and the peak PSS of its whole process tree (MB), sampled every
    100 ms as run.py does."""
    sampler = batch_bench.Sampler(exclude=[], period=0.1)
    began = time.perf_counter()
    proc = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=batch_bench.side_preexec)
    sampler.root = proc.pid
    sampler.start()
    proc.wait()
    seconds = time.perf_counter() - began
    sampler.stop()
    batch_bench.reap_leftovers(sampler.tree)
    return seconds, sampler.peak_kb / 1024


def snapvane_run(args, out, urls, options, binary=None):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    command = [binary or args.snapvane, "--batch", "-j", "2", "-o", out, "--report", os.path.join(out, "report.csv")] + options + urls
    seconds, pss = timed(command, env())
    with open(os.path.join(out, "report.csv"), newline="") as f:
        rows = {row["url"]: row for row in csv.DictReader(f)}
    pictures = {u: os.path.join(out, os.path.basename(rows[u]["bmp_file"])) if rows.get(u, {}).get("status") == "ok" else None
                for u in urls}
    waited = {u: int(rows[u]["waited_ms"]) for u in urls if rows.get(u, {}).get("waited_ms")}
    return seconds, pictures, waited, pss


def puppeteer_run(args, out, urls, wait_until, delay_ms=0, pages=2):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    command = ["node", os.path.join(HERE, "puppeteer_side.js"), args.npm_dir, out, str(pages)] + urls
    e = env()
    e["PUPPETEER_WAIT_UNTIL"] = wait_until
    e["PUPPETEER_DELAY_MS"] = str(delay_ms)
    seconds, pss = timed(command, e)
    pictures = {}
    for n, u in enumerate(urls):
        path = os.path.join(out, f"{n:03d}.jpg")
        pictures[u] = path if os.path.exists(path) else None
    return seconds, pictures, {}, pss


WAYS = {
    "load": ("`snapvane --batch -j 2 --capture-at load` (the batch before)", "snapvane", ["--capture-at", "load"]),
    "rest": ("`snapvane --batch -j 2` (now: at rest)", "snapvane", []),
    "delay": ("`snapvane --batch -j 2 --capture-at load --delay 1500`", "snapvane", ["--capture-at", "load", "--delay", "1500"]),
    "pload": ("Puppeteer-core + Chromium, `waitUntil: 'load'`", "puppeteer", "load"),
    "pidle": ("Puppeteer-core + Chromium, `waitUntil: 'networkidle0'`", "puppeteer", "networkidle0"),
    "orest": ("`OTHER --batch -j 2` (--other-snapvane, at rest)", "other", []),
    "oload": ("`OTHER --batch -j 2 --capture-at load` (--other-snapvane)", "other", ["--capture-at", "load"]),
}


def run_way(args, way, urls):
    _, kind, option = WAYS[way]
    out = os.path.join(args.work, f"out-{way}")
    if kind == "snapvane":
        return snapvane_run(args, out, urls, option)
    if kind == "other":
        return snapvane_run(args, out, urls, option, args.other_snapvane)
    return puppeteer_run(args, out, urls, option)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--snapvane", default=os.path.join(TOP, "build", "snapvane"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--ways", default="load,rest,delay,pload,pidle")
    parser.add_argument("--work", default=os.path.join(TOP, "build", "bench-rest"))
    parser.add_argument("--npm-dir", default=os.path.join(TOP, "build", "bench-npm"))
    parser.add_argument("--json")
    parser.add_argument("--other-snapvane", help="a second build for the ways orest and oload (weigh a change)")
    parser.add_argument("--set", choices=("all", "rest", "web"), default="all",
                        help="the pages: rest_pages.py's, web_pages.py's, or both (default)")
    parser.add_argument("--cpus", metavar="LIST",
                        help="run every way on these processors alone (\"0,1\": a 2-core machine on a bigger "
                             "one); the benchmark keeps to the others")
    args = parser.parse_args()
    if args.cpus:
        batch_bench.pin_benchmark(args.cpus)
    args.snapvane = os.path.abspath(args.snapvane)
    ways = args.ways.split(",")
    if args.other_snapvane:
        args.other_snapvane = os.path.abspath(args.other_snapvane)
    elif any(WAYS[w][1] == "other" for w in ways):
        parser.error("the ways orest and oload need --other-snapvane")
    batch_bench._set_child_subreaper()  # helpers that leave their parent stay in the measured tree
    if not shutil.which("chromium") or not os.path.isdir(os.path.join(args.npm_dir, "node_modules", "puppeteer-core")):
        ways = [w for w in ways if WAYS[w][1] != "puppeteer"]
    pages = os.path.join(args.work, "pages")
    os.makedirs(pages, exist_ok=True)
    names, never, polling = rest_pages.make(pages, args.npm_dir)
    server = serve(pages)
    other_server = serve(pages)  # the embeds' origin
    base = f"http://127.0.0.1:{server.server_address[1]}"
    other = f"http://127.0.0.1:{other_server.server_address[1]}"
    if args.set in ("all", "web"):
        names = (names if args.set == "all" else []) + web_pages.make(pages, args.npm_dir, other)
    urls = [f"{base}/{n}" for n in names]
    print(f"# {time.strftime('%Y-%m-%d %H:%M:%S')}, load {os.getloadavg()[0]:.1f}, {len(urls)} pages on {base}", flush=True)

    # The settled pictures, once: each program at the load plus 8 s.
    _, settled, _, _ = snapvane_run(args, os.path.join(args.work, "settled"), urls, ["--capture-at", "load", "--delay", str(SETTLE_MS)])
    # A page whose settled picture failed (its process stopped answering on a loaded machine) is
    # taken again: without a reference it would count as wrong in every round.
    for attempt in range(2):
        missing = [u for u in urls if not settled.get(u)]
        if not missing:
            break
        _, again, _, _ = snapvane_run(args, os.path.join(args.work, f"settled-again-{attempt}"), missing,
                                      ["--capture-at", "load", "--delay", str(SETTLE_MS)])
        settled.update({u: p for u, p in again.items() if p})
    missing = [u for u in urls if not settled.get(u)]
    if missing:
        print("# no settled picture (counted wrong): " + ", ".join(os.path.basename(u) for u in missing), flush=True)
    settled_luma = {u: bmp_luma(p) for u, p in settled.items() if p}
    chromium_settled = {}
    if any(WAYS[w][1] == "puppeteer" for w in ways):
        # 8 pages at once: only the pictures count here, not the time.
        _, shots, _, _ = puppeteer_run(args, os.path.join(args.work, "settled-chromium"), urls, "load", SETTLE_MS, pages=8)
        chromium_settled = {u: jpeg_luma(p) for u, p in shots.items() if p}

    results = {w: [] for w in ways}
    for n in range(args.rounds):
        for way in ways:
            load = os.getloadavg()[0]
            seconds, pictures, waited, pss = run_way(args, way, urls)
            reference = chromium_settled if WAYS[way][1] == "puppeteer" else settled_luma
            scores = {}
            for u in urls:
                p = pictures.get(u)
                if p and u in reference:
                    luma = bmp_luma(p) if p.endswith(".bmp") else jpeg_luma(p)
                    scores[os.path.basename(u)] = ssim(luma, reference[u])
                else:
                    scores[os.path.basename(u)] = 0.0
            wrong = sorted(k for k, v in scores.items() if v < RIGHT)
            right = len(urls) - len(wrong)
            results[way].append({"seconds": seconds, "pss_mb": pss, "load": load, "right": right, "wrong": wrong, "scores": scores,
                                 "waited": {os.path.basename(k): v for k, v in waited.items()}})
            print(f"round {n + 1} {way}: {seconds:.2f} s, peak PSS {pss:.0f} MB, load {load:.1f}, right {right}/{len(urls)}, "
                  f"wrong {', '.join(wrong) or '-'}", flush=True)

    # Alone: the page that never rests and the page that polls, default options.
    alone = {}
    for name in (never, polling):
        times = []
        for n in range(args.rounds):
            seconds, _, waited, _ = snapvane_run(args, os.path.join(args.work, "alone"), [f"{base}/{name}"], [])
            times.append((seconds, list(waited.values())[0] if waited else None))
        alone[name] = times
        print(f"alone {name}: " + ", ".join(f"{s:.2f} s (waited {w} ms)" for s, w in times), flush=True)

    print()
    print(f"| way | pages right of {len(urls)} (min–max over {args.rounds} runs) | wall time, s, median (min–max) "
          f"| peak tree PSS, MB, median (min–max) |")
    print("|---|---|---|---|")
    for way in ways:
        rs = results[way]
        rights = [r["right"] for r in rs]
        secs = [r["seconds"] for r in rs]
        pss = [r["pss_mb"] for r in rs]
        print(f"| {WAYS[way][0]} | {statistics.median(rights):g} ({min(rights)}–{max(rights)}) | "
              f"{statistics.median(secs):.2f} ({min(secs):.2f}–{max(secs):.2f}) | "
              f"{statistics.median(pss):.0f} ({min(pss):.0f}–{max(pss):.0f}) |")
    for a, b, what in (("rest", "load", "rest ÷ load"), ("rest", "pidle", "rest ÷ networkidle0"),
                       ("rest", "orest", "rest ÷ the other build's rest"), ("load", "oload", "load ÷ the other build's load"),
                       ("orest", "oload", "the other build's rest ÷ its load")):
        if a in results and b in results:
            ratios = [r["seconds"] / p["seconds"] for r, p in zip(results[a], results[b])]
            print(f"\n{what}, wall time per round: median {statistics.median(ratios):.2f} "
                  f"({min(ratios):.2f}–{max(ratios):.2f}); rounds " + ", ".join(f"{x:.2f}" for x in ratios))
    if "rest" in results and "orest" in results:
        ratios = [r["pss_mb"] / p["pss_mb"] for r, p in zip(results["rest"], results["orest"])]
        print(f"\nrest ÷ the other build's rest, peak tree PSS per round: median {statistics.median(ratios):.2f} "
              f"({min(ratios):.2f}–{max(ratios):.2f})")
    if "rest" in results:
        print("\nwaited_ms per page, rest, per round:")
        for name in sorted(results["rest"][0]["waited"]):
            print(f"  {name}: " + ", ".join(str(r["waited"].get(name)) for r in results["rest"])
                  + "   SSIM " + ", ".join(f"{r['scores'][name]:.3f}" for r in results["rest"]))
    print(f"\n# finished {time.strftime('%H:%M:%S')}, load {os.getloadavg()[0]:.1f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"results": results, "alone": alone}, f, indent=1)
    server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
