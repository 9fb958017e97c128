#!/usr/bin/env bash
# Runs a command the way a desktop session would, but headless and private:
# a virtual X display (Xvfb), its own D-Bus session bus and, unless --no-keyring
# is given, an unlocked GNOME Keyring as the Secret Service. HOME and the XDG
# folders point into a fresh temporary folder, so nothing touches the real home.
#
#   scripts/with-session.sh [--private-net] [--no-keyring] [--no-bus] -- command [args...]
#
# --private-net runs everything in a network namespace of its own with only a
# loopback interface, so port 1420 is free for the program under test even while
# another program on this machine holds it (needs root or user namespaces), and with
# a private /tmp/.X11-unix so concurrent sessions never share an X socket.
#
# The command sees PANELORA_SESSION_DIR (the temporary folder) and DISPLAY.
# Everything started here is stopped, and the folder removed, when it ends.
set -euo pipefail

keyring=1
bus=1
original_args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --private-net)
      shift
      if [ -z "${PANELORA_IN_PRIVATE_NET:-}" ]; then
        rest=()
        for arg in "${original_args[@]}"; do [ "$arg" = --private-net ] || rest+=("$arg"); done
        # Root can create the namespace directly; others need a user namespace too.
        # A mount namespace too, for a private /tmp/.X11-unix (below).
        if [ "$(id -u)" -eq 0 ]; then ns=(unshare --net --mount); else ns=(unshare --map-root-user --net --mount); fi
        PANELORA_IN_PRIVATE_NET=1 exec "${ns[@]}" -- "$0" "${rest[@]}"
      fi
      ;;
    --no-keyring) keyring=0; shift ;;
    --no-bus) bus=0; keyring=0; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--no-keyring] [--no-bus] -- command [args...]" >&2
  exit 2
fi

if [ -n "${PANELORA_IN_PRIVATE_NET:-}" ]; then
  ip link set lo up
  # Xvfb finds display :0 free in a fresh network namespace (its abstract socket is per
  # namespace) but its socket file in /tmp/.X11-unix is shared by the whole machine: two
  # sessions at once would replace each other's file, and WebKit's sandboxed processes,
  # which connect through the file, would reach the wrong server or none. A folder of
  # our own for the sockets keeps sessions apart.
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
fi

session_dir="$(mktemp -d "${TMPDIR:-/tmp}/panelora-session.XXXXXX")"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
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
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1600x1000x24 -nolisten tcp >"$session_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 1 100); do
  if read -r -t 0.1 -u "$display_fd" display && [ -n "$display" ]; then break; fi
done
if [ -z "$display" ]; then
  echo "with-session: Xvfb did not start" >&2
  cat "$session_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

# Not exec: the trap above must still stop Xvfb and remove the folder.
status=0
if [ "$bus" -eq 0 ]; then
  # A bus address that leads nowhere, so nothing falls back to autolaunching one.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$session_dir/no-bus"
  "$@" || status=$?
elif [ "$keyring" -eq 1 ]; then
  # An empty password fails on a fresh HOME, so the test keyring gets a fixed one.
  dbus-run-session -- sh -c '
    printf "panelora-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 1
    "$@"
  ' with-session "$@" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
else
  dbus-run-session -- "$@" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
fi
exit "$status"
