"""The Twitch simulator (sim/) as a process of the test, and its control API.

SimControl has the operations and the contract of sim/src/controlClient.ts, the
control API's client for TypeScript: `control(method, path, body)` for any call (a
refused one raises ControlError with its status and body; an empty answer is None),
and `reset`, `world`, `issue_tokens`, `log` and `clear_log` named. docs/sim.md lists
the calls.
"""
import json
import os
import signal
import subprocess
import urllib.error
import urllib.parse
import urllib.request

from .checks import Failure, wait_for
from .program import REPO_ROOT

# The test build points every Twitch host here (CMakePresets.json, the demo preset).
SIM_PORT = 17420
SIM_URL = f"http://127.0.0.1:{SIM_PORT}"


class ControlError(Failure):
    """A control call the simulator refused."""


class SimControl:
    def __init__(self, url=SIM_URL):
        self.url = url

    def control(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"{self.url}{path}", data=data, method=method,
                                         headers={} if data is None else {"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=10) as response:
                text = response.read().decode()
        except urllib.error.HTTPError as refused:
            raise ControlError(f"{method} {path} answered {refused.code}: {refused.read().decode(errors='replace')}")
        return json.loads(text) if text else None

    def reset(self, seed=None):
        return self.control("POST", "/control/reset", {} if seed is None else {"seed": seed})

    def world(self):
        return self.control("GET", "/control/world")

    def issue_tokens(self, user="primary"):
        return self.control("POST", "/control/tokens/issue", {"user": user})

    def log(self, prefix=None):
        """Requests the simulator received, optionally only those whose path starts with `prefix`."""
        query = f"?path={urllib.parse.quote(prefix, safe='')}" if prefix else ""
        return self.control("GET", f"/control/log{query}")

    def clear_log(self):
        return self.control("DELETE", "/control/log")


def live_channels(world, count):
    """The first `count` live channels of the simulator's world."""
    live = [c for c in world["channels"] if c["is_live"]][:count]
    if len(live) != count:
        raise Failure(f"the simulator has fewer than {count} live channels")
    return live


def channel_of(world, login):
    """The channel of the simulator's world that has this login."""
    found = next((c for c in world["channels"] if c["login"] == login), None)
    if found is None:
        raise Failure(f"the simulator's world has no channel {login}")
    return found


def page_channel(channel):
    """What page.js's addChannel needs of a channel."""
    return {"login": channel["login"], "display_name": channel["display_name"]}


class Simulator(SimControl):
    """The simulator on its usual port (where the test build looks), in a process
    group of its own, its output in <log_dir>/sim.log, and its control API; also a
    `with` block's, stopped at the block's end. `args` are the simulator's
    command-line options (`--auto-approve 1`, `--stream-rate N`, ...)."""

    def __init__(self, log_dir, *args, port=SIM_PORT, timeout=60):
        super().__init__(f"http://127.0.0.1:{port}")
        self.log_file = open(os.path.join(log_dir, "sim.log"), "w")
        tsx = os.path.join(REPO_ROOT, "node_modules", ".bin", "tsx")
        self.process = subprocess.Popen(
            [tsx, os.path.join(REPO_ROOT, "sim", "src", "main.ts"), "--port", str(port), "--host", "127.0.0.1",
             *[str(a) for a in args]],
            stdout=self.log_file, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            wait_for(self._up, "the simulator did not start", timeout=timeout, interval=0.3)
        except Failure:
            self.stop()
            raise

    def _up(self):
        if self.process.poll() is not None:
            raise Failure(f"the simulator ended with status {self.process.returncode}")
        try:
            return self.world()
        except OSError:
            return None

    def stop(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(timeout=15)
            except ProcessLookupError:
                pass
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log_file.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def simulator(launcher, *args, timeout=60):
    """The simulator for an app test: its log beside the test's other files, and every
    device-code sign-in approved at once, as a user at the browser would. `args` are
    further options (`--players video`, `--stream-rate N`); use it in a `with` block."""
    return Simulator(launcher.workdir, "--auto-approve", "1", *args, timeout=timeout)


def hostile_reports(sim, *required):
    """What the hostile player's script reported (`hostilePlayer`): each attempt's
    results, in the order they came, once every one of `required` is there; else None."""
    reports = {}
    for entry in sim.log("/hostile/report"):
        attempt, result = entry["query"].get("attempt"), entry["query"].get("result")
        if isinstance(attempt, str) and isinstance(result, str):
            reports.setdefault(attempt, []).append(result)
    return reports if all(name in reports for name in required) else None
