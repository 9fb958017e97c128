"""The session's X display as a person at it would use it: windows found by title,
their size and properties, real clicks and keys (xdotool: user gestures, which a page
script cannot fake). Pictures of the screen: display.py."""
import contextlib
import ctypes
import ctypes.util
import subprocess
import time

from .checks import check, wait_for

PROGRAM_TITLE = "Panelora"


def windows_named(title):
    """Ids of the visible windows whose title is exactly `title`."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                            capture_output=True, text=True)
    return result.stdout.split()


def wait_for_window(program, title=PROGRAM_TITLE, timeout=60):
    """The windows titled `title` once there is one; fails when `program` ends first."""
    return wait_for(lambda: windows_named(title), f"no window titled {title} appeared",
                    timeout=timeout, program=program)


def window_geometry(window):
    """(width, height) of a window."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Width", "Height"):
            values[key] = int(value)
    return values["Width"], values["Height"]


def window_origin(window):
    """(x, y) of a window's top-left corner on the screen. xwininfo's absolute place is
    the window's own, also when a window manager has put it in a decorated frame (where
    xdotool's geometry names the frame's)."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    origin = {}
    for line in info.splitlines():
        name, _, value = line.strip().partition(":")
        if name in ("Absolute upper-left X", "Absolute upper-left Y"):
            origin[name[-1]] = int(value)
    return origin.get("X", 0), origin.get("Y", 0)


def window_properties(window, *names):
    """xprop's text for the named properties of a window (all of them without names)."""
    return subprocess.run(["xprop", "-id", window, *names], capture_output=True, text=True).stdout


def move_mouse(window, x, y):
    """Moves the pointer to (x, y) inside the window."""
    left, top = window_origin(window)
    subprocess.run(["xdotool", "mousemove", str(left + x), str(top + y)], check=True)


def click_in_window(window, x, y):
    """A real click at (x, y) inside the window."""
    move_mouse(window, x, y)
    subprocess.run(["xdotool", "click", "1"], check=True)


def drag_in_window(window, start, end, steps=12):
    """A real press at `start`, moved to `end` in small steps, and a release there.
    The first moves are sideways and short, within what was pressed: drag libraries
    start a drag only after the pointer has moved a little, and moves over a frame
    go to the frame's document until the drag has started."""
    move_mouse(window, *start)
    subprocess.run(["xdotool", "mousedown", "1"], check=True)
    try:
        for nudge in (4, 8, 12):
            move_mouse(window, start[0] + nudge, start[1])
            time.sleep(0.05)
        time.sleep(0.3)  # the drag starts, and the frames stop taking the pointer
        for step in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * step // steps
            y = start[1] + (end[1] - start[1]) * step // steps
            move_mouse(window, x, y)
            time.sleep(0.05)  # one move per frame or so, as a hand makes them
        time.sleep(0.3)  # the drop target is found on the last move's frame
    finally:
        subprocess.run(["xdotool", "mouseup", "1"], check=True)


def resize_window(window, width, height, program=None):
    """Sets the window's size, as a window manager would on the user's drag. Given the
    program, at the screen's top left corner, and waits until the window has that size
    and the page's layout has settled at it (the page script called reportLayout())."""
    if program is None:
        subprocess.run(["xdotool", "windowsize", window, str(width), str(height)], check=True)
        return
    latest = program.last_layout()
    subprocess.run(["xdotool", "windowmove", window, "0", "0"], check=False)
    subprocess.run(["xdotool", "windowsize", "--sync", window, str(width), str(height)], check=True)
    wait_for(lambda: window_geometry(window) == (width, height),
             f"the window never became {width} x {height}", timeout=20, program=program)
    # A window that had this size already changes nothing in the page: its last report stands.
    if latest[1] != f"{width}x{height}":
        program.wait_for_layout(after=latest[0], size=(width, height))


def activate(window):
    """Raises the window and gives it the keyboard (needs a window manager)."""
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False)


@contextlib.contextmanager
def window_manager():
    """A window manager (openbox) on the session's display for the block, as on a
    desktop: without one a window cannot be minimised, made fullscreen or activated.
    Start it before the program, so that the program's window is managed from the
    first."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # A window manager that follows the desktop's hints says so on the root window.
        wait_for(lambda: wm.poll() is not None or "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                 subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                capture_output=True, text=True).stdout,
                 "openbox never took the display", timeout=30)
        check(wm.poll() is None, "openbox ended at its start")
        yield wm
    finally:
        wm.terminate()
        try:
            wm.wait(timeout=10)
        except subprocess.TimeoutExpired:
            wm.kill()
            wm.wait()


def is_minimised(window):
    """Whether the window manager holds the window minimised (hidden, iconic)."""
    return "_NET_WM_STATE_HIDDEN" in window_properties(window, "_NET_WM_STATE")


def minimise(window):
    """Minimises the window as its title bar's button does (needs a window manager)."""
    subprocess.run(["xdotool", "windowminimize", window], check=True)


def restore(window):
    """Brings a minimised window back, as a click on it in a task bar does."""
    subprocess.run(["xdotool", "windowactivate", window], check=False)


def key(name):
    """Presses and releases a key (an X keysym name: "2", "F11", "Escape", "slash")
    in the window that has the keyboard."""
    subprocess.run(["xdotool", "key", name], check=True)


def type_text(text, delay_ms=150):
    """Types text key by key into the window that has the keyboard."""
    subprocess.run(["xdotool", "type", "--delay", str(delay_ms), text], check=True)


def close_window(window):
    """Asks the window to close as a window manager's close button does (a
    WM_DELETE_WINDOW client message), through libX11 directly."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]  # XEvent is 24 longs

    client_message_type = 33
    display = x11.XOpenDisplay(None)
    check(display, "cannot open the X display")
    event = ClientMessage()
    event.type = client_message_type
    event.window = int(window)
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
