#!/usr/bin/python3
"""How long a contact sheet takes to open and how smoothly it scrolls, in WebKitGTK (the engine the
program uses), at 100, 1,000 and 10,000 pages.

  xvfb-run -a -s "-screen 0 1600x1200x24" bench/sheet/open_sheet.py build [--rounds 3] [--counts 100,1000,10000]

For each count, build/tests/snapvane_sheet_sample writes a sheet of that many made-up rows (every
tenth failed), each ok row with a JPEG and a BMP of its own (hard links to one real thumbnail's),
into build/bench-sheet/COUNT (the real disk). Each round opens each sheet in a fresh web view
(1280 x 900) in turn and measures, from the navigation's start:
  - loaded: the engine's load finished (from load_uri());
  - first screen: the document was parsed and the sheet's script had run (DOMContentLoaded), and
    two frames were drawn after it: the first screen of cards is on screen;
  - idle: the pictures in the first screen have loaded (or failed), and a frame was drawn after;
  - scrolling: the page scrolled down 600 px a frame for 150 frames, the time between frames
    (median and largest), and how many of the pictures in view at the end had loaded 1 s later;
  - cards: how many cards the document held at the end (a sheet that makes only the cards near
    the view holds a few dozen).
A sheet that has not reached its first screen in 300 s is given up on.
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

# Run in the sheet before its own script (a user script, which its CSP does not bind).
WATCH = """
(() => {
const frame = () => new Promise(resolve => requestAnimationFrame(resolve));
const inView = () => Array.from(document.querySelectorAll("img.jpeg")).filter(img => {
  const box = img.getBoundingClientRect();
  return box.bottom > 0 && box.top < innerHeight;
});
document.addEventListener("DOMContentLoaded", async () => {
  await frame(); await frame();
  const first = performance.now();
  while (inView().some(img => !img.complete)) await frame();
  await frame();
  const idle = performance.now();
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
  const shown = inView();
  gaps.sort((a, b) => a - b);
  window.measured = [first, idle, gaps[gaps.length >> 1], gaps[gaps.length - 1],
      shown.filter(img => img.complete && img.naturalWidth > 0).length, shown.length,
      document.querySelectorAll("#cards > li").length].join(" ");
});
})();
"""


def open_once(path):
    window = Gtk.Window()
    window.set_default_size(1280, 900)
    content = WebKit2.UserContentManager()
    content.add_script(WebKit2.UserScript(WATCH, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                          WebKit2.UserScriptInjectionTime.START, None, None))
    view = WebKit2.WebView(user_content_manager=content)
    window.add(view)
    window.show_all()
    result = {}
    loop = GLib.MainLoop()

    def poll():
        view.evaluate_javascript("window.measured || ''", -1, None, None, None, measured)
        return False

    def measured(v, res):
        value = v.evaluate_javascript_finish(res).to_string().split()
        if not value:
            GLib.timeout_add(100, poll)
            return
        result["first"], result["idle"] = float(value[0]) / 1000, float(value[1]) / 1000
        result["frame_median"], result["frame_max"] = float(value[2]), float(value[3])
        result["loaded_in_view"] = f"{value[4]}/{value[5]}"
        result["cards"] = int(value[6])
        loop.quit()

    def changed(v, event):
        if event == WebKit2.LoadEvent.FINISHED:
            result["loaded"] = time.monotonic() - start
            GLib.timeout_add(100, poll)

    view.connect("load-changed", changed)
    start = time.monotonic()
    view.load_uri(GLib.filename_to_uri(path))
    GLib.timeout_add_seconds(300, loop.quit)
    loop.run()
    window.destroy()
    while GLib.MainContext.default().iteration(False):
        pass
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--counts", default="100,1000,10000")
    parser.add_argument("--sample", help="the program that writes the sheets (default: "
                        "BUILD/tests/snapvane_sheet_sample)")
    parser.add_argument("--jpeg", help="a thumbnail to use (its .bmp beside it) instead of making one")
    args = parser.parse_args()
    sample = os.path.abspath(args.sample or os.path.join(args.build, "tests",
                                                         "snapvane_sheet_sample"))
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
    print("| pages | sheet size | loaded | first screen | idle | frame while scrolling, median | "
          "largest | pictures in view loaded | cards in the document |")
    print("|---|---|---|---|---|---|---|---|---|")
    for count in counts:
        r = [x for x in rounds[count] if "first" in x]
        size = f"{os.path.getsize(sheets[count]) / 1000:.0f} kB"
        if len(r) < len(rounds[count]):
            print(f"| {count} | {size} | did not open within 300 s in "
                  f"{len(rounds[count]) - len(r)} of {len(rounds[count])} rounds |")
        if not r:
            continue
        print(f"| {count} | {size} | {spread([x['loaded'] for x in r], ' s', 2)} | "
              f"{spread([x['first'] for x in r], ' s', 2)} | "
              f"{spread([x['idle'] for x in r], ' s', 2)} | "
              f"{spread([x['frame_median'] for x in r], ' ms', 1)} | "
              f"{spread([x['frame_max'] for x in r], ' ms', 0)} | {r[-1]['loaded_in_view']} | "
              f"{r[-1]['cards']} |")


if __name__ == "__main__":
    sys.exit(main())
