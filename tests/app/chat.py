"""Chat's decorations in the real web view: badges, the community emote services,
mentions and replies, and the services switched off for good."""
import json
import os

from tests.harness.checks import check
from tests.harness.session import app_test
from tests.harness.sim import Simulator, page_channel

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
# A named channel with a set on each of the three services.
CHANNEL = "emberfalls"


@app_test()
def test_chat_decorations(launcher):
    with Simulator(launcher.workdir, "--auto-approve", "1") as sim:
        world = sim.world()
        channel = next(c for c in world["channels"] if c["login"] == CHANNEL)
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
