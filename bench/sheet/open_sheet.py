#!/usr/bin/python3
"""How long a contact sheet takes to open and how smoothly it scrolls, in WebKitGTK (the engine the
program uses), at 100, 1,000 and 10,000 pages.

  xvfb-run -a -s "-screen 0 1600x1200x24" bench/sheet/open_sheet.py build [--rounds 3] [--counts 100,1000,10000]

For each count, build/tests/snapvane_sheet_sample writes a sheet of that many made-up rows (every
tenth failed), each ok row with a JPEG and a BMP of its own (hard links to one real thumbnail's),
into build/bench-sheet/COUNT (the real disk). Each round opens each sheet in a fresh web view
(1280 x 900) in turn and measures, from load_uri():
  - loaded: the engine's load finished;
  - shown: the sheet's script has made every card and two frames have been drawn after it;
  - scrolling: the page scrolled down 600 px a frame for 150 frames, the time between frames
    (median and largest), and how many of the pictures in view at the end had loaded 1 s later.
Prints the median over the rounds, with min and max, and the file's size."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

SCROLL = """
(async () => {
const frame = () => new Promise(resolve => requestAnimationFrame(resolve));
await frame(); await frame();
const shown = performance.now();
const gaps = [];
let last = performance.now();
for (let i = 0; i < 150; ++i) {
  window.scrollBy(0, 600);
  await frame();
  const now = performance.now();
  gaps.push(now - last);
  last = now;
}
await new Promise(resolve => setTimeout(resolve, 1000));
const inView = Array.from(document.querySelectorAll("img.jpeg")).filter(img => {
  const box = img.getBoundingClientRect();
  return box.bottom > 0 && box.top < innerHeight;
});
gaps.sort((a, b) => a - b);
window.measured = [shown, gaps[gaps.length >> 1], gaps[gaps.length - 1],
        inView.filter(img => img.complete && img.naturalWidth > 0).length, inView.length].join(" ");
})();
0;
"""


def open_once(path):
    window = Gtk.Window()
    window.set_default_size(1280, 900)
    view = WebKit2.WebView()
    window.add(view)
    window.show_all()
    result = {}
    loop = GLib.MainLoop()

    def poll():
        view.evaluate_javascript("window.measured || ''", -1, None, None, None, scrolled)
        return False

    def scrolled(v, res):
        value = v.evaluate_javascript_finish(res).to_string().split()
        if not value:
            GLib.timeout_add(100, poll)
            return
        result["shown"] = float(value[0]) / 1000  # from the navigation's start
        result["frame_median"], result["frame_max"] = float(value[1]), float(value[2])
        result["loaded_in_view"] = f"{value[3]}/{value[4]}"
        loop.quit()

    def ready_check():
        view.evaluate_javascript("document.documentElement.dataset.ready || ''", -1, None, None,
                                 None, ready)
        return False

    def ready(v, res):
        if v.evaluate_javascript_finish(res).to_string() == "1":
            v.evaluate_javascript(SCROLL, -1, None, None, None, None)
            GLib.timeout_add(100, poll)
        else:
            GLib.timeout_add(20, ready_check)

    def changed(v, event):
        if event == WebKit2.LoadEvent.FINISHED:
            result["loaded"] = time.monotonic() - start
            ready_check()

    view.connect("load-changed", changed)
    start = time.monotonic()
    view.load_uri(GLib.filename_to_uri(path))
    GLib.timeout_add_seconds(300, loop.quit)
    loop.run()
    window.destroy()
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--counts", default="100,1000,10000")
    parser.add_argument("--jpeg", help="a thumbnail to use (its .bmp beside it) instead of making one")
    args = parser.parse_args()
    sample = os.path.abspath(os.path.join(args.build, "tests", "snapvane_sheet_sample"))
    work = os.path.abspath(os.path.join(args.build, "bench-sheet"))
    counts = [int(c) for c in args.counts.split(",")]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # One real thumbnail, made by the batch from the benchmark's page.
    page = os.path.join(TOP, "bench", "page.html")
    for _ in range(0 if args.jpeg else 3):  # a page can fail on a very busy machine
        if subprocess.run([os.path.join(args.build, "snapvane"), "--batch", "-o",
                           os.path.join(work, "one"), "--report", os.path.join(work, "one.csv"),
                           "file://" + page], capture_output=True).returncode == 0:
            break
    jpeg = os.path.abspath(args.jpeg) if args.jpeg else os.path.join(
        work, "one", [n for n in os.listdir(os.path.join(work, "one")) if n.endswith(".jpg")][0])
    sheets = {}
    for count in counts:
        folder = os.path.join(work, str(count))
        subprocess.run([sample, str(count), folder, jpeg, jpeg[:-4] + ".bmp"], check=True)
        sheets[count] = os.path.join(folder, "sheet.html")
    rounds = {count: [] for count in counts}
    for _ in range(args.rounds):
        for count in counts:
            rounds[count].append(open_once(sheets[count]))

    def spread(values, unit, digits):
        return (f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}–"
                f"{max(values):.{digits}f}){unit}")

    print(f"{args.rounds} rounds, load average {os.getloadavg()[0]:.1f}")
    print("| pages | sheet size | loaded | shown | frame while scrolling, median | largest | "
          "pictures in view loaded |")
    print("|---|---|---|---|---|---|---|")
    for count in counts:
        r = rounds[count]
        print(f"| {count} | {os.path.getsize(sheets[count]) / 1000:.0f} kB | "
              f"{spread([x['loaded'] for x in r], ' s', 2)} | "
              f"{spread([x['shown'] for x in r], ' s', 2)} | "
              f"{spread([x['frame_median'] for x in r], ' ms', 1)} | "
              f"{spread([x['frame_max'] for x in r], ' ms', 0)} | {r[-1]['loaded_in_view']} |")


if __name__ == "__main__":
    sys.exit(main())
