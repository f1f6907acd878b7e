#!/usr/bin/python3
"""Interrupts of a long batch: for each signal and moment, what the run leaves (exit status, rows,
files, temporary files, X server folders, processes); then a run killed at half and resumed with
--resume, beside the same list run whole.

    bench/batch/interrupts.py [--snapvane build/snapvane] [--pages 1000]

Pages are one small page served on 127.0.0.1 under as many queries; everything goes to a folder
under /tmp that is removed at the end."""
import argparse, csv, os, shutil, signal, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pages import serve_page  # noqa: E402

PAGE = (b"<!DOCTYPE html><html><body style='background:#e0e8f0;font:20px sans-serif'>"
        b"<h1>Interrupts</h1><p>" + b"Text of a page. " * 60 + b"</p></body></html>")



def descendants(pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open(f"/proc/{entry}/stat").read()
            except OSError:
                continue
            parents[int(entry)] = int(stat[stat.rfind(")") + 2:].split()[1])
    found = []
    for process, parent in parents.items():
        up = parent
        while up > 1 and up in parents:
            if up == pid:
                found.append(process)
                break
            up = parents[up]
    return found


def alive(pids):
    left = []
    for pid in pids:
        try:
            stat = open(f"/proc/{pid}/stat").read()
            if stat[stat.rfind(")") + 2] != "Z":
                left.append(pid)
        except OSError:
            pass
    return left


def count_lines(path):
    try:
        with open(path, "rb") as f:
            return f.read().count(b"\n")
    except OSError:
        return 0


def leftovers(work, out, report, runtime):
    rows = list(csv.reader(open(report, newline=""))) if os.path.exists(report) else [[]]
    rows = rows[1:]
    files = set(os.listdir(out)) if os.path.isdir(out) else set()
    named = set()
    whole = 0
    for row in rows:
        if len(row) >= 6 and row[1] == "ok":
            named.update({os.path.basename(row[2]), os.path.basename(row[4])})
            whole += (os.path.getsize(os.path.join(work, row[2])) == int(row[3]) and
                      os.path.getsize(os.path.join(work, row[4])) == int(row[5]))
    return {
        "rows": len(rows),
        "rows whole": whole,
        "bmp": sum(f.endswith(".bmp") for f in files),
        "jpg": sum(f.endswith(".jpg") for f in files),
        "files without row": len({f for f in files if f.endswith((".bmp", ".jpg"))} - named),
        "temporary": sum(f.startswith(".snapvane-") for f in files),
        "display folders": sum(f.startswith("snapvane-display-") for f in os.listdir(runtime)),
    }


def run(args, urls, sig, moment, resume=False, work=None):
    work = work or tempfile.mkdtemp(prefix="interrupts-")
    runtime = os.path.join(work, "run")
    os.makedirs(runtime, exist_ok=True)
    os.chmod(runtime, 0o700)
    with open(os.path.join(work, "list.txt"), "w") as f:
        f.write("".join(u + "\n" for u in urls))
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["XDG_RUNTIME_DIR"] = runtime
    command = [args.snapvane, "--batch", "-j", "2", "-i", "list.txt", "-o", "out",
               "--report", "out/report.csv"] + (["--resume"] if resume else [])
    report = os.path.join(work, "out", "report.csv")
    began = time.time()
    process = subprocess.Popen(command, cwd=work, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    helpers, sent = [], None
    while process.poll() is None:
        if sig and sent is None:
            due = (time.time() - began >= 0.3 if moment == "start" else
                   count_lines(report) - 1 >= int(len(urls) * moment))
            if due:
                helpers = descendants(process.pid)
                process.send_signal(sig)
                sent = time.time()
        time.sleep(0.01)
    ended = time.time()
    time.sleep(2)
    result = {"exit": process.returncode, "seconds": ended - began,
              "to exit": ended - sent if sent else None,
              "processes left": len(alive(helpers))}
    result.update(leftovers(work, os.path.join(work, "out"), report, runtime))
    return work, result


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--snapvane", default=os.path.join(top, "build", "snapvane"))
    parser.add_argument("--pages", type=int, default=1000)
    args = parser.parse_args()
    server = serve_page(PAGE)
    urls = [f"http://127.0.0.1:{server.server_port}/p.html?n={i}" for i in range(args.pages)]

    print(f"{args.pages} pages, -j 2\n")
    print("| signal | moment | exit | s to exit | rows (whole) | bmp | jpg | files without row "
          "| temporary | X folders | processes left |\n|---|---|---|---|---|---|---|---|---|---|---|")
    cases = [(signal.SIGINT, "start"), (signal.SIGINT, 0.5), (signal.SIGTERM, 0.1),
             (signal.SIGTERM, 0.5), (signal.SIGHUP, 0.5), (signal.SIGTERM, 0.9),
             (signal.SIGKILL, 0.5)]
    for sig, moment in cases:
        work, r = run(args, urls, sig, moment)
        shutil.rmtree(work, ignore_errors=True)
        when = "0.3 s, before any page" if moment == "start" else f"{int(moment * 100)} % of rows"
        to_exit = f"{r['to exit']:.2f}" if r["to exit"] is not None else "-"
        print(f"| {signal.Signals(sig).name} | {when} | {r['exit']} | {to_exit} "
              f"| {r['rows']} ({r['rows whole']}) | {r['bmp']} | {r['jpg']} | {r['files without row']} "
              f"| {r['temporary']} | {r['display folders']} | {r['processes left']} |", flush=True)

    print("\n| run | seconds | exit | rows | temporary | X folders |\n|---|---|---|---|---|---|")
    for round_number in range(2):
        work, whole = run(args, urls, None, None)
        shutil.rmtree(work, ignore_errors=True)
        work, killed = run(args, urls, signal.SIGKILL, 0.5)
        _, resumed = run(args, urls, None, None, resume=True, work=work)
        shutil.rmtree(work, ignore_errors=True)
        for name, r in (("whole list", whole), ("killed at half", killed),
                        ("--resume after it", resumed)):
            print(f"| {name} | {r['seconds']:.1f} | {r['exit']} | {r['rows']} | {r['temporary']} "
                  f"| {r['display folders']} |", flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()
