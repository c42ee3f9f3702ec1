#!/usr/bin/env python3
"""The Debian package, built from the build tree and unpacked into a scratch root.

Builds the .deb with cpack into a temporary directory, has lintian check it
(no error and no warning may remain), reads its control data, unpacks it with
dpkg -x and checks the installed tree: the desktop entries point at programs
and icons that are really there, the icons have the sizes of their folders, the
compressed man pages render without warnings, the copyright file carries the
terms of the repository's LICENSE, the changelog names the package's version,
the programs were built hardened, the terminfo entry compiles, and the example
palette is one the terminal accepts. Both programs are then started from the
unpacked tree under Xvfb with openbox, with their settings in a scratch
directory.
"""

import gzip
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BUILD_DIR = os.environ.get("BUILD_DIR", "")
TOOLS = ["cpack", "dpkg-deb", "dpkg", "dpkg-shlibdeps", "dpkg-parsechangelog", "dpkg-query", "lintian",
         "desktop-file-validate", "Xvfb", "openbox", "xdotool", "xprop", "readelf", "man", "tic", "ldd"]
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
PROGRAMS = ["Lumenwick", "portwatch"]

results = []


def check(what, ok, detail=""):
    results.append((what, bool(ok)))
    print(("PASS " if ok else "FAIL ") + what + (": " + detail if detail and not ok else ""), flush=True)
    return ok


def run(*args, env=None, timeout=60, cwd=None):
    return subprocess.run(list(args), env=env, cwd=cwd, capture_output=True, text=True, timeout=timeout)


# --- the package -------------------------------------------------------------

def cpack_setting(name):
    with open(os.path.join(BUILD_DIR, "CPackConfig.cmake")) as f:
        m = re.search(r'^set\(%s "([^"]*)"\)' % re.escape(name), f.read(), re.M)
    return m.group(1) if m else None


def build_package(workdir):
    # cpack first runs the tree's preinstall step, which builds whatever is stale.
    out = os.path.join(workdir, "pkg")
    done = run("cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
               "-B", out, timeout=600)
    if not check("cpack builds the package", done.returncode == 0, done.stdout[-2000:] + done.stderr[-2000:]):
        return None
    debs = [f for f in os.listdir(out) if f.endswith(".deb")]
    arch = run("dpkg", "--print-architecture").stdout.strip()
    version = cpack_setting("CPACK_PACKAGE_VERSION")
    expected = f"lumenwick_{version}_{arch}.deb"
    check("one package, named lumenwick_<version>_<arch>.deb", debs == [expected], f"{debs}, wanted {expected}")
    return os.path.join(out, debs[0]) if len(debs) == 1 else None


def control_fields(deb):
    info = run("dpkg-deb", "-I", deb).stdout
    fields = {}
    key = None
    for line in info.splitlines():
        m = re.match(r"^ ([A-Za-z-]+): (.*)$", line)
        if m:
            key = m.group(1)
            fields[key] = m.group(2)
        elif key and line.startswith("  "):
            fields[key] += "\n" + line.strip()   # continuation: the long description
    depends_line = next((l for l in info.splitlines() if l.startswith(" Depends:")), "")
    print("dpkg-deb -I:" + depends_line, flush=True)
    return fields


def package_names(relation):
    """'libc6 (>= 2.34), libx11-6 | foo' -> {'libc6', 'libx11-6', 'foo'}"""
    names = set()
    for alternative in re.split(r"[,|]", relation):
        alternative = alternative.strip()
        if alternative:
            names.add(re.split(r"[\s(:]", alternative)[0])
    return names


def check_control(fields, version):
    depends = package_names(fields.get("Depends", ""))
    for lib in ("libqt6widgets6", "libasound2", "libc6", "fonts-dejavu-core", "lrzsz"):
        check(f"Depends lists {lib}", lib in depends, fields.get("Depends", "(no Depends)"))
    # The libraries come from dpkg-shlibdeps, with versions; the font is ours.
    check("library dependencies carry versions from the shared library data",
          re.search(r"libc6 \(>= [0-9.]+\)", fields.get("Depends", "")), fields.get("Depends", ""))
    # Every system has the essential packages; a relation to one says nothing (and
    # Debian's policy forbids it without a version).
    related = set()
    for field in ("Depends", "Pre-Depends", "Recommends", "Suggests"):
        related |= package_names(fields.get(field, ""))
    essential = [name for name in sorted(related)
                 if run("dpkg-query", "-W", "-f=${Essential}", name).stdout.strip() == "yes"]
    check("no relation names an essential package", not essential, ", ".join(essential))
    expected = {"Package": "lumenwick", "Version": version, "Section": "comm"}
    for key, value in expected.items():
        check(f"{key} is {value}", fields.get(key) == value, repr(fields.get(key)))
    check("Maintainer has a name and an address", re.match(r".+ <[^@ ]+@[^> ]+>$", fields.get("Maintainer", "")),
          repr(fields.get("Maintainer")))
    summary, _, body = fields.get("Description", "").partition("\n")
    check("Description has a summary and a long text naming both programs",
          summary.strip() and "Lumenwick" in body and "portwatch" in body, repr(fields.get("Description")))
    check("no Homepage field", "Homepage" not in fields, fields.get("Homepage", ""))


def check_lintian(deb):
    """Debian's package checker: no error, no warning, and none of its notes on missing
    hardening (they are informational tags, but the programs take bytes off a line)."""
    done = run("lintian", "--display-info", "--pedantic", deb, timeout=300)
    tags = [line for line in done.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
    for line in tags:
        print("lintian: " + line, flush=True)
    if not tags:
        print("lintian: no tags, not even informational or pedantic ones", flush=True)
    # 0: nothing at error level, 2: errors found; 1: lintian itself failed.
    check("lintian checks the package", done.returncode in (0, 2), done.stderr[-2000:])
    serious = [line for line in tags if line[0] in "EW"]
    check("lintian reports no error and no warning", not serious, "; ".join(serious))
    hardening = [line for line in tags if " hardening-" in line]
    check("lintian finds the programs hardened", not hardening, "; ".join(hardening))


def license_terms(lines):
    """The lines of an MIT licence from "Permission is hereby granted" on, trailing
    blanks and blank lines at the end removed; None without that sentence."""
    start = next((i for i, line in enumerate(lines) if line.startswith("Permission is hereby granted")), None)
    if start is None:
        return None
    terms = [line.rstrip() for line in lines[start:]]
    while terms and not terms[-1]:
        terms.pop()
    return terms


def dep5_license(text, name):
    """The text of the stand-alone "License: name" paragraph of a DEP-5 file, with the
    indent removed and " ." lines as empty lines."""
    lines = text.splitlines()
    starts = [i for i, line in enumerate(lines) if line == "License: " + name]
    if not starts:
        return []
    body = []
    for line in lines[starts[-1] + 1:]:
        if not line.startswith(" "):
            break
        body.append("" if line == " ." else line[1:])
    return body


def check_docs(root, version):
    doc = os.path.join(root, "usr", "share", "doc", "lumenwick")
    copyright_path = os.path.join(doc, "copyright")
    if check("copyright file installed", os.path.isfile(copyright_path)):
        with open(copyright_path) as f:
            text = f.read()
        check("copyright file is machine-readable (DEP-5)",
              text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
              and re.search(r"^Files: \*$", text, re.M) and re.search(r"^License: Expat$", text, re.M),
              text[:300])
        with open(os.path.join(REPO, "LICENSE")) as f:
            license_text = f.read()
        holder = re.search(r"^Copyright \(c\) (.+)$", license_text, re.M)
        check("copyright file names the holder of LICENSE",
              holder and re.search(r"^Copyright: " + re.escape(holder.group(1)) + "$", text, re.M),
              holder.group(1) if holder else "no holder in LICENSE")
        terms = license_terms(license_text.splitlines())
        check("copyright file carries the terms of LICENSE",
              terms and license_terms(dep5_license(text, "Expat")) == terms, text[-400:])
    changelog = os.path.join(doc, "changelog.gz")
    if check("changelog.gz installed", os.path.isfile(changelog)):
        with gzip.open(changelog, "rt") as f:
            plain = f.read()
        done = subprocess.run(["dpkg-parsechangelog", "-l-", "-SVersion"], input=plain, capture_output=True,
                              text=True, timeout=30)
        check("the changelog's latest entry is the package's version",
              done.returncode == 0 and done.stdout.strip() == version, done.stdout + done.stderr)


# --- the unpacked tree --------------------------------------------------------
# --- the unpacked tree --------------------------------------------------------

def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    keys = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                k, v = line.rstrip("\n").split("=", 1)
                keys[k] = v
    return keys


def check_tree(root, workdir, deb):
    usr = os.path.join(root, "usr")
    listing = run("dpkg-deb", "-c", deb).stdout.splitlines()
    paths = [line.split()[-1] for line in listing]
    outside = [p for p in paths if not (p == "./" or p.startswith("./usr/"))]
    check("everything is installed under /usr", not outside, " ".join(outside))

    bindir = os.path.join(usr, "bin")
    found = sorted(os.listdir(bindir)) if os.path.isdir(bindir) else []
    # A palette file beside the executable would replace the colours for every user.
    check("/usr/bin holds exactly the two programs", found == sorted(PROGRAMS), str(found))
    for program in PROGRAMS:
        exe = os.path.join(bindir, program)
        check(f"{program} is executable", os.access(exe, os.X_OK))
        missing = [l for l in run("ldd", exe).stdout.splitlines() if "not found" in l]
        check(f"{program} finds all its shared libraries", not missing, "; ".join(missing))

    for name in ("lumenwick", "portwatch"):
        path = os.path.join(usr, "share", "applications", name + ".desktop")
        if not check(f"{name}.desktop installed", os.path.isfile(path)):
            continue
        keys = desktop_entry(path)
        check(f"{name}.desktop Exec names an installed program",
              os.access(os.path.join(bindir, keys.get("Exec", "").split(" ")[0]), os.X_OK), keys.get("Exec", ""))
        check(f"{name}.desktop is a GUI application",
              keys.get("Type") == "Application" and keys.get("Terminal") == "false", str(keys))
        icon = keys.get("Icon", "")
        done = run("desktop-file-validate", path)
        check(f"{name}.desktop passes desktop-file-validate", done.returncode == 0 and not done.stdout.strip(),
              done.stdout + done.stderr)
        hicolor = os.path.join(usr, "share", "icons", "hicolor")
        check(f"{name}.desktop icon has a scalable SVG",
              os.path.isfile(os.path.join(hicolor, "scalable", "apps", icon + ".svg")), icon)
        wrong = []
        for size in ICON_SIZES:
            png = os.path.join(hicolor, f"{size}x{size}", "apps", icon + ".png")
            got = png_size(png) if os.path.isfile(png) else None
            if got != (size, size):
                wrong.append(f"{size}x{size}: {got}")
        check(f"{name} icons in every size, each as large as its folder says", not wrong, ", ".join(wrong))

    for page in ("Lumenwick.1", "portwatch.1"):
        path = os.path.join(usr, "share", "man", "man1", page + ".gz")
        if not check(f"man page {page} installed compressed", os.path.isfile(path)):
            continue
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
        done = run("man", "--warnings", "-l", path, env=env)
        text = done.stdout
        check(f"{page} renders without warnings", done.returncode == 0 and not done.stderr.strip(), done.stderr)
        sections = ["NAME", "SYNOPSIS", "DESCRIPTION", "SEE ALSO"]
        if page == "Lumenwick.1":
            sections += ["HOTKEYS", "GRAPHICS COMMANDS", "FILES", "DIAGNOSTICS", "MESSAGES"]
        absent = [name for name in sections if not re.search(r"^" + name + r"$", text, re.M)]
        check(f"{page} has its sections", not absent, "missing " + ", ".join(absent))

    terminfo = os.path.join(usr, "share", "lumenwick", "terminfo", "lumenwick.terminfo")
    if check("terminfo source installed", os.path.isfile(terminfo)):
        out = os.path.join(workdir, "terminfo")
        done = run("tic", "-x", "-o", out, terminfo)
        check("the installed terminfo entry compiles", done.returncode == 0 and
              os.path.isfile(os.path.join(out, "l", "lumenwick")), done.stderr)

    palette = os.path.join(usr, "share", "doc", "lumenwick", "example.pal")
    check("example palette installed as documentation", os.path.isfile(palette))
    return palette


# --- running the unpacked programs -------------------------------------------

class Desktop(harness.Desktop):
    """The harness's X server and openbox, for the programs unpacked from the package."""

    def __init__(self, workdir):
        super().__init__()
        self.env["XDG_RUNTIME_DIR"] = workdir
        self.env.pop("LD_LIBRARY_PATH", None)

    def xprop(self, *args):
        return run("xprop", *args, env=self.env, timeout=10).stdout

    def windows(self, pid):
        """(type, title, id) of every top-level window that the process has made."""
        ids = run("xdotool", "search", "--pid", str(pid), env=self.env, timeout=10).stdout.split()
        found = []
        for wid in ids:
            props = self.xprop("-id", wid, "_NET_WM_WINDOW_TYPE", "_NET_WM_NAME")
            kind = re.search(r"_NET_WM_WINDOW_TYPE_(\w+)", props)
            title = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
            found.append((kind.group(1) if kind else "", title.group(1) if title else "", wid))
        return found


def start_program(desktop, exe, workdir, tag):
    home = os.path.join(workdir, "home-" + tag)
    config = os.path.join(workdir, "config-" + tag)
    os.makedirs(home)
    os.makedirs(config)
    env = dict(desktop.env, HOME=home, XDG_CONFIG_HOME=config)
    return subprocess.Popen([exe], env=env, cwd=home, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, start_new_session=True)


def stop_program(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        out, err = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
    return out, err


def wait_windows(desktop, proc, wanted, timeout=10.0):
    deadline = time.monotonic() + timeout
    seen = []
    while time.monotonic() < deadline and proc.poll() is None:
        seen = desktop.windows(proc.pid)
        if wanted(seen):
            break
        time.sleep(0.2)
    return seen


def is_main(windows, title_start):
    return next((wid for kind, title, wid in windows if kind == "NORMAL" and title.startswith(title_start)), None)


def has_dialog(windows):
    return any(kind == "DIALOG" for kind, _, _ in windows)


def close_by_user(desktop, proc, window):
    """Alt+F4 as a user presses it: openbox asks the window to close."""
    run("xdotool", "windowactivate", "--sync", window, env=desktop.env, timeout=10)
    run("xdotool", "key", "alt+F4", env=desktop.env, timeout=10)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        pass
    return proc.poll()


def run_both(desktop, root, workdir):
    for program, title in (("Lumenwick", "Lumenwick"), ("portwatch", "devices :")):
        proc = start_program(desktop, os.path.join(root, "usr", "bin", program), workdir, program)
        try:
            seen = wait_windows(desktop, proc, lambda w: is_main(w, title))
            check(f"unpacked {program} opens its window", is_main(seen, title), str(seen))
            time.sleep(2)  # nothing is to happen: time in which a broken start would end it
            check(f"unpacked {program} is still running after 2 s", proc.poll() is None,
                  f"exit status {proc.returncode}")
            seen = desktop.windows(proc.pid)
            check(f"unpacked {program} shows no message box", not has_dialog(seen), str(seen))
            if program == "Lumenwick" and is_main(seen, title):
                # A closed window saves the settings, under XDG_CONFIG_HOME and nowhere else.
                rc = close_by_user(desktop, proc, is_main(seen, title))
                check("Lumenwick closed from the window manager exits with status 0", rc == 0, f"status {rc}")
                cfg = os.path.join(workdir, "config-Lumenwick", "Lumenwick.cfg")
                first = open(cfg).readline() if os.path.isfile(cfg) else ""
                check("Lumenwick saved its settings in XDG_CONFIG_HOME", first == "v3\n", repr(first))
                check("Lumenwick wrote nothing under HOME/.config",
                      not os.path.exists(os.path.join(workdir, "home-Lumenwick", ".config")))
        finally:
            stop_program(proc)


def run_with_palette(desktop, root, workdir, example):
    """The terminal reads <executable>.pal; the example must be a file it accepts,
    and a broken one must show the message box that this check looks for."""
    exe = os.path.join(root, "usr", "bin", "Lumenwick")
    beside = exe + ".pal"
    with open(example) as f:
        lines = f.read().splitlines(True)
    cases = [("example palette", "".join(lines), False),
             ("palette cut to 15 entries", "".join(lines[:15]), True)]
    for name, content, broken in cases:
        with open(beside, "w") as f:
            f.write(content)
        proc = start_program(desktop, exe, workdir, "pal-" + str(broken))
        try:
            if broken:
                seen = wait_windows(desktop, proc, has_dialog)
                check(f"{name}: Lumenwick reports the palette error", has_dialog(seen), str(seen))
            else:
                seen = wait_windows(desktop, proc, lambda w: is_main(w, "Lumenwick"))
                time.sleep(1)  # nothing is to happen: time for a box that should not come to show
                seen = desktop.windows(proc.pid)
                check(f"{name}: Lumenwick comes up without a message box",
                      is_main(seen, "Lumenwick") and not has_dialog(seen), str(seen))
        finally:
            stop_program(proc)
    os.unlink(beside)


def main():
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print("FAIL missing tools: " + " ".join(missing), flush=True)
        return 1
    if not os.path.isfile(os.path.join(BUILD_DIR, "CPackConfig.cmake")):
        print(f"FAIL no CPackConfig.cmake in BUILD_DIR={BUILD_DIR!r}", flush=True)
        return 1
    workdir = tempfile.mkdtemp(prefix="lumenwick-pkg-")
    try:
        deb = build_package(workdir)
        if deb:
            version = cpack_setting("CPACK_PACKAGE_VERSION")
            check_control(control_fields(deb), version)
            check_lintian(deb)
            root = os.path.join(workdir, "root")
            done = run("dpkg", "-x", deb, root)
            if check("dpkg -x unpacks the package", done.returncode == 0, done.stderr):
                check_docs(root, version)
                example = check_tree(root, workdir, deb)
                desktop = Desktop(workdir)
                try:
                    run_both(desktop, root, workdir)
                    if os.path.isfile(example):
                        run_with_palette(desktop, root, workdir, example)
                finally:
                    desktop.stop()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    failed = sum(1 for _, ok in results if not ok)
    print(f"{len(results) - failed} passed, {failed} failed", flush=True)
    return 1 if failed or not results else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
