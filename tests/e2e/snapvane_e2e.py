#!/usr/bin/python3
"""Drives the built snapvane program from outside, as a person would: it starts the binary on a
private X server with its own accessibility bus, reads the widgets over AT-SPI and acts with real
pointer and key events. Usage: snapvane_e2e.py PATH/TO/snapvane

Steps: the window opens; a page served on 127.0.0.1 loads from its typed address; Capture makes
the 32454-byte miniature; the arrow converts it to JPEG, with its figures for a screen reader; a
double click compares the two magnified; Ctrl+J converts; File > Save Screenshot writes BMP and
JPEG files through the file dialog (and a cancel says so); F5 reloads; About shows its text;
File > Exit ends the program with status 0. The program's private folder for its temporary file
is in XDG_RUNTIME_DIR while it runs, empty after a conversion, and gone after the end. Then
"snapvane URL" opens the window with that page loaded.
"""

import http.server
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from desktop import Desktop, GiveUp, wait_for  # noqa: E402

MAIN_TITLE = "HTML Snapvane"
# The title of message boxes, "Snapvane X.Y", and About's text: set by main() from the version the
# program under test says it has.
MESSAGE_TITLE = None
DIALOG_TITLE = "Save Screenshot"
COMPARE_TITLE = "Compare BMP and JPEG"
BMP_SIZE = 32454
ABOUT_TEXT = None
PAGE = (b"<!DOCTYPE html><html><head><title>Stripes</title></head>"
        b"<body style='margin:0'>"
        b"<div style='height:160px;background:#c03020'></div>"
        b"<div style='height:160px;background:#2060c0'></div>"
        b"<div style='height:160px;background:#30a040'></div></body></html>")

# The widgets a screen reader finds by name: (role, accessible name).
NAMED_WIDGETS = [
    ("text", "Address"), ("panel", "Web page"), ("push button", "Reload"),
    ("push button", "Capture "), ("push button", "Convert to JPEG"),
    ("image", "BMP screenshot"), ("image", "JPEG screenshot"), ("status bar", "Status"),
    ("scroll bar", "JPEG quality"), ("progress bar", "BMP size"),
    ("progress bar", "JPEG size relative to BMP"), ("progress bar", "Load progress"),
    ("menu", "File"), ("menu item", "Save Screenshot"), ("menu item", "Exit"),
    ("menu item", "About"),
]


class PageServer:
    """Serves PAGE at /page.html on 127.0.0.1 from a thread and counts the requests for it."""

    def __init__(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path != "/page.html":
                    self.send_error(404)
                    return
                server.page_requests += 1
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(PAGE)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(PAGE)

            def log_message(self, *args):
                pass

        self.page_requests = 0
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_port}/page.html"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


class Session:
    """The running program seen from outside: look-ups in its accessible tree, and real input at
    the on-screen places of its widgets."""

    def __init__(self, desktop, process):
        import pyatspi  # only now: the desktop has set the accessibility bus address
        self.pyatspi = pyatspi
        self.desktop = desktop
        self.process = process

    def wait(self, what, probe, timeout=10):
        """wait_for, but giving up at once, with the exit status, if the program ended."""
        def probe_while_running():
            if self.process.poll() is not None:
                raise GiveUp(f"the program ended with status {self.process.returncode} "
                             f"while waiting for {what}")
            return probe()
        return wait_for(what, probe_while_running, timeout)

    # ---- AT-SPI ----

    def toplevels(self):
        for app in self.pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.process.pid:
                return [w for w in app if w is not None]
        return []

    def toplevel(self, name=None, role=None):
        """The first showing window of the program with that name and/or role."""
        return next((w for w in self.toplevels() if (name is None or w.name == name)
                     and (role is None or w.getRoleName() == role)
                     and self.has(w, "SHOWING")), None)

    def find(self, role, name, root=None):
        for top in [root] if root is not None else self.toplevels():
            for node in walk(top):
                if node.getRoleName() == role and node.name == name:
                    return node
        return None

    def need(self, role, name, root=None, timeout=10):
        return self.wait(f"{role} {name!r}", lambda: self.find(role, name, root), timeout)

    @staticmethod
    def text(node):
        return node.queryText().getText(0, -1)

    def has(self, node, state):
        return node.getState().contains(getattr(self.pyatspi, "STATE_" + state))

    def all_selected(self, entry):
        """Whether the entry has the focus with its whole text selected."""
        return (self.has(entry, "FOCUSED")
                and entry.queryText().getSelection(0)[:2] == (0, len(self.text(entry))))

    def label_texts(self, root):
        return [self.text(n) for n in walk(root)
                if n.getRoleName() == "label" and self.has(n, "SHOWING")]

    def texts_in_reading_order(self, root):
        """The texts of the showing labels under root, by rows from the top, each from the left."""
        found = [(n.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS), self.text(n))
                 for n in walk(root) if n.getRoleName() == "label" and self.has(n, "SHOWING")]
        return [text for box, text in sorted(found, key=lambda f: (f[0].y, f[0].x))]

    def size_texts(self):
        """The "<N> bytes" texts of the window, top to bottom: the BMP size, then the JPEG size."""
        found = [(n.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS).y, self.text(n))
                 for n in walk(self.toplevel(MAIN_TITLE)) if n.getRoleName() == "label"]
        return [text for _, text in sorted(found) if re.fullmatch(r"\d+ bytes", text)]

    # ---- real input ----

    def centre(self, node):
        box = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        if box.width <= 1 or box.height <= 1 or box.x < 0 or box.y < 0:
            raise AssertionError(f"{node.getRoleName()} {node.name!r} is not on screen "
                                 f"({box.x},{box.y} {box.width}x{box.height})")
        return box.x + box.width // 2, box.y + box.height // 2

    def click(self, node, hold=0.0):
        self.desktop.click_at(*self.centre(node), hold=hold)

    def focus(self, title):
        """Gives the keyboard to the X window with that title (there is no window manager)."""
        window = self.wait(f"an X window titled {title!r}",
                           lambda: self.desktop.windows_named(title))[-1]
        self.desktop.focus_window(window)

    def choose_menu_item(self, menu, item):
        """Opens a menu of the menu bar with a click and picks one of its items, holding the
        press on the item: GTK ignores a release that comes right after a menu opened."""
        self.click(self.need("menu", menu))
        entry = self.need("menu item", item)
        self.wait(f"menu item {item!r} on screen", lambda: self.centre(entry))
        self.click(entry, hold=0.6)

    # ---- message boxes ----

    def message_box(self, expected_text):
        """Checks the message box that comes up: its text, its X title, modal, one OK button;
        then presses OK and waits for it to go."""
        box = self.wait("a message box", lambda: self.toplevel(role="alert"), 15)
        texts = self.wait("the text of the message box",
                          lambda: [t for t in self.label_texts(box) if t])
        check(texts == [expected_text], f"message box: expected {expected_text!r}, saw {texts}")
        self.wait(f"the message box window titled {MESSAGE_TITLE!r} on X",
                  lambda: self.desktop.windows_named(MESSAGE_TITLE))
        check(self.has(box, "MODAL"), "the message box is not modal")
        buttons = [n.name for n in walk(box)
                   if n.getRoleName() == "push button" and self.has(n, "SHOWING")]
        check(buttons == ["OK"], f"message box buttons: {buttons}")
        self.click(self.find("push button", "OK", box))
        self.wait("the message box to close", lambda: (
            self.toplevel(role="alert") is None
            and not self.desktop.windows_named(MESSAGE_TITLE)))


STARTED = time.monotonic()


def say(line):
    print(f"[{time.monotonic() - STARTED:5.1f} s] {line}", flush=True)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run(binary, work_dir, desktop, page):
    """The steps, in order; each leaves the program in the state the next one starts from."""
    process = desktop.spawn("snapvane", [binary], cwd=work_dir)
    s = Session(desktop, process)

    say("step 1: the window opens")
    window = s.wait(f"the window {MAIN_TITLE!r} on the accessibility bus",
                    lambda: s.toplevel(MAIN_TITLE), 30)
    s.wait(f"the window {MAIN_TITLE!r} on X", lambda: desktop.windows_named(MAIN_TITLE))
    private = private_folders(desktop)
    check(len(private) == 1, f"the program's private folders in XDG_RUNTIME_DIR: {private}")
    mode = os.stat(private[0]).st_mode & 0o7777
    check(mode == 0o700, f"{private[0]} has mode {mode:o}, not 700")
    missing = [(role, name) for role, name in NAMED_WIDGETS if s.find(role, name) is None]
    check(not missing, f"widgets missing or without their accessible names: {missing}")
    capture = s.find("push button", "Capture ")
    save_item = s.find("menu item", "Save Screenshot")
    check(not s.has(capture, "SENSITIVE"), "'Capture ' is enabled before any page loaded")
    check(not s.has(save_item, "SENSITIVE"), "File > Save Screenshot is enabled before a capture")
    percents = [t for t in s.label_texts(window) if re.fullmatch(r"\d+%", t)]
    check(percents == ["80%"], f"quality label: expected ['80%'], saw {percents}")
    check(s.size_texts() == [], f"size texts before any capture: {s.size_texts()}")

    say("step 2: a page loads from its typed address")
    address = s.find("text", "Address")
    s.focus(MAIN_TITLE)
    s.desktop.key("ctrl+l")
    s.wait("Ctrl+L: the address box focused, its text selected", lambda: s.all_selected(address))
    s.desktop.type_text(page.url)
    s.desktop.key("Return")
    s.wait("'Capture ' enabled once the page loaded", lambda: s.has(capture, "SENSITIVE"), 30)
    check(s.text(address) == page.url,
          f"address box: expected {page.url!r}, saw {s.text(address)!r}")
    s.wait("'Done' in the status bar", lambda: "Done" in s.label_texts(window))
    check(page.page_requests == 1, f"the page was requested {page.page_requests} times")
    # Alt+D, the other way back to the address box, once the focus went into the page.
    s.click(s.find("panel", "Web page"))
    s.wait("the address box to lose the focus", lambda: not s.has(address, "FOCUSED"))
    s.desktop.key("alt+d")
    s.wait("Alt+D: the address box focused, its text selected", lambda: s.all_selected(address))

    say("step 3: Capture makes the miniature")
    s.click(capture)
    s.wait(f"the BMP size '{BMP_SIZE} bytes'", lambda: s.size_texts() == [f"{BMP_SIZE} bytes"])
    s.wait("File > Save Screenshot enabled after a capture", lambda: s.has(save_item, "SENSITIVE"))

    say("step 4: the arrow converts it to JPEG")
    s.click(s.find("push button", "Convert to JPEG"))
    sizes = s.wait("a JPEG size text", lambda: len(s.size_texts()) == 2 and s.size_texts())
    check(sizes[0] == f"{BMP_SIZE} bytes", f"the BMP size changed on conversion: {sizes}")
    jpeg_size = int(sizes[1].split()[0])
    check(0 < jpeg_size < BMP_SIZE, f"JPEG size {jpeg_size} for a 120x90 picture at 80%")
    left = os.listdir(work_dir)
    check(left == [], f"files left in the working directory after the conversion: {left}")
    left = os.listdir(private[0])
    check(left == [], f"files left in the private folder after the conversion: {left}")
    arrow = s.find("push button", "Convert to JPEG")
    check(arrow.description == "Convert to JPEG (Ctrl+J)",
          f"the arrow's description: {arrow.description!r}")
    figures = s.find("image", "JPEG screenshot").description
    pattern = (rf"{jpeg_size} bytes, {jpeg_size * 100 // BMP_SIZE}% of the BMP, "
               r"PSNR \d+\.\d\d dB, SSIM [01]\.\d{4}")
    check(re.fullmatch(pattern, figures), f"the JPEG's description: {figures!r}")

    say("step 4b: a double click on the BMP compares the two magnified; Esc closes")
    s.desktop.double_click_at(*s.centre(s.find("image", "BMP screenshot")))
    compare = s.wait(f"the window {COMPARE_TITLE!r}", lambda: s.toplevel(COMPARE_TITLE))
    s.wait(f"the window {COMPARE_TITLE!r} on X", lambda: desktop.windows_named(COMPARE_TITLE))
    texts = s.wait("the captions and figures", lambda: s.texts_in_reading_order(compare))
    expected = [f"BMP: {BMP_SIZE} bytes", f"JPEG: {jpeg_size} bytes", figures, "SSIM at least",
                "Bytes at most"]
    check(texts == expected, f"comparison texts: expected {expected}, saw {texts}")
    for name in ("BMP magnified 4 times", "JPEG magnified 4 times"):
        box = s.need("image", name, compare).queryComponent().getExtents(
            s.pyatspi.DESKTOP_COORDS)
        check((box.width, box.height) == (480, 360), f"{name}: {box.width}x{box.height}")
    # The plot of every quality, in words; Find Quality sets the scroll bar to the lowest quality
    # reaching the SSIM asked for (0.95 to begin with) and converts.
    plot = s.need("drawing area", "Size and SSIM by quality", compare)
    s.wait("the size and SSIM of every quality", lambda: plot.description.startswith(
        "From quality 0 to 100 the JPEG takes"), timeout=20)
    check(f"Chosen: Quality 80: JPEG {jpeg_size} bytes, SSIM " in plot.description,
          f"the plot's description: {plot.description!r}")
    quality_bar = s.find("scroll bar", "JPEG quality").queryValue()
    s.click(s.need("push button", "Find Quality", compare))
    s.wait("a quality found", lambda: round(quality_bar.currentValue) != 80)
    found = round(quality_bar.currentValue)
    s.wait("the conversion at the quality found", lambda: f"Chosen: Quality {found}: "
           in plot.description and s.size_texts()[1] != f"{jpeg_size} bytes")
    ssim = float(re.search(r"SSIM ([01]\.\d{4})$", s.find("image", "JPEG screenshot").description)[1])
    check(ssim >= 0.95, f"SSIM {ssim} at the quality found, {found}")
    # Each format's answer is said under the targets, the JPEG's first.
    answers = s.wait("the formats' answers", lambda: next(
        (t for t in s.label_texts(compare) if t.startswith("SSIM at least 0.9500: ")), None))
    check(answers.startswith(f"SSIM at least 0.9500: JPEG quality {found}, ")
          and "; WebP " in answers and "; AVIF " in answers, f"the answers: {answers!r}")
    quality_bar.currentValue = 80
    s.focus(MAIN_TITLE)
    s.desktop.key("ctrl+j")
    s.wait("the conversion at 80% again", lambda: s.size_texts()[1] == f"{jpeg_size} bytes")

    difference = s.need("check box", "Difference", compare)
    difference.queryAction().doAction(0)
    s.wait("'Difference' ticked", lambda: s.has(difference, "CHECKED"))
    s.need("image", "Difference magnified 4 times", compare)
    texts = s.texts_in_reading_order(compare)
    check(texts[1] == "Difference × 4", f"caption of the difference: {texts[1]!r}")
    s.focus(COMPARE_TITLE)
    s.desktop.key("Escape")
    s.wait(f"the window {COMPARE_TITLE!r} to close", lambda: (
        s.toplevel(COMPARE_TITLE) is None and not desktop.windows_named(COMPARE_TITLE)))

    say("step 4c: a new capture clears the figures; Ctrl+J converts again")
    jpeg_picture = s.find("image", "JPEG screenshot")
    s.click(capture)
    s.wait("no figures after a new capture", lambda: jpeg_picture.description == "")
    s.focus(MAIN_TITLE)
    s.desktop.key("ctrl+j")
    s.wait("the figures back after Ctrl+J", lambda: jpeg_picture.description == figures)

    say("step 5: File > Save Screenshot")
    saved = os.path.join(work_dir, "saved")
    os.mkdir(saved)
    bare = os.path.join(work_dir, "bare.jpg")
    bmp = os.path.join(saved, "shot.bmp")
    jpg = os.path.join(saved, "shot.jpg")
    # (how the dialog is opened, what is typed into its name field or None to cancel, the file
    # expected, the message expected)
    cases = [
        # A bare name lands in the working directory, where the dialog starts, with ".jpg" added.
        ("menu", "bare", bare, f"Screenshot saved to : {bare} (80%)"),
        ("menu", bmp, bmp, f"Screenshot saved to : {bmp}"),
        ("ctrl+s", jpg, jpg, f"Screenshot saved to : {jpg} (80%)"),
        # An existing file is replaced without a question.
        ("ctrl+s", bmp, bmp, f"Screenshot saved to : {bmp}"),
        ("ctrl+s", None, None, "Save file was cancelled"),
    ]
    for opener, typed, expected_file, expected_message in cases:
        say(f"  opened by {opener}, typed {typed!r}")
        before = {f: os.stat(f).st_mtime_ns for f in (bare, bmp, jpg) if os.path.exists(f)}
        if expected_file is not None and os.path.exists(expected_file):
            os.truncate(expected_file, 0)  # so that a replaced file is told from a kept one
        if opener == "menu":
            s.choose_menu_item("File", DIALOG_TITLE)
        else:
            s.focus(MAIN_TITLE)
            s.desktop.key("ctrl+s")
        chooser = s.wait(f"the file dialog {DIALOG_TITLE!r}", lambda: s.toplevel(DIALOG_TITLE), 15)
        if typed == "bare":  # the first time: the filters it offers, JPEG chosen
            combo = s.wait("the filter choice", lambda: next(
                n for n in walk(chooser) if n.getRoleName() == "combo box"))
            filters = [n.name for n in walk(combo) if n.getRoleName() == "menu item"]
            check(filters == ["BMP file", "Jpeg file"] and combo.name == "Jpeg file",
                  f"filters {filters}, chosen {combo.name!r}")
        s.focus(DIALOG_TITLE)
        if typed is None:
            s.desktop.key("Escape")
        else:
            name_field = s.wait("the focused name field of the file dialog", lambda: next(
                n for n in walk(chooser) if n.getRoleName() == "text" and s.has(n, "FOCUSED")))
            save_button = s.need("push button", "Save", chooser)
            # The dialog turns its Save button on and off a little after the name changes, and
            # Enter does nothing while it is off: empty the field and see the button go off,
            # then type and wait for it to come on.
            s.desktop.key("ctrl+a", "BackSpace")
            s.wait("an empty name field and the Save button off", lambda: (
                s.text(name_field) == "" and not s.has(save_button, "SENSITIVE")))
            s.desktop.type_text(typed)
            s.wait(f"{typed!r} in the name field and the Save button on", lambda: (
                s.text(name_field) == typed and s.has(save_button, "SENSITIVE")))
            s.desktop.key("Return")
        s.message_box(expected_message)
        check(s.toplevel(DIALOG_TITLE) is None, "the file dialog is still open")
        if expected_file is None:
            after = {f: os.stat(f).st_mtime_ns for f in (bare, bmp, jpg) if os.path.exists(f)}
            check(after == before, "a cancelled save touched the files")
            continue
        with open(expected_file, "rb") as f:
            data = f.read()
        if expected_file.endswith(".bmp"):
            check(data.startswith(b"BM") and len(data) == BMP_SIZE,
                  f"{expected_file}: {len(data)} bytes starting {data[:2]!r}")
        else:
            check(data.startswith(b"\xff\xd8") and data.endswith(b"\xff\xd9"),
                  f"{expected_file}: {len(data)} bytes, {data[:2]!r}...{data[-2:]!r}")
    listing = (sorted(os.listdir(work_dir)), sorted(os.listdir(saved)))
    check(listing == (["bare.jpg", "saved"], ["shot.bmp", "shot.jpg"]),
          f"files after saving: {listing}")

    say("step 6: F5 reloads; About; File > Exit")
    s.focus(MAIN_TITLE)
    s.desktop.key("F5")
    s.wait("the page requested again after F5", lambda: page.page_requests == 2, 15)
    s.click(s.need("menu item", "About"), hold=0.6)
    s.message_box(ABOUT_TEXT)
    s.choose_menu_item("File", "Exit")
    wait_for("the program to end", lambda: process.poll() is not None)
    check(process.returncode == 0, f"exit status {process.returncode}")
    check(private_folders(desktop) == [], f"private folder left after the end: {private}")

    say("step 7: snapvane URL opens the window with that page loaded")
    requests = page.page_requests
    process = desktop.spawn("snapvane-url", [binary, page.url], cwd=work_dir)
    s = Session(desktop, process)
    window = s.wait(f"the window {MAIN_TITLE!r} on the accessibility bus",
                    lambda: s.toplevel(MAIN_TITLE), 30)
    capture = s.need("push button", "Capture ")
    s.wait("'Capture ' enabled once the page loaded", lambda: s.has(capture, "SENSITIVE"), 30)
    address = s.find("text", "Address")
    check(s.text(address) == page.url,
          f"address box: expected {page.url!r}, saw {s.text(address)!r}")
    s.wait("'Done' in the status bar", lambda: "Done" in s.label_texts(window))
    check(page.page_requests == requests + 1,
          f"the page was requested {page.page_requests - requests} times")
    s.choose_menu_item("File", "Exit")
    wait_for("the program to end", lambda: process.poll() is not None)
    check(process.returncode == 0, f"exit status {process.returncode}")


def private_folders(desktop):
    """The folders the program made for its temporary file in its XDG_RUNTIME_DIR."""
    runtime = desktop.env["XDG_RUNTIME_DIR"]
    return sorted(os.path.join(runtime, name) for name in os.listdir(runtime)
                  if name.startswith("snapvane-"))


def describe(desktop):
    """What was on screen and what the program said, printed when a step fails."""
    print("---- X windows ----")
    try:
        for window in desktop.xdotool("search", "--onlyvisible", "--name", ".").split():
            print(window, desktop.xdotool("getwindowname", window).strip())
    except Exception as error:
        print(error)
    if "AT_SPI_BUS_ADDRESS" in os.environ:
        print("---- accessible tree (the parts showing) ----")
        try:
            import pyatspi
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None:
                    print_tree(app, 0, pyatspi.STATE_SHOWING)
        except Exception as error:
            print(error)
    print("---- program output ----")
    print(desktop.log_of("snapvane"))


def print_tree(node, depth, showing):
    try:
        text = node.queryText().getText(0, -1)
    except Exception:
        text = None
    states = [s.value_nick for s in node.getState().getStates()]
    print("  " * depth + f"{node.getRoleName()} {node.name!r}"
          + (f" text={text!r}" if text else "") + f" {states}")
    for child in node:
        if child is not None and (depth == 0 or child.getState().contains(showing)):
            print_tree(child, depth + 1, showing)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    global MESSAGE_TITLE, ABOUT_TEXT
    version = subprocess.run([binary, "--version"], check=True, capture_output=True,
                             text=True).stdout.split()[-1]
    MESSAGE_TITLE = "Snapvane " + ".".join(version.split(".")[:2])
    ABOUT_TEXT = (f"Web Page {MESSAGE_TITLE}\r\n"
                  "by The Snapvane developers (snapvane@example.org)")
    # A test runner's TERM still ends everything started here (the finally below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("end-to-end: stopped by SIGTERM"))
    desktop = Desktop()
    page = None
    work_dir = tempfile.mkdtemp(prefix="snapvane-e2e-cwd-")
    try:
        desktop.start()
        page = PageServer()
        run(binary, work_dir, desktop, page)
    except Exception:
        traceback.print_exc(file=sys.stdout)
        describe(desktop)
        print("end-to-end: FAILED")
        return 1
    finally:
        if page is not None:
            page.stop()
        desktop.stop()
        shutil.rmtree(work_dir, ignore_errors=True)
    print(f"end-to-end: all steps passed in {time.monotonic() - STARTED:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
