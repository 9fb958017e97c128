"""Starting and ending: the window (on X and on Wayland), a second start, the command
line, the rendering path."""
import os
import re
import subprocess
import time

from tests.harness.checks import Failure, check, wait_for
from tests.harness.program import http_get
from tests.harness.display import copy_to_shots, screenshot
from tests.harness.session import WAYLAND, app_test
from tests.harness.x11 import close_window, wait_for_window, window_geometry, window_properties, windows_named

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
SECOND_START_TIMEOUT_S = 10


@app_test()
def test_window(launcher):
    with launcher.start("window") as program:
        windows = wait_for_window(program)
        check(len(windows) == 1, f"expected one window, found {len(windows)}")
        time.sleep(1)  # let the first configure settle
        size = window_geometry(windows[0])
        check(size == (1400, 900), f"window is {size}, expected 1400 x 900")
        hints = window_properties(windows[0], "WM_NORMAL_HINTS")
        check("minimum size: 800 by 600" in hints, f"no 800 x 600 minimum in hints: {hints}")
        check("maximum size" not in hints, f"unexpected maximum size: {hints}")
        # Closing the only window ends the process.
        close_window(windows[0])
        try:
            status = program.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("the process did not end when its window was closed")
        check(status == 0, f"closing ended with status {status}")


@app_test(WAYLAND)
def test_wayland(launcher):
    """On a Wayland compositor, as on most users' desktops: the window is there (and
    not on the X display) with the app's page and its bridge."""
    with launcher.start("wayland", os.path.join(PAGE, "window.js")) as program:
        result = program.eval_result()
        check(result["href"] == "http://localhost:1420/" and result["bridge"] is True and result["call"].get("ok"),
              f"the page on Wayland: {result}")
        check(windows_named("Panelora") == [], "the window opened on the X display")
        shot = os.path.join(launcher.workdir, "wayland.png")
        # The page draws a while after it has loaded (software drawing on a busy
        # machine): the middle of the screen, inside the window, goes from the web
        # view's plain background to the login screen's text and button.
        wait_for(lambda: screenshot(shot) and colours(shot, "800x600+400+200") > 50,
                 "the window never drew its page on the compositor", timeout=60, interval=1, program=program)
        copy_to_shots(shot)


def colours(png, region):
    """How many distinct colours a region ("WxH+X+Y") of a picture holds."""
    counted = subprocess.run(["convert", png, "-crop", region, "+repage", "-format", "%k", "info:"],
                             capture_output=True, text=True)
    return int(counted.stdout or 0)


@app_test()
def test_second_instance(launcher):
    with launcher.start("first") as first:
        wait_for_window(first)
        started = time.monotonic()
        second = subprocess.run([launcher.program], capture_output=True, text=True, timeout=SECOND_START_TIMEOUT_S)
        elapsed = time.monotonic() - started
        check(second.returncode == 0, f"second start exited {second.returncode}: {second.stderr}")
        check(elapsed < SECOND_START_TIMEOUT_S, f"second start took {elapsed:.1f} s")
        time.sleep(1)
        check(len(windows_named("Panelora")) == 1, "a second window opened")
        first.check_running()
        check("Unable to spawn server" not in first.stderr() + second.stderr, "a second server was attempted")
        status, _, _ = http_get("/")
        check(status == 200, "the first instance stopped serving")


@app_test()
def test_command_line(launcher):
    """--version and --help need no display; anything unknown, a channel that is not one
    included, ends with status 2."""
    def run(*args):
        return subprocess.run([launcher.program, *args], capture_output=True, text=True, timeout=10)

    version = run("--version")
    check(version.returncode == 0 and re.fullmatch(r"Panelora \d+\.\d+\.\d+\n", version.stdout),
          f"--version: {version.returncode} {version.stdout!r}")
    usage = run("--help")
    check(usage.returncode == 0 and "--test-eval=FILE" in usage.stdout, f"--help: {usage.stdout!r}")
    for args, error in ((["--bogus"], "unknown option '--bogus'"),
                        (["good_name", "youtube.com/someone"],
                         "not a channel's name or twitch.tv address: 'youtube.com/someone'"),
                        (["--test-eval=/no/such/file.js"], "cannot read /no/such/file.js")):
        result = run(*args)
        check(result.returncode == 2, f"{args} exited {result.returncode}")
        check(error in result.stderr and "Try 'panelora --help'" in result.stderr, f"{args}: {result.stderr!r}")
    check(windows_named("Panelora") == [], "a window opened for a command-line answer")


def rendering_of(program):
    """The path the program chose (its log line) and the renderers actually in use."""
    def both():
        chosen = [line for line in program.stderr().splitlines() if "Rendering path: " in line]
        used = [line for line in program.stdout().splitlines() if line.startswith("PANELORA-RENDERER ")]
        return (chosen, dict(item.split("=", 1) for item in used[0].split()[1:])) if chosen and used else None

    return wait_for(both, lambda: f"no rendering lines; stderr: {program.stderr()[-2000:]}", timeout=60,
                    program=program)


@app_test()
def test_rendering_path(launcher):
    # This machine has no GPU device, so the choice by the machine is the software
    # path without loading any OpenGL driver. Shown a (fake) GPU device, the program
    # asks OpenGL itself, which here answers with Mesa's software rasteriser: software
    # again. The variable overrides the choice either way.
    fake_dev = os.path.join(launcher.workdir, "dev")
    os.makedirs(os.path.join(fake_dev, "dri"))
    open(os.path.join(fake_dev, "dri", "renderD128"), "w").close()
    with_gpu = {"PANELORA_TEST_DEV_ROOT": fake_dev}
    cases = [
        ("by the machine", {}, "software", "no GPU device", "GskCairoRenderer", "never"),
        ("a GPU device whose OpenGL is llvmpipe", with_gpu, "software", "llvmpipe",
         "GskCairoRenderer", "never"),
        ("override hardware", {"PANELORA_RENDERING": "hardware"}, "hardware",
         "PANELORA_RENDERING=hardware", None, "always"),
        ("override software, any case", {**with_gpu, "PANELORA_RENDERING": " Software "},
         "software", "PANELORA_RENDERING=software", "GskCairoRenderer", "never"),
        ("a GPU device but no EGL driver",
         {**with_gpu, "__EGL_VENDOR_LIBRARY_FILENAMES": os.path.join(launcher.workdir, "none.json")},
         "software", "no OpenGL", "GskCairoRenderer", "never"),
        ("unknown override", {"PANELORA_RENDERING": "fast"}, "software", "no GPU device",
         "GskCairoRenderer", "never"),
    ]
    for name, extra, path, reason, gsk, webkit in cases:
        env = os.environ.copy()
        for key in ("PANELORA_RENDERING", "GSK_RENDERER", "LIBGL_ALWAYS_SOFTWARE"):
            env.pop(key, None)
        env.update(extra)
        with launcher.start("rendering", env=env) as program:
            chosen, used = rendering_of(program)
            check(len(chosen) == 1, f"{name}: expected one rendering line, got {chosen}")
            check(f"Rendering path: {path} (" in chosen[0], f"{name}: {chosen[0]}")
            check(reason in chosen[0], f"{name}: no '{reason}' in {chosen[0]}")
            if gsk is None:
                check(used["gsk"] != "GskCairoRenderer", f"{name}: GTK draws with {used['gsk']}")
            else:
                check(used["gsk"] == gsk, f"{name}: GTK draws with {used['gsk']}")
            check(used["webkit"] == webkit, f"{name}: WebKit acceleration {used['webkit']}")
            warned = "neither" in program.stderr()
            check(warned == (name == "unknown override"), f"{name}: warning shown: {warned}")
