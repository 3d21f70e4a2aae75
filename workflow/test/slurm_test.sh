#!/usr/bin/env bash
# The workflow's cluster path on a real SLURM of one node:
#
#   workflow/test/slurm_test.sh [SAMPLES [BATCH_SIZE]]      (600 and 150 by default)
#
# starts the cluster with local_slurm.sh (and skips, exit 0, where it cannot
# start), then runs SAMPLES copies of the example genome through
# workflow/profiles/slurm, exactly as shipped but for the partition, with
# USER unset as on a CI runner or in a container. One sample's genome is
# missing. Checks:
#   - the batches went through sbatch, one submission per batch that
#     batch_size gives, counted three ways: Snakemake's log, the
#     controller's log and the job completion log (and sacct where the
#     cluster keeps accounts); the summary and the check did not;
#   - summary.tsv has every sample's row in sheet order, the values of a
#     direct run of ornifex for the good ones;
#   - the missing genome fails its sample alone, and the check names it;
#   - the same sheet run locally (snakemake --cores, no profile, on as many
#     cores as there are batches) gives the same summary.
# It prints both wall times. It takes well under a minute.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${LOCAL_SLURM_DIR:-}" ]; then
    exec bash "$repo/workflow/test/local_slurm.sh" bash "$repo/workflow/test/slurm_test.sh" "$@"
fi

n=${1:-600}
batch_size=${2:-150}
source "$repo/workflow/test/prelude.sh"

batches=$(( (n + batch_size - 1) / batch_size ))
# In a later batch than the first, so that the batches before and after it
# show that one failed sample stops nothing else.
broken=$(( n * 2 / 3 ))
broken_name=$(printf 's%05d' "$broken")
broken_batch=$(printf '%05d' $(( (broken + batch_size - 1) / batch_size )))

printf 'sample\tgenome\tannotation\tinput\n' > "$work/samples.tsv"
for i in $(seq 1 "$n"); do
    genome="$repo/example/genome.fna"
    [ "$i" = "$broken" ] && genome=missing/genome.fna
    printf 's%05d\t%s\t%s\tKALIX\n' "$i" "$genome" "$repo/example/genes.txt"
done >> "$work/samples.tsv"

# The shipped profile with the partition of the local cluster, and nothing
# else changed: in particular no account, as on a cluster without accounting.
mkdir -p "$work/profile"
sed 's/^\(  - slurm_partition=\)YOUR_PARTITION$/\1debug/' "$repo/workflow/profiles/slurm/config.yaml" \
    > "$work/profile/config.yaml"
changed=$(diff "$repo/workflow/profiles/slurm/config.yaml" "$work/profile/config.yaml" | grep -c '^>' || true)
[ "$changed" = 1 ] || fail "the profile's partition line was not found (lines changed: $changed)"
grep -q '^ *- *slurm_account' "$work/profile/config.yaml" && fail "the profile gives an account"

# run_workflow DIR ARGS...: the sheet in DIR, USER unset; sets status and seconds.
run_workflow() {
    local dir=$1 start
    shift
    mkdir -p "$dir"
    cp "$work/samples.tsv" "$dir/"
    start=$EPOCHREALTIME
    status=0
    (cd "$dir" && timeout 900 env -u USER snakemake -s "$repo/workflow/Snakefile" \
        --config samples=samples.tsv batch_size="$batch_size" "$@" > snakemake.log 2>&1) || status=$?
    seconds=$(python3 -c "print(f'{$EPOCHREALTIME - $start:.1f}')")
}

# ---- through SLURM
run_workflow "$work/slurm" --profile "$work/profile"
slurm_status=$status slurm_seconds=$seconds
log="$work/slurm/snakemake.log"
[ "$slurm_status" = 1 ] || fail "snakemake on SLURM ended with status $slurm_status, expected 1 for the failed sample"
if grep -q "KeyError: 'USER'" "$log"; then fail "Snakemake's SLURM executor still needs USER"; fi
if grep -q "account" "$log" && ! grep -q "Trying to proceed without" "$log"; then
    fail "the account check did not let the run proceed without an account: $(grep -m1 account "$log")"
fi

submitted=$(grep -c "has been submitted with SLURM jobid" "$log" || true)
[ "$submitted" = "$batches" ] || fail "Snakemake submitted $submitted jobs, expected $batches batches of $batch_size"
received=$(grep -c "_slurm_rpc_submit_batch_job: JobId=" "$LOCAL_SLURM_DIR/log/slurmctld.log" || true)
[ "$received" = "$batches" ] || fail "slurmctld received $received batch jobs, expected $batches"
completed=$(grep -c "JobState=COMPLETED" "$LOCAL_SLURM_DIR/log/jobcomp.txt" 2>/dev/null || true)
[ "$completed" = "$batches" ] || fail "$completed SLURM jobs completed, expected $batches"
others=$(grep -v "Name=snakejob_batch_" "$LOCAL_SLURM_DIR/log/jobcomp.txt" 2>/dev/null | grep -c . || true)
[ "$others" = 0 ] || fail "$others SLURM jobs were not batches (the summary and the check run locally)"
if accounted=$(sacct -n -X -o JobID 2>/dev/null); then
    [ "$(grep -c . <<< "$accounted")" = "$batches" ] || fail "sacct lists $(grep -c . <<< "$accounted") jobs, expected $batches"
fi

# ---- the summary
results="$work/slurm/results"
summary="$results/summary.tsv"
[ -f "$summary" ] || fail "no summary.tsv"
# Expected values from ornifex run by hand on the example.
mkdir -p "$work/direct"
(cd "$work/direct" && cp "$repo/example/settings" . &&
    "$ornifex" "$repo/example/genome.fna" "$repo/example/genes.txt" > console.txt) ||
    fail "the direct run of ornifex failed"
kept=$(grep -c . "$work/direct/tis_predictions.txt" || true)
length=$(awk '$1 == "##sequence-region" { print $4 - $3 + 1; exit }' "$work/direct/tis_predictions.gff3")
python3 - "$summary" "$work/samples.tsv" "$broken_name" "$kept" "$length" <<'EOF' || fail "summary.tsv is wrong (above)"
import csv, sys
summary, sheet, broken, kept, length = sys.argv[1:]
rows = list(csv.DictReader(open(summary), delimiter="\t"))
names = [line.split("\t")[0] for line in open(sheet).read().splitlines()[1:]]
bad = []
if [row["sample"] for row in rows] != names:
    bad.append(f"{len(rows)} rows, not the {len(names)} samples of the sheet in its order")
good = [row for row in rows if row["sample"] != broken]
for row in good:
    if row["exit_status"] != "0" or row["genes_kept"] != kept or row["genome_length"] != length:
        bad.append(f"row {row}: expected exit status 0, {kept} genes kept, length {length}")
        break
if len({tuple(v for k, v in row.items() if k != "sample") for row in good}) != 1:
    bad.append("the rows of the same genome differ")
failed = [row for row in rows if row["sample"] == broken]
middle = ("genome_length", "genes_kept", "genes_moved", "genes_without_start", "mean_true_posterior")
if not failed or failed[0]["exit_status"] != "1" or any(failed[0][k] != "NA" for k in middle):
    bad.append(f"the broken sample's row is {failed}, expected NA values and exit status 1")
for line in bad:
    print("  " + line)
sys.exit(1 if bad else 0)
EOF
tables=$(find "$results/_batches" -name '*.tsv' | wc -l)
[ "$tables" = "$batches" ] || fail "$tables batch tables, expected $batches"

# ---- the failed sample, alone and named
grep -q "^1 of $n samples failed" "$log" || fail "the log does not say that one sample of $n failed"
grep -q "^  $broken_name (batch results/_batches/$broken_batch.tsv): ornifex ended with exit status 1" "$log" ||
    fail "the check does not name $broken_name of batch $broken_batch"
grep -qF "missing/genome.fna not found!" "$results/$broken_name/console.txt" 2>/dev/null ||
    fail "$broken_name: console.txt lacks the genome message"

# ---- the same sheet without the cluster
run_workflow "$work/local" --cores "$batches"
local_status=$status local_seconds=$seconds
[ "$local_status" = 1 ] || fail "the local run ended with status $local_status, expected 1"
cmp -s "$summary" "$work/local/results/summary.tsv" || fail "the local run's summary differs from SLURM's"

echo "SLURM profile: $n samples, $submitted sbatch submissions of $batch_size, $slurm_seconds s;" \
     "locally (--cores $batches): $local_seconds s"
if [ "$failures" != 0 ]; then
    echo "--- end of the SLURM run's log:"; tail -n 30 "$log"
    echo "$failures check(s) failed"; exit 1
fi
echo "slurm_test: OK"
