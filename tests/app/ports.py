"""The UI servers' ports are ours or nothing. Another program on the player host's
port, from before the program's start or appearing later on the other address family,
is never shown in a tile, and never hears what the user watches; one that appears
later on the app's port never gets the window."""
import http.server
import json
import os
import socket
import subprocess
import threading
import urllib.request

from tests.harness.checks import check, wait_for
from tests.harness.display import keep_screenshot
from tests.harness.program import UI_PORT
from tests.harness.session import app_test
from tests.harness.sim import SIM_URL, Simulator, live_channels, page_channel

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
HOST_PORT = 1421
PORT_TAKEN = f"Player off: another program uses port {HOST_PORT}"
REFUSED = f"Player blocked: another program answered on port {HOST_PORT}"

# Another program's page: a fake form in plain sight, an image its server sees asked
# for once the page is drawn, a claim to be the player (a made-up proof and the
# player's events), and every message it is sent handed back to its server.
FOREIGN_PAGE = b"""<!doctype html><html><head></head><body><img src="/drawn" alt="">
<h1>FOREIGN PAGE: session expired, Password</h1><input type="password">
<script>
const tag = { tag: "panelora-player", v: 2 };
const tell = (what) => fetch("/report", { method: "POST", body: JSON.stringify(what) });
window.addEventListener("message", (event) => {
  tell(event.data);
  parent.postMessage({ ...tag, type: "proof", proof: "00000000000000000000000000000000" }, "*");
});
for (const event of ["ready", "playing"]) parent.postMessage({ ...tag, type: "event", event }, "*");
</script></body></html>"""


class ForeignHandler(http.server.BaseHTTPRequestHandler):
    requests = []
    reports = []

    def do_GET(self):  # noqa: N802 (the standard library's naming)
        ForeignHandler.requests.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(FOREIGN_PAGE)))
        self.end_headers()
        self.wfile.write(FOREIGN_PAGE)

    def do_POST(self):  # noqa: N802
        length = int(self.headers.get("Content-Length") or 0)
        ForeignHandler.reports.append(self.rfile.read(length).decode(errors="replace"))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


class V6Server(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def reset_foreign():
    ForeignHandler.requests = []
    ForeignHandler.reports = []


def set_ipv6_loopback(on):
    # Inside the test's own network namespace: nothing outside it changes.
    with open("/proc/sys/net/ipv6/conf/lo/disable_ipv6", "w") as f:
        f.write("0" if on else "1")


def check_nothing_leaked(result, channel):
    check(result["frames"] == 0, f"a frame is still in the page: {result}")
    check("FOREIGN" not in result["pageText"], "the other program's page is shown")
    told = [json.loads(r) for r in ForeignHandler.reports if r.startswith("{")]
    kinds = sorted({t.get("type") for t in told if isinstance(t, dict)})
    check(set(kinds) <= {"prove"}, f"the other program was told more than to prove itself: {told}")
    leaked = [r for r in ForeignHandler.requests + ForeignHandler.reports if channel["login"] in r]
    check(leaked == [], f"the other program learnt the channel: {leaked}")


@app_test()
def test_player_port_taken(launcher):
    """Held before the program starts, on IPv4 and IPv6: no tile frames the port."""
    reset_foreign()
    servers = [serve(http.server.ThreadingHTTPServer(("127.0.0.1", HOST_PORT), ForeignHandler))]
    try:
        servers.append(serve(V6Server(("::1", HOST_PORT), ForeignHandler)))
    except OSError:
        pass  # no IPv6 loopback here
    try:
        with Simulator(launcher.workdir, "--auto-approve", "1") as sim:
            channel = live_channels(sim.world(), 1)[0]
            params = {"channel": page_channel(channel), "expected": PORT_TAKEN}
            with launcher.start("player-port-taken", os.path.join(PAGE, "player_host.js"), params) as program:
                result = program.eval_result(timeout=150)
                keep_screenshot("player-port-taken")
                stderr = program.stderr()
    finally:
        for server in servers:
            server.shutdown()
    check(result["tileText"] == PORT_TAKEN, f"the tile says {result['tileText']!r}")
    check("Unable to spawn the player host's server" in stderr, "no log line for the failed listen")
    check(ForeignHandler.requests == [], f"the other program was asked: {ForeignHandler.requests}")
    check_nothing_leaked(result, channel)


@app_test()
def test_player_port_foreign_later(launcher):
    """Another program that comes to the port after the start. On [::1], which our
    server did not hold (the machine had no IPv6 loopback at start) and where the web
    view goes first: a tile opened then frames nothing. Then on 127.0.0.1 too, once our
    server has lost its socket: a playing tile whose frame loads again is refused at
    the handshake. Neither is shown or told what the user watches."""
    reset_foreign()
    set_ipv6_loopback(False)
    servers = []
    try:
        with Simulator(launcher.workdir, "--auto-approve", "1") as sim:
            channels = live_channels(sim.world(), 2)
            params = {"channels": [page_channel(c) for c in channels], "sim": SIM_URL,
                      "refused": REFUSED, "portTaken": PORT_TAKEN}
            with launcher.start("player-port-later", os.path.join(PAGE, "player_host_later.js"), params) as program:
                wait_for(lambda: marked(sim, "framed"), "the first tile never showed its player", timeout=150,
                         program=program)
                set_ipv6_loopback(True)
                servers.append(serve(wait_for(try_v6_server, "no [::1] for the other program", timeout=20)))
                mark("v6-taken")
                wait_for(lambda: marked(sim, "second-refused"), "the second tile never said why", timeout=60,
                         program=program)
                check(ForeignHandler.requests == [], f"a tile framed [::1]: {ForeignHandler.requests}")
                # Our server loses its listening socket (the kernel closes it), and the
                # other program binds the port; once the web view's connections to our
                # server are gone, the next load reaches the other program.
                subprocess.run(["ss", "-K", "-t", "state", "listening", "sport", "=", f":{HOST_PORT}"],
                               check=True, capture_output=True)
                servers.append(serve(http.server.ThreadingHTTPServer(("127.0.0.1", HOST_PORT), ForeignHandler)))
                wait_for(lambda: not connections_to_port(), "the web view's connections to our server stayed",
                         timeout=30)
                mark("port-stolen")
                result = program.eval_result(timeout=150)
                keep_screenshot("player-port-later")
    finally:
        for server in servers:
            server.shutdown()
        set_ipv6_loopback(True)
    check(result["firstText"] == REFUSED, f"the first tile says {result['firstText']!r}")
    check(result["secondText"] == PORT_TAKEN, f"the second tile says {result['secondText']!r}")
    # Its page's own image aside (the frame loads it unseen, then is removed).
    asked = [p for p in ForeignHandler.requests if p != "/drawn"]
    check(len(asked) == 1 and asked[0].startswith("/?nonce="),
          f"the other program should have seen the first tile's frame load again, alone: {ForeignHandler.requests}")
    for channel in channels:
        check_nothing_leaked(result, channel)


@app_test()
def test_app_port_foreign_later(launcher):
    """Our server holds 127.0.0.1:1420 alone (no IPv6 loopback at start); another
    program then takes [::1]:1420, where the web view would ask first. When the page
    loads again the window shows the port-in-use page, never the other program's."""
    reset_foreign()
    set_ipv6_loopback(False)
    servers = []
    try:
        with Simulator(launcher.workdir, "--auto-approve", "1") as sim:
            with launcher.start("app-port-later", os.path.join(PAGE, "reload_later.js"), {"sim": SIM_URL}) as program:
                wait_for(lambda: marked(sim, "page-ready"), "the app's page never loaded", timeout=60, program=program)
                set_ipv6_loopback(True)
                servers.append(serve(wait_for(lambda: try_v6_server(UI_PORT), "no [::1] for the other program",
                                              timeout=20)))
                mark("v6-taken")
                first = program.eval_result(timeout=60)
                wait_for(lambda: "Unable to keep the server's port" in program.stderr(),
                         "the shell never noticed the other program", timeout=30, program=program)
                keep_screenshot("app-port-later")
                stderr = program.stderr()
    finally:
        for server in servers:
            server.shutdown()
        set_ipv6_loopback(True)
    check(first["href"] == f"http://localhost:{UI_PORT}/" and first["bridge"], f"the first load: {first}")
    check(f"another program holds [::1]:{UI_PORT}" in stderr, "the log line does not name the address")
    check("/drawn" not in ForeignHandler.requests, f"the other program's page was drawn: {ForeignHandler.requests}")


def marked(sim, attempt):
    return any(e["query"].get("attempt") == attempt for e in sim.log("/hostile/report"))


def mark(attempt):
    # The page waits for marks like this in the simulator's log.
    urllib.request.urlopen(f"{SIM_URL}/hostile/report?attempt={attempt}&result=1", timeout=10).close()


def connections_to_port():
    """The established TCP connections to the player host's port, of any program."""
    listed = subprocess.run(["ss", "-H", "-t", "state", "established", "sport", "=", f":{HOST_PORT}"],
                            check=True, capture_output=True, text=True)
    return listed.stdout.strip()


def try_v6_server(port=HOST_PORT):
    # ::1 comes back a moment after IPv6 is switched on.
    try:
        return V6Server(("::1", port), ForeignHandler)
    except OSError:
        return None
