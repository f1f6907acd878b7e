#!/usr/bin/env python3
"""The program itself links the C and C++ runtimes alone: the toolkit, the engine and the picture
libraries come with its front ends, a module it loads only for a front end, so --help, --version
and --join start without them and the batch's X server starts while they are linked.
Usage: program_links_check.py PROGRAM"""
import re
import subprocess
import sys

RUNTIME = re.compile(r"(libstdc\+\+|libm|libgcc_s|libc|ld-linux[-\w]*)\.so(\.\d+)*")

dynamic = subprocess.run(["readelf", "-d", sys.argv[1]], capture_output=True, text=True, check=True).stdout
needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic)
if not needed:
    sys.exit(f"{sys.argv[1]}: readelf shows no library it needs:\n{dynamic}")
others = [name for name in needed if not RUNTIME.fullmatch(name)]
if others:
    sys.exit(f"{sys.argv[1]} links {', '.join(others)} besides the runtimes: "
             "what needs them belongs in the front ends")
print(f"{sys.argv[1]} links {', '.join(needed)}")
