# Sourced by the workflow tests once `repo` is set: skips the test where
# Snakemake is absent (fails it under CI, see tests/skip_or_fail.sh), builds ornifex where it is not built, and gives a
# scratch directory `work` (removed at exit) and `fail`, which counts.
source "$repo/tests/skip_or_fail.sh"
command -v snakemake >/dev/null || skip_or_fail "snakemake is not installed (apt-get install snakemake)"
ornifex="$repo/build/ornifex"
if [ ! -x "$ornifex" ]; then
    cmake -S "$repo" -B "$repo/build" >/dev/null
    cmake --build "$repo/build" --target ornifex -j"$(nproc)" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
