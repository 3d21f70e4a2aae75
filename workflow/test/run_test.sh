#!/usr/bin/env bash
# End-to-end test of the many-genomes workflow on real genomes.
#
# Runs workflow/Snakefile with two jobs at once on the small genome (Glimmer3
# genes) and on C. diphtheriae (Prodigal genes, plain list), beside a sample
# whose genome is missing, and checks:
#   - each good sample's result files equal those of ornifex run by hand in a
#     directory of its own with the usual settings;
#   - the missing genome fails that sample's job only, with its console kept;
#   - summary.tsv has one row per sample, with values worked out here from
#     the direct runs; "genes moved" is set against the gene list that ornifex
#     itself starts from (a run with MAXORDER=-1 trains nothing, so its
#     tis_predictions.txt is that list);
#   - the workflow's own reading of annotations agrees with ornifex's for all
#     five formats;
#   - fixing the missing genome re-runs that sample alone.
# Skips the workflow runs (exit 0) when ../shared/data or snakemake is absent.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
# The helper's own cases need neither data nor snakemake.
python3 "$repo/workflow/test/test_quillet_batch.py" -q

data="$repo/../shared/data"
if [ ! -d "$data/small" ] || [ ! -d "$data/cdip" ]; then
    echo "SKIP: $data is absent"; exit 0
fi
if ! command -v snakemake >/dev/null; then
    echo "SKIP: snakemake is not installed (apt-get install snakemake)"; exit 0
fi
ornifex="$repo/build/ornifex"
if [ ! -x "$ornifex" ]; then
    cmake -S "$repo" -B "$repo/build" >/dev/null
    cmake --build "$repo/build" --target ornifex -j"$(nproc)" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
helper="$repo/workflow/scripts/quillet_batch.py"

# ornifex by hand in a fresh directory: run_direct DIR MAXORDER FORMAT GENOME ANNOTATION
run_direct() {
    mkdir -p "$1"
    sed -e "s/^MAXORDER=.*/MAXORDER=$2/" -e "s/^INPUT=.*/INPUT=$3/" "$data/settings.example" > "$1/settings"
    (cd "$1" && "$ornifex" "$4" "$5" > console.txt) || fail "direct run in $1 ended with status $?"
}

# "left right strand" of a result table, sorted, for comparing gene sets.
gene_set() { awk '{ print substr($0, 1, 10) + 0, substr($0, 11, 10) + 0, substr($0, 22, 1) }' "$1" | sort; }

samples="small cdip"
declare -A format=([small]=GLIMMER3 [cdip]=KALIX)
declare -A annotation=([small]="$data/small/glimmer3.predict" [cdip]="$data/cdip/prodigal.genes")

# ---- the workflow, two jobs at once, in a working directory of its own
printf 'sample\tgenome\tannotation\tinput\n' > "$work/samples.tsv"
for s in $samples; do
    printf '%s\t%s\t%s\t%s\n' "$s" "$data/$s/genome.fna" "${annotation[$s]}" "${format[$s]}" >> "$work/samples.tsv"
done
printf 'no_genome\tmissing/genome.fna\t%s\tGLIMMER3\n' "$data/small/glimmer3.predict" >> "$work/samples.tsv"

status=0
timeout 900 snakemake -s "$repo/workflow/Snakefile" --directory "$work" -j 2 --keep-going \
    --config samples=samples.tsv > "$work/snakemake.log" 2>&1 || status=$?
results="$work/results"
[ "$status" = 1 ] || fail "snakemake ended with status $status, expected 1 for the failed sample"
grep -q "sample no_genome: ornifex ended with exit status 1" "$work/snakemake.log" ||
    fail "the log does not name the failed sample"
[ "$(grep -c '^Error in rule' "$work/snakemake.log")" = 1 ] || fail "not exactly one job failed"

# ---- the failed sample: its console kept, no results, its own job failed
[ "$(cat "$results/no_genome/exit_status.txt" 2>/dev/null)" = 1 ] || fail "no_genome: exit status not recorded as 1"
grep -qF "file $work/missing/genome.fna not found!" "$results/no_genome/console.txt" ||
    fail "no_genome: console.txt lacks the genome message"
[ ! -e "$results/no_genome/tis_predictions.txt" ] || fail "no_genome: has a prediction file"
[ ! -e "$results/no_genome/ornifex.ok" ] || fail "no_genome: marked as done"

# ---- the good samples against direct runs; expected summary rows
expected="$work/expected_summary.tsv"
printf 'sample\tgenome_length\tgenes_kept\tgenes_moved\tmean_true_posterior\texit_status\n' > "$expected"
for s in $samples; do
    run_direct "$work/direct/$s" 2 "${format[$s]}" "$data/$s/genome.fna" "${annotation[$s]}"
    run_direct "$work/initial/$s" -1 "${format[$s]}" "$data/$s/genome.fna" "${annotation[$s]}"
    for file in tis_predictions.txt all_candidates.txt paramters.txt; do
        cmp -s "$results/$s/$file" "$work/direct/$s/$file" || fail "$s: $file differs from the direct run"
    done
    cmp -s "$results/$s/settings" "$work/direct/$s/settings" || fail "$s: settings differ from the usual ones"
    [ -e "$results/$s/ornifex.ok" ] || fail "$s: not marked as done"

    length=$(sed -n 's/^ *GENOME SIZE (BP): //p' "$work/direct/$s/console.txt")
    kept=$(wc -l < "$work/direct/$s/tis_predictions.txt")
    # Starts by strand and stop end: the stop is the right end on "+", the left end on "-".
    moved=$(awk '
        { left = substr($0, 1, 10) + 0; right = substr($0, 11, 10) + 0; plus = substr($0, 22, 1) == "+"
          key = (plus ? "+" right : "-" left); start = (plus ? left : right) }
        FNR == NR { if (key in initial) duplicate = 1; initial[key] = start; next }
        !(key in initial) { lost = 1 }
        initial[key] != start { moved++ }
        END { if (duplicate || lost) print "bad"; else print moved + 0 }' \
        "$work/initial/$s/tis_predictions.txt" "$work/direct/$s/tis_predictions.txt")
    [ "$moved" != bad ] || fail "$s: stops are not unique or do not match; the expected count is not defined"
    [ "$moved" -gt 0 ] || fail "$s: no start moved, so the count checks nothing"
    mean=$(awk '{ sum += substr($0, 53, 15) } END { printf "%.6g", sum / NR }' "$work/direct/$s/tis_predictions.txt")
    printf '%s\t%s\t%s\t%s\t%s\t0\n' "$s" "$length" "$kept" "$moved" "$mean" >> "$expected"
done
printf 'no_genome\tNA\tNA\tNA\tNA\t1\n' >> "$expected"
if ! diff "$expected" "$results/summary.tsv"; then fail "summary.tsv differs from the expected rows above"; fi

# ---- the workflow's reading of annotations against ornifex's own, all formats
# same_reading NAME FORMAT ANNOTATION GENOME: ornifex with MAXORDER=-1 keeps
# exactly the genes it read, and the helper must read the same ones.
same_reading() {
    local dir="$work/reading/$1"
    run_direct "$dir" -1 "$2" "$4" "$3"
    local length
    length=$(sed -n 's/^ *GENOME SIZE (BP): //p' "$dir/console.txt")
    [ -s "$dir/tis_predictions.txt" ] || fail "$1: ornifex kept no gene of $3, so the case checks nothing"
    diff <(python3 "$helper" initial-genes "$2" "$3" "$length" | sort) \
         <(gene_set "$dir/tis_predictions.txt") > "$dir/diff" ||
        fail "$1: the workflow reads other $2 genes from $3 than ornifex does: $(head -4 "$dir/diff" | tr '\n' ' ')"
}
for s in $samples; do
    same_reading "$s" "${format[$s]}" "${annotation[$s]}" "$data/$s/genome.fna"
done
# The E. coli annotation excerpts come without their genome; a random one of
# 1 Mb holds all their genes, and no training runs, so any sequence will do.
python3 -c 'import random; r = random.Random(8); print(">random"); print("".join(r.choice("ACGT") for _ in range(1000000)))' > "$work/random.fna"
same_reading ecoli_ptt_genbank GENBANK "$data/formats/ecoli.protein_table.ptt" "$work/random.fna"
same_reading ecoli_ptt_refseq REFSEQ "$data/formats/ecoli.protein_table.ptt" "$work/random.fna"
same_reading ecoli_genemarks GENEMARKS "$data/formats/ecoli.genemark_hmm.lst" "$work/random.fna"
same_reading ecoli_glimmer3 GLIMMER3 "$data/formats/ecoli.glimmer3.predict" "$work/random.fna"
# Odd lines of every format (genes off the genome, out of frame, at the ends,
# bad tokens, short lines, CR LF, a header ending a plain list), on the small genome.
fixtures="$repo/tests/fixtures/snake"
same_reading edge_kalix KALIX "$fixtures/edge.kalix" "$data/small/genome.fna"
same_reading edge_ptt GENBANK "$fixtures/edge.ptt" "$data/small/genome.fna"
same_reading edge_genemarks GENEMARKS "$fixtures/edge.genemarks" "$data/small/genome.fna"
same_reading edge_glimmer3 GLIMMER3 "$fixtures/edge.glimmer3" "$data/small/genome.fna"

# ---- once the genome is there, only that sample runs again, and succeeds
mkdir -p "$work/missing"
cp "$data/small/genome.fna" "$work/missing/genome.fna"
status=0
timeout 600 snakemake -s "$repo/workflow/Snakefile" --directory "$work" -j 2 \
    --config samples=samples.tsv > "$work/rerun.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the re-run ended with status $status"
ran=$(awk '/^rule ornifex:/ { job = 1 } job && /wildcards:/ { print $2; job = 0 }' "$work/rerun.log" | sort | tr '\n' ' ')
[ "$ran" = "sample=no_genome " ] || fail "the re-run ran ornifex for: $ran"
cmp -s "$results/no_genome/tis_predictions.txt" "$results/small/tis_predictions.txt" ||
    fail "no_genome: after the fix, its predictions differ from those of the same genome as small"
grep -q "^no_genome	174014	.*	0$" "$results/summary.tsv" || fail "no_genome: its summary row was not updated"

if [ "$failures" -gt 0 ]; then
    echo "workflow test: $failures check(s) failed; snakemake log:"; tail -n 40 "$work/snakemake.log"
    exit 1
fi
echo "workflow test: all checks passed"
