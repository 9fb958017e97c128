"""A long evening with the wall, compressed: the real program against the simulator.

Nine chats run at a steady rate while the service does what it does over hours:
access tokens that live a minute, keepalives every 10 s, a session_reconnect every
few minutes, an abrupt drop, a revoked access token, a burst of 5xx and 429
answers, and a few minutes with the window minimised (under a window manager) while
the chats run much faster. At the end it checks that:

- every chat message the service delivered while a socket was up was drawn, and
  never as two rows at once; while the window was minimised, received by the page
  instead, and the newest of each chat drawn within a few seconds of the return;
- every token refresh succeeded and the user stayed signed in;
- the page's JavaScript heap (what JavaScriptCore logs as left after each collection,
  JSC_logGC, with every collection a full one) and the web process's memory are flat
  after warm-up;
- no error is left on screen once the service is healthy again.

It runs inside scripts/with-session.sh --private-net (tests/soak/run.sh does that),
so ports 1420 and 17420 and the display are its own.

Usage, from the repository's root and inside that session:
    python3 -m tests.soak.run_soak --program PATH [--minutes 20] [--scale 1] [--out DIR]
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import threading
import time

from tests.harness.checks import Failure, check, wait_for
from tests.harness.desktop import install_fake_browser
from tests.harness.program import REPO_ROOT, Program
from tests.harness.proc import uss_kb, web_processes
from tests.harness.sim import SIM_URL, Simulator, live_channels, page_channel
from tests.harness.x11 import minimise, restore, wait_for_window, window_manager

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.js")
# How often the runner collects the page's reports from the simulator's mailbox.
COLLECT_EVERY_S = 0.25
CHANNELS = 9
MESSAGES_PER_SECOND = 2  # per channel
WARM_UP_MIN = 5  # feeds hold their newest 500 messages: full after about 4 minutes
SAMPLE_EVERY_S = 15
# After warm-up, a figure counts as flat when its last third stays within this much
# of its first third.
FLAT_LIMIT = 0.20

# Minutes after all nine chats are subscribed. The burst comes well after the drop,
# so no subscription request is under way when Helix fails.
RECONNECT_AT = [2.5, 6.5, 10.5, 14.5]
DROP_AT = 4.5
REVOKE_AT = 8.5
BURST_AT = 12.0
# Minimised from here for HIDDEN_MINUTES, with every chat also at HIDDEN_RATE generated
# (untracked) messages a second: a hidden page draws nothing, and must hold its size.
HIDDEN_AT = 16.0
HIDDEN_MINUTES = 3.0
HIDDEN_RATE = 30
# Messages sent this soon before the window went may never have been drawn.
HIDE_MARGIN_S = 5
# The newest message of every chat is drawn this soon after the window returns.
RETURN_LIMIT_S = 8

class Collector:
    """Gathers the page's reports (the simulator's mailbox "seen") and tells the page
    the run's phase (mailbox "phase")."""

    lock = threading.Lock()
    first_seen = {}  # (login, id) -> time first seen on screen by a once-a-second look
    redraws = 0  # a row that left the screen and came back
    inserted = {}  # (login, id) -> times a row for it entered a chat list
    inserted_at = {}  # (login, id) -> when the runner first heard of a row for it entering a list
    received = {}  # (login, id) -> times a socket handler got it
    doubled = []
    states = []  # (time, state)

    def __init__(self, sim):
        self.sim = sim
        self.next = 0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)

    def set_phase(self, phase):
        self.sim.control("POST", "/control/mailbox/phase", {"value": phase})

    def start(self):
        self.set_phase("setup")
        self.thread.start()

    def stop(self):
        """Stops collecting, after one last read of what the page sent."""
        if not self.thread.is_alive():
            return
        self.stopped.set()
        self.thread.join(timeout=10)
        try:
            self.collect()
        except (Failure, OSError, ValueError):
            pass

    def _run(self):
        while not self.stopped.wait(COLLECT_EVERY_S):
            try:
                self.collect()
            except (Failure, OSError, ValueError):
                pass  # the simulator busy or going: the next round reads from the same place

    def collect(self):
        answer = self.sim.control("GET", f"/control/mailbox/seen?from={self.next}")
        now = time.monotonic()
        notes = answer.get("notes", []) if isinstance(answer, dict) else []
        for report in notes:
            if isinstance(report, dict):
                Collector.record(report, now)
        self.next += len(notes)

    @staticmethod
    def record(report, now):
        with Collector.lock:
            for login, message_id in report.get("fresh", []):
                key = (login, message_id)
                if key in Collector.first_seen:
                    Collector.redraws += 1
                else:
                    Collector.first_seen[key] = now
            Collector.doubled.extend(report.get("doubled", []))
            for login, message_id in report.get("inserted", []):
                Collector.inserted[(login, message_id)] = Collector.inserted.get((login, message_id), 0) + 1
                Collector.inserted_at.setdefault((login, message_id), now)
            for login, message_id in report.get("received", []):
                Collector.received[(login, message_id)] = Collector.received.get((login, message_id), 0) + 1
            Collector.states.append((now, report.get("state", {})))


# The last line of a collection: "[GC<heap>: ... => 8261kb, p=..ms (..), cycle ..ms END]".
GC_END = re.compile(r"\[GC<(0x[0-9a-f]+)>: .*=> (\d+)kb, p=[\d.]+ms .*END\]")


class GcReader:
    """Follows JavaScriptCore's collection log in the program's standard error.

    Every JavaScript heap of the web processes logs there (the page's, the players'
    frames, workers), each under its own address; the page's is the one that holds
    the most."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.samples = {}  # heap -> [(time, heap kB after a collection)]

    def poll(self, now):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            chunk = f.read()
        # A line still being written is read again next time.
        cut = chunk.rfind(b"\n") + 1
        self.offset += cut
        for match in GC_END.finditer(chunk[:cut].decode("utf-8", errors="replace")):
            self.samples.setdefault(match.group(1), []).append((now, int(match.group(2))))

    def page_heap(self):
        if not self.samples:
            return []
        return max(self.samples.values(), key=lambda series: max(kb for _, kb in series))


def per_minute_floor(samples, t0, minutes):
    """The lowest value of each whole minute: after a collection, what is still alive."""
    floors = []
    for minute in range(minutes):
        values = [v for t, v in samples if t0 + minute * 60 <= t < t0 + (minute + 1) * 60]
        floors.append(min(values) if values else None)
    return floors


def flatness(series, warm_up):
    after = [v for v in series[warm_up:] if v is not None]
    if len(after) < 3:
        return None, None, None
    third = max(1, len(after) // 3)
    start, end = statistics.mean(after[:third]), statistics.mean(after[-third:])
    return start, end, (end - start) / start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--minutes", type=int, default=20)
    parser.add_argument("--out", default=os.path.join(REPO_ROOT, "build", "soak"))
    # Moves every event, and the end of warm-up, by this factor: a short trial run of
    # the harness itself, not a soak.
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if args.minutes < 15:
        print("warning: a soak shorter than 15 minutes proves little", file=sys.stderr)

    # A window manager, so that the window can be minimised as a user does.
    wm = window_manager()
    wm.__enter__()
    sim = Simulator(args.out, "--auto-approve", "1")
    collector = Collector(sim)
    program = None
    hidden = []  # (from, to) with the window minimised
    newest_at_return = []  # (login, message id) sent last before each return
    try:
        sim.control("POST", "/control/settings", {"accessTokenExpiresIn": 60, "keepaliveSeconds": 10,
                                                  "deviceCodeInterval": 1})
        sim.control("POST", "/control/chat/rate", {"perSecond": 0})
        channels = live_channels(sim.world(), CHANNELS)
        collector.start()
        params = {"channels": [page_channel(c) for c in channels], "sim": SIM_URL}

        # Sign-in opens the verification page in the system browser; here a stand-in
        # only records it.
        install_fake_browser(args.out)
        env = os.environ.copy()
        env["JSC_logGC"] = "1"
        # Every collection a full one: the size after it is what is still alive. With
        # generations, old space is only swept now and then, and its size says little.
        env["JSC_useGenerationalGC"] = "0"
        # A chat list pauses under a resting pointer, and Xvfb's starts at the screen's
        # centre: it goes to the top-left corner, over the header, so every list follows.
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=False)
        program = Program(args.program, args.out, "soak", script=PAGE, params=params, env=env)
        gc = GcReader(program.err_path)
        window = wait_for_window(program, timeout=120)[0]

        # Ready once every channel's messages reach a subscription.
        waiting = {c["login"] for c in channels}
        warm_up_ids = set()

        def all_subscribed():
            # A page script that failed on the way (the sign-in, a channel) says so at once.
            check(program.poll_result() is None, "the page script ended before the soak began")
            for login in sorted(waiting):
                answer = sim.control("POST", "/control/chat/send", {"login": login, "text": "warming up"})
                warm_up_ids.add((login, answer["message_id"]))
                if answer["delivered"] > 0:
                    waiting.discard(login)
            return not waiting

        wait_for(all_subscribed, lambda: f"chats never subscribed: {sorted(waiting)}", timeout=240, interval=1,
                 program=program)
        collector.set_phase("running")

        t0 = time.monotonic()
        end = t0 + args.minutes * 60
        sent = []  # (time, login, message id, delivered)
        events = []
        schedule = [(m, "reconnect") for m in RECONNECT_AT] + [(DROP_AT, "drop"), (REVOKE_AT, "revoke"),
                                                                (BURST_AT, "burst"), (HIDDEN_AT, "hide"),
                                                                (HIDDEN_AT + HIDDEN_MINUTES, "show")]
        pending = sorted((m * args.scale, kind) for m, kind in schedule)
        memory = []  # (time, web process kB, program kB)
        next_sample = t0
        serial = 0
        next_tick = t0
        while time.monotonic() < end:
            program.check_running()
            now = time.monotonic()
            while pending and now >= t0 + pending[0][0] * 60:
                _, kind = pending.pop(0)
                if kind == "reconnect":
                    sim.control("POST", "/control/eventsub/reconnect", {})
                elif kind == "drop":
                    sim.control("POST", "/control/eventsub/drop", {})
                elif kind == "revoke":
                    sim.control("POST", "/control/tokens/revoke", {})
                elif kind == "hide":
                    sim.control("POST", "/control/chat/rate", {"perSecond": HIDDEN_RATE})
                    minimise(window)
                    hidden.append((now, None))
                elif kind == "show":
                    sim.control("POST", "/control/chat/rate", {"perSecond": 0})
                    last = {}
                    for _, login, mid, n in sent:
                        if n > 0:
                            last[login] = mid
                    newest_at_return.extend(last.items())
                    restore(window)
                    hidden[-1] = (hidden[-1][0], time.monotonic())
                else:
                    sim.control("POST", "/control/fail", {"method": "*", "path": "/helix/*", "status": 503, "count": 15})
                    sim.control("POST", "/control/fail", {"method": "*", "path": "/helix/*", "status": 429, "count": 15})
                    sim.control("POST", "/control/fail", {"method": "POST", "path": "/oauth2/token", "status": 429,
                                                          "count": 1})
                events.append((round((now - t0) / 60, 2), kind))
            if now >= next_sample:
                web = sum(filter(None, (uss_kb(p) for p in web_processes(program.pid))))
                memory.append((now, web, uss_kb(program.pid)))
                gc.poll(now)
                next_sample += SAMPLE_EVERY_S
            for _ in range(MESSAGES_PER_SECOND):
                for channel in channels:
                    serial += 1
                    answer = sim.control("POST", "/control/chat/send", {"login": channel["login"],
                                                                        "text": f"soak {serial}"})
                    sent.append((time.monotonic(), channel["login"], answer["message_id"], answer["delivered"]))
            next_tick += 1
            time.sleep(max(0.0, next_tick - time.monotonic()))

        # Give the last messages time to be drawn, then let the page stop.
        time.sleep(5)
        gc.poll(time.monotonic())
        collector.set_phase("finished")
        final = program.eval_result(timeout=120)
        stdout = program.stdout()
    finally:
        if program is not None:
            program.stop()
        collector.stop()
        sim.stop()
        wm.__exit__(None, None, None)

    # ---- what happened ----------------------------------------------------
    delivered = [(t, login, mid) for t, login, mid, n in sent if n > 0]
    drawn = set(Collector.first_seen) | set(Collector.inserted)
    # A hidden page draws nothing; what came meanwhile must reach it, and what it holds
    # when shown (each feed's newest 500) is drawn as the reader scrolls, not all at once.
    spans = [(start - HIDE_MARGIN_S, end if end is not None else float("inf")) for start, end in hidden]
    while_hidden = [(t, login, mid) for t, login, mid in delivered if any(a <= t <= b for a, b in spans)]
    hidden_keys = {(login, mid) for _, login, mid in while_hidden}
    not_received_hidden = [(round((t - t0) / 60, 2), login, mid) for t, login, mid in while_hidden
                           if (login, mid) not in Collector.received]
    returned_at = hidden[-1][1] if hidden and hidden[-1][1] is not None else None
    return_s = {}
    for key in newest_at_return:
        seen = [t for t in (Collector.first_seen.get(key), Collector.inserted_at.get(key)) if t is not None]
        return_s[key[0]] = round(min(seen) - returned_at, 1) if seen and returned_at is not None else None
    missing = [(round((t - t0) / 60, 2), login, mid) for t, login, mid in delivered
               if (login, mid) not in drawn and (login, mid) not in hidden_keys]
    # Where the missing ones were lost: before the page's socket handler, or after it.
    not_received = [m for m in missing if (m[1], m[2]) not in Collector.received]
    received_not_drawn = [m for m in missing if (m[1], m[2]) in Collector.received]
    by_minute = {}
    for minute, _, _ in missing:
        by_minute[int(minute)] = by_minute.get(int(minute), 0) + 1
    received_twice = sum(1 for n in Collector.received.values() if n > 1)
    # Frames and report gaps of a page on view: hidden, it draws none and its timers slow.
    on_view = [s for t, s in Collector.states if not any(a <= t <= b + RETURN_LIMIT_S for a, b in spans)]
    fps = [s.get("fps") for s in on_view if s.get("fps") is not None]
    gaps = [s.get("gapMs") for s in on_view if s.get("gapMs") is not None]
    lost_while_down = sum(1 for *_, n in sent if n == 0)
    sent_ids = {(login, mid) for _, login, mid, _ in sent} | warm_up_ids
    # The chat generated while hidden is the service's too: it came over the socket.
    strangers = [key for key in drawn if key not in sent_ids and key not in Collector.received]
    # The web view's console lines reach the program's output streams.
    lines = stdout.splitlines() + [line for line in program.stderr().splitlines() if "CONSOLE" in line]
    refreshed = sum("Token refreshed successfully" in line for line in lines)
    refresh_failures = [line for line in lines if any(text in line for text in (
        "Failed to refresh token", "Token refresh error:", "Sign-in expired", "Auth error:"))]
    heap = per_minute_floor(gc.page_heap(), t0, args.minutes)
    web = per_minute_floor([(t, w) for t, w, _ in memory], t0, args.minutes)
    shell = per_minute_floor([(t, s or 0) for t, _, s in memory], t0, args.minutes)
    warm_up = round(WARM_UP_MIN * args.scale)
    # Flat up to the minimised minutes. Those fill every feed's window with the
    # generated chat, whose lines (emotes, badges, replies) are larger than the tracked
    # ones: the JS heap then stands some megabytes higher, as a plateau. What a hidden
    # page must not do is grow: the web process while minimised and just after the
    # return stays within FLAT_LIMIT of the minute before, and the JS heap's last
    # minimised minute within it of the first full one.
    hidden_from = int(HIDDEN_AT * args.scale)
    hidden_to = int((HIDDEN_AT + HIDDEN_MINUTES) * args.scale)
    heap_flat = flatness(heap[:hidden_from], warm_up)
    web_flat = flatness(web[:hidden_from], warm_up)
    before_hidden = web[hidden_from - 1] if 0 < hidden_from <= len(web) else None
    web_hidden = [v for v in web[hidden_from:hidden_to + 1] if v is not None]
    web_hidden_growth = (max(web_hidden) - before_hidden) / before_hidden if before_hidden and web_hidden else None
    heap_hidden = [v for v in heap[hidden_from + 1:hidden_to] if v is not None]
    heap_hidden_growth = (heap_hidden[-1] - heap_hidden[0]) / heap_hidden[0] if len(heap_hidden) >= 2 else None
    last_state = final["final"]
    # Errors shown at any time from two minutes after the burst: for the report.
    healthy_from = t0 + (BURST_AT + 2) * args.scale * 60
    errors_after = sorted({a for t, s in Collector.states if t >= healthy_from for a in s.get("alerts", [])})

    report = {
        "minutes": args.minutes,
        "events": events,
        "messages": {"sent": len(sent), "delivered": len(delivered), "not_delivered_socket_down": lost_while_down,
                     "drawn": len(drawn), "missing": len(missing), "missing_by_minute": by_minute,
                     "missing_not_received_by_page": len(not_received),
                     "missing_received_but_not_drawn": len(received_not_drawn), "missing_sample": missing[:10],
                     "received_twice": received_twice,
                     "doubled": Collector.doubled[:10], "redrawn_after_leaving": Collector.redraws,
                     "never_sent": strangers[:10]},
        "hidden": {"minutes": [[round((a - t0) / 60, 2), round((b - t0) / 60, 2) if b is not None else None]
                               for a, b in hidden],
                   "delivered_while_hidden": len(while_hidden),
                   "not_received_while_hidden": len(not_received_hidden),
                   "not_received_sample": not_received_hidden[:10],
                   "newest_drawn_after_return_s": return_s},
        "refreshes": {"succeeded": refreshed, "failures": refresh_failures[:10]},
        "js_heap_kb_per_minute": heap,
        "web_process_uss_kb_per_minute": web,
        "shell_uss_kb_per_minute": shell,
        "js_heap_flat": heap_flat,
        "web_process_flat": web_flat,
        "web_process_growth_while_hidden": web_hidden_growth,
        "js_heap_growth_while_hidden": heap_hidden_growth,
        "page_frames_per_second": {"min": min(fps, default=None), "median": statistics.median(fps) if fps else None},
        "page_report_gap_ms_max": max(gaps, default=None),
        "dom_nodes_last": last_state.get("nodes"),
        "chat_rows_last": last_state.get("rows"),
        "final_screen": last_state,
        "errors_on_screen_after_burst": errors_after,
    }
    with open(os.path.join(args.out, "report.json"), "w") as f:
        json.dump(report, f, indent=2)
    with open(os.path.join(args.out, "missing.json"), "w") as f:
        json.dump(missing, f)
    print(json.dumps(report, indent=2))

    failures = []
    if missing:
        failures.append(f"{len(missing)} delivered messages were never drawn")
    if Collector.doubled:
        failures.append(f"{len(Collector.doubled)} times a message was drawn twice at once")
    if strangers:
        failures.append("rows for messages that were never sent")
    if not hidden or hidden[-1][1] is None:
        failures.append("the window was never minimised and shown again")
    if not_received_hidden:
        failures.append(f"{len(not_received_hidden)} messages delivered while hidden never reached the page")
    late = {login: s for login, s in return_s.items() if s is None or s > RETURN_LIMIT_S}
    if late or len(return_s) != CHANNELS:
        failures.append(f"newest line not drawn within {RETURN_LIMIT_S} s of the return: {late or return_s}")
    expected_refreshes = args.minutes * 60 // 60
    if refresh_failures or refreshed < expected_refreshes:
        failures.append(f"refreshes: {refreshed} succeeded (expected at least {expected_refreshes}), "
                        f"failures {refresh_failures[:3]}")
    for name, growth in (("web process memory", web_hidden_growth), ("JS heap", heap_hidden_growth)):
        if growth is None:
            failures.append(f"{name} while minimised: too few samples")
        elif growth > FLAT_LIMIT:
            failures.append(f"{name} grew {growth:.0%} while minimised")
    for name, flat in (("JS heap", heap_flat), ("web process memory", web_flat)):
        if flat[2] is None:
            failures.append(f"{name}: too few samples")
        elif flat[2] > FLAT_LIMIT:
            failures.append(f"{name} grew {flat[2]:.0%} after warm-up ({flat[0]:.0f} -> {flat[1]:.0f} kB)")
    if not last_state.get("signedIn") or last_state.get("tiles") != CHANNELS:
        failures.append(f"final screen: {last_state}")
    if last_state.get("alerts") or last_state.get("connecting") or last_state.get("unavailable") \
            or last_state.get("scrolledAway"):
        failures.append(f"errors left on screen: {last_state}")
    if failures:
        print("SOAK FAILED:\n  " + "\n  ".join(failures), file=sys.stderr)
        return 1
    print("SOAK PASSED")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"SOAK FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
