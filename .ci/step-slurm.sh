#!/usr/bin/env bash
# The workflow's SLURM profile on a SLURM cluster of one node started here
# (workflow/test/slurm_test.sh: 600 samples in 4 sbatch jobs, with USER
# unset and no account). Skips itself where SLURM cannot start or snakemake
# is absent. It takes under a minute; the bound only guards against a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
timeout 1200 bash workflow/test/slurm_test.sh
