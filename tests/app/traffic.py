"""The traffic commands through the bridge (with nettop and with the kernel's
counters), and the network indicator against what the simulator really sent."""
import os
import time

from tests.harness.checks import check, wait_for
from tests.harness.indicator import parse_amount
from tests.harness.program import without_nettop
from tests.harness.session import app_test
from tests.harness.sim import live_channels, page_channel, simulator

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")

FAKE_NETTOP = """#!/bin/sh
printf 'time,,interface,state,bytes_in,bytes_out,rx_dupe\\r\\n'
printf '12:00:00.1,Panelora.%s,,,1200,300,\\r\\n' "$$"
printf '12:00:00.1,com.apple.WebKit.Networking.9,,,+42,0,\\r\\n'
printf '12:00:00.1,launchd.1,,,999,999,\\r\\n'
printf 'args:%s\\n' "$*" >> "$NETTOP_LOG"
"""


@app_test()
def test_traffic_bridge(launcher):
    bindir = os.path.join(launcher.workdir, "bin")
    os.makedirs(bindir)
    fake = os.path.join(bindir, "nettop")
    with open(fake, "w") as f:
        f.write(FAKE_NETTOP)
    os.chmod(fake, 0o755)
    env = os.environ.copy()
    env["PATH"] = bindir + os.pathsep + env["PATH"]
    env["NETTOP_LOG"] = os.path.join(launcher.workdir, "nettop.log")
    script = os.path.join(PAGE, "traffic_commands.js")

    program, result = launcher.run("with-nettop", script, env=env)
    rows = result["all"]
    check(rows.get("ok") is True, f"get_all_network_stats failed: {rows}")
    names = [row["process_name"] for row in rows["value"]]
    check(len(names) == 2 and names[0].startswith("Panelora.") and
          names[1] == "com.apple.WebKit.Networking.9", f"unexpected rows {rows['value']}")
    check(rows["value"][0]["bytes_in"] == 1200 and rows["value"][1]["bytes_in"] == 42,
          f"unexpected counts {rows['value']}")
    check(result["own"].get("ok") is True and result["own"]["value"]["bytes_out"] == 300,
          f"get_network_stats: {result['own']}")
    check(result["wrongCase"].get("error") == "Command Get_Network_Stats not found",
          f"case-changed name: {result['wrongCase']}")
    with open(env["NETTOP_LOG"]) as f:
        logged = f.read().splitlines()
    check("args:-P -L 1 -x -n" in logged, f"nettop arguments: {logged}")
    check(f"args:-p {program.pid} -P -L 1 -x -n" in logged, f"nettop arguments for own pid: {logged}")

    # Without nettop the kernel's socket counters answer, in the same shapes. The
    # page came from the program's own server, which is not traffic: nothing yet.
    program, result = launcher.run("without-nettop", script, env=without_nettop())
    check(result["all"].get("ok") is True and result["all"]["value"] == [],
          f"all without nettop: {result['all']}")
    check(result["own"].get("ok") is True and
          result["own"]["value"] == {"process_name": f"panelora.{program.pid}", "bytes_in": 0, "bytes_out": 0},
          f"own without nettop: {result['own']}")


# Each player downloads this much video a second in the live-traffic test.
STREAM_RATE = 1024 * 1024
STREAM_SECONDS = 16


@app_test()
def test_traffic_live(launcher):
    """Without nettop, the indicator shows the bytes a player really downloads."""
    served = []  # (wall-clock ms, bytes the simulator sent so far)
    with simulator(launcher, "--stream-rate", STREAM_RATE) as sim:
        channel = live_channels(sim.world(), 1)[0]
        params = {"channel": page_channel(channel), "streamMs": STREAM_SECONDS * 1000}
        with launcher.start("traffic_live", os.path.join(PAGE, "live_traffic.js"), params,
                            env=without_nettop()) as program:
            def answered():
                served.append((time.time() * 1000, sim.control("GET", "/control/traffic")["bytes_sent"]))
                return program.poll_result()

            result = wait_for(answered, lambda: f"no result; stderr: {program.stderr()[-2000:]}", timeout=180,
                              interval=0.5, program=program)
            total_served = sim.control("GET", "/control/traffic")["bytes_sent"]
    check("Failed to get network stats" not in program.stdout(),
          f"the commands failed: {program.stdout()[-1500:]}")

    seen = result["seen"]
    rising = [s for s in seen if s["t"] >= result["added"] and s["rate"] != "0 B/s"]
    check(rising and rising[0]["t"] - result["added"] < 8000,
          f"no rate within 8 s of adding the stream: {seen}")

    # Against the known transfer: the mean of the rates shown while the player
    # streamed, against what the simulator sent over the same time.
    steady = [s for s in seen if result["added"] + 5000 <= s["t"] <= result["removed"] and "/s" in s["rate"]]
    check(len(steady) >= 4, f"too few readings while streaming: {seen}")
    shown = sum(parse_amount(s["rate"], "/s") for s in steady) / len(steady)
    window = [(t, b) for t, b in served if result["added"] + 3000 <= t <= result["removed"]]
    check(len(window) >= 2, "too few simulator readings")
    sent_rate = (window[-1][1] - window[0][1]) / ((window[-1][0] - window[0][0]) / 1000)
    check(0.75 * sent_rate <= shown <= 1.25 * sent_rate,
          f"shown {shown:.0f} B/s while the simulator sent {sent_rate:.0f} B/s ({steady})")
    check(0.5 * STREAM_RATE <= sent_rate <= 1.5 * STREAM_RATE, f"the player streamed {sent_rate:.0f} B/s")

    # The empty wall: the rate falls to zero and the total matches what was sent.
    check(result["rate"] == "0 B/s", f"rate after the wall emptied: {result['rate']}")
    total = parse_amount(result["total"])
    check(abs(total - total_served) <= 0.1 * total_served,
          f"tooltip {result['total']} against {total_served} bytes sent")
    print(f"traffic_live: shown {shown:.0f} B/s, sent {sent_rate:.0f} B/s; "
          f"tooltip {result['total']}, sent {total_served} bytes")
