"""Installs the Debian package on this machine, checks what it put there, starts
the installed program under a virtual display, and removes the package again.

Each step is one test case in a JUnit report. The steps depend on each other: a
step after a failed one is reported as skipped. The package is removed at the
end whatever happened, so a failed run leaves nothing behind.

Needs root (or sudo without a password) because it installs with apt.

Usage, from the repository's root:
    python3 -m tests.install.run_install_test --build-dir build/package
        [--session scripts/with-session.sh] [--junit FILE] [--artifacts DIR]
"""
import argparse
import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

from tests.harness.checks import Failure, check
from tests.harness.program import REPO_ROOT, Program, http_get
from tests.harness.session import SESSION_SCRIPT
from tests.harness.display import screenshot
from tests.harness.x11 import wait_for_window, window_properties

PACKAGE = "panelora"
APP_ID = "com.ambertide.panelora"
PROGRAM = "/usr/bin/panelora"
DESKTOP_FILE = f"/usr/share/applications/{APP_ID}.desktop"
METAINFO_FILE = f"/usr/share/metainfo/{APP_ID}.metainfo.xml"
ICON_FILES = [f"/usr/share/icons/hicolor/{size}/apps/{APP_ID}.png" for size in ("32x32", "128x128", "256x256")] + [
    f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg"]
LICENSE_FILE = f"/usr/share/doc/{PACKAGE}/copyright"
# The media packages without which the web view plays no stream.
MEDIA_DEPENDS = ["gstreamer1.0-libav", "gstreamer1.0-plugins-bad", "gstreamer1.0-plugins-good"]
# Two runs on one machine (two checkouts) would install and remove under each other.
LOCK_FILE = "/var/lock/panelora-install-test.lock"
APT_LOCK_WAIT_S = 300
STARTUP_TIMEOUT_S = 60


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def as_root(args):
    return args if os.geteuid() == 0 else ["sudo", "-n", *args]


def apt(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run(as_root(["apt-get", "-y", "-q", "-o", f"DPkg::Lock::Timeout={APT_LOCK_WAIT_S}", *args]), env=env)


def package_status():
    result = run(["dpkg-query", "-W", "-f", "${Status}|${Version}", PACKAGE])
    return result.stdout.strip() if result.returncode == 0 else ""


def project_version(build_dir):
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise Failure(f"no project version in {build_dir}/CMakeCache.txt")


def desktop_entry(path):
    entry = {}
    with open(path) as f:
        group = None
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                entry[key] = value
    return entry


# --- the steps ----------------------------------------------------------------

class Run:
    def __init__(self, args):
        self.build_dir = os.path.abspath(args.build_dir)
        self.session = os.path.abspath(args.session)
        self.artifacts = os.path.abspath(args.artifacts)
        self.version = project_version(self.build_dir)
        self.deb = os.path.join(self.build_dir, f"{PACKAGE}_{self.version}_amd64.deb")
        self.installed_files = []
        self.installed = False

    def package_is_built(self):
        check(os.path.isfile(self.deb), f"{self.deb} is missing: run `make package`")
        fields = run(["dpkg-deb", "-f", self.deb]).stdout
        control = dict(re.findall(r"^(\w[\w-]*): (.*)$", fields, re.M))
        check(control.get("Package") == PACKAGE and control.get("Version") == self.version,
              f"control fields: {control}")
        check(control.get("Architecture") == "amd64", f"architecture {control.get('Architecture')}")
        depends = [d.strip() for d in control.get("Depends", "").split(",")]
        for media in MEDIA_DEPENDS:
            check(media in depends, f"{media} is not in Depends: {depends}")
        # dpkg-shlibdeps found the libraries the program links against.
        for library in ("libgtk-4-1", "libwebkitgtk-6.0-4", "libsecret-1-0", "libc6"):
            check(any(d.startswith(library) for d in depends), f"{library} is not in Depends: {depends}")
        recommends = control.get("Recommends", "")
        for wanted in ("gnome-keyring", "fonts-noto-color-emoji", "fonts-noto-cjk", "va-driver-all"):
            check(wanted in recommends, f"{wanted} is not in Recommends: {recommends}")

    def installs_with_apt(self):
        check(package_status() == "" or "not-installed" in package_status() or
              "config-files" in package_status(),
              f"{PACKAGE} is installed on this machine already ({package_status()}); "
              "the test would replace and then remove it")
        result = apt("install", "--no-install-recommends", self.deb)
        check(result.returncode == 0, f"apt-get install failed: {result.stdout[-2000:]}{result.stderr[-2000:]}")
        self.installed = package_status().startswith("install ok installed")
        check(package_status() == f"install ok installed|{self.version}", f"status after install: {package_status()}")
        listed = run(["dpkg-query", "-L", PACKAGE]).stdout.split("\n")
        self.installed_files = [path for path in listed if path and os.path.isfile(path)]
        for path in [PROGRAM, DESKTOP_FILE, METAINFO_FILE, LICENSE_FILE, *ICON_FILES]:
            check(path in self.installed_files, f"{path} was not installed: {self.installed_files}")
        check(os.access(PROGRAM, os.X_OK), f"{PROGRAM} is not executable")

    def command_line(self):
        version = run([PROGRAM, "--version"])
        check(version.returncode == 0 and version.stdout == f"Panelora {self.version}\n",
              f"--version: {version.returncode} {version.stdout!r} {version.stderr!r}")
        usage = run([PROGRAM, "--help"])
        check(usage.returncode == 0 and usage.stdout.startswith("Usage: panelora"), f"--help: {usage.stdout!r}")
        # A release build knows no other option, the test hook included.
        for bad in ("--bogus", "--test-eval=/dev/null"):
            result = run([PROGRAM, bad])
            check(result.returncode == 2, f"{bad} exited {result.returncode}")
            check(f"unknown option '{bad}'" in result.stderr, f"{bad}: {result.stderr!r}")

    def desktop_entry_is_valid(self):
        result = run(["desktop-file-validate", DESKTOP_FILE])
        check(result.returncode == 0 and "error" not in result.stdout,
              f"desktop-file-validate: {result.stdout}{result.stderr}")
        entry = desktop_entry(DESKTOP_FILE)
        check(entry.get("Icon") == APP_ID, f"Icon={entry.get('Icon')}")
        check(shutil.which(entry.get("Exec", "").split()[0], path="/usr/bin") == PROGRAM,
              f"Exec={entry.get('Exec')} does not start {PROGRAM}")

    def metainfo_is_valid(self):
        result = run(["appstreamcli", "validate", "--no-net", METAINFO_FILE])
        check(result.returncode == 0, f"appstreamcli validate: {result.stdout}{result.stderr}")
        root = ET.parse(METAINFO_FILE).getroot()
        check(root.findtext("id") == APP_ID, f"id {root.findtext('id')}")
        check(root.findtext("project_license") == "MIT", f"licence {root.findtext('project_license')}")
        check(root.findtext("launchable") == os.path.basename(DESKTOP_FILE), f"launchable {root.findtext('launchable')}")
        release = root.find("releases/release")
        check(release is not None and release.get("version") == self.version,
              f"release {None if release is None else release.attrib}, expected {self.version}")
        check(re.fullmatch(r"\d{4}-\d{2}-\d{2}", release.get("date", "")), f"release date {release.get('date')}")
        check(root.find("content_rating[@type='oars-1.1']") is not None, "no OARS content rating")
        image = root.findtext("screenshots/screenshot/image") or ""
        check(image.startswith("http"), f"screenshot image {image!r}")

    def starts_and_shows_its_window(self):
        os.makedirs(self.artifacts, exist_ok=True)
        wm_class = desktop_entry(DESKTOP_FILE).get("StartupWMClass")
        check(wm_class, "the desktop entry has no StartupWMClass")
        result = subprocess.run([self.session, "--private-net", "--", sys.executable, "-m", __spec__.name,
                                 "--window", "--artifacts", self.artifacts],
                                capture_output=True, text=True, timeout=STARTUP_TIMEOUT_S * 3, cwd=REPO_ROOT)
        report = None
        for line in result.stdout.splitlines():
            if line.startswith("WINDOW "):
                report = json.loads(line[len("WINDOW "):])
        check(report is not None, f"no report from the window check: {result.stdout[-1500:]}{result.stderr[-1500:]}")
        check("error" not in report, report.get("error"))
        check(wm_class in report["wm_class"], f"window class {report['wm_class']} lacks StartupWMClass {wm_class}")
        check(report["gtk_application_id"] == APP_ID, f"application id {report['gtk_application_id']}")
        # GTK sets the window's icon only when it finds the icon name in the theme.
        check(report["has_icon"], "the window has no icon: the installed icons were not found by their name")
        check(report["entry_page"], "the program does not serve its page on port 1420")

    def removes_cleanly(self):
        result = apt("purge", PACKAGE)
        check(result.returncode == 0, f"apt-get purge failed: {result.stdout[-2000:]}{result.stderr[-2000:]}")
        check(package_status() == "", f"dpkg still knows the package: {package_status()}")
        left = [path for path in self.installed_files if os.path.lexists(path)]
        check(not left, f"left behind: {left}")
        check(not os.path.exists(f"/usr/share/doc/{PACKAGE}"), "its doc folder is left behind")
        stray = run(["find", "/usr", "-name", f"{APP_ID}*", "-o", "-name", PACKAGE, "-type", "f"]).stdout.split()
        check(not stray, f"files of it left under /usr: {stray}")


def window_check(artifacts):
    """Runs inside with-session.sh: starts the installed program and looks at its window."""
    report = {}
    with Program(PROGRAM, artifacts, "panelora") as program:
        try:
            window = wait_for_window(program, timeout=STARTUP_TIMEOUT_S)[0]
        except Failure as failure:
            report["error"] = str(failure)
            return report
        props = window_properties(window, "WM_CLASS", "_GTK_APPLICATION_ID", "_NET_WM_ICON")
        classes = re.search(r'WM_CLASS\(STRING\) = (.*)', props)
        report["wm_class"] = re.findall(r'"([^"]*)"', classes.group(1)) if classes else []
        app_id = re.search(r'_GTK_APPLICATION_ID\(UTF8_STRING\) = "([^"]*)"', props)
        report["gtk_application_id"] = app_id.group(1) if app_id else None
        report["has_icon"] = "_NET_WM_ICON(CARDINAL)" in props
        try:
            status, _, body = http_get("/")
            report["entry_page"] = status == 200 and b'<div id="root">' in body and b"<title>Panelora</title>" in body
        except OSError:
            report["entry_page"] = False
        # Give the page time to draw, then keep a picture of the window for people to look at.
        time.sleep(5)
        screenshot(os.path.join(artifacts, "installed-window.png"), window=window)
        return report


STEPS = [
    ("package is built", Run.package_is_built),
    ("installs with apt", Run.installs_with_apt),
    ("command line of the installed program", Run.command_line),
    ("desktop entry is valid", Run.desktop_entry_is_valid),
    ("metainfo is valid", Run.metainfo_is_valid),
    ("starts and shows its window", Run.starts_and_shows_its_window),
    ("removes cleanly", Run.removes_cleanly),
]


def write_junit(path, results):
    cases = []
    for name, status, seconds, message in results:
        body = ""
        if status == "failed":
            body = f'<failure message="{escape(message, {chr(34): "&quot;"})}"/>'
        elif status == "skipped":
            body = f'<skipped message="{escape(message, {chr(34): "&quot;"})}"/>'
        cases.append(f'  <testcase classname="install" name="{escape(name)}" time="{seconds:.2f}">{body}</testcase>')
    failures = sum(1 for r in results if r[1] == "failed")
    skipped = sum(1 for r in results if r[1] == "skipped")
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        f.write(f'<testsuite name="install" tests="{len(results)}" failures="{failures}" skipped="{skipped}">\n')
        f.write("\n".join(cases) + "\n</testsuite>\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir")
    parser.add_argument("--session", default=SESSION_SCRIPT)
    parser.add_argument("--junit")
    parser.add_argument("--artifacts", default="build/install-test")
    parser.add_argument("--window", action="store_true")
    args = parser.parse_args()

    if args.window:
        print("WINDOW " + json.dumps(window_check(args.artifacts)), flush=True)
        return 0

    if os.geteuid() != 0 and run(["sudo", "-n", "true"]).returncode != 0:
        print("FAIL install: needs root or sudo without a password to install the package", file=sys.stderr)
        return 1

    lock = open(LOCK_FILE, "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    the_run = Run(args)
    results = []
    failed_before = False
    try:
        for name, step in STEPS:
            # Removal is checked whenever the package got installed, even after a failure.
            runs = the_run.installed if step is Run.removes_cleanly else not failed_before
            if not runs:
                results.append((name, "skipped", 0.0, "an earlier step failed"))
                continue
            started = time.monotonic()
            try:
                step(the_run)
                results.append((name, "passed", time.monotonic() - started, ""))
                print(f"PASS {name}")
            except (Failure, OSError, subprocess.SubprocessError) as failure:
                failed_before = True
                results.append((name, "failed", time.monotonic() - started, str(failure)))
                print(f"FAIL {name}: {failure}", file=sys.stderr)
    finally:
        # Whatever happened, the machine is left without the package.
        if package_status() and "not-installed" not in package_status():
            apt("purge", PACKAGE)
        lock.close()
    if args.junit:
        write_junit(args.junit, results)
    return 1 if any(status == "failed" for _, status, _, _ in results) else 0


if __name__ == "__main__":
    sys.exit(main())
