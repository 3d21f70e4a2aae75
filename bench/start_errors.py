#!/usr/bin/env python3
"""Where a gene list's starts disagree with a reference: how many of the
disagreeing starts make the gene shorter or longer, how far off they lie (in
codons), and, given a second gene list, how many disagreements the two share.
Genes are matched by strand and stop end, as start_agreement.py matches them.

Usage: start_errors.py REFERENCE.ptt PREDICTIONS [OTHER]
PREDICTIONS and OTHER take any layout start_agreement.py reads.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from start_agreement import key, prediction_genes, ptt_genes, start  # noqa: E402

DISTANCE_BINS = [(1, 1), (2, 4), (5, 9), (10, 19), (20, None)]


def starts(genes):
    found = {}
    for g in genes:
        found.setdefault(key(g), start(g))
    return found


def shorter(strand, predicted, reference):
    # A start downstream of the reference's makes the gene shorter.
    return predicted > reference if strand == "+" else predicted < reference


def bin_name(low, high):
    if high is None:
        return f"{low}+"
    return str(low) if low == high else f"{low}-{high}"


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    reference = starts(ptt_genes(sys.argv[1]))
    predicted = starts(prediction_genes(sys.argv[2]))
    matched = [k for k in reference if k in predicted]
    wrong = [k for k in matched if predicted[k] != reference[k]]
    print(f"matched {len(matched)}, agreeing {len(matched) - len(wrong)}, disagreeing {len(wrong)}")
    short = sum(1 for k in wrong if shorter(k[0], predicted[k], reference[k]))
    print(f"  gene shorter than the reference's: {short}, longer: {len(wrong) - short}")
    counts = []
    for low, high in DISTANCE_BINS:
        n = sum(1 for k in wrong
                if abs(predicted[k] - reference[k]) // 3 >= low
                and (high is None or abs(predicted[k] - reference[k]) // 3 <= high))
        counts.append(f"{bin_name(low, high)}: {n}")
    print("  codons off: " + ", ".join(counts))
    if len(sys.argv) == 4:
        other = starts(prediction_genes(sys.argv[3]))
        both = [k for k in matched if k in other]
        ours_wrong = [k for k in both if predicted[k] != reference[k]]
        same = sum(1 for k in ours_wrong if other[k] == predicted[k])
        right = sum(1 for k in ours_wrong if other[k] == reference[k])
        gained = sum(1 for k in both if other[k] != reference[k] and predicted[k] == reference[k])
        print(f"  against the other list, on {len(both)} genes both match: of these disagreements it shares "
              f"{same}, has right {right}, has another start for {len(ours_wrong) - same - right}; "
              f"it disagrees where these agree {gained} times")


if __name__ == "__main__":
    main()
