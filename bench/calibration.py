#!/usr/bin/env python3
"""Calibration of the start confidences of ornifex runs against verified
starts: for each run, a reliability table (genes, share right, mean
confidence per confidence bin), the expected calibration error and the
Brier score, and over all runs the share right among the genes of
confidence 0.95 or more and the share of wrong starts held by the tenth of
genes with the least confidence.

Usage: calibration.py LABEL=RUN_DIR:VERIFIED.ptt ...
RUN_DIR holds a run's tis_predictions.gff3. A gene counts where its strand
and stop end match a verified gene; it is right when its start is the
verified one. Genes without a confidence (partial ones) are left out.
"""
import re
import sys

BINS = [(0.0, 0.5), (0.5, 0.8), (0.8, 0.9), (0.9, 0.95), (0.95, 0.99), (0.99, 1.0)]


def verified_starts(path):
    starts = {}
    with open(path) as handle:
        for line in handle:
            m = re.match(r"^(\d+)\.\.(\d+)\t([+-])", line)
            if m:
                left, right, strand = int(m.group(1)), int(m.group(2)), m.group(3)
                starts[(strand, right if strand == "+" else left)] = left if strand == "+" else right
    return starts


def confidences(path):
    genes = []
    with open(path) as handle:
        for line in handle:
            if line.startswith("#") or not line.strip():
                continue
            columns = line.rstrip("\n").split("\t")
            attributes = dict(pair.split("=", 1) for pair in columns[8].split(";") if "=" in pair)
            if "start_confidence" not in attributes:
                continue
            left, right, strand = int(columns[3]), int(columns[4]), columns[6]
            genes.append((strand, right if strand == "+" else left, left if strand == "+" else right,
                          float(attributes["start_confidence"])))
    return genes


def scored(run_dir, verified_path):
    truth = verified_starts(verified_path)
    rows = []
    for strand, stop, start, confidence in confidences(run_dir + "/tis_predictions.gff3"):
        if (strand, stop) in truth:
            rows.append((confidence, 1 if truth[(strand, stop)] == start else 0))
    return rows


def reliability(rows):
    """Per bin: genes, share right, mean confidence; then the expected
    calibration error (in points) and the Brier score."""
    table, ece = [], 0.0
    for low, high in BINS:
        inside = [(c, r) for c, r in rows if low <= c < high or (high == 1.0 and c == 1.0)]
        if not inside:
            table.append((low, high, 0, None, None))
            continue
        right = sum(r for _, r in inside) / len(inside)
        mean = sum(c for c, _ in inside) / len(inside)
        ece += len(inside) / len(rows) * abs(mean - right)
        table.append((low, high, len(inside), right, mean))
    brier = sum((c - r) ** 2 for c, r in rows) / len(rows)
    return table, 100 * ece, brier


def main(arguments):
    if not arguments:
        print(__doc__)
        return 2
    pooled = []
    print("| run | genes | ECE (points) | Brier | " + " | ".join(f"{a:g}-{b:g}" for a, b in BINS) + " |")
    print("|---|---|---|---|" + "---|" * len(BINS))
    for argument in arguments:
        label, rest = argument.split("=", 1)
        run_dir, verified = rest.split(":", 1)
        rows = scored(run_dir, verified)
        if not rows:
            print(f"| {label} | 0 | – | – |" + " – |" * len(BINS))
            continue
        pooled += rows
        table, ece, brier = reliability(rows)
        cells = ["–" if n == 0 else f"{n}: {100 * right:.1f} / {100 * mean:.1f}" for _, _, n, right, mean in table]
        print(f"| {label} | {len(rows)} | {ece:.2f} | {brier:.4f} | " + " | ".join(cells) + " |")
    if not pooled:
        return 1
    high = [r for c, r in pooled if c >= 0.95]
    ordered = sorted(pooled)
    least = ordered[: len(ordered) // 10]
    wrong = sum(1 - r for _, r in pooled)
    _, ece, brier = reliability(pooled)
    print()
    print(f"all runs: {len(pooled)} genes, ECE {ece:.2f} points, Brier {brier:.4f}; "
          f"confidence >= 0.95: {len(high)} genes, {100 * sum(high) / max(1, len(high)):.2f} % right; "
          f"the 10 % least confident hold {sum(1 - r for _, r in least)} of {wrong} wrong starts")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
