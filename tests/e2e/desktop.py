"""A private desktop for driving a program from outside: its own X server, session bus,
accessibility bus and registry, bounded waiting, and real X input through xdotool.

Import pyatspi only after Desktop.start(): the accessibility library reads AT_SPI_BUS_ADDRESS
once, when it is first loaded, and start() is what sets it.
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time


class Timeout(AssertionError):
    pass


class GiveUp(AssertionError):
    """Raised by a probe to stop waiting at once (the program is gone, say)."""


def wait_for(what, probe, timeout=10.0, interval=0.05):
    """Polls probe() until it returns something true and returns that; fails after timeout
    seconds, saying what was awaited and the last value seen (or the last error raised)."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = probe()
            if value:
                return value
            last = value
        except GiveUp:
            raise
        except Exception as error:  # the object may be gone or not there yet
            last = error
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout} s waiting for {what}; last seen: {last!r}")
        time.sleep(interval)


def _read_line_from(fd, timeout, what):
    """Reads one line that a starting process writes to a pipe (its display number or bus
    address), bounded in time."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Timeout(f"{what} did not start within {timeout} s (read {data!r})")
        chunk = os.read(fd, 256)
        if not chunk:
            raise RuntimeError(f"{what} exited before it was ready (read {data!r})")
        data += chunk
    os.close(fd)
    return data.decode().strip()


class Desktop:
    """Starts and stops everything; every process lives in its own process group, and stop()
    ends each group, so helpers those processes spawn go with them."""

    def __init__(self):
        self.processes = []  # (name, Popen), in start order
        self.home = tempfile.mkdtemp(prefix="snapvane-e2e-home-")
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                     "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "XAUTHORITY", "GTK_MODULES"):
            self.env.pop(name, None)
        runtime = os.path.join(self.home, "runtime")
        os.mkdir(runtime, 0o700)
        self.env.update(HOME=self.home, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                        GSETTINGS_BACKEND="memory", LC_ALL="C.UTF-8")

    def spawn(self, name, argv, cwd=None, pass_fds=()):
        """Starts a process in a process group of its own, its output going to NAME.log."""
        with open(os.path.join(self.home, f"{name}.log"), "wb") as out:
            process = subprocess.Popen(argv, env=self.env, cwd=cwd, pass_fds=pass_fds,
                                       stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append((name, process))
        return process

    def log_of(self, name):
        try:
            with open(os.path.join(self.home, f"{name}.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def _spawn_reporting(self, name, argv):
        """Starts a server that writes one line (a display number or bus address) to the file
        descriptor put in place of {fd} in argv, and returns that line."""
        read_end, write_end = os.pipe()
        try:
            self.spawn(name, [a.format(fd=write_end) for a in argv], pass_fds=(write_end,))
        finally:
            os.close(write_end)
        return _read_line_from(read_end, 15, name)

    def start(self):
        display = self._spawn_reporting(
            "xvfb", ["Xvfb", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
                     "-displayfd", "{fd}"])
        self.env["DISPLAY"] = ":" + display
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._spawn_reporting(
            "session-bus", ["dbus-daemon", "--session", "--nofork", "--print-address={fd}"])
        self.env["AT_SPI_BUS_ADDRESS"] = self._spawn_reporting(
            "a11y-bus", ["dbus-daemon", "--nofork",
                         "--config-file=/usr/share/defaults/at-spi2/accessibility.conf",
                         "--print-address={fd}"])
        self.spawn("registryd", ["/usr/libexec/at-spi2-registryd"])
        os.environ.update({k: self.env[k] for k in
                           ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS")})
        os.environ.pop("NO_AT_BRIDGE", None)
        wait_for("the accessibility registry", self._registry_up, timeout=15)

    def _registry_up(self):
        from gi.repository import Gio, GLib
        bus = Gio.DBusConnection.new_for_address_sync(
            self.env["AT_SPI_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        try:
            reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner",
                                  GLib.Variant("(s)", ("org.a11y.atspi.Registry",)),
                                  None, Gio.DBusCallFlags.NONE, 2000, None)
            return reply.unpack()[0]
        finally:
            bus.close_sync(None)

    def stop(self):
        for _, process in reversed(self.processes):
            stop_group(process)
        self.processes.clear()
        shutil.rmtree(self.home, ignore_errors=True)

    # ---- X input, through xdotool on this desktop's display ----

    def xdotool(self, *args, timeout=10):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, timeout=timeout,
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(map(str, args))} failed: {result.stderr}")
        return result.stdout

    def windows_named(self, name):
        """X windows (ids) whose title is exactly name, mapped ones only."""
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                                env=self.env, timeout=10, capture_output=True, text=True)
        return [int(w) for w in result.stdout.split()]

    def focus_window(self, window):
        self.xdotool("windowfocus", "--sync", window)

    def move_pointer(self, x, y):
        # No --sync: it can hang when the pointer already is at the target.
        self.xdotool("mousemove", x, y)

    def click_at(self, x, y, hold=0.0):
        self.move_pointer(x, y)
        time.sleep(0.05)
        self.xdotool("mousedown", 1)
        time.sleep(hold or 0.05)
        self.xdotool("mouseup", 1)

    def double_click_at(self, x, y):
        self.move_pointer(x, y)
        time.sleep(0.05)
        self.xdotool("click", "--repeat", 2, "--delay", 80, 1)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", 10, text)


def stop_group(process, grace=3.0):
    """Ends a process and everything in its process group: TERM, then KILL after grace."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)  # stragglers left in the group
    except (ProcessLookupError, PermissionError):
        pass
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        pass
