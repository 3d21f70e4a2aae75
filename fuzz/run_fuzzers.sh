#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for TIME seconds
# (default 60) on its seed corpus. New inputs go to build-fuzz/corpus/<target>
# (the seeds in fuzz/corpus stay as committed); a finding is written to
# build-fuzz/findings/ and ends the script with status 1.
#   fuzz/run_fuzzers.sh [TIME] [TARGET...]    e.g. fuzz/run_fuzzers.sh 5 settings fasta
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(settings fasta annotation_genbank annotation_genemarks annotation_glimmer3 annotation_kalix annotation_gff3 annotation_sco annotation_prodigal genbank_flat run)

build="$PWD/build-fuzz"  # absolute: the whole-run target changes directory
# Missing tools skip the fuzzers, and fail them under CI, which installs them.
source tests/skip_or_fail.sh
command -v clang++ >/dev/null || skip_or_fail "clang++ is not installed: fuzzers skipped (Debian: clang libclang-rt-14-dev)"
mkdir -p "$build"
CXX=clang++ cmake -S . -B "$build" -DQUILLET_BUILD_FUZZERS=ON -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_PYTHON=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
grep -q 'QUILLET_HAVE_LIBFUZZER:INTERNAL=1' "$build/CMakeCache.txt" ||
  skip_or_fail "libFuzzer is not available to clang: fuzzers skipped (Debian: libclang-rt-14-dev)"
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }

failed=0
mkdir -p "$build/findings"
for target in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$target"
  [ -x "$binary" ] || { echo "no fuzz target $target"; failed=1; continue; }
  work="$build/corpus/$target"
  mkdir -p "$work"
  # Settings words help the settings and whole-run targets, format tokens
  # the converters and the whole run, GenBank keywords its reader.
  dictionary=()
  case "$target" in
    settings) dictionary=(-dict="$PWD/fuzz/settings.dict") ;;
    annotation_*) dictionary=(-dict="$PWD/fuzz/annotation.dict") ;;
    genbank_flat) dictionary=(-dict="$PWD/fuzz/genbank_flat.dict") ;;
    run) cat fuzz/settings.dict fuzz/annotation.dict >"$build/run.dict"; dictionary=(-dict="$build/run.dict") ;;
  esac
  echo "== fuzz_$target for ${seconds}s"
  # -rss_limit_mb: the settings accept tables up to 1 GiB; -timeout: one input
  # of at most 4 KiB that takes 10 s is a hang worth reporting.
  if ! "$binary" "$work" "$PWD/fuzz/corpus/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
       -max_len=4096 -artifact_prefix="$build/findings/$target-" -print_final_stats=1 "${dictionary[@]}" \
       >"$build/fuzz_$target.log" 2>&1; then
    echo "fuzz_$target FOUND A PROBLEM: see $build/fuzz_$target.log and $build/findings/"
    grep -E 'ERROR|SUMMARY|Test unit written' "$build/fuzz_$target.log" | head -5
    failed=1
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/fuzz_$target.log" | tr '\n' ' '
    echo
  fi
done
exit $failed
