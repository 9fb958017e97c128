"""What a new viewer does first, in the real program with real clicks and keys: a
restored wall asks one click per tile at most, a large tile plays with its sound at
once, the search by keyboard, a channel dropped onto a tile's picture, and the chats
of nine tiles at 800 x 600 in their drawer; the window's size kept, Ctrl+Q."""
import os
import re
import subprocess

from tests.harness.checks import check, wait_for
from tests.harness.display import keep_screenshot
from tests.harness.session import app_test
from tests.harness.sim import SIM_URL, Simulator, live_channels, page_channel
from tests.harness.x11 import (activate, click_in_window, drag_in_window, key, resize_window, type_text,
                               wait_for_window, window_geometry)

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
RUN_TIMEOUT_S = 240


def said(program, pattern):
    """The groups of the last page line matching `pattern`, or None."""
    found = re.findall(pattern, program.stdout() + program.stderr())
    return found[-1] if found else None


@app_test()
def test_restored_wall_clicks(launcher):
    """Five restored tiles at 1400 x 900 are all under Twitch's 400 x 300: each player
    waits for its own click and nothing of ours is drawn over it; one real click on the
    heard tile's player starts it with its sound, and no second prompt follows."""
    with Simulator(launcher.workdir, "--auto-approve", "1", "--players", "video") as sim:
        sim.control("POST", "/control/chat/rate", {"perSecond": 0})
        world = sim.world()
        channels = live_channels(world, 5)
        _, built = launcher.run("first-build", os.path.join(PAGE, "first_build.js"),
                                {"userId": world["users"][0]["id"], "channels": [page_channel(c) for c in channels]},
                                timeout=RUN_TIMEOUT_S)
        check(built["saved"], f"the wall was never saved: {built}")
        with launcher.start("first-play", os.path.join(PAGE, "first_play.js"), {"count": 5}) as program:
            window = wait_for_window(program)[0]
            at = wait_for(lambda: said(program, r"PANELORA-AT play (\d+),(\d+)"),
                          "the heard player never waited for its click", timeout=RUN_TIMEOUT_S, program=program)
            click_in_window(window, int(at[0]), int(at[1]))
            result = program.eval_result(timeout=RUN_TIMEOUT_S)
            keep_screenshot("first-restored-wall-1400x900")
    heard = channels[0]["login"]
    check(result["overlapped"] == [], f"two prompts drawn over each other on {result['overlapped']}")
    check(result["sounds"][heard] == "heard", f"the heard tile after one click: {result['sounds']}")
    check(all(result["sounds"][c["login"]] == "muted" for c in channels[1:]), f"the others: {result['sounds']}")
    check(result["promptsAfter"] == 0, f"{result['promptsAfter']} tiles still ask to unmute")


@app_test()
def test_first_keys_and_drops(launcher):
    """A large tile plays with its sound without a click; "/" and a login typed whole
    then Enter add it; Down, Down, Enter add the second result, marked in the ring
    colour; Escape closes the list; a channel dragged onto a tile's picture takes its
    place; nine tiles at 800 x 600 keep their chats one click away in the drawer."""
    with Simulator(launcher.workdir, "--auto-approve", "1", "--players", "video") as sim:
        sim.control("POST", "/control/chat/rate", {"perSecond": 0})
        world = sim.world()
        channels = live_channels(world, 11)
        wall, spare = channels[:9], channels[10]
        params = {"channels": [page_channel(c) for c in wall], "spare": page_channel(spare), "sim": SIM_URL}
        with launcher.start("first-keys", os.path.join(PAGE, "first_keys.js"), params) as program:
            window = wait_for_window(program)[0]

            def step(name):
                wait_for(lambda: f"PANELORA-STEP {name}" in program.stdout() + program.stderr(),
                         f"the page never asked for {name}", timeout=RUN_TIMEOUT_S, program=program)

            step("login")
            key("slash")
            type_text(wall[1]["login"], delay_ms=40)
            key("Return")
            step("arrows")
            key("slash")
            type_text("a")
            step("rows")
            key("Down")
            key("Down")
            step("enter")
            key("Return")
            step("escape")
            key("slash")
            type_text("a")
            key("Escape")
            at = wait_for(lambda: said(program, r"PANELORA-AT drag (\d+),(\d+),(\d+),(\d+)"),
                          "the page never placed the drag", timeout=RUN_TIMEOUT_S, program=program)
            x1, y1, x2, y2 = (int(v) for v in at)
            drag_in_window(window, (x1, y1), (x2, y2))
            step("small")
            resize_window(window, 800, 600)
            tab = wait_for(lambda: said(program, r"PANELORA-AT tab (\d+),(\d+)"),
                           "the page never showed the drawer's tab", timeout=RUN_TIMEOUT_S, program=program)
            keep_screenshot("first-nine-800x600-drawer-closed")
            click_in_window(window, int(tab[0]), int(tab[1]))
            wait_for(lambda: "PANELORA-SHOT drawer" in program.stdout() + program.stderr(),
                     "the drawer never showed the message", timeout=RUN_TIMEOUT_S, program=program)
            result = program.eval_result(timeout=RUN_TIMEOUT_S)
            keep_screenshot("first-nine-800x600-drawer-open")
    check(result["firstSound"] == "heard", f"one large tile's sound: {result['firstSound']}")
    check(result["afterLogin"]["field"] == "", f"the field after Enter: {result['afterLogin']}")
    check(result["arrowsAdded"] == result["secondRow"], f"Down, Down, Enter added {result['arrowsAdded']}, "
          f"the second row was {result['secondRow']}")
    check("inset" in result["ring"] and "rgb" in result["ring"], f"the highlighted row's ring: {result['ring']}")
    check(result["escaped"], "Escape did not close the list")
    check(spare["login"] in result["dropped"] and wall[0]["login"] not in result["dropped"],
          f"the drop on the picture: {result['dropped']}")
    check(result["drawer"]["tiles"] == 9 and set(result["drawer"]["chats"]) == {"shared"},
          f"nine tiles' chats at 800 x 600: {result['drawer']}")


@app_test()
def test_window_kept(launcher):
    """The window's size comes back at the next start; Ctrl+Q closes the program."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with launcher.start("window-1") as program:
            window = wait_for_window(program)[0]
            resize_window(window, 1000, 700)
            wait_for(lambda: window_geometry(window) == (1000, 700), "the window did not take its new size",
                     program=program)
            activate(window)
            key("ctrl+q")
            wait_for(lambda: program.process.poll() is not None, "Ctrl+Q did not end the program", timeout=30)
            check(program.process.returncode == 0, f"Ctrl+Q ended it with status {program.process.returncode}")
        with launcher.start("window-2") as program:
            window = wait_for_window(program)[0]
            wait_for(lambda: window_geometry(window) == (1000, 700),
                     lambda: f"the window came back at {window_geometry(window)}", program=program)
    finally:
        wm.terminate()
        wm.wait(timeout=10)


TOUR_SIZES = [(800, 600), (1400, 900), (1920, 1080)]


@app_test(screen="2000x1200")
def test_tour(launcher):
    """Walls of 1, 4, 6 and 9 tiles at 800 x 600, 1400 x 900 and 1920 x 1080 (the
    sidebar, a dialog and a full tile too with nine), in WebKit's own layout: every
    tile header keeps eight characters of its name and cuts no item. The pictures
    are kept for a person to look at (PANELORA_SHOTS_DIR)."""
    steps = [{"tiles": tiles, "size": list(size), "extras": tiles == 9}
             for tiles in (1, 4, 6, 9) for size in TOUR_SIZES]
    with Simulator(launcher.workdir, "--auto-approve", "1") as sim:
        sim.control("POST", "/control/chat/rate", {"perSecond": 2})
        channels = live_channels(sim.world(), 9)
        params = {"channels": [page_channel(c) for c in channels], "steps": steps}
        with launcher.start("tour", os.path.join(PAGE, "tour.js"), params) as program:
            window = wait_for_window(program)[0]
            seen = set()
            for index, step in enumerate(steps):
                width, height = step["size"]
                wait_for(lambda: f"PANELORA-STEP {index} {width}x{height}" in program.stdout() + program.stderr(),
                         f"the page never asked for step {index}", timeout=RUN_TIMEOUT_S, program=program)
                resize_window(window, width, height)
                while True:
                    name = wait_for(lambda: next((n for n in re.findall(r"PANELORA-SHOT (\S+)",
                                                                        program.stdout() + program.stderr())
                                                  if n not in seen), None),
                                    f"step {index} never held still", timeout=RUN_TIMEOUT_S, program=program)
                    seen.add(name)
                    keep_screenshot(name)
                    if not step["extras"] or name.endswith("full-tile"):
                        break
            result = program.eval_result(timeout=RUN_TIMEOUT_S)
    for step in result["steps"]:
        where = f"{step['tiles']} tiles at {step['size'][0]} x {step['size'][1]}{' with the sidebar' if step.get('sidebar') else ''}"
        check(step["problems"] == [], f"{where}: {step['problems']}")
