"""Traffic sampling benchmark: the real program (test build) without nettop, signed
in against the simulator, nine streams on the wall, each player downloading video.

Measures the CPU time the sampling worker (the thread named "traffic") spends per
poll, read from /proc/<pid>/task/<tid>/schedstat at marks the page sets, and the
round trip of one command call as the page sees it. Follows the indicator through
loading, nine streams and an emptied wall, and can take screenshots of the tooltip.

Run through bench/traffic/run.sh (a virtual display, a private D-Bus session and a
private network namespace). Nothing here asserts a time: it measures and reports.
"""
import argparse
import datetime
import http.server
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from tests.harness.checks import Failure
from tests.harness.indicator import parse_amount
from tests.harness.program import REPO_ROOT, Program, without_nettop
from tests.harness.proc import socket_counts, thread_cpu_ns
from tests.harness.sim import Simulator, live_channels, page_channel
from tests.harness.display import screenshot
from tests.harness.x11 import move_mouse, windows_named

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.js")
STREAMS = 9
# About what a 720p stream needs.
STREAM_RATE = 256 * 1024
CHAT_RATE = 2
IDLE_SECONDS = 20
BATCH_CALLS = 300
# The sampling worker's thread name.
TRAFFIC_THREAD = "traffic"


class CpuWatch:
    """Reads the worker's CPU time every few milliseconds, so that each poll shows
    as one burst: the worker sleeps between polls."""

    INTERVAL_S = 0.005
    # Quiet for this long ends a burst.
    GAP_S = 0.3

    def __init__(self):
        self.pid = None
        self.samples = []  # (wall-clock ms, cpu ns)
        self.running = True
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while self.running:
            if self.pid:
                self.samples.append((time.time() * 1000, thread_cpu_ns(self.pid, TRAFFIC_THREAD)))
            time.sleep(self.INTERVAL_S)

    def bursts(self, start_ms, end_ms):
        """CPU milliseconds of each burst between two wall-clock times."""
        window = [(t, c) for t, c in self.samples if start_ms <= t <= end_ms]
        bursts = []
        current = 0
        last_change = None
        for (t0, c0), (t1, c1) in zip(window, window[1:]):
            if c1 > c0:
                if last_change is not None and t1 - last_change > self.GAP_S * 1000 and current:
                    bursts.append(current / 1e6)
                    current = 0
                current += c1 - c0
                last_change = t1
        if current:
            bursts.append(current / 1e6)
        return bursts


class Marks:
    def __init__(self, shots_dir):
        self.pid = None
        self.readings = {}
        self.shots_dir = shots_dir
        self.shots = []
        marks = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802 (the standard library's naming)
                query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
                name = query["name"][0]
                marks.readings[name] = {"t": time.time() * 1000, "cpu": thread_cpu_ns(marks.pid, TRAFFIC_THREAD),
                                        "sockets": socket_counts(marks.pid)}
                if name.startswith("hover") and marks.shots_dir:
                    marks.hover_and_shoot(name, int(query["x"][0]), int(query["y"][0]))
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def hover_and_shoot(self, name, x, y):
        window = windows_named("Panelora")[0]
        # Away first, so the tooltip is shown anew with the current title.
        move_mouse(window, 700, 600)
        time.sleep(0.5)
        move_mouse(window, x, y)
        # The tooltip goes when the title changes under it (every poll), so take a few.
        for shot in range(3):
            time.sleep(0.8)
            path = os.path.join(self.shots_dir, f"{name}-{shot + 1}.png")
            if screenshot(path):
                self.shots.append(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--sampler-bench", required=True, help="the panelora_traffic_bench binary")
    parser.add_argument("--shots", help="folder for screenshots of the tooltip")
    parser.add_argument("--write", action="store_true", help="add the figures to ARCHIVE.md")
    args = parser.parse_args()

    workdir = tempfile.mkdtemp(prefix="panelora-bench-", dir=os.environ["PANELORA_SESSION_DIR"])
    load = os.getloadavg()
    # The readings side by side, in a process holding the connections of nine streams.
    readings = subprocess.run([args.sampler_bench, "500"], capture_output=True, text=True,
                              check=True).stdout
    sim = Simulator(workdir, "--auto-approve", "1", "--stream-rate", STREAM_RATE, "--chat-rate", CHAT_RATE)
    channels = [page_channel(c) for c in live_channels(sim.world(), STREAMS)]
    marks = Marks(args.shots)
    watch = CpuWatch()
    params = {"channels": channels, "marks": marks.url, "idleMs": IDLE_SECONDS * 1000, "batch": BATCH_CALLS}
    program = Program(args.program, workdir, "bench", script=PAGE, params=params, env=without_nettop())
    marks.pid = program.pid
    watch.pid = program.pid
    try:
        result = program.eval_result(timeout=600)
    except Failure as failure:
        raise Failure(f"{failure}\nmarks reached: {', '.join(marks.readings) or 'none'}")
    finally:
        program.stop()
        sim.stop()
        marks.server.shutdown()
        watch.running = False

    r = marks.readings
    idle_ms = r["idle-end"]["t"] - r["nine-streams"]["t"]
    idle_polls = idle_ms / 2000
    idle_cpu_ms = (r["idle-end"]["cpu"] - r["nine-streams"]["cpu"]) / 1e6
    bursts = sorted(watch.bursts(r["nine-streams"]["t"], r["idle-end"]["t"]))
    batch_ms = r["batch-end"]["t"] - r["batch-start"]["t"]
    # The page's own polls go on during the batch.
    batch_polls = BATCH_CALLS + batch_ms / 2000
    batch_cpu_ms = (r["batch-end"]["cpu"] - r["batch-start"]["cpu"]) / 1e6
    trips = sorted(result["trips"])
    rates = [s["rate"] for s in result["seen"]]
    during = [s["rate"] for s in result["seen"] if s["t"] < result["removed"]]
    figures = {
        "load": load,
        "readings": readings,
        "sockets": r["batch-start"]["sockets"],
        "rows": result["rows"],
        "idle": (idle_cpu_ms, idle_polls),
        "bursts": bursts,
        "batch": (batch_cpu_ms, batch_polls),
        "trip_p50": statistics.median(trips),
        "trip_p95": trips[int(len(trips) * 0.95)],
        "streaming": result["streaming"],
        "empty": result["empty"],
        "rates": rates,
        "peak": max(during, key=lambda text: parse_amount(text, "/s") if "/s" in text else 0),
    }
    report = render(figures)
    print(report)
    start = r["signed-in"]["t"]
    print("indicator (seconds after sign-in: rate):",
          ", ".join(f"{(x['t'] - start) / 1000:.0f}: {x['rate']}" for x in result["seen"]))
    print("marks:", ", ".join(f"{name} {(m['t'] - start) / 1000:.0f} s" for name, m in r.items()))
    print("bursts:", ", ".join(f"{b:.2f}" for b in bursts))
    for shot in marks.shots:
        print(f"screenshot: {shot}")
    if args.write:
        with open(os.path.join(REPO_ROOT, "bench", "traffic", "ARCHIVE.md"), "a") as f:
            f.write("\n" + report)


def render(f):
    cpu_idle, polls_idle = f["idle"]
    cpu_batch, polls_batch = f["batch"]
    sockets = ", ".join(f"{name} {count}" for name, count in f["sockets"].items())
    rows = ", ".join(f"{row['process_name']} in {row['bytes_in']} out {row['bytes_out']}" for row in f["rows"])
    return "\n".join([
        f"## {datetime.date.today().isoformat()}: nine streams at {STREAM_RATE // 1024} KiB/s each, chat {CHAT_RATE}/s",
        "",
        f"Load average at the start: {f['load'][0]:.1f} (two cores, shared).",
        "",
        "| Measure | Value |",
        "|---|---|",
        f"| CPU per poll, back-to-back calls | {cpu_batch / polls_batch:.2f} ms ({cpu_batch:.0f} ms over {polls_batch:.0f} polls) |",
        f"| CPU per poll, the page's own polls every 2 s: median / largest of {len(f['bursts'])} | "
        f"{statistics.median(f['bursts']):.2f} ms / {max(f['bursts']):.2f} ms (all: {cpu_idle:.1f} ms over {polls_idle:.0f} s / 2 s) |",
        f"| Round trip of one call from the page, p50 / p95 | {f['trip_p50']:.1f} ms / {f['trip_p95']:.1f} ms |",
        f"| Socket descriptors sampled | {sockets} |",
        f"| Indicator with nine streams | {f['streaming']['rate']}, tooltip {f['streaming']['total']} (largest shown before the wall emptied: {f['peak']}) |",
        f"| Indicator with the wall emptied | {f['empty']['rate']}, tooltip {f['empty']['total']} |",
        "",
        f"Rows: {rows}.",
        "",
        "The readings of the kernel's counters, side by side (`panelora_traffic_bench`):",
        "",
        f["readings"].strip(),
        "",
    ])


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        sys.exit(f"benchmark: {failure}")
