#!/usr/bin/python3
"""Builds the Debian package from a build folder, unpacks it with dpkg -x into a scratch root and
checks what it holds: its control fields, the program (run from the package), the manual page, the
bash completion, the desktop entry with its icons, the service's systemd unit (installed off), and
the catalogue entry.
Usage: package_check.py CPACK BUILD_DIR"""

import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from install_check import APP_ID, problems_in  # noqa: E402

# What the program links, named as Debian 12 names the packages that hold them.
LIBRARY_PACKAGES = ["libjpeg62-turbo", "libwebp7", "libavif15", "libgtkmm-3.0-1v5", "libwebkit2gtk-4.1-0",
                    "libc6"]


def field_problems(fields, arch):
    found = []
    for name, wanted in [("Package", "snapvane"), ("Section", "graphics"),
                         ("Architecture", arch)]:
        if fields.get(name) != wanted:
            found.append(f"{name}: {fields.get(name)!r}, not {wanted!r}")
    if not re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+>", fields.get("Maintainer", "")):
        found.append(f"Maintainer: {fields.get('Maintainer')!r} is no name with an address")
    depends = {re.split(r"[\s(]", item.strip())[0]
               for item in fields.get("Depends", "").split(",")}
    found += [f"Depends lacks {package}: {fields.get('Depends')!r}"
              for package in LIBRARY_PACKAGES if package not in depends]
    recommends = {item.strip() for item in fields.get("Recommends", "").split(",")}
    if not {"xvfb", "xauth", "fonts-noto-cjk", "fonts-noto-color-emoji",
            "gstreamer1.0-libav"} <= recommends:
        found.append(f"Recommends: {fields.get('Recommends')!r}")
    description = fields.get("Description", "").split("\n")
    if len(description) < 3 or not description[0].strip() or \
            description[1].strip() == description[0].strip():
        found.append(f"Description has no summary and long text under it: {description!r}")
    return found


def unit_problems(usr):
    """The service's systemd unit: off until enabled (the package enables nothing), run as a user of
    its own with its cache where systemd keeps caches, and valid as systemd-analyze reads it (with
    the packaged program), where systemd-analyze is installed."""
    unit = os.path.join(usr, "lib", "systemd", "system", "snapvane.service")
    if not os.path.isfile(unit):
        return [f"no {unit}"]
    with open(unit) as f:
        text = f.read()
    found = [f"{unit} has no {line}" for line in
             ("ExecStart=/usr/bin/snapvane --serve ", "DynamicUser=yes", "CacheDirectory=snapvane",
              "--cache ${CACHE_DIRECTORY}", "ProtectSystem=strict", "NoNewPrivileges=yes")
             if line not in text]
    analyze = shutil.which("systemd-analyze")
    if not analyze:
        print("systemd-analyze not installed: the unit is not verified")
        return found
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "snapvane.service")
        with open(copy, "w") as f:
            f.write(text.replace("/usr/bin/snapvane", os.path.join(usr, "bin", "snapvane")))
        run = subprocess.run([analyze, "verify", "--man=no", copy], capture_output=True,
                             text=True)
        if run.returncode != 0 or run.stdout.strip() or run.stderr.strip():
            found.append(f"systemd-analyze verify: {run.stdout}{run.stderr}")
    return found


def control_fields(deb):
    text = subprocess.run(["dpkg-deb", "-f", deb], check=True, capture_output=True,
                          text=True).stdout
    fields, name = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and name:
            fields[name] += "\n" + line
        else:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def content_problems(root, version):
    usr = os.path.join(root, "usr")
    found = problems_in(usr)  # the program, the desktop entry and the icons

    program = os.path.join(usr, "bin", "snapvane")
    if os.path.isfile(program):
        said = subprocess.run([program, "--version"], capture_output=True, text=True).stdout
        if said != f"snapvane {version}\n":
            found.append(f"the packaged program says {said!r} to --version, the package is "
                         f"{version}")

        # Xvfb is only recommended: without it and without a display, the batch says what is
        # missing and which package brings it.
        no_path = tempfile.mkdtemp(prefix="snapvane-no-xvfb-")
        try:
            env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
            env["PATH"] = no_path
            run = subprocess.run([program, "--batch", "http://127.0.0.1:9/"], env=env,
                                 cwd=no_path, capture_output=True, text=True, timeout=60)
        finally:
            shutil.rmtree(no_path, ignore_errors=True)
        if run.returncode != 1 or not all(word in run.stderr for word in
                                          ("No display", "Xvfb", "package xvfb")):
            found.append(f"without a display and Xvfb the batch ends {run.returncode} saying "
                         f"{run.stderr!r}")

    page = os.path.join(usr, "share", "man", "man1", "snapvane.1.gz")
    try:
        with gzip.open(page, "rt", encoding="utf-8") as f:
            head = f.read(4096)
        if not re.search(rf'^\.TH SNAPVANE 1 "[^"]+" "snapvane {re.escape(version)}"', head,
                         re.M):
            found.append(f"{page} has no title line for version {version}")
    except OSError as error:
        found.append(f"manual page: {error}")

    completion = os.path.join(usr, "share", "bash-completion", "completions", "snapvane")
    if not os.path.isfile(completion):
        found.append(f"no {completion}")
    else:
        registered = subprocess.run(["bash", "--norc", "-c", 'source "$1" && complete -p snapvane',
                                     "probe", completion], capture_output=True, text=True)
        if registered.returncode != 0:
            found.append(f"{completion} does not register a completion for snapvane")

    found += unit_problems(usr)

    metainfo = os.path.join(usr, "share", "metainfo", APP_ID + ".metainfo.xml")
    if not os.path.isfile(metainfo):
        return found + [f"no {metainfo}"]
    component = ElementTree.parse(metainfo).getroot()
    launchable = component.findtext("launchable") or ""
    checks = [
        (component.findtext("id") == APP_ID, f"its id is not {APP_ID}"),
        (os.path.isfile(os.path.join(usr, "share", "applications", launchable)),
         f"it launches {launchable!r}, which the package does not hold"),
        (component.findtext("provides/binary") == "snapvane", "it provides no binary snapvane"),
        ([r.get("version") for r in component.iter("release")][:1] == [version],
         f"its newest release is not {version}"),
    ]
    found += [f"{metainfo}: {what}" for ok, what in checks if not ok]
    # The whole tree: the entry and the desktop entry it launches, as a software centre reads them.
    validation = subprocess.run(["appstreamcli", "validate-tree", "--no-net", root],
                                capture_output=True, text=True)
    if validation.returncode != 0:
        found.append(f"appstreamcli validate: {validation.stdout}{validation.stderr}")
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cpack, build_dir = sys.argv[1:]
    scratch = tempfile.mkdtemp(prefix="snapvane-package-", dir=build_dir)
    try:
        subprocess.run([cpack, "-G", "DEB", "--config",
                        os.path.join(build_dir, "CPackConfig.cmake"), "-B", scratch],
                       check=True, stdout=subprocess.DEVNULL)
        debs = glob.glob(os.path.join(scratch, "*.deb"))
        if len(debs) != 1:
            sys.exit(f"cpack made {debs}")
        deb = debs[0]
        fields = control_fields(deb)
        arch = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                              text=True).stdout.strip()
        found = field_problems(fields, arch)
        version = fields.get("Version", "")
        wanted_name = f"snapvane_{version}_{arch}.deb"
        if os.path.basename(deb) != wanted_name:
            found.append(f"the package is named {os.path.basename(deb)}, not {wanted_name}")
        root = os.path.join(scratch, "root")
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        # Nothing is started or enabled by installing: no maintainer script touches systemd.
        control = os.path.join(scratch, "control")
        subprocess.run(["dpkg-deb", "-e", deb, control], check=True)
        for name in ("preinst", "postinst", "prerm", "postrm"):
            if os.path.isfile(os.path.join(control, name)):
                with open(os.path.join(control, name)) as f:
                    if re.search(r"systemctl|deb-systemd|invoke-rc\.d", f.read()):
                        found.append(f"the package's {name} enables or starts a service")
        found += content_problems(root, version)
        print(f"{os.path.basename(deb)}: {os.path.getsize(deb)} bytes")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for problem in found:
        print(problem)
    print("package: " + ("FAILED" if found else "all files in place"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
