"""Busy chats keep following their newest line while the wall changes around them,
each change made with real input (xdotool clicks and keys, window sizes): a tile
removed, added and swapped, the focus arrangement, the full tile, chats hidden and
shown, the shared chat column switching in and out. A drag of a list's own scroll bar
still stops that list following."""
import json
import os
import subprocess

from tests.harness.checks import Failure, check, wait_for
from tests.harness.display import keep_screenshot
from tests.harness.session import app_test
from tests.harness.sim import Simulator, live_channels, page_channel
from tests.harness.x11 import (activate, click_in_window, drag_in_window, key, move_mouse, resize_window, type_text,
                               wait_for_window, window_geometry)

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
STATE = "PANELORA-FOLLOW state "
# Generated chat per channel: every list gets new lines several times a second.
PER_SECOND = 6
# A list rests at its end when less than this is left below its visible part (the
# panel's own measure of "the bottom").
AT_END_PX = 50
# The page logs a state every 250 ms: after settling, this many more states (3 s)
# must all be at rest too, and busy lists must have moved on over this many.
HOLD_STATES = 12
FLOW_STATES = 8
# Signing in, opening the tiles and filling every chat on a busy machine with
# software rendering.
START_TIMEOUT_S = 300


def _states(program):
    found = []
    for line in program.stderr().splitlines() + program.stdout().splitlines():
        if STATE in line:
            found.append(json.loads(line.split(STATE, 1)[1]))
    return sorted(found, key=lambda s: s["seq"])


def _visible(state):
    return [entry for entry in state["lists"] if entry["height"] > 0 and not entry["hidden"]]


def _behind(state):
    """The visible lists of a state that are not resting at their end."""
    return [entry for entry in _visible(state) if entry["below"] >= AT_END_PX]


class Wall:
    """The running program's wall as the page reports it, changed with real input."""

    def __init__(self, program, window):
        self.program = program
        self.window = window

    def latest(self):
        states = wait_for(lambda: _states(self.program), "the page never reported its chats",
                          timeout=START_TIMEOUT_S, program=self.program)
        return states[-1]

    def click(self, point, what):
        check(point is not None, f"nowhere to click for {what}: {self.latest()['targets']}")
        click_in_window(self.window, *point)

    def leave_fields(self):
        """A click on a bare part of the header, so that keys go to the wall."""
        self.click(self.latest()["targets"]["blank"], "a bare part of the header")

    def resize(self, width, height):
        """The window at the screen's top-left corner, at a new size, with the pointer
        parked off it: a window manager moves a window that no longer fits, and a list
        it brings under a resting pointer is one the pointer rests on (the engine tells
        of no other move), which pauses it."""
        subprocess.run(["xdotool", "mousemove", "1999", "1199"], check=True)
        subprocess.run(["xdotool", "windowmove", self.window, "0", "0"], check=False)
        resize_window(self.window, width, height)
        wait_for(lambda: window_geometry(self.window) == (width, height),
                 f"the window never became {width} x {height}", timeout=20, program=self.program)

    def add(self, channel):
        """The channel added as a person does: the search field clicked, its login
        typed, its result clicked."""
        self.click(self.latest()["targets"]["search"], "the search field")
        type_text(channel["login"], delay_ms=40)
        name = channel["display_name"]
        found = wait_for(lambda: self.latest()["targets"]["results"].get(name), f"no search result for {name}",
                         timeout=60, program=self.program)
        self.click(found, f"the result for {name}")

    def settles(self, what, accept, shot=None, since=None):
        """Waits for the change `what` to land (`accept` takes the state) with every
        visible chat at its end and busy ones moving on, then holds that for a while;
        fails if "Scroll to bottom" or "Paused" showed at any moment since `what`
        began (the state `since`, else the latest), or a chat stayed behind."""
        if since is None:
            since = self.latest()["seq"]

        def rested():
            states = [s for s in _states(self.program) if s["seq"] > since]
            for state in states:
                if state["buttons"] or state["paused"]:
                    raise Failure(f"after {what}: a chat stopped following "
                                  f"(\"Scroll to bottom\" {state['buttons']}, \"Paused\" {state['paused']}): "
                                  f"{state['lists']}; the last press: {state['pressed']}, the pointer: {state['pointer']}")
            return next((s for s in states if accept(s) and not _behind(s)), None)

        settled = wait_for(rested, lambda: f"after {what} the chats never all rested at their newest line: "
                                           f"{self.latest()['lists']}", timeout=30, program=self.program)
        wait_for(lambda: self.latest()["seq"] >= settled["seq"] + HOLD_STATES, "the page stopped reporting",
                 timeout=30, program=self.program)
        rested()
        held = [s for s in _states(self.program) if settled["seq"] <= s["seq"] <= settled["seq"] + HOLD_STATES]
        for state in held:
            check(accept(state), f"after {what} the wall changed again: {state['tiles']}")
            check(not _behind(state), f"after {what} a chat fell behind its end: {_behind(state)}")
        first, last = held[0], held[-1]
        before = {entry["channel"]: entry["newest"] for entry in _visible(first)}
        stuck = [entry["channel"] for entry in _visible(last)
                 if entry["channel"] in before and entry["newest"] == before[entry["channel"]]]
        check(not stuck, f"after {what} these chats drew nothing new: {stuck}")
        if shot:
            keep_screenshot(shot)
        return last


def _run(launcher, count, open_count, size, steps):
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with Simulator(launcher.workdir, "--auto-approve", "1") as sim:
            channels = live_channels(sim.world(), count)
            params = {"sim": sim.url, "channels": [page_channel(c) for c in channels], "open": open_count,
                      "size": list(size), "perSecond": PER_SECOND}
            with launcher.start("chat-follow", os.path.join(PAGE, "chat_follow.js"), params) as program:
                window = wait_for_window(program)[0]
                wait_for(lambda: "PANELORA-SIZE" in program.stdout() + program.stderr(),
                         "the page never asked for its size", timeout=START_TIMEOUT_S, program=program)
                resize_window(window, *size)
                activate(window)
                wall = Wall(program, window)
                start = wall.latest()
                check(len(start["tiles"]) == open_count and not _behind(start), f"the wall at the start: {start}")
                steps(wall, channels)
                # To every channel: a list the test scrolled up does not draw it.
                for login in wall.latest()["tiles"]:
                    sim.control("POST", "/control/chat/send", {"login": login, "text": "follow done"})
                program.eval_result(timeout=60)
    finally:
        wm.terminate()
        wm.wait(timeout=10)


@app_test()
def test_chat_follow_remove(launcher):
    """The issue as it was met: four busy tiles at 800 x 600, one real click on a
    tile's "Remove stream"."""
    def steps(wall, channels):
        gone = wall.latest()["tiles"][1]
        wall.click(wall.latest()["targets"]["remove"][gone], "Remove stream")
        wall.settles("a click on Remove stream", lambda s: gone not in s["tiles"] and len(s["tiles"]) == 3,
                     shot="chat-follow-removed-800x600")

    _run(launcher, 4, 4, (800, 600), steps)


def _wall_changes(wall, channels, open_count, label):
    """Every change of the wall the test makes at one window size, with `open_count`
    tiles open and the next channel added first."""
    logins = [c["login"] for c in channels]
    wall.add(channels[open_count])
    wall.settles("adding a tile", lambda s: logins[open_count] in s["tiles"])
    wall.click(wall.latest()["targets"]["remove"][logins[0]], "Remove stream")
    wall.settles("removing a tile", lambda s: logins[0] not in s["tiles"])
    order = wall.latest()["order"]
    drag = wall.latest()["targets"]["drag"]
    drag_in_window(wall.window, drag[order[0]], drag[order[1]])
    wall.settles("swapping two tiles", lambda s: s["order"][:2] == [order[1], order[0]])

    wall.leave_fields()
    key("g")
    wall.settles("G", lambda s: s["arrangement"] == "focus", shot=f"chat-follow-focus-{label}")
    before = wall.latest()["seq"]
    wall.click(_visible(wall.latest())[0]["bare"], "a bare part of a chat list")
    # The pointer rests on that chat for the click, which pauses it; moved off, it
    # lets go: G once the page has seen both, still within a second or so of the click.
    paused = wait_for(lambda: next((s for s in _states(wall.program) if s["seq"] > before and s["paused"]), None),
                      "the chat under the click did not pause", timeout=10, interval=0.05, program=wall.program)
    move_mouse(wall.window, *wall.latest()["targets"]["blank"])
    calm = wait_for(lambda: next((s for s in _states(wall.program)[-1:]
                                  if s["seq"] > paused["seq"] and not s["paused"]), None),
                    lambda: f"the chat under the click stayed paused: the press {paused['pressed']}, "
                            f"user cards open {wall.latest()['cards']}, the pointer {wall.latest()['pointer']}",
                    timeout=5, interval=0.05, program=wall.program)
    key("g")
    wall.settles("G with the focus in a chat", lambda s: s["arrangement"] == "grid", since=calm["seq"])
    wall.click(wall.latest()["targets"]["focus"], "the header's Focus")
    wall.settles("the header's Focus", lambda s: s["arrangement"] == "focus")
    wall.click(wall.latest()["targets"]["grid"], "the header's Grid")
    wall.settles("the header's Grid", lambda s: s["arrangement"] == "grid", shot=f"chat-follow-grid-{label}")

    wall.leave_fields()
    key("f")
    wall.settles("F", lambda s: s["full"], shot=f"chat-follow-full-{label}")
    key("Escape")
    wall.settles("Escape from the full tile", lambda s: not s["full"])
    tile = wall.latest()["tiles"][1]
    wall.click(wall.latest()["targets"]["full"][tile], "Full tile")
    wall.settles("the tile's Full tile", lambda s: s["full"])
    wall.click(wall.latest()["targets"]["full"][tile], "Exit full tile")
    wall.settles("Exit full tile", lambda s: not s["full"])

    key("c")
    wall.settles("C hiding the chats", lambda s: not _visible(s))
    key("c")
    wall.settles("C showing the chats", lambda s: len(_visible(s)) == len(s["tiles"]))
    tile = wall.latest()["tiles"][-1]
    wall.click(wall.latest()["targets"]["chat"][tile], "Hide chat")
    wall.settles("the tile's Hide chat", lambda s: tile not in [e["channel"] for e in _visible(s)])
    wall.click(wall.latest()["targets"]["chat"][tile], "Show chat")
    wall.settles("the tile's Show chat", lambda s: tile in [e["channel"] for e in _visible(s)])


@app_test()
def test_chat_follow_layouts_small(launcher):
    """The wall's changes at 800 x 600, where three or four tiles keep their chats."""
    _run(launcher, 4, 3, (800, 600), lambda wall, channels: _wall_changes(wall, channels, 3, "800x600"))


@app_test(screen="2000x1200")
def test_chat_follow_layouts_large(launcher):
    _run(launcher, 5, 4, (1920, 1080), lambda wall, channels: _wall_changes(wall, channels, 4, "1920x1080"))


@app_test(screen="2000x1200")
def test_chat_follow_layouts(launcher):
    """The wall's changes at 1400 x 900, then window sizes, nine tiles and the shared
    chat column, and a drag of one chat's own scroll bar."""
    def steps(wall, channels):
        _wall_changes(wall, channels, 4, "1400x900")
        for width, height in ((800, 600), (1920, 1080), (1400, 900)):
            wall.resize(width, height)
            wall.settles(f"a resize to {width} x {height}", lambda s, size=[width, height]: s["page"] == size,
                         shot=f"chat-follow-{len(wall.latest()['tiles'])}-tiles-{width}x{height}")

        for channel in channels[5:]:
            wall.add(channel)
            wall.settles(f"adding {channel['login']}", lambda s, login=channel["login"]: login in s["tiles"])
        wall.add(channels[0])
        wall.settles("the ninth tile", lambda s: len(s["tiles"]) == 9)
        wall.resize(1920, 1080)
        wall.settles("the shared chat column coming in", lambda s: s["chat"] == "shared",
                     shot="chat-follow-shared-1920x1080")
        wall.resize(1400, 900)
        wall.settles("the shared chat column going", lambda s: s["chat"] == "tiles",
                     shot="chat-follow-9-tiles-1400x900")
        wall.resize(800, 600)
        wall.settles("nine tiles at 800 x 600", lambda s: s["page"] == [800, 600],
                     shot="chat-follow-9-tiles-800x600")
        wall.resize(1400, 900)
        wall.settles("back to 1400 x 900", lambda s: s["page"] == [1400, 900])

        # The user's own scroll: the first chat's scroll bar dragged up. That list
        # stops following and offers "Scroll to bottom"; the others go on.
        moved = _visible(wall.latest())[0]
        x, y = moved["bar"]
        drag_in_window(wall.window, (x, y), (x, y - 120), steps=6)
        left = wait_for(lambda: next((s for s in _states(wall.program)[-4:]
                                      if s["buttons"] == 1 and [e["channel"] for e in _behind(s)] == [moved["channel"]]),
                                     None),
                        lambda: f"a drag of {moved['channel']}'s scroll bar did not leave its end alone: "
                                f"{wall.latest()['lists']}", timeout=20, program=wall.program)
        check(left, "no state")

    _run(launcher, 9, 4, (1400, 900), steps)
