#!/usr/bin/env python3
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
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "app"))
import run_app_test as app  # noqa: E402  (the app tests' program and simulator helpers)

STREAMS = 9
# About what a 720p stream needs.
STREAM_RATE = 256 * 1024
CHAT_RATE = 2
IDLE_SECONDS = 20
BATCH_CALLS = 300

# The page tells the benchmark where it is by fetching /mark from this server; the
# answer comes once the benchmark has taken its reading (and, for "hover", its
# screenshot), so both sides stay in step.
BENCH_JS = """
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
const mark = (name, extra = {}) => fetch(`${MARKS}/mark?` + new URLSearchParams({ name, ...extra }), { mode: "no-cors" });
const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
const indicator = () => document.querySelector('[data-testid="network-indicator"]');
const seen = [];
const watch = setInterval(() => {
  const box = indicator();
  const last = seen[seen.length - 1];
  if (box && (!last || last.rate !== box.textContent || last.total !== box.title)) {
    seen.push({ t: Date.now(), rate: box.textContent, total: box.title });
  }
}, 50);

const login = await until(() => button("Login with Twitch"), 30000);
if (!login) return { error: "no login button" };
login.click();
if (!(await until(() => button("Logout"), 90000))) return { error: "never signed in" };
await mark("signed-in");

const field = document.querySelector('input[aria-label="Search channels"]');
for (const channel of CHANNELS) {
  field.focus();
  field.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, channel.login);
  field.dispatchEvent(new Event("input", { bubbles: true }));
  const row = await until(() => [...document.querySelectorAll('[data-testid="search-dropdown"] button')]
    .find((b) => b.querySelector(`img[alt="${channel.display_name}"]`)), 30000);
  if (!row) return { error: `${channel.login} not found by the search` };
  row.click();
  if (!(await until(() => document.querySelector(`[data-testid="stream-tile"][data-channel="${channel.login}"]`), 30000))) {
    return { error: `no tile for ${channel.login}` };
  }
}
await mark("nine-streams");
await sleep(IDLE_MS);
await mark("idle-end");

// `call` is the app tests' bridge helper: the same events the page's own bridge sends.
await mark("batch-start");
const trips = [];
for (let i = 0; i < BATCH; i++) {
  const start = performance.now();
  const reply = await call("get_all_network_stats");
  trips.push(performance.now() - start);
  if (!reply.ok) return { error: reply.error };
}
await mark("batch-end");
const rows = (await call("get_all_network_stats")).value;

await sleep(4500);
const box = indicator().getBoundingClientRect();
await mark("hover", { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) });
const streaming = { rate: indicator().textContent, total: indicator().title };

for (const remove of [...document.querySelectorAll('[title="Remove stream"]')]) remove.click();
const removed = Date.now();
await until(() => !document.querySelector('[data-testid="stream-tile"]') && indicator().textContent === "0 B/s", 60000);
await sleep(2500);
await mark("hover-empty", { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) });
clearInterval(watch);
return { trips, rows, streaming, removed, seen, empty: { rate: indicator().textContent, total: indicator().title } };
"""


def traffic_thread_cpu_ns(pid):
    """CPU time of the sampling worker so far, in nanoseconds (0 before it exists)."""
    task_dir = f"/proc/{pid}/task"
    try:
        tids = os.listdir(task_dir)
    except OSError:
        return 0  # the program has ended
    for tid in tids:
        try:
            with open(f"{task_dir}/{tid}/comm") as f:
                if f.read().strip() != "traffic":
                    continue
            with open(f"{task_dir}/{tid}/schedstat") as f:
                return int(f.read().split()[0])
        except OSError:
            continue
    return 0


def program_sockets(pid):
    """Socket descriptors (any kind) of the program and its WebKit helpers."""
    counts = {}
    pending = [pid]
    while pending:
        current = pending.pop()
        try:
            for task in os.listdir(f"/proc/{current}/task"):
                with open(f"/proc/{current}/task/{task}/children") as f:
                    pending += [int(c) for c in f.read().split()]
            name = os.path.basename(open(f"/proc/{current}/cmdline").read().split("\0")[0])
            fds = os.listdir(f"/proc/{current}/fd")
        except OSError:
            continue
        if current != pid and not name.startswith("WebKit"):
            continue
        sockets = 0
        for fd in fds:
            try:
                if os.readlink(f"/proc/{current}/fd/{fd}").startswith("socket:"):
                    sockets += 1
            except OSError:
                pass
        counts[f"{name}.{current}"] = sockets
    return counts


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
                self.samples.append((time.time() * 1000, traffic_thread_cpu_ns(self.pid)))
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
                marks.readings[name] = {"t": time.time() * 1000, "cpu": traffic_thread_cpu_ns(marks.pid),
                                        "sockets": program_sockets(marks.pid)}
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
        window = app.windows_named("Panelora")[0]
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  capture_output=True, text=True).stdout
        origin = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        left, top = int(origin.get("X", 0)), int(origin.get("Y", 0))
        # Away first, so the tooltip is shown anew with the current title.
        subprocess.run(["xdotool", "mousemove", str(left + 700), str(top + 600)], check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "mousemove", str(left + x), str(top + y)], check=True)
        # The tooltip goes when the title changes under it (every poll), so take a few.
        for shot in range(3):
            time.sleep(0.8)
            path = os.path.join(self.shots_dir, f"{name}-{shot + 1}.png")
            subprocess.run(["import", "-window", "root", path], check=True)
            self.shots.append(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--sampler-bench", required=True, help="the panelora_traffic_bench binary")
    parser.add_argument("--shots", help="folder for screenshots of the tooltip")
    parser.add_argument("--write", action="store_true", help="add the figures to RESULTS.md")
    args = parser.parse_args()

    workdir = tempfile.mkdtemp(prefix="panelora-bench-", dir=os.environ["PANELORA_SESSION_DIR"])
    load = os.getloadavg()
    # The readings side by side, in a process holding the connections of nine streams.
    readings = subprocess.run([args.sampler_bench, "500"], capture_output=True, text=True,
                              check=True).stdout
    sim = app.Simulator(workdir, "--auto-approve", "1", "--stream-rate", str(STREAM_RATE),
                        "--chat-rate", str(CHAT_RATE))
    channels = [{"login": c["login"], "display_name": c["display_name"]}
                for c in sim.world["channels"] if c["is_live"]][:STREAMS]
    marks = Marks(args.shots)
    watch = CpuWatch()
    script = (f"const CHANNELS = {json.dumps(channels)};\nconst MARKS = {json.dumps(marks.url)};\n"
              f"const IDLE_MS = {IDLE_SECONDS * 1000};\nconst BATCH = {BATCH_CALLS};\n" + BENCH_JS)
    env = os.environ.copy()
    env["PATH"] = os.pathsep.join(p for p in env["PATH"].split(os.pathsep)
                                  if not os.path.exists(os.path.join(p, "nettop")))
    program = app.Program(os.path.abspath(args.program), workdir, "bench", eval_js=script, env=env)
    marks.pid = program.process.pid
    watch.pid = program.process.pid
    try:
        result = program.eval_result(timeout=600)
    finally:
        program.stop()
        sim.stop()
        marks.server.shutdown()
        watch.running = False
    if "error" in result:
        sys.exit(f"benchmark script: {result['error']}")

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
        "peak": max(during, key=lambda text: app.parse_amount(text, "/s") if "/s" in text else 0),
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
        with open(os.path.join(ROOT, "bench", "traffic", "RESULTS.md"), "a") as f:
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
    main()
