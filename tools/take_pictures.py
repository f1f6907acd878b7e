#!/usr/bin/python3
"""Takes the README's pictures afresh: the main window after a capture and a conversion, and the
comparison window, on a private X server, of bench/page.html served at http://localhost:8000/ (an
address any reader has). Writes docs/snapvane.png and docs/compare.png.
Usage: tools/take_pictures.py build/snapvane"""

import http.server
import os
import subprocess
import sys
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
from desktop import Desktop  # noqa: E402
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


def serve_page():
    page = open(os.path.join(TOP, "bench", "page.html"), "rb").read()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200 if self.path == "/" else 404)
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
        s.wait("the size and SSIM of every quality",
               lambda: plot.description.startswith("From quality"))
        # Pointing at quality 63 (the plot's scale starts 52 pixels in and ends 48 before its
        # right edge) shows that quality's figures.
        box = plot.queryComponent().getExtents(s.pyatspi.DESKTOP_COORDS)
        desktop.move_pointer(box.x + 52 + (box.width - 100) * 63 // 100, box.y + box.height // 3)
        time.sleep(2)
        grab(desktop, title, os.path.join(TOP, "docs", "compare.png"))
    finally:
        desktop.stop()
        httpd.shutdown()
        httpd.server_close()


if __name__ == "__main__":
    main()
