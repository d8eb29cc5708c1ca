#!/usr/bin/env bash
# A private PipeWire session to try things by hand, as the sound tests make it
# (tests/audio/pw_session.h): its own bus, pipewire, wireplumber and pipewire-pulse in a
# temporary folder, with the sinks "qv_speakers" (default) and "qv_headset" and the virtual
# source "qv_mic". Prints the variables to export; Ctrl-C ends it and removes the folder.
set -euo pipefail
dir=$(mktemp -d /tmp/qv-pw-XXXXXX)
mkdir -p "$dir/run" "$dir/config/pipewire/pipewire.conf.d" "$dir/state" "$dir/home"
chmod 700 "$dir/run"
node() {  # name, description, class, positions, priority
  echo "  { factory = adapter args = { factory.name = support.null-audio-sink node.name = \"$1\"" \
    "node.description = \"$2\" media.class = \"$3\" audio.position = [ $4 ]" \
    "priority.session = $5 priority.driver = $5 } }"
}
{
  echo "context.objects = ["
  node qv_speakers "Test speakers" Audio/Sink "FL FR" 600
  node qv_headset "Test headset" Audio/Sink "FL FR" 1000
  node qv_mic "Test microphone" Audio/Source/Virtual MONO 2000
  echo "]"
} >"$dir/config/pipewire/pipewire.conf.d/50-qv-test-nodes.conf"
export XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state"
export HOME="$dir/home" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/run/bus"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait; rm -rf "$dir"' EXIT
trap 'exit 130' INT TERM
dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile &
pids+=($!)
sleep 0.3
pipewire >"$dir/pipewire.log" 2>&1 &
pids+=($!)
sleep 0.3
wireplumber >"$dir/wireplumber.log" 2>&1 &
pids+=($!)
pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do pactl set-default-sink qv_speakers 2>/dev/null && break; sleep 0.2; done
echo "export PULSE_SERVER=unix:$dir/run/pulse/native PIPEWIRE_RUNTIME_DIR=$dir/run"
wait
