#!/usr/bin/env bash
# End-to-end test of the many-genomes workflow on real genomes.
#
# Runs workflow/Snakefile on two cores, in batches of two samples: a sample
# whose genome is missing and the small genome (Glimmer3 genes) in the first
# batch, C. diphtheriae (Prodigal genes, plain list) and B. subtilis
# (Prodigal genes, GFF3) in the second. Checks:
#   - each good sample's result files equal those of ornifex run by hand in a
#     directory of its own with the usual settings;
#   - the missing genome fails that sample alone: the other sample of its
#     batch completes, its console is kept, and the run ends in failure
#     naming it;
#   - summary.tsv has one row per sample, with values worked out here from
#     the direct runs; "genes moved" is set against the gene list that ornifex
#     itself starts from (a run with MAXORDER=-1 trains nothing, so its
#     tis_predictions.txt is that list);
#   - MultiQC (when installed) finds the custom content beside summary.tsv
#     and its parsed tables hold the same numbers;
#   - fixing the missing genome re-runs that sample's batch alone.
# Skips the workflow runs (exit 0) when ../shared/data or snakemake is absent.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
# The helper's own cases need neither data nor snakemake.
python3 "$repo/workflow/test/test_quillet_batch.py" -q

# Without "..", so that the paths on the consoles of direct and workflow runs agree.
data="$(cd "$repo/.." && pwd)/shared/data"
if [ ! -d "$data/small" ] || [ ! -d "$data/cdip" ] || [ ! -f "$data/bsub/prodigal.gff" ]; then
    echo "SKIP: $data is absent"; exit 0
fi
source "$repo/workflow/test/prelude.sh"

# ornifex by hand in a fresh directory: run_direct DIR MAXORDER FORMAT GENOME ANNOTATION
run_direct() {
    mkdir -p "$1"
    sed -e "s/^MAXORDER=.*/MAXORDER=$2/" -e "s/^INPUT=.*/METHOD=COMBINED\nMODE=auto\nTABLE=11\nTHREADS=1\nINPUT=$3/" \
        "$data/settings.example" > "$1/settings"
    # As the workflow runs it: the option form reading the sample's settings.
    (cd "$1" && "$ornifex" -s settings "$4" "$5" > console.txt) || fail "direct run in $1 ended with status $?"
}

samples="small cdip bsub"
declare -A format=([small]=GLIMMER3 [cdip]=KALIX [bsub]=GFF3)
declare -A annotation=([small]="$data/small/glimmer3.predict" [cdip]="$data/cdip/prodigal.genes"
                       [bsub]="$data/bsub/prodigal.gff")

# ---- the workflow on two cores, two samples per batch, in a working directory of its own
printf 'sample\tgenome\tannotation\tinput\n' > "$work/samples.tsv"
printf 'no_genome\tmissing/genome.fna\t%s\tGLIMMER3\n' "$data/small/glimmer3.predict" >> "$work/samples.tsv"
for s in $samples; do
    printf '%s\t%s\t%s\t%s\n' "$s" "$data/$s/genome.fna" "${annotation[$s]}" "${format[$s]}" >> "$work/samples.tsv"
done
workflow() {
    timeout 900 snakemake -s "$repo/workflow/Snakefile" --directory "$work" --cores 2 \
        --config samples=samples.tsv batch_size=2 "$@"
}

status=0
workflow --keep-going > "$work/snakemake.log" 2>&1 || status=$?
results="$work/results"
[ "$status" = 1 ] || fail "snakemake ended with status $status, expected 1 for the failed sample"
grep -q "^1 of 4 samples failed" "$work/snakemake.log" || fail "the log does not say that a sample failed"
grep -q "^  no_genome (batch results/_batches/00001.tsv): ornifex ended with exit status 1" "$work/snakemake.log" ||
    fail "the log does not name the failed sample"
[ "$(grep -c '^Error in rule' "$work/snakemake.log")" = 1 ] || fail "not exactly one job failed"
[ "$(grep -c '^rule batch:' "$work/snakemake.log")" = 2 ] || fail "the four samples did not run as two batches"

# ---- the failed sample: its console kept, no results
[ "$(cat "$results/no_genome/exit_status.txt" 2>/dev/null)" = 1 ] || fail "no_genome: exit status not recorded as 1"
grep -qF "file $work/missing/genome.fna not found!" "$results/no_genome/console.txt" ||
    fail "no_genome: console.txt lacks the genome message"
[ ! -e "$results/no_genome/tis_predictions.txt" ] || fail "no_genome: has a prediction file"

# ---- the good samples against direct runs; expected summary rows
expected="$work/expected_summary.tsv"
{ printf 'sample\tgenome_length\tgenes_kept\tgenes_moved\tgenes_moved_upstream\tgenes_moved_downstream'
  printf '\tgenes_without_start\tmean_true_posterior\tconfident_share'
  printf '\tconfidence_%s' 0-0.5 0.5-0.8 0.8-0.9 0.9-0.95 0.95-0.99 0.99-1
  printf '\t%s_%s' annotated ATG annotated GTG annotated TTG annotated other predicted ATG predicted GTG predicted TTG predicted other
  printf '\tstart_models\texit_status\n'
  printf 'no_genome%s\t1\n' "$(printf '\tNA%.0s' $(seq 23))"; } > "$expected"
for s in $samples; do
    run_direct "$work/direct/$s" 2 "${format[$s]}" "$data/$s/genome.fna" "${annotation[$s]}"
    run_direct "$work/initial/$s" -1 "${format[$s]}" "$data/$s/genome.fna" "${annotation[$s]}"
    for file in tis_predictions.txt paramters.txt tis_model.svg tis_predictions.gff3 proteins.faa genes.ffn; do
        cmp -s "$results/$s/$file" "$work/direct/$s/$file" || fail "$s: $file differs from the direct run"
    done
    # Every candidate of every gene is kept only when the config asks for it.
    [ ! -e "$results/$s/all_candidates.txt" ] || fail "$s: all_candidates.txt kept without keep_candidates"
    cmp -s "$results/$s/settings" "$work/direct/$s/settings" || fail "$s: settings differ from the usual ones"
    cmp -s "$results/$s/console.txt" "$work/direct/$s/console.txt" || fail "$s: console.txt differs from the direct run"
    [ "$(cat "$results/$s/exit_status.txt")" = 0 ] || fail "$s: exit status not recorded as 0"

    length=$(sed -n 's/^ *GENOME SIZE (BP): //p' "$work/direct/$s/console.txt")
    kept=$(wc -l < "$work/direct/$s/tis_predictions.txt")
    # Starts by strand and stop end: the stop is the right end on "+", the
    # left end on "-". A gene left without a start codon (left end 0 on "+",
    # right end length + 1 on "-") has no start that could have moved.
    read -r moved without_start < <(awk -v length_="$length" '
        { left = substr($0, 1, 10) + 0; right = substr($0, 11, 10) + 0; plus = substr($0, 22, 1) == "+"
          key = (plus ? "+" right : "-" left); start = (plus ? left : right) }
        FNR == NR { if (key in initial) duplicate = 1; initial[key] = start; next }
        !(key in initial) { lost = 1 }
        (plus && left == 0) || (!plus && right == length_ + 1) { none++; next }
        initial[key] != start { moved++ }
        END { if (duplicate || lost) print "bad bad"; else print moved + 0, none + 0 }' \
        "$work/initial/$s/tis_predictions.txt" "$work/direct/$s/tis_predictions.txt")
    [ "$moved" != bad ] || fail "$s: stops are not unique or do not match; the expected count is not defined"
    [ "$moved" -gt 0 ] || fail "$s: no start moved, so the count checks nothing"
    mean=$(awk '{ sum += substr($0, 53, 15) } END { printf "%.6g", sum / NR }' "$work/direct/$s/tis_predictions.txt")
    # The share of start confidences of 0.9 or more, among the genes that have one.
    confident=$(grep -o 'start_confidence=[^;]*' "$work/direct/$s/tis_predictions.gff3" |
        awk -F= '{ n++; if ($2 + 0 >= 0.9) c++ } END { printf "%.6g", c / n }')
    # By gene (strand and stop end), the start against the initial run's: the
    # moves up- and downstream, the confidences in their bins (the last holds
    # 1 itself), and the codon at each start there (the annotation's) and here.
    detail=$(python3 - "$work/initial/$s/tis_predictions.gff3" "$work/direct/$s/tis_predictions.gff3" <<'EOF'
import sys
def features(path):
    genes = {}
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        c = line.rstrip("\n").split("\t")
        plus = c[6] == "+"
        attributes = dict(a.split("=", 1) for a in c[8].split(";"))
        genes[(c[6], c[4] if plus else c[3])] = (int(c[3] if plus else c[4]), attributes)
    return genes
initial, direct = features(sys.argv[1]), features(sys.argv[2])
up = down = 0
bins = [0] * 6
named = ("ATG", "GTG", "TTG")
before, after = dict.fromkeys(named + ("other",), 0), dict.fromkeys(named + ("other",), 0)
for key, (start, attributes) in direct.items():
    annotated, initial_attributes = initial[key]
    if start != annotated:
        up += (start < annotated) == (key[0] == "+")
        down += (start < annotated) != (key[0] == "+")
    if "start_confidence" in attributes:
        bins[sum(float(attributes["start_confidence"]) >= edge for edge in (0.5, 0.8, 0.9, 0.95, 0.99))] += 1
    for counts, codon in ((before, initial_attributes["start_codon"]), (after, attributes["start_codon"])):
        counts[codon if codon in named else "other"] += 1
print("\t".join(map(str, [up, down])), "\t".join(map(str, bins + list(before.values()) + list(after.values()))),
      sep="|")
EOF
)
    # Each sample is one genome: one start model.
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t1\t0\n' "$s" "$length" "$kept" "$moved" "${detail%|*}" \
        "$without_start" "$mean" "$confident" "${detail#*|}" >> "$expected"
done
if ! diff "$expected" "$results/summary.tsv"; then fail "summary.tsv differs from the expected rows above"; fi

# ---- MultiQC finds the custom content beside summary.tsv and parses the same rows
if command -v multiqc >/dev/null; then
    if multiqc --flat --quiet -o "$work/multiqc" "$results" > "$work/multiqc.log" 2>&1; then
        python3 "$repo/workflow/test/check_multiqc.py" "$results/summary.tsv" "$work/multiqc/multiqc_data" ||
            fail "MultiQC's tables differ from summary.tsv (above)"
    else
        fail "multiqc --flat failed on the results: $(tail -n 5 "$work/multiqc.log")"
    fi
else
    [ "${CI:-}" != true ] || fail "multiqc is not installed, and CI installs it (.ci/packages-pipelines.txt)"
    echo "SKIP: the MultiQC check (multiqc is not installed: apt-get install multiqc)"
fi

# ---- once the genome is there, only its batch runs again, and all succeed
mkdir -p "$work/missing"
cp "$data/small/genome.fna" "$work/missing/genome.fna"
status=0
workflow > "$work/rerun.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the re-run ended with status $status"
ran=$(awk '/^rule batch:/ { job = 1 } job && /wildcards:/ { print $2; job = 0 }' "$work/rerun.log" | sort | tr '\n' ' ')
[ "$ran" = "batch=00001 " ] || fail "the re-run ran the batches: $ran"
cmp -s "$results/no_genome/tis_predictions.txt" "$results/small/tis_predictions.txt" ||
    fail "no_genome: after the fix, its predictions differ from those of the same genome as small"
grep -q "^no_genome	174014	.*	0$" "$results/summary.tsv" || fail "no_genome: its summary row was not updated"

if [ "$failures" -gt 0 ]; then
    echo "workflow test: $failures check(s) failed; snakemake log:"; tail -n 40 "$work/snakemake.log"
    exit 1
fi
echo "workflow test: all checks passed"
