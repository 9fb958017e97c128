"""The wall in the real program: saved and restored across starts (a corrupt one set
aside), and its keys pressed for real, F11 included."""
import glob
import json
import os
import subprocess
import time

from tests.harness.checks import check, wait_for
from tests.harness.desktop import TOKEN_KEYS, check_no_leaks, secret_lookup
from tests.harness.session import app_test
from tests.harness.sim import Simulator, live_channels, page_channel, simulator
from tests.harness.display import keep_screenshot
from tests.harness.x11 import (activate, key, resize_window, type_text, wait_for_window, window_geometry,
                               window_properties)

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
# Signing in, opening three players and waiting for the saved wall takes a while on a
# busy machine with software rendering.
WALL_RUN_TIMEOUT_S = 180


def wall_file(user_id):
    return os.path.join(os.environ["XDG_DATA_HOME"], "panelora", "walls", f"{user_id}.json")


def read_wall(user_id):
    try:
        with open(wall_file(user_id)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


@app_test()
def test_saved_wall(launcher):
    """A wall of three channels with the second active, the first heard beside it and the
    third's chat hidden comes back after a restart, signed in again from the keyring; a corrupt one is set aside."""
    with simulator(launcher) as sim:
        world = sim.world()
        user_id = world["users"][0]["id"]
        a, b, c = live_channels(world, 3)
        p1, first = launcher.run("wall-1", os.path.join(PAGE, "wall_build.js"),
                                 {"userId": user_id, "channels": [page_channel(ch) for ch in (a, b, c)],
                                  "activeId": b["id"], "audibleIds": [b["id"], a["id"]]},
                                 timeout=WALL_RUN_TIMEOUT_S)
        check(first["saved"], f"the wall was never saved as built: {first}")
        check(first["order"] == [a["login"], b["login"], c["login"]], f"built order {first['order']}")

        path = wall_file(user_id)
        check(os.stat(path).st_mode & 0o777 == 0o600, "the saved wall is readable by others")
        with open(path) as f:
            text = f.read()
        document = json.loads(text)
        check(document["version"] == 3 and document["activeChannelId"] == b["id"] and
              document["audibleChannelIds"] == [b["id"], a["id"]], f"saved: {document}")
        tokens = {key: secret_lookup(key) for key in TOKEN_KEYS}
        for name, token in tokens.items():
            check(token and token not in text, f"{name} is missing from the keyring or written into the wall")

        p2, second = launcher.run("wall-2", os.path.join(PAGE, "wall_restore.js"), timeout=WALL_RUN_TIMEOUT_S)
        check(second["signedIn"], "the sign-in was not restored from the keyring")
        check(second["order"] == first["order"], f"restored order {second['order']}, built {first['order']}")
        check(second["active"] == b["login"], f"restored active stream {second['active']}")
        check(sorted(second["audible"]) == sorted([a["login"], b["login"]]), f"restored audible {second['audible']}")
        check(second["chats"][c["login"]] == "hidden" and second["chats"][a["login"]] != "hidden",
              f"restored chats {second['chats']}")

        garbage = "{ this is not a wall"
        with open(path, "w") as f:
            f.write(garbage)
        p3, third = launcher.run("wall-3", os.path.join(PAGE, "wall_corrupt.js"),
                                 {"userId": user_id, "channel": page_channel(a)}, timeout=WALL_RUN_TIMEOUT_S)
        check(third["before"] == 0, f"a corrupt wall showed {third['before']} tiles")
        check(third["saved"], "a new wall was not saved after the corrupt one")
        # The page's console lines come out on the web process's standard error.
        lines = [line for line in p3.stderr().splitlines() if "Saved wall set aside" in line]
        check(len(lines) == 1 and "not JSON" in lines[0],
              f"expected one log line about the set-aside wall: {p3.stderr()[-2000:]}")
        kept = glob.glob(os.path.join(os.path.dirname(path), f"{user_id}.kept-*.json"))
        check(len(kept) == 1, f"kept files: {kept}")
        with open(kept[0]) as f:
            check(f.read() == garbage, "the kept file is not the corrupt wall")
        check_no_leaks(tokens, [p1, p2, p3], launcher.workdir)


@app_test()
def test_wall_keys(launcher):
    """The wall's keys in the real program: 2, G, C, F and Escape act; typed into the
    search field they do nothing; F11 takes the window to fullscreen and back."""
    typed = "gc2f"
    # A window manager, so the window can go fullscreen at all.
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with simulator(launcher) as sim:
            world = sim.world()
            user_id = world["users"][0]["id"]
            a, b, c = live_channels(world, 3)
            params = {"userId": user_id, "channels": [page_channel(ch) for ch in (a, b, c)], "typed": typed}
            with launcher.start("wall-keys", os.path.join(PAGE, "wall_keys.js"), params) as program:
                window = wait_for_window(program)[0]
                wait_for(lambda: len((read_wall(user_id) or {}).get("streams", [])) == 3,
                         "the wall was never built", timeout=150, program=program)
                time.sleep(1)
                activate(window)

                def wall_is(accept, message):
                    return wait_for(lambda: accept(read_wall(user_id) or {}), message, program=program)

                key("2")
                wall_is(lambda w: w.get("activeChannelId") == b["id"], "2 did not make tile 2 audible")
                def settled_after(press):
                    seen = program.last_layout()[0]
                    press()
                    program.wait_for_layout(after=seen)

                settled_after(lambda: key("g"))
                wall_is(lambda w: w.get("arrangement") == "focus", "G did not switch to focus")
                keep_screenshot("real-focus")
                key("g")
                wall_is(lambda w: w.get("arrangement") == "grid", "G did not switch back to the grid")
                settled_after(lambda: key("c"))
                wall_is(lambda w: all(s["chatHidden"] for s in w.get("streams", [])), "C did not hide all chats")
                keep_screenshot("real-hidden-chats")
                key("c")
                wall_is(lambda w: not any(s["chatHidden"] for s in w.get("streams", [])), "C did not show the chats")
                settled_after(lambda: key("f"))
                keep_screenshot("real-full-tile")
                key("Escape")

                key("F11")
                wait_for(lambda: window_geometry(window) == (1600, 1000), "F11 did not fill the screen")
                state = window_properties(window, "_NET_WM_STATE")
                check("_NET_WM_STATE_FULLSCREEN" in state, f"no fullscreen state: {state}")
                key("F11")
                wait_for(lambda: window_geometry(window) == (1400, 900), "F11 again did not restore the window")

                before = read_wall(user_id)
                key("slash")
                time.sleep(0.5)
                type_text(typed)
                result = program.eval_result(timeout=WALL_RUN_TIMEOUT_S)
    finally:
        wm.terminate()
        wm.wait(timeout=10)
    check(result["typed"] == typed and result["focused"], f"/ did not focus the search, or typing was eaten: {result}")
    after = read_wall(user_id)
    check(after == before, f"keys typed into the search field changed the wall: {before} -> {after}")
    check(result["active"] == b["login"], f"audible after typing: {result['active']}")
    check(result["full"] and result["full"]["login"] == b["login"] and
          result["full"]["width"] == result["page"][0] and result["full"]["height"] == result["page"][1],
          f"F did not fill the window with the audible tile: {result}")
    check(not result["fullNow"], "Escape did not leave the full tile")
    player = result["focusPlayer"]
    check(result["page"] == [1400, 900], f"page size {result['page']}")
    check(player and player["width"] >= 400 and player["height"] >= 300,
          f"the focus tile's player is {player} at 1400 x 900")


ALL_STATS = ["uptime", "viewers", "followers"]
# Which statistics each tile shows whole: (tiles, window, sidebar open) -> statistics.
# A 3 x 3 wall at the default 1400 x 900 keeps all three, sidebar open or not; at
# 800 x 600 only a 2 x 2 wall without the sidebar has room for them.
TILE_STATS = [
    (4, (800, 600), False, ALL_STATS),
    (4, (800, 600), True, []),
    (4, (1400, 900), False, ALL_STATS),
    (4, (1400, 900), True, ALL_STATS),
    (9, (800, 600), False, []),
    (9, (800, 600), True, []),
    (9, (1400, 900), False, ALL_STATS),
    (9, (1400, 900), True, ALL_STATS),
    (9, (1920, 1080), False, ALL_STATS),
]


@app_test(screen="2000x1200")
def test_tile_headers(launcher):
    """In WebKit's own layout (container queries, its fonts): the statistics each tile
    shows for 2 x 2 and 3 x 3 walls at 800 x 600 and 1400 x 900, with the sidebar open
    and closed, and no header control outside the window or over another."""
    steps = [{"tiles": tiles, "size": list(size), "sidebar": sidebar} for tiles, size, sidebar, _ in TILE_STATS]
    with simulator(launcher) as sim:
        sim.control("POST", "/control/chat/rate", {"perSecond": 0})
        channels = live_channels(sim.world(), 9)
        params = {"channels": [page_channel(ch) for ch in channels], "steps": steps}
        with launcher.start("tile-headers", os.path.join(PAGE, "tile_headers.js"), params) as program:
            window = wait_for_window(program)[0]
            def said(text):
                return text in program.stdout() + program.stderr()

            for index, (tiles, (width, height), sidebar, _) in enumerate(TILE_STATS):
                wait_for(lambda: said(f"PANELORA-STEP {index} {width}x{height}"),
                         f"the page never asked for step {index}", timeout=WALL_RUN_TIMEOUT_S, program=program)
                seen = program.last_layout()[0]
                resize_window(window, width, height)
                wait_for(lambda: said(f"PANELORA-SHOT {index}"), f"step {index} was never measured",
                         timeout=WALL_RUN_TIMEOUT_S, program=program)
                program.wait_for_layout(after=seen)
                keep_screenshot(f"tile-headers-{tiles}-{width}x{height}{'-sidebar' if sidebar else ''}")
            result = program.eval_result(timeout=WALL_RUN_TIMEOUT_S)
    for step, (tiles, size, sidebar, stats) in zip(result["steps"], TILE_STATS):
        where = f"{tiles} tiles at {size[0]} x {size[1]}, sidebar {'open' if sidebar else 'closed'}"
        check(step["page"] == list(size), f"{where}: the page was {step['page']}")
        check(step["shown"] == [stats] * tiles, f"{where}: the tiles show {step['shown']}, not {stats}")
        check(step["header"] == [], f"{where}: {step['header']}")


# A 1920 x 1080 page with nine tiles: their chats go into one column beside the grid.
SHARED_CHAT_SIZE = (1920, 1080)


@app_test(screen="2000x1200")
def test_shared_chat(launcher):
    """In WebKit's own layout: nine players reach 400 x 300 with the chats in one
    column, whose rows carry their channels' marks, and a message sent from it to the
    channel chosen beside the input comes back marked with that channel."""
    with simulator(launcher) as sim:
        sim.control("POST", "/control/chat/rate", {"perSecond": 0})
        channels = live_channels(sim.world(), 9)
        speakers = [channels[8]["login"], channels[0]["login"], channels[4]["login"]]
        target = channels[4]["login"]
        params = {"sim": sim.url, "channels": [{**page_channel(ch), "id": ch["id"]} for ch in channels],
                  "size": list(SHARED_CHAT_SIZE),
                  "speakers": speakers, "target": target}
        with launcher.start("shared-chat", os.path.join(PAGE, "shared_chat.js"), params) as program:
            window = wait_for_window(program)[0]
            wait_for(lambda: "PANELORA-SIZE" in program.stdout() + program.stderr(), "the page never asked for its size",
                     timeout=WALL_RUN_TIMEOUT_S, program=program)
            resize_window(window, *SHARED_CHAT_SIZE)
            result = program.eval_result(timeout=WALL_RUN_TIMEOUT_S)
            program.wait_for_layout(size=SHARED_CHAT_SIZE)
            keep_screenshot("shared-chat-1920x1080")
            # For the eye: where the column would bring no player to the minimum the
            # tiles take their chats back.
            for width, height in ((1400, 900), (800, 600)):
                resize_window(window, width, height, program)
                keep_screenshot(f"shared-chat-off-{width}x{height}")
    names = result["names"]
    check(all(w >= 400 and h >= 300 for w, h in result["players"]), f"players below 400 x 300: {result['players']}")
    check(result["chosenAtFirst"] == result["audible"],
          f"the chooser began at {result['chosenAtFirst']}, not the heard tile's {result['audible']}")
    said = [row["mark"] for row in result["rows"] if row["text"].endswith(tuple(f"said in {s}" for s in speakers))]
    check(said == [names[s] for s in speakers], f"the column's marks in order: {said}")
    sent = [row["mark"] for row in result["rows"] if "hello from the column" in row["text"]]
    check(sent == [names[target]], f"the sent message came back marked {sent}, not {names[target]}")


SESSION_SIZES = [(1920, 1080), (1400, 900), (800, 600)]


@app_test(screen="2000x1200")
def test_shared_chat_session(launcher):
    """Two of nine channels in one Twitch Shared Chat session: in the one chat column
    a message sent in one shows once and both tiles wear the session's mark; back in
    the tiles the other channel's copy names its source and carries the source's badge
    and 7TV emote; a cheer shows its cheermote and bits; a reply sent from the program
    reaches the simulator with its parent; a deletion in the source takes the words
    from both; a third channel's chat opens with its recent history before live lines."""
    with simulator(launcher) as sim:
        channels = live_channels(sim.world(), 9)
        a, b = channels[0], channels[1]
        check(a["login"] == "emberfalls", f"the first live channel is {a['login']}, whose 7TV set the test expects")
        params = {"sim": sim.url, "channels": [{**page_channel(ch), "id": ch["id"]} for ch in channels],
                  "sizes": [list(size) for size in SESSION_SIZES]}
        with launcher.start("shared-chat-session", os.path.join(PAGE, "shared_chat_session.js"), params) as program:
            window = wait_for_window(program)[0]

            def output():
                return program.stdout() + program.stderr()

            wait_for(lambda: "PANELORA-SIZE" in output(), "the page never asked for its size",
                     timeout=WALL_RUN_TIMEOUT_S, program=program)
            resize_window(window, *SESSION_SIZES[0])
            for index, (width, height) in enumerate(SESSION_SIZES):
                wait_for(lambda: f"PANELORA-READY {width}x{height}" in output(),
                         f"the page's step at {width} x {height}", timeout=WALL_RUN_TIMEOUT_S, program=program)
                keep_screenshot(f"shared-chat-session-{width}x{height}")
                if index + 1 < len(SESSION_SIZES):
                    resize_window(window, *SESSION_SIZES[index + 1])
            result = program.eval_result(timeout=WALL_RUN_TIMEOUT_S)
    check(sorted(result["markedLogins"]) == sorted([a["login"], b["login"]]),
          f"tiles marked as sharing chat: {result['markedLogins']}")
    check(result["markTitle"] == f"Shared Chat with {b['display_name']}", f"the mark says {result['markTitle']!r}")
    check(result["once"] == {"rows": 1, "mentions": 1}, f"in the column: {result['once']}")
    copy = result["copy"]
    check(copy["drawn"], f"the copy's badge and emote did not load: {copy}")
    check(copy["source"] == a["display_name"], f"the copy names {copy['source']!r} as its source")
    check(copy["badge"] == copy["sourceBadge"] and copy["badge"] != copy["ownBadge"],
          f"the copy's badge is not the source channel's: {copy}")
    check(copy["emote"] and "/7tv/emote/" in copy["emote"], f"the source's 7TV emote drawn from {copy['emote']}")
    check(result["deleted"] and not result["wordsLeft"], f"the deletion in the source left words: {result}")
    history = result["history"]
    rows = history["rows"]
    ids = [row["id"] for row in rows]
    check(len(ids) == len(set(ids)), f"a message twice in the history's channel: {ids}")
    check(rows and rows[0]["notice"] == "history" and "Earlier messages, from" in rows[0]["text"],
          f"the history's first row: {rows[:1]}")
    check([row["id"] for row in rows if row["history"]] == history["earlier"],
          f"the history rows {[row for row in rows if row['history']]} are not the earlier messages {history['earlier']}")
    check(ids[-1] == history["live"] and not rows[-1]["history"], f"the live message is not last and plain: {rows[-1]}")
    cheered = result["cheered"]
    check(cheered["drawn"] and "/actions/cheer/dark/" in cheered["src"] and cheered["bits"] == "100",
          f"the cheer: {cheered}")
    replied = result["replied"]
    check(replied["parent"] == result["sentId"], f"the reply reached the simulator answering {replied['parent']}")
    check((replied["line"] or "").startswith("Replying to @") and replied["body"] == "welcome both chats",
          f"the reply drawn as {replied}")



ONCE_SIZES = [(1400, 900), (800, 600), (1920, 1080)]


@app_test(screen="2000x1200")
def test_shared_chat_once(launcher):
    """Two tiles of one Shared Chat session, whose third channel is not on the wall:
    with "Show the shared chat here" picked in A's tile, A's chat holds each message
    of the session once in the order said, marked with the channel it was sent in
    (B's own-channel-only message too), a notice of the session once, and B's tile
    steps aside; "Separate" gives B its chat back."""
    with Simulator(launcher.workdir, "--auto-approve", "1") as sim:
        a, b, c = live_channels(sim.world(), 3)
        params = {"sim": sim.url, "channels": [{**page_channel(ch), "id": ch["id"]} for ch in (a, b, c)],
                  "sizes": [list(size) for size in ONCE_SIZES]}
        with launcher.start("shared-chat-once", os.path.join(PAGE, "shared_chat_once.js"), params) as program:
            window = wait_for_window(program)[0]

            def output():
                return program.stdout() + program.stderr()

            wait_for(lambda: "PANELORA-SIZE" in output(), "the page never asked for its size",
                     timeout=WALL_RUN_TIMEOUT_S, program=program)
            resize_window(window, *ONCE_SIZES[0])
            for index, (width, height) in enumerate(ONCE_SIZES):
                wait_for(lambda: f"PANELORA-READY {width}x{height}" in output(),
                         f"the page's step at {width} x {height}", timeout=WALL_RUN_TIMEOUT_S, program=program)
                keep_screenshot(f"shared-chat-once-{width}x{height}")
                if index + 1 < len(ONCE_SIZES):
                    resize_window(window, *ONCE_SIZES[index + 1])
            result = program.eval_result(timeout=WALL_RUN_TIMEOUT_S)
    names = result["names"]
    seen = {row["text"]: (row["rows"], row["mark"], row["source"]) for row in result["once"]}
    expected = {
        "first said in A": (1, names["a"], None),
        "then said in B": (1, names["b"], None),
        "said in C, off the wall": (1, None, names["c"]),
        "kept to B": (1, names["b"], None),
    }
    check(seen == expected, f"in A's tile (rows, mark, source chip): {seen}")
    check(result["order"] == [0, 1, 2, 3], f"the session's messages out of order: {result['order']}")
    check(result["pictured"], "the copy from the channel off the wall has no picture in its source chip")
    notices = result["notices"]
    check(notices["copied"] == [[b["login"], c["login"]], [a["login"], b["login"]]], f"the simulator's notice copies: {notices}")
    check(notices["raid"] == 1 and notices["sub"] == 1, f"notices in A's tile (each should show once): {notices}")
    check(notices["subMark"] == names["c"], f"C's notice in A's tile is marked {notices['subMark']!r}")
    check(result["guest"]["chat"] == "hidden", f"B's tile kept its chat beside the merged one: {result['guest']}")
    check(names["a"] in (result["strip"] or "") and names["b"] in result["strip"], f"the strip says {result['strip']!r}")
    check(result["separated"] == {"aHasB": False, "bHasOwn": True}, f"after Separate: {result['separated']}")
