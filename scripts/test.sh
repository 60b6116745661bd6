#!/usr/bin/env bash
# Builds everything and runs all tests.  With --sanitize the build goes to a
# second directory with AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang, whose UndefinedBehaviorSanitizer also catches a value
# that no member of its enumeration has (g++ when clang is not installed).
# With --werror every compiler warning fails the build (CI's build).  Then
# the test programs whose tests run threads beside the UI thread run once
# more with the whole process on one CPU: a test that waits on a race
# between a queued event and a worker passes on many cores and fails there.
# Each step prints one line and the tests their summary; the steps' output
# is in out/logs/ (shown when a step fails).
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=OFF
werror=OFF
for arg in "$@"; do
  case $arg in
    --sanitize) sanitize=ON ;;
    --werror) werror=ON ;;
    *) echo "usage: bash scripts/test.sh [--sanitize] [--werror]" >&2; exit 2 ;;
  esac
done
bash scripts/deps.sh
source scripts/steps.sh
build=build
flags=(-DODT_WERROR="$werror")
if [ "$sanitize" = ON ]; then
  build=build-sanitize
  flags+=(-DODT_SANITIZE=ON -DODT_BUILD_BENCH=OFF)
  source scripts/compiler.sh
  if command -v clang++ > /dev/null; then
    use_clang "$build"
  else
    echo "test.sh: clang++ is not installed; the sanitize build uses g++, which does not check enumeration values"
    use_compiler "$build" g++ gcc
  fi
fi
source scripts/qt-runtime.sh
qt_runtime_dir "$build"/runtime
step "$build-configure" "configuring $build/" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}"
step "$build-build" "building $build/" cmake --build "$build" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
step "$build-tests" "running the tests in $build/" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
echo "$script: $(grep -m 1 "tests passed" "$logs/$build-tests.log")"
cpu=$(taskset -pc $$ | sed 's/.*: *//; s/[^0-9].*//')
for tests in test_corvan test_pelmora test_ui test_gifanim; do
  step "$build-$tests-one-cpu" "running $tests again on one CPU ($cpu)" \
      taskset -c "$cpu" "$build/tests/$tests" --gtest_brief=1
done
