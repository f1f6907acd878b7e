#!/usr/bin/env python3
"""The layers as the README's table draws them: every include of the program's own sources points to
its own folder or to a layer below. Usage: layers_check.py SOURCE_FOLDER"""
import pathlib
import re
import sys

CORE = {"image"}
FILES = CORE | {"files"}
RULES = {"rules"}
# The batch's plan: which pages, where their files go, what an earlier run already did.
PLAN = FILES | RULES | {"plan"}
# A batch page's life, driven through the pane's interface: over the plan, no engine.
PAGE = PLAN | {"page"}
# What the main window holds, and its commands as operations on it: over the core, no widget.
FORM = FILES | RULES | {"form"}
PANE = PLAN | {"browser"}
WINDOW = PANE | FORM | {"app"}
# What each folder may include.
ALLOWED = {
    "image": CORE,
    "files": FILES,
    "rules": RULES,
    "plan": PLAN,
    "page": PAGE,
    "browser": PANE,
    "cli": PANE | PAGE | {"cli"},
    # The service: the command line's panes and run of pages, answering over HTTP.
    "serve": PANE | PAGE | {"cli", "serve"},
    "form": FORM,
    "app": WINDOW,
    # The program's entry: it chooses the front end, over both.
    "entry": WINDOW | {"cli", "serve", "entry"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def violations(top):
    found = []
    for folder, allowed in ALLOWED.items():
        for source in sorted((top / folder).glob("*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            name = f"{folder}/{source.name}"
            for target in INCLUDE.findall(source.read_text()):
                if target not in allowed:
                    found.append(f"{name} includes {target}/")
    return found


def main():
    found = violations(pathlib.Path(sys.argv[1]))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
