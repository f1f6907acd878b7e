#!/usr/bin/python3
"""How long a batch takes to write its first page's files, for lists of many lines: a short list,
100,000 lines of 1,000 addresses over 5 host-and-path names, and lists of 20 query pages repeated.
Two builds side by side, interleaved; a run still without a file after --cap seconds is ended.

    bench/batch/list_start.py NEW/snapvane [OLD/snapvane ...] [--rounds 3] [--cap 60]"""
import argparse, os, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pages import serve_page  # noqa: E402

PAGE = b"<!DOCTYPE html><html><body style='background:#e0e8f0'>A page</body></html>"



def first_file_seconds(program, lines, cap):
    work = tempfile.mkdtemp(prefix="list-start-")
    with open(os.path.join(work, "list.txt"), "w") as f:
        f.write("".join(line + "\n" for line in lines))
    out = os.path.join(work, "out")
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    began = time.time()
    process = subprocess.Popen([program, "--batch", "-j", "2", "-i", "list.txt", "-o", "out",
                                "--report", "report.csv"], cwd=work, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = None
    while time.time() - began < cap and process.poll() is None:
        if os.path.isdir(out) and any(n.endswith(".jpg") for n in os.listdir(out)):
            seconds = time.time() - began
            break
        time.sleep(0.005)
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    shutil.rmtree(work, ignore_errors=True)
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cap", type=float, default=60)
    args = parser.parse_args()
    args.programs = [os.path.abspath(p) for p in args.programs]
    server = serve_page(PAGE)
    base = f"http://127.0.0.1:{server.server_port}"
    distinct = [f"{base}/p{i % 5}.html?n={i}" for i in range(1000)]
    twenty = [f"{base}/page.html?n={i}" for i in range(20)]
    lists = {
        "10 lines": distinct[:10],
        "100,000 lines, 1,000 addresses on 5 names": [distinct[i % 1000] for i in range(100000)],
        "10,000 lines of 20 query pages": [twenty[i % 20] for i in range(10000)],
        "30,000 lines of 20 query pages": [twenty[i % 20] for i in range(30000)],
    }
    print("| list | " + " | ".join(args.programs) + " |\n|---|" + "---|" * len(args.programs))
    for name, lines in lists.items():
        times = {p: [] for p in args.programs}
        for _ in range(args.rounds):
            for program in args.programs:
                times[program].append(first_file_seconds(program, lines, args.cap))
        cells = []
        for program in args.programs:
            got = [t for t in times[program] if t is not None]
            if len(got) < len(times[program]):
                cells.append(f"> {args.cap:.0f} s ({len(got)} of {len(times[program])} under)")
            else:
                cells.append(f"{statistics.median(got):.2f} s ({min(got):.2f}–{max(got):.2f})")
        print(f"| {name} | " + " | ".join(cells) + " |", flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()
