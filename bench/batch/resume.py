#!/usr/bin/python3
"""--resume on a long report whose pages are all done: how long two builds take to check the
earlier rows (and start and end with nothing to do), interleaved.

    bench/batch/resume.py [--snapvane build/snapvane] [--other-snapvane OTHER/snapvane]
                          [--pages 100000] [--rounds 5] [--distinct]

One page served on 127.0.0.1 is taken once for real; its two files and its row then stand for
every page of a list of --pages addresses: the files are hard links to the real pair (--distinct:
copies, as a real run leaves them; 100,000 pages take 3.4 GB), the report a row for each. Each
round runs `snapvane --batch -i list --report report.csv -o out --resume` once with each build,
in turn, without DISPLAY (each starts its own X server, as a user's run does), after a first run
of each that is not counted (the files in the page cache). Every run must keep every row (status
0, the report unchanged). Reported: each build's seconds, median (min-max), and the per-round ratio
of the other build's time to this one's. Everything goes to a folder under build/ that is removed
at the end."""
import argparse, os, shutil, statistics, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pages import serve_page  # noqa: E402

PAGE = (b"<!DOCTYPE html><html><body style='background:#e0e8f0;font:20px sans-serif'>"
        b"<h1>Resume</h1><p>" + b"Text of a page. " * 60 + b"</p></body></html>")



def fixture(program, folder, pages, distinct):
    """The list, the report and the files of a run of pages addresses, all done."""
    server = serve_page(PAGE)
    port = server.server_address[1]
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    one = os.path.join(folder, "one")
    os.makedirs(one)
    address = f"http://127.0.0.1:{port}/p0.html"
    subprocess.run([program, "--batch", "-o", "out", "--report", "report.csv", address], cwd=one,
                   env=env, check=True, stderr=subprocess.DEVNULL)
    server.shutdown()
    header, row = open(os.path.join(one, "report.csv")).read().splitlines()
    out = os.path.join(folder, "out")
    os.makedirs(out)
    lines, rows = [], [header]
    # The addresses need no server: no page is loaded again.
    for n in range(pages):
        url = f"http://127.0.0.1:9/p{n}.html"
        name = f"127.0.0.1_p{n}.html"
        lines.append(url)
        rows.append(row.replace(address, url).replace("127.0.0.1_p0.html", name))
        for ext in (".bmp", ".jpg"):
            source = os.path.join(one, "out", "127.0.0.1_p0.html" + ext)
            target = os.path.join(out, name + ext)
            if distinct:
                shutil.copyfile(source, target)
                continue
            # A file system takes some 65,000 links to one file: a copy every 60,000.
            linked = f"{source}.{n // 60000}"
            if n % 60000 == 0:
                shutil.copyfile(source, linked)
            os.link(linked, target)
    with open(os.path.join(folder, "list.txt"), "w") as file:
        file.write("\n".join(lines) + "\n")
    report = "\n".join(rows) + "\n"
    with open(os.path.join(folder, "report.csv"), "w") as file:
        file.write(report)
    return report


def run(program, folder, report):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    started = time.monotonic()
    done = subprocess.run([program, "--batch", "-i", "list.txt", "--report", "report.csv", "-o",
                           "out", "--resume"], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    seconds = time.monotonic() - started
    if done.returncode != 0 or open(os.path.join(folder, "report.csv")).read() != report:
        sys.exit(f"{program}: status {done.returncode}, report changed: {done.stderr[-500:]!r}")
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--snapvane", default="build/snapvane")
    parser.add_argument("--other-snapvane")
    parser.add_argument("--pages", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--distinct", action="store_true")
    options = parser.parse_args()
    programs = [os.path.abspath(options.snapvane)]
    if options.other_snapvane:
        programs.append(os.path.abspath(options.other_snapvane))
    folder = os.path.abspath(os.path.join(os.path.dirname(programs[0]), "bench-resume"))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    try:
        report = fixture(programs[0], folder, options.pages, options.distinct)
        for program in programs:
            run(program, folder, report)
        times = {program: [] for program in programs}
        for _ in range(options.rounds):
            for program in programs:
                times[program].append(run(program, folder, report))
        print(f"--resume of {options.pages} pages, all done, {options.rounds} rounds, load "
              f"{os.getloadavg()[0]:.1f}")
        for program in programs:
            t = times[program]
            print(f"  {program}: {statistics.median(t):.2f} s ({min(t):.2f}-{max(t):.2f})")
        if len(programs) == 2:
            ratios = [b / a for a, b in zip(times[programs[0]], times[programs[1]])]
            print(f"  {programs[1]} / {programs[0]}, per round: {statistics.median(ratios):.2f} "
                  f"({min(ratios):.2f}-{max(ratios):.2f})")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
