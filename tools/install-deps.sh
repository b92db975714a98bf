#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Kalvane
# need. Safe to run again; does nothing when everything is present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git python3
  libwxgtk3.2-dev wx3.2-headers wx-common libgtk-3-dev
  portaudio19-dev libpulse-dev libgsm1-dev libspeex-dev libspeexdsp-dev libsndfile1-dev libspandsp-dev libopus-dev
  libwebrtc-audio-processing-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-utils xdotool imagemagick openbox wmctrl
  pulseaudio pulseaudio-utils alsa-utils libasound2-plugins sox espeak-ng zip
  tshark nmap desktop-file-utils
  libayatana-appindicator3-dev dbus dbus-x11 python3-dbus python3-gi at-spi2-core python3-pyatspi
  libssl-dev python3-cryptography
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
# tshark asks whether non-root users may capture; answer no without a prompt.
echo "wireshark-common wireshark-common/install-setuid boolean false" | "${sudo_cmd[@]}" debconf-set-selections
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
