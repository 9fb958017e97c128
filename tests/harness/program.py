"""One run of the real program with its output in files, and the page scripts it runs.

A page script is a .js file: the body of an async function that the test build runs
in its page once the page has loaded (--test-eval=FILE), printing what it returns as
one "PANELORA-EVAL <json>" line, or "PANELORA-EVAL-ERROR <message>" when it throws.
In front of it go `const params = <JSON>;` and the helpers of page.js.
"""
import json
import os
import re
import signal
import subprocess
import urllib.request

from .checks import Failure, check, wait_for
from .desktop import wait_for_bus_name_release

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(os.path.dirname(HERE))
PAGE_HELPERS = os.path.join(HERE, "page.js")

# Software rendering on a shared machine: give the web view time to come up.
STARTUP_TIMEOUT_S = 60
UI_PORT = 1420
EVAL_PREFIX = "PANELORA-EVAL "
EVAL_ERROR_PREFIX = "PANELORA-EVAL-ERROR"
LAYOUT_LINE = re.compile(r"PANELORA-LAYOUT (\d+) (\d+x\d+)")


def page_script(script, params=None):
    """The text --test-eval runs: the parameters, the page helpers, then the script
    (a path to a .js file)."""
    with open(PAGE_HELPERS) as f:
        helpers = f.read()
    with open(script) as f:
        body = f.read()
    return f"const params = {json.dumps(params or {})};\n{helpers}\n{body}"


def without_nettop(env=None):
    """An environment whose PATH finds no nettop, so the traffic commands read the kernel's counters."""
    env = dict(env or os.environ)
    env["PATH"] = os.pathsep.join(p for p in env["PATH"].split(os.pathsep)
                                  if not os.path.exists(os.path.join(p, "nettop")))
    return env


def http_get(path, port=UI_PORT):
    """(status, headers, body) of a GET from the program's UI server."""
    with urllib.request.urlopen(f"http://localhost:{port}{path}", timeout=10) as response:
        return response.status, dict(response.headers), response.read()


class Program:
    """The program started with its output captured to files in `workdir`; with a
    page script when `script` names one."""

    def __init__(self, program, workdir, name, script=None, params=None, env=None, args=()):
        self.name = name
        self.out_path = os.path.join(workdir, f"{name}.out")
        self.err_path = os.path.join(workdir, f"{name}.err")
        command = [program, *args]
        if script is not None:
            script_path = os.path.join(workdir, f"{name}.js")
            with open(script_path, "w") as f:
                f.write(page_script(script, params))
            command.append(f"--test-eval={script_path}")
        self.out = open(self.out_path, "w")
        self.err = open(self.err_path, "w")
        self.process = subprocess.Popen(command, stdout=self.out, stderr=self.err,
                                        env=env or os.environ.copy())

    @property
    def pid(self):
        return self.process.pid

    def stdout(self):
        with open(self.out_path, errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def check_running(self):
        check(self.process.poll() is None,
              f"{self.name}: the program ended early (status {self.process.returncode}): {self.stderr()[-2000:]}")

    def layouts(self):
        """The page's layout reports so far (page.js's reportLayout), oldest first, as
        (n, "WIDTHxHEIGHT"); the script must have called reportLayout()."""
        found = []
        for line in (self.stdout() + self.stderr()).splitlines():
            match = LAYOUT_LINE.search(line)
            if match:
                found.append((int(match[1]), match[2]))
        return sorted(set(found))

    def last_layout(self):
        """The latest layout report as (n, "WIDTHxHEIGHT"), or (0, None) before the first."""
        reports = self.layouts()
        return reports[-1] if reports else (0, None)

    def wait_for_layout(self, after=0, size=None, timeout=30):
        """Waits until the page reports a layout that has held still, newer than report
        `after` (a count from layouts()) and, given a (width, height), at that size."""
        wanted = None if size is None else f"{size[0]}x{size[1]}"

        def settled():
            return any(n > after and (wanted is None or at == wanted) for n, at in self.layouts())

        wait_for(settled, f"{self.name}: the page's layout never settled"
                 f"{'' if wanted is None else ' at ' + wanted} after report {after}", timeout=timeout, program=self)

    def poll_result(self):
        """The page script's answer if it has printed one yet, else None; its error as a Failure."""
        for line in self.stdout().splitlines():
            if line.startswith(EVAL_PREFIX):
                return json.loads(line[len(EVAL_PREFIX):])
            if line.startswith(EVAL_ERROR_PREFIX):
                raise Failure(f"{self.name}: {line}")
        return None

    def eval_result(self, timeout=STARTUP_TIMEOUT_S):
        """The page script's answer; a Failure when it throws, the program ends first,
        or none comes within `timeout` seconds."""
        found = []

        def answered():
            result = self.poll_result()
            found.append(result)
            return result is not None

        wait_for(answered, lambda: f"{self.name}: no page script answer within {timeout} s; "
                 f"stderr: {self.stderr()[-2000:]}", timeout=timeout, program=self)
        return found[-1]

    def stop(self):
        """SIGTERM, then SIGKILL after 15 s; returns the exit status once the bus has
        let go of the program's name, so the next start is not taken for a second instance."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.out.close()
        self.err.close()
        wait_for_bus_name_release()
        return self.process.returncode

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class Launcher:
    """Starts the program under test again and again, each run's files in one work folder."""

    def __init__(self, program, workdir):
        self.program = os.path.abspath(program)
        self.workdir = workdir

    def start(self, name, script=None, params=None, env=None, args=()):
        return Program(self.program, self.workdir, name, script=script, params=params, env=env, args=args)

    def run(self, name, script, params=None, env=None, timeout=STARTUP_TIMEOUT_S):
        """Starts the program with a page script, waits for its answer and stops it:
        (the stopped Program, for its output, and the answer)."""
        with self.start(name, script, params, env) as program:
            return program, program.eval_result(timeout=timeout)
