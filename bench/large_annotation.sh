#!/usr/bin/env bash
# Scaling benchmark: a dense annotation on a large genome must run in seconds
# and in memory proportional to the input. Builds ornifex (Release) and the
# input generator, writes the inputs into build-large/, and times one run per
# annotation format and per long-line variant (its own build folder, build-large/).
#   bench/large_annotation.sh [GENOME_BASES] [GENES]     (default 5000000 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
bases="${1:-5000000}"
genes="${2:-100000}"

cmake -S . -B build-large -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=OFF >/dev/null
cmake --build build-large -j"$(nproc)" --target ornifex >/dev/null
work="$PWD/build-large/large"
mkdir -p "$work"
"${CXX:-c++}" -std=c++17 -O2 -o build-large/make_large_input bench/make_large_input.cpp
(cd "$work" && ../make_large_input "$bases" "$genes")

settings() {
  printf 'MAXORDER=2\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\nSTOP=TAA\nSTOP=TAG\nSTOP=TGA\nINPUT=%s\n' "$1" >"$work/settings"
}

printf '%-34s %10s %12s %10s\n' "run" "seconds" "max RSS MB" "genes"
run() {  # label format genome annotation
  settings "$2"
  local start end status rss count
  # GNU time gives the peak memory; without it only the time is shown.
  local timer=()
  [ -x /usr/bin/time ] && timer=(/usr/bin/time -f '%M' -o "$work/rss.txt")
  rm -f "$work/rss.txt"
  start=$(date +%s%N)
  set +e
  (cd "$work" && "${timer[@]}" ../ornifex "$3" "$4" >console.txt 2>&1)
  status=$?
  set -e
  end=$(date +%s%N)
  rss="-"
  [ -s "$work/rss.txt" ] && rss=$(( $(tail -1 "$work/rss.txt") / 1024 ))
  count=$(grep -o 'NUMBER OF GENE: [0-9]*' "$work/console.txt" | grep -o '[0-9]*$' || echo "?")
  local ms=$(( (end - start) / 1000000 ))
  printf '%-34s %6d.%03d %12s %10s\n' "$1" $((ms / 1000)) $((ms % 1000)) "$rss" "$count"
  [ "$status" = 0 ] || { echo "  exit status $status:"; tail -3 "$work/console.txt"; }
}
run "KALIX, 60-base lines"         KALIX    genome.fna          genes.kalix
run "GLIMMER3"                     GLIMMER3 genome.fna          genes.glimmer3
run "GENBANK (protein table)"      GENBANK  genome.fna          genes.ptt
run "genome on one line"           KALIX    genome_one_line.fna genes.kalix
run "annotation with a 10 MB line" KALIX    genome.fna          genes_long_line.kalix
