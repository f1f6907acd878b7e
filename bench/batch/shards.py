#!/usr/bin/python3
"""Sharding costs nothing: three shards of a list run at once with -j 1 each (--shard K/3, one
output folder, a report each, then --join) beside one unsharded run with -j 3 of the same list, in
interleaved rounds (A B A B ...). Pages per second of each side (start-up and, for the shards, the
join included), the median of the per-round ratios A / B with min and max, and a check that the
joined report equals the unsharded one row for row, figures included (all but waited_ms, a time).
The pages are run.py's (pages.py), served from a process of their own on 127.0.0.1.

    bench/batch/shards.py [--snapvane build/snapvane] [--rounds 5] [--pages 60]"""
import argparse
import csv
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import pages as page_maker  # noqa: E402

SHARDS = 3


def run_sharded(program, work, env):
    began = time.monotonic()
    shards = [subprocess.Popen([program, "--batch", "-i", "list.txt", "-o", "out", "-j", "1",
                                "--shard", f"{k}/{SHARDS}", "--report", f"report-{k}.csv"],
                               cwd=work, env=env, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(work, f"shard-{k}.log"), "w"))
              for k in range(1, SHARDS + 1)]
    codes = [shard.wait() for shard in shards]
    joined = subprocess.run([program, "--join", "-i", "list.txt", "--report", "report.csv"]
                            + [f"report-{k}.csv" for k in range(1, SHARDS + 1)],
                            cwd=work, capture_output=True, text=True)
    return time.monotonic() - began, codes + [joined.returncode]


def run_whole(program, work, env):
    began = time.monotonic()
    code = subprocess.run([program, "--batch", "-i", "list.txt", "-o", "out", "-j", str(SHARDS),
                           "--report", "report.csv"], cwd=work, env=env,
                          stdout=subprocess.DEVNULL,
                          stderr=open(os.path.join(work, "whole.log"), "w")).returncode
    return time.monotonic() - began, [code]


def rows_without_times(path):
    with open(path, newline="") as file:
        rows = list(csv.DictReader(file))
    for row in rows:
        row.pop("waited_ms")
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--snapvane", default="build/snapvane")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--pages", type=int, default=60)
    parser.add_argument("--work", default="build/bench-batch/shards")
    args = parser.parse_args()
    program = os.path.abspath(args.snapvane)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    page_dir = os.path.join(work, "pages")
    os.makedirs(page_dir)
    # 20 distinct pages, each under several addresses (a query each): every address is a page of
    # its own, loaded and written.
    for name, data in page_maker.make_pages(20):
        with open(os.path.join(page_dir, name), "wb") as file:
            file.write(data)
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "run.py"), "--serve", page_dir],
                              stdout=subprocess.PIPE)
    base = f"http://127.0.0.1:{int(server.stdout.readline())}"
    names = sorted(n for n in os.listdir(page_dir) if n.endswith(".html"))
    lines = [f"{base}/{names[i % len(names)]}?n={i}" for i in range(args.pages)]
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    print(f"# {time.strftime('%Y-%m-%d %H:%M:%S')}, load {os.getloadavg()[0]:.1f}, "
          f"{os.cpu_count()} cores, {len(lines)} pages, {args.rounds} rounds, {program}")
    results = {"A": [], "B": []}
    same = True
    try:
        for round_number in range(1, args.rounds + 1):
            seconds = {}
            for side, runner in (("A", run_sharded), ("B", run_whole)):
                folder = os.path.join(work, f"{side}{round_number}")
                os.makedirs(folder)
                with open(os.path.join(folder, "list.txt"), "w") as file:
                    file.write("".join(line + "\n" for line in lines))
                took, codes = runner(program, folder, env)
                if any(codes):
                    print(f"round {round_number} side {side}: exit statuses {codes}")
                seconds[side] = took
                results[side].append(len(lines) / took)
            joined = rows_without_times(os.path.join(work, f"A{round_number}", "report.csv"))
            whole = rows_without_times(os.path.join(work, f"B{round_number}", "report.csv"))
            equal = joined == whole and len(joined) == len(lines) and all(
                row["status"] == "ok" for row in joined)
            same = same and equal
            print(f"round {round_number}: shards {seconds['A']:.1f} s, whole {seconds['B']:.1f} s,"
                  f" ratio {seconds['B'] / seconds['A']:.3f}, reports "
                  f"{'equal' if equal else 'DIFFER'}, load {os.getloadavg()[0]:.1f}", flush=True)
    finally:
        server.terminate()
    ratios = [a / b for a, b in zip(results["A"], results["B"])]
    for side, label in (("A", f"{SHARDS} shards at once, -j 1 each, then --join"),
                        ("B", f"one run, -j {SHARDS}")):
        values = results[side]
        print(f"| {label} | {statistics.median(values):.2f} ({min(values):.2f}–{max(values):.2f})"
              " pages/s |")
    print(f"shards ÷ whole, per round: median {statistics.median(ratios):.3f} "
          f"(min {min(ratios):.3f}, max {max(ratios):.3f}); joined report equals the unsharded one "
          f"row for row in every round: {'yes' if same else 'NO'}")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
