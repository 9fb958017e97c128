#!/usr/bin/env bash
# Runs a command the way a desktop session would, but headless and private:
# a virtual X display (Xvfb), its own D-Bus session bus and, unless --no-keyring
# is given, an unlocked GNOME Keyring as the Secret Service. HOME and the XDG
# folders point into a fresh temporary folder, so nothing touches the real home.
#
#   scripts/with-session.sh [--private-net] [--no-keyring] [--no-bus] [--wayland] -- command [args...]
#
# --wayland adds a headless Wayland compositor (weston's headless backend, drawing
# with pixman, 1600 x 1000) and points GTK at it instead of the X display, as on a
# Wayland desktop; X clients (xdotool, the keyring's prompt) still use Xvfb.
# weston-screenshooter takes pictures of it (WAYLAND_DISPLAY names it).
#
# --private-net runs everything in a network namespace of its own with only a
# loopback interface, so port 1420 is free for the program under test even while
# another program on this machine holds it (needs root or user namespaces), and
# with an X socket folder of its own.
#
# The command sees PANELORA_SESSION_DIR (the temporary folder) and DISPLAY.
# Everything started here is stopped, and the folder removed, when it ends.
set -euo pipefail

keyring=1
bus=1
wayland=0
original_args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --private-net)
      shift
      if [ -z "${PANELORA_IN_PRIVATE_NET:-}" ]; then
        rest=()
        for arg in "${original_args[@]}"; do [ "$arg" = --private-net ] || rest+=("$arg"); done
        # Root can create the namespace directly; others need a user namespace too.
        # A mount namespace of its own as well, for a private X socket folder below.
        if [ "$(id -u)" -eq 0 ]; then ns=(unshare --net --mount); else ns=(unshare --map-root-user --net --mount); fi
        PANELORA_IN_PRIVATE_NET=1 exec "${ns[@]}" -- "$0" "${rest[@]}"
      fi
      ;;
    --no-keyring) keyring=0; shift ;;
    --no-bus) bus=0; keyring=0; shift ;;
    --wayland) wayland=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--private-net] [--no-keyring] [--no-bus] [--wayland] -- command [args...]" >&2
  exit 2
fi

if [ -n "${PANELORA_IN_PRIVATE_NET:-}" ]; then
  ip link set lo up
  # X sockets live in the file system as well as in the network namespace. Sessions
  # in other namespaces may pick the same display number, and the last one to start
  # or end would replace or delete the shared socket file that WebKit's sandboxed web
  # process connects through; so this session gets a socket folder of its own.
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
fi

session_dir="$(mktemp -d "${TMPDIR:-/tmp}/panelora-session.XXXXXX")"
xvfb_pid=""
weston_pid=""
# shellcheck disable=SC2317  # called by the trap below, which shellcheck does not follow
cleanup() {
  for pid in $weston_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  # WebKit's helper processes may still be writing their caches for a moment after
  # the program ends; a folder that will not go away is no reason to fail the run.
  rm -rf "$session_dir" 2>/dev/null || { sleep 1; rm -rf "$session_dir" 2>/dev/null || true; }
}
trap cleanup EXIT INT TERM

export HOME="$session_dir/home"
export XDG_RUNTIME_DIR="$session_dir/runtime"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export PANELORA_SESSION_DIR="$session_dir"
# Keep GTK from looking for an accessibility bus and a portal that do not exist here.
export NO_AT_BRIDGE=1
export GTK_A11Y=none
export GDK_BACKEND=x11

# Xvfb picks a free display number itself and writes it to the given descriptor.
# On a loaded machine its start (keymap compilation included) has taken over 10 s.
exec {display_fd}<> <(:)
# PANELORA_SCREEN (WIDTHxHEIGHT) gives a larger screen, for pictures of larger windows.
Xvfb -displayfd "$display_fd" -screen 0 "${PANELORA_SCREEN:-1600x1000}x24" -nolisten tcp >"$session_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
# bash reads a pipe one byte at a time, and a read that times out between the
# number and its newline keeps the part it got and reports a failure; so the parts
# are collected until the line is complete. Up to 30 s: on a busy machine Xvfb can
# take well over ten to come up.
display=""
for _ in $(seq 1 60); do
  part=""
  if read -r -t 0.5 -u "$display_fd" part; then
    display+="$part"
    break
  fi
  display+="$part"
  kill -0 "$xvfb_pid" 2>/dev/null || break
done
if [ -z "$display" ]; then
  echo "with-session: Xvfb did not start" >&2
  cat "$session_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

if [ "$wayland" -eq 1 ]; then
  # --debug lets any client of this private compositor use its screenshooter.
  weston --backend=headless-backend.so --use-pixman --width=1600 --height=1000 --idle-time=0 \
    --socket=wayland-panelora --debug >"$session_dir/weston.log" 2>&1 &
  weston_pid=$!
  for _ in $(seq 1 60); do
    [ -S "$XDG_RUNTIME_DIR/wayland-panelora" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.5
  done
  if [ ! -S "$XDG_RUNTIME_DIR/wayland-panelora" ]; then
    echo "with-session: weston did not start" >&2
    cat "$session_dir/weston.log" >&2
    exit 1
  fi
  export WAYLAND_DISPLAY=wayland-panelora
  export GDK_BACKEND=wayland
fi

# Not exec: the trap above must still stop Xvfb and remove the folder.
status=0
if [ "$bus" -eq 0 ]; then
  # A bus address that leads nowhere, so nothing falls back to autolaunching one.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$session_dir/no-bus"
  "$@" || status=$?
elif [ "$keyring" -eq 1 ]; then
  # An empty password fails on a fresh HOME, so the test keyring gets a fixed one;
  # tests that lock the keyring type it into the unlock prompt, which GNOME Keyring
  # shows through gcr's prompter on this display.
  export PANELORA_KEYRING_PASSWORD="panelora-test"
  # The daemon leaves the foreground and outlives the session bus, holding this
  # script's output pipes open; its own D-Bus name tells its PID, so it is stopped
  # when the command ends.
  # shellcheck disable=SC2016  # the inner shell expands these, not this one
  dbus-run-session -- sh -c '
    printf "%s" "$PANELORA_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 1
    keyring_pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null |
      sed -n "s/^(uint32 \([0-9]*\),)$/\1/p")
    status=0
    "$@" || status=$?
    if [ -n "$keyring_pid" ]; then kill "$keyring_pid" 2>/dev/null || true; fi
    exit "$status"
  ' with-session "$@" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
else
  dbus-run-session -- "$@" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
fi
exit "$status"
