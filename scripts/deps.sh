#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, if any are missing.
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config clang-format
  clang libclang-rt-dev
  qt6-base-dev qt6-tools-dev qt6-svg-dev qt6-qpa-plugins libqt6opengl6-dev libxkbcommon-dev
  libjsoncpp-dev libudev-dev libevdev-dev libcurl4-openssl-dev libpulse-dev libssl-dev libxcb1-dev libxi-dev
  libasound2-dev libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev openssl python3
  dbus dbus-bin xvfb xauth pulseaudio pulseaudio-utils
  pipewire pipewire-bin pipewire-pulse wireplumber
  desktop-file-utils appstream dpkg-dev
  fonts-noto-core fonts-noto-cjk
  qemu-system-x86 busybox-static udev cpio xz-utils
  libwayland-dev sway foot xwayland grim qt6-wayland x11-xserver-utils
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Another apt (an unattended upgrade, a software centre) may hold the lock: wait for it.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
