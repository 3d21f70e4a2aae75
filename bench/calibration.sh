#!/usr/bin/env bash
# On-demand calibration measurement (never part of the test suite): how far
# the start confidences of both methods can be taken at their word, on every
# genome of ../shared/data with verified starts (verified.ptt), from
# Glimmer3's and from Prodigal's genes. Cells of the reliability tables are
# "genes: % right / mean confidence (%)" (bench/calibration.py).
# Usage: bench/calibration.sh [ORNIFEX]   (default: builds build-bench/ornifex)
set -euo pipefail
source "$(dirname "$0")/ornifex_under_test.sh"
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
