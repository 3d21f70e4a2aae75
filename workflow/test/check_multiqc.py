#!/usr/bin/env python3
"""Checks what MultiQC parsed from the workflow's custom content against
summary.tsv: check_multiqc.py SUMMARY MULTIQC_DATA_DIR. Prints one line per
difference and ends with status 1 when there is any."""

import csv
import os
import sys


def table(path):
    """A MultiQC data table by sample; empty when the file is missing."""
    if not os.path.exists(path):
        return {}
    with open(path, newline="") as handle:
        return {row.pop("Sample"): row for row in csv.DictReader(handle, delimiter="\t")}


def main(summary, data):
    with open(summary, newline="") as handle:
        rows = {row["sample"]: row for row in csv.DictReader(handle, delimiter="\t")}
    bad = []

    def expect(what, got, wanted):
        if got != wanted:
            bad.append(f"{what}: {got!r}, expected {wanted!r}")

    good = [name for name, row in rows.items() if row["exit_status"] == "0"]
    failed = [name for name in rows if name not in good]

    # General Statistics: MultiQC names each column after its section and key.
    stats = table(os.path.join(data, "multiqc_general_stats.txt"))
    columns = next(iter(stats.values()), {})
    moved = next((c for c in columns if c.endswith("quillet_moved")), None)
    confident = next((c for c in columns if c.endswith("quillet_confident")), None)
    expect("General Statistics samples", sorted(stats), sorted(rows))
    expect("General Statistics columns", (moved is None, confident is None), (False, False))
    if moved and confident:
        for name in good:
            row = rows[name]
            expect(f"{name} % moved", round(float(stats[name][moved]), 2),
                   round(100 * int(row["genes_moved"]) / int(row["genes_kept"]), 2))
            expect(f"{name} % confident", round(float(stats[name][confident]), 2),
                   round(100 * float(row["confident_share"]), 2))
        for name in failed:
            expect(f"{name} General Statistics", (stats[name][moved], stats[name][confident]), ("failed", "failed"))

    # The table of samples (the report keeps the sheet's order; the data
    # file is sorted by name).
    samples = table(os.path.join(data, "multiqc_quillet_samples_table.txt"))
    expect("table samples", sorted(samples), sorted(rows))
    for name in good:
        for column in ("genome_length", "genes_kept", "genes_moved", "genes_moved_upstream",
                       "genes_moved_downstream", "genes_without_start", "start_models"):
            expect(f"{name} {column}", samples.get(name, {}).get(column), rows[name][column])
        expect(f"{name} run", samples.get(name, {}).get("run"), "ok")
    for name in failed:
        expect(f"{name} run", samples.get(name, {}).get("run"), f"failed ({rows[name]['exit_status']})")

    # The bar plots: failed samples have none; every gene kept is in one bar.
    changes = table(os.path.join(data, "multiqc_quillet_start_changes_plot.txt"))
    confidence = table(os.path.join(data, "multiqc_quillet_confidence_plot.txt"))
    codons = table(os.path.join(data, "multiqc_quillet_start_codons_plot.txt"))
    expect("start-change samples", sorted(changes), sorted(good))
    expect("confidence samples", sorted(confidence), sorted(good))
    expect("start-codon bars", sorted(codons), sorted(f"{name}: {when}" for name in good
                                                      for when in ("annotated", "predicted")))
    for name in good:
        row, bar = rows[name], changes.get(name, {})
        for column in ("genes_moved_upstream", "genes_moved_downstream", "genes_without_start"):
            expect(f"{name} bar {column}", bar.get(column), row[column])
        expect(f"{name} genes in its bar", sum(int(value) for value in bar.values()), int(row["genes_kept"]))
        expect(f"{name} confidence bins", confidence.get(name),
               {key: value for key, value in row.items() if key.startswith("confidence_")})
        for when in ("annotated", "predicted"):
            expect(f"{name} {when} codons", codons.get(f"{name}: {when}"),
                   {key.split("_", 1)[1]: value for key, value in row.items() if key.startswith(when + "_")})
    for line in bad:
        print("  " + line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
