"""Input the shell does not trust: hostile bridge messages, and a FIFO where a saved
wall should be."""
import os
import stat

from tests.harness.checks import check, wait_for
from tests.harness.desktop import install_fake_browser, opened_urls
from tests.harness.session import app_test
from tests.harness.sim import SIM_URL, hostile_reports, live_channels, page_channel, simulator
from tests.harness.x11 import click_in_window, drag_in_window, wait_for_window

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")


@app_test()
def test_hostile_input(launcher):
    """The shell survives hostile bridge messages, and a FIFO at a wall's path does not
    hang the window."""
    data = os.path.join(os.environ["XDG_DATA_HOME"], "panelora")
    walls = os.path.join(data, "walls")
    os.makedirs(walls)
    os.chmod(data, 0o755)
    fifo = os.path.join(walls, "41000007.json")
    os.mkfifo(fifo, 0o600)

    _, result = launcher.run("hostile", os.path.join(PAGE, "hostile.js"))
    check(result["nested"].get("error") == "Malformed command call: nested deeper than 32 levels",
          f"nested message: {result['nested']}")
    check(result["large"].get("error") == "Malformed command call: larger than 524288 bytes",
          f"large message: {str(result['large'])[:300]}")
    check(result["fifo"].get("error") == "Failed to read the saved wall: not a regular file",
          f"wall load over a FIFO: {result['fifo']}")
    check(result["alive"], f"the bridge stopped answering: {result}")
    check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO was replaced by a load")
    check(stat.S_IMODE(os.stat(data).st_mode) == 0o700, f"{data} not repaired to 0700")


# What the hostile player's script tries, and what must come of each: the bridge's
# event on its own window finds no relay; the app's window is another origin's.
BLOCKED_ATTEMPTS = {
    "invoke-self-token-store": "dispatched", "invoke-self-opener-with": "dispatched",
    "invoke-parent-token-store": "threw SecurityError", "invoke-parent-opener-with": "threw SecurityError",
    "invoke-top-token-store": "threw SecurityError", "invoke-top-opener-with": "threw SecurityError",
}


@app_test()
def test_hostile_player(launcher):
    """Players whose script attacks the page it runs in reach neither the bridge, the
    opener, the disk nor the top frame, and the wall still works around them."""
    log = install_fake_browser(launcher.workdir)
    with simulator(launcher) as sim:
        sim.control("POST", "/control/settings", {"hostilePlayer": True, "blockUnmute": True})
        world = sim.world()
        user_id = world["users"][0]["id"]
        channels = live_channels(world, 2)
        params = {"channels": [page_channel(c) for c in channels], "userId": user_id, "sim": SIM_URL}
        with launcher.start("hostile-player", os.path.join(PAGE, "hostile_player.js"), params) as program:
            # Both players' scripts have made every attempt before the wall is used.
            wait_for(lambda: len((hostile_reports(sim, "replies") or {}).get("replies", [])) >= 2,
                     "the hostile players never reported", timeout=150, program=program)
            sim.control("POST", "/control/settings", {"blockUnmute": False})
            # A person clicks the player's mail link, then drags the first tile onto
            # the second, at the places the page reports.
            places = wait_for(lambda: hostile_reports(sim, "mailto-at", "drag-at"),
                              "the page never placed the pointer's targets", timeout=150, program=program)
            window = wait_for_window(program)[0]
            click_in_window(window, *(int(v) for v in places["mailto-at"][-1].split(",")))
            x1, y1, x2, y2 = (int(v) for v in places["drag-at"][-1].split(","))
            drag_in_window(window, (x1, y1), (x2, y2))
            result = program.eval_result(timeout=150)
            clicked = wait_for(lambda: hostile_reports(sim, "mailto-clicked"),
                               "the click on the player's mail link never landed", timeout=30)
            stderr = program.stderr()
            reports = hostile_reports(sim)
            visited = [entry["path"] for entry in sim.log("/hostile/")]
    for attempt, expected in BLOCKED_ATTEMPTS.items():
        check(set(reports.get(attempt, [])) == {expected}, f"{attempt}: {reports.get(attempt)}")
    check(reports["replies"] == ["0", "0"], f"the bridge answered the player: {reports['replies']}")
    check(set(reports.get("window-open", [])) == {"null"}, f"window.open gave a window: {reports.get('window-open')}")
    for path in ("/hostile/top", "/hostile/popup", "/hostile/opened", "/hostile/clicked"):
        check(path not in visited, f"{path} was loaded: {visited}")
    # The sign-in's own page for the code is the one hand-over there may be.
    handed = [u for u in opened_urls(log, 2, timeout=3) if "/activate?" not in u]
    check(handed == [], f"the opener was handed {handed}")
    home = os.environ["HOME"]
    stolen = [os.path.join(d, f) for d, _, files in os.walk(home) for f in files if f.startswith("id_rsa")]
    check(stolen == [], f"a download was saved: {stolen}")
    downloads = os.path.join(home, "Downloads")
    check(not os.path.isdir(downloads) or os.listdir(downloads) == [], f"{downloads} is not empty")
    check("/hostile/download" in visited, "the player never asked for its download")
    check(result["href"] == "http://localhost:1420/", f"the top frame left the app: {result['href']}")
    check(result["bridgeOk"] and result["saved"], f"the app's bridge or wall store failed: {result}")
    check(clicked["mailto-clicked"] == ["person"], f"the mail link's clicks: {clicked['mailto-clicked']}")
    check("Refused a download: http://localhost:1420/" in stderr,
          "the shell did not refuse the app document's own download")
    check(result["order"] == [channels[1]["login"], channels[0]["login"]], f"the tiles did not swap: {result['order']}")
    check(result["active"] == channels[1]["login"], f"the audible tile: {result['active']}")
    check(result["overlaySeen"] and result["overlayGone"], f"the blocked-unmute overlay: {result}")
    check(result["volume"] == "Volume 30%", f"the volume: {result['volume']}")
    check(result["playersKept"], "a player's frame was replaced")
