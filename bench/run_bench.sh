#!/usr/bin/env bash
# On-demand benchmark (never part of the test suite):
#  1. whole runs of ornifex against Prodigal on the C. diphtheriae genome,
#     alternating, median wall time and peak resident memory of each;
#  2. how ornifex's cost grows with the genome (first 0.25, 0.5, 1, 2 Mb);
#  3. Google Benchmark microbenchmarks of estimation and re-prediction.
# Both start models (METHOD=WINDOWS and METHOD=COMBINED) are timed.
# Usage: bench/run_bench.sh [RUNS]   (RUNS counted runs each, default 7)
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

echo "== whole run on cdip (2.46 Mb), $runs counted runs each after a warm-up, alternating"
# Both start models, each in a directory of its own settings.
for method in WINDOWS COMBINED; do
  mkdir -p "$work/$method"
  { cat "$work/settings"; echo "METHOD=$method"; } > "$work/$method/settings"
  : > "$work/$method.txt"
done
: > "$work/prodigal.txt"
have_prodigal=0; command -v prodigal >/dev/null && have_prodigal=1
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
