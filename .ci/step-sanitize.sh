#!/usr/bin/env bash
# The whole test suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in its own build folder. The tests run the
# sanitized ornifex too, so a report from inside a run fails its test: the
# sanitizers exit with 86 or 87, a status no run ever has. Then the thread
# pool's tests under ThreadSanitizer (exit 88 on a report).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-asan
mkdir -p "$build"
if ! cmake -S . -B "$build" -DQUILLET_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1; then
  cat "$build/configure.log"
  exit 1
fi
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:exitcode=86:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# The thread pool once more under ThreadSanitizer: its tests hand out jobs
# inside jobs and from several callers at once, where a race would hide from
# the other tests. Built apart, from its own sources and GoogleTest.
tsan="$build/pool-tsan"
g++ -std=c++17 -O1 -g -fsanitize=thread -Isrc src/common/parallel.cpp tests/parallel_test.cpp \
  -lgtest -lgtest_main -pthread -o "$tsan"
TSAN_OPTIONS="halt_on_error=1:exitcode=88" "$tsan" --gtest_repeat=5
