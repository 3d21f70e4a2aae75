#!/usr/bin/env bash
# The many-genomes workflow (workflow/Snakefile) end to end on three real
# genomes in batches; skips itself when snakemake or ../shared/data is
# absent. It takes about five seconds; the bound only guards against a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
timeout 1200 bash workflow/test/run_test.sh
