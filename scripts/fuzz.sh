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
failed=()
for name in "${targets[@]}"; do
  bin=build-fuzz/fuzz/qv_fuzz_$name
  corpus=$work/$name/corpus
  artifacts=build-fuzz/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  args=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -f fuzz/"$name".dict ] && args+=(-dict=fuzz/"$name".dict)
  if [ "$seconds" -gt 0 ]; then args+=(-max_total_time="$seconds"); else args+=(-runs=0); fi
  log=$work/$name/fuzz.log
  before=$(ls "$artifacts" | wc -l)
  if "$bin" "${args[@]}" "$corpus" >"$log" 2>&1; then
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | tr -s ' \t' ' ')
    runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "fuzz $name: ok, ${runs:-0} inputs (${done_line:-corpus only})"
  else
    tail -n 60 "$log"
    echo "fuzz $name: FAILED"
    ls -t "$artifacts" | head -n $(( $(ls "$artifacts" | wc -l) - before )) | while read -r f; do
      echo "  crashing input: $artifacts/$f"
      echo "  fix the fault, then add the input to fuzz/corpus/$name/ as a regression case"
    done
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
