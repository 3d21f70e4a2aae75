#!/usr/bin/env bash
# Every libFuzzer target for a few seconds on its seed corpus. Skips cleanly
# when clang or libFuzzer is missing, and fails then under CI.
set -uo pipefail
cd "$(dirname "$0")/.."
exec bash fuzz/run_fuzzers.sh "${QUILLET_FUZZ_SECONDS:-5}"
