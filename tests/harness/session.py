"""Runs real-program tests, each inside a session of its own.

A test is a function of a Launcher, registered with `@app_test(...)` and the flags
its session needs; `main()` runs one by name. Outside a session it starts itself
again inside scripts/with-session.sh --private-net (a virtual display, its own D-Bus
session and GNOME Keyring, a network namespace where ports 1420 and 17420 are its
own, and a fresh HOME), then runs the test there with a work folder for the
program's output, and prints PASS or FAIL.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import traceback

from .checks import Failure
from .program import Launcher, REPO_ROOT

SESSION_SCRIPT = os.path.join(REPO_ROOT, "scripts", "with-session.sh")

# Session flags (with-session.sh): no Secret Service, or no session bus at all; the
# program on a headless Wayland compositor instead of the X display.
NO_KEYRING = "--no-keyring"
NO_BUS = "--no-bus"
WAYLAND = "--wayland"

TESTS = {}


def app_test(*session_flags, name=None, screen=None):
    """Registers a test under its name (the function's without "test_"); its CTest
    name is app.<name>. `screen` ("WIDTHxHEIGHT") asks for a larger virtual screen."""
    def register(function):
        TESTS[name or function.__name__.removeprefix("test_")] = (function, list(session_flags), screen)
        return function
    return register


def main(module, subjects):
    """The command line of a test runner whose module (for `python3 -m`) is `module`,
    running the tests that the modules `subjects` registered:
    run.py --program PATH [--session with-session.sh] TEST."""
    names = sorted(name for name, (function, _, _) in TESTS.items() if sys.modules[function.__module__] in subjects)
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--session", default=SESSION_SCRIPT)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("test", choices=names)
    args = parser.parse_args()
    test, session_flags, screen = TESTS[args.test]

    if not args.inside:
        env = dict(os.environ, PANELORA_SCREEN=screen) if screen else None
        return subprocess.call([args.session, "--private-net", *session_flags, "--",
                                sys.executable, "-m", module, "--inside",
                                "--program", os.path.abspath(args.program), args.test],
                               cwd=REPO_ROOT, env=env)

    workdir = tempfile.mkdtemp(prefix="panelora-app-", dir=os.environ["PANELORA_SESSION_DIR"])
    try:
        test(Launcher(args.program, workdir))
    except Failure as failure:
        print(f"FAIL {args.test}: {failure}", file=sys.stderr)
        return 1
    except Exception:
        traceback.print_exc()
        print(f"FAIL {args.test}: the test itself broke (above)", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"PASS {args.test}")
    return 0
