"""What the window shows and where it may go: the app's own page from its own
server, the error page when another program holds the port, and every way out of
the page (the opener command, links, frames, scripted navigations)."""
import http.server
import os
import socket
import threading
import time

from tests.harness.checks import Failure, check, wait_for
from tests.harness.desktop import install_fake_browser, opened_urls
from tests.harness.program import UI_PORT, http_get
from tests.harness.session import app_test
from tests.harness.sim import SIM_URL, hostile_reports, live_channels, page_channel, simulator
from tests.harness.x11 import click_in_window, wait_for_window

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")


@app_test()
def test_serves_page(launcher):
    with launcher.start("serves", os.path.join(PAGE, "window.js")) as program:
        result = program.eval_result()
        check(result["href"] == "http://localhost:1420/", f"page at {result['href']}")
        check(result["bridge"] is True and result["root"], "the app's own page has no bridge or no root")
        check(result["call"].get("ok") is True, f"the bridge did not answer: {result['call']}")
        status, headers, body = http_get("/")
        check(status == 200, f"GET / answered {status}")
        check(headers.get("Content-Type") == "text/html", f"Content-Type {headers.get('Content-Type')}")
        check(headers.get("Cache-Control") == "no-cache", "no Cache-Control: no-cache")
        check("Content-Encoding" not in headers, "body was sent compressed")
        check(b'<div id="root"></div>' in body, "GET / is not the entry page")
        status, _, deep = http_get("/some/deep/link")
        check(status == 200 and deep == body, "a deep link does not give the entry page")


class RecordingHandler(http.server.BaseHTTPRequestHandler):
    """Another program's web server: records each path asked for."""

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


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


@app_test()
def test_port_taken(launcher):
    RecordingHandler.requests = []
    servers = [serve(http.server.ThreadingHTTPServer(("127.0.0.1", UI_PORT), RecordingHandler))]
    try:
        servers.append(serve(DualStackServer(("::1", UI_PORT), RecordingHandler)))
    except OSError:
        pass  # no IPv6 loopback here
    try:
        with launcher.start("taken", os.path.join(PAGE, "window.js")) as program:
            result = program.eval_result()
            check("1420" in result["text"], f"the error page does not name the port: {result['text']}")
            check("ANOTHER PROGRAM" not in result["text"], "the window shows the other program's page")
            check(result["href"] == "about:blank", f"the window went to {result['href']}")
            check(result["bridge"] is False, "the local error page has a bridge")
            check("timeout" in result["call"], "the error page got a bridge answer")
            check(RecordingHandler.requests == [], f"the other program was asked: {RecordingHandler.requests}")
            check("Unable to spawn server" in program.stderr(), "no log line for the failed listen")
    finally:
        for server in servers:
            server.shutdown()


@app_test()
def test_navigation(launcher):
    log = install_fake_browser(launcher.workdir)
    RecordingHandler.requests = []
    other = serve(http.server.ThreadingHTTPServer(("127.0.0.1", 0), RecordingHandler))
    foreign = f"http://127.0.0.1:{other.server_address[1]}"
    try:
        with simulator(launcher) as sim:
            sim.control("POST", "/control/settings", {"hostilePlayer": True})
            channel = live_channels(sim.world(), 1)[0]
            params = {"foreign": foreign, "sim": SIM_URL, "channel": page_channel(channel)}
            with launcher.start("navigation", os.path.join(PAGE, "navigation.js"), params) as program:
                # The player's script has made its attempts (the link is laid last but
                # one) and the page has said where its frame is.
                try:
                    reports = wait_for(lambda: hostile_reports(sim, "top-location", "click-at"),
                                       "the player never ran, or the page never placed it", timeout=150,
                                       program=program)
                except Failure as failure:
                    raise Failure(f"{failure}: {hostile_reports(sim)}; page: {program.poll_result()}")
                time.sleep(1.5)  # the link's layout; nothing to ask about
                window = wait_for_window(program)[0]
                x, y, width = (int(v) for v in reports["click-at"][-1].split(","))
                click_in_window(window, x, y)  # the link over the player's host frame
                check(any(u.endswith("/hostile/clicked") for u in opened_urls(log, 4)),
                      f"the frame's link at {x},{y} did not reach the system browser: "
                      f"{opened_urls(log, 4, timeout=0)}")
                # Hand-overs of refused top-level navigations are at most one a second.
                time.sleep(1.2)
                click_in_window(window, width - 150, 90)  # the top document's link to another server
                check(f"{foreign}/top-level" in opened_urls(log, 5),
                      "the clicked top-level link did not reach the system browser")
                time.sleep(1.2)
                click_in_window(window, width - 150, 270)  # the top document's link to an unknown host
                result = program.eval_result()
                visited = [entry["path"] for entry in sim.log("/hostile/")]
    finally:
        other.shutdown()
    check(result["opened"].get("ok") is True, f"open_url https: {result['opened']}")
    check(result["file"].get("ok") is False, f"open_url file: was allowed: {result['file']}")
    check(result["href"] == "http://localhost:1420/", f"the main frame left the app: {result['href']}")
    check("/scripted" in RecordingHandler.requests, "the script's navigation was never tried")
    check("/top-level" in RecordingHandler.requests, "the clicked link was never tried")
    # The sign-in hands over its page for the code too; the rest are the ways out.
    urls = [u for u in opened_urls(log, 6) if "/activate?" not in u]
    for url in ("https://example.com/opened", "https://example.com/clicked",
                f"{SIM_URL}/hostile/clicked", f"{foreign}/top-level", "http://unknown-host.invalid/"):
        check(url in urls, f"{url} was not handed to the system browser: {urls}")
    # The player script's own window.open, mailto link and top-frame navigation, and
    # the page script's navigations (all without a click) are not among them.
    check(len(urls) == 5, f"unexpected URLs opened: {urls}")
    for path in ("/hostile/clicked", "/hostile/popup", "/hostile/top"):
        check(path not in visited, f"{path} was loaded in a window of ours: {visited}")
