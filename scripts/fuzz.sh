#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang in build-fuzz and runs each for a bounded time from a
# copy of its corpus: first every file of fuzz/corpus/<target>/ (the seeds and the regression
# cases), then new inputs for the given seconds. New inputs go to a scratch folder, never into the
# repository. Any crash, leak, hang (10 s per input) or memory blow-up (2 GB) fails the run; the
# input that caused it is kept under build-fuzz/artifacts/<target>/.
#
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]    (default 10 s, every target)
#        seconds 0 runs the corpus alone. QV_FUZZ_WORK=<folder> keeps the grown corpora there
#        (<folder>/<target>/), so that a long run can be resumed; they still never reach fuzz/.
#        QV_FUZZ_JOBS=<n> runs n targets at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true

if ! command -v clang++ >/dev/null; then
  bash scripts/deps.sh
fi
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DQV_BUILD_FUZZ=ON -DQV_BUILD_UI=OFF \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target qv_fuzz_all

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in build-fuzz/fuzz/qv_fuzz_*; do
    [ -x "$bin" ] && [ -f "$bin" ] && targets+=("${bin#build-fuzz/fuzz/qv_fuzz_}")
  done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
work=${QV_FUZZ_WORK:-$scratch}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One target per core at a time: each run is single-threaded, and the per-target time bound holds
# whatever the others do.
fuzz_one() {
  local name=$1 bin=build-fuzz/fuzz/qv_fuzz_$1
  local corpus=$work/$name/corpus artifacts=build-fuzz/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  local args=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -f fuzz/"$name".dict ] && args+=(-dict=fuzz/"$name".dict)
  if [ "$seconds" -gt 0 ]; then args+=(-max_total_time="$seconds"); else args+=(-runs=0); fi
  local log=$work/$name/fuzz.log before
  before=$(ls "$artifacts" | wc -l)
  if "$bin" "${args[@]}" "$corpus" >"$log" 2>&1; then
    local done_line runs
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | tr -s ' \t' ' ')
    runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "fuzz $name: ok, ${runs:-0} inputs (${done_line:-corpus only})" >"$work/$name/result"
  else
    {
      tail -n 60 "$log"
      echo "fuzz $name: FAILED"
      ls -t "$artifacts" | head -n $(( $(ls "$artifacts" | wc -l) - before )) | while read -r f; do
        echo "  crashing input: $artifacts/$f"
        echo "  fix the fault, then add the input to fuzz/corpus/$name/ as a regression case"
      done
    } >"$work/$name/result"
    touch "$work/$name/failed"
  fi
}

parallel=${QV_FUZZ_JOBS:-$(nproc)}
running=0
for name in "${targets[@]}"; do
  rm -f "$work/$name/result" "$work/$name/failed"
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
wait
failed=()
for name in "${targets[@]}"; do
  cat "$work/$name/result"
  [ -e "$work/$name/failed" ] && failed+=("$name")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
