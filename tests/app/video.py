"""Video in the real program: nine tiles of the simulator's H.264 players, each at the
rendition its size calls for, all showing frames."""
import os
import subprocess

from tests.harness.checks import check, wait_for
from tests.harness.display import keep_screenshot
from tests.harness.session import app_test
from tests.harness.sim import live_channels, page_channel, simulator
from tests.harness.x11 import wait_for_window

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
# Nine players have to reach 400 x 300 to start by themselves: 1920 x 1200 allows it
# (three columns with the chat beside), on a screen that holds such a window.
WINDOW = (1920, 1200)
SCREEN = "2000x1300"
VIDEO_RUN_TIMEOUT_S = 300
LOW = {"160p30", "360p30", "480p30"}
HIGH = {"chunked", "720p60", "720p30", "480p30", "360p30"}


@app_test(screen=SCREEN)
def test_video_wall(launcher):
    """Every tile plays video, the muted ones at 480p or lower, the audible one at what fits it."""
    with simulator(launcher, "--players", "video", timeout=300) as sim:
        sim.control("POST", "/control/chat/rate", {"perSecond": 0})
        channels = live_channels(sim.world(), 9)
        params = {"channels": [page_channel(c) for c in channels], "minWidth": WINDOW[0] - 100,
                  "minHeight": WINDOW[1] - 200}
        with launcher.start("video-wall", os.path.join(PAGE, "video_wall.js"), params) as program:
            window = wait_for_window(program)[0]
            subprocess.run(["xdotool", "windowsize", window, str(WINDOW[0]), str(WINDOW[1])], check=True)
            result = program.eval_result(timeout=VIDEO_RUN_TIMEOUT_S)
            keep_screenshot("video-wall")
        first = {t["login"]: t for t in result["first"]}
        for tile in result["second"]:
            before = first[tile["login"]]
            what = f"{tile['login']}: {before} then {tile}"
            check(tile["fps"] > 0 and tile["resolution"], f"no frames shown: {what}")
            check(tile["quality"] in (HIGH if tile["login"] == result["audible"] else LOW), f"rendition: {what}")
            check(tile["player"][0] >= 400 and tile["player"][1] >= 300, f"player below 400 x 300: {what}")


SHRINK_WATCH_S = 40


@app_test(screen=SCREEN)
def test_video_shrink(launcher):
    """Players that started at 400 x 300 or more go on playing when the window makes them smaller."""
    with simulator(launcher, "--players", "video", timeout=300) as sim:
        sim.control("POST", "/control/chat/rate", {"perSecond": 0})
        channels = live_channels(sim.world(), 4)
        params = {"channels": [page_channel(c) for c in channels], "minWidth": WINDOW[0] - 100,
                  "minHeight": WINDOW[1] - 200, "smallWidth": 1000, "watchMs": SHRINK_WATCH_S * 1000}
        with launcher.start("video-shrink", os.path.join(PAGE, "video_shrink.js"), params) as program:
            window = wait_for_window(program)[0]
            subprocess.run(["xdotool", "windowsize", window, str(WINDOW[0]), str(WINDOW[1])], check=True)
            wait_for(lambda: "PANELORA-VIDEO-SHRINK playing" in program.stdout() + program.stderr(),
                     "the players never all played", timeout=VIDEO_RUN_TIMEOUT_S, program=program)
            subprocess.run(["xdotool", "windowsize", window, "1000", "700"], check=True)
            result = program.eval_result(timeout=VIDEO_RUN_TIMEOUT_S)
            keep_screenshot("video-shrink")
    for tile in result["big"]:
        check(tile["player"][0] >= 400 and tile["player"][1] >= 300, f"started below 400 x 300: {tile}")
    for tile in result["small"]:
        what = f"{tile}"
        check(tile["player"][0] < 400 or tile["player"][1] < 300, f"not made small: {what}")
        check(not tile["reloaded"] and not tile["stopped"], f"stopped when made small: {what}")
        # Frames in most seconds: a loaded machine may show none in some.
        check(tile["seconds"] >= SHRINK_WATCH_S // 2, f"frames in too few seconds: {what}")
