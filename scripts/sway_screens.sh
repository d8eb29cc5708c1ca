#!/usr/bin/env bash
# Pictures of the main window under Wayland: a headless sway, the program on Qt's Wayland
# platform with simulated devices, and grim to take the window. Beside the X11 ones, which the
# screenshot test draws.
#   scripts/sway_screens.sh [build folder] [picture folder]
# sway refuses to run as root: under root it runs as "nobody" (its runtime folder theirs).
set -euo pipefail
build="$(realpath "${1:-build}")"
out="$(realpath "${2:-docs/screens}")"
work="$(mktemp -d)"
sway_pid=""
cleanup() {
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
runtime="$work/run"
mkdir -m 700 "$runtime"
cat > "$work/config" <<CONFIG
xwayland disable
output HEADLESS-1 resolution 1600x1000 scale 1
default_border none
for_window [app_id=".*"] floating enable
CONFIG
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$work" "$runtime" "$work/config"
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
  WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 HOME="$work" "${as[@]}" sway -c "$work/config" >"$work/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 50); do [ -S "$runtime/wayland-1" ] && break; sleep 0.2; done
[ -S "$runtime/wayland-1" ] || { echo "sway did not start:"; cat "$work/sway.log"; exit 1; }
ipc() { swaymsg -s "$(ls "$runtime"/sway-ipc.*.sock)" "$@"; }

# shot NAME LANGUAGE_ID DEVICES: the main window of a fresh user, in that language.
shot() {
  local name="$1" language="$2" devices="$3" home="$work/home-$1"
  mkdir -p "$home/.config/QV5307"
  printf '[General]\nLANGUAGE=%s\n' "$language" >"$home/.config/QV5307/QV5307.conf"
  (sleep 8; echo quit) | env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$home" \
    XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1 QT_QPA_PLATFORM=wayland \
    QV5307_SIMULATE="$devices" "$build/src/qv5307" >/dev/null 2>&1 &
  local app=$!
  sleep 6
  # The program's window as sway places it.
  local rect
  rect="$(ipc -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("pid") and n.get("visible"):
        r = n["rect"]; print("%d,%d %dx%d" % (r["x"], r["y"], r["width"], r["height"])); sys.exit()
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))')"
  XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1 grim -g "$rect" "$out/sway-$name.png"
  wait "$app" || true
  echo "sway-$name.png ($rect)"
}
shot keyboard-en 520 keyboard
shot keyboard-cn 2052 keyboard
shot devices-all-en 520 keyboard,mouse,mousepad,headset
