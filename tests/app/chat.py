"""Chat in the real web view: badges, the community emote services (7TV through its
two-step answer), mentions and replies, the services switched off for good, a
moderator's deletion, notices and modes, and chat held in step with the picture."""
import json
import os
import re
import statistics
import subprocess
import time

from tests.harness.checks import check, wait_for
from tests.harness.display import SHOTS_VARIABLE, keep_screenshot
from tests.harness.proc import uss_kb, web_processes
from tests.harness.session import app_test
from tests.harness.sim import channel_of, live_channels, page_channel, simulator
from tests.harness.x11 import (is_minimised, minimise, move_mouse, resize_window, restore, wait_for_window,
                               window_manager)

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
# A named channel with a set on each of the three services.
CHANNEL = "emberfalls"


@app_test()
def test_chat_decorations(launcher):
    with simulator(launcher) as sim:
        world = sim.world()
        channel = channel_of(world, CHANNEL)
        _, result = launcher.run("chat", os.path.join(PAGE, "chat_decorations.js"),
                                 {"sim": sim.url, "channel": page_channel(channel)}, timeout=240)
        check(result["drawn"], f"not every emote and badge image loaded: {result['sources']}")
        sources = result["sources"]
        for name, path in [("emberVibe", "/7tv/emote/"), ("ChillFrog", "/7tv/emote/"), ("SpinCat", "/emote/"),
                           ("LurkBear", "/ffz/emote/"), ("GlowUp", "/emoticons/v2/"), ("Moderator", "/badges/v1/")]:
            check(sources[name] and path in sources[name], f"{name} drawn from {sources[name]}")
        # Without a GPU (this session has none) animated emotes are drawn from each
        # service's still image unless the user asks for them to move.
        for name, still in [("emberVibe", "1x_static.webp"), ("SpinCat", "/static/1x.webp"), ("GlowUp", "/static/")]:
            check(sources[name] and still in sources[name], f"{name} drawn from {sources[name]}, not its still image")
        check(result["tooltip"] == "Moderator", f"badge tooltip {result['tooltip']}")
        check(result["overlay"], "the zero-width emote is not drawn over the one before it")
        check(result["mentioned"], "the mention of the signed-in user is not highlighted")
        check((result["replyLine"] or "").startswith(f"Replying to @{world['chatters'][1]['display_name']}: emberVibe"),
              f"reply line: {result['replyLine']}")
        check(result["sections"][-3:] == ["7TV", "BetterTTV", "FrankerFaceZ"], f"picker sections: {result['sections']}")
        check(result["switchedOff"], "switching FrankerFaceZ off left its emote drawn")
        check(json.loads(result["stored"] or "{}").get("services") == {"seventv": True, "bttv": True, "ffz": False},
              f"stored choice: {result['stored']}")

        # Same user folder, new process: the web view kept the page's storage.
        _, choice = launcher.run("chat_again", os.path.join(PAGE, "chat_choice.js"), timeout=120)
        check(choice == {"7TV emotes": True, "BetterTTV emotes": True, "FrankerFaceZ emotes": False},
              f"choice after a restart: {choice}")


# Window sizes the moderation and in-step pictures are taken at, and the reading aids'
# (a pointer on the list at each); a size larger than the session's screen is left out.
SHOT_SIZES = [(800, 600), (1400, 900), (1920, 1080)]
READING_SHOT_SIZES = [(800, 600), (1400, 900)]


@app_test()
def test_chat_moderation(launcher):
    with simulator(launcher) as sim:
        world = sim.world()
        channel = channel_of(world, CHANNEL)
        sim.clear_log()
        with launcher.start("chat_moderation", os.path.join(PAGE, "chat_moderation.js"),
                            {"sim": sim.url, "channel": page_channel(channel)}) as program:
            result = program.eval_result(timeout=240)
            # 7TV's user answer names only the set; the emotes came from the set's own address.
            paths = [entry["path"] for entry in sim.log()]
            user_answer = [p for p in paths if p.endswith(f"/v3/users/twitch/{channel['id']}")]
            set_answer = [p for p in paths if "/v3/emote-sets/" in p and not p.endswith("/global")]
            check(user_answer and set_answer, f"7TV was not asked in two steps: {[p for p in paths if '/v3/' in p]}")
            check(result["drawn"] and "/7tv/emote/" in (result["src"] or ""),
                  f"the channel's 7TV emote was not drawn from 7TV: {result['src']}")
            check("a line a moderator removes" in (result["before"] or ""), f"before deletion: {result['before']}")
            check(result["deleted"], "the deleted message was not marked deleted")
            check("a line a moderator removes" not in (result["after"] or "")
                  and "message deleted" in (result["after"] or ""), f"after deletion: {result['after']}")
            check(result["notices"] == 3, f"notice rows: {result['notices']}")
            check(result["modes"] == "Followers-only chat (followed 10 min) · Slow mode (30s)", f"modes: {result['modes']}")

            if os.environ.get(SHOTS_VARIABLE):
                window = wait_for_window(program)[0]
                for width, height in _shot_sizes(SHOT_SIZES):
                    resize_window(window, width, height, program)
                    keep_screenshot(f"real-chat-moderation-{width}x{height}")


@app_test()
def test_chat_revoked(launcher):
    """Twitch revokes one chat's subscription: it comes back, or says why; the other chat carries on."""
    with simulator(launcher) as sim:
        channels = live_channels(sim.world(), 2)
        with launcher.start("chat_revocation", os.path.join(PAGE, "chat_revocation.js"),
                            {"sim": sim.url, "channels": [page_channel(c) for c in channels]}) as program:
            result = program.eval_result(timeout=240)
            check("Sign in again" in result["notice"], f"the first chat's notice: {result['notice']!r}")
            # The withdrawn authorisation is not asked again: one subscription at the
            # start, one after the mendable revocation, none after the notice.
            check(result["firstPosts"] == 2, f"message subscriptions for the first chat: {result['firstPosts']}")
            check(result["unheardDelivered"] == 0 and not result["unheardShown"],
                  f"a message after the notice reached the first chat: {result}")
            check(result["secondPosts"] == 0, f"the second chat was subscribed again: {result['secondPosts']}")
            check(result["secondNotices"] == 0, f"the second chat shows {result['secondNotices']} notices")
            check("second before" in result["secondText"] and "second after both" in result["secondText"],
                  f"the second chat: {result['secondText']!r}")
            check(result["status"] == [], f"an error is shown: {result['status']}")
            if os.environ.get(SHOTS_VARIABLE):
                window = wait_for_window(program)[0]
                for width, height in _shot_sizes(SHOT_SIZES):
                    resize_window(window, width, height, program)
                    keep_screenshot(f"real-chat-revoked-{width}x{height}")


def _reading_steps(program):
    """The steps the reading script has logged so far, in order."""
    return [line.split("PANELORA-READING ", 1)[1].strip()
            for line in program.stderr().splitlines() + program.stdout().splitlines() if "PANELORA-READING " in line]


def _hover_at(program):
    """Where the chat list's centre was last reported, in the window."""
    places = [s.split(" ", 1)[1] for s in _reading_steps(program) if s.startswith("hover-at ")]
    return tuple(int(v) for v in places[-1].split(",")) if places else None


@app_test()
def test_chat_reading(launcher):
    """Pause on hover with the real pointer in the real web view, and a sender's card."""
    with simulator(launcher) as sim:
        world = sim.world()
        channel = channel_of(world, CHANNEL)
        with launcher.start("chat_reading", os.path.join(PAGE, "chat_reading.js"),
                            {"sim": sim.url, "channel": page_channel(channel)}) as program:
            window = wait_for_window(program)[0]
            wait_for(lambda: _hover_at(program), "the page never said where its chat is", timeout=240, program=program)
            move_mouse(window, *_hover_at(program))
            wait_for(lambda: "paused-ok" in _reading_steps(program), "the list did not pause under the pointer",
                     timeout=90, program=program)
            shots = bool(os.environ.get(SHOTS_VARIABLE))
            if shots:
                for width, height in _shot_sizes(READING_SHOT_SIZES):
                    resize_window(window, width, height, program)
                    # The list moved with the layout: the pointer follows it.
                    move_mouse(window, *_hover_at(program))
                    time.sleep(1)
                    keep_screenshot(f"real-chat-paused-{width}x{height}")
            move_mouse(window, 2, 2)
            sim.control("POST", "/control/chat/send", {"login": channel["login"], "text": "pictures done"})
            wait_for(lambda: "card-open" in _reading_steps(program), "the user card never opened",
                     timeout=120, program=program)
            if shots:
                for width, height in _shot_sizes(READING_SHOT_SIZES):
                    resize_window(window, width, height, program)
                    keep_screenshot(f"real-chat-user-card-{width}x{height}")
            sim.control("POST", "/control/chat/send", {"login": channel["login"], "text": "shots taken"})
            result = program.eval_result(timeout=120)
        guest = world["chatters"][1]
        moved = result["engineMove"]
        check(moved["pulledBack"] >= 50, f"the list was not pulled back from its end: {moved}")
        check(not moved["buttonSeen"] and moved["backAtEnd"], f"the engine's move stopped the list following: {moved}")
        check(result["pausedFirst"], "the pointer on the list did not pause it")
        check(result["counted"] == "Paused · 3 new", f"paused count: {result['counted']}")
        check(result["still"], "the list moved while paused")
        check(result["resumed"] and result["caughtUp"], f"the list did not resume and catch up: {result}")
        check(result["title"] == f"{guest['display_name']}'s card", f"card: {result['title']}")
        check(len(result["items"]) == 2 and result["items"][0].endswith("first from the guest")
              and result["items"][1].endswith("second from the guest"), f"card messages: {result['items']}")
        check(result["heldByCard"], "the open card did not hold the list")
        check(result["mentioned"] and result["cardClosed"], f"Mention: {result}")


def _shot_sizes(sizes):
    """The sizes that fit the session's screen (PANELORA_SCREEN, 1600x1000 by default)."""
    screen = os.environ.get("PANELORA_SCREEN", "1600x1000").split("x")
    return [(w, h) for w, h in sizes if w <= int(screen[0]) and h <= int(screen[1])]


# The latency the simulator's player reports in the in-step test, and how far from the
# picture's moment the held message may appear.
IN_STEP_LATENCY_S = 3
IN_STEP_TOLERANCE_MS = 250


@app_test()
def test_chat_in_step(launcher):
    with simulator(launcher) as sim:
        world = sim.world()
        channel = channel_of(world, CHANNEL)
        with launcher.start("chat_in_step", os.path.join(PAGE, "chat_in_step.js"),
                            {"sim": sim.url, "channel": page_channel(channel),
                             "latencySeconds": IN_STEP_LATENCY_S}) as program:
            result = program.eval_result(timeout=240)
            check(result["header"] == "3.0 s behind", f"tile header: {result['header']}")
            check("In step · 3.0 s behind" in (result["strip"] or ""), f"in-step strip: {result['strip']}")
            # The message was sent between `before` and `after`; the picture reaches it the latency later.
            latency_ms = IN_STEP_LATENCY_S * 1000
            early = result["shown"] - result["before"] - latency_ms
            late = result["shown"] - result["after"] - latency_ms
            print(f"held message shown {result['shown'] - result['before']} ms after the send was asked for, "
                  f"{result['shown'] - result['after']} ms after it was answered", flush=True)
            check(early >= -IN_STEP_TOLERANCE_MS, f"shown {-early} ms before the picture reached it")
            check(late <= IN_STEP_TOLERANCE_MS, f"shown {late} ms after the picture reached it")

            if os.environ.get(SHOTS_VARIABLE):
                window = wait_for_window(program)[0]
                for width, height in _shot_sizes(SHOT_SIZES):
                    resize_window(window, width, height, program)
                    keep_screenshot(f"real-chat-in-step-{width}x{height}")


# How long the paint test watches two chats, and the least number of updates it must see.
PAINT_WATCH_S = 6
PAINT_MIN_UPDATES = 10
# Shared buffers smaller than this are not pictures of the page (WebKit's other messages).
PAINT_LEAST_PX = 4000


def _painted_areas(trace_files):
    """The pixel area of each picture of the page the web processes handed over, read
    from the size of the fresh shared buffer each one is drawn into (4 bytes a pixel)."""
    areas = []
    for path in trace_files:
        with open(path) as f:
            pixels = (int(size) // 4 for size in re.findall(r"ftruncate\(\d+, (\d+)", f.read()))
            areas.extend(area for area in pixels if area >= PAINT_LEAST_PX)
    return areas


@app_test()
def test_chat_paint_area(launcher):
    """Two busy chats on a full wall repaint their two lists, not the wall around them."""
    with simulator(launcher) as sim:
        # No players: only the chats change on screen.
        sim.control("POST", "/control/fail", {"method": "GET", "path": "/js/embed/v1.js", "status": 503, "count": 1000000})
        channels = live_channels(sim.world(), 9)
        with launcher.start("chat_paint", os.path.join(PAGE, "chat_paint.js"),
                            {"sim": sim.url, "channels": [page_channel(c) for c in channels],
                             "seconds": PAINT_WATCH_S + 6}) as program:
            window = wait_for_window(program)[0]
            # A pointer resting on a list holds it: keep it off the chats.
            move_mouse(window, 2, 2)
            wait_for(lambda: "PANELORA-PAINT chatting" in program.stdout() + program.stderr(),
                     "the two chats never got going", timeout=240, program=program)
            busy = _watch_painting(program, launcher.workdir, "busy")
            result = program.eval_result(timeout=120)
        lists = result["lists"]
        scale = result["view"]["scale"]
        # Everything a batch of these two lists changes lies in the box around both.
        around = ((max(r["right"] for r in lists) - min(r["left"] for r in lists))
                  * (max(r["bottom"] for r in lists) - min(r["top"] for r in lists)) * scale * scale)
        window_px = result["view"]["width"] * result["view"]["height"] * scale * scale
        check(result["stillFollowing"], f"the chats stopped following: {result}")
        check(len(busy) >= PAINT_MIN_UPDATES, f"only {len(busy)} pictures of the page in {PAINT_WATCH_S} s: {busy}")
        typical = statistics.median(busy)
        check(typical <= around * 1.1,
              f"a typical update repainted {typical:.0f} px, the two lists span {around:.0f} px "
              f"(the window is {window_px:.0f} px); all: {sorted(busy)}")


def _watch_painting(program, workdir, name):
    """The pictures the program's web processes paint in the next PAINT_WATCH_S seconds."""
    # strace, not a probe of ours: the size of each buffer the engine paints into is
    # the one outside view of what it repainted.
    traces, tracers = [], []
    for pid in web_processes(program.pid):
        path = os.path.join(workdir, f"paint-{name}-{pid}.trace")
        traces.append(path)
        tracers.append(subprocess.Popen(
            ["timeout", str(PAINT_WATCH_S), "strace", "-f", "-e", "trace=ftruncate", "-o", path, "-p", str(pid)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for tracer in tracers:
        tracer.wait()
    return _painted_areas([t for t in traces if os.path.exists(t)])


# Nine chats this busy, minimised this long: what a listener with the window away does.
HIDDEN_CHANNELS = 9
HIDDEN_PER_SECOND = 30
HIDDEN_FOR_S = 150
# The web processes' private memory may grow this much while hidden (the feeds are
# full before the window goes, so a bounded page adds only what churn costs). Read as
# floors, the lowest reading of the first and of the last HIDDEN_FLOOR_S: collections
# move a single reading by 20-40 MiB either way, while what the page keeps shows in
# the floor (a page that kept every line grew about 0.5 MiB a second here).
HIDDEN_GROWTH_LIMIT_MIB = 48
HIDDEN_FLOOR_S = 30
HIDDEN_SAMPLE_S = 5
# Every chat shows its newest line this soon after the window returns.
HIDDEN_RETURN_LIMIT_MS = 8000
HIDDEN_MARKER = "back-on-view"


def _hidden_steps(program):
    return [line.split("PANELORA-HIDDEN ", 1)[1].strip()
            for line in program.stderr().splitlines() + program.stdout().splitlines() if "PANELORA-HIDDEN " in line]


def _web_uss_mib(program):
    return sum(uss_kb(pid) or 0 for pid in web_processes(program.pid)) / 1024


@app_test()
def test_chat_hidden(launcher):
    """Nine chats at 30 messages a second with the window minimised under a window
    manager: the web processes stay bounded, no player is taken for stalled while no
    one sees it, and on return every chat shows its newest line at once."""
    with window_manager(), simulator(launcher) as sim:
        channels = live_channels(sim.world(), HIDDEN_CHANNELS)
        params = {"sim": sim.url, "channels": [page_channel(c) for c in channels],
                  "perSecond": HIDDEN_PER_SECOND, "marker": HIDDEN_MARKER}
        # Every collection a full one (as in the soak): the memory read is what is alive,
        # not what an old generation has yet to sweep.
        env = dict(os.environ, JSC_useGenerationalGC="0")
        with launcher.start("chat_hidden", os.path.join(PAGE, "chat_hidden.js"), params, env=env) as program:
            window = wait_for_window(program)[0]
            wait_for(lambda: "flowing" in _hidden_steps(program), "the chats never filled",
                     timeout=400, program=program)
            before = _web_uss_mib(program)
            minimise(window)
            wait_for(lambda: "hidden" in _hidden_steps(program), "the page never heard it was hidden",
                     timeout=20, program=program)
            check(is_minimised(window), "the window manager does not hold the window minimised")
            # The time away is the subject here, not a wait: the memory is read along the way.
            hidden_at = time.monotonic()
            samples = []  # (seconds hidden, MiB)
            while time.monotonic() - hidden_at < HIDDEN_FOR_S:
                time.sleep(HIDDEN_SAMPLE_S)
                program.check_running()
                samples.append((time.monotonic() - hidden_at, _web_uss_mib(program)))
            start_floor = min([before] + [mib for t, mib in samples if t <= HIDDEN_FLOOR_S])
            end_floor = min(mib for t, mib in samples if t >= HIDDEN_FOR_S - HIDDEN_FLOOR_S)
            # The newest line of each chat, sent while the window is still away.
            sim.control("POST", "/control/chat/rate", {"perSecond": 0})
            for channel in channels:
                sent = sim.control("POST", "/control/chat/send",
                                   {"login": channel["login"], "text": f"{HIDDEN_MARKER} {channel['login']}"})
                check(sent["delivered"] > 0, f"the marker for {channel['login']} reached no subscriber")
            restore(window)
            result = program.eval_result(timeout=120)
            # For the record: the engine paints the whole window again on its return.
            returned = []
            for _ in range(3):
                time.sleep(10)
                returned.append(round(_web_uss_mib(program)))
            if os.environ.get(SHOTS_VARIABLE):
                for width, height in _shot_sizes(SHOT_SIZES):
                    resize_window(window, width, height, program)
                    keep_screenshot(f"real-chat-hidden-return-{width}x{height}")
        print(f"web processes' private memory: {before:.0f} MiB before, {[round(m) for _, m in samples]} "
              f"while hidden (floors {start_floor:.0f} -> {end_floor:.0f}), {returned} MiB in the 30 s after the "
              f"return; return: {result}", flush=True)
        check(result["hiddenMs"] >= HIDDEN_FOR_S * 1000, f"the page was hidden only {result['hiddenMs']} ms")
        check(end_floor - start_floor <= HIDDEN_GROWTH_LIMIT_MIB,
              f"private memory grew {end_floor - start_floor:.0f} MiB while hidden "
              f"(floors {start_floor:.0f} -> {end_floor:.0f} MiB)")
        # Players asked nothing while hidden, so none can be found stalled then.
        stalled = [n for n in result["stallNotes"] if n["phase"] == "hidden"]
        check(not stalled, f"players taken for stalled while the window was away: {stalled}")
        late = {login: round(ms) for login, ms in result["shownIn"].items() if ms > HIDDEN_RETURN_LIMIT_MS}
        missing = [c["login"] for c in channels if c["login"] not in result["shownIn"]]
        check(not missing and not late, f"newest line not on screen within {HIDDEN_RETURN_LIMIT_MS} ms: "
              f"missing {missing}, late {late}")
