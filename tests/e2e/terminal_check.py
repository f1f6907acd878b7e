#!/usr/bin/python3
"""What a person sees on a terminal.

  terminal_check.py PROGRAM PAGES_FOLDER

- The window without a display says so, and what to do instead (a display, or --batch), and
  ends with 1.
- The batch's progress bar and its report, both on one terminal: every row of the report stands
  on a line of its own, as the terminal shows it, never after the bar's text."""

import os
import pty
import re
import select
import subprocess
import sys
import tempfile


def without_display():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return env


def shown_lines(output):
    """The lines a terminal shows for output: each \\r goes back to the line's start, and ESC [ K
    clears from there on."""
    lines = []
    for line in output.replace("\r\n", "\n").split("\n"):
        shown = ""
        for part in line.split("\r"):
            part = part.replace("\x1b[K", "")
            shown = part + shown[len(part):] if part else shown
        lines.append(shown)
    return lines


def check_window(program):
    run = subprocess.run([program], env=without_display(), capture_output=True, text=True,
                         timeout=60)
    problems = []
    if run.returncode != 1:
        problems.append(f"the window without a display ended with {run.returncode}, not 1")
    if "--batch" not in run.stderr or "display" not in run.stderr:
        problems.append(f"the window without a display said {run.stderr!r}")
    if "Gtk-WARNING" in run.stderr:
        problems.append("the toolkit's own warning was shown")
    return problems


def check_batch(program, pages):
    addresses = [f"file://{pages}/{name}" for name in ("colours.html", "stripes.html",
                                                      "world_scripts.html")]
    with tempfile.TemporaryDirectory() as folder:
        leader, follower = pty.openpty()
        child = subprocess.Popen([program, "--batch", "-j", "1", "-o", folder, *addresses],
                                 stdin=subprocess.DEVNULL, stdout=follower, stderr=follower,
                                 env=without_display())
        os.close(follower)
        output = b""
        while True:
            ready, _, _ = select.select([leader], [], [], 120)
            if not ready:
                child.kill()
                return ["the batch did not end within 120 s"]
            try:
                chunk = os.read(leader, 65536)
            except OSError:  # the child has closed the terminal
                break
            if not chunk:
                break
            output += chunk
        status = child.wait()
        os.close(leader)
    text = output.decode("utf-8", "replace")
    problems = [] if status == 0 else [f"the batch ended with {status}:\n{text}"]
    if "pages" not in text:
        problems.append(f"no progress bar was drawn:\n{text!r}")
    lines = shown_lines(text)
    rows = [line for line in lines if "file://" in line and ",ok," in line]
    if len(rows) != len(addresses):
        problems.append(f"{len(rows)} rows of {len(addresses)} shown:\n" + "\n".join(lines))
    for row in rows:
        if not re.match(r"file://", row):
            problems.append(f"a row shown after something else: {row!r}")
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, pages = sys.argv[1], os.path.abspath(sys.argv[2])
    problems = check_window(program) + check_batch(program, pages)
    for problem in problems:
        print(problem)
    print("terminal: " + ("FAILED" if problems else "as a person should see it"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
