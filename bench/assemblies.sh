#!/usr/bin/env bash
# On-demand benchmark of genomes of many records (never part of the tests):
#  1. a draft: a real genome cut into CONTIGS pieces at random points, its
#     genes moved into piece coordinates, against the same genome whole:
#     peak memory per base against the budget (6 bytes per base + 16 MiB);
#  2. 10,000 records of 500 bases against one record of 5 Mb holding the same
#     bases and the same genes: time and memory must not grow with the number
#     of records.
# Usage: bench/assemblies.sh [GENOME_FOLDER] [CONTIGS] [RUNS]
#        (defaults: ecol, 200 contigs, 5 runs each, median time, largest peak)
# Needs ../shared/data beside the repository, GNU time and python3.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
data="$repo/../shared/data"
folder=${1:-ecol}
contigs=${2:-200}
runs=${3:-5}
[ -f "$data/$folder/genome.fna" ] || { echo "bench: $data/$folder is missing"; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: GNU time is missing (apt-get install time)"; exit 1; }
command -v python3 >/dev/null || { echo "bench: python3 is missing"; exit 1; }

cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=OFF >/dev/null
cmake --build "$repo/build-bench" -j"$(nproc)" --target ornifex >/dev/null
ornifex="$repo/build-bench/ornifex"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$data/$folder" "$work" "$contigs" <<'EOF'
import os, random, sys
source, work, contigs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def fasta(records):
    out = []
    for name, bases in records:
        out.append(">" + name + "\n")
        out.extend(bases[i:i + 80] + "\n" for i in range(0, len(bases), 80))
    return "".join(out)

def write(name, text):
    with open(os.path.join(work, name), "w") as f:
        f.write(text)

# 1. The draft and the genome it was cut from.
bases = "".join(l.strip() for l in open(os.path.join(source, "genome.fna")) if not l.startswith(">"))
genes = [l.split()[:3] for l in open(os.path.join(source, "prodigal.genes")) if l.strip()]
random.seed(14)
cuts = sorted(set(random.randrange(1, len(bases)) for _ in range(contigs - 1))) + [len(bases)]
pieces, lines, start = [], [], 0
for n, end in enumerate(cuts):
    name = "contig_%d" % (n + 1)
    pieces.append((name, bases[start:end]))
    lines.append(">" + name + "\n")
    for left, right, strand in genes:
        left, right = int(left), int(right)
        if min(left, right) > start and max(left, right) <= end:
            lines.append("%d %d %s\n" % (left - start, right - start, strand))
    start = end
write("whole.fna", fasta([("whole", bases)]))
write("whole.genes", "".join("%s %s %s\n" % tuple(g) for g in genes))
write("draft.fna", fasta(pieces))
write("draft.genes", "".join(lines))

# 2. 10,000 records of 500 random bases, one gene of 249 bases each, and the
#    same bases and genes as one record of 5 Mb.
random.seed(500)
records, many, one = [], [], []
for r in range(10000):
    b = list(random.choice("ACGT") for _ in range(500))
    b[150:153] = "ATG"
    for p in range(153, 396, 3):
        if "".join(b[p:p + 3]) in ("TAA", "TAG", "TGA"):
            b[p:p + 3] = "CCC"
    b[396:399] = "TAA"
    records.append(("ctg%d" % (r + 1), "".join(b)))
    many.append(">ctg%d\n151 399 +\n" % (r + 1))
    one.append("%d %d +\n" % (r * 500 + 151, r * 500 + 399))
write("many.fna", fasta(records))
write("many.genes", "".join(many))
write("one.fna", fasta([("one", "".join(b for _, b in records))]))
write("one.genes", "".join(one))
EOF

printf 'MAXORDER=2\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\nSTOP=TAA\nSTOP=TAG\nSTOP=TGA\nINPUT=KALIX\n' > "$work/settings"

# Prints "median_seconds peak_kib" over $runs runs after a warm-up.
measure() {
  : > "$work/times.txt"
  (cd "$work" && "$ornifex" "$1" "$2" > console.txt) || { tail -3 "$work/console.txt"; exit 1; }
  for _ in $(seq "$runs"); do
    local begin=$EPOCHREALTIME
    (cd "$work" && /usr/bin/time -f "%M" -o time.txt "$ornifex" "$1" "$2" > console.txt)
    local end=$EPOCHREALTIME
    echo "$(echo "$end - $begin" | bc -l) $(cat "$work/time.txt")" >> "$work/times.txt"
  done
  local t m
  t=$(cut -d' ' -f1 "$work/times.txt" | sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}')
  m=$(cut -d' ' -f2 "$work/times.txt" | sort -n | tail -1)
  echo "$t $m"
}

report() {  # label fasta genes
  local bases genes result t m
  bases=$(grep -v '^>' "$work/$2" | tr -d '\n' | wc -c)
  result=$(measure "$2" "$3")
  t=${result% *}; m=${result#* }
  genes=$(grep -o 'NUMBER OF GENE: [0-9]*' "$work/console.txt" | grep -o '[0-9]*$')
  printf '%-28s %9d %6d %9.4f %9.1f %8.2f %9.1f\n' "$1" "$bases" "$genes" "$t" "$(echo "$m / 1024" | bc -l)" \
    "$(echo "($m * 1024 - 16 * 1048576) / $bases" | bc -l)" "$(echo "(6 * $bases) / 1048576 + 16" | bc -l)"
}

printf '%-28s %9s %6s %9s %9s %8s %9s\n' run bases genes seconds peak_MiB "B/base*" budget_MiB
report "$folder whole" whole.fna whole.genes
report "$folder, $contigs contigs" draft.fna draft.genes
report "one record of 5 Mb" one.fna one.genes
report "10,000 records of 500" many.fna many.genes
echo "* peak less 16 MiB, per base; the budget is 6 bytes per base + 16 MiB"
