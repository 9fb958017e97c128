"""Runs one test of the real program by name (tests/CMakeLists.txt: app.<name>).

    python3 -m tests.app.run --program build/test/panelora NAME

from the repository's root. The tests live in this folder by subject; the harness
(tests/harness/) starts each in a session of its own.
"""
import sys

from tests.app import chat, emotes, first_use, follow, hostile, launch, navigation, ports, signin, startup, tokens, traffic, video, wall
from tests.harness.session import main

if __name__ == "__main__":
    sys.exit(main("tests.app.run", [chat, emotes, first_use, follow, hostile, launch, navigation, ports, signin, startup, tokens, traffic, video, wall]))
