"""Channels from outside the wall: named on the command line of the first start, handed
by a later start to the running window, shared as a wall, and added from a go-live
notification."""
import json
import os
import subprocess

from tests.harness.checks import check, wait_for
from tests.harness.desktop import NotificationServer
from tests.harness.display import keep_screenshot
from tests.harness.session import app_test
from tests.harness.sim import SIM_URL, live_channels, simulator
from tests.harness.x11 import windows_named

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
SECOND_START_TIMEOUT_S = 20


def saved_wall_sizes():
    """How many streams each saved wall holds."""
    folder = os.path.join(os.environ["XDG_DATA_HOME"], "panelora", "walls")
    sizes = []
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        try:
            with open(os.path.join(folder, name)) as f:
                sizes.append(len(json.load(f)["streams"]))
        except (OSError, ValueError, KeyError, TypeError):
            pass  # being written
    return sizes


@app_test()
def test_channels_from_outside(launcher):
    with simulator(launcher) as sim:
        channels = live_channels(sim.world(), 11)
        logins = [c["login"] for c in channels]
        # Every form a user might paste: a name in capitals, an address with and without its scheme.
        first_args = [logins[0].upper(), f"twitch.tv/{logins[1]}", f"https://www.twitch.tv/{logins[2]}/",
                      *logins[3:7], "nobody_by_this_name"]
        shared = {"channels": [logins[10], logins[3]], "audible": logins[3]}
        params = {"first": logins[:7], "unknown": "nobody_by_this_name", "full": channels[9]["display_name"],
                  "shared": shared}
        with launcher.start("launch", os.path.join(PAGE, "launch.js"), params, args=first_args) as first:
            # The first start's wall is written once its seven channels are on it.
            wait_for(lambda: saved_wall_sizes() == [7], "the command line's channels were never saved on the wall",
                     timeout=180, program=first)
            second = subprocess.run([launcher.program, f"m.twitch.tv/{logins[7]}", logins[8], logins[9], logins[0]],
                                    capture_output=True, text=True, timeout=SECOND_START_TIMEOUT_S)
            check(second.returncode == 0, f"the second start exited {second.returncode}: {second.stderr}")
            wait_for(lambda: saved_wall_sizes() == [9], "the handed-over channels were never saved on the wall",
                     timeout=180, program=first)
            # A shared wall as someone pasted it: capitals, and a field of a later version.
            wall_text = f"panelora:wall?channels={logins[10].upper()},{logins[3]}&arrangement=focus" \
                        f"&audible={logins[3]}&later=1"
            third = subprocess.run([launcher.program, wall_text], capture_output=True, text=True,
                                   timeout=SECOND_START_TIMEOUT_S)
            check(third.returncode == 0, f"the third start exited {third.returncode}: {third.stderr}")
            result = first.eval_result(timeout=180)
            keep_screenshot("real-launch-notice")
            check(len(windows_named("Panelora")) == 1, "a second window opened")
    check(result["firstOrder"] == logins[:7], f"the command line's order: {result['firstOrder']}")
    check("No Twitch channel named nobody_by_this_name." in result["firstNotice"], result["firstNotice"])
    check(result["order"] == logins[:9], f"the wall after the hand-over: {result['order']}")
    check(f"The wall is full; not added: {channels[9]['display_name']}." in result["lastNotice"], result["lastNotice"])
    check("It takes the place of the 9 on your wall now." in result["question"], result["question"])
    check(result["sharedActive"] == logins[3], f"the shared wall's audible channel: {result['sharedActive']}")
    check(result["copied"] == f"panelora:wall?channels={logins[10]},{logins[3]}&arrangement=focus&audible={logins[3]}",
          f"the wall copied back as {result['copied']}")


@app_test()
def test_go_live(launcher):
    """A followed channel going live is told once through the desktop's notification
    server, and the notification's "Add to wall" puts it on the wall."""
    with simulator(launcher) as sim:
        followed = [c for c in sim.world()["channels"] if c["followed_by_primary"] and c["is_live"]]
        check(followed != [], "the simulator's user follows no live channel")
        channel = followed[0]
        sim.control("POST", f"/control/channels/{channel['login']}", {"is_live": False})
        with NotificationServer(launcher.workdir, press="Add to wall") as notifications:
            params = {"channel": channel["login"], "sim": SIM_URL}
            with launcher.start("go-live", os.path.join(PAGE, "go_live.js"), params) as program:
                # The page's first look learns who is live; only then does the channel go live.
                wait_for(lambda: sim.log("/test/looked"), "the page never looked at the followed streams",
                         timeout=180, program=program)
                sim.control("POST", f"/control/channels/{channel['login']}", {"is_live": True})
                result = program.eval_result(timeout=240)
                keep_screenshot("real-go-live-sidebar")
                notices = notifications.notices()
    check(len(notices) == 1, f"expected one notification, got {notices}")
    notice = notices[0]
    check(notice["summary"] == f"{channel['display_name']} is live", f"the notification's summary: {notice}")
    check(notice["app_name"] == "Panelora" or notice["app_name"] == "panelora", f"the notification's sender: {notice}")
    labels = notice["actions"][1::2]
    check("Add to wall" in labels and "Dismiss" in labels, f"the notification's buttons: {notice['actions']}")
    check(channel["login"] in result["wall"], f"the wall after Add to wall: {result['wall']}")
    check(channel["display_name"] in result["recent"], f"the recent go-lives: {result['recent']}")
