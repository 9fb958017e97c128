"""Emotes in the real web view: a 7TV emote added during the stream reaching the
chat and the picker, and the picker's search over every page of a user's thousands
of emotes."""
import os
import subprocess
import time

from tests.harness.checks import check, wait_for
from tests.harness.display import SHOTS_VARIABLE, keep_screenshot
from tests.harness.session import app_test
from tests.harness.sim import Simulator, page_channel
from tests.harness.x11 import wait_for_window, window_geometry

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
# A named channel with a 7TV set.
CHANNEL = "emberfalls"
# Window sizes the picker's pictures are taken at; a size larger than the session's
# screen (PANELORA_SCREEN, 1600x1000 by default) is left out.
SHOT_SIZES = [(800, 600), (1400, 900), (1920, 1080)]


def keep_pictures(program, name):
    """With PANELORA_SHOTS_DIR set, pictures of the window at each of SHOT_SIZES."""
    if not os.environ.get(SHOTS_VARIABLE):
        return
    window = wait_for_window(program)[0]
    screen = os.environ.get("PANELORA_SCREEN", "1600x1000").split("x")
    for width, height in SHOT_SIZES:
        if width > int(screen[0]) or height > int(screen[1]):
            continue
        subprocess.run(["xdotool", "windowmove", window, "0", "0"], check=False)
        subprocess.run(["xdotool", "windowsize", "--sync", window, str(width), str(height)], check=False)
        wait_for(lambda: window_geometry(window) == (width, height),
                 f"the window never became {width} x {height}", timeout=20, program=program)
        # The page lays the wall out again; nothing reports when it is done.
        time.sleep(2)
        keep_screenshot(f"{name}-{width}x{height}")


@app_test()
def test_emote_live(launcher):
    with Simulator(launcher.workdir, "--auto-approve", "1") as sim:
        channel = next(c for c in sim.world()["channels"] if c["login"] == CHANNEL)
        with launcher.start("emote_live", os.path.join(PAGE, "emote_live.js"),
                            {"sim": sim.url, "channel": page_channel(channel)}) as program:
            result = program.eval_result(timeout=240)
            check(result["seenAfterMs"] is not None and result["seenAfterMs"] < 10_000,
                  f"the added emote never reached the chat within seconds: {result}")
            check(f"/7tv/emote/{result['emoteId']}/" in (result["src"] or ""),
                  f"the added emote is not drawn from 7TV: {result['src']}")
            check(result["found"], "the picker's search did not find the added emote")
            check(result["renamed"], "the picker did not follow the rename")
            check(result["lastOfAll"], "the picker lacks the last page of the user's emotes")
            check(0 < result["drawnUnfiltered"] < 300,
                  f"the picker drew {result['drawnUnfiltered']} of the user's 1,500+ emotes at once")
            subscriptions = [e for e in sim.log() if e["path"] == "/v3"]
            check(len(subscriptions) == 1, f"not one EventAPI connection for the wall: {len(subscriptions)}")

            keep_pictures(program, "real-emote-picker")
