"""The desktop around the program inside with-session.sh: its D-Bus name, a stand-in
for the system browser, and the GNOME Keyring that serves as the Secret Service."""
import json
import os
import subprocess
import time

from .checks import Failure, check, wait_for
from .display import copy_to_shots, screenshot
from .x11 import windows_named

APPLICATION_ID = "com.ambertide.panelora"
TOKEN_KEYS = ["twitch_access_token", "twitch_refresh_token"]
LOGIN_COLLECTION = "/org/freedesktop/secrets/collection/login"
# gcr's prompter, which GNOME Keyring starts on the session's display.
UNLOCK_PROMPT_TITLE = "Unlock Login Keyring"


def wait_for_bus_name_release(timeout=10):
    """The bus drops a dead program's name a moment after it exits; a program started
    before that would take itself for a second instance and quit at once."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                 "--object-path", "/org/freedesktop/DBus",
                                 "--method", "org.freedesktop.DBus.NameHasOwner", APPLICATION_ID],
                                capture_output=True, text=True, timeout=10)
        # No session bus (the --no-bus tests): there is no name to wait for.
        if answer.returncode != 0 or "false" in answer.stdout:
            return
        time.sleep(0.1)


def install_fake_browser(workdir):
    """Makes a recorder the session's handler for http, https and mailto: it opens
    nothing, only adds each URL as a line to the returned log file."""
    log = os.path.join(workdir, "opened.log")
    recorder = os.path.join(workdir, "record-url")
    with open(recorder, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
    os.chmod(recorder, 0o755)
    applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "fake-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                f"Exec={recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                "x-scheme-handler/mailto;\nNoDisplay=true\n")
    for scheme in ("http", "https", "mailto"):
        subprocess.run(["gio", "mime", f"x-scheme-handler/{scheme}", "fake-browser.desktop"],
                       check=True, capture_output=True)
    return log


def opened_urls(log, expected_count, timeout=10):
    """The URLs the fake browser was handed, once there are `expected_count` of them
    (or whatever there is after `timeout` seconds)."""
    lines = []

    def enough():
        if os.path.exists(log):
            with open(log) as f:
                lines[:] = f.read().splitlines()
        return len(lines) >= expected_count

    try:
        wait_for(enough, "", timeout=timeout)
    except Failure:
        pass  # fewer than expected: the caller says which one is missing
    return lines


def files_containing(root, needle, skip):
    found = []
    for folder, _, names in os.walk(root):
        if os.path.commonpath([folder, skip]) == skip:
            continue
        for name in names:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    if needle.encode() in f.read():
                        found.append(path)
            except OSError:
                pass
    return found


def check_no_leaks(tokens, programs, workdir):
    """No token (the values of `tokens`) in any file of the session's HOME and temp
    folders but the test's own work folder, nor in the output of `programs`."""
    for token in tokens.values():
        leaks = files_containing(os.environ["PANELORA_SESSION_DIR"], token, skip=workdir)
        check(not leaks, f"a token is written in clear in {leaks}")
        for program in programs:
            check(token not in program.stdout() + program.stderr(), "a token reached the output")


def secret_lookup(key):
    """The value the keyring holds under the program's attribute `key`, or ""."""
    return subprocess.run(["secret-tool", "lookup", "key", key], capture_output=True, text=True).stdout.strip()


def secret_clear(key):
    subprocess.run(["secret-tool", "clear", "key", key], capture_output=True)


def lock_login_keyring():
    """Locks the login collection, as a desktop that signs in by itself leaves it."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                    "--object-path", "/org/freedesktop/secrets",
                    "--method", "org.freedesktop.Secret.Service.Lock", f"['{LOGIN_COLLECTION}']"],
                   check=True, capture_output=True, timeout=10)
    check(login_keyring_locked(), "the login collection did not lock")


def login_keyring_locked():
    reply = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                            "--object-path", LOGIN_COLLECTION, "--method",
                            "org.freedesktop.DBus.Properties.Get",
                            "org.freedesktop.Secret.Collection", "Locked"],
                           check=True, capture_output=True, text=True, timeout=10).stdout
    return "true" in reply


def answer_unlock_prompt(program, workdir, password=None, timeout=60):
    """Waits for the desktop's unlock prompt, then types the password as a person
    would, or dismisses the prompt with Escape when no password is given."""
    window = wait_for(lambda: windows_named(UNLOCK_PROMPT_TITLE), "no unlock prompt appeared",
                      timeout=timeout, program=program)[0]
    deadline = time.monotonic() + timeout
    shot = os.path.join(workdir, "unlock-prompt.png")
    while True:
        time.sleep(1)  # the prompt takes keys only once it has drawn its entry
        if not os.path.exists(shot) and screenshot(shot):
            copy_to_shots(shot)
        # xdotool sends a key's press and release as two events; the prompt can close
        # on the press, and the release then fails on a window that is gone. A prompt
        # that went away took its keys; one still there is tried again.
        try:
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10,
                           capture_output=True)
            if password is None:
                subprocess.run(["xdotool", "key", "--window", window, "Escape"], check=True, timeout=10,
                               capture_output=True)
            else:
                subprocess.run(["xdotool", "type", "--window", window, "--delay", "20", password],
                               check=True, timeout=30, capture_output=True)
                subprocess.run(["xdotool", "key", "--window", window, "Return"], check=True, timeout=10,
                               capture_output=True)
            return
        except subprocess.CalledProcessError as failure:
            time.sleep(0.5)
            if window not in windows_named(UNLOCK_PROMPT_TITLE):
                return
            check(time.monotonic() < deadline, f"the unlock prompt took no keys: {failure.stderr}")


class NotificationServer:
    """The session's desktop notification server for the length of a `with`: each
    notification it is sent is in `notices()`; with `press`, it presses the button of
    that label on each one, as a person would."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notification_server.py")

    def __init__(self, workdir, press=None):
        self.log = os.path.join(workdir, "notifications.jsonl")
        command = ["/usr/bin/python3", self.SCRIPT, self.log] + (["--press", press] if press else [])
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def __enter__(self):
        ready = self.process.stdout.readline().strip()
        if ready != "ready":
            self.process.kill()
            raise Failure(f"the notification server did not start: {ready} {self.process.stderr.read()}")
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait(timeout=10)

    def notices(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]
