"""Signing in: the device code against the simulator, and the Twitch client ID the
program uses (the build's, the user's own, the environment's)."""
import os

from tests.harness.checks import check
from tests.harness.desktop import TOKEN_KEYS
from tests.harness.program import EVAL_PREFIX
from tests.harness.session import app_test
from tests.harness.sim import simulator

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")


@app_test()
def test_sign_in(launcher):
    """The device-code sign-in against the simulator reaches the main layout."""
    with simulator(launcher) as sim:
        _, result = launcher.run("sign_in", os.path.join(PAGE, "sign_in.js"), timeout=150)
        check(result["sawCode"], "the code view never showed")
        check(sim.world()["users"][0]["display_name"] in result["header"],
              "the header does not name the signed-in user")
        check(result["keys"] == TOKEN_KEYS, f"token store holds {result['keys']}")
        check(len(sim.log("/oauth2/token")) >= 1, "no token request reached the simulator")


OWN_CLIENT_ID = "usersown0client0id000000000000"
ENV_CLIENT_ID = "fromenvironment000000000000000"


@app_test()
def test_client_id(launcher):
    """The user's own client ID goes to the config file, outlives the run, and the
    environment variable overrides it; the login screen says what is missing."""
    script = os.path.join(PAGE, "client_id.js")
    config_file = os.path.join(os.environ["XDG_CONFIG_HOME"], "panelora", "panelora.conf")

    def run(name, set_own, env=None):
        return launcher.run(name, script, {"own": OWN_CLIENT_ID, "setOwn": set_own}, env=env)

    p1, first = run("client-id-1", True)
    check(first["card"] and "This build has no Twitch client ID" in first["card"],
          f"the login screen does not ask for a client ID: {first['card']}")
    check(first["before"].get("value", {}).get("source") == "build", f"before: {first['before']}")
    check(first["bad"].get("error") == "A Twitch client ID is 30 lowercase letters and digits",
          f"an invalid ID: {first['bad']}")
    check(first["set"].get("value") == {"client_id": OWN_CLIENT_ID, "source": "settings"}, f"set: {first['set']}")
    with open(config_file) as f:
        check(f"client_id={OWN_CLIENT_ID}" in f.read(), "the client ID is not in the config file")
    # Only the test's own result line may carry it; no log or console line does.
    logged = [line for line in (p1.stdout() + p1.stderr()).splitlines() if not line.startswith(EVAL_PREFIX)]
    check(not any(OWN_CLIENT_ID in line for line in logged), "the client ID reached a log line")

    _, second = run("client-id-2", False)
    check(second["after"].get("value") == {"client_id": OWN_CLIENT_ID, "source": "settings"},
          f"after a restart: {second['after']}")
    check(second["card"] and OWN_CLIENT_ID in second["card"], f"the login screen: {second['card']}")

    env = os.environ.copy()
    env["PANELORA_TWITCH_CLIENT_ID"] = ENV_CLIENT_ID
    _, third = run("client-id-env", False, env)
    check(third["after"].get("value") == {"client_id": ENV_CLIENT_ID, "source": "environment"},
          f"with the environment variable: {third['after']}")
    check(third["card"] == "", "the login screen asks for a client ID although the environment names one")

    env["PANELORA_TWITCH_CLIENT_ID"] = "Not A Client Id"
    program, fourth = run("client-id-bad-env", False, env)
    check(fourth["after"].get("value", {}).get("source") == "settings", f"a bad variable: {fourth['after']}")
    check("PANELORA_TWITCH_CLIENT_ID is not a Twitch client ID" in program.stderr(),
          f"no warning about the variable: {program.stderr()[-1000:]}")
    check("Not A Client Id" not in program.stderr(), "the variable's value was logged")
