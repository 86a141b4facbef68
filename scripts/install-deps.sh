#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing, of those that building, running, testing
# and measuring need. With "run", only what building and running the program and its data
# set needs (scripts/run.sh).
set -euo pipefail

packages=(
  # build (git: the commit --version names)
  build-essential cmake ninja-build pkg-config git
  # libraries the program links (libpulse-dev: the sound server's own API, which says how late
  # the ear is; libncurses-dev: terminfo, for what TERM can show)
  libopenmpt-dev libsdl2-dev libpulse-dev libstb-dev libpng-dev libncurses-dev
  # the web page of a capture: its cells deflated, its music in MP3
  libdeflate-dev libmp3lame-dev
  # the default data generator's single-stroke fonts
  libhersheyfont-dev hershey-fonts-data
)
if [ "${1:-}" != run ]; then packages+=(
  # tests: GoogleTest, a terminal emulator library, tmux, window tests under X (evilwm:
  # a small window manager, since full screen is the window manager's business)
  libgtest-dev libgmock-dev libvterm-dev tmux xvfb xauth xdotool x11-utils evilwm
  # sanitizers and libFuzzer
  clang libclang-rt-14-dev
  # benchmarks and their peers
  libbenchmark-dev libcaca-dev libchafa-dev
  # independent readers for checking generated data
  libxmp-dev libxml2-utils imagemagick
  # replaying the capture's terminal recording (show.cast)
  asciinema
  # the sync measurements: a private sound server, its recorder (parec), the recording's arrays
  pulseaudio pulseaudio-utils python3-numpy
  # checking the capture's web page in a real browser, headless
  chromium
); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
