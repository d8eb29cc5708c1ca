#!/usr/bin/env bash
# Builds everything and runs every test, then builds the core tests once more under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them again, then builds the fuzz targets
# with clang and runs each for a few seconds from its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
# How long each stage took, so that the run's budget can be watched.
stage() { echo "== ${1}: $((SECONDS - stage_start)) s (total $SECONDS s)"; stage_start=$SECONDS; }
stage_start=$SECONDS

# Line tables only (-g1): stack traces still name the file and line, and the builds spend far
# less time writing debug information that a test run never reads.
cmake -S . -B build -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j"$jobs"
bash scripts/fonts.sh build/src
stage "plain build"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300)
stage "plain tests"

cmake -S . -B build-asan -DQV_BUILD_UI=OFF -DQV_BUILD_BENCH=OFF \
  -DQV_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build build-asan -j"$jobs"
stage "ASan/UBSan build"
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 300)
stage "ASan/UBSan tests"

# The tests that drive links, channels, device workers, the input reader, the audio capture loop
# and its watcher, the update workers and the lighting network server from several threads, once
# more under ThreadSanitizer.
cmake -S . -B build-tsan -DQV_BUILD_UI=OFF -DQV_BUILD_BENCH=OFF \
  -DQV_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build build-tsan -j"$jobs" --target qv_test_transport qv_test_devices qv_test_platform \
  qv_test_audio_record qv_test_lighting qv_test_update qv_test_linux_audio qv_test_sdk
stage "TSan build"
(cd build-tsan && ctest --output-on-failure -j"$jobs" --timeout 300 \
  -R 'CommandConcurrency|ChannelTest|DeviceScanner|DeviceThreads|DeviceFault|MousePadTest|HeadsetDevice|EqualiserProcess|WorkerThread|Evdev|DeviceHook|CaptureSession|AudioRecordKeeper|UpdateCheckWorker|PackageWorker|SdkServer')
stage "TSan tests"

# Every fuzz target from its corpus (seeds and regression cases), then 10 s of new inputs each
# (docs/reliability.md), one target per core at a time.
bash scripts/fuzz.sh 10
stage "fuzz"
