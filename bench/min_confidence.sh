#!/usr/bin/env bash
# On-demand benchmark of --min-confidence (never run by the test suite):
# what a cautious user trades. For every genome of ../shared/data with
# verified starts, from Glimmer3's and from Prodigal's genes, the option
# form (COMBINED) at each minimum confidence P: the verified-start agreement
# of the starts written (a move below P keeps the annotated start) and the
# share of the annotation's starts that moved.
# Usage: bench/min_confidence.sh [ORNIFEX] (default: builds build-bench/ornifex)
#        LEVELS="0 0.5 0.9 0.95" (the default)
set -euo pipefail
source "$(dirname "$0")/ornifex_under_test.sh"
agreement="$repo/bench/start_agreement.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
levels=${LEVELS:-0 0.5 0.9 0.95}

header="| genes |"; rule="|---|"
for p in $levels; do header="$header P = $p |"; rule="$rule---|"; done
echo "$header"; echo "$rule"
for dir in "$data"/*/; do
  g=$(basename "$dir")
  [ -f "$dir/verified.ptt" ] && [ -f "$dir/genome.fna" ] || continue
  for input in glimmer3 prodigal; do
    file="$dir/glimmer3.predict"; format=GLIMMER3
    [ $input = prodigal ] && { file="$dir/prodigal.genes"; format=KALIX; }
    [ -f "$file" ] || continue
    line="| $g from $input |"
    for p in $levels; do
      out="$work/$g-$input-$p"
      "$ornifex" -q -f $format --min-confidence "$p" -o "$out" "$dir/genome.fna" "$file"
      right=$(python3 "$agreement" "$dir/verified.ptt" "$out/tis_predictions.txt")
      moved=$(awk -F'\t' '$3 == "CDS" { n++; if ($9 ~ /start_moved=true/) m++ } END { printf "%.1f", 100 * m / n }' \
              "$out/tis_predictions.gff3")
      line="$line $(echo "$right" | awk '{printf "%.2f", $3}') % right, $moved % moved |"
    done
    echo "$line"
  done
done
