"""MultiQC custom content from the rows of summary.tsv: files named *_mqc.json
that MultiQC (1.14 and later) finds in the results directory by their names,
each one section of a report: two General Statistics columns, the table of
samples, the starts kept and moved, the start confidences in the bins they
were calibrated in, and the start codons before and after.

JSON rather than YAML: MultiQC reads both, and JSON keeps the workflow on
Python's standard library. MultiQC keeps the order of a JSON object, so the
columns and categories stand in the order given here."""

import json
import os

# Under one heading of the report, in the order of these files.
PARENT = {"parent_id": "quillet", "parent_name": "Quillet",
          "parent_description": "Start codons re-predicted by ornifex; one row or bar per sample of the "
                                "workflow's sample sheet (results/summary.tsv)."}
BIN_TITLES = ("below 0.5", "0.5 to 0.8", "0.8 to 0.9", "0.9 to 0.95", "0.95 to 0.99", "0.99 to 1")
# From doubtful (red) to sure (green).
BIN_COLOURS = ("#d73027", "#fc8d59", "#fee08b", "#d9ef8b", "#91cf60", "#1a9850")
CHANGE_CATEGORIES = (
    ("starts_as_annotated", "start as annotated", "#8da0cb"),
    ("genes_moved_upstream", "moved upstream", "#fc8d62"),
    ("genes_moved_downstream", "moved downstream", "#66c2a5"),
    ("genes_without_start", "no start codon found", "#e78ac3"),
)
# The sign inside the format rather than as a suffix, which MultiQC would
# add to a failed sample's word too.
PERCENT = "{:,.1f}%"
CODON_COLOURS = {"ATG": "#1b9e77", "GTG": "#d95f02", "TTG": "#7570b3", "other": "#999999"}


def succeeded(row):
    return row["exit_status"] == "0" and row["genes_kept"] != "NA"


def number(text):
    return int(text) if text.lstrip("-").isdigit() else float(text)


def percent(part, whole):
    return round(100.0 * part / whole, 2) if whole else None


def failures_note(rows):
    """A sentence naming the samples that have no results, for every
    section's description; empty when all ran."""
    failed = [row for row in rows if not succeeded(row)]
    if not failed:
        return ""
    shown = ", ".join(f"{row['sample']} (exit status {row['exit_status']})" for row in failed[:20])
    more = f" and {len(failed) - 20} more" if len(failed) > 20 else ""
    return (f" <strong>{len(failed)} of {len(rows)} samples failed</strong> and have no results: {shown}{more}; "
            "see each one's console.txt.")


def general_stats(rows):
    columns = {
        "quillet_moved": {"title": "% starts moved", "description": "Quillet: share of the genes kept whose start "
                          "differs from the annotation's", "min": 0, "max": 100,
                          "format": PERCENT, "scale": "Oranges", "namespace": "Quillet"},
        "quillet_confident": {"title": "% confident", "description": "Quillet: share of the re-predicted starts "
                              "whose confidence is 0.9 or more", "min": 0, "max": 100,
                              "format": PERCENT, "scale": "RdYlGn", "namespace": "Quillet"},
    }
    data = {}
    for row in rows:
        if succeeded(row):
            values = {"quillet_moved": percent(number(row["genes_moved"]), number(row["genes_kept"]))}
            if row["confident_share"] != "NA":
                values["quillet_confident"] = round(100.0 * float(row["confident_share"]), 2)
            data[row["sample"]] = {key: value for key, value in values.items() if value is not None}
        else:
            # A failed run shows in the table, not as a gap.
            data[row["sample"]] = {"quillet_moved": "failed", "quillet_confident": "failed"}
    return {"id": "quillet_general_stats", "plot_type": "generalstats",
            "pconfig": [{key: value} for key, value in columns.items()], "data": data}


def samples_table(rows):
    count = {"format": "{:,.0f}", "scale": False, "min": 0}
    headers = {
        "run": {"title": "Run", "description": "ok, or failed with ornifex's exit status",
                "scale": False, "cond_formatting_rules": {"pass": [{"s_eq": "ok"}], "fail": [{"s_contains": "failed"}]}},
        "genome_length": dict(count, title="Genome (bp)", description="bases of all the genome's records"),
        "genes_kept": dict(count, title="Genes", description="genes of the annotation that ornifex kept"),
        "genes_moved": dict(count, title="Moved", description="genes whose predicted start differs from the annotation's"),
        "moved_share": {"title": "% moved", "description": "moved, as a share of the genes", "min": 0, "max": 100,
                        "format": PERCENT, "scale": "Oranges"},
        "genes_moved_upstream": dict(count, title="Upstream", description="starts moved upstream (longer genes)"),
        "genes_moved_downstream": dict(count, title="Downstream", description="starts moved downstream (shorter genes)"),
        "genes_without_start": dict(count, title="No start", description="genes for which no start codon was found"),
        "confident_share": {"title": "% confident", "description": "share of the starts of confidence 0.9 or more",
                            "min": 0, "max": 100, "format": PERCENT, "scale": "RdYlGn"},
        "mean_true_posterior": {"title": "Mean posterior", "description": "mean posterior of the true-start class",
                                "min": 0, "max": 1, "format": "{:,.3f}", "scale": "RdYlGn"},
        "start_models": dict(count, title="Models", description="start models learned: 1 for an isolate, one per "
                             "genome found in a mixture"),
    }
    for place, header in enumerate(headers.values()):
        header["placement"] = 10 * (place + 1)
    data = {}
    for row in rows:
        if not succeeded(row):
            data[row["sample"]] = {"run": f"failed ({row['exit_status']})"}
            continue
        values = {"run": "ok"}
        for key in headers:
            if key in row and row[key] != "NA":
                values[key] = number(row[key])
        if values.get("confident_share") is not None:
            values["confident_share"] = round(100.0 * values["confident_share"], 2)
        values["moved_share"] = percent(values["genes_moved"], values["genes_kept"])
        data[row["sample"]] = {key: value for key, value in values.items() if value is not None}
    return dict(PARENT, id="quillet_samples", section_name="Samples",
                description="The columns of summary.tsv, one row per sample in sheet order." + failures_note(rows),
                plot_type="table", pconfig={"id": "quillet_samples_table", "namespace": "Quillet",
                                            "col1_header": "Sample", "sortRows": False},
                headers=headers, data=data)


def start_changes(rows):
    data = {}
    for row in rows:
        if succeeded(row):
            values = {key: int(row[key]) for key, _, _ in CHANGE_CATEGORIES[1:]}
            values["starts_as_annotated"] = int(row["genes_kept"]) - int(row["genes_moved"]) - values["genes_without_start"]
            data[row["sample"]] = {key: values[key] for key, _, _ in CHANGE_CATEGORIES}
    return dict(PARENT, id="quillet_start_changes", section_name="Starts kept and moved",
                description="Each sample's genes by what happened to their start: kept as the annotation gave it, "
                            "moved upstream or downstream, or left without a start codon." + failures_note(rows),
                plot_type="bargraph",
                pconfig={"id": "quillet_start_changes_plot", "title": "Quillet: starts kept and moved",
                         "ylab": "Genes", "cpswitch_counts_label": "Genes", "cpswitch_c_active": False},
                categories={key: {"name": name, "color": colour} for key, name, colour in CHANGE_CATEGORIES},
                data=data)


def confidence(rows, bin_columns):
    data = {row["sample"]: {column: int(row[column]) for column in bin_columns}
            for row in rows if succeeded(row)}
    return dict(PARENT, id="quillet_confidence", section_name="Start confidence",
                description="The re-predicted starts by their confidence (the probability that the start is the "
                            "gene's true one), in the bins the confidences were calibrated in; a partial gene has "
                            "none." + failures_note(rows),
                plot_type="bargraph",
                pconfig={"id": "quillet_confidence_plot", "title": "Quillet: start confidence",
                         "ylab": "Genes", "cpswitch_counts_label": "Genes", "cpswitch_c_active": False},
                categories={column: {"name": title, "color": colour}
                            for column, title, colour in zip(bin_columns, BIN_TITLES, BIN_COLOURS)},
                data=data)


def start_codons(rows, codons):
    data = {}
    for row in rows:
        if succeeded(row):
            # Named so that the annotation's bar comes first: MultiQC sorts bars by name.
            for when, label in (("annotated", "annotated"), ("predicted", "predicted")):
                data[f"{row['sample']}: {label}"] = {codon: int(row[f"{when}_{codon}"]) for codon in codons}
    return dict(PARENT, id="quillet_start_codons", section_name="Start codons",
                description="The codon at each re-predicted gene's start, as the annotation gave it and as "
                            "ornifex predicted it, two bars per sample." + failures_note(rows),
                plot_type="bargraph",
                pconfig={"id": "quillet_start_codons_plot", "title": "Quillet: start codons before and after",
                         "ylab": "Genes", "cpswitch_counts_label": "Genes", "cpswitch_c_active": False},
                categories={codon: {"name": codon, "color": CODON_COLOURS[codon]} for codon in codons},
                data=data)


FILES = ("quillet_general_stats_mqc.json", "quillet_samples_mqc.json", "quillet_start_changes_mqc.json",
         "quillet_confidence_mqc.json", "quillet_start_codons_mqc.json")


def write_custom_content(directory, rows, bin_columns, codons):
    """One file per section (FILES), each written whole under a temporary
    name first. `bin_columns` name the rows' confidence bins, lowest first;
    `codons` the rows' codon counts, "annotated_CODON" and "predicted_CODON"."""
    sections = (general_stats(rows), samples_table(rows), start_changes(rows), confidence(rows, bin_columns),
                start_codons(rows, codons))
    for name, section in zip(FILES, sections):
        path = os.path.join(directory, name)
        with open(path + ".part", "w", encoding="utf-8") as handle:
            json.dump(section, handle, indent=1)
            handle.write("\n")
        os.replace(path + ".part", path)
