#!/usr/bin/env bash
# The CWL tool workflow/quillet.cwl: cwltool accepts it, and runs it on the
# example genome without a container, once with the defaults, once with every
# option given and once on a GFF3 annotation; each run's result files must
# equal those of ornifex run directly with the same options, and cwltool must
# report every result file as the output of its name.
#   tests/cwl_test.sh ORNIFEX
# Skips (77) where cwltool is missing; fails there under CI, which installs it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
ornifex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SKIP_STATUS=77
source "$repo/tests/skip_or_fail.sh"
command -v cwltool >/dev/null || skip_or_fail "cwltool is not installed (apt-get install cwltool)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
tool="$repo/workflow/quillet.cwl"
example="$repo/example"

cwltool --quiet --validate "$tool" > "$work/validate.log" 2>&1 || { cat "$work/validate.log"; fail "cwltool --validate"; }

# The example's genes as GFF3, for the corrected copy.
awk 'BEGIN { print "##gff-version 3" }
     { printf "synthetic\tmade\tCDS\t%s\t%s\t.\t%s\t0\tID=cds%d\n", $1, $2, $3, NR }' \
    "$example/genes.txt" > "$work/genes.gff3"

# run NAME ANNOTATION CWL_OPTIONS... -- ORNIFEX_OPTIONS...
run() {
    local name=$1 annotation=$2
    shift 2
    local cwl=() direct=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do cwl+=("$1"); shift; done
    shift
    direct=("$@")
    mkdir -p "$work/$name"
    if ! PATH="$(dirname "$ornifex"):$PATH" cwltool --quiet --no-container --outdir "$work/$name/cwl" "$tool" \
         --genome "$example/genome.fna" --annotation "$annotation" "${cwl[@]}" \
         > "$work/$name/outputs.json" 2> "$work/$name/cwltool.log"; then
        tail -n 20 "$work/$name/cwltool.log"; fail "$name: cwltool did not run the tool"; return
    fi
    "$ornifex" -q -o "$work/$name/direct" "${direct[@]}" "$example/genome.fna" "$annotation" ||
        fail "$name: the direct run ended with status $?"
    python3 - "$work/$name" <<'PYEOF' || fail "$name: the outputs differ (above)"
import filecmp, json, os, sys
run = sys.argv[1]
outputs = json.load(open(os.path.join(run, "outputs.json")))
names = {"predictions": "tis_predictions.txt", "candidates": "all_candidates.txt", "parameters": "paramters.txt",
         "model_logo": "tis_model.svg", "predictions_gff3": "tis_predictions.gff3", "proteins": "proteins.faa",
         "coding_sequences": "genes.ffn", "corrected_gff3": "corrected.gff3", "corrected_gbff": "corrected.gbff",
         "console": "console.txt"}
bad = []
if sorted(outputs) != sorted(names):
    bad.append(f"outputs {sorted(outputs)}, expected {sorted(names)}")
direct = os.path.join(run, "direct")
for key, name in names.items():
    output = outputs.get(key)
    made = os.path.exists(os.path.join(direct, name))
    if key == "console":
        if output is None or "OUTPUTS..." not in open(output["path"]).read():
            bad.append("console.txt is not the run's report")
    elif output is None:
        if made:
            bad.append(f"{key}: no output, but the direct run wrote {name}")
    elif output["basename"] != name or not made or not filecmp.cmp(output["path"], os.path.join(direct, name), shallow=False):
        bad.append(f"{key}: {output['basename']} is not the direct run's {name}")
for line in bad:
    print("  " + line)
sys.exit(1 if bad else 0)
PYEOF
}

run defaults "$example/genes.txt" --
run options "$example/genes.txt" --format KALIX --method WINDOWS --mode single --maxorder 1 --upstream 15 \
    --downstream 12 --starts ATG,GTG --table 4 -- \
    -f KALIX --method WINDOWS --mode single -k 1 --upstream 15 --downstream 12 --starts ATG,GTG -g 4
run gff3 "$work/genes.gff3" --format GFF3 -- -f GFF3
[ -s "$work/gff3/cwl/corrected.gff3" ] || fail "gff3: no corrected.gff3 from the tool"

if [ "$failures" -gt 0 ]; then
    echo "CWL tool test: $failures check(s) failed"; exit 1
fi
echo "CWL tool test: all checks passed"
