"""Pictures of the session's screen: the X display, or the headless Wayland
compositor when the session runs one for the program (with-session.sh --wayland)."""
import glob
import os
import shutil
import subprocess
import tempfile

SHOTS_VARIABLE = "PANELORA_SHOTS_DIR"


def on_wayland():
    """Whether GTK programs of this session draw on the Wayland compositor."""
    return os.environ.get("GDK_BACKEND") == "wayland" and bool(os.environ.get("WAYLAND_DISPLAY"))


def screenshot(path, window="root"):
    """A picture of the whole screen (or, on X, of one window) in `path`; False when it
    could not be taken."""
    if not on_wayland():
        return subprocess.run(["import", "-window", window, path], capture_output=True, timeout=60).returncode == 0
    # weston-screenshooter names its file itself, in the folder it runs in.
    with tempfile.TemporaryDirectory() as folder:
        taken = subprocess.run(["weston-screenshooter"], cwd=folder, capture_output=True, timeout=60)
        shots = glob.glob(os.path.join(folder, "*.png"))
        if taken.returncode != 0 or len(shots) != 1:
            return False
        shutil.move(shots[0], path)
        return True


def keep_screenshot(name):
    """A picture of the screen for a person to look at, kept as <name>.png in the folder
    that PANELORA_SHOTS_DIR names; nothing when the variable is unset."""
    folder = os.environ.get(SHOTS_VARIABLE)
    if not folder:
        return None
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{name}.png")
    return path if screenshot(path) else None


def copy_to_shots(path):
    """Keeps a picture already taken in PANELORA_SHOTS_DIR too, when that is set."""
    folder = os.environ.get(SHOTS_VARIABLE)
    if folder:
        os.makedirs(folder, exist_ok=True)
        shutil.copy(path, folder)
