#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Panelora needs.
# Safe to run again: apt-get skips what is already there. Needs root or sudo.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config git
  libgtk-4-dev libwebkitgtk-6.0-dev libsecret-1-dev libcpp-httplib-dev
  libbrotli-dev nlohmann-json3-dev libgtest-dev googletest libbenchmark-dev
  # C++ lint (scripts/lint-cpp.sh): format and static checks
  clang-format clang-tidy
  # Python and shell lint (scripts/lint-scripts.sh)
  pyflakes3 shellcheck
  # page build and tests; ffmpeg (libx264, AAC) encodes the simulator's test video
  nodejs npm chromium ffmpeg
  # media in the web view: without these no stream can play
  gstreamer1.0-libav gstreamer1.0-plugins-bad gstreamer1.0-plugins-good
  # chat is full of emoji and of Japanese and Korean text; without these fonts
  # they show as empty boxes
  fonts-noto-color-emoji fonts-noto-cjk
  # running the real program headless in tests
  xvfb xauth dbus dbus-x11 gnome-keyring gcr libsecret-tools webkit2gtk-driver xdotool
  x11-utils imagemagick psmisc procps curl
  # what the web process paints, read from the buffers it hands over (the chat paint test)
  strace
  # native app tests: private network namespace (ip), test driver, fake URL handler (gio),
  # a window manager for the fullscreen test (without one a window cannot go fullscreen)
  iproute2 python3 libglib2.0-bin openbox
  # a stand-in desktop notification server for the go-live test (GLib from Python)
  python3-gi gir1.2-glib-2.0
  # a headless Wayland compositor for the tests that run the program on Wayland
  weston
  # Mesa's EGL and its software rasteriser: the rendering-path test asks OpenGL what it draws with
  libegl-mesa0 libgl1-mesa-dri
  # the Debian package (dpkg-shlibdeps) and checking what it installs
  dpkg-dev desktop-file-utils appstream
  # the core cross-built for Windows and its units run under Wine (scripts/test-windows.sh)
  mingw-w64 g++-mingw-w64-x86-64-posix wine64 wine
  # the Windows installer (makensis), and the sources of Brotli and cpp-httplib that
  # the Windows build unpacks with dpkg-source (dpkg-dev, above)
  nsis
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Node and npm may come from elsewhere than Debian (as on our build machines); keep those.
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || tmp+=("$p"); done
  missing=("${tmp[@]}")
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
