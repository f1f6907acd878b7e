#!/usr/bin/python3
"""Checks that the manual page, the batch's page in docs/ or the bash completion knows exactly the
options --help shows.

  help_in_step.py manual PROGRAM MANUAL_PAGE
      the page renders without warnings; it names every option of --help with the same value
      name (--input FILE), and no option that --help does not show; the entry of each option
      whose default --help shows says "(default X)" with the same X.
  help_in_step.py doc PROGRAM MARKDOWN_PAGE
      the page's block of usage under "## Options" names every option of --help with the same
      value name and the same default, and no option that --help does not show.
  help_in_step.py completion PROGRAM COMPLETION_SCRIPT
      in a plain bash, Tab after "--" offers exactly the long options of --help; a prefix
      completes to its option; after an option taking a FILE it offers files and folders, after
      one taking a DIR only folders, and after any other value nothing."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# An option as --help and the manual page write it: "-i", "--input", "--input FILE", "--pane WxH";
# a short and a long spelling of one option: "-i, --input FILE".
OPTION = re.compile(r"(?<![\w-])(--?[a-zA-Z][a-zA-Z0-9-]*)(?: ([A-Z][A-Za-z0-9]*)\b)?")
PAIR = re.compile(r"(?<![\w-])(-[a-zA-Z]), (--[a-zA-Z][a-zA-Z0-9-]*)(?: ([A-Z][A-Za-z0-9]*)\b)?")


def options_in(text):
    """{option: value name or None} of every option the text names."""
    found = {}
    for name, value in OPTION.findall(text):
        if not found.get(name):
            found[name] = value or None
    for short, _, value in PAIR.findall(text):
        if value and not found.get(short):
            found[short] = value
    return found


DEFAULT = re.compile(r"\(default ([^)]*)\)")


def help_text(program):
    return subprocess.run([program, "--help"], check=True, capture_output=True,
                          text=True).stdout


def usage_defaults(text):
    """{option: its default} of the options a block of usage as --help writes it shows with a
    default: "  -q, --quality N     JPEG quality 0..100 (default 80)", the explanation on the
    option's line or on the lines after it."""
    defaults, named = {}, []
    for line in text.splitlines():
        entry = re.match(r"\s+(-\S.*?)(?:\s{2,}(.*))?$", line)
        if entry and not line.startswith(" " * 8):
            named = list(options_in(entry.group(1)))
            explanation = entry.group(2) or ""
        else:
            explanation = line
        for default in DEFAULT.findall(explanation):
            for name in named:
                defaults[name] = " ".join(default.split())
    return defaults


def manual_entries(rendered):
    """{option: the text of its entry} of the rendered page's OPTIONS section."""
    entries, named, in_options = {}, [], False
    for line in rendered.splitlines():
        if line and not line[0].isspace():
            in_options = line.strip() == "OPTIONS"
            named = []
            continue
        if not in_options:
            continue
        if re.match(r" {1,8}-", line):
            named = list(options_in(line))
            for name in named:
                entries[name] = ""
        else:
            for name in named:
                entries[name] += " " + line.strip()
    return entries


def compare_defaults(in_help, in_page, where):
    """Problems of options whose default --help shows and the page says otherwise, or not."""
    problems = []
    for name, default in in_help.items():
        if name not in in_page:
            problems.append(f"{where} says no default of {name} (--help: {default})")
        elif in_page[name] != default:
            problems.append(f"{name} defaults to {default} in --help, {in_page[name]} in {where}")
    return problems


def help_options(program):
    text = help_text(program)
    found = options_in(text)
    if "--batch" not in found or "--help" not in found:
        sys.exit(f"no options found in --help:\n{text}")
    return found


def compare_options(program, text, where):
    """Problems of text naming other options, or other value names, than --help."""
    problems = []
    in_help, in_page = help_options(program), options_in(text)
    for name, value in in_help.items():
        if name not in in_page:
            problems.append(f"{name} is missing")
        elif in_page[name] != value:
            problems.append(f"{name} takes {value} in --help, {in_page[name]} in {where}")
    problems += [f"{name} is not an option of --help" for name in in_page if name not in in_help]
    return problems


def check_manual(program, page):
    rendered = subprocess.run(
        ["groff", "-man", "-ww", "-Tutf8", "-P-cbou", page], check=True, capture_output=True,
        env=dict(os.environ, LC_ALL="C.UTF-8"))
    problems = [f"groff: {line}" for line in rendered.stderr.decode().splitlines()]
    text = rendered.stdout.decode()
    entries = manual_entries(text)
    in_page = {}
    for name, entry in entries.items():
        default = DEFAULT.search(" ".join(entry.split()))
        if default:
            in_page[name] = default.group(1)
    return (problems + compare_options(program, text, "the page") +
            compare_defaults(usage_defaults(help_text(program)), in_page, "the page"))


def check_doc(program, page):
    with open(page, encoding="utf-8") as file:
        text = file.read()
    # The first block after the heading, before any other heading.
    usage = re.search(r"^## Options\n(?:(?!#|```)[^\n]*\n)*```\n(.*?)^```", text, re.M | re.S)
    if not usage:
        return ["no block of usage under \"## Options\""]
    where = os.path.basename(page)
    return (compare_options(program, usage.group(1), where) +
            compare_defaults(usage_defaults(help_text(program)), usage_defaults(usage.group(1)),
                             where))


def complete(script, words, folder):
    """What Tab offers with the words typed so far (the last one being completed)."""
    probe = r'''
source "$1"; shift
spec=$(complete -p snapvane) || exit 3
function=${spec#*-F }; function=${function%% *}
COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
"$function" snapvane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", probe, "probe", script,
                             "snapvane", *words], cwd=folder, check=True, capture_output=True,
                            text=True)
    return {line for line in result.stdout.split("\n") if line}


def check_completion(program, script):
    problems = []
    in_help = help_options(program)
    folder = tempfile.mkdtemp(prefix="snapvane-completion-")
    try:
        os.mkdir(os.path.join(folder, "shots"))
        open(os.path.join(folder, "sites list.txt"), "w").close()

        def expect(words, wanted):
            got = complete(script, words, folder)
            if got != wanted:
                problems.append(f"{' '.join(words)!r}<Tab> offers {sorted(got)}, not "
                                f"{sorted(wanted)}")

        long_options = {name for name in in_help if name.startswith("--")}
        expect(["--batch", "--"], long_options)
        expect(["--batch", "--thu"], {"--thumb"})
        expect(["--batch", "-q", "80", "--prog"], {"--progressive"})
        for name, value in in_help.items():
            wanted = {"FILE": {"shots", "sites list.txt"}, "DIR": {"shots"}}.get(value, set())
            expect(["--batch", name, ""], wanted)
            if name.startswith("--") and value:
                expect(["--batch", name, "=", "s"], wanted)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return problems


def main():
    checks = {"manual": check_manual, "doc": check_doc, "completion": check_completion}
    if len(sys.argv) != 4 or sys.argv[1] not in checks:
        sys.exit(__doc__)
    mode, program, path = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    problems = checks[mode](program, path)
    for problem in problems:
        print(problem)
    print(f"{mode}: " + ("FAILED" if problems else "in step with --help"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
