#!/usr/bin/python3
"""How long a contact sheet takes to show its first screen, how long the browser's find takes to
reach its last card and how smoothly it scrolls, in WebKitGTK (the engine the program uses) and in
Debian's Chromium (headless; apt-get install chromium), at 100, 1,000 and 10,000 pages.

  xvfb-run -a -s "-screen 0 1600x1200x24" bench/sheet/open_sheet.py build \\
      [--rounds 3] [--counts 100,1000,10000] [--engines webkit,chromium] \\
      [--sample NAME=PROGRAM ...]

Each --sample names a program that writes sheets (default: this build's
tests/snapvane_sheet_sample, as "this"); give two (before=OLD/tests/snapvane_sheet_sample
after=build/tests/snapvane_sheet_sample, OLD a build of an earlier commit) to compare them side by
side. For each count, each program writes a sheet of that many made-up rows (every tenth failed),
each row with pictures with a JPEG and a BMP of its own (hard links to one real thumbnail's), into
build/bench-sheet/NAME/COUNT (the real disk). Each round opens every sheet in every engine, the
sides one after the other (A B A B ...), each in a fresh view (WebKitGTK) or tab (Chromium) of
1280 x 900, and measures, from the navigation's start:
  - first screen: the first frame in which the document holds a view's worth of cards (or is
    parsed, for a sheet shorter than that), once that frame is laid out;
  - idle: the document has loaded, the pictures in view have loaded (or failed), and a frame was
    drawn after;
  - find: from the top, the time the page's find (window.find, in both engines; and in WebKitGTK
    its find controller, what Ctrl+F uses) takes to find the last card's address, or "not found";
  - scrolling: from the top, the page scrolled down 600 px a frame for 150 frames, the time
    between frames (median and largest), and how many of the pictures in view at the end had
    loaded 1 s later;
  - cards: how many cards the document holds.
A sheet that has not reached its first screen in 300 s is given up on.
Prints, for each engine and count, the median over the rounds with min and max, the file's size
and, with two sides, the median of the per-round ratios of the second to the first (min, max)."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WIDTH, HEIGHT = 1280, 900

# Run in the sheet before its own script (a user script, which its CSP does not bind).
WATCH = """
(() => {
const frame = () => new Promise(resolve => requestAnimationFrame(resolve));
// The pictures of the cards in view. Only the boxes of what is near the view are asked for: a chunk
// of cards the browser has not drawn keeps its cards unlaid-out, and asking for their boxes would
// lay them out.
const inView = () => {
  const pictures = [];
  const near = element => {
    const box = element.getBoundingClientRect();
    return box.bottom > 0 && box.top < innerHeight;
  };
  const list = document.getElementById("cards");
  for (const child of list ? list.children : []) {
    if (!near(child)) continue;
    for (const card of child.classList.contains("card") ? [child] : child.children) {
      const img = near(card) && card.querySelector("img.jpeg");
      if (img) pictures.push(img);
    }
  }
  return pictures;
};
// The first screen: the first frame in which the document holds enough cards to fill the view (or
// is parsed), once the frame's layout is done. The cards are counted, not measured, in the frames
// before: a measure would lay out the document while it is being parsed, which the browser does
// not do by itself in every frame.
const SCREENFUL = 12;
const screenful = () => {
  if (document.readyState !== "loading") return true;
  const list = document.getElementById("cards");
  return !!list && list.getElementsByClassName("card").length >= SCREENFUL;
};
const firstScreen = new Promise(resolve => {
  const check = () => {
    if (!screenful()) return requestAnimationFrame(check);
    document.documentElement.getBoundingClientRect(); // the layout this frame draws
    resolve(performance.now());
  };
  requestAnimationFrame(check);
});
window.addEventListener("load", async () => {
  const first = await firstScreen;
  await frame();
  while (inView().some(img => !img.complete)) await frame();
  await frame();
  window.opened = [first, performance.now()].join(" ");
});
window.scrollTest = async () => {
  scrollTo(0, 0);
  getSelection().removeAllRanges();
  await frame();
  await frame();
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
  window.measured = [gaps[gaps.length >> 1], gaps[gaps.length - 1],
      shown.filter(img => img.complete && img.naturalWidth > 0).length, shown.length,
      document.querySelectorAll("#cards .card").length].join(" ");
};
// The time window.find takes to find text from the top of the page, or -1 if it does not.
window.timeFind = text => {
  scrollTo(0, 0);
  getSelection().removeAllRanges();
  const start = performance.now();
  const found = window.find(text, false, false, false);
  return found ? performance.now() - start : -1;
};
})();
"""


class WebKitSide:
    name = "webkit"

    def version(self):
        return "WebKitGTK %d.%d.%d" % (WebKit2.get_major_version(), WebKit2.get_minor_version(),
                                       WebKit2.get_micro_version())

    def open_once(self, path, last_address):
        window = Gtk.Window()
        window.set_default_size(WIDTH, HEIGHT)
        content = WebKit2.UserContentManager()
        content.add_script(WebKit2.UserScript(WATCH, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                              WebKit2.UserScriptInjectionTime.START, None, None))
        view = WebKit2.WebView(user_content_manager=content)
        window.add(view)
        window.show_all()
        result = {}
        loop = GLib.MainLoop()

        def evaluate(script, then):
            view.evaluate_javascript(script, -1, None, None, None,
                                     lambda v, res: then(v.evaluate_javascript_finish(res)))

        # Each step waits until the page has set what it asks for, then takes the next.
        def wait_for(name, then):
            def poll():
                evaluate(f"window.{name} || ''", got)
                return False

            def got(value):
                value = value.to_string().split()
                if value:
                    then(value)
                else:
                    GLib.timeout_add(100, poll)
            poll()

        def opened(value):
            read_opened(result, value)
            finder = view.get_find_controller()
            started = time.monotonic()

            def done(found):
                result["find_bar"] = (time.monotonic() - started) * 1000 if found else -1
                finder.search_finish()
                evaluate("timeFind(%s)" % json.dumps(last_address), found_by_script)

            finder.connect("found-text", lambda *a: done(True))
            finder.connect("failed-to-find-text", lambda *a: done(False))
            finder.search(last_address, WebKit2.FindOptions.CASE_INSENSITIVE, 1)

        def found_by_script(value):
            result["find"] = value.to_double()
            evaluate("scrollTest(), 0", lambda _: wait_for("measured", scrolled))

        def scrolled(value):
            read_scrolled(result, value)
            loop.quit()

        def changed(_view, event):
            if event == WebKit2.LoadEvent.FINISHED:
                wait_for("opened", opened)

        view.connect("load-changed", changed)
        view.load_uri(GLib.filename_to_uri(path))
        GLib.timeout_add_seconds(300, loop.quit)
        loop.run()
        window.destroy()
        while GLib.MainContext.default().iteration(False):
            pass
        return result

    def close(self):
        pass


class ChromiumSide:
    """Debian's Chromium, headless, driven over the DevTools protocol on a pipe."""
    name = "chromium"

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="sheet-chromium-")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def descriptors():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--remote-debugging-pipe", f"--user-data-dir={self.profile}",
                 f"--window-size={WIDTH},{HEIGHT}", "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.insert(0, "--no-sandbox")  # Chromium does not start as root without it
        self.process = subprocess.Popen([shutil.which("chromium")] + flags, pass_fds=(3, 4),
                                        preexec_fn=descriptors, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0

    def send(self, method, params=None, session=None, timeout=300):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\0", 1)
                reply = json.loads(raw)
                if reply.get("id") == self.next_id:
                    if "error" in reply:
                        raise RuntimeError(f"{method}: {reply['error']}")
                    return reply["result"]
            if time.monotonic() > deadline:
                raise TimeoutError(method)
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("Chromium closed its pipe")
            self.buffer += chunk

    def version(self):
        return self.send("Browser.getVersion")["product"]

    def evaluate(self, session, expression):
        return self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                         session)["result"].get("value")

    def wait_for(self, session, name):
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline:
            value = (self.evaluate(session, f"window.{name} || ''") or "").split()
            if value:
                return value
            time.sleep(0.1)
        return None

    def open_once(self, path, last_address):
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target,
                                                      "flatten": True})["sessionId"]
        result = {}
        try:
            self.send("Page.enable", session=session)
            self.send("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH}, session)
            self.send("Page.navigate", {"url": "file://" + path}, session)
            value = self.wait_for(session, "opened")
            if value:
                read_opened(result, value)
                result["find"] = self.evaluate(session, "timeFind(%s)" % json.dumps(last_address))
                self.evaluate(session, "scrollTest(), 0")
                read_scrolled(result, self.wait_for(session, "measured"))
        finally:
            self.send("Target.closeTarget", {"targetId": target})
        return result

    def close(self):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def read_opened(result, value):
    result["first"], result["idle"] = float(value[0]) / 1000, float(value[1]) / 1000


def read_scrolled(result, value):
    result["frame_median"], result["frame_max"] = float(value[0]), float(value[1])
    result["loaded_in_view"] = f"{value[2]}/{value[3]}"
    result["cards"] = int(value[4])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--counts", default="100,1000,10000")
    parser.add_argument("--engines", default="webkit,chromium")
    parser.add_argument("--sample", action="append", default=[],
                        help="NAME=PROGRAM, a program that writes the sheets (repeatable)")
    parser.add_argument("--jpeg", help="a thumbnail to use (its .bmp beside it) instead of making one")
    args = parser.parse_args()
    samples = [tuple(s.split("=", 1)) for s in args.sample] or [
        ("this", os.path.join(args.build, "tests", "snapvane_sheet_sample"))]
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
    if not args.jpeg and not os.path.isdir(os.path.join(work, "one")):
        sys.exit("the batch could not make the thumbnail the sheets show; give one with --jpeg")
    jpeg = os.path.abspath(args.jpeg) if args.jpeg else os.path.join(
        work, "one", [n for n in os.listdir(os.path.join(work, "one")) if n.endswith(".jpg")][0])
    sheets = {}
    for name, program in samples:
        for count in counts:
            folder = os.path.join(work, name, str(count))
            subprocess.run([os.path.abspath(program), str(count), folder, jpeg,
                            jpeg[:-4] + ".bmp"], check=True)
            sheets[name, count] = os.path.join(folder, "sheet.html")
    # The sample's last row is page-(COUNT-1).
    last = {count: f"http://127.0.0.1:8000/page-{count - 1:06d}.html" for count in counts}
    engines = []
    for engine in args.engines.split(","):
        if engine == "chromium" and not shutil.which("chromium"):
            print("chromium: not installed (apt-get install chromium); left out")
            continue
        engines.append(WebKitSide() if engine == "webkit" else ChromiumSide())
    rounds = {}
    for _ in range(args.rounds):
        for count in counts:
            for engine in engines:
                for name, _program in samples:
                    rounds.setdefault((engine.name, count, name), []).append(
                        engine.open_once(sheets[name, count], last[count]))

    def spread(values, unit, digits):
        return (f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}–"
                f"{max(values):.{digits}f}){unit}")

    def finds(values):
        found = [v for v in values if v >= 0]
        if not found:
            return "not found"
        text = spread(found, " ms", 0)
        return text if len(found) == len(values) else f"{text}, {len(found)} of {len(values)}"

    print(f"{args.rounds} rounds, load average {os.getloadavg()[0]:.1f}; "
          + "; ".join(engine.version() for engine in engines))
    print("| engine | pages | sheet | size | first screen | idle | frame while scrolling, median | "
          "largest | pictures in view loaded | find the last address | find bar | cards |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for engine in engines:
        for count in counts:
            for name, _program in samples:
                all_rounds = rounds[engine.name, count, name]
                r = [x for x in all_rounds if "cards" in x]
                size = f"{os.path.getsize(sheets[name, count]) / 1000:.0f} kB"
                head = f"| {engine.name} | {count} | {name} | {size} |"
                if len(r) < len(all_rounds):
                    print(f"{head} did not open within 300 s in {len(all_rounds) - len(r)} of "
                          f"{len(all_rounds)} rounds |")
                if not r:
                    continue
                bar = finds([x["find_bar"] for x in r]) if "find_bar" in r[0] else "–"
                print(f"{head} {spread([x['first'] for x in r], ' s', 2)} | "
                      f"{spread([x['idle'] for x in r], ' s', 2)} | "
                      f"{spread([x['frame_median'] for x in r], ' ms', 1)} | "
                      f"{spread([x['frame_max'] for x in r], ' ms', 0)} | "
                      f"{r[-1]['loaded_in_view']} | {finds([x['find'] for x in r])} | {bar} | "
                      f"{r[-1]['cards']} |")
    if len(samples) == 2:
        (a, _), (b, _) = samples
        print(f"\nPer-round ratios, {b} / {a}: median (min–max)")
        print("| engine | pages | first screen | frame median | frame largest |")
        print("|---|---|---|---|---|")
        for engine in engines:
            for count in counts:
                pairs = [(x, y) for x, y in zip(rounds[engine.name, count, a],
                                                rounds[engine.name, count, b])
                         if "cards" in x and "cards" in y]
                if not pairs:
                    continue
                cells = [spread([y[key] / x[key] for x, y in pairs], "", 2)
                         for key in ("first", "frame_median", "frame_max")]
                print(f"| {engine.name} | {count} | " + " | ".join(cells) + " |")
    for engine in engines:
        engine.close()


if __name__ == "__main__":
    sys.exit(main())
