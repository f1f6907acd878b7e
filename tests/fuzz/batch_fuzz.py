#!/usr/bin/python3
"""Random command lines and address lists against the built program's batch.

    tests/fuzz/batch_fuzz.py build/snapvane [--minutes M | --runs N] [--seed S] [--keep FOLDER]

Each input is "snapvane --batch" with a random list of options (known, unknown, misspelt, with
values valid, empty, negative, huge, fractional, in other digits, and random bytes) and of
addresses, and list files (-i) of random bytes, long lines, byte-order marks, NULs, CRs, huge
numbers, comments, blank lines and addresses of a server on 127.0.0.1 that this script runs; or,
one time in five, "snapvane --join" with such a list and shard reports of its lines (whole, cut,
doubled, with a byte-order mark, CR LF or random rows), of random bytes, the list itself, or a
folder, a FIFO nobody writes, a device without end (/dev/zero's) or a link. The report and the
contact sheet are now and then a special file the script makes in the sandbox: a FIFO it reads, a
device (/dev/null's, or /dev/full's, which no write fits in), /dev/stdout, or a link to a file. No
address leaves the machine: every address that could load names 127.0.0.1, or is file:, data: or
about:, and a line without a scheme, taken as https://, goes to a proxy on 127.0.0.1 that is not
there. Each run has a sandbox folder of its own as working folder, home, runtime and temporary
folder. Under a display (xvfb-run -a) the runs use it, but one in four runs without one, so that
the program starts its own X server.

What must hold, whatever the input:
  - the program ends with 0, 1 or 2 (or 3, the report not writable at the end; 4, a join whose
    reports do not give each line one row), never by a signal;
  - a status other than 0 comes with a message on standard error;
  - standard error holds no control character but the line ends;
  - it ends within its bound: start-up plus pages x timeout / jobs (plus the harness's margin);
  - it writes nothing but BMP and JPEG files in the output folder and the report: no other file of
    the sandbox is made, changed or removed; the runtime and temporary folders are empty after.
    The toolkit's and the engine's own caches are theirs, as in any program that uses them:
    dconf's flag file in the runtime folder (dconf/user) and GStreamer's plugin registry in the
    cache folder (gstreamer-1.0/), each made once when missing;
  - a report that is one of the run's input lists is refused (status 2), never written over it;
    no file a join reads (the list, a shard report) is ever written;
  - a special file stays what it was (a FIFO a FIFO, a device the same device, a link a link, the
    file it names the only one written for it), and a FIFO read gets one report or one sheet at
    most.

A run that breaks one of these is kept (its command line and list files) under --keep, default
./batch-fuzz-findings. At the end the script prints how many inputs it tried, in how many minutes,
and the outcomes by exit status. Exit status: 0 when nothing was found, 1 otherwise.
"""

import argparse
import http.server
import os
import random
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time


def closed_port():
    """A port of 127.0.0.1 where nothing listens."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


CLOSED_PORT = closed_port()
START_UP_S = 30  # the X server, the toolkit and the first engine process, on a loaded machine
MARGIN_S = 15    # the harness's own slack: the machine is shared

PAGE = (b"<!DOCTYPE html><html><body style='margin:0;background:#30a040'>"
        b"<p>fuzz</p></body></html>")


class Server:
    """A few pages on 127.0.0.1, answered at once."""

    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path.startswith("/redirect"):
                    self.send_response(302)
                    self.send_header("Location", "/ok.html")
                    self.end_headers()
                    return
                if self.path.startswith("/missing"):
                    self.send_response(404)
                    self.end_headers()
                    return
                body = PAGE
                if self.path.startswith("/title"):
                    body = (b"<title>\x1b]0;owned\x07</title><script>document.title='\x1b[31m'"
                            b"</script>") + PAGE
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"


HUGE = ["99999999999999999999", "2147483648", "-2147483649", "1e308", "1e-308", "inf", "nan",
        "-0", "+5", "0x10", "\u0665", "5\u00a0", " 5", "5 ", "", "-", "--", "0", "-1", "1.5",
        "18446744073709551616", "9" * 400, "0." + "0" * 300 + "1"]

OPTIONS = {
    # name: (short, kind of value)
    "input": ("i", "list"), "output": ("o", "folder"), "quality": ("q", "int"),
    "target-ssim": (None, "fraction"), "max-bytes": (None, "int"), "grayscale": (None, None),
    "progressive": (None, None), "pane": (None, "size"), "thumb": (None, "size"),
    "capture-at": (None, "when"), "rest-limit": (None, "ms"), "wait-for": (None, "js"),
    "delay": (None, "ms"), "timeout": (None, "seconds"), "page-memory": (None, "int"),
    "jobs": ("j", "int"), "report": (None, "file"), "html": (None, "file"), "resume": (None, None),
    "help": ("h", None), "version": (None, None),
}


class Input:
    """One command line with its list files, made from a random generator."""

    def __init__(self, rng, server):
        self.rng = rng
        self.server = server
        self.lists = {}  # file name in the working folder -> bytes
        self.reports = {}  # the join's shard reports: file name in the working folder -> bytes
        # Special files to make in the working folder, by name: "fifo", "null", "full", "zero",
        # "folder", or ("link", the file it names).
        self.specials = {}
        self.join_reads = []  # the files a join reads: its list and its shard reports
        self.stdin = b""
        if rng.random() < 0.2:
            self.join()
            return
        self.args = [b"--batch"]
        for _ in range(rng.randint(0, 7)):
            self.args.extend(self.token())
        if rng.random() < 0.7:
            self.args.extend(self.list_option())
        # Mostly a short page bound, so that a run of many pages ends in time.
        if rng.random() < 0.6:
            self.args.extend([b"--timeout", rng.choice([b"1", b"2", b"0.5", b"3"])])
        # A command line cannot hold a NUL: what comes after one is cut off, as a shell would.
        self.args = [arg.split(b"\0")[0] for arg in self.args]

    def join(self):
        """--join: a list, shard reports of it in many shapes, and now and then a report or a
        sheet that is one of them."""
        rng = self.rng
        list_name = self.new_list() if rng.random() < 0.9 else "missing.txt"
        self.args = [b"--join", b"-i", self.bytes_of(list_name)]
        addresses = [line.strip(b"\r\xef\xbb\xbf \t") for line in
                     self.lists.get(list_name, self.stdin if list_name == "-" else b"").split(b"\n")]
        reads = [list_name]
        names = []
        for _ in range(rng.randint(0, 4)):
            names.append(self.shard_report(addresses, list_name))
            reads.append(names[-1])
        for option in (b"--report", b"--html"):
            if rng.random() < 0.4:
                target = rng.choice(reads) if rng.random() < 0.3 else self.value("file")
                self.args.extend([option, self.bytes_of(target)])
        self.args.extend(self.bytes_of(name) for name in names)
        self.join_reads = [name for name in reads if name != "-"]
        self.args = [arg.split(b"\0")[0] for arg in self.args]

    def shard_report(self, addresses, list_name):
        rng = self.rng
        choice = rng.random()
        if choice < 0.15:
            name = f"special{len(self.specials)}"
            self.specials[name] = rng.choice(["folder", "fifo", "zero",
                                              ("link", list_name if list_name not in ("", "-")
                                               else "missing.csv"),
                                              ("link", "missing.csv")])
            return name
        if choice < 0.2:
            return rng.choice([list_name, "missing.csv", "-"])
        name = f"report{len(self.reports)}.csv"
        if choice < 0.3:
            self.reports[name] = self.random_bytes(rng.randint(0, 300))
            return name
        header = (b"url,status,bmp_file,bmp_bytes,jpeg_file,jpeg_bytes,jpeg_percent,psnr_db,ssim,"
                  b"error,waited_ms,quality,settings,http_status,final_url,title,phash")
        rows = []
        for address in addresses:
            if not address or address.startswith(b"#") or rng.random() < 0.3:
                continue
            quoted = b'"' + address.replace(b'"', b'""') + b'"'
            rows.append(rng.choice([
                quoted + b",failed,,,,,,,,Connection refused,,,,,,,",
                quoted + b",ok,out/a.bmp,32454,out/a.jpg,900,2,40.00,0.9900,,10,80,,200,,,",
                quoted + b",ok,,x,,,,,,,,,,,,,", self.random_bytes(rng.randint(0, 60))]))
            if rng.random() < 0.1:
                rows.append(rows[-1])
        ends = rng.choice([b"\n", b"\r\n"])
        text = ends.join([header] + rows) + ends
        if rng.random() < 0.2:
            text = b"\xef\xbb\xbf" + text
        if rng.random() < 0.2 and text:
            text = text[:rng.randrange(len(text))]
        self.reports[name] = text
        return name

    def output(self):
        """A report's or a sheet's path: now and then a special file or a link."""
        rng = self.rng
        if rng.random() < 0.6:
            return rng.choice(["report.csv", "-", "out/report.csv", "=report.csv", "out",
                               "list0.txt", "missing/report.csv", "report\x1b.csv",
                               "./list0.txt", "sheet.html"])
        kind = rng.choice(["fifo", "null", "full", "stdout", "link", "link"])
        if kind == "stdout":
            return "/dev/stdout"
        name = f"special{len(self.specials)}"
        self.specials[name] = ("link", rng.choice(["kept/target.csv", "list0.txt", "missing/x",
                                                   "out"])) if kind == "link" else kind
        return name

    def bytes_of(self, text):
        return text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text

    def random_bytes(self, length):
        return bytes(self.rng.randrange(256) for _ in range(length))

    def address(self):
        rng = self.rng
        choice = rng.random()
        if choice < 0.3:
            return self.server.url(rng.choice(
                ["/ok.html", "/redirect", "/missing", "/title", "/ok.html?q=1",
                 "/ok.html#top", "/a%20b", "/\u00e9", "/" + "p" * rng.choice([1, 200, 5000])]))
        if choice < 0.4:
            user = rng.choice(["u:hunter2@", "u@", ":pw@", "u:p%40ss@", "u:a:b@"])
            return self.server.url("/ok.html").replace("http://", "http://" + user)
        if choice < 0.5:
            return rng.choice(["about:blank", "data:text/html,<p>x", "data:,", "file:///dev/null",
                               "file:///nonexistent", "javascript:alert(1)", "ftp://127.0.0.1/",
                               "http://", "http://127.0.0.1:99999/", "http://[::1/",
                               "HTTP://127.0.0.1:1/", "mailto:x@127.0.0.1", "127.0.0.1/x"])
        if choice < 0.6:
            return rng.choice(["=HYPERLINK(\"http://x\",\"y\")", "+1+2", "-1-2", "@SUM(1)",
                               "\x1b]0;owned\x07", "\x1b[31mred", "a\rb", "\u202egnp.exe"])
        if choice < 0.7:
            return rng.choice(HUGE)
        if choice < 0.8:
            mutated = bytearray(self.bytes_of(self.server.url("/ok.html")))
            start = len(f"http://127.0.0.1:{self.server.port}/")
            for _ in range(rng.randint(1, 4)):
                at = rng.randrange(start, len(mutated) + 1)
                mutated[at:at] = bytes([rng.randrange(1, 256)])
            return bytes(mutated)
        return self.random_bytes(rng.randint(0, 40))

    def value(self, kind):
        rng = self.rng
        if rng.random() < 0.1:
            return rng.choice([rng.choice(HUGE), self.random_bytes(rng.randint(0, 12))])
        if kind == "int":
            return str(rng.choice([0, 1, 2, 3, 50, 64, 65, 100, 101, 2048, 1048576, 1048577]))
        if kind == "fraction":
            return rng.choice(["0.5", "0.95", "1", ".9", "0", "1.0001", "0.9999"])
        if kind == "size":
            return rng.choice(["640x480", "1x1", "120x90", "8192x1", "1x8192", "8193x1", "0x0",
                               "x", "10x", "x10", "10x10x10", "2000x2000", "-1x5"])
        if kind == "when":
            return rng.choice(["load", "rest", "LOAD", "never"])
        if kind == "ms":
            return str(rng.choice([0, 1, 100, 1000, 600000, 600001]))
        if kind == "seconds":
            return rng.choice(["1", "0.5", "2", "0", "0.0001", "86400", "86401", "1e3"])
        if kind == "js":
            # Each ends a wait at once: true, an error, or no expression at all.
            return rng.choice(["true", "1", "throw new Error('\\x1b]0;owned\\x07')", "}{",
                               "document.readyState == 'complete'", "(()=>{while(1);})() || 1",
                               "new Promise(r => r(true))", "\x1b[31m"])
        if kind == "list":
            return self.new_list()
        if kind == "folder":
            return rng.choice(["out", "out/sub", "=out", "-o", "out/../out2", "list0.txt",
                               "\x1b[31mout", "out\r", "o" * 300])
        if kind == "file":
            return self.output()
        return ""

    def new_list(self):
        rng = self.rng
        if rng.random() < 0.1:
            return rng.choice(["missing.txt", "out", "", "."])
        name = "-" if rng.random() < 0.1 else f"list{len(self.lists)}.txt"
        lines = []
        for _ in range(rng.randint(0, 6)):
            kind = rng.random()
            if kind < 0.5:
                lines.append(self.bytes_of(self.address()))
            elif kind < 0.6:
                lines.append(b"#" + self.random_bytes(10))
            elif kind < 0.7:
                lines.append(b" \t ")
            elif kind < 0.8:
                lines.append(self.bytes_of(self.server.url("/ok.html")) +
                             b"?" + b"x" * rng.choice([1000, 100000, 1000000]))
            elif kind < 0.9:
                lines.append(self.bytes_of(rng.choice(HUGE)))
            else:
                lines.append(self.random_bytes(rng.randint(1, 200)))
        ends = [b"\n", b"\r\n", b"\r", b"\0", b"\n\0"]
        text = b"".join(line + rng.choice(ends) for line in lines)
        if rng.random() < 0.3:
            text = b"\xef\xbb\xbf" + text
        if rng.random() < 0.1:
            text = text.replace(b"\n", b"\n\xef\xbb\xbf", 1)
        if rng.random() < 0.2 and text:
            text = text[:rng.randrange(len(text))]  # no line end at the end
        if name == "-":
            self.stdin = text
        else:
            self.lists[name] = text
        return name

    def list_option(self):
        return [self.rng.choice([b"-i", b"--input"]), self.bytes_of(self.new_list())]

    def token(self):
        rng = self.rng
        choice = rng.random()
        if choice < 0.3:
            return [self.bytes_of(self.address())]
        if choice < 0.35:
            return [self.bytes_of(rng.choice(["--", "-", "--unknown", "-x", "--tim", "--batch",
                                              "--=", "---timeout", "--TIMEOUT"]))]
        name = rng.choice(list(OPTIONS))
        if name in ("help", "version") and rng.random() < 0.8:
            name = "grayscale"
        short, kind = OPTIONS[name]
        spelled = f"--{name}"
        if short and rng.random() < 0.4:
            spelled = f"-{short}"
        if kind is None:
            return [self.bytes_of(spelled + (rng.choice(["", "", "", "=1"])))]
        value = self.bytes_of(self.value(kind))
        if rng.random() < 0.05:
            return [self.bytes_of(spelled)]  # the value missing
        if rng.random() < 0.3:
            joiner = b"=" if spelled.startswith("--") else b""
            return [self.bytes_of(spelled) + joiner + value]
        return [self.bytes_of(spelled), value]


def parse(args):
    """What the program makes of the options that bound its time and place its files, in the
    program's own way where it matters here: the last valid value of each wins, a bad one is bad
    usage anyway."""
    found = {"output": b"", "report": b"-", "html": b"", "timeout": 30.0,
             "jobs": os.cpu_count() or 1, "lists": [], "addresses": 0, "rest": 3.0, "delay": 0.0}
    i = 1
    only_addresses = False
    while i < len(args):
        arg = args[i]
        i += 1
        if only_addresses or arg == b"--" or len(arg) < 2 or not arg.startswith(b"-"):
            if arg == b"--" and not only_addresses:
                only_addresses = True
                continue
            found["addresses"] += 1
            continue
        if arg.startswith(b"--"):
            name, _, attached = arg[2:].partition(b"=")
            has = b"=" in arg
        else:
            name = {b"i": b"input", b"o": b"output", b"q": b"quality", b"j": b"jobs",
                    b"h": b"help"}.get(arg[1:2], b"?")
            attached, has = arg[2:], len(arg) > 2
        spec = OPTIONS.get(name.decode("utf-8", "replace"))
        if spec is None or spec[1] is None:
            continue
        if has:
            value = attached
        elif i < len(args):
            value = args[i]
            i += 1
        else:
            continue
        try:
            if name == b"output":
                found["output"] = value
            elif name == b"report":
                found["report"] = value
            elif name == b"html":
                found["html"] = value
            elif name == b"input":
                found["lists"].append(value)
            elif name == b"timeout":
                found["timeout"] = float(value)
            elif name == b"jobs":
                found["jobs"] = int(value)
            elif name == b"rest-limit":
                found["rest"] = int(value) / 1000
            elif name == b"delay":
                found["delay"] = int(value) / 1000
        except (ValueError, OverflowError):
            pass
    return found


def snapshot(folder):
    """Every file and folder under folder: path -> (kind, size, mtime in ns, inode)."""
    seen = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            try:
                info = os.lstat(path)
            except FileNotFoundError:
                continue
            kind = "dir" if os.path.isdir(path) and not os.path.islink(path) else "file"
            seen[path] = (kind, info.st_size, info.st_mtime_ns if kind == "file" else 0,
                          info.st_ino)
    return seen


def count_lines(lists, work, stdin):
    count = 0
    for name in lists:
        path = os.path.join(work, os.fsdecode(name)) if name != b"-" else None
        try:
            text = stdin if name == b"-" else open(path, "rb").read()
        except OSError:
            continue
        count += text.count(b"\n") + 1
    return count


class FifoReader:
    """What writers put into a FIFO, from before the first comes until it goes."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.text = b""
        self.done = threading.Event()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        # Until a writer has come and gone, a reader of a FIFO is not at its end.
        poller = select.poll()
        poller.register(self.fd, select.POLLIN)
        while True:
            poller.poll()
            try:
                got = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            if not got:
                break
            self.text += got
        self.done.set()

    def finish(self):
        """All that was written; a writer that never came is stood in for."""
        if not self.done.is_set():
            os.close(os.open(f"/proc/self/fd/{self.fd}", os.O_WRONLY | os.O_NONBLOCK))
        self.done.wait()
        while True:
            try:
                got = os.read(self.fd, 65536)
            except BlockingIOError:
                break
            if not got:
                break
            self.text += got
        os.close(self.fd)
        return self.text


DEVICES = {"null": (1, 3), "full": (1, 7), "zero": (1, 5)}


def make_special(path, kind, work):
    """Makes a special file of the input's; what it is, to compare with after the run."""
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "folder":
        os.mkdir(path)
    elif kind in DEVICES:
        os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(*DEVICES[kind]))
    else:
        os.symlink(kind[1], path)
        os.makedirs(os.path.join(work, "kept"), exist_ok=True)
    return kind_of(path)


def kind_of(path):
    try:
        info = os.lstat(path)
    except OSError:
        return None
    if stat.S_ISLNK(info.st_mode):
        return ("link", os.readlink(path))
    if stat.S_ISCHR(info.st_mode):
        return ("device", os.major(info.st_rdev), os.minor(info.st_rdev))
    return ({stat.S_IFIFO: "fifo", stat.S_IFDIR: "folder", stat.S_IFREG: "file"}.get(
        stat.S_IFMT(info.st_mode), "other"),)


def check(program, one, sandbox, display):
    """Runs one input in sandbox; returns (status or None, seconds, problems)."""
    work = os.path.join(sandbox, "work")
    home = os.path.join(sandbox, "home")
    runtime = os.path.join(sandbox, "run")
    temp = os.path.join(sandbox, "tmp")
    for folder in (work, home, runtime, temp):
        os.makedirs(folder, mode=0o700)
    for name, text in list(one.lists.items()) + list(one.reports.items()):
        with open(os.path.join(work, name), "wb") as file:
            file.write(text)
    specials = {}
    for name, kind in one.specials.items():
        if kind in DEVICES and os.geteuid() != 0:
            kind = "fifo"  # devices need root
        specials[os.path.join(work, name)] = make_special(os.path.join(work, name), kind, work)
    # A line without a scheme is taken as an https:// address: a proxy that is not there takes
    # those, so that no name a random line makes is looked up.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "XDG_RUNTIME_DIR": runtime, "TMPDIR": temp, "XDG_CACHE_HOME": home + "/cache",
           "XDG_CONFIG_HOME": home + "/config", "XDG_DATA_HOME": home + "/data", "LANG": "C.UTF-8",
           "https_proxy": f"http://127.0.0.1:{CLOSED_PORT}"}
    if display:
        env["DISPLAY"] = display
    found = parse(one.args)
    pages = found["addresses"] + count_lines(found["lists"], work, one.stdin)
    jobs = max(1, min(found["jobs"], 64)) if isinstance(found["jobs"], int) else 1
    timeout = found["timeout"] if 0 < found["timeout"] <= 86400 else 30.0
    bound = START_UP_S + MARGIN_S + max(1, pages) * timeout / jobs
    before = snapshot(sandbox)
    # The FIFOs the report and the sheet go to are read; one a join takes for a report is not
    # written to, and must not be waited on.
    outputs = [os.path.normpath(os.path.join(work, os.fsdecode(found[option])))
               for option in ("report", "html") if found[option] not in (b"", b"-")]
    readers = {path: FifoReader(path) for path in outputs
               if specials.get(path, (None,))[0] == "fifo"}
    started = time.monotonic()
    process = subprocess.Popen([os.fsencode(program)] + one.args, cwd=work, env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        out, err = process.communicate(one.stdin, timeout=bound)
        status = process.returncode
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        status = None
    seconds = time.monotonic() - started
    # What the program's descendants (the X server, the engine) may still be doing is over.
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    problems = []
    if status is None:
        problems.append(f"still running after {bound:.0f} s ({pages} pages, timeout {timeout} s, "
                        f"{jobs} jobs)")
    elif status < 0:
        problems.append(f"ended by signal {-status}")
    elif status not in (0, 1, 2, 3, 4):
        problems.append(f"exit status {status}")
    elif status != 0 and not err.strip():
        problems.append(f"exit status {status} without a message")
    if any(byte < 0x20 and byte != 0x0A or byte == 0x7F for byte in err):
        problems.append("a control character on standard error")

    for path, reader in readers.items():
        text = reader.finish()
        if text.count(b"url,status,") > 1 or text.count(b"<!DOCTYPE html>") > 1:
            problems.append(f"more than one report or sheet into the FIFO "
                            f"{os.path.relpath(path, sandbox)}")
    if out.count(b"url,status,") > 1:
        problems.append("more than one report on standard output")
    for path, kind in specials.items():
        if kind_of(path) != kind:
            problems.append(f"the special file {os.path.relpath(path, sandbox)} was {kind}, "
                            f"now {kind_of(path)}")

    after = snapshot(sandbox)
    output = os.path.normpath(os.path.join(work, os.fsdecode(found["output"] or b".")))
    # A link's file is written for it; the special files themselves were checked above.
    written = {os.path.realpath(path) for path in outputs}
    inputs = {os.path.normpath(os.path.join(work, os.fsdecode(name))) for name in found["lists"]}
    if one.args[0] == b"--join":
        inputs |= {os.path.join(work, name) for name in one.join_reads}
    inputs = {os.path.realpath(path) for path in inputs}
    allowed_folders = set()
    folder = output
    while folder.startswith(work) and folder != work:
        allowed_folders.add(folder)
        folder = os.path.dirname(folder)
    # The folders on the way as typed are made too, as mkdir -p makes them ("out/../out2" needs
    # "out").
    folder = work
    for part in os.fsdecode(found["output"]).split("/"):
        folder = os.path.normpath(os.path.join(folder, part))
        if folder.startswith(work + "/"):
            allowed_folders.add(folder)
    caches = (os.path.join(runtime, "dconf"), os.path.join(home, "cache", "gstreamer-1.0"))
    for path, state in after.items():
        if before.get(path) == state or path in specials:
            continue
        if path in caches or path.startswith(tuple(cache + "/" for cache in caches)):
            continue
        if state[0] == "dir" and any(cache.startswith(path + "/") for cache in caches):
            continue  # the folder a cache is made in (home/cache)
        if path.startswith(home + "/") or path.startswith(runtime + "/") or \
                path.startswith(temp + "/"):
            problems.append(f"left {os.path.relpath(path, sandbox)}")
            continue
        if state[0] == "dir" and path in allowed_folders:
            continue
        if os.path.realpath(path) in written and os.path.realpath(path) not in inputs:
            continue
        if os.path.dirname(path) == output and path.endswith((".bmp", ".jpg", ".webp", ".avif")):
            continue
        what = "wrote over an input" if os.path.realpath(path) in inputs else "wrote"
        problems.append(f"{what} {os.path.relpath(path, sandbox)}")
    for path in before:
        if path not in after and path not in specials:
            problems.append(f"removed {os.path.relpath(path, sandbox)}")
    return status, seconds, problems


def start_display():
    """A display of the harness's own for the runs that use one: Xvfb, when none is set."""
    if os.environ.get("DISPLAY"):
        return None, os.environ["DISPLAY"]
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen",
                               "0", "1280x1024x24"], pass_fds=[write],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        got = os.read(read, 16)
        if not got:
            raise SystemExit("Xvfb did not start")
        number += got
    os.close(read)
    return server, ":" + number.decode().strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--minutes", type=float, default=5)
    parser.add_argument("--runs", type=int, default=0, help="this many inputs (instead of minutes)")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", default="batch-fuzz-findings")
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    seed = options.seed if options.seed is not None else random.randrange(1 << 32)
    rng = random.Random(seed)
    server = Server()
    xvfb, display = start_display()
    outcomes = {}
    findings = 0
    tried = joins = with_specials = 0
    started = time.monotonic()
    print(f"seed {seed}", flush=True)
    try:
        while (tried < options.runs if options.runs else
               time.monotonic() - started < options.minutes * 60):
            one = Input(rng, server)
            sandbox = tempfile.mkdtemp(prefix="snapvane-fuzz-")
            try:
                own_display = rng.random() < 0.25
                status, seconds, problems = check(program, one, sandbox,
                                                  None if own_display else display)
            finally:
                shutil.rmtree(sandbox, ignore_errors=True)
            tried += 1
            joins += one.args[0] == b"--join"
            with_specials += bool(one.specials)
            key = "killed (hung)" if status is None else (
                f"signal {-status}" if status < 0 else f"exit {status}")
            outcomes[key] = outcomes.get(key, 0) + 1
            if problems:
                findings += 1
                keep = os.path.join(options.keep, f"{seed}-{tried}")
                os.makedirs(keep, exist_ok=True)
                with open(os.path.join(keep, "args"), "wb") as file:
                    file.write(b"\0".join(one.args))
                for name, text in list(one.lists.items()) + list(one.reports.items()):
                    with open(os.path.join(keep, name), "wb") as file:
                        file.write(text)
                if one.specials:
                    with open(os.path.join(keep, "specials"), "w") as file:
                        file.write("".join(f"{name} {kind}\n" for name, kind in
                                           one.specials.items()))
                with open(os.path.join(keep, "stdin"), "wb") as file:
                    file.write(one.stdin)
                print(f"input {tried}: {'; '.join(problems)} ({seconds:.1f} s) -> {keep}",
                      flush=True)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        server.httpd.shutdown()
    minutes = (time.monotonic() - started) / 60
    print(f"{tried} inputs in {minutes:.1f} minutes (seed {seed}; {joins} joins, "
          f"{with_specials} with special files): " +
          ", ".join(f"{key}: {count}" for key, count in sorted(outcomes.items())) +
          f"; {findings} with a problem")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
