#!/usr/bin/env python3
"""Start agreement of a gene list with a reference: genes are matched by
strand and stop-codon end, and a matched gene agrees when its start is the
reference's too. Prints "matched agreeing percent".

Usage: start_agreement.py REFERENCE.ptt PREDICTIONS
PREDICTIONS may be a protein table (.ptt), Glimmer3 predictions, plain
"left right strand" lines, or ornifex's tis_predictions.txt; the layout is
recognised line by line.
"""
import re
import sys


def ptt_genes(path):
    genes = []
    with open(path) as f:
        for line in f:
            m = re.match(r"^(\d+)\.\.(\d+)\t([+-])", line)
            if m:
                genes.append((int(m.group(1)), int(m.group(2)), m.group(3)))
    return genes


def prediction_genes(path):
    genes = []
    with open(path) as f:
        for line in f:
            if line.startswith(">"):
                continue
            m = re.match(r"^(\d+)\.\.(\d+)\t([+-])", line)
            if m:
                genes.append((int(m.group(1)), int(m.group(2)), m.group(3)))
                continue
            fields = line.split()
            if len(fields) >= 4 and fields[0].startswith("orf"):
                # Glimmer3: start and end in reading direction, frame sign.
                a, b = int(fields[1]), int(fields[2])
                strand = "+" if fields[3].startswith("+") else "-"
                left, right = (a, b) if strand == "+" else (b, a)
                if left > right:  # wraps around the origin
                    continue
                genes.append((left, right, strand))
            elif len(fields) >= 3 and fields[2] in "+-" and fields[0].isdigit() and fields[1].isdigit():
                genes.append((int(fields[0]), int(fields[1]), fields[2]))
    return genes


def key(gene):
    left, right, strand = gene
    return (strand, right) if strand == "+" else (strand, left)


def start(gene):
    left, right, strand = gene
    return left if strand == "+" else right


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    reference = {key(g): start(g) for g in ptt_genes(sys.argv[1])}
    predicted = {}
    for g in prediction_genes(sys.argv[2]):
        predicted.setdefault(key(g), start(g))
    matched = [k for k in reference if k in predicted]
    agreeing = sum(1 for k in matched if predicted[k] == reference[k])
    percent = 100.0 * agreeing / len(matched) if matched else 0.0
    print(f"{len(matched)} {agreeing} {percent:.2f}")


if __name__ == "__main__":
    main()
