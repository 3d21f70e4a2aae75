#!/usr/bin/env bash
# On-demand benchmark of a mock metagenome (never run by the test suite):
# the verified-start agreement of each member that has verified starts, when
# ornifex trains one model on the whole mixture (--mode single), when it
# groups the contigs into genomes itself (--mode auto), and when it is given
# only that member's contigs (perfect binning, the best grouping can do),
# beside Prodigal's own meta-mode starts. Every run starts from the same
# annotation, Prodigal -p meta on the cut sequence, as a user of a metagenome
# has it. Genes are matched by strand and stop end (bench/start_agreement.py).
# Also prints each run's wall time and peak memory: grouping costs more than
# one model, and the ratio is what decides whether auto can be the default.
# Usage: bench/mixture.sh [SEED] [MEMBER ...]
#        MEMBER is a folder of ../shared/data, NAME or NAME:ABUNDANCE
#        (defaults: seed 1; ecol hsal npha ddes bsub:0.5 cdip:0.7)
# Needs ../shared/data beside the repository, prodigal, GNU time and python3.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
data="$repo/../shared/data"
metamix="$repo/../shared/tools/metamix.py"
agreement="$repo/bench/start_agreement.py"
[ -d "$data" ] || { echo "bench: $data is missing"; exit 1; }
[ -f "$metamix" ] || { echo "bench: $metamix is missing"; exit 1; }
command -v prodigal >/dev/null || { echo "bench: prodigal is missing (apt-get install prodigal)"; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: GNU time is missing (apt-get install time)"; exit 1; }
command -v python3 >/dev/null || { echo "bench: python3 is missing"; exit 1; }

seed=1
if [ $# -ge 1 ] && [[ $1 =~ ^[0-9]+$ ]]; then seed=$1; shift; fi
members=("$@")
[ ${#members[@]} -gt 0 ] || members=(ecol hsal npha ddes bsub:0.5 cdip:0.7)

mix_args=() scored=()
for m in "${members[@]}"; do
  name=${m%%:*}
  genome="$data/$name/genome.fna"
  [ -f "$genome" ] || { echo "bench: $genome is missing"; exit 1; }
  if [[ $m == *:* ]]; then mix_args+=("$name=$genome:${m#*:}"); else mix_args+=("$name=$genome"); fi
  [ -f "$data/$name/verified.ptt" ] && scored+=("$name")
done
[ ${#scored[@]} -gt 0 ] || { echo "bench: no member has verified starts (verified.ptt)"; exit 1; }

# Two cores, and the other builds on the machine must keep going.
cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=OFF >/dev/null
cmake --build "$repo/build-bench" -j2 --target ornifex >/dev/null \
  || { echo "bench: building ornifex in $repo/build-bench failed"; exit 1; }
ornifex="$repo/build-bench/ornifex"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$metamix" make "$seed" "$work" "${mix_args[@]}" >/dev/null
prodigal -q -p meta -f gff -i "$work/mix.fna" -o "$work/prodigal.gff"

# Binaries from before --mode existed train one model, which is the single
# column; the help is read whole so that grep -q cannot break the pipe.
help=$("$ornifex" --help 2>&1 || true)
has_mode=0 one_model=()
grep -q -- '--mode' <<<"$help" && has_mode=1
# A binned member is one genome: grouping its contigs again (auto is the
# default) would measure the grouping, not the binning.
[ $has_mode = 1 ] && one_model=(--mode single)

# Runs one ornifex, sequentially so that the times are comparable;
# writes DIR/failed instead of stopping, so the other columns still come.
# run LABEL DIR FASTA GFF [OPTION ...]
timings=()
run() {
  local label=$1 dir=$2 fasta=$3 gff=$4
  shift 4
  mkdir -p "$dir"
  if /usr/bin/time -f '%e %M' -o "$dir.time" "$ornifex" -q -o "$dir" "$@" "$fasta" "$gff" 2> "$dir.err"; then
    read -r seconds kib < <(tail -1 "$dir.time")
    timings+=("$(printf '%-22s %8.2f s %9.1f MiB' "$label" "$seconds" "$(echo "$kib / 1024" | bc -l)")")
  else
    touch "$dir/failed"
    timings+=("$(printf '%-22s failed: %s' "$label" "$(grep -v '^Command exited' "$dir.err" | tail -1)")")
  fi
}

if [ $has_mode = 1 ]; then
  run "single" "$work/single" "$work/mix.fna" "$work/prodigal.gff" --mode single
  run "auto" "$work/auto" "$work/mix.fna" "$work/prodigal.gff" --mode auto
else
  run "single (no --mode)" "$work/single" "$work/mix.fna" "$work/prodigal.gff"
fi

for name in "${scored[@]}"; do
  own="$work/own-$name"
  mkdir -p "$own"
  awk -F'\t' -v g="$name" '$2 == g {print $1}' "$work/contigs.tsv" > "$own.ids"
  awk 'NR == FNR {keep[$1] = 1; next}
       /^>/ {on = (substr($1, 2) in keep)}
       on' "$own.ids" "$work/mix.fna" > "$own.fna"
  # Prodigal's per-sequence comment lines would name contigs this run
  # does not have, so only the version line of the header stays.
  awk -F'\t' 'NR == FNR {keep[$1] = 1; next}
              /^##gff-version/ || ($1 in keep)' "$own.ids" "$work/prodigal.gff" > "$own.gff"
  run "own contigs $name" "$own" "$own.fna" "$own.gff" ${one_model[@]+"${one_model[@]}"}
done

# The contig ids are the mixture's in every run, so one split scores them all.
score() {  # NAME PREDICTIONS
  [ -f "$2" ] || { echo failed; return; }
  local genes="$work/score.genes"
  python3 "$metamix" split "$work" "$2" "$1" "$genes"
  python3 "$agreement" "$data/$1/verified.ptt" "$genes" | awk '{print $3 " %"}'
}

contigs=$(wc -l < "$work/contigs.tsv")
bases=$(awk -F'\t' '{n += $4} END {print n}' "$work/contigs.tsv")
genes=$(awk -F'\t' '$3 == "CDS"' "$work/prodigal.gff" | wc -l)
echo "mixture (seed $seed): ${members[*]}: $contigs contigs, $bases bases, $genes genes (Prodigal -p meta)"
echo
echo "| member | one model (--mode single) | grouped (--mode auto) | own contigs alone | Prodigal -p meta |"
echo "|---|---|---|---|---|"
for name in "${scored[@]}"; do
  single=failed auto=n/a
  [ -f "$work/single/failed" ] || single=$(score "$name" "$work/single/tis_predictions.gff3")
  if [ $has_mode = 1 ]; then
    auto=failed
    [ -f "$work/auto/failed" ] || auto=$(score "$name" "$work/auto/tis_predictions.gff3")
  fi
  own=failed
  [ -f "$work/own-$name/failed" ] || own=$(score "$name" "$work/own-$name/tis_predictions.gff3")
  echo "| $name | $single | $auto | $own | $(score "$name" "$work/prodigal.gff") |"
done
echo
echo "ornifex wall time and peak memory:"
printf '%s\n' "${timings[@]}"
if [ $has_mode = 0 ]; then
  echo "auto / single: n/a (this ornifex has no --mode)"
elif [ -f "$work/single/failed" ] || [ -f "$work/auto/failed" ]; then
  echo "auto / single: n/a (a run failed)"
else
  read -r s1 m1 < <(tail -1 "$work/single.time")
  read -r s2 m2 < <(tail -1 "$work/auto.time")
  # %e has two decimals: a tiny mixture can take "0.00" s.
  awk -v s1="$s1" -v s2="$s2" -v m1="$m1" -v m2="$m2" 'BEGIN {
    if (s1 > 0) printf "auto / single: %.2f x time, ", s2 / s1; else printf "auto / single: time n/a, "
    printf "%.2f x peak memory\n", m2 / m1 }'
fi
