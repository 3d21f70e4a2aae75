#!/usr/bin/env bash
# On-demand benchmark (never part of the test suite): N samples of the small
# genome of ../shared/data through the Snakemake workflow, against the same N
# ornifex runs started directly (xargs -P) on the same number of cores, each
# in a directory of its own with its settings and console. Prints the median
# wall time of each over RUNS alternating runs, and their ratio; the ratio
# is what the workflow's bookkeeping costs.
#   bench/workflow.sh [N] [CORES] [RUNS]     (default 1000 8 3)
# Further config values for the workflow go in WORKFLOW_CONFIG, e.g.
#   WORKFLOW_CONFIG="batch_size=50 threads_per_batch=1" bench/workflow.sh
# Needs ../shared/data beside the repository and snakemake.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
data="$repo/../shared/data"
samples=${1:-1000}
cores=${2:-8}
runs=${3:-3}
genome="$data/small/genome.fna"
annotation="$data/small/glimmer3.predict"
[ -f "$genome" ] || { echo "bench: $data/small is missing"; exit 1; }
command -v snakemake >/dev/null || { echo "bench: snakemake is missing (apt-get install snakemake)"; exit 1; }
ornifex="$repo/build/ornifex"
if [ ! -x "$ornifex" ]; then
  cmake -S "$repo" -B "$repo/build" >/dev/null
  cmake --build "$repo/build" --target ornifex -j"$(nproc)" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'sample\tgenome\tannotation\tinput\n' > "$work/samples.tsv"
for i in $(seq -w 1 "$samples"); do
  printf 's%s\t%s\t%s\tGLIMMER3\n' "$i" "$genome" "$annotation" >> "$work/samples.tsv"
done
sed 's/^INPUT=.*/INPUT=GLIMMER3/' "$data/settings.example" > "$work/settings"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Each function times its own work only: removing the previous round's
# thousands of files would add the same noise to both.
direct() {
  rm -rf "$work/direct"
  mkdir -p "$work/direct"
  local begin=$EPOCHREALTIME
  # Each run in a directory of its own, as the workflow does it: the
  # directories and their settings are part of the work being timed.
  seq -w 1 "$samples" | xargs -P "$cores" -I{} sh -c '
    mkdir "$1" && cp "$2" "$1/settings" && cd "$1" &&
    { "$3" "$4" "$5" > console.txt 2>&1; echo $? > exit_status.txt; }' \
    sh "$work/direct/s{}" "$work/settings" "$ornifex" "$genome" "$annotation"
  echo "$EPOCHREALTIME - $begin" | bc -l
}

through_workflow() {
  rm -rf "$work/results" "$work/.snakemake"
  local begin=$EPOCHREALTIME
  # shellcheck disable=SC2086
  snakemake -s "$repo/workflow/Snakefile" --directory "$work" --cores "$cores" --quiet \
    --config samples=samples.tsv ${WORKFLOW_CONFIG:-} > "$work/snakemake.log" 2>&1 ||
    { echo "bench: the workflow failed:" >&2; tail -n 20 "$work/snakemake.log" >&2; exit 1; }
  echo "$EPOCHREALTIME - $begin" | bc -l
}

# One untimed round first, so that both start with the files in the page cache.
direct > /dev/null; through_workflow > /dev/null
: > "$work/direct.txt"; : > "$work/workflow.txt"
for _ in $(seq "$runs"); do
  direct >> "$work/direct.txt"
  through_workflow >> "$work/workflow.txt"
done
[ "$(wc -l < "$work/results/summary.tsv")" = $((samples + 1)) ] || { echo "bench: summary.tsv lacks rows"; exit 1; }
direct_s=$(median < "$work/direct.txt")
workflow_s=$(median < "$work/workflow.txt")
echo "$samples samples of the small genome (174 kb), $cores cores, median of $runs runs"
printf '  direct ornifex runs (xargs -P %s): %8.2f s\n' "$cores" "$direct_s"
printf '  through the workflow:              %8.2f s\n' "$workflow_s"
printf '  ratio workflow / direct:           %8.2f\n' "$(echo "$workflow_s / $direct_s" | bc -l)"
