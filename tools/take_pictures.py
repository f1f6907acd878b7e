#!/usr/bin/python3
"""Takes the README's pictures afresh: the main window after a capture and a conversion, and the
comparison window, on a private X server, of bench/page.html served at http://localhost:8000/ (an
address any reader has); then the batch's contact sheet of the benchmark's 20 ordinary pages
(bench/batch/pages.py, served at http://localhost:8000/page-NN.html) and one address where nothing
answers, opened in a WebKitGTK window with the pointer on the first card. Writes docs/snapvane.png,
docs/compare.png and docs/contact-sheet.png.
Usage: tools/take_pictures.py build/snapvane"""

import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
sys.path.insert(0, os.path.join(TOP, "bench", "batch"))
from desktop import Desktop  # noqa: E402
from pages import make_pages  # noqa: E402
from snapvane_e2e import MAIN_TITLE, Session  # noqa: E402

ADDRESS = "http://localhost:8000/"

GRAB = r'''
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
Gdk.init([])
x, y, width, height = map(int, sys.argv[2:6])
Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, width, height).savev(
    sys.argv[1], "png", [], [])
'''


SHEET_TITLE = "Snapvane contact sheet"

# A browser window of WebKitGTK showing the sheet at argv[1]; once the sheet's script has shown the
# cards, prints where the first card's JPEG is in the window.
VIEW = r'''
import os
import sys
os.environ["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"  # drawn where the grab of the screen sees it
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2
window = Gtk.Window(title=sys.argv[2])
window.set_default_size(1180, 1000)
view = WebKit2.WebView()
window.add(view)
window.connect("destroy", Gtk.main_quit)
window.show_all()
def where(v, result):
    place = v.evaluate_javascript_finish(result).to_string()
    if place:
        print(place, flush=True)
    else:
        GLib.timeout_add(100, ask)
def ask():
    view.evaluate_javascript("document.documentElement.dataset.ready && Array.from(document."
                             "querySelectorAll('img.jpeg')).filter(i => i.getBoundingClientRect().top < "
                             "innerHeight).every(i => i.complete && i.naturalWidth) ? (r => `${Math.round(r.x + 40)} ${Math.round(r.y + "
                             "40)}`)(document.querySelector('img.jpeg').getBoundingClientRect()) : "
                             "''", -1, None, None, None, where)
    return False
view.connect("load-changed", lambda v, e: e == WebKit2.LoadEvent.FINISHED and ask())
view.load_uri(GLib.filename_to_uri(sys.argv[1]))
Gtk.main()
'''


def serve_page():
    pages = {"/": open(os.path.join(TOP, "bench", "page.html"), "rb").read()}
    pages.update({"/" + name: body for name, body in make_pages()})

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            page = pages.get(self.path, b"")
            self.send_response(200 if self.path in pages else 404)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 8000), Handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


def grab(desktop, title, path):
    window = desktop.windows_named(title)[-1]
    shape = dict(line.split("=") for line in
                 desktop.xdotool("getwindowgeometry", "--shell", window).split())
    subprocess.run(["/usr/bin/python3", "-c", GRAB, path, shape["X"], shape["Y"], shape["WIDTH"],
                    shape["HEIGHT"]], env=desktop.env, check=True)
    print(f"{path}: {shape['WIDTH']}x{shape['HEIGHT']}")


def contact_sheet(binary, desktop):
    """The batch over the 20 pages and an address where nothing answers, and its sheet."""
    folder = tempfile.mkdtemp(prefix="snapvane-sheet-")
    try:
        addresses = [f"{ADDRESS}{name}" for name, _ in make_pages()]
        addresses.insert(7, "http://localhost:8001/")  # nothing listens there
        with open(os.path.join(folder, "addresses.txt"), "w") as f:
            f.write("".join(a + "\n" for a in addresses))
        env = {k: v for k, v in desktop.env.items() if k != "DISPLAY"}
        command = [binary, "--batch", "-j", "2", "-i", "addresses.txt", "-o", "shots",
                   "--report", "shots/report.csv", "--html", "sheet.html"]
        # On a very busy machine a page can fail that would not otherwise: those are done again.
        for attempt in range(4):
            subprocess.run(command + (["--resume"] if attempt else []), cwd=folder, env=env,
                           capture_output=True)
            with open(os.path.join(folder, "shots", "report.csv")) as f:
                if f.read().count(",failed,") <= 1:
                    break
        viewer = subprocess.Popen(["/usr/bin/python3", "-c", VIEW,
                                   os.path.join(folder, "sheet.html"), SHEET_TITLE],
                                  env=desktop.env, stdout=subprocess.PIPE, text=True,
                                  start_new_session=True)
        try:
            x, y = map(int, viewer.stdout.readline().split())
            window = desktop.windows_named(SHEET_TITLE)[-1]
            shape = dict(line.split("=") for line in
                         desktop.xdotool("getwindowgeometry", "--shell", window).split())
            # The first card's BMP comes beside its JPEG under the pointer; its pictures load.
            desktop.move_pointer(int(shape["X"]) + x, int(shape["Y"]) + y)
            time.sleep(5)
            grab(desktop, SHEET_TITLE, os.path.join(TOP, "docs", "contact-sheet.png"))
        finally:
            viewer.terminate()
            viewer.wait()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    httpd = serve_page()
    desktop = Desktop()
    try:
        desktop.start()
        process = desktop.spawn("snapvane", [binary, ADDRESS], cwd=desktop.home)
        s = Session(desktop, process)
        s.wait("the main window", lambda: s.toplevel(MAIN_TITLE), 30)
        capture = s.need("push button", "Capture ")
        s.wait("the page to load", lambda: s.has(capture, "SENSITIVE"), 30)
        s.wait("'Done' in the status bar", lambda: "Done" in s.label_texts(s.toplevel(MAIN_TITLE)))
        s.focus(MAIN_TITLE)
        capture.queryAction().doAction(0)  # as a click, but the focus stays where it was
        s.wait("the BMP size", lambda: len(s.size_texts()) == 1)
        desktop.key("ctrl+j")
        s.wait("the JPEG size", lambda: len(s.size_texts()) == 2)
        desktop.move_pointer(1279, 1023)  # no tooltip, no hovered button
        time.sleep(1)
        grab(desktop, MAIN_TITLE, os.path.join(TOP, "docs", "snapvane.png"))
        desktop.key("ctrl+k")
        title = "Compare BMP and JPEG"
        s.wait("the comparison window", lambda: desktop.windows_named(title))
        plot = s.need("drawing area", "Size and SSIM by quality")
        s.wait("the size and SSIM of every quality in each format",
               lambda: "the AVIF takes" in plot.description)
        # Each format's answer for an SSIM of 0.95, the JPEG's converted.
        s.click(s.need("push button", "Find Quality", s.toplevel(title)))
        s.wait("the formats' answers",
               lambda: any("Smallest: " in text for text in s.label_texts(s.toplevel(title))))
        # Pointing at quality 63 (the plot's scale starts 52 pixels in and ends 48 before its
        # right edge) shows that quality's figures.
        box = plot.queryComponent().getExtents(s.pyatspi.DESKTOP_COORDS)
        desktop.move_pointer(box.x + 52 + (box.width - 100) * 63 // 100, box.y + box.height // 3)
        time.sleep(2)
        grab(desktop, title, os.path.join(TOP, "docs", "compare.png"))
        contact_sheet(binary, desktop)
    finally:
        desktop.stop()
        httpd.shutdown()
        httpd.server_close()


if __name__ == "__main__":
    main()
