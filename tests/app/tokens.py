"""The token store: in the Secret Service across runs, in memory without one, and
behind a locked keyring (the page does not wait for it past its bound); never a token
in clear on disk or in the output."""
import os
import time

from tests.app.startup import colours
from tests.harness.checks import check, wait_for
from tests.harness.display import keep_screenshot, screenshot
from tests.harness.desktop import (TOKEN_KEYS, answer_unlock_prompt, check_no_leaks, lock_login_keyring,
                                   login_keyring_locked, secret_lookup)
from tests.harness.session import NO_BUS, NO_KEYRING, app_test
from tests.harness.sim import simulator
from tests.harness.x11 import wait_for_window, windows_named

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page", "tokens.js")
SLOW_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page", "slow_keyring.js")
# How long the page waits for the keyring (KEYRING_WAIT_MS in ui/shell/tokenStore.ts),
# and how soon after that the login screen must be drawn on this busy machine.
KEYRING_WAIT_MS = 4000
LOGIN_AFTER_WAIT_MS = 3000


def token_values():
    stamp = f"{os.getpid()}{int(time.time())}"
    return {"twitch_access_token": f"acc0{stamp}0tok", "twitch_refresh_token": f"ref0{stamp}0tok"}


def tokens_run(launcher, name, action, tokens):
    """One start whose page script does `action` ("set", "load" or "remove") on the token store."""
    return launcher.run(name, SCRIPT, {"action": action, "expected": tokens})


def stored_both(load):
    return load["keys"] == TOKEN_KEYS and load["matches"]


@app_test()
def test_token_store(launcher):
    tokens = token_values()
    p1, first = tokens_run(launcher, "tokens-1", "set", tokens)
    check(first["set1"].get("ok") and first["set2"].get("ok"), f"set failed: {first}")
    check(first["other"].get("error") == "Token key not allowed", f"other key: {first['other']}")
    check(stored_both(first["load"]), f"load after set: {first['load']}")
    # The keyring itself holds it, under the program's schema.
    check(secret_lookup("twitch_access_token") == tokens["twitch_access_token"], "the token is not in the keyring")

    p2, second = tokens_run(launcher, "tokens-2", "load", tokens)
    check(stored_both(second["load"]), f"load after restart: {second['load']}")

    p3, third = tokens_run(launcher, "tokens-3", "remove", tokens)
    check(third["load"]["keys"] == ["twitch_refresh_token"] and third["load"]["matches"],
          f"load after remove: {third['load']}")
    for program in (p1, p2, p3):
        check("in memory" not in program.stderr(), "fell back to memory despite the keyring")
    check_no_leaks(tokens, [p1, p2, p3], launcher.workdir)


def without_secret_service(launcher):
    tokens = token_values()
    with launcher.start("memory-1", SCRIPT, {"action": "set", "expected": tokens}) as program:
        first = program.eval_result()
        check(len(wait_for_window(program)) == 1, "the program does not run without a Secret Service")
    check(first["set1"].get("ok") and first["set2"].get("ok"), f"set failed: {first}")
    check(stored_both(first["load"]), f"in-memory tokens: {first['load']}")
    warnings = [line for line in program.stderr().splitlines() if "Secret Service unavailable" in line]
    check(len(warnings) == 1, f"expected one warning, got {warnings}")

    p2, second = tokens_run(launcher, "memory-2", "load", tokens)
    check(second["load"]["keys"] == [], f"memory tokens outlived the run: {second['load']}")
    check_no_leaks(tokens, [program, p2], launcher.workdir)


app_test(NO_KEYRING, name="no_secret_service")(without_secret_service)
app_test(NO_BUS, name="no_session_bus")(without_secret_service)


@app_test()
def test_locked_keyring(launcher):
    # Tokens stored while the keyring was open; at the next start it is locked.
    tokens = token_values()
    first, stored = tokens_run(launcher, "store", "set", tokens)
    check(stored["load"]["keys"] == TOKEN_KEYS, f"tokens not stored: {stored}")
    lock_login_keyring()

    with launcher.start("locked", SCRIPT, {"action": "load", "expected": tokens}) as program:
        # While the keyring waits for its password, the window is not blank: the start
        # screen's heading is drawn in its middle, below the prompt.
        wait_for(lambda: windows_named("Unlock Login Keyring"), "no unlock prompt appeared", timeout=60,
                 program=program)
        shot = os.path.join(launcher.workdir, "starting.png")
        wait_for(lambda: screenshot(shot) and colours(shot, "600x160+400+330") > 8,
                 "the window stayed blank while the keyring waited for its password", timeout=30)
        answer_unlock_prompt(program, launcher.workdir, password=os.environ["PANELORA_KEYRING_PASSWORD"])
        result = program.eval_result()
    check(stored_both(result["load"]), f"the stored tokens were not read after the unlock: {result}")
    check(not login_keyring_locked(), "the keyring is still locked")
    check("in memory" not in program.stderr(), f"fell back to memory: {program.stderr()[-1500:]}")
    check_no_leaks(tokens, [first, program], launcher.workdir)


@app_test()
def test_locked_keyring_dismissed(launcher):
    lock_login_keyring()
    tokens = token_values()
    with launcher.start("dismissed", SCRIPT, {"action": "set", "expected": tokens}) as program:
        answer_unlock_prompt(program, launcher.workdir, password=None)
        result = program.eval_result()
    check(result["set1"].get("ok") and stored_both(result["load"]), f"tokens in memory: {result}")
    warnings = [line for line in program.stderr().splitlines() if "Secret Service unavailable" in line]
    check(len(warnings) == 1 and "dismissed" in warnings[0],
          f"expected one warning about the dismissed prompt: {program.stderr()[-1500:]}")
    check(login_keyring_locked(), "the keyring was unlocked without the password")
    check_no_leaks(tokens, [program], launcher.workdir)


def slow_keyring_start(launcher, name, sign_in):
    """A start while the keyring waits for its password: the login screen shows once the
    page stops waiting, and the prompt is answered only when the page says so."""
    with launcher.start(name, SLOW_SCRIPT, {"signIn": sign_in}) as program:
        wait_for(lambda: "SLOW-KEYRING ready" in program.stdout() + program.stderr() or program.poll_result() is not None,
                 lambda: f"the page never got ready for the password: {program.stderr()[-3000:]}",
                 timeout=150, program=program)
        keep_screenshot(f"slow-keyring-{name}")
        answer_unlock_prompt(program, launcher.workdir, password=os.environ["PANELORA_KEYRING_PASSWORD"])
        result = program.eval_result()
    check(result["visible"] and result["keyringAt"] is None and result["waitEndedAt"] is not None,
          f"the login screen waited for the keyring: {result}")
    check(KEYRING_WAIT_MS <= result["waitEndedAt"] and result["loginAt"] - result["waitEndedAt"] < LOGIN_AFTER_WAIT_MS,
          f"the login screen came {result['loginAt'] - result['waitEndedAt']:.0f} ms after the wait ended: {result}")
    return program, result


@app_test()
def test_slow_keyring(launcher):
    """A keyring that answers only after the page stopped waiting: a sign-in made
    meanwhile stays (the late answer is dropped) and reaches the keyring; with no
    sign-in meanwhile, the late answer brings the stored sign-in back."""
    with simulator(launcher) as sim:
        users = sim.world()["users"]
        stale = sim.issue_tokens("secondary")
        tokens = {"twitch_access_token": stale["access_token"], "twitch_refresh_token": stale["refresh_token"]}
        store, _ = tokens_run(launcher, "store", "set", tokens)

        lock_login_keyring()
        fresh, result = slow_keyring_start(launcher, "sign-in-meanwhile", sign_in=True)
        check(users[0]["display_name"] in result["header"], f"signed in as someone else: {result['header']}")
        check(result["signedIn"] and users[0]["display_name"] in result["headerAfter"],
              f"the keyring's late answer changed the session: {result}")
        stored = wait_for(lambda: (lambda t: t if t and t != tokens["twitch_access_token"] else None)(
            secret_lookup("twitch_access_token")), "the fresh sign-in never reached the keyring", timeout=20)
        check(stored != tokens["twitch_access_token"], "the stale token is still in the keyring")

        lock_login_keyring()
        restored, result = slow_keyring_start(launcher, "no-one-signed-in", sign_in=False)
        check(result["signedIn"] and users[0]["display_name"] in result["headerAfter"],
              f"the keyring's late answer did not bring the sign-in back: {result}")
    check_no_leaks(tokens, [store, fresh, restored], launcher.workdir)
