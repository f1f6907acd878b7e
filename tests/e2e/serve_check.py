#!/usr/bin/python3
"""snapvane --serve as its clients see it: the built program started by each group of tests, with
pages served by the tests on loopback addresses, requests made with urllib, and every picture
decoded by the format's own tool (djpeg, dwebp, avifdec).

  serve_check.py PROGRAM GROUP     GROUP: Answers, Guard, Work, Cache, Signed, Recipes"""

import hashlib
import hmac
import http.server
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

PROGRAM = None


class Pages:
    """An HTTP server of fixed pages on one loopback address, on threads of its own, that keeps the
    path of every request it gets. pages: path -> body, or (status, headers, body); held: path ->
    seconds to wait before answering."""

    def __init__(self, pages, host="127.0.0.1", held=None):
        self.pages, self.held, self.seen = pages, held or {}, []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.seen.append(self.path)
                path = self.path.split("?")[0]
                if path in outer.held:
                    time.sleep(outer.held[path])
                page = outer.pages.get(path)
                if page is None:
                    page = (404, {}, "<!doctype html><title>Not here</title>missing")
                if isinstance(page, str):
                    page = (200, {}, page)
                status, headers, body = page
                body = body.encode() if isinstance(body, str) else body
                try:
                    self.send_response(status)
                    headers = {"Content-Type": "text/html; charset=utf-8", **headers}
                    for name, value in headers.items():
                        self.send_header(name, value)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except OSError:
                    pass

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            address_family = socket.AF_INET6 if ":" in host else socket.AF_INET
            daemon_threads = True

        self.server = Server((host, 0), Handler)
        self.host = f"[{host}]" if ":" in host else host
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://{self.host}:{self.port}{path}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def coloured(colour, title="page", more=""):
    return (f"<!doctype html><title>{title}</title>"
            f"<body style='margin:0;background:{colour}'>{more}</body>")


class Service:
    """The built program's --serve on a free port of 127.0.0.1, without a display (it starts its
    own X server), its standard error kept."""

    def __init__(self, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.process = subprocess.Popen([PROGRAM, "--serve", "--listen", "127.0.0.1:0", *args],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, env=env)
        self.lines = []
        self.address = None
        ready = threading.Event()

        def read():
            for line in self.process.stderr:
                self.lines.append(line.rstrip("\n"))
                found = re.search(r"answering at (http://\S+)/", line)
                if found and not self.address:
                    self.address = found.group(1)
                    ready.set()
            ready.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        ready.wait(120)
        if not self.address:
            self.process.kill()
            raise RuntimeError("the service did not start: " + "\n".join(self.lines))

    def get(self, path, headers=None, method="GET"):
        """(status, headers, body) of a request to the service."""
        request = urllib.request.Request(self.address + path, headers=headers or {},
                                         method=method)
        try:
            with urllib.request.urlopen(request, timeout=120) as answer:
                return answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()

    def thumbnail(self, address, route="/thumbnail", **options):
        query = urllib.parse.urlencode({"url": address, **options}, doseq=True)
        return self.get(f"{route}?{query}")

    def stop(self):
        """Stops it with SIGTERM; its exit status."""
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(120)
        self.reader.join(10)
        return status

    def log(self):
        return "\n".join(self.lines)


def decoded(picture, content_type):
    """(width, height, the middle pixel's (r, g, b)) of a picture, decoded by its format's own
    tool; for AVIF the middle's luma, as (y, y, y)."""
    with tempfile.TemporaryDirectory() as folder:
        source, target = os.path.join(folder, "in"), os.path.join(folder, "out")
        with open(source, "wb") as file:
            file.write(picture)
        if content_type == "image/avif":
            subprocess.run(["avifdec", source, target + ".y4m"], check=True, capture_output=True)
            with open(target + ".y4m", "rb") as file:
                fields = file.readline().split()
                width = int(next(f for f in fields if f.startswith(b"W"))[1:])
                height = int(next(f for f in fields if f.startswith(b"H"))[1:])
                file.readline()  # FRAME
                y = file.read(width * height)[(height // 2) * width + width // 2]
            return width, height, (y, y, y)
        command = {"image/jpeg": ["djpeg", "-pnm", "-outfile", target, source],
                   "image/webp": ["dwebp", source, "-ppm", "-o", target]}[content_type]
        subprocess.run(command, check=True, capture_output=True)
        with open(target, "rb") as file:
            ppm = file.read()
    kind, width, height, _, pixels = ppm.split(maxsplit=4)
    width, height = int(width), int(height)
    channels = 3 if kind == b"P6" else 1
    at = ((height // 2) * width + width // 2) * channels
    middle = tuple(pixels[at:at + channels])
    return width, height, middle * 3 if channels == 1 else middle


def luma(colour):
    r, g, b = colour
    return round(0.299 * r + 0.587 * g + 0.114 * b)


def near(a, b, tolerance=24):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


RED, GREEN = (204, 0, 51), (0, 153, 0)
RED, GREEN = (204, 0, 51), (0, 153, 0)
RED_CSS, GREEN_CSS = "#cc0033", "#009900"


class Answers(unittest.TestCase):
    """What each route answers, and every kind of bad request a clear 400."""

    @classmethod
    def setUpClass(cls):
        cls.pages = Pages({"/red.html": coloured(RED_CSS, "Red page"),
                           "/gone.html": (410, {}, coloured(GREEN_CSS, "Gone"))})
        cls.service = Service("--allow", "127.0.0.1", "-j", "2")

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.pages.close()

    def test_the_picture_in_each_format_is_the_page(self):
        for fmt, content_type in (("jpeg", "image/jpeg"), ("webp", "image/webp"),
                                  ("avif", "image/avif")):
            with self.subTest(fmt):
                status, headers, body = self.service.thumbnail(
                    self.pages.url("/red.html"), format=fmt, thumb="64x48")
                self.assertEqual(status, 200, body)
                self.assertEqual(headers["Content-Type"], content_type)
                width, height, middle = decoded(body, content_type)
                self.assertEqual((width, height), (64, 48))
                if fmt == "avif":
                    self.assertLessEqual(abs(middle[0] - luma(RED)), 24)
                else:
                    self.assertTrue(near(middle, RED), middle)
                self.assertRegex(headers["ETag"], r'^"[0-9a-f]{32}"$')
                self.assertIn("max-age=", headers["Cache-Control"])

    def test_the_json_is_the_pages_row(self):
        status, headers, body = self.service.thumbnail(self.pages.url("/red.html"),
                                                       route="/thumbnail.json", quality="55")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "application/json")
        row = json.loads(body)
        self.assertEqual(row["status"], "ok")
        self.assertEqual(row["http_status"], 200)
        self.assertEqual(row["title"], "Red page")
        self.assertEqual(row["quality"], 55)
        self.assertEqual(row["url"], self.pages.url("/red.html"))
        self.assertNotIn("proxy", row["settings"])  # the guard's own is no setting of the page's
        self.assertNotIn("/", row["jpeg_file"])  # no path of the server's

    def test_a_page_that_fails_is_502_with_its_error(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()
        status, _, body = self.service.thumbnail(f"http://127.0.0.1:{port}/")
        self.assertEqual(status, 502)
        self.assertTrue(body.strip())
        status, _, body = self.service.thumbnail(self.pages.url("/gone.html"))
        self.assertEqual(status, 502)
        self.assertIn(b"HTTP 410", body)
        status, _, body = self.service.thumbnail(self.pages.url("/gone.html"),
                                                 route="/thumbnail.json")
        self.assertEqual(status, 502)
        self.assertEqual(json.loads(body)["http_status"], 410)

    def test_bad_requests_are_400_saying_what_is_wrong(self):
        red = self.pages.url("/red.html")
        cases = [
            ("/thumbnail", "url= is missing"),
            ("/thumbnail?url=" + red + "&qualty=5", "did you mean"),
            ("/thumbnail?url=" + red + "&quality=101", "quality"),
            ("/thumbnail?url=" + red + "&jobs=3", "whole run"),
            ("/thumbnail?url=" + red + "&grayscale=maybe", "grayscale"),
            ("/thumbnail?url=" + red + "&url=" + red, "more than once"),
            ("/thumbnail?url=" + red + "&quality=5&quality=6", "more than once"),
            ("/thumbnail?url=" + red + "&cookies=/etc/passwd", "cookies"),
            ("/thumbnail?url=" + red + "&proxy=http://127.0.0.1:1/", "proxy"),
            ("/thumbnail?url=" + red + "&javascript=@/etc/passwd", "@FILE"),
            ("/thumbnail?url=" + red + "&style=%40/etc/passwd", "@FILE"),
            ("/thumbnail?url=" + red + "&timeout=3600", "timeout"),
            ("/thumbnail?url=" + red + "&thumb=4000x10", "thumb"),
            ("/thumbnail?url=" + red + "&pane=3000x2000&scale=2", "pane"),
            ("/thumbnail?url=" + red + "&x=%zz", ""),  # the HTTP server's own 400
            ("/thumbnail?url=" + red + "&wait-for=%00", "not well encoded"),
            ("/thumbnail?url=http://" + "a" * 9000 + ".example/", "address takes"),
            ("/thumbnail?url=" + red + "&hide=" + "a" * 17000, "query takes"),
            ("/thumbnail?url=file:///etc/passwd", "http: and https:"),
            ("/thumbnail?url=FILE:///etc/passwd", "http: and https:"),
            ("/thumbnail?url=data:text/html,hi", "http: and https:"),
            ("/thumbnail?url=javascript:alert(1)", "addresses only, not javascript:"),
            ("/thumbnail?url=ftp://127.0.0.1/red.html", "addresses only, not ftp:"),
            ("/thumbnail?url=about:blank", "http: and https:"),
            ("/thumbnail?url=./red.html", "http: and https:"),
            ("/thumbnail?url=/etc/passwd", "http: and https:"),
            ("/thumbnail?url=http:/127.0.0.1/red.html", "host"),
            ("/thumbnail?url=http:%5C%5C127.0.0.1%5Cred.html", "host"),
        ]
        for path, said in cases:
            with self.subTest(path[:80]):
                status, headers, body = self.service.get(path)
                self.assertEqual(status, 400, body)
                if said:
                    self.assertIn(said, body.decode())
                    self.assertEqual(headers["Content-Type"], "text/plain")

    def test_an_address_without_a_scheme_is_taken_as_https(self):
        # The page server answers no TLS: the page fails, as the https address it was taken as.
        status, _, body = self.service.thumbnail(f"127.0.0.1:{self.pages.port}/red.html",
                                                 route="/thumbnail.json")
        self.assertEqual(status, 502)
        self.assertEqual(json.loads(body)["url"], f"https://127.0.0.1:{self.pages.port}/red.html")

    def test_other_paths_and_methods(self):
        status, _, _ = self.service.get("/thumbnails?url=x")
        self.assertEqual(status, 404)
        status, headers, _ = self.service.get("/thumbnail?url=x", method="POST")
        self.assertEqual(status, 405)
        self.assertEqual(headers["Allow"], "GET, HEAD")
        status, _, body = self.service.get("/healthz")
        self.assertEqual((status, body), (200, b"ok\n"))
        status, headers, body = self.service.thumbnail(self.pages.url("/red.html"),
                                                       quality="31")
        head = self.service.get("/thumbnail?" + urllib.parse.urlencode(
            {"url": self.pages.url("/red.html"), "quality": "31"}), method="HEAD")
        self.assertEqual(head[0], 200)
        self.assertEqual(head[2], b"")
        self.assertEqual(head[1]["Content-Length"], str(len(body)))

    def test_metrics_count_what_was_answered(self):
        self.service.get("/nowhere")
        status, headers, body = self.service.get("/metrics")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/plain"))
        samples = metric_samples(body.decode())
        self.assertGreaterEqual(samples[("snapvane_requests_total",
                                         frozenset({("route", "other"), ("code", "404")}))], 1)
        for name in ("snapvane_pages_in_work", "snapvane_pages_queued",
                     "snapvane_cache_hits_total", "snapvane_request_duration_seconds_count"):
            self.assertIn((name, frozenset()), samples)
        self.assertEqual(samples[("snapvane_request_duration_seconds_bucket",
                                  frozenset({("le", "+Inf")}))],
                         samples[("snapvane_request_duration_seconds_count", frozenset())])

    def test_one_line_a_request_and_no_secret_in_it(self):
        secret = "s3cr3t-token-value"
        self.service.thumbnail("http://user:" + secret + "@127.0.0.1:" + str(self.pages.port) +
                               "/red.html", header="Authorization: Bearer " + secret,
                               quality="29")
        self.service.thumbnail("http://127.0.0.1:1/\x1b[31m")
        self.service.thumbnail(self.pages.url("/red.html"),
                               proxy="http://user:" + secret + "@127.0.0.1:3128/")
        log = self.service.log()
        self.assertNotIn(secret, log)
        self.assertIn("Authorization: ***", log)
        self.assertNotIn("\x1b", log)
        lines = [line for line in log.splitlines() if "quality=29" in line]
        self.assertEqual(len(lines), 1, log)
        self.assertRegex(lines[0], r"^snapvane: 127\.0\.0\.1 GET /thumbnail\?.* 200 \d+ ")


class Guard(unittest.TestCase):
    """Safe by default: a page's address, and every connection the page makes, is checked on the
    address connected to. The page's server is on 127.0.0.2, allowed with --allow; the denied
    servers on 127.0.0.1 and ::1 (loopback, as the default refuses) must never see a request."""

    @classmethod
    def setUpClass(cls):
        cls.denied = Pages({"/": coloured(RED_CSS), "/secret": coloured(RED_CSS)})
        cls.denied6 = Pages({"/": coloured(RED_CSS)}, host="::1")
        there = f"http://127.0.0.1:{cls.denied.port}"
        cover = "position:fixed;inset:0;width:100%;height:100%;border:0"
        cls.pages = Pages({
            "/green.html": coloured(GREEN_CSS),
            "/other.html": coloured(GREEN_CSS),
            "/to-denied": (302, {"Location": there + "/secret"}, ""),
            "/fetches.html": coloured(
                GREEN_CSS, more=f"<iframe style='{cover}' src='{there}/frame'></iframe>"
                f"<img src='{there}/picture.png'><script src='{there}/script.js'></script>"
                f"<link rel=stylesheet href='{there}/style.css'>"
                f"<script>fetch('{there}/fetch').catch(() => {{}});"
                f"try {{ new WebSocket('ws://127.0.0.1:{cls.denied.port}/ws') }} catch (e) {{}}"
                f"</script>"),
            "/sends-away.html": coloured(
                GREEN_CSS, more=f"<script>location.href = '{there}/secret';</script>"),
        }, host="127.0.0.2")
        cls.service = Service("--allow", "127.0.0.2", "-j", "4")

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        for server in (cls.pages, cls.denied, cls.denied6):
            server.close()

    def tearDown(self):
        self.assertEqual(self.denied.seen, [], "the denied server saw a request")
        self.assertEqual(self.denied6.seen, [], "the denied server on ::1 saw a request")

    def test_denied_addresses_in_every_spelling_are_403(self):
        port, port6 = self.denied.port, self.denied6.port
        # Addresses a page may ask for, all leading to the denied servers on this machine: none is
        # listened on, and the unspecified ones (0.0.0.0, ::) reach this machine alone if connected.
        cases = [f"http://127.0.0.1:{port}/", f"HTTP://127.0.0.1:{port}/",
                 f"hTtP://127.0.0.1:{port}/", f"https://127.0.0.1:{port}/",
                 f"http://localhost:{port}/", f"http://LOCALHOST:{port}/",
                 f"http://[::1]:{port6}/", f"http://[::ffff:127.0.0.1]:{port}/",
                 f"http://[::ffff:7f00:1]:{port}/", f"http://[64:ff9b::7f00:1]:{port}/",
                 f"http://[2002:7f00:1::]:{port}/", f"http://[::127.0.0.1]:{port}/",
                 f"http://2130706433:{port}/", f"http://0x7f000001:{port}/",
                 f"http://0177.0.0.1:{port}/", f"http://127.1:{port}/",
                 f"http://0.0.0.0:{port}/", f"http://[::]:{port}/",
                 self.pages.url("/to-denied"), self.pages.url("/sends-away.html")]
        for address in cases:
            with self.subTest(address):
                status, _, body = self.service.thumbnail(address)
                print(f"{address} -> {status} {body.decode().strip()}")
                # The engine itself may refuse the unspecified address before the guard sees it.
                if (status, body) == (502, b"Not allowed to use restricted network port\n") and \
                        ("0.0.0.0" in address or "[::]" in address):
                    continue
                self.assertEqual(status, 403, body)
                self.assertIn(b"refused", body)

    def test_what_a_page_asks_of_a_denied_address_never_reaches_it(self):
        status, headers, body = self.service.thumbnail(self.pages.url("/fetches.html"))
        self.assertEqual(status, 200, body)
        # The frame that would cover the page in red was refused: the page is as its own server
        # made it.
        self.assertTrue(near(decoded(body, headers["Content-Type"])[2], GREEN))
        status, _, _ = self.service.thumbnail(self.pages.url("/green.html"))
        self.assertEqual(status, 200)

    def test_networks_allowed_and_denied_on_top(self):
        # The page's own server denied by a network given: refused too.
        service = Service("--allow", "127.0.0.0/8", "--deny", "127.0.0.2")
        try:
            status, _, body = service.thumbnail(self.pages.url("/other.html"))
            self.assertEqual(status, 403, body)
            self.assertIn(b"--deny", body)
        finally:
            service.stop()
        self.assertNotIn("/other.html", self.pages.seen)


def metric_samples(text):
    """{(name, frozenset of (label, value)): value} of a text in Prometheus's format."""
    samples = {}
    for line in text.splitlines():
        found = re.fullmatch(r"([a-z_]+)(?:\{(.*)\})? (\S+)", line)
        if found:
            labels = frozenset(re.findall(r'([a-z_]+)="([^"]*)"', found.group(2) or ""))
            samples[(found.group(1), labels)] = float(found.group(3))
    return samples


def at_once(calls):
    """The results of calls, each made on a thread of its own at the same time."""
    results = [None] * len(calls)

    def run(i):
        results[i] = calls[i]()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(calls))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def until(condition):
    """Waits for condition to hold, looking every 50 ms."""
    while not condition():
        time.sleep(0.05)


class Work(unittest.TestCase):
    """Bounded work: -j pages in work and --queue waiting, 429 past them, a request for a recipe
    already under way sharing its capture, 504 past the timeout, and the stop on SIGTERM."""

    @classmethod
    def setUpClass(cls):
        held = {f"/slow-{i}": 3 for i in range(8)}
        held.update({"/shared": 3, "/never": 60})
        cls.pages = Pages({path: coloured(GREEN_CSS) for path in held}, held=held)

    @classmethod
    def tearDownClass(cls):
        cls.pages.close()

    def test_past_the_jobs_and_the_queue_requests_are_429(self):
        service = Service("--allow", "127.0.0.1", "-j", "1", "--queue", "1")
        try:
            answers = at_once([lambda i=i: service.thumbnail(self.pages.url(f"/slow-{i}"))
                               for i in range(4)])
            statuses = sorted(answer[0] for answer in answers)
            self.assertEqual(statuses, [200, 200, 429, 429])
            for status, headers, _ in answers:
                if status == 429:
                    self.assertGreaterEqual(int(headers["Retry-After"]), 1)
        finally:
            self.assertEqual(service.stop(), 0)

    def test_the_same_recipe_at_once_is_one_capture(self):
        service = Service("--allow", "127.0.0.1", "-j", "2")
        try:
            answers = at_once([lambda: service.thumbnail(self.pages.url("/shared"))] * 3)
            self.assertEqual([answer[0] for answer in answers], [200] * 3)
            self.assertEqual(len({answer[2] for answer in answers}), 1)
            self.assertEqual(self.pages.seen.count("/shared"), 1)
            self.assertEqual({answer[1]["X-Snapvane-Cache"] for answer in answers}, {"shared"})
        finally:
            self.assertEqual(service.stop(), 0)

    def test_a_page_past_its_timeout_is_504(self):
        service = Service("--allow", "127.0.0.1", "--timeout", "30")
        try:
            status, _, body = service.thumbnail(self.pages.url("/never"), timeout="2")
            self.assertEqual(status, 504, body)
            self.assertIn(b"within 2 s", body)
        finally:
            self.assertEqual(service.stop(), 0)

    def test_a_client_gone_before_its_page_started_drops_it(self):
        service = Service("--allow", "127.0.0.1", "-j", "1", "--queue", "4")
        try:
            working = threading.Thread(target=lambda: service.thumbnail(self.pages.url("/slow-4")))
            working.start()
            until(lambda: "/slow-4" in self.pages.seen)
            query = "/thumbnail?" + urllib.parse.urlencode({"url": self.pages.url("/slow-5")})
            with self.assertRaises(OSError):  # the client gives up after a second
                urllib.request.urlopen(service.address + query, timeout=1)
            working.join()
            until(lambda: "slow-5" in service.log())
            self.assertIn(" 499 ", [l for l in service.lines if "slow-5" in l][0])
            self.assertEqual(metric_samples(service.get("/metrics")[2].decode())
                             [("snapvane_pages_queued", frozenset())], 0)
        finally:
            self.assertEqual(service.stop(), 0)
        self.assertNotIn("/slow-5", self.pages.seen)

    def test_sigterm_finishes_the_work_answers_the_rest_503_and_exits_0(self):
        service = Service("--allow", "127.0.0.1", "-j", "1", "--queue", "4")
        results = {}
        working = threading.Thread(target=lambda: results.update(
            work=service.thumbnail(self.pages.url("/slow-6"))))
        working.start()
        until(lambda: "/slow-6" in self.pages.seen)
        waiting = threading.Thread(target=lambda: results.update(
            wait=service.thumbnail(self.pages.url("/slow-7"))))
        waiting.start()
        until(lambda: metric_samples(service.get("/metrics")[2].decode())
              [("snapvane_pages_queued", frozenset())] == 1)
        service.process.send_signal(signal.SIGTERM)
        waiting.join()
        working.join()
        self.assertEqual(results["wait"][0], 503)
        self.assertEqual(results["work"][0], 200)
        with self.assertRaises(OSError):
            service.get("/healthz")
        self.assertEqual(service.process.wait(60), 0)
        self.assertNotIn("/slow-7", self.pages.seen)


class Cache(unittest.TestCase):
    """--cache: an answer kept is served again with its tag, 304 for a tag the client has, kept
    across a restart, within its size (the oldest out first) and its age."""

    @classmethod
    def setUpClass(cls):
        cls.pages = Pages({f"/{i}.html": coloured(GREEN_CSS, f"page {i}") for i in range(6)})

    @classmethod
    def tearDownClass(cls):
        cls.pages.close()

    def test_a_repeated_request_is_a_hit_and_304_for_its_tag(self):
        with tempfile.TemporaryDirectory() as folder:
            service = Service("--allow", "127.0.0.1", "--cache", folder)
            try:
                first = service.thumbnail(self.pages.url("/0.html"))
                second = service.thumbnail(self.pages.url("/0.html"))
                row = service.thumbnail(self.pages.url("/0.html"), route="/thumbnail.json")
                self.assertEqual((first[0], second[0], row[0]), (200, 200, 200))
                self.assertEqual(first[1]["X-Snapvane-Cache"], "miss")
                self.assertEqual(second[1]["X-Snapvane-Cache"], "hit")
                self.assertEqual(row[1]["X-Snapvane-Cache"], "hit")
                self.assertEqual(json.loads(row[2])["title"], "page 0")
                self.assertEqual(first[2], second[2])
                self.assertEqual(first[1]["ETag"], second[1]["ETag"])
                self.assertNotEqual(first[1]["ETag"], row[1]["ETag"])
                self.assertEqual(self.pages.seen.count("/0.html"), 1)
                query = "/thumbnail?" + urllib.parse.urlencode({"url": self.pages.url("/0.html")})
                status, headers, body = service.get(query, {"If-None-Match": first[1]["ETag"]})
                self.assertEqual((status, body), (304, b""))
                self.assertEqual(headers["ETag"], first[1]["ETag"])
                status, _, _ = service.get(query, {"If-None-Match": '"other", ' +
                                                   first[1]["ETag"]})
                self.assertEqual(status, 304)
                status, _, _ = service.get(query, {"If-None-Match": '"other"'})
                self.assertEqual(status, 200)
            finally:
                self.assertEqual(service.stop(), 0)
            # Whole answers only, and they outlive the service.
            names = os.listdir(folder)
            self.assertTrue(names)
            self.assertTrue(all(re.fullmatch(r"[0-9a-f]{64}\.(json|picture)", n) for n in names),
                            names)
            service = Service("--allow", "127.0.0.1", "--cache", folder)
            try:
                again = service.thumbnail(self.pages.url("/0.html"))
                self.assertEqual(again[1]["X-Snapvane-Cache"], "hit")
                self.assertEqual(again[2], first[2])
            finally:
                service.stop()

    def test_the_oldest_go_past_the_size_and_none_is_kept_past_its_age(self):
        with tempfile.TemporaryDirectory() as folder:
            service = Service("--allow", "127.0.0.1", "--cache", folder, "--cache-size", "2K")
            try:
                for i in (1, 2, 3):
                    service.thumbnail(self.pages.url(f"/{i}.html"))
                total = sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder))
                self.assertLessEqual(total, 2048)
                self.assertEqual(service.thumbnail(self.pages.url("/3.html"))[1]
                                 ["X-Snapvane-Cache"], "hit")
                self.assertEqual(service.thumbnail(self.pages.url("/1.html"))[1]
                                 ["X-Snapvane-Cache"], "miss")
            finally:
                service.stop()
        with tempfile.TemporaryDirectory() as folder:
            service = Service("--allow", "127.0.0.1", "--cache", folder, "--max-age", "0")
            try:
                for _ in range(2):
                    status, headers, _ = service.thumbnail(self.pages.url("/4.html"))
                    self.assertEqual(headers["X-Snapvane-Cache"], "miss")
                    self.assertEqual(headers["Cache-Control"], "public, max-age=0")
            finally:
                service.stop()


class Signed(unittest.TestCase):
    """--key-file: every thumbnail request signed, HMAC-SHA256 of its path and query without sig."""

    def test_only_a_right_signature_is_answered(self):
        pages = Pages({"/a.html": coloured(GREEN_CSS)})
        key = "k3y-0f-th1s-serv1ce-" + "x" * 12
        with tempfile.NamedTemporaryFile("w", suffix=".key") as key_file:
            key_file.write(key + "\n")
            key_file.flush()
            service = Service("--allow", "127.0.0.1", "--key-file", key_file.name)
            try:
                query = urllib.parse.urlencode({"url": pages.url("/a.html"), "quality": "40"})
                signature = hmac.new(key.encode(), f"/thumbnail?{query}".encode(),
                                     hashlib.sha256).hexdigest()
                # The right signature with its last digit changed, whatever that digit is.
                wrong = signature[:-1] + ("1" if signature.endswith("0") else "0")
                cases = [(f"/thumbnail?{query}", 403), (f"/thumbnail?{query}&sig=00", 403),
                         (f"/thumbnail?{query}&sig={wrong}", 403),
                         (f"/thumbnail.json?{query}&sig={signature}", 403),
                         (f"/thumbnail?{query}&sig={signature}&sig={signature}", 403),
                         (f"/thumbnail?sig={signature}&{query}", 200),
                         (f"/thumbnail?{query}&sig={signature.upper()}", 200),
                         ("/healthz", 200)]
                for path, expected in cases:
                    with self.subTest(path[-30:]):
                        self.assertEqual(service.get(path)[0], expected)
            finally:
                service.stop()
                pages.close()
            self.assertNotIn(key, service.log())
            self.assertNotIn(signature, service.log())


class Recipes(unittest.TestCase):
    """docs/serve/kubernetes.yaml, which cannot be run here: it parses, its command line is one the
    program takes, and the autoscaler's metric is one the service tells."""

    def test_the_kubernetes_recipe(self):
        import yaml
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                            "serve", "kubernetes.yaml")
        with open(path) as file:
            documents = {document["kind"]: document for document in yaml.safe_load_all(file)}
        self.assertEqual(set(documents), {"Deployment", "Service", "HorizontalPodAutoscaler"})
        container = documents["Deployment"]["spec"]["template"]["spec"]["containers"][0]
        args = container["args"]
        self.assertEqual(args[:2], ["snapvane", "--serve"])
        # Every option is read before --help ends the program: a wrong one is bad usage.
        taken = subprocess.run([PROGRAM, *args[1:], "--help"], capture_output=True, text=True)
        self.assertEqual(taken.returncode, 0, taken.stderr)
        self.assertEqual(container["readinessProbe"]["httpGet"]["path"], "/healthz")
        metrics = [m["pods"]["metric"]["name"]
                   for m in documents["HorizontalPodAutoscaler"]["spec"]["metrics"]
                   if m["type"] == "Pods"]
        service = Service()
        try:
            told = service.get("/metrics")[2].decode()
        finally:
            service.stop()
        for metric in metrics:
            self.assertIn((metric, frozenset()), metric_samples(told))


def main():
    global PROGRAM
    PROGRAM = sys.argv[1]
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[2], sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
