#!/usr/bin/env bash
# On-demand benchmark (never part of the test suite):
#  0. the default run (COMBINED, every result file) against Prodigal on
#     B. subtilis and D. deserti, from Glimmer3's and from Prodigal's genes,
#     paired, on one thread; then a 15.9 Mb mock metagenome of 552 contigs
#     on 1, 2, 4 and 8 threads;
#  1. whole runs of ornifex against Prodigal on the C. diphtheriae genome,
#     alternating, median wall time and peak resident memory of each;
#  2. how ornifex's cost grows with the genome (first 0.25, 0.5, 1, 2 Mb);
#  3. Google Benchmark microbenchmarks of estimation and re-prediction.
# Both start models (METHOD=WINDOWS and METHOD=COMBINED) are timed.
# Usage: bench/run_bench.sh [RUNS]   (RUNS counted runs each, default 7)
# Needs python3 for the mock metagenome (../shared/tools/metamix.py).
# Needs ../shared/data beside the repository, GNU time (/usr/bin/time),
# and prodigal (Debian package prodigal) for the comparison.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
data="$repo/../shared/data"
runs=${1:-7}
[ -f "$data/cdip/genome.fna" ] || { echo "bench: $data/cdip is missing"; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: GNU time is missing (apt-get install time)"; exit 1; }

cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_BENCH=ON -DQUILLET_BUILD_TESTS=OFF >/dev/null
cmake --build "$repo/build-bench" -j"$(nproc)" >/dev/null
ornifex="$repo/build-bench/ornifex"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed 's/^INPUT=.*/INPUT=GLIMMER3/' "$data/settings.example" > "$work/settings"
grep -q '^INPUT=GLIMMER3' "$work/settings" || echo "INPUT=GLIMMER3" >> "$work/settings"

# One timed run: prints "seconds peak_kib". The wall time is taken to the
# microsecond around GNU time (whose own %e has 10 ms steps, too coarse here).
timed() {
  local begin=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo "$(echo "$end - $begin" | bc -l) $(cat "$work/time.txt")"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

have_prodigal=0; command -v prodigal >/dev/null && have_prodigal=1
mib() { echo "$1 / 1024" | bc -l; }

echo "== the default run (COMBINED, every result file, 1 thread) against prodigal -f sco, $runs paired runs each"
# Each run writes into a new directory, and Prodigal into a new file, as the
# samples of a workflow do; over_s is the same run writing over the files of
# the run before (on ext4 mounted with discard, what the files replaced
# held is given back to the disk within the renames).
printf '%-6s %-10s %12s %10s %10s %12s %10s %8s %12s\n' genome genes ornifex_s peak_MiB over_s prodigal_s peak_MiB ratio budget_MiB
for genome in bsub ddes; do
  for genes in glimmer3.predict prodigal.genes; do
    [ -f "$data/$genome/$genes" ] || continue
    : > "$work/o.txt"; : > "$work/r.txt"; : > "$work/p.txt"
    "$ornifex" -q -o "$work/default" "$data/$genome/genome.fna" "$data/$genome/$genes"  # warm-up
    for _ in $(seq "$runs"); do
      rm -rf "$work/fresh"
      timed "$ornifex" -q -o "$work/fresh" "$data/$genome/genome.fna" "$data/$genome/$genes" >> "$work/o.txt"
      timed "$ornifex" -q -o "$work/default" "$data/$genome/genome.fna" "$data/$genome/$genes" >> "$work/r.txt"
      rm -f "$work/p.sco"
      [ $have_prodigal = 1 ] && timed prodigal -q -i "$data/$genome/genome.fna" -f sco -o "$work/p.sco" >> "$work/p.txt"
    done
    o=$(cut -d' ' -f1 "$work/o.txt" | median); om=$(cut -d' ' -f2 "$work/o.txt" | sort -n | tail -1)
    over=$(cut -d' ' -f1 "$work/r.txt" | median)
    p=nan; pm=0; ratio=nan
    if [ $have_prodigal = 1 ]; then
      p=$(cut -d' ' -f1 "$work/p.txt" | median); pm=$(cut -d' ' -f2 "$work/p.txt" | sort -n | tail -1)
      ratio=$(echo "$p / $o" | bc -l)
    fi
    bases=$(grep -v '^>' "$data/$genome/genome.fna" | tr -d '\n\r' | wc -c)
    printf '%-6s %-10s %12.4f %10.1f %10.4f %12.4f %10.1f %8.1f %12.1f\n' "$genome" "${genes%%.*}" "$o" "$(mib "$om")" \
      "$over" "$p" "$(mib "$pm")" "$ratio" "$(echo "(6 * $bases) / 1048576 + 16" | bc -l)"
  done
done

echo
echo "== threads on a mock metagenome (metamix.py seed 1, six genomes, 552 contigs, 15.9 Mb; prodigal -p meta genes)"
mix="$repo/build-bench/mixture"
if [ ! -f "$mix/genes.gff" ] && [ $have_prodigal = 1 ] && command -v python3 >/dev/null; then
  mkdir -p "$mix"
  (cd "$data" && python3 ../tools/metamix.py make 1 "$mix" ecol=ecol/genome.fna hsal=hsal/genome.fna \
    npha=npha/genome.fna ddes=ddes/genome.fna bsub=bsub/genome.fna:0.5 cdip=cdip/genome.fna:0.7 >/dev/null)
  prodigal -q -p meta -f gff -i "$mix/mix.fna" -o "$mix/genes.gff.part" && mv "$mix/genes.gff.part" "$mix/genes.gff"
fi
if [ -f "$mix/genes.gff" ]; then
  printf '%8s %10s %10s %12s\n' threads seconds peak_MiB "vs 1 thread"
  one=""
  for threads in 1 2 4 8; do
    : > "$work/t.txt"
    for _ in $(seq 3); do timed "$ornifex" -q -t "$threads" -o "$work/mix$threads" "$mix/mix.fna" "$mix/genes.gff" >> "$work/t.txt"; done
    t=$(cut -d' ' -f1 "$work/t.txt" | median); m=$(cut -d' ' -f2 "$work/t.txt" | sort -n | tail -1)
    [ -z "$one" ] && one=$t
    printf '%8d %10.3f %10.1f %12.2f\n' "$threads" "$t" "$(mib "$m")" "$(echo "$t / $one" | bc -l)"
  done
  for file in "$work/mix1"/*; do
    cmp -s "$file" "$work/mix8/$(basename "$file")" || echo "bench: $(basename "$file") differs between 1 and 8 threads"
  done
else
  echo "prodigal or python3 missing: the mixture is skipped"
fi

echo
echo "== whole run on cdip (2.46 Mb), $runs counted runs each after a warm-up, alternating"
# Both start models, each in a directory of its own settings.
for method in WINDOWS COMBINED; do
  mkdir -p "$work/$method"
  { cat "$work/settings"; echo "METHOD=$method"; } > "$work/$method/settings"
  : > "$work/$method.txt"
done
: > "$work/prodigal.txt"
for method in WINDOWS COMBINED; do
  (cd "$work/$method" && timed "$ornifex" "$data/cdip/genome.fna" "$data/cdip/glimmer3.predict" >/dev/null)
done
[ $have_prodigal = 1 ] && timed prodigal -q -i "$data/cdip/genome.fna" -f sco -o "$work/p.sco" >/dev/null
for _ in $(seq "$runs"); do
  for method in WINDOWS COMBINED; do
    (cd "$work/$method" && timed "$ornifex" "$data/cdip/genome.fna" "$data/cdip/glimmer3.predict") >> "$work/$method.txt"
  done
  [ $have_prodigal = 1 ] && timed prodigal -q -i "$data/cdip/genome.fna" -f sco -o "$work/p.sco" >> "$work/prodigal.txt"
done
declare -A medians
for method in WINDOWS COMBINED; do
  t=$(cut -d' ' -f1 "$work/$method.txt" | median); m=$(cut -d' ' -f2 "$work/$method.txt" | sort -n | tail -1)
  medians[$method]=$t
  printf '%-18s median %8.4f s   peak %8.1f MiB\n' "ornifex $method" "$t" "$(echo "$m / 1024" | bc -l)"
done
if [ $have_prodigal = 1 ]; then
  p_time=$(cut -d' ' -f1 "$work/prodigal.txt" | median); p_mem=$(cut -d' ' -f2 "$work/prodigal.txt" | sort -n | tail -1)
  printf '%-18s median %8.4f s   peak %8.1f MiB\n' prodigal "$p_time" "$(echo "$p_mem / 1024" | bc -l)"
  # Different jobs: re-predicting the starts of given genes against finding
  # genes from scratch.
  for method in WINDOWS COMBINED; do
    printf 'ratio of medians (prodigal / ornifex %s): %.1f\n' "$method" "$(echo "$p_time / ${medians[$method]}" | bc -l)"
  done
else
  echo "prodigal not installed: comparison skipped (apt-get install prodigal)"
fi
bases=$(grep -v '^>' "$data/cdip/genome.fna" | tr -d '\n\r' | wc -c)

printf 'memory target 6 B/base + 16 MiB = %.1f MiB\n' "$(echo "(6 * $bases) / 1048576 + 16" | bc -l)"

echo
echo "== growth: the first N bases of cdip with the genes inside them"
printf '%10s %8s %10s %10s\n' bases genes seconds peak_MiB
sequence=$(grep -v '^>' "$data/cdip/genome.fna" | tr -d '\n\r')
for size in 250000 500000 1000000 2000000; do
  dir="$work/grow-$size"; mkdir -p "$dir"; cp "$work/settings" "$dir/settings"
  { echo ">cdip_first_$size"; printf '%s\n' "${sequence:0:size}" | fold -w 80; } > "$dir/genome.fna"
  # Glimmer3 lines whose both ends lie inside (wrap-around genes left out).
  awk -v n="$size" 'NR == 1 || ($2 <= n && $3 <= n && (($4 ~ /\+/ && $2 < $3) || ($4 !~ /\+/ && $2 > $3)))' \
    "$data/cdip/glimmer3.predict" > "$dir/genes.predict"
  genes=$(($(wc -l < "$dir/genes.predict") - 1))
  : > "$dir/times.txt"
  for _ in 1 2 3; do (cd "$dir" && timed "$ornifex" genome.fna genes.predict) >> "$dir/times.txt"; done
  t=$(cut -d' ' -f1 "$dir/times.txt" | median); m=$(cut -d' ' -f2 "$dir/times.txt" | sort -n | tail -1)
  printf '%10d %8d %10.4f %10.1f\n' "$size" "$genes" "$t" "$(echo "$m / 1024" | bc -l)"
done

echo
echo "== your annotation back on bsub (4.2 Mb): the copy and the sequence files against the whole run"
# Whole runs (the default method) beside the output steps alone, timed by
# output_cost in the same process kind: reading the annotation with what the
# copy needs, then writing the copy, proteins.faa and genes.ffn.
mkdir -p "$work/back"
for input in "GFF3 $data/bsub/genome.fna $data/bsub/prodigal.gff" "GBFF $data/prokka/bsub.gbk $data/prokka/bsub.gbk"; do
  read -r format genome annotation <<< "$input"
  [ -f "$annotation" ] || { echo "$annotation missing: skipped"; continue; }
  : > "$work/back/run.txt"
  for _ in $(seq "$runs"); do timed "$ornifex" -q -o "$work/back/out" "$genome" "$annotation" >> "$work/back/run.txt"; done
  run=$(cut -d' ' -f1 "$work/back/run.txt" | median)
  cost=$("$repo/build-bench/bench/quillet_output_cost" "$genome" "$annotation" "$format" "$work/back")
  read_s=$(echo "$cost" | awk '$1 == "read" {print $2}'); write_s=$(echo "$cost" | awk '$1 == "write" {print $2}')
  printf '%-5s whole run %.4f s; reading the annotation %.4f s (%.1f %%), writing the copy and FASTA files %.4f s (%.1f %%)\n' \
    "$format" "$run" "$read_s" "$(echo "100 * $read_s / $run" | bc -l)" "$write_s" "$(echo "100 * $write_s / $run" | bc -l)"
done

echo
echo "== microbenchmarks (cdip genes)"
"$repo/build-bench/bench/quillet_micro_bench" --benchmark_min_time=0.2
