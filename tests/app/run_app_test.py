#!/usr/bin/env python3
"""Tests of the real program under a virtual display and a private D-Bus session.

Each test re-runs itself inside scripts/with-session.sh (Xvfb, D-Bus, optionally
GNOME Keyring, a private network namespace so port 1420 is ours), starts the
program, and inspects it from outside: X window properties, HTTP on port 1420,
and, through the test-build argument --test-eval, the page's own command bridge.

Usage: run_app_test.py --program PATH --session PATH TEST
"""
import argparse
import contextlib
import glob
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

# Software rendering on a shared machine: give the web view time to come up.
STARTUP_TIMEOUT_S = 60
SECOND_START_TIMEOUT_S = 10
UI_PORT = 1420

# Calls the bridge exactly as the page does: "panelora:invoke" events out,
# "panelora:reply" events back, JSON text both ways.
BRIDGE_JS = """
const call = (command, args = {}) => new Promise((resolve) => {
  const id = 1e6 + Math.floor(Math.random() * 1e6);
  const onReply = (event) => {
    const reply = JSON.parse(event.detail);
    if (reply.id !== id) return;
    window.removeEventListener("panelora:reply", onReply);
    resolve(reply);
  };
  window.addEventListener("panelora:reply", onReply);
  window.dispatchEvent(new CustomEvent("panelora:invoke",
    { detail: JSON.stringify({ id, command, args }) }));
  setTimeout(() => resolve({ timeout: command }), 10000);
});
"""


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Program:
    """One run of the program with its output captured to files."""

    def __init__(self, program, workdir, name, eval_js=None, env=None):
        self.out_path = os.path.join(workdir, f"{name}.out")
        self.err_path = os.path.join(workdir, f"{name}.err")
        args = [program]
        if eval_js is not None:
            script = os.path.join(workdir, f"{name}.js")
            with open(script, "w") as f:
                f.write(BRIDGE_JS + eval_js)
            args.append(f"--test-eval={script}")
        self.out = open(self.out_path, "w")
        self.err = open(self.err_path, "w")
        self.process = subprocess.Popen(args, stdout=self.out, stderr=self.err,
                                        env=env or os.environ.copy())

    def stdout(self):
        with open(self.out_path, errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def eval_result(self, timeout=STARTUP_TIMEOUT_S):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in self.stdout().splitlines():
                if line.startswith("PANELORA-EVAL "):
                    return json.loads(line[len("PANELORA-EVAL "):])
                if line.startswith("PANELORA-EVAL-ERROR"):
                    raise Failure(f"{os.path.basename(self.out_path)}: {line}")
            check(self.process.poll() is None, f"program ended early: {self.stderr()}")
            time.sleep(0.2)
        raise Failure(f"no eval result; stderr: {self.stderr()[-2000:]}")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.out.close()
        self.err.close()
        wait_for_bus_name_release()
        return self.process.returncode


APPLICATION_ID = "com.ambertide.panelora"


def wait_for_bus_name_release(timeout=10):
    """The bus drops a dead program's name a moment after it exits; a program started
    before that would take itself for a second instance and quit at once."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                 "--object-path", "/org/freedesktop/DBus",
                                 "--method", "org.freedesktop.DBus.NameHasOwner", APPLICATION_ID],
                                capture_output=True, text=True, timeout=10)
        # No session bus (the --no-bus tests): there is no name to wait for.
        if answer.returncode != 0 or "false" in answer.stdout:
            return
        time.sleep(0.1)


def windows_named(title):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                            capture_output=True, text=True)
    return [w for w in result.stdout.split() if w]


def wait_for_window(program, title="Panelora", timeout=STARTUP_TIMEOUT_S):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = windows_named(title)
        if found:
            return found
        check(program.process.poll() is None, f"program ended early: {program.stderr()}")
        time.sleep(0.2)
    raise Failure("no window titled Panelora appeared")


def window_geometry(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Width", "Height"):
            values[key] = int(value)
    return values["Width"], values["Height"]


def close_window(window):
    """Asks the window to close as a window manager's close button does
    (a WM_DELETE_WINDOW client message), through libX11 directly."""
    import ctypes
    import ctypes.util

    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]  # XEvent is 24 longs

    client_message_type = 33
    display = x11.XOpenDisplay(None)
    check(display, "cannot open the X display")
    event = ClientMessage()
    event.type = client_message_type
    event.window = int(window)
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def http_get(path, port=UI_PORT):
    with urllib.request.urlopen(f"http://localhost:{port}{path}", timeout=10) as response:
        return response.status, dict(response.headers), response.read()


# --- the tests -------------------------------------------------------------

def test_window(program_path, workdir):
    program = Program(program_path, workdir, "window")
    try:
        windows = wait_for_window(program)
        check(len(windows) == 1, f"expected one window, found {len(windows)}")
        time.sleep(1)  # let the first configure settle
        size = window_geometry(windows[0])
        check(size == (1400, 900), f"window is {size}, expected 1400 x 900")
        hints = subprocess.run(["xprop", "-id", windows[0], "WM_NORMAL_HINTS"],
                               capture_output=True, text=True).stdout
        check("minimum size: 800 by 600" in hints, f"no 800 x 600 minimum in hints: {hints}")
        check("maximum size" not in hints, f"unexpected maximum size: {hints}")
        # Closing the only window ends the process.
        close_window(windows[0])
        try:
            status = program.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("the process did not end when its window was closed")
        check(status == 0, f"closing ended with status {status}")
    finally:
        program.stop()


def test_serves_page(program_path, workdir):
    program = Program(program_path, workdir, "serves", eval_js="""
      return { href: location.href, bridge: document.documentElement.hasAttribute("data-panelora-bridge"),
               root: !!document.getElementById("root") };""")
    try:
        result = program.eval_result()
        check(result["href"] == "http://localhost:1420/", f"page at {result['href']}")
        check(result["bridge"] is True, "the app's own page has no bridge")
        status, headers, body = http_get("/")
        check(status == 200, f"GET / answered {status}")
        check(headers.get("Content-Type") == "text/html", f"Content-Type {headers.get('Content-Type')}")
        check(headers.get("Cache-Control") == "no-cache", "no Cache-Control: no-cache")
        check("Content-Encoding" not in headers, "body was sent compressed")
        check(b'<div id="root"></div>' in body, "GET / is not the entry page")
        status, _, deep = http_get("/some/deep/link")
        check(status == 200 and deep == body, "a deep link does not give the entry page")
    finally:
        program.stop()


def test_second_instance(program_path, workdir):
    first = Program(program_path, workdir, "first")
    try:
        wait_for_window(first)
        started = time.monotonic()
        second = subprocess.run([program_path], capture_output=True, text=True,
                                timeout=SECOND_START_TIMEOUT_S)
        elapsed = time.monotonic() - started
        check(second.returncode == 0, f"second start exited {second.returncode}: {second.stderr}")
        check(elapsed < SECOND_START_TIMEOUT_S, f"second start took {elapsed:.1f} s")
        time.sleep(1)
        check(len(windows_named("Panelora")) == 1, "a second window opened")
        check(first.process.poll() is None, "the first instance ended")
        check("Unable to spawn server" not in first.stderr() + second.stderr,
              "a second server was attempted")
        status, _, _ = http_get("/")
        check(status == 200, "the first instance stopped serving")
    finally:
        first.stop()


class RecordingHandler(http.server.BaseHTTPRequestHandler):
    requests = []

    def do_GET(self):  # noqa: N802 (the standard library's naming)
        RecordingHandler.requests.append(self.path)
        body = b"<html><body>ANOTHER PROGRAM ANSWERED</body></html>"
        if self.path == "/frame-with-link":
            # A page for a cross-origin frame: one link over the whole frame that
            # asks for a new window, as the players' links do.
            body = (b'<html><body style="margin:0"><a href="/from-frame-link" target="_blank" '
                    b'style="display:block;width:100vw;height:100vh">open</a></body></html>')
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class DualStackServer(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6


def test_port_taken(program_path, workdir):
    servers = [http.server.ThreadingHTTPServer(("127.0.0.1", UI_PORT), RecordingHandler)]
    try:
        servers.append(DualStackServer(("::1", UI_PORT), RecordingHandler))
    except OSError:
        pass  # no IPv6 loopback here
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    program = Program(program_path, workdir, "taken", eval_js="""
      return { href: location.href, text: document.body ? document.body.innerText : "",
               bridge: document.documentElement.hasAttribute("data-panelora-bridge"),
               call: await call("get_all_network_stats") };""")
    try:
        result = program.eval_result()
        check("1420" in result["text"], f"the error page does not name the port: {result['text']}")
        check("ANOTHER PROGRAM" not in result["text"], "the window shows the other program's page")
        check(result["href"] == "about:blank", f"the window went to {result['href']}")
        check(result["bridge"] is False, "the local error page has a bridge")
        check("timeout" in result["call"], "the error page got a bridge answer")
        check(RecordingHandler.requests == [], f"the other program was asked: {RecordingHandler.requests}")
        check("Unable to spawn server" in program.stderr(), "no log line for the failed listen")
    finally:
        program.stop()
        for server in servers:
            server.shutdown()


FAKE_NETTOP = """#!/bin/sh
printf 'time,,interface,state,bytes_in,bytes_out,rx_dupe\\r\\n'
printf '12:00:00.1,Panelora.%s,,,1200,300,\\r\\n' "$$"
printf '12:00:00.1,com.apple.WebKit.Networking.9,,,+42,0,\\r\\n'
printf '12:00:00.1,launchd.1,,,999,999,\\r\\n'
printf 'args:%s\\n' "$*" >> "$NETTOP_LOG"
"""


def test_traffic_bridge(program_path, workdir):
    bindir = os.path.join(workdir, "bin")
    os.makedirs(bindir)
    fake = os.path.join(bindir, "nettop")
    with open(fake, "w") as f:
        f.write(FAKE_NETTOP)
    os.chmod(fake, 0o755)
    env = os.environ.copy()
    env["PATH"] = bindir + os.pathsep + env["PATH"]
    env["NETTOP_LOG"] = os.path.join(workdir, "nettop.log")
    calls = """return { all: await call("get_all_network_stats", {}),
                        own: await call("get_network_stats"),
                        wrongCase: await call("Get_Network_Stats") };"""

    program = Program(program_path, workdir, "with-nettop", eval_js=calls, env=env)
    try:
        result = program.eval_result()
        pid = program.process.pid
    finally:
        program.stop()
    rows = result["all"]
    check(rows.get("ok") is True, f"get_all_network_stats failed: {rows}")
    names = [row["process_name"] for row in rows["value"]]
    check(len(names) == 2 and names[0].startswith("Panelora.") and
          names[1] == "com.apple.WebKit.Networking.9", f"unexpected rows {rows['value']}")
    check(rows["value"][0]["bytes_in"] == 1200 and rows["value"][1]["bytes_in"] == 42,
          f"unexpected counts {rows['value']}")
    check(result["own"].get("ok") is True and result["own"]["value"]["bytes_out"] == 300,
          f"get_network_stats: {result['own']}")
    check(result["wrongCase"].get("error") == "Command Get_Network_Stats not found",
          f"case-changed name: {result['wrongCase']}")
    with open(env["NETTOP_LOG"]) as f:
        logged = f.read().splitlines()
    check("args:-P -L 1 -x -n" in logged, f"nettop arguments: {logged}")
    check(f"args:-p {pid} -P -L 1 -x -n" in logged, f"nettop arguments for own pid: {logged}")

    # Without nettop the kernel's socket counters answer, in the same shapes. The
    # page came from the program's own server, which is not traffic: nothing yet.
    env["PATH"] = os.pathsep.join(p for p in os.environ["PATH"].split(os.pathsep)
                                  if not os.path.exists(os.path.join(p, "nettop")))
    program = Program(program_path, workdir, "without-nettop", eval_js=calls, env=env)
    try:
        result = program.eval_result()
        pid = program.process.pid
    finally:
        program.stop()
    check(result["all"].get("ok") is True and result["all"]["value"] == [],
          f"all without nettop: {result['all']}")
    check(result["own"].get("ok") is True and
          result["own"]["value"] == {"process_name": f"panelora.{pid}", "bytes_in": 0, "bytes_out": 0},
          f"own without nettop: {result['own']}")


# The scripts compare token values inside the page and return only what matched,
# so the tokens never reach the program's output (which the tests scan for leaks).
TOKEN_HELPERS = """
  const expected = %(expected)s;
  const summary = (reply) => ({ ok: reply.ok, error: reply.error,
    keys: reply.ok ? Object.keys(reply.value).sort() : null,
    matches: reply.ok && Object.keys(reply.value).every((k) => reply.value[k] === expected[k]) });
"""
TOKEN_SET_JS = TOKEN_HELPERS + """
  const set1 = await call("plugin:token-store|set", { key: "twitch_access_token", value: expected.twitch_access_token });
  const set2 = await call("plugin:token-store|set", { key: "twitch_refresh_token", value: expected.twitch_refresh_token });
  const other = await call("plugin:token-store|set", { key: "something_else", value: "x" });
  return { set1, set2, other, load: summary(await call("plugin:token-store|load")) };
"""
TOKEN_LOAD_JS = TOKEN_HELPERS + """return { load: summary(await call("plugin:token-store|load")) };"""
TOKEN_REMOVE_JS = TOKEN_HELPERS + """
  await call("plugin:token-store|remove", { key: "twitch_access_token" });
  return { load: summary(await call("plugin:token-store|load")) };
"""
BOTH_KEYS = ["twitch_access_token", "twitch_refresh_token"]


def token_values():
    stamp = f"{os.getpid()}{int(time.time())}"
    return {"twitch_access_token": f"acc0{stamp}0tok", "twitch_refresh_token": f"ref0{stamp}0tok"}


def token_script(template, tokens):
    return template % {"expected": json.dumps(tokens)}


def files_containing(root, needle, skip):
    found = []
    for folder, _, names in os.walk(root):
        if os.path.commonpath([folder, skip]) == skip:
            continue
        for name in names:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    if needle.encode() in f.read():
                        found.append(path)
            except OSError:
                pass
    return found


def check_no_leaks(tokens, programs, workdir):
    """No token in any file of the session's HOME and temp folders, nor in output."""
    for token in tokens.values():
        leaks = files_containing(os.environ["PANELORA_SESSION_DIR"], token, skip=workdir)
        check(not leaks, f"a token is written in clear in {leaks}")
        for program in programs:
            check(token not in program.stdout() + program.stderr(), "a token reached the output")


def run_once(program_path, workdir, name, script, timeout=STARTUP_TIMEOUT_S):
    program = Program(program_path, workdir, name, eval_js=script)
    try:
        return program, program.eval_result(timeout=timeout)
    finally:
        program.stop()


def test_token_store(program_path, workdir):
    tokens = token_values()
    p1, first = run_once(program_path, workdir, "tokens-1", token_script(TOKEN_SET_JS, tokens))
    check(first["set1"].get("ok") and first["set2"].get("ok"), f"set failed: {first}")
    check(first["other"].get("error") == "Token key not allowed", f"other key: {first['other']}")
    check(first["load"]["keys"] == BOTH_KEYS and first["load"]["matches"],
          f"load after set: {first['load']}")

    # The keyring itself holds it, under the program's schema.
    lookup = subprocess.run(["secret-tool", "lookup", "key", "twitch_access_token"],
                            capture_output=True, text=True)
    check(lookup.stdout.strip() == tokens["twitch_access_token"], "the token is not in the keyring")

    p2, second = run_once(program_path, workdir, "tokens-2", token_script(TOKEN_LOAD_JS, tokens))
    check(second["load"]["keys"] == BOTH_KEYS and second["load"]["matches"],
          f"load after restart: {second['load']}")

    p3, third = run_once(program_path, workdir, "tokens-3", token_script(TOKEN_REMOVE_JS, tokens))
    check(third["load"]["keys"] == ["twitch_refresh_token"] and third["load"]["matches"],
          f"load after remove: {third['load']}")
    for program in (p1, p2, p3):
        check("in memory" not in program.stderr(), "fell back to memory despite the keyring")
    check_no_leaks(tokens, [p1, p2, p3], workdir)


def test_no_secret_service(program_path, workdir):
    tokens = token_values()
    program = Program(program_path, workdir, "memory-1", eval_js=token_script(TOKEN_SET_JS, tokens))
    try:
        first = program.eval_result()
        windows = wait_for_window(program)
        check(len(windows) == 1, "the program does not run without a Secret Service")
    finally:
        program.stop()
    check(first["set1"].get("ok") and first["set2"].get("ok"), f"set failed: {first}")
    check(first["load"]["keys"] == BOTH_KEYS and first["load"]["matches"],
          f"in-memory tokens: {first['load']}")
    warnings = [line for line in program.stderr().splitlines() if "Secret Service unavailable" in line]
    check(len(warnings) == 1, f"expected one warning, got {warnings}")

    p2, second = run_once(program_path, workdir, "memory-2", token_script(TOKEN_LOAD_JS, tokens))
    check(second["load"]["keys"] == [], f"memory tokens outlived the run: {second['load']}")
    check_no_leaks(tokens, [program, p2], workdir)


def install_fake_browser(workdir):
    """Registers a handler for http, https and mailto that only records the URL."""
    log = os.path.join(workdir, "opened.log")
    recorder = os.path.join(workdir, "record-url")
    with open(recorder, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
    os.chmod(recorder, 0o755)
    applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "fake-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                f"Exec={recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                "x-scheme-handler/mailto;\nNoDisplay=true\n")
    for scheme in ("http", "https", "mailto"):
        subprocess.run(["gio", "mime", f"x-scheme-handler/{scheme}", "fake-browser.desktop"],
                       check=True, capture_output=True)
    return log


def opened_urls(log, expected_count, timeout=10):
    deadline = time.monotonic() + timeout
    lines = []
    while time.monotonic() < deadline:
        if os.path.exists(log):
            with open(log) as f:
                lines = f.read().splitlines()
            if len(lines) >= expected_count:
                break
        time.sleep(0.2)
    return lines


def click_in_window(window, x, y):
    """A real click (xdotool) at (x, y) inside the window: a user gesture, which the
    page's script cannot fake."""
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                              capture_output=True, text=True).stdout
    origin = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    subprocess.run(["xdotool", "mousemove", str(int(origin.get("X", 0)) + x),
                    str(int(origin.get("Y", 0)) + y), "click", "1"], check=True)


def test_navigation(program_path, workdir):
    log = install_fake_browser(workdir)
    RecordingHandler.requests = []
    other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), RecordingHandler)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    foreign = f"http://127.0.0.1:{other.server_address[1]}"
    program = Program(program_path, workdir, "navigation", eval_js=f"""
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      const opened = await call("plugin:opener|open_url", {{ url: "https://example.com/opened" }});
      const file = await call("plugin:opener|open_url", {{ url: "file:///etc/passwd" }});
      const link = document.createElement("a");
      link.href = "https://example.com/clicked";
      link.target = "_blank";
      link.textContent = "out";
      document.body.appendChild(link);
      link.click();
      const frame = document.createElement("iframe");
      const frameLoaded = new Promise((r) => frame.addEventListener("load", r));
      frame.src = "{foreign}/in-a-frame";
      document.body.appendChild(frame);
      await frameLoaded;
      // The page's own script leaves the app without a user's click: refused, and
      // nothing goes to the system browser either.
      location.href = "{foreign}/scripted";
      await sleep(1500);
      location.href = "http://scripted-host.invalid/";
      await sleep(1500);
      // Links in the top document that the test clicks for real.
      const topLink = (href, top) => {{
        const a = document.createElement("a");
        a.href = href;
        a.textContent = href;
        a.style.cssText = `position:fixed;left:500px;top:${{top}}px;width:300px;height:140px;` +
          "display:block;z-index:99999;background:#fff";
        document.body.appendChild(a);
        return a;
      }};
      topLink("{foreign}/top-level", 20);
      const unknown = topLink("http://unknown-host.invalid/", 200);
      const lastClick = new Promise((r) => unknown.addEventListener("click", r));
      const linkFrame = document.createElement("iframe");
      const linkLoaded = new Promise((r) => linkFrame.addEventListener("load", r));
      linkFrame.src = "{foreign}/frame-with-link";
      linkFrame.style.cssText = "position:fixed;left:0;top:0;width:400px;height:300px;z-index:99999;border:0";
      document.body.appendChild(linkFrame);
      await linkLoaded;
      await lastClick;  // the test clicks the frame's link and the two top links meanwhile
      await sleep(3000);
      return {{ opened, file, href: location.href }};""")
    try:
        # The web process's console output is buffered, so the frame's request to
        # our server tells when it is there; then give it a moment to lay out.
        deadline = time.monotonic() + STARTUP_TIMEOUT_S
        while "/frame-with-link" not in RecordingHandler.requests and time.monotonic() < deadline:
            time.sleep(0.2)
        check("/frame-with-link" in RecordingHandler.requests, "the frame with the link never loaded")
        time.sleep(1.5)
        window = wait_for_window(program)[0]
        click_in_window(window, 150, 120)  # the cross-origin frame's link
        check(f"{foreign}/from-frame-link" in opened_urls(log, 3),
              "the frame's link did not reach the system browser")
        # Hand-overs of refused top-level navigations are at most one a second.
        time.sleep(1.2)
        click_in_window(window, 650, 110)  # the top document's link to another server
        check(f"{foreign}/top-level" in opened_urls(log, 4),
              "the clicked top-level link did not reach the system browser")
        time.sleep(1.2)
        click_in_window(window, 650, 300)  # the top document's link to an unknown host
        result = program.eval_result()
    finally:
        program.stop()
        other.shutdown()
    check(result["opened"].get("ok") is True, f"open_url https: {result['opened']}")
    check(result["file"].get("ok") is False, f"open_url file: was allowed: {result['file']}")
    check(result["href"] == "http://localhost:1420/", f"the main frame left the app: {result['href']}")
    check("/in-a-frame" in RecordingHandler.requests, "the subframe did not load")
    check("/scripted" in RecordingHandler.requests, "the script's navigation was never tried")
    check("/top-level" in RecordingHandler.requests, "the clicked link was never tried")
    urls = opened_urls(log, 5)
    for url in ("https://example.com/opened", "https://example.com/clicked",
                f"{foreign}/from-frame-link", f"{foreign}/top-level",
                "http://unknown-host.invalid/"):
        check(url in urls, f"{url} was not handed to the system browser: {urls}")
    # The script's own navigations (without a click) are not among them.
    check(len(urls) == 5, f"unexpected URLs opened: {urls}")
    check("/from-frame-link" not in RecordingHandler.requests, "the new window's page was loaded")


LOGIN_COLLECTION = "/org/freedesktop/secrets/collection/login"
# gcr's prompter, which GNOME Keyring starts on the session's display.
UNLOCK_PROMPT_TITLE = "Unlock Login Keyring"


def lock_login_keyring():
    """Locks the login collection, as a desktop that signs in by itself leaves it."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                    "--object-path", "/org/freedesktop/secrets",
                    "--method", "org.freedesktop.Secret.Service.Lock", f"['{LOGIN_COLLECTION}']"],
                   check=True, capture_output=True, timeout=10)
    check(login_keyring_locked(), "the login collection did not lock")


def login_keyring_locked():
    reply = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                            "--object-path", LOGIN_COLLECTION, "--method",
                            "org.freedesktop.DBus.Properties.Get",
                            "org.freedesktop.Secret.Collection", "Locked"],
                           check=True, capture_output=True, text=True, timeout=10).stdout
    return "true" in reply


def answer_unlock_prompt(program, workdir, password=None, timeout=STARTUP_TIMEOUT_S):
    """Waits for the desktop's unlock prompt, then types the password as a person
    would, or dismisses the prompt with Escape when no password is given."""
    deadline = time.monotonic() + timeout
    shot_taken = False
    while True:
        found = windows_named(UNLOCK_PROMPT_TITLE)
        if not found:
            check(program.process.poll() is None, f"program ended early: {program.stderr()}")
            check(time.monotonic() < deadline, "no unlock prompt appeared")
            time.sleep(0.2)
            continue
        window = found[0]
        time.sleep(1)  # the prompt takes keys only once it has drawn its entry
        if not shot_taken:
            shot_taken = True
            subprocess.run(["import", "-window", "root", os.path.join(workdir, "unlock-prompt.png")],
                           capture_output=True, timeout=30)
            shot = os.environ.get("PANELORA_SHOT_DIR")
            if shot:
                shutil.copy(os.path.join(workdir, "unlock-prompt.png"), shot)
        # xdotool sends a key's press and release as two events; the prompt can close
        # on the press, and the release then fails on a window that is gone. A prompt
        # that went away took its keys; one still there is tried again.
        try:
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10,
                           capture_output=True)
            if password is None:
                subprocess.run(["xdotool", "key", "--window", window, "Escape"], check=True, timeout=10,
                               capture_output=True)
            else:
                subprocess.run(["xdotool", "type", "--window", window, "--delay", "20", password],
                               check=True, timeout=30, capture_output=True)
                subprocess.run(["xdotool", "key", "--window", window, "Return"], check=True, timeout=10,
                               capture_output=True)
            return
        except subprocess.CalledProcessError as failure:
            time.sleep(0.5)
            if window not in windows_named(UNLOCK_PROMPT_TITLE):
                return
            check(time.monotonic() < deadline, f"the unlock prompt took no keys: {failure.stderr}")


def test_locked_keyring(program_path, workdir):
    # Tokens stored while the keyring was open; at the next start it is locked.
    tokens = token_values()
    first, stored = run_once(program_path, workdir, "store", token_script(TOKEN_SET_JS, tokens))
    check(stored["load"]["keys"] == BOTH_KEYS, f"tokens not stored: {stored}")
    lock_login_keyring()

    program = Program(program_path, workdir, "locked", eval_js=token_script(TOKEN_LOAD_JS, tokens))
    try:
        answer_unlock_prompt(program, workdir, password=os.environ["PANELORA_KEYRING_PASSWORD"])
        result = program.eval_result()
    finally:
        program.stop()
    check(result["load"]["keys"] == BOTH_KEYS and result["load"]["matches"],
          f"the stored tokens were not read after the unlock: {result}")
    check(not login_keyring_locked(), "the keyring is still locked")
    check("in memory" not in program.stderr(), f"fell back to memory: {program.stderr()[-1500:]}")
    check_no_leaks(tokens, [first, program], workdir)


def test_locked_keyring_dismissed(program_path, workdir):
    lock_login_keyring()
    tokens = token_values()
    program = Program(program_path, workdir, "dismissed", eval_js=token_script(TOKEN_SET_JS, tokens))
    try:
        answer_unlock_prompt(program, workdir, password=None)
        result = program.eval_result()
    finally:
        program.stop()
    check(result["set1"].get("ok") and result["load"]["keys"] == BOTH_KEYS and
          result["load"]["matches"], f"tokens in memory: {result}")
    warnings = [line for line in program.stderr().splitlines() if "Secret Service unavailable" in line]
    check(len(warnings) == 1 and "dismissed" in warnings[0],
          f"expected one warning about the dismissed prompt: {program.stderr()[-1500:]}")
    check(login_keyring_locked(), "the keyring was unlocked without the password")
    check_no_leaks(tokens, [program], workdir)


REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIM_PORT = 17420

# Signs in the way a person does: press the button, wait for the code, and let the
# simulator approve it. Only facts come back; a token never reaches the output.
SIGN_IN_JS = """
const until = async (find, ms) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const found = find();
    if (found) return found;
    await new Promise((r) => setTimeout(r, 100));
  }
  return null;
};
const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
const login = await until(() => button("Login with Twitch"), 30000);
if (!login) return { error: "no login button" };
login.click();
const sawCode = !!(await until(() => document.body.textContent.includes("Enter this code on Twitch:"), 30000));
const signedIn = !!(await until(() => button("Logout"), 60000));
// The page writes the token store in the background, so give the write time to land.
let keys = [];
for (const end = Date.now() + 15000; Date.now() < end && keys.length < 2; ) {
  const stored = await call("plugin:token-store|load");
  keys = Object.keys(stored.value || {}).sort();
  if (keys.length < 2) await new Promise((r) => setTimeout(r, 200));
}
return { sawCode, signedIn, header: document.querySelector("header")?.textContent ?? document.body.textContent, keys };
"""


def sim_get(path):
    with urllib.request.urlopen(f"http://127.0.0.1:{SIM_PORT}{path}", timeout=10) as response:
        return json.loads(response.read())


class Simulator:
    """The Twitch simulator on its usual port, in a process group of its own (also a
    `with` block's: it stops at the block's end)."""

    def __init__(self, workdir, *args):
        self.log = open(os.path.join(workdir, "sim.log"), "w")
        tsx = os.path.join(REPO_ROOT, "node_modules", ".bin", "tsx")
        self.process = subprocess.Popen(
            [tsx, os.path.join(REPO_ROOT, "sim", "src", "main.ts"), "--port", str(SIM_PORT),
             "--host", "127.0.0.1", *args],
            stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + STARTUP_TIMEOUT_S
        while True:
            try:
                self.world = sim_get("/control/world")
                return
            except OSError:
                if time.monotonic() >= deadline or self.process.poll() is not None:
                    self.stop()
                    raise Failure("the simulator did not start")
                time.sleep(0.3)

    def stop(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(timeout=15)
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def test_sign_in(program_path, workdir):
    """The device-code sign-in against the simulator reaches the main layout."""
    sim = Simulator(workdir, "--auto-approve", "1")
    world = sim.world
    program = None
    try:
        program = Program(program_path, workdir, "sign_in", eval_js=SIGN_IN_JS)
        result = program.eval_result(timeout=150)
        check("error" not in result, f"sign-in script: {result}")
        check(result["sawCode"], "the code view never showed")
        check(result["signedIn"], "the main layout never showed after the approval")
        check(world["users"][0]["display_name"] in result["header"], "the header does not name the signed-in user")
        check(result["keys"] == ["twitch_access_token", "twitch_refresh_token"],
              f"token store holds {result['keys']}")
        grants = [entry for entry in sim_get("/control/log?path=/oauth2/token")]
        check(len(grants) >= 1, "no token request reached the simulator")
    finally:
        if program is not None:
            program.stop()
        sim.stop()


# Each player downloads this much video a second in the live-traffic test.
STREAM_RATE = 1024 * 1024
UNITS = {"B": 1, "KB": 1024, "MB": 1024 ** 2, "GB": 1024 ** 3}

# Signs in, adds one live channel through the search box, watches the indicator
# while its player streams, removes the stream and watches the indicator fall.
# Every change of the indicator comes back with the time it was seen.
LIVE_TRAFFIC_JS = """
const until = async (find, ms) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const found = find();
    if (found) return found;
    await new Promise((r) => setTimeout(r, 100));
  }
  return null;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
const login = await until(() => button("Login with Twitch"), 30000);
if (!login) return { error: "no login button" };
login.click();
if (!(await until(() => button("Logout"), 90000))) return { error: "never signed in" };
console.log("traffic test: signed in");

const indicator = () => document.querySelector('[data-testid="network-indicator"]');
const seen = [];
const watch = setInterval(() => {
  const box = indicator();
  const last = seen[seen.length - 1];
  if (box && (!last || last.rate !== box.textContent || last.total !== box.title)) {
    seen.push({ t: Date.now(), rate: box.textContent, total: box.title });
  }
}, 50);

const field = document.querySelector('input[aria-label="Search channels"]');
field.focus();
field.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, CHANNEL.login);
field.dispatchEvent(new Event("input", { bubbles: true }));
const row = await until(() => [...document.querySelectorAll('[data-testid="search-dropdown"] button')]
  .find((b) => b.querySelector(`img[alt="${CHANNEL.display_name}"]`)), 20000);
if (!row) return { error: "the channel was not found by the search" };
console.log("traffic test: found the channel");
row.click();
const tile = await until(() => document.querySelector(`[data-testid="stream-tile"][data-channel="${CHANNEL.login}"]`), 20000);
if (!tile) return { error: "no tile for the channel" };
const added = Date.now();
console.log("traffic test: streaming");
await sleep(STREAM_MS);

tile.querySelector('[title="Remove stream"]').click();
const removed = Date.now();
console.log("traffic test: removed the stream");
// Empty means two polls in a row without traffic; then one more to be sure it stays.
await until(() => !document.querySelector('[data-testid="stream-tile"]') && indicator().textContent === "0 B/s", 30000);
await sleep(2500);
clearInterval(watch);
return { added, removed, end: Date.now(), seen, rate: indicator().textContent, total: indicator().title };
"""


def parse_amount(text, suffix=""):
    """ "1.5 MB/s" -> bytes per second; "Total: 29.8 KB" -> bytes."""
    number, unit = text.replace("Total: ", "").split()
    return float(number) * UNITS[unit[: len(unit) - len(suffix)]]


def test_traffic_live(program_path, workdir):
    """Without nettop, the indicator shows the bytes a player really downloads."""
    sim = Simulator(workdir, "--auto-approve", "1", "--stream-rate", str(STREAM_RATE))
    channel = next(c for c in sim.world["channels"] if c["is_live"])
    stream_seconds = 16
    script = (f"const CHANNEL = {json.dumps({'login': channel['login'], 'display_name': channel['display_name']})};\n"
              f"const STREAM_MS = {stream_seconds * 1000};\n" + LIVE_TRAFFIC_JS)
    env = os.environ.copy()
    env["PATH"] = os.pathsep.join(p for p in env["PATH"].split(os.pathsep)
                                  if not os.path.exists(os.path.join(p, "nettop")))
    program = None
    served = []  # (wall-clock ms, bytes the simulator sent so far)
    try:
        program = Program(program_path, workdir, "traffic_live", eval_js=script, env=env)
        result = None
        deadline = time.monotonic() + 180
        while result is None:
            served.append((time.time() * 1000, sim_get("/control/traffic")["bytes_sent"]))
            for line in program.stdout().splitlines():
                if line.startswith("PANELORA-EVAL "):
                    result = json.loads(line[len("PANELORA-EVAL "):])
            check(program.process.poll() is None, f"program ended early: {program.stderr()}")
            check(time.monotonic() < deadline, f"no result; stderr: {program.stderr()[-2000:]}")
            time.sleep(0.5)
        total_served = sim_get("/control/traffic")["bytes_sent"]
    finally:
        if program is not None:
            program.stop()
        sim.stop()
    check("error" not in result, f"live traffic script: {result}")
    check("Failed to get network stats" not in program.stdout(),
          f"the commands failed: {program.stdout()[-1500:]}")

    seen = result["seen"]
    rising = [s for s in seen if s["t"] >= result["added"] and s["rate"] != "0 B/s"]
    check(rising and rising[0]["t"] - result["added"] < 8000,
          f"no rate within 8 s of adding the stream: {seen}")

    # Against the known transfer: the mean of the rates shown while the player
    # streamed, against what the simulator sent over the same time.
    steady = [s for s in seen if result["added"] + 5000 <= s["t"] <= result["removed"] and "/s" in s["rate"]]
    check(len(steady) >= 4, f"too few readings while streaming: {seen}")
    shown = sum(parse_amount(s["rate"], "/s") for s in steady) / len(steady)
    window = [(t, b) for t, b in served if result["added"] + 3000 <= t <= result["removed"]]
    check(len(window) >= 2, "too few simulator readings")
    sent_rate = (window[-1][1] - window[0][1]) / ((window[-1][0] - window[0][0]) / 1000)
    check(0.75 * sent_rate <= shown <= 1.25 * sent_rate,
          f"shown {shown:.0f} B/s while the simulator sent {sent_rate:.0f} B/s ({steady})")
    check(0.5 * STREAM_RATE <= sent_rate <= 1.5 * STREAM_RATE, f"the player streamed {sent_rate:.0f} B/s")

    # The empty wall: the rate falls to zero and the total matches what was sent.
    check(result["rate"] == "0 B/s", f"rate after the wall emptied: {result['rate']}")
    total = parse_amount(result["total"])
    check(abs(total - total_served) <= 0.1 * total_served,
          f"tooltip {result['total']} against {total_served} bytes sent")
    print(f"traffic_live: shown {shown:.0f} B/s, sent {sent_rate:.0f} B/s; "
          f"tooltip {result['total']}, sent {total_served} bytes")


OWN_CLIENT_ID = "usersown0client0id000000000000"
ENV_CLIENT_ID = "fromenvironment000000000000000"

CLIENT_ID_JS = """
const until = async (find, ms) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const found = find();
    if (found) return found;
    await new Promise((r) => setTimeout(r, 100));
  }
  return null;
};
// The sign-in button shows on every login screen; the card, when there is one, with it.
await until(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Login with Twitch"), 30000);
const card = document.querySelector('[data-testid="client-id-card"]');
const before = await call("plugin:client-id|get");
const bad = await call("plugin:client-id|set", { client_id: "Not-A-Client-Id" });
// The result goes back as JSON through WebKit, which refuses nulls: "" and {} stand for none.
const set = %(set)s ? await call("plugin:client-id|set", { client_id: "%(own)s" }) : {};
return { card: card ? card.textContent : "", before, bad, set, after: await call("plugin:client-id|get") };
"""


def client_id_script(set_own):
    return CLIENT_ID_JS % {"set": "true" if set_own else "false", "own": OWN_CLIENT_ID}


def test_client_id(program_path, workdir):
    """The user's own client ID goes to the config file, outlives the run, and the
    environment variable overrides it; the login screen says what is missing."""
    config_file = os.path.join(os.environ["XDG_CONFIG_HOME"], "panelora", "panelora.conf")
    p1, first = run_once(program_path, workdir, "client-id-1", client_id_script(True))
    check(first["card"] and "This build has no Twitch client ID" in first["card"],
          f"the login screen does not ask for a client ID: {first['card']}")
    check(first["before"].get("value", {}).get("source") == "build", f"before: {first['before']}")
    check(first["bad"].get("error") == "A Twitch client ID is 30 lowercase letters and digits",
          f"an invalid ID: {first['bad']}")
    check(first["set"].get("value") == {"client_id": OWN_CLIENT_ID, "source": "settings"}, f"set: {first['set']}")
    with open(config_file) as f:
        check(f"client_id={OWN_CLIENT_ID}" in f.read(), "the client ID is not in the config file")
    # Only the test's own result line may carry it; no log or console line does.
    logged = [line for line in (p1.stdout() + p1.stderr()).splitlines() if not line.startswith("PANELORA-EVAL ")]
    check(not any(OWN_CLIENT_ID in line for line in logged), "the client ID reached a log line")

    p2, second = run_once(program_path, workdir, "client-id-2", client_id_script(False))
    check(second["after"].get("value") == {"client_id": OWN_CLIENT_ID, "source": "settings"},
          f"after a restart: {second['after']}")
    check(second["card"] and OWN_CLIENT_ID in second["card"], f"the login screen: {second['card']}")

    env = os.environ.copy()
    env["PANELORA_TWITCH_CLIENT_ID"] = ENV_CLIENT_ID
    program = Program(program_path, workdir, "client-id-env", eval_js=client_id_script(False), env=env)
    try:
        third = program.eval_result()
    finally:
        program.stop()
    check(third["after"].get("value") == {"client_id": ENV_CLIENT_ID, "source": "environment"},
          f"with the environment variable: {third['after']}")
    check(third["card"] == "", "the login screen asks for a client ID although the environment names one")

    env["PANELORA_TWITCH_CLIENT_ID"] = "Not A Client Id"
    program = Program(program_path, workdir, "client-id-bad-env", eval_js=client_id_script(False), env=env)
    try:
        fourth = program.eval_result()
    finally:
        program.stop()
    check(fourth["after"].get("value", {}).get("source") == "settings", f"a bad variable: {fourth['after']}")
    check("PANELORA_TWITCH_CLIENT_ID is not a Twitch client ID" in program.stderr(),
          f"no warning about the variable: {program.stderr()[-1000:]}")
    check("Not A Client Id" not in program.stderr(), "the variable's value was logged")


def test_command_line(program_path, workdir):
    """--version and --help need no display; anything unknown ends with status 2."""
    version = subprocess.run([program_path, "--version"], capture_output=True, text=True, timeout=10)
    check(version.returncode == 0 and re.fullmatch(r"Panelora \d+\.\d+\.\d+\n", version.stdout),
          f"--version: {version.returncode} {version.stdout!r}")
    usage = subprocess.run([program_path, "--help"], capture_output=True, text=True, timeout=10)
    check(usage.returncode == 0 and "--test-eval=FILE" in usage.stdout, f"--help: {usage.stdout!r}")
    for args, error in ((["--bogus"], "unknown option '--bogus'"),
                        (["channel"], "unexpected argument 'channel'"),
                        (["--test-eval=/no/such/file.js"], "cannot read /no/such/file.js")):
        result = subprocess.run([program_path, *args], capture_output=True, text=True, timeout=10)
        check(result.returncode == 2, f"{args} exited {result.returncode}")
        check(error in result.stderr and "Try 'panelora --help'" in result.stderr, f"{args}: {result.stderr!r}")
    check(windows_named("Panelora") == [], "a window opened for a command-line answer")


@contextlib.contextmanager
def running_simulator(workdir, *extra_args):
    """The Twitch simulator for the length of a test; yields its world."""
    sim = Simulator(workdir, *extra_args)
    try:
        yield sim.world
    finally:
        sim.stop()


# --- the saved wall and the wall's keys ------------------------------------

# Page helpers for the wall tests: find tiles, add a channel through the search box
# as a person would, read the order the grid shows.
WALL_JS = """
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (find, ms) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const found = find();
    if (found) return found;
    await sleep(100);
  }
  return null;
};
const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
const tiles = () => [...document.querySelectorAll('[data-testid="stream-tile"]')];
const tileOf = (login) => tiles().find((t) => t.dataset.channel === login);
const gridOrder = () => tiles()
  .map((t) => ({ login: t.dataset.channel, box: t.getBoundingClientRect() }))
  .sort((a, b) => Math.round((a.box.top - b.box.top) / 20) || a.box.left - b.box.left)
  .map((t) => t.login);
const activeLogin = () => tiles().find((t) => t.dataset.active === "true")?.dataset.channel ?? null;
const searchField = () => document.querySelector('input[aria-label="Search channels"]');
async function addChannel(login, name) {
  const field = searchField();
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, login);
  field.dispatchEvent(new Event("input", { bubbles: true }));
  const row = await until(() => [...document.querySelectorAll('[data-testid="search-dropdown"] button')]
    .find((b) => b.querySelector(`img[alt="${name}"]`)), 30000);
  if (!row) throw new Error("no search result for " + login);
  row.click();
  if (!(await until(() => tileOf(login), 30000))) throw new Error("no tile for " + login);
}
async function savedWall(userId, accept, ms = 20000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const reply = await call("plugin:wall-store|load", { user_id: userId });
    if (reply.ok && reply.value) {
      const wall = JSON.parse(reply.value);
      if (accept(wall)) return wall;
    }
    await sleep(200);
  }
  return null;
}
"""

SIGN_IN_BY_CODE_JS = """
const login = await until(() => button("Login with Twitch"), 30000);
if (!login) return { error: "no login button" };
login.click();
if (!(await until(() => button("Logout"), 90000))) return { error: "never signed in" };
"""


# Signing in, opening three players and waiting for the saved wall takes a while on a
# busy machine with software rendering.
WALL_RUN_TIMEOUT_S = 180


def live_channels(world, count):
    live = [c for c in world["channels"] if c["is_live"]][:count]
    check(len(live) == count, f"the simulator has fewer than {count} live channels")
    return live


def wall_file(user_id):
    return os.path.join(os.environ["XDG_DATA_HOME"], "panelora", "walls", f"{user_id}.json")


def test_saved_wall(program_path, workdir):
    """A wall of three channels with the second audible and the third's chat hidden comes
    back after a restart, signed in again from the keyring; a corrupt one is set aside."""
    with running_simulator(workdir, "--auto-approve", "1") as world:
        user_id = world["users"][0]["id"]
        a, b, c = live_channels(world, 3)
        channels = json.dumps([[ch["login"], ch["display_name"]] for ch in (a, b, c)])
        build_js = WALL_JS + SIGN_IN_BY_CODE_JS + f"""
          for (const [login, name] of {channels}) await addChannel(login, name);
          tileOf("{b['login']}").querySelector('[title="Click to activate (enable audio)"]').click();
          tileOf("{c['login']}").querySelector('button[aria-label="Hide chat"]').click();
          const saved = await savedWall("{user_id}", (w) => w.streams.length === 3 &&
            w.activeChannelId === "{b['id']}" && w.streams[2].chatHidden);
          return {{ order: gridOrder(), active: activeLogin(), saved: !!saved }};"""
        p1, first = run_once(program_path, workdir, "wall-1", build_js, timeout=WALL_RUN_TIMEOUT_S)
        check("error" not in first, f"building the wall: {first}")
        check(first["saved"], f"the wall was never saved as built: {first}")
        check(first["order"] == [a["login"], b["login"], c["login"]], f"built order {first['order']}")

        path = wall_file(user_id)
        check(os.stat(path).st_mode & 0o777 == 0o600, "the saved wall is readable by others")
        with open(path) as f:
            text = f.read()
        document = json.loads(text)
        check(document["version"] == 1 and document["activeChannelId"] == b["id"], f"saved: {document}")
        tokens = {key: subprocess.run(["secret-tool", "lookup", "key", key], capture_output=True,
                                      text=True).stdout.strip() for key in BOTH_KEYS}
        for key, token in tokens.items():
            check(token and token not in text, f"{key} is missing from the keyring or written into the wall")

        restore_js = WALL_JS + """
          const signedIn = !!(await until(() => button("Logout"), 60000));
          await until(() => tiles().length === 3, 30000);
          await sleep(500);
          return { signedIn, order: gridOrder(), active: activeLogin(),
                   chats: Object.fromEntries(tiles().map((t) => [t.dataset.channel, t.dataset.chat])) };"""
        p2, second = run_once(program_path, workdir, "wall-2", restore_js, timeout=WALL_RUN_TIMEOUT_S)
        check(second["signedIn"], "the sign-in was not restored from the keyring")
        check(second["order"] == first["order"], f"restored order {second['order']}, built {first['order']}")
        check(second["active"] == b["login"], f"restored audible stream {second['active']}")
        check(second["chats"][c["login"]] == "hidden" and second["chats"][a["login"]] != "hidden",
              f"restored chats {second['chats']}")

        garbage = "{ this is not a wall"
        with open(path, "w") as f:
            f.write(garbage)
        corrupt_js = WALL_JS + f"""
          await until(() => button("Logout"), 60000);
          await sleep(3000);
          const before = tiles().length;
          await addChannel("{a['login']}", "{a['display_name']}");
          const saved = await savedWall("{user_id}", (w) => w.streams.length === 1);
          return {{ before, saved: !!saved }};"""
        p3, third = run_once(program_path, workdir, "wall-3", corrupt_js, timeout=WALL_RUN_TIMEOUT_S)
        check(third["before"] == 0, f"a corrupt wall showed {third['before']} tiles")
        check(third["saved"], "a new wall was not saved after the corrupt one")
        # The page's console lines come out on the web process's standard error.
        lines = [line for line in p3.stderr().splitlines() if "Saved wall set aside" in line]
        check(len(lines) == 1 and "not JSON" in lines[0],
              f"expected one log line about the set-aside wall: {p3.stderr()[-2000:]}")
        kept = glob.glob(os.path.join(os.path.dirname(path), f"{user_id}.kept-*.json"))
        check(len(kept) == 1, f"kept files: {kept}")
        with open(kept[0]) as f:
            check(f.read() == garbage, "the kept file is not the corrupt wall")
        check_no_leaks(tokens, [p1, p2, p3], workdir)


def screenshot(name):
    """Saves the whole screen when PANELORA_SHOTS_DIR names a folder, for a person to look at."""
    folder = os.environ.get("PANELORA_SHOTS_DIR")
    if folder:
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(folder, f"{name}.png")], check=False)


def wait_for(condition, message, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise Failure(message)


def read_wall(user_id):
    try:
        with open(wall_file(user_id)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def test_wall_keys(program_path, workdir):
    """The wall's keys in the real program: 2, G, C, F and Escape act; typed into the
    search field they do nothing; F11 takes the window to fullscreen and back."""
    # A window manager, so the window can go fullscreen at all.
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with running_simulator(workdir, "--auto-approve", "1") as world:
            user_id = world["users"][0]["id"]
            a, b, c = live_channels(world, 3)
            channels = json.dumps([[ch["login"], ch["display_name"]] for ch in (a, b, c)])
            # The script builds the wall, then watches while the test presses keys, and
            # reports what it saw once the search field holds the typed text.
            script = WALL_JS + SIGN_IN_BY_CODE_JS + f"""
              for (const [login, name] of {channels}) await addChannel(login, name);
              document.activeElement?.blur();
              await savedWall("{user_id}", (w) => w.streams.length === 3);
              const seen = {{ full: null, focusPlayer: null }};
              const watch = setInterval(() => {{
                const full = document.querySelector('[data-role="full"]');
                if (full) seen.full = {{ login: full.dataset.channel, width: full.offsetWidth, height: full.offsetHeight }};
                const main = document.querySelector('[data-role="focus-main"] [data-testid="player-box"]');
                if (main) seen.focusPlayer = {{ width: main.offsetWidth, height: main.offsetHeight }};
              }}, 100);
              await until(() => searchField().value === "gc2f", 120000);
              await sleep(1500);
              clearInterval(watch);
              return {{ ...seen, typed: searchField().value, focused: document.activeElement === searchField(),
                        active: activeLogin(), fullNow: !!document.querySelector('[data-role="full"]'),
                        page: [innerWidth, innerHeight] }};"""
            program = Program(program_path, workdir, "wall-keys", eval_js=script)
            try:
                window = wait_for_window(program)[0]
                wait_for(lambda: len((read_wall(user_id) or {}).get("streams", [])) == 3,
                         "the wall was never built", timeout=150)
                time.sleep(1)
                subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False)

                def key(name):
                    subprocess.run(["xdotool", "key", name], check=True)

                def wall_is(accept, message):
                    return wait_for(lambda: accept(read_wall(user_id) or {}), message)

                key("2")
                wall_is(lambda w: w.get("activeChannelId") == b["id"], "2 did not make tile 2 audible")
                key("g")
                wall_is(lambda w: w.get("arrangement") == "focus", "G did not switch to focus")
                time.sleep(3)
                screenshot("real-focus")
                key("g")
                wall_is(lambda w: w.get("arrangement") == "grid", "G did not switch back to the grid")
                key("c")
                wall_is(lambda w: all(s["chatHidden"] for s in w.get("streams", [])), "C did not hide all chats")
                time.sleep(3)
                screenshot("real-hidden-chats")
                key("c")
                wall_is(lambda w: not any(s["chatHidden"] for s in w.get("streams", [])), "C did not show the chats")
                key("f")
                time.sleep(3)
                screenshot("real-full-tile")
                key("Escape")

                key("F11")
                wait_for(lambda: window_geometry(window) == (1600, 1000), "F11 did not fill the screen")
                state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True).stdout
                check("_NET_WM_STATE_FULLSCREEN" in state, f"no fullscreen state: {state}")
                key("F11")
                wait_for(lambda: window_geometry(window) == (1400, 900), "F11 again did not restore the window")

                before = read_wall(user_id)
                key("slash")
                time.sleep(0.5)
                subprocess.run(["xdotool", "type", "--delay", "150", "gc2f"], check=True)
                result = program.eval_result(timeout=WALL_RUN_TIMEOUT_S)
            finally:
                program.stop()
            check("error" not in result, f"keys script: {result}")
            check(result["typed"] == "gc2f" and result["focused"], f"/ did not focus the search, or typing was eaten: {result}")
            after = read_wall(user_id)
            check(after == before, f"keys typed into the search field changed the wall: {before} -> {after}")
            check(result["active"] == b["login"], f"audible after typing: {result['active']}")
            check(result["full"] and result["full"]["login"] == b["login"] and
                  result["full"]["width"] == result["page"][0] and result["full"]["height"] == result["page"][1],
                  f"F did not fill the window with the audible tile: {result}")
            check(not result["fullNow"], "Escape did not leave the full tile")
            player = result["focusPlayer"]
            check(result["page"] == [1400, 900], f"page size {result['page']}")
            check(player and player["width"] >= 400 and player["height"] >= 300,
                  f"the focus tile's player is {player} at 1400 x 900")
    finally:
        wm.terminate()
        wm.wait(timeout=10)


# Opens a channel, has the simulator send chat with badges, community emotes of each
# service, a mention of the signed-in user and a reply, and reads back what the page
# drew: which images loaded (and from where), the mention and the reply line. Then the
# picker's sections, and FrankerFaceZ switched off in the header's settings.
CHAT_DECORATIONS_JS = SIGN_IN_JS.replace("return { sawCode", "const signInResult = { sawCode") + """
const sim = "http://127.0.0.1:%d";
const control = (path, body) => fetch(sim + path, body === undefined ? {} :
  { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }).then((r) => r.json());
await control("/control/chat/rate", { perSecond: 0 });
const world = await control("/control/world");
const search = document.querySelector("input[aria-label='Search channels']");
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(search, "emberfalls");
search.dispatchEvent(new Event("input", { bubbles: true }));
const pick = await until(() => [...document.querySelectorAll("[data-testid=search-dropdown] button")]
  .find((b) => b.querySelector("img[alt='EmberFalls']")), 30000);
if (!pick) return { error: "the search found no EmberFalls" };
pick.click();
const waiting = await until(() => document.querySelector("[data-testid=chat-list]")?.textContent.includes("Waiting for messages..."), 60000);
if (!waiting) return { error: "the chat never connected" };

const names = ["emberVibe", "ChillFrog", "SnowFall", "SpinCat", "LurkBear", "GlowUp"];
const first = await control("/control/chat/send", { login: "emberfalls", chatter: world.chatters[1].login,
  text: names.join(" ") + " plain", badges: [{ set_id: "moderator", id: "1" }, { set_id: "subscriber", id: "12" }] });
const row = (id) => document.querySelector(`[data-message-id="${id}"]`);
const image = (id, alt) => [...(row(id)?.querySelectorAll("img") ?? [])].find((i) => i.alt === alt);
const ready = (img) => img && img.complete && img.naturalWidth > 0;
// A wall this busy can keep the page from hearing the services for a while; a load
// that failed then is tried again half a minute later.
const drawn = await until(() => [...names, "Moderator", "1-Year Subscriber"].every((n) => ready(image(first.message_id, n))), 120000);
const sources = Object.fromEntries([...names, "Moderator"].map((n) => [n, image(first.message_id, n)?.src ?? null]));
const tooltip = image(first.message_id, "Moderator")?.title ?? null;
const overlay = image(first.message_id, "SnowFall")?.parentElement === image(first.message_id, "ChillFrog")?.parentElement;

const mention = await control("/control/chat/send", { login: "emberfalls", text: "@" + world.users[0].login + " hello" });
const mentioned = !!(await until(() => row(mention.message_id)?.hasAttribute("data-mention"), 30000));
const answer = await control("/control/chat/send", { login: "emberfalls", text: "agreed", reply_to: first.message_id });
const replyLine = (await until(() => row(answer.message_id)?.firstElementChild, 30000))?.textContent ?? null;

document.querySelector("button[aria-label='Emotes']").click();
const sections = (await until(() => {
  const found = [...document.querySelectorAll("[role=dialog] section")].map((s) => s.getAttribute("aria-label"));
  return found.includes("FrankerFaceZ") ? found : null;
}, 30000)) ?? [];
document.querySelector("button[aria-label='Close emotes']").click();

document.querySelector("button[aria-label='Chat settings']").click();
const ffz = await until(() => [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === "FrankerFaceZ emotes")?.querySelector("input"), 10000);
ffz.click();
const switchedOff = !!(await until(() => !image(first.message_id, "LurkBear") && row(first.message_id)?.textContent.includes("LurkBear"), 10000));
document.querySelector("button[aria-label='Chat settings']").click();
return { ...signInResult, drawn: !!drawn, sources, tooltip, overlay, mentioned, replyLine, sections, switchedOff,
  stored: localStorage.getItem("panelora.chatSettings") };
""" % SIM_PORT

# The second start: the choice is still there.
CHAT_CHOICE_JS = """
const until = async (find, ms) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const found = find();
    if (found) return found;
    await new Promise((r) => setTimeout(r, 100));
  }
  return null;
};
const gear = await until(() => document.querySelector("button[aria-label='Chat settings']"), 60000);
if (!gear) return { error: "not signed in on the second start" };
gear.click();
const boxes = await until(() => {
  const found = [...document.querySelectorAll("label")].filter((l) => /^[^ ]+ emotes$/.test(l.textContent.trim()));
  return found.length === 3 ? found : null;
}, 10000);
return Object.fromEntries((boxes ?? []).map((l) => [l.textContent.trim(), l.querySelector("input").checked]));
"""


def test_chat_decorations(program_path, workdir):
    """Badges, the community emote services, mentions and replies in the real web view."""
    with Simulator(workdir, "--auto-approve", "1") as sim:
        program = Program(program_path, workdir, "chat", eval_js=CHAT_DECORATIONS_JS)
        try:
            result = program.eval_result(timeout=240)
        finally:
            program.stop()
        check("error" not in result, f"chat script: {result}")
        check(result["signedIn"], "the main layout never showed")
        check(result["drawn"], f"not every emote and badge image loaded: {result['sources']}")
        sources = result["sources"]
        for name, path in [("emberVibe", "/7tv/emote/"), ("ChillFrog", "/7tv/emote/"), ("SpinCat", "/emote/"),
                           ("LurkBear", "/ffz/emote/"), ("GlowUp", "/emoticons/v2/"), ("Moderator", "/badges/v1/")]:
            check(sources[name] and path in sources[name], f"{name} drawn from {sources[name]}")
        check(result["tooltip"] == "Moderator", f"badge tooltip {result['tooltip']}")
        check(result["overlay"], "the zero-width emote is not drawn over the one before it")
        check(result["mentioned"], "the mention of the signed-in user is not highlighted")
        check((result["replyLine"] or "").startswith(f"Replying to @{sim.world['chatters'][1]['display_name']}: emberVibe"),
              f"reply line: {result['replyLine']}")
        check(result["sections"][-3:] == ["7TV", "BetterTTV", "FrankerFaceZ"], f"picker sections: {result['sections']}")
        check(result["switchedOff"], "switching FrankerFaceZ off left its emote drawn")
        check(json.loads(result["stored"] or "{}").get("services") == {"seventv": True, "bttv": True, "ffz": False},
              f"stored choice: {result['stored']}")

        # Same user folder, new process: the web view kept the page's storage.
        program = Program(program_path, workdir, "chat_again", eval_js=CHAT_CHOICE_JS)
        try:
            choice = program.eval_result(timeout=120)
        finally:
            program.stop()
        check(choice == {"7TV emotes": True, "BetterTTV emotes": True, "FrankerFaceZ emotes": False},
              f"choice after a restart: {choice}")


def rendering_of(program, timeout=STARTUP_TIMEOUT_S):
    """The path the program chose (its log line) and the renderers actually in use."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        chosen = [line for line in program.stderr().splitlines() if "Rendering path: " in line]
        used = [line for line in program.stdout().splitlines() if line.startswith("PANELORA-RENDERER ")]
        if chosen and used:
            fields = dict(item.split("=", 1) for item in used[0].split()[1:])
            return chosen, fields
        check(program.process.poll() is None, f"program ended early: {program.stderr()}")
        time.sleep(0.2)
    raise Failure(f"no rendering lines; stderr: {program.stderr()[-2000:]}")


def test_rendering_path(program_path, workdir):
    # This machine has no GPU device, so the choice by the machine is the software
    # path without loading any OpenGL driver. Shown a (fake) GPU device, the program
    # asks OpenGL itself, which here answers with Mesa's software rasteriser: software
    # again. The variable overrides the choice either way.
    fake_dev = os.path.join(workdir, "dev")
    os.makedirs(os.path.join(fake_dev, "dri"))
    open(os.path.join(fake_dev, "dri", "renderD128"), "w").close()
    with_gpu = {"PANELORA_TEST_DEV_ROOT": fake_dev}
    cases = [
        ("by the machine", {}, "software", "no GPU device", "GskCairoRenderer", "never"),
        ("a GPU device whose OpenGL is llvmpipe", with_gpu, "software", "llvmpipe",
         "GskCairoRenderer", "never"),
        ("override hardware", {"PANELORA_RENDERING": "hardware"}, "hardware",
         "PANELORA_RENDERING=hardware", None, "always"),
        ("override software, any case", {**with_gpu, "PANELORA_RENDERING": " Software "},
         "software", "PANELORA_RENDERING=software", "GskCairoRenderer", "never"),
        ("a GPU device but no EGL driver",
         {**with_gpu, "__EGL_VENDOR_LIBRARY_FILENAMES": os.path.join(workdir, "none.json")},
         "software", "no OpenGL", "GskCairoRenderer", "never"),
        ("unknown override", {"PANELORA_RENDERING": "fast"}, "software", "no GPU device",
         "GskCairoRenderer", "never"),
    ]
    for name, extra, path, reason, gsk, webkit in cases:
        env = os.environ.copy()
        for key in ("PANELORA_RENDERING", "GSK_RENDERER", "LIBGL_ALWAYS_SOFTWARE"):
            env.pop(key, None)
        env.update(extra)
        program = Program(program_path, workdir, "rendering", env=env)
        try:
            chosen, used = rendering_of(program)
            check(len(chosen) == 1, f"{name}: expected one rendering line, got {chosen}")
            check(f"Rendering path: {path} (" in chosen[0], f"{name}: {chosen[0]}")
            check(reason in chosen[0], f"{name}: no '{reason}' in {chosen[0]}")
            if gsk is None:
                check(used["gsk"] != "GskCairoRenderer", f"{name}: GTK draws with {used['gsk']}")
            else:
                check(used["gsk"] == gsk, f"{name}: GTK draws with {used['gsk']}")
            check(used["webkit"] == webkit, f"{name}: WebKit acceleration {used['webkit']}")
            warned = "neither" in program.stderr()
            check(warned == (name == "unknown override"), f"{name}: warning shown: {warned}")
        finally:
            program.stop()


TESTS = {
    "window": (test_window, []),
    "serves_page": (test_serves_page, []),
    "second_instance": (test_second_instance, []),
    "port_taken": (test_port_taken, []),
    "traffic_bridge": (test_traffic_bridge, []),
    "token_store": (test_token_store, []),
    "no_secret_service": (test_no_secret_service, ["--no-keyring"]),
    "no_session_bus": (test_no_secret_service, ["--no-bus"]),
    "locked_keyring": (test_locked_keyring, []),
    "locked_keyring_dismissed": (test_locked_keyring_dismissed, []),
    "navigation": (test_navigation, []),
    "sign_in": (test_sign_in, []),
    "client_id": (test_client_id, []),
    "command_line": (test_command_line, []),
    "traffic_live": (test_traffic_live, []),
    "saved_wall": (test_saved_wall, []),
    "wall_keys": (test_wall_keys, []),
    "rendering_path": (test_rendering_path, []),
    "chat_decorations": (test_chat_decorations, []),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--session", required=True)
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("test", choices=sorted(TESTS))
    args = parser.parse_args()
    test, session_flags = TESTS[args.test]

    if not args.inside:
        command = [args.session, "--private-net", *session_flags, "--",
                   sys.executable, os.path.abspath(__file__), "--inside",
                   "--program", os.path.abspath(args.program), "--session", args.session,
                   args.test]
        return subprocess.call(command)

    workdir = tempfile.mkdtemp(prefix="panelora-app-", dir=os.environ["PANELORA_SESSION_DIR"])
    try:
        test(args.program, workdir)
    except Failure as failure:
        print(f"FAIL {args.test}: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"PASS {args.test}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
