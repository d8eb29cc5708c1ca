#!/usr/bin/env bash
# The lighting network server against clients nobody here wrote: the "openrgb-sdk" package from
# the npm registry, installed into a temporary folder, drives the program on its simulated
# devices (client.js), and the "openrgb" package checks the same devices as a second, older
# client (second_client.js). Exit 77 (skipped) when node or npm is missing or the registry cannot
# be reached; everything else is a pass or a failure.
#
# Usage: run.sh <path of the qv5307 program>
set -u
program=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "SKIP: node or npm is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No install scripts: neither client needs one, and a dependency's should not run here.
if ! (cd "$work" && timeout 180 npm install --no-audit --no-fund --no-save --silent \
        --ignore-scripts --cache "$work/npm-cache" openrgb-sdk@0.6 openrgb@0.1.2 \
        >"$work/npm.log" 2>&1); then
  echo "SKIP: openrgb-sdk and openrgb could not be installed from the npm registry:"
  tail -5 "$work/npm.log"
  exit 77
fi
mkdir -p "$work/home"
launcher=()
# The program is a single instance on the session bus: a bus of its own keeps it apart from any
# other running copy.
if command -v dbus-run-session >/dev/null; then launcher=(dbus-run-session --); fi
cd "$work" && QV_PROGRAM="$program" QV_HOME="$work/home" NODE_PATH="$work/node_modules" \
  timeout 150 "${launcher[@]}" node "$here/client.js"
