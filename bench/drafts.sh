#!/usr/bin/env bash
# On-demand benchmark of drafts (never run by the test suite): every genome
# of ../shared/data with verified starts cut into contigs
# (../shared/tools/metamix.py, one member), annotated by Prodigal on the
# draft (`prodigal -f gff`, as a user of a draft has it), re-predicted by
# ornifex's option form. Prints, per genome and cut: the verified-start
# agreement of ornifex beside Prodigal's own (genes matched by strand and
# stop end, bench/start_agreement.py), the CDS of corrected.gff3 moved
# without a start_confidence (there should be none), and how many CDS the
# annotation, tis_predictions.gff3 and proteins.faa hold (all the same).
# Usage: bench/drafts.sh [ORNIFEX] (default: builds build-bench/ornifex)
#        SEEDS="3 7" picks the cuts (default 3 7)
# Needs ../shared/data and ../shared/tools beside the repository, prodigal and python3.
set -euo pipefail
source "$(dirname "$0")/ornifex_under_test.sh"
metamix="$repo/../shared/tools/metamix.py"
agreement="$repo/bench/start_agreement.py"
[ -f "$metamix" ] || { echo "bench: $metamix is missing"; exit 1; }
command -v prodigal >/dev/null || { echo "bench: prodigal is missing (apt-get install prodigal)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "| genome (cut) | contigs | ornifex | Prodigal | moved without confidence | CDS: annotation / gff3 / proteins |"
echo "|---|---|---|---|---|---|"
for dir in "$data"/*/; do
  g=$(basename "$dir")
  [ -f "$dir/verified.ptt" ] && [ -f "$dir/genome.fna" ] || continue
  for seed in ${SEEDS:-3 7}; do
    cut="$work/$g-$seed"
    contigs=$(python3 "$metamix" make "$seed" "$cut" "$g=$dir/genome.fna" | awk '{print $1}')
    prodigal -q -f gff -i "$cut/mix.fna" -o "$cut/prodigal.gff"
    "$ornifex" -q -o "$cut/out" "$cut/mix.fna" "$cut/prodigal.gff"
    score() {
      python3 "$metamix" split "$cut" "$1" "$g" "$cut/genes"
      python3 "$agreement" "$dir/verified.ptt" "$cut/genes" | awk '{printf "%s of %s (%.2f %%)", $2, $1, $3}'
    }
    ours=$(score "$cut/out/tis_predictions.gff3")
    theirs=$(score "$cut/prodigal.gff")
    unproven=$(awk -F'\t' '$3 == "CDS" && $9 ~ /start_moved=true/ && $9 !~ /start_confidence=/' "$cut/out/corrected.gff3" | wc -l)
    cds=$(awk -F'\t' '$3 == "CDS"' "$cut/prodigal.gff" | wc -l)
    gff3=$(awk -F'\t' '$3 == "CDS"' "$cut/out/tis_predictions.gff3" | wc -l)
    proteins=$(grep -c '^>' "$cut/out/proteins.faa")
    echo "| $g ($seed) | $contigs | $ours | $theirs | $unproven | $cds / $gff3 / $proteins |"
  done
done
