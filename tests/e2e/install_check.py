#!/usr/bin/python3
"""Installs a build into a fresh prefix and checks what a desktop needs from it: the program (its
batch draws a page with the front ends installed for it, and holds a page to its memory limit with
the page processes' extension installed for it), its desktop entry, and its icon in each hicolor
size as a PNG of that size, all under the names the entry uses.
Usage: install_check.py CMAKE BUILD_DIR"""

import configparser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

APP_ID = "org.snapvane.Snapvane"


def problems_in(prefix):
    found = []
    program = os.path.join(prefix, "bin", "snapvane")
    if not (os.path.isfile(program) and os.access(program, os.X_OK)):
        found.append(f"no executable {program}")
    else:
        # The front ends load from where they are installed: the batch draws a page.
        with tempfile.TemporaryDirectory(prefix="snapvane-installed-") as work:
            page = os.path.join(work, "page.html")
            with open(page, "w", encoding="utf-8") as f:
                f.write('<body style="background:#3366cc">installed</body>')
            run = subprocess.run([program, "--batch", "-o", work, "--report", "-",
                                  "file://" + page], capture_output=True, text=True, timeout=120)
            if run.returncode != 0 or ",ok," not in run.stdout:
                found.append(f"the installed batch ends {run.returncode} saying {run.stderr!r}")
            # The page processes' extension loads from where it is installed: a page that
            # allocates in one script that never yields is held to --page-memory (the page stops
            # at 1.5 GB whatever happens, and the run at its timeout).
            greedy = os.path.join(work, "greedy.html")
            with open(greedy, "w", encoding="utf-8") as f:
                f.write("<script>const kept = []; while (kept.length < 12) "
                        "kept.push(new Float64Array(1 << 24).fill(1)); for (;;) {}</script>")
            run = subprocess.run([program, "--batch", "-o", work, "--report", "-", "--timeout",
                                  "20", "--page-memory", "200", "file://" + greedy],
                                 capture_output=True, text=True, timeout=120)
            if "The page used more than 200 MB" not in run.stdout:
                found.append(f"the installed batch lets a page past its memory: {run.stdout!r}")

    entry_path = os.path.join(prefix, "share", "applications", APP_ID + ".desktop")
    if not os.path.isfile(entry_path):
        return found + [f"no desktop entry {entry_path}"]
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(entry_path, encoding="utf-8")
    section = entry["Desktop Entry"]
    if section.get("Exec", "").split()[:1] != ["snapvane"]:
        found.append(f"Exec={section.get('Exec')!r} does not start the installed program")
    if section.get("Icon") != APP_ID:
        found.append(f"Icon={section.get('Icon')!r}, the icon files are named {APP_ID}.png")

    hicolor = os.path.join(prefix, "share", "icons", "hicolor")
    sizes = sorted(d for d in os.listdir(hicolor) if re.fullmatch(r"\d+x\d+", d)) \
        if os.path.isdir(hicolor) else []
    if not sizes:
        found.append(f"no icon sizes under {hicolor}")
    for size in sizes:
        icon = os.path.join(hicolor, size, "apps", APP_ID + ".png")
        if not os.path.isfile(icon):
            found.append(f"no {icon}")
            continue
        with open(icon, "rb") as f:
            head = f.read(24)
        if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
            found.append(f"{icon} is not a PNG")
            continue
        width, height = struct.unpack(">II", head[16:24])
        if f"{width}x{height}" != size:
            found.append(f"{icon} is {width}x{height}")
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cmake, build_dir = sys.argv[1:]
    prefix = tempfile.mkdtemp(prefix="snapvane-install-")
    try:
        subprocess.run([cmake, "--install", build_dir, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        found = problems_in(prefix)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    for problem in found:
        print(problem)
    print("install: " + ("FAILED" if found else "all files in place"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
