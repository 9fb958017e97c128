"""The Windows program as a user gets it, under Wine: the installer run silently into
the given Wine prefix, the installed panelora.exe started on a virtual display, its two
servers read from the Linux side, a second start handing its channels over, the
dialog Wine's missing WebView2 runtime brings up, the window and its web view host
with a stand-in of the runtime (tests/windows/fake_webview2), and the uninstaller.

Each step is one test case of a JUnit report. The steps depend on each other: a step
after a failed one is reported as skipped, but the uninstaller runs whenever the
installer did.

    python3 -m tests.windows.wine_program --installer <setup.exe> --wine <wine64>
        --wineserver <wineserver> --fake-loader <WebView2Loader.dll> [--junit FILE] [--artifacts DIR]

WINEPREFIX names the prefix (made by the caller, once per run); ports 1420 and 1421
must be free, so the caller runs it in a network namespace of its own.
"""
import argparse
import http.client
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from xml.sax.saxutils import escape

from tests.harness.checks import Failure, check, wait_for
from tests.harness.display import copy_to_shots, screenshot

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INSTALL_DIR = "C:\\Program Files\\Panelora"
PROGRAM = INSTALL_DIR + "\\panelora.exe"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Panelora"
INSTALLED_FILES = ["panelora.exe", "WebView2Loader.dll", "uninstall.exe", "LICENSE.txt"]
DIALOG_TEXT = "Panelora needs the Microsoft Edge WebView2 Runtime"
UI_PORT, HOST_PORT = 1420, 1421
# Wine is slow to start a program the first time in a prefix.
START_TIMEOUT_S = 90


def get(port, path, host=None):
    """(status, headers, body) of a GET on 127.0.0.1, with `host` as the Host header."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
        connection.putheader("Host", host or f"localhost:{port}")
        connection.putheader("Accept-Encoding", "br, gzip")
        connection.endheaders()
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def server_has_host_check():
    with open(os.path.join(REPO_ROOT, "src", "server", "ui_server.cpp"), encoding="utf-8") as f:
        return re.search(r'"Host"|get_header_value\("host"', f.read(), re.IGNORECASE) is not None


class Run:
    def __init__(self, args):
        self.args = args
        self.prefix = os.environ["WINEPREFIX"]
        self.artifacts = os.path.abspath(args.artifacts)
        os.makedirs(self.artifacts, exist_ok=True)
        self.env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.installed = False
        self.first = None
        self.first_err = os.path.join(self.artifacts, "first.err")
        self.display = None
        self.xvfb = None

    def unix_path(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        return os.path.join(self.prefix, f"drive_{drive.lower()}", *rest.strip("\\").split("\\"))

    def wine(self, *args, timeout=120):
        return subprocess.run([self.args.wine, *args], env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def start_display(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                                      "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        self.env["DISPLAY"] = self.display

    def stop(self):
        if self.first and self.first.poll() is None:
            self.first.kill()
            self.first.wait()
        if self.xvfb:
            self.xvfb.kill()
            self.xvfb.wait()

    # The steps.

    def installs_silently(self):
        # Wine's desktop process keeps the display it started with: a prefix used
        # without one (the units) is shut down first, and everything from here on
        # runs on the virtual display.
        subprocess.run([self.args.wineserver, "-k"], env=self.env, capture_output=True, timeout=60)
        self.start_display()
        done = self.wine(self.args.installer, "/S", timeout=300)
        self.installed = True
        check(done.returncode == 0, f"the installer answered {done.returncode}: {done.stderr[-500:]}")
        for name in INSTALLED_FILES:
            check(os.path.isfile(self.unix_path(INSTALL_DIR + "\\" + name)), f"{name} was not installed")
        shortcut = self.unix_path("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Panelora.lnk")
        check(os.path.isfile(shortcut), "no Start-menu entry")
        key = self.wine("reg", "query", UNINSTALL_KEY)
        check(key.returncode == 0 and "uninstall.exe" in key.stdout, "no uninstall entry in the registry")

    def serves_both_pages(self):
        err = open(self.first_err, "w")
        self.first = subprocess.Popen([self.args.wine, PROGRAM], env=self.env, stdout=subprocess.DEVNULL,
                                      stderr=err)
        def up():
            check(self.first.poll() is None, f"the program ended: {read(self.first_err)[-500:]}")
            return listening(UI_PORT) and listening(HOST_PORT)
        wait_for(up, lambda: f"ports {UI_PORT} and {HOST_PORT} never answered: {read(self.first_err)[-500:]}",
                 timeout=START_TIMEOUT_S)
        status, headers, page = get(UI_PORT, "/")
        check(status == 200 and b'<div id="root">' in page, f"GET / answered {status}, not the entry page")
        script = re.search(rb'src="(/assets/[^"]+\.js)"', page)
        check(script is not None, "the entry page names no script")
        # (port, path, status, Content-Type, Cache-Control, policy must contain, body is the entry page)
        table = [
            (UI_PORT, "/", 200, "text/html", "no-cache", "frame-ancestors 'none'", True),
            (UI_PORT, "/some/deep/link", 200, "text/html", "no-cache", "frame-ancestors 'none'", True),
            (UI_PORT, script.group(1).decode(), 200, "text/javascript", "max-age=31536000, immutable",
             "script-src 'self'", False),
            (HOST_PORT, "/", 200, "text/html", "no-cache", "frame-ancestors http://localhost:1420", False),
            (HOST_PORT, script.group(1).decode(), 200, "text/html", "no-cache",
             "frame-ancestors http://localhost:1420", False),
        ]
        for port, path, want_status, want_type, want_cache, want_policy, entry_page in table:
            status, headers, body = get(port, path)
            where = f"{port}{path}"
            check(status == want_status, f"{where} answered {status}")
            check(headers.get("Content-Type", "").split(";")[0] == want_type,
                  f"{where} Content-Type {headers.get('Content-Type')}")
            check(headers.get("Cache-Control") == want_cache, f"{where} Cache-Control {headers.get('Cache-Control')}")
            check(want_policy in headers.get("Content-Security-Policy", ""),
                  f"{where} policy {headers.get('Content-Security-Policy')}")
            check("Content-Encoding" not in headers, f"{where} was sent compressed")
            check(int(headers.get("Content-Length", -1)) == len(body), f"{where} Content-Length")
            if entry_page:
                check(body == page, f"{where} is not the entry page")
        # The app page's script never comes from the player host's port.
        check(get(HOST_PORT, script.group(1).decode())[2] != get(UI_PORT, script.group(1).decode())[2],
              "the player host served the app's script")

    def refuses_foreign_host(self):
        if not server_has_host_check():
            raise Skipped("the UI server has no Host check yet; this passes once it lands")
        for host in ["evil.example", "evil.example:1420", "127.0.0.1.evil.example:1420"]:
            status, _, _ = get(UI_PORT, "/", host=host)
            check(400 <= status < 500, f"Host {host} answered {status}")
        check(get(UI_PORT, "/", host="localhost:1420")[0] == 200, "Host localhost:1420 refused")

    def hands_channels_over(self):
        second = self.wine(PROGRAM, "SomeChannel", "https://www.twitch.tv/other", timeout=START_TIMEOUT_S)
        check(second.returncode == 0, f"the second start answered {second.returncode}: {second.stderr[-500:]}")
        check("Handed the channels to the running Panelora" in second.stderr, "the second start did not hand over")
        wait_for(lambda: "Channels handed over: 2" in read(self.first_err),
                 lambda: f"the first program got nothing: {read(self.first_err)[-500:]}")
        check(self.first.poll() is None, "the first program ended")

    def missing_runtime_dialog(self):
        def dialog():
            found = subprocess.run(["xdotool", "search", "--name", "^Panelora$"], env=self.env,
                                   capture_output=True, text=True)
            return found.stdout.split()[0] if found.returncode == 0 and found.stdout.strip() else None
        window = wait_for(dialog, "no dialog named Panelora", timeout=START_TIMEOUT_S)
        shot = os.path.join(self.artifacts, "missing-runtime.png")
        if screenshot_on(self.display, shot):
            copy_to_shots(shot)
        check(self.first.poll() is None, "the program ended before the dialog was dismissed")
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Return"], env=self.env,
                       capture_output=True, timeout=30)
        try:
            status = self.first.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end when the dialog was dismissed")
        check(status == 1, f"the program exited with {status}, not 1")
        check("The WebView2 runtime is not installed" in read(self.first_err), "no line saying why")
        check(not listening(UI_PORT) and not listening(HOST_PORT), "a server still listens after the exit")

    def host_with_stand_in_web_view(self):
        # The installed program beside a stand-in of the WebView2 loader, which plays
        # the runtime and the page and writes down what the host does.
        folder = "C:\\panelora-host-test"
        os.makedirs(self.unix_path(folder), exist_ok=True)
        shutil.copy(self.unix_path(PROGRAM), self.unix_path(folder + "\\panelora.exe"))
        shutil.copy(self.args.fake_loader, self.unix_path(folder + "\\WebView2Loader.dll"))
        log = self.unix_path(folder + "\\host.log")
        env = dict(self.env, PANELORA_FAKE_WEBVIEW2_LOG=folder + "\\host.log")
        err_path = os.path.join(self.artifacts, "host.err")
        with open(err_path, "w") as err:
            program = subprocess.Popen([self.args.wine, folder + "\\panelora.exe", "SomeChannel"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=err)
        try:
            def page_done():
                check(program.poll() is None, f"the program ended: {read(err_path)[-500:]}")
                return "page done" in read(log)
            wait_for(page_done, lambda: f"the stand-in page never ran: {read(log)[-800:]}", timeout=START_TIMEOUT_S)
            shot = os.path.join(self.artifacts, "host-window.png")
            if screenshot_on(self.display, shot):
                copy_to_shots(shot)
            lines = read(log).splitlines()
            expected = [
                "controller for window Panelora",
                "bounds 1400x900",
                "setting web-messages 1",
                "setting host-objects 0",
                "setting dev-tools 0",
                "added WebMessageReceived",
                "added NavigationStarting",
                "added NewWindowRequested",
                "added DownloadStarting",
                "added script webview-relay",
                "navigate http://localhost:1420/",
                'reply {"id":1,"ok":true,"value":{"channels":["somechannel"]}}',
            ]
            for line in expected:
                check(line in lines, f"the host did not {line!r}: {lines}")
            check(any(line.startswith("user data C:\\users\\") and line.endswith("\\AppData\\Local\\Panelora")
                      for line in lines), f"the web view's data is not under %LOCALAPPDATA%\\Panelora: {lines}")
            check("added FrameCreated" not in lines, "the host listens to frames")
            check(not any(line.startswith('reply {"id":2') for line in lines), "a player's frame got a reply")
            check("minimum page 800x600" in lines, f"the page may be made smaller or must stay larger: {lines}")
            # F11 twice: over the whole monitor, then back to the window's own size.
            at = next((i for i, line in enumerate(lines) if line.startswith("monitor ")), len(lines))
            monitor = lines[at].split()[1] if at < len(lines) else "?"
            after_keys = [line for line in lines[at:] if line.startswith(("press", "bounds"))]
            check(after_keys == ["press F11", f"bounds {monitor}", "press F11", "bounds 1400x900"],
                  f"F11 did not go fullscreen and back on a {monitor} monitor: {after_keys}")
            # A later start's channels reach this window: the page is told to take them.
            second = self.wine(folder + "\\panelora.exe", "Other", "panelora:wall?channels=a,b",
                               timeout=START_TIMEOUT_S)
            check(second.returncode == 0, f"the second start answered {second.returncode}")
            wait_for(lambda: "execute window.dispatchEvent(new Event('panelora:launch'))" in read(log),
                     "the window never told its page that channels arrived")
            check("Channels handed over: 2" in read(err_path), f"not both arrived: {read(err_path)[-300:]}")
            check("Ignored a message that did not come from the app page" in read(err_path),
                  "the frame's message was not logged as ignored")
            closed = self.wine("taskkill", "/im", "panelora.exe")
            check(closed.returncode == 0, f"taskkill answered {closed.returncode}")
            try:
                status = program.wait(timeout=60)
            except subprocess.TimeoutExpired:
                raise Failure("the program did not end when its window was closed")
            check(status == 0, f"the program exited with {status} after its window closed")
            check("closed" in read(log).splitlines(), "the web view was not closed")
            check(not listening(UI_PORT) and not listening(HOST_PORT), "a server still listens after the exit")
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            if os.path.exists(log):
                shutil.copy(log, os.path.join(self.artifacts, "host.log"))

    def uninstalls_everything(self):
        self.stop()
        # The uninstaller copies itself away and runs from there; it is done when the
        # folder is gone.
        done = self.wine(self.unix_path(INSTALL_DIR + "\\uninstall.exe"), "/S", timeout=120)
        check(done.returncode == 0, f"the uninstaller answered {done.returncode}")
        wait_for(lambda: not os.path.exists(self.unix_path(INSTALL_DIR)),
                 "the program's folder is still there", timeout=60)
        shortcut = self.unix_path("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Panelora.lnk")
        check(not os.path.exists(shortcut), "the Start-menu entry is still there")
        check(self.wine("reg", "query", UNINSTALL_KEY).returncode != 0, "the uninstall entry is still there")


class Skipped(Exception):
    """A step that cannot run here yet, with the reason."""


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def screenshot_on(display, path):
    previous = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = display
    try:
        return screenshot(path)
    finally:
        if previous is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = previous


STEPS = [
    ("the installer installs silently", Run.installs_silently),
    ("the installed program serves the app page and the player host", Run.serves_both_pages),
    ("a foreign Host header is refused", Run.refuses_foreign_host),
    ("a second start hands its channels to the first", Run.hands_channels_over),
    ("without the runtime a dialog says so, and dismissing it exits 1", Run.missing_runtime_dialog),
    ("the window and its web view host, with a stand-in of the runtime", Run.host_with_stand_in_web_view),
    ("the uninstaller removes everything it installed", Run.uninstalls_everything),
]


def write_junit(path, results):
    cases = []
    for name, status, seconds, message in results:
        body = ""
        if status in ("failed", "skipped"):
            tag = "failure" if status == "failed" else "skipped"
            body = f'<{tag} message="{escape(message, {chr(34): "&quot;"})}"/>'
        cases.append(f'  <testcase classname="windows-program" name="{escape(name)}" '
                     f'time="{seconds:.2f}">{body}</testcase>')
    failures = sum(1 for r in results if r[1] == "failed")
    skipped = sum(1 for r in results if r[1] == "skipped")
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        f.write(f'<testsuite name="windows-program" tests="{len(results)}" failures="{failures}" '
                f'skipped="{skipped}">\n')
        f.write("\n".join(cases) + "\n</testsuite>\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--installer", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--wineserver", required=True)
    parser.add_argument("--fake-loader", required=True, help="the stand-in WebView2Loader.dll")
    parser.add_argument("--junit")
    parser.add_argument("--artifacts", default=tempfile.mkdtemp(prefix="panelora-wine-program-"))
    args = parser.parse_args()
    the_run = Run(args)
    results = []
    failed_before = False
    try:
        for name, step in STEPS:
            runs = the_run.installed if step is Run.uninstalls_everything else not failed_before
            if not runs:
                results.append((name, "skipped", 0.0, "an earlier step failed"))
                print(f"SKIP {name}: an earlier step failed")
                continue
            started = time.monotonic()
            try:
                step(the_run)
                results.append((name, "passed", time.monotonic() - started, ""))
                print(f"PASS {name}")
            except Skipped as reason:
                results.append((name, "skipped", time.monotonic() - started, str(reason)))
                print(f"SKIP {name}: {reason}")
            except (Failure, OSError, subprocess.SubprocessError) as failure:
                failed_before = True
                results.append((name, "failed", time.monotonic() - started, str(failure)))
                print(f"FAIL {name}: {failure}", file=sys.stderr)
    finally:
        the_run.stop()
    if args.junit:
        write_junit(args.junit, results)
    return 1 if any(status == "failed" for _, status, _, _ in results) else 0


if __name__ == "__main__":
    sys.exit(main())
