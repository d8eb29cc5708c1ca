#!/usr/bin/env bash
# Builds the program, its sound capture program and qv5307ctl, and starts the program. Set
# QV5307_SIMULATE=1 to attach simulated devices.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
# Every program the README uses: the capture program is started from beside qv5307.
cmake --build build -j"$(nproc)" --target qv5307 qv5307-audio-record qv5307ctl
bash scripts/fonts.sh build/src
exec build/src/qv5307 "$@"
