#!/usr/bin/env bash
# Builds the fuzz targets (the GIF unit's, the simulated drive's command
# decoder, the machine description parser, the media identifier parser, the
# settings file's reader and writer) with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer into build-fuzz/ and runs each one for a
# short while (FUZZ_SECONDS, default 20) from its committed seed corpus in
# fuzz/seeds/ (for the machine descriptions, the shipped ones in
# simdrive/machines/ as well).  New inputs go to a scratch directory; a
# crash leaves its input in build-fuzz/artifacts/ and fails the script.  It
# builds fuzz_seeds too, which writes the GIF seeds (build-fuzz/fuzz/fuzz_seeds
# fuzz/seeds).  Each step and each target print
# one line; their output is in out/logs/ (shown when one fails).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
source scripts/steps.sh
seconds=${FUZZ_SECONDS:-20}
# A fixed seed and a fixed number of inputs make a run repeatable: what CI
# finds, anyone finds again with the same command.  FUZZ_RUNS=-1 fuzzes for
# the whole FUZZ_SECONDS instead.
runs=${FUZZ_RUNS:-4000}
build=build-fuzz
source scripts/qt-runtime.sh
qt_runtime_dir "$build"/runtime
source scripts/compiler.sh
use_clang "$build"
step "$build-configure" "configuring $build/" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DODT_FUZZ=ON -DODT_SANITIZE=ON -DODT_BUILD_BENCH=OFF
step "$build-build" "building the fuzz targets" \
    cmake --build "$build" -j "$(nproc)" --target fuzz_gif_load fuzz_gif_load_save_load fuzz_gif_encode \
    fuzz_gif_optimize fuzz_gif_decode fuzz_simdrive_commands fuzz_machine_file fuzz_media_id fuzz_settings \
    fuzz_seeds
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
run() {
  local target=$1 status=0 log=$logs/fuzz_$1.log
  shift
  local seeds=("$@")
  mkdir -p "$scratch/$target"
  "$build/fuzz/fuzz_$target" -seed=1 -runs="$runs" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=16384 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$scratch/$target" "${seeds[@]}" \
      > "$log" 2>&1 || status=$?
  local units
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ "$status" -ne 0 ]; then
    echo "$script: fuzz_$target failed after ${units:-no} inputs; its output is in $log, which ends:" >&2
    tail -n 60 "$log" >&2
    return "$status"
  fi
  echo "$script: fuzz_$target ran ${units:-no} inputs (at most ${seconds}s), nothing found"
}
run gif_load fuzz/seeds/load
run gif_load_save_load fuzz/seeds/load
run gif_encode fuzz/seeds/encode
run gif_decode fuzz/seeds/decode
run gif_optimize fuzz/seeds/optimize
run simdrive_commands fuzz/seeds/simdrive
run machine_file simdrive/machines fuzz/seeds/machine
run media_id fuzz/seeds/media_id
run settings fuzz/seeds/settings
