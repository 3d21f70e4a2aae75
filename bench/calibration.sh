#!/usr/bin/env bash
# On-demand calibration measurement (never part of the test suite): how far
# the start confidences of both methods can be taken at their word, on every
# genome of ../shared/data with verified starts (verified.ptt), from
# Glimmer3's and from Prodigal's genes. Cells of the reliability tables are
# "genes: % right / mean confidence (%)" (bench/calibration.py).
# Usage: bench/calibration.sh [ORNIFEX]   (default: builds build-bench/ornifex)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
data="$repo/../shared/data"
[ -d "$data" ] || { echo "calibration: $data is missing"; exit 1; }
if [ $# -ge 1 ]; then
  ornifex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=OFF >/dev/null
  cmake --build "$repo/build-bench" -j"$(nproc)" --target ornifex >/dev/null
  ornifex="$repo/build-bench/ornifex"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for method in COMBINED WINDOWS; do
  runs=()
  for dir in "$data"/*/; do
    g=$(basename "$dir")
    [ -f "$dir/verified.ptt" ] && [ -f "$dir/genome.fna" ] || continue
    for input in glimmer3.predict prodigal.genes; do
      [ -f "$dir/$input" ] || continue
      out="$work/$method-$g-$input"
      "$ornifex" -q --method "$method" -o "$out" "$dir/genome.fna" "$dir/$input"
      runs+=("$g from ${input%%.*}=$out:$dir/verified.ptt")
    done
  done
  echo "== $method"
  python3 "$repo/bench/calibration.py" "${runs[@]}"
  echo
done
