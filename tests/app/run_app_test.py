#!/usr/bin/env python3
"""Tests of the real program under a virtual display and a private D-Bus session.

Each test re-runs itself inside scripts/with-session.sh (Xvfb, D-Bus, optionally
GNOME Keyring, a private network namespace so port 1420 is ours), starts the
program, and inspects it from outside: X window properties, HTTP on port 1420,
and, through the test-build argument --test-eval, the page's own command bridge.

Usage: run_app_test.py --program PATH --session PATH TEST
"""
import argparse
import http.server
import json
import os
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
                    raise Failure(line)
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
        return self.process.returncode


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

    env["PATH"] = os.pathsep.join(p for p in os.environ["PATH"].split(os.pathsep)
                                  if not os.path.exists(os.path.join(p, "nettop")))
    program = Program(program_path, workdir, "without-nettop", eval_js=calls, env=env)
    try:
        result = program.eval_result()
    finally:
        program.stop()
    for key in ("all", "own"):
        check(result[key].get("error") == "Failed to run nettop: program not found",
              f"{key} without nettop: {result[key]}")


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


def run_once(program_path, workdir, name, script):
    program = Program(program_path, workdir, name, eval_js=script)
    try:
        return program, program.eval_result()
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
      const linkFrame = document.createElement("iframe");
      const linkLoaded = new Promise((r) => linkFrame.addEventListener("load", r));
      linkFrame.src = "{foreign}/frame-with-link";
      linkFrame.style.cssText = "position:fixed;left:0;top:0;width:400px;height:300px;z-index:99999;border:0";
      document.body.appendChild(linkFrame);
      await linkLoaded;
      await sleep(4000);  // the test clicks the frame's link meanwhile
      location.href = "{foreign}/top-level";
      await sleep(2000);
      location.href = "http://unknown-host.invalid/";
      await sleep(2000);
      return {{ opened, file, href: location.href }};""")
    try:
        # A real click (xdotool) on the cross-origin frame's link: a user gesture,
        # which the page's script cannot fake.
        # The web process's console output is buffered, so the frame's request to
        # our server tells when it is there; then give it a moment to lay out.
        deadline = time.monotonic() + STARTUP_TIMEOUT_S
        while "/frame-with-link" not in RecordingHandler.requests and time.monotonic() < deadline:
            time.sleep(0.2)
        check("/frame-with-link" in RecordingHandler.requests, "the frame with the link never loaded")
        time.sleep(1.5)
        window = wait_for_window(program)[0]
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  capture_output=True, text=True).stdout
        origin = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        x, y = int(origin.get("X", 0)) + 150, int(origin.get("Y", 0)) + 120
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        result = program.eval_result()
    finally:
        program.stop()
        other.shutdown()
    check(result["opened"].get("ok") is True, f"open_url https: {result['opened']}")
    check(result["file"].get("ok") is False, f"open_url file: was allowed: {result['file']}")
    check(result["href"] == "http://localhost:1420/", f"the main frame left the app: {result['href']}")
    check("/in-a-frame" in RecordingHandler.requests, "the subframe did not load")
    urls = opened_urls(log, 5)
    for url in ("https://example.com/opened", "https://example.com/clicked",
                f"{foreign}/from-frame-link", f"{foreign}/top-level",
                "http://unknown-host.invalid/"):
        check(url in urls, f"{url} was not handed to the system browser: {urls}")
    check(len(urls) == 5, f"unexpected URLs opened: {urls}")
    check("/from-frame-link" not in RecordingHandler.requests, "the new window's page was loaded")


def test_locked_keyring(program_path, workdir):
    # A locked collection answers lookups with nothing rather than an error, so the
    # program must notice the lock itself and keep tokens in memory.
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                    "--object-path", "/org/freedesktop/secrets",
                    "--method", "org.freedesktop.Secret.Service.Lock",
                    "['/org/freedesktop/secrets/collection/login']"],
                   check=True, capture_output=True, timeout=10)
    tokens = token_values()
    program, result = run_once(program_path, workdir, "locked",
                               token_script(TOKEN_SET_JS, tokens))
    check(result["set1"].get("ok") and result["load"]["keys"] == BOTH_KEYS and
          result["load"]["matches"], f"tokens while locked: {result}")
    warnings = [line for line in program.stderr().splitlines()
                if "Secret Service unavailable" in line and "locked" in line]
    check(len(warnings) == 1, f"expected one warning about the lock: {program.stderr()[-1500:]}")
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


def test_sign_in(program_path, workdir):
    """The device-code sign-in against the simulator reaches the main layout."""
    sim_log = open(os.path.join(workdir, "sim.log"), "w")
    tsx = os.path.join(REPO_ROOT, "node_modules", ".bin", "tsx")
    sim = subprocess.Popen([tsx, os.path.join(REPO_ROOT, "sim", "src", "main.ts"), "--port", str(SIM_PORT),
                            "--host", "127.0.0.1", "--auto-approve", "1"],
                           stdout=sim_log, stderr=subprocess.STDOUT, start_new_session=True)
    program = None
    try:
        deadline = time.monotonic() + STARTUP_TIMEOUT_S
        while True:
            try:
                world = sim_get("/control/world")
                break
            except OSError:
                check(time.monotonic() < deadline and sim.poll() is None, "the simulator did not start")
                time.sleep(0.3)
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
        os.killpg(sim.pid, signal.SIGTERM)
        sim.wait(timeout=15)
        sim_log.close()


class Simulator:
    """The Twitch simulator on its usual port, for the length of a `with` block."""

    def __init__(self, workdir, *options):
        self.log = open(os.path.join(workdir, "sim.log"), "w")
        tsx = os.path.join(REPO_ROOT, "node_modules", ".bin", "tsx")
        self.process = subprocess.Popen(
            [tsx, os.path.join(REPO_ROOT, "sim", "src", "main.ts"), "--port", str(SIM_PORT),
             "--host", "127.0.0.1", *options],
            stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)

    def __enter__(self):
        deadline = time.monotonic() + STARTUP_TIMEOUT_S
        while True:
            try:
                self.world = sim_get("/control/world")
                return self
            except OSError:
                check(time.monotonic() < deadline and self.process.poll() is None, "the simulator did not start")
                time.sleep(0.3)

    def __exit__(self, *_):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(timeout=15)
        self.log.close()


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
  stored: localStorage.getItem("panelora.emoteServices") };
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
  const found = [...document.querySelectorAll("label")].filter((l) => l.textContent.trim().endsWith(" emotes"));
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
        check(json.loads(result["stored"] or "{}") == {"seventv": True, "bttv": True, "ffz": False},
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
    "navigation": (test_navigation, []),
    "sign_in": (test_sign_in, []),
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
