#!/usr/bin/env bash
# Installs every Debian package the build, the application and the tests need.
# Safe to run again: apt is only called when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  juce-modules-source
  libexpat1-dev libflac-dev libvorbis-dev libogg-dev libcurl4-openssl-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev libjack-jackd2-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  lv2-dev liblilv-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-manrope fonts-sora fonts-bebas-neue
  jackd2 xvfb xdotool imagemagick mda-lv2 sox python3-mido
  fluidsynth fluid-soundfont-gm aubio-tools
)

# A script that needs more than the build names those packages as arguments.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
