"""Driving the real program from outside, for the app tests, the soak and the benchmarks.

- program: start the test build with a page script (--test-eval), read its answer, stop it
- session: run a test inside scripts/with-session.sh (display, D-Bus, keyring, network)
- sim: the Twitch simulator as a process, and its control API's client
- x11: windows, keys and clicks on the session's X display
- display: screenshots, of the X display or the headless Wayland compositor
- desktop: the desktop around the program (system browser, keyring, bus name)
- proc: the program's process tree: CPU time, memory, sockets
- checks: check, Failure, and wait_for, the one way to wait
- indicator: the network indicator's texts as numbers
- page.js: the helpers every page script gets in front of it

tests/harness/README.md shows a test in ten lines.
"""
