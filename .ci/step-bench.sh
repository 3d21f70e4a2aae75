#!/usr/bin/env bash
# The Google Benchmark microbenchmarks, built in a folder of their own and
# run briefly: a benchmark that no longer builds or runs fails CI, while the
# timings themselves, on a shared machine, are only printed. They read
# C. diphtheriae from ../shared/data; without it they are built only.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench-ci
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_BENCH=ON -DQUILLET_BUILD_TESTS=OFF \
  -DQUILLET_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillet_micro_bench quillet_output_cost
if [ -f ../shared/data/cdip/genome.fna ]; then
  "$build/bench/quillet_micro_bench" --benchmark_min_time=0.01
else
  echo "../shared/data is missing: the microbenchmarks are built, not run"
fi
