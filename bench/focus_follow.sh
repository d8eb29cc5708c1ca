#!/usr/bin/env bash
# How long a focus change takes to bring the rule's profile to the (simulated) keyboard, on a
# headless sway, with an X11 program on its Xwayland, and on an X server: the desktop tests,
# each switching back and forth $1 times (default 10), print the median and the slowest.
#   bench/focus_follow.sh [switches] [build folder]
set -euo pipefail
switches="${1:-10}"
build="${2:-build}"
QV_FOCUS_SWITCHES="$switches" QT_QPA_PLATFORM=offscreen \
  "$build/tests/app/qv_test_app" --gtest_filter='FocusFollowDesktop*' | grep -E '^\[ focus|SKIPPED|FAILED'
