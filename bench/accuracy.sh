#!/usr/bin/env bash
# On-demand accuracy measurement (never part of the test suite): start
# agreement of METHOD=WINDOWS and METHOD=COMBINED, run from Glimmer3's and
# from Prodigal's genes, on every genome of ../shared/data that has
# verified starts (verified.ptt) or a reference annotation (reference.ptt),
# beside the figures of Glimmer3 and Prodigal themselves. Genes are matched
# by strand and stop end (bench/start_agreement.py).
# Usage: bench/accuracy.sh [ORNIFEX]   (default: builds build-bench/ornifex)
# Settings: MAXORDER 2, windows 20/20, starts ATG GTG TTG, stops TAA TAG TGA.
set -euo pipefail
source "$(dirname "$0")/ornifex_under_test.sh"
agreement="$repo/bench/start_agreement.py"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

genomes=()
for dir in "$data"/*/; do
  g=$(basename "$dir")
  [ -f "$dir/genome.fna" ] && [ -f "$dir/glimmer3.predict" ] && [ -f "$dir/prodigal.genes" ] || continue
  [ -f "$dir/verified.ptt" ] || [ -f "$dir/reference.ptt" ] || continue
  genomes+=("$g")
done

# One run per genome, input and method, all at once (each is one thread).
for g in "${genomes[@]}"; do
  for input in glimmer3 prodigal; do
    for method in WINDOWS COMBINED; do
      run="$work/$g-$input-$method"
      mkdir -p "$run"
      format=GLIMMER3; file="$data/$g/glimmer3.predict"
      [ $input = prodigal ] && { format=KALIX; file="$data/$g/prodigal.genes"; }
      printf 'MAXORDER=2\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\nSTOP=TAA\nSTOP=TAG\nSTOP=TGA\nINPUT=%s\nMETHOD=%s\n' \
        "$format" "$method" > "$run/settings"
      (cd "$run" && "$ornifex" "$data/$g/genome.fna" "$file" > console.txt 2>&1 || echo "failed" > failed) &
    done
  done
done
wait

percent() { python3 "$agreement" "$1" "$2" | awk '{print $3}'; }
echo "| genome | reference | genes | Glimmer3 | Prodigal | WINDOWS from Glimmer3 | WINDOWS from Prodigal | COMBINED from Glimmer3 | COMBINED from Prodigal |"
echo "|---|---|---|---|---|---|---|---|---|"
for g in "${genomes[@]}"; do
  ref="$data/$g/verified.ptt"; kind=verified
  [ -f "$ref" ] || { ref="$data/$g/reference.ptt"; kind=NCBI; }
  genes=$(grep -cE '^[0-9]+\.\.[0-9]+' "$ref")
  row="| $g | $kind | $genes | $(percent "$ref" "$data/$g/glimmer3.predict") | $(percent "$ref" "$data/$g/prodigal.genes")"
  for method in WINDOWS COMBINED; do
    for input in glimmer3 prodigal; do
      run="$work/$g-$input-$method"
      if [ -f "$run/failed" ]; then row="$row | failed"; else row="$row | $(percent "$ref" "$run/tis_predictions.txt")"; fi
    done
  done
  echo "$row |"
done
