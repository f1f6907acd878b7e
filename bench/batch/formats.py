#!/usr/bin/python3
"""The formats benchmark: on the thumbnails of the rest benchmark's 40 pages (rest_pages.py and
web_pages.py, served on 127.0.0.1 as rest.py serves them), each format's exact answer for SSIM >=
0.95 and >= 0.98 at 120 x 90 and at 240 x 180, as build/bench/snapvane-bench formats reports it;
then, with --rounds N, the batch with --format auto --target-ssim 0.95 against --target-ssim 0.95
alone, in interleaved rounds (pages per second, start-up included); side O is B with another build
(--other-snapvane: weigh a change), and --thumb WxH gives every side that miniature size.

  bench/batch/setup.sh          # once: the pages' npm libraries
  bench/batch/formats.py [--snapvane build/snapvane] [--bench build/bench/snapvane-bench]
                         [--rounds 5] [--jobs 2] [--sides A,B] [--thumb WxH]
                         [--other-snapvane OTHER --sides B,O]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import rest  # noqa: E402  (the pages' server and the environment without a display)
import rest_pages  # noqa: E402
import web_pages  # noqa: E402

SIDES = {
    "A": ("`--target-ssim 0.95` (JPEG)", ["--target-ssim", "0.95"]),
    "B": ("`--format auto --target-ssim 0.95`", ["--format", "auto", "--target-ssim", "0.95"]),
    "O": ("OTHER `--format auto --target-ssim 0.95`", ["--format", "auto", "--target-ssim", "0.95"]),
}


def batch(args, out, urls, options, binary=None):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    command = [binary or args.snapvane, "--batch", "-j", str(args.jobs), "-o", out,
               "--report", os.path.join(out, "report.csv")] + options + urls
    began = time.perf_counter()
    done = subprocess.run(command, env=rest.env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - began
    with open(os.path.join(out, "report.csv")) as report:
        ok = sum(1 for line in report if ",ok," in line)
    return seconds, ok, done.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--snapvane", default=os.path.join(TOP, "build", "snapvane"))
    parser.add_argument("--bench", default=os.path.join(TOP, "build", "bench", "snapvane-bench"))
    parser.add_argument("--work", default=os.path.join(TOP, "build", "bench-formats"))
    parser.add_argument("--npm-dir", default=os.path.join(TOP, "build", "bench-npm"))
    parser.add_argument("--rounds", type=int, default=0, help="rounds of the batch's comparison (none: the table alone)")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--sides", default="A,B")
    parser.add_argument("--no-table", action="store_true", help="the batch's comparison alone")
    parser.add_argument("--thumb", help="the miniature's size on every side of the comparison")
    parser.add_argument("--other-snapvane", help="the build of side O")
    args = parser.parse_args()
    args.snapvane = os.path.abspath(args.snapvane)

    pages = os.path.join(args.work, "pages")
    os.makedirs(pages, exist_ok=True)
    names, never, polling = rest_pages.make(pages, args.npm_dir)
    server = rest.serve(pages)
    other_server = rest.serve(pages)  # the embeds' origin
    base = f"http://127.0.0.1:{server.server_address[1]}"
    other = f"http://127.0.0.1:{other_server.server_address[1]}"
    names = names + web_pages.make(pages, args.npm_dir, other)
    urls = [f"{base}/{n}" for n in names]
    print(f"# {time.strftime('%Y-%m-%d %H:%M:%S')}, load {os.getloadavg()[0]:.1f}, {len(urls)} pages on {base}",
          flush=True)

    if not args.no_table:
        folders = []
        for size in ("120x90", "240x180"):
            out = os.path.join(args.work, f"thumbnails-{size}")
            seconds, ok, err = batch(args, out, urls, ["--thumb", size])
            print(f"# thumbnails at {size}: {ok} of {len(urls)} in {seconds:.1f} s", flush=True)
            if ok != len(urls):
                print(err, file=sys.stderr)
            folders.append(out)
        subprocess.run([args.bench, "formats"] + folders, check=True)

    sides = args.sides.split(",")
    seconds = {side: [] for side in sides}
    ratios = []
    for n in range(args.rounds):
        order = sides if n % 2 == 0 else sides[::-1]
        this_round = {}
        for side in order:
            options = SIDES[side][1] + (["--thumb", args.thumb] if args.thumb else [])
            binary = os.path.abspath(args.other_snapvane) if side == "O" else None
            took, ok, err = batch(args, os.path.join(args.work, f"side-{side}"), urls, options, binary)
            this_round[side] = took
            seconds[side].append(took)
            print(f"round {n + 1} {side}: {took:.2f} s, {len(urls) / took:.2f} pages/s, ok {ok}/{len(urls)}, "
                  f"load {os.getloadavg()[0]:.1f}", flush=True)
            if ok != len(urls):
                print(err, file=sys.stderr)
        first, second = sides[0], sides[-1]
        if first != second:
            ratios.append(this_round[first] / this_round[second])  # pages/s of the second over the first
    if args.rounds:
        print(f"\n| side | pages per second, median (min–max) |\n|---|---|")
        for side in sides:
            rates = [len(urls) / s for s in seconds[side]]
            print(f"| {side}. {SIDES[side][0]} | {statistics.median(rates):.2f} ({min(rates):.2f}–{max(rates):.2f}) |")
        if ratios:
            print(f"\n{sides[-1]} ÷ {sides[0]}, pages per second per round: median {statistics.median(ratios):.3f} "
                  f"(min {min(ratios):.3f}, max {max(ratios):.3f}); rounds " + ", ".join(f"{r:.3f}" for r in ratios))


if __name__ == "__main__":
    main()
