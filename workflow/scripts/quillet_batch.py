#!/usr/bin/env python3
"""Helpers of the many-genomes workflow: the sample sheet, one batch of
ornifex runs, results/summary.tsv and the final check.

Standard library only, so that the workflow runs wherever Snakemake does.

Command line:
  quillet_batch.py run TABLE JOBS ORNIFEX RESULTS SETTINGS KEEP_CANDIDATES SHEET BATCH_SIZE BATCH DIGEST
  quillet_batch.py summary OUTPUT TABLE...
  quillet_batch.py check RESULTS TABLE...
"run" runs ornifex on each sample of batch number BATCH (counted from 1)
of the sheet, JOBS at a time, each in RESULTS/NAME/ with the settings file
SETTINGS (INPUT added per sample), and writes the samples' summary rows to
TABLE; all_candidates.txt is kept only when KEEP_CANDIDATES is 1. DIGEST is
batch_digest() of the batch as the workflow planned it.
"summary" joins batch tables into summary.tsv and writes the MultiQC
custom-content files beside it; "check" ends with status 1,
naming them, when any sample failed.
"""

import hashlib
import math
import multiprocessing
import os
import re
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

# Beside this file, found by the scripts' own directory on sys.path.
import quillet_multiqc

SHEET_COLUMNS = ("sample", "genome", "annotation", "input")
# The input column may be left out, or a cell empty: the format is then
# recognised from the annotation's content.
OPTIONAL_COLUMNS = ("input",)
AUTO_FORMAT = "auto"
FORMATS = ("GENBANK", "REFSEQ", "GENEMARKS", "GLIMMER3", "KALIX", "GFF3", "GBFF", "SCO", "PRODIGAL", AUTO_FORMAT)
# A sample name becomes a directory under results/ and a word on a command
# line. Names cannot start with "_", which keeps "_batches" free for the
# workflow's own files.
SAMPLE_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")
# A start confidence from here up counts as one to trust.
CONFIDENT = 0.9
# The bins in which the confidences were calibrated (README.md, "How far to
# trust a start"); the last one holds 1 itself.
CONFIDENCE_BINS = ((0.0, 0.5), (0.5, 0.8), (0.8, 0.9), (0.9, 0.95), (0.95, 0.99), (0.99, 1.0))
CONFIDENCE_COLUMNS = tuple(f"confidence_{low:g}-{high:g}" for low, high in CONFIDENCE_BINS)
# Start codons counted by name; any other codon (a start set of the config's
# own, or an annotated start on no start codon) counts as "other".
NAMED_CODONS = ("ATG", "GTG", "TTG")
CODON_COLUMNS = tuple(f"{when}_{codon}" for when in ("annotated", "predicted") for codon in NAMED_CODONS + ("other",))
SUMMARY_COLUMNS = (("sample", "genome_length", "genes_kept", "genes_moved", "genes_moved_upstream",
                    "genes_moved_downstream", "genes_without_start", "mean_true_posterior", "confident_share")
                   + CONFIDENCE_COLUMNS + CODON_COLUMNS + ("start_models", "exit_status"))
# Beside summary.tsv, the MultiQC custom-content files.
RESERVED_NAMES = ("summary.tsv",) + quillet_multiqc.FILES
# A batch table is summary rows plus what went wrong with a sample whose
# results could not be read although ornifex ended well.
TABLE_COLUMNS = SUMMARY_COLUMNS + ("problem",)
# Everything an earlier run may have left; removed before each run, so that
# a failed run leaves no result file that could be taken for its own.
RESULT_FILES = ("tis_predictions.txt", "all_candidates.txt", "paramters.txt",
                "tis_model.svg", "tis_predictions.gff3", "proteins.faa", "genes.ffn",
                "corrected.gff3", "corrected.gbff")
# Every candidate of every gene: about 7 MB a genome, 700 GB for 100,000
# genomes, so kept only when the config asks for it.
CANDIDATE_FILE = "all_candidates.txt"


class SheetError(Exception):
    pass


# ---------------------------------------------------------------- sample sheet

def read_sample_sheet(path):
    """Tab-separated, a header line naming the columns sample, genome,
    annotation and, if wanted, input (in any order, further columns
    ignored), then one sample per line; blank lines and lines starting with
    '#' are skipped. An input left out or empty is auto.
    Returns a dict sample -> {genome, annotation, input}, in sheet order."""
    try:
        with open(path, encoding="utf-8") as handle:
            lines = handle.read().splitlines()
    except OSError as error:
        raise SheetError(f"sample sheet {path}: {error.strerror}; "
                         "set 'samples' in the config to an existing file") from None
    rows = [(number, line) for number, line in enumerate(lines, 1)
            if line.strip() and not line.startswith("#")]
    if not rows:
        raise SheetError(f"sample sheet {path} is empty; it needs a header line "
                         "'sample<TAB>genome<TAB>annotation<TAB>input'")
    header = [name.strip().lower() for name in rows[0][1].split("\t")]
    missing = [name for name in SHEET_COLUMNS if name not in header and name not in OPTIONAL_COLUMNS]
    if missing:
        raise SheetError(f"sample sheet {path} line {rows[0][0]}: header lacks "
                         f"column(s) {', '.join(missing)}; columns are tab-separated")
    samples = {}
    for number, line in rows[1:]:
        cells = [cell.strip() for cell in line.split("\t")]
        cells += [""] * (len(header) - len(cells))
        row = dict(zip(header, cells))
        # Format names in any letter case, as ornifex -f takes them.
        row["input"] = (row.get("input") or AUTO_FORMAT).upper()
        if row["input"] == AUTO_FORMAT.upper():
            row["input"] = AUTO_FORMAT
        where = f"sample sheet {path} line {number}"
        name = row["sample"]
        if not SAMPLE_NAME.match(name):
            raise SheetError(f"{where}: sample name '{name}' must start with a letter or "
                             "digit and hold only letters, digits, '.', '_' and '-'")
        if name in RESERVED_NAMES:
            raise SheetError(f"{where}: sample name '{name}' is taken by the workflow's "
                             "own file of that name; choose another")
        if name in samples:
            raise SheetError(f"{where}: sample '{name}' is listed twice; names must be unique")
        if not row["genome"]:
            raise SheetError(f"{where}: sample '{name}' has no genome path")
        # A GenBank file (or GFF3 with its sequence) is genome and annotation at once.
        if not row["annotation"]:
            row["annotation"] = row["genome"]
        if row["input"] not in FORMATS:
            raise SheetError(f"{where}: input format '{row['input']}' of sample '{name}' "
                             f"is none of {', '.join(FORMATS)} (in any letter case)")
        samples[name] = {column: row[column] for column in SHEET_COLUMNS[1:]}
    if not samples:
        raise SheetError(f"sample sheet {path} lists no sample below its header")
    return samples


def split_into_batches(names, size):
    """Consecutive runs of `size` names in sheet order. Samples appended to
    the sheet therefore change the last batch only, and a batch re-runs only
    when one of its own samples changed."""
    if size < 1:
        raise SheetError(f"batch_size must be 1 or more, not {size}")
    names = list(names)
    return [names[at:at + size] for at in range(0, len(names), size)]


def batch_runtime(samples, seconds_per_genome, jobs):
    """Minutes a batch may take on a cluster: its genomes, JOBS at a time,
    plus a few minutes for a slow start or file system."""
    return 5 + math.ceil(math.ceil(samples / jobs) * seconds_per_genome / 60)


def batch_work(samples, names):
    """(name, genome, annotation, input) of each sample of a batch."""
    return [(name,) + tuple(samples[name][column] for column in SHEET_COLUMNS[1:]) for name in names]


def batch_digest(work):
    # The batch job reads its samples from the sheet itself (hundreds of
    # paths would make its command line too long); the digest tells it
    # whether the sheet still holds the batch that the workflow planned.
    return hashlib.sha256("\0".join(word for sample in work for word in sample).encode()).hexdigest()[:16]


def planned_batch(sheet, batch_size, number, digest):
    samples = read_sample_sheet(sheet)
    batches = split_into_batches(samples, batch_size)
    work = batch_work(samples, batches[number - 1]) if 0 < number <= len(batches) else []
    if batch_digest(work) != digest:
        raise SheetError(f"sample sheet {sheet} changed since the workflow started; "
                         "run snakemake again")
    return work


# ---------------------------------------------------------- one sample's run

def read_results(sample_dir):
    """The summary values of one complete run, from the two tables ornifex
    wrote. tis_predictions.txt holds every kept gene in fixed columns (the
    true-start posterior in characters 53-67); tis_predictions.gff3 holds
    the genes that have a start codon, each with start_moved, after one
    "##sequence-region ID 1 LENGTH" line per genome record. A genome of
    several records opens each record's block of the table with a ">ID"
    line."""
    posteriors = []
    path = os.path.join(sample_dir, "tis_predictions.txt")
    with open(path, encoding="latin-1") as handle:
        for number, line in enumerate(handle, 1):
            if line.startswith(">"):
                continue
            try:
                posteriors.append(float(line[52:67]))
            except ValueError:
                raise ValueError(f"{path} line {number}: not a prediction line: {line!r}") from None
    genome_length, with_start, moved, upstream = None, 0, 0, 0
    with_confidence, confident = 0, 0
    bins = [0] * len(CONFIDENCE_BINS)
    codons = dict.fromkeys(CODON_COLUMNS, 0)
    # A run that found one genome names no start_model; one of a mixture
    # names each gene's.
    models = set()
    path = os.path.join(sample_dir, "tis_predictions.gff3")
    with open(path, encoding="latin-1") as handle:
        for number, line in enumerate(handle, 1):
            if line.startswith("##sequence-region"):
                genome_length = (genome_length or 0) + int(line.split()[-1])
                continue
            if line.startswith("#") or not line.strip():
                continue
            with_start += 1
            columns = line.rstrip("\r\n").split("\t")
            values = dict(attribute.split("=", 1) for attribute in columns[-1].split(";") if "=" in attribute)
            try:
                if values.get("start_moved") == "true":
                    moved += 1
                    # The start end is the left one on "+", the right one on "-";
                    # upstream is to the left on "+", to the right on "-".
                    sign = 1 if columns[6] == "+" else -1
                    start = int(columns[3] if sign > 0 else columns[4])
                    upstream += sign * start < sign * int(values["annotated_start"])
                if "start_model" in values:
                    models.add(values["start_model"])
                if "start_confidence" in values:
                    confidence = float(values["start_confidence"])
                    with_confidence += 1
                    confident += confidence >= CONFIDENT
                    bins[confidence_bin(confidence)] += 1
            except (IndexError, KeyError, ValueError):
                raise ValueError(f"{path} line {number}: not a feature line of ornifex: {line!r}") from None
            for when, tag in (("annotated", "annotated_start_codon"), ("predicted", "start_codon")):
                codon = values.get(tag)
                codons[f"{when}_{codon if codon in NAMED_CODONS else 'other'}"] += 1
    if genome_length is None:
        raise ValueError(f"{path} has no ##sequence-region line")
    if with_start > len(posteriors):
        raise ValueError(f"{path} has {with_start} genes, more than the {len(posteriors)} "
                         "of tis_predictions.txt beside it")
    row = {
        "genome_length": str(genome_length),
        "genes_kept": str(len(posteriors)),
        "genes_moved": str(moved),
        "genes_moved_upstream": str(upstream),
        "genes_moved_downstream": str(moved - upstream),
        "genes_without_start": str(len(posteriors) - with_start),
        "mean_true_posterior": "%.6g" % (sum(posteriors) / len(posteriors)) if posteriors else "NA",
        "confident_share": "%.6g" % (confident / with_confidence) if with_confidence else "NA",
        "start_models": str(max(1, len(models))),
    }
    row.update(zip(CONFIDENCE_COLUMNS, map(str, bins)))
    row.update((column, str(count)) for column, count in codons.items())
    return row


def confidence_bin(confidence):
    for number, (low, high) in enumerate(CONFIDENCE_BINS):
        if low <= confidence < high:
            return number
    # 1 itself, and anything a rounding puts past it, go into the top bin.
    return len(CONFIDENCE_BINS) - 1 if confidence >= 1 else 0


def run_sample(ornifex, results, settings, name, genome, annotation, input_format, keep_candidates=False):
    """Runs ornifex on one sample in RESULTS/NAME/ and returns its batch
    table row. Nothing that goes wrong here stops the batch: a run that
    fails, or cannot start, still gets its console, its status and its row."""
    row = dict.fromkeys(TABLE_COLUMNS, "NA")
    row["sample"], row["problem"] = name, ""
    sample_dir = os.path.join(results, name)
    try:
        os.makedirs(sample_dir, exist_ok=True)
        for file in RESULT_FILES + ("exit_status.txt",):
            try:
                os.remove(os.path.join(sample_dir, file))
            except FileNotFoundError:
                pass
        with open(os.path.join(sample_dir, "settings"), "w", encoding="utf-8") as handle:
            handle.write(settings + f"INPUT={input_format}\n")
    except OSError as error:
        row["problem"] = f"could not prepare {sample_dir}: {error}"
        return row
    console_path = os.path.join(sample_dir, "console.txt")
    with open(console_path, "wb") as console:
        try:
            # Paths as absolute, because the run starts in the sample's directory.
            # The option form with the sample's settings: a start moves only on
            # evidence there, and the results appear together or not at all.
            command = [ornifex, "-s", "settings", os.path.abspath(genome)]
            if os.path.abspath(annotation) != os.path.abspath(genome):
                command.append(os.path.abspath(annotation))
            status = subprocess.run(command,
                                    cwd=sample_dir, stdin=subprocess.DEVNULL, stdout=console,
                                    stderr=subprocess.STDOUT).returncode
        except OSError as error:
            console.write(f"could not start {ornifex}: {error}\n".encode())
            status = 127
    # A run killed by a signal gets the status a shell would show.
    status = 128 - status if status < 0 else status
    with open(os.path.join(sample_dir, "exit_status.txt"), "w", encoding="utf-8") as handle:
        handle.write(f"{status}\n")
    row["exit_status"] = str(status)
    if not keep_candidates:
        try:
            os.remove(os.path.join(sample_dir, CANDIDATE_FILE))
        except FileNotFoundError:
            pass
    if status == 0:
        try:
            row.update(read_results(sample_dir))
        except (OSError, ValueError) as error:
            row["problem"] = f"ornifex ended with status 0 but its results could not be read: {error}"
    return row


def run_sample_job(job):
    return run_sample(*job)


def run_batch(table, jobs, ornifex, results, settings, samples, keep_candidates=False):
    """samples: (name, genome, annotation, input) per sample. The table is
    written last, under a temporary name first, so that a batch stopped
    half-way leaves no table that looks complete."""
    # Worker processes, not threads: the few milliseconds of Python around
    # each run would otherwise queue for one interpreter lock and, over
    # hundreds of short runs, take longer than the runs themselves.
    work = [(ornifex, results, settings) + tuple(sample) + (keep_candidates,) for sample in samples]
    jobs = max(1, min(jobs, len(work)))
    if jobs == 1:
        rows = [run_sample(*job) for job in work]
    else:
        with ProcessPoolExecutor(jobs, mp_context=multiprocessing.get_context("fork")) as pool:
            rows = list(pool.map(run_sample_job, work))
    write_table(table + ".part", TABLE_COLUMNS, rows)
    os.replace(table + ".part", table)


# ------------------------------------------------------ summary and check

def write_table(path, columns, rows):
    # An error message may hold a tab or a line end, which would break the row.
    cell = lambda text: re.sub(r"[\t\r\n]+", " ", text)
    lines = ["\t".join(columns)] + ["\t".join(cell(row[column]) for column in columns) for row in rows]
    with open(path, "w", encoding="utf-8") as handle:
        handle.write("\n".join(lines) + "\n")


def read_table(path):
    with open(path, encoding="utf-8") as handle:
        lines = handle.read().splitlines()
    header = lines[0].split("\t")
    if tuple(header) != TABLE_COLUMNS:
        raise ValueError(f"{path} is not a batch table of this workflow; delete it and re-run")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]


def read_tables(paths):
    return [row for path in paths for row in read_table(path)]


def write_summary(path, rows):
    """summary.tsv and, beside it, the MultiQC files of the same rows."""
    write_table(path, SUMMARY_COLUMNS, rows)
    quillet_multiqc.write_custom_content(os.path.dirname(path) or ".", rows, CONFIDENCE_COLUMNS,
                                         NAMED_CODONS + ("other",))


def failures(tables, results):
    """One line per failed sample, naming what to look at and the batch
    table whose removal runs its batch again."""
    lines = []
    for table in tables:
        for row in read_table(table):
            where = f"  {row['sample']} (batch {table})"
            console = os.path.join(results, row["sample"], "console.txt")
            if row["exit_status"] != "0":
                lines.append(f"{where}: ornifex ended with exit status {row['exit_status']}; "
                             f"its console is {console}")
            elif row["problem"]:
                lines.append(f"{where}: {row['problem']}")
    return lines


def check(results, tables):
    failed = failures(tables, results)
    if not failed:
        return 0
    total = len(read_tables(tables))
    print(f"{len(failed)} of {total} samples failed (their rows in {results}/summary.tsv "
          "have NA values):", file=sys.stderr)
    shown = 20
    print("\n".join(failed[:shown]), file=sys.stderr)
    if len(failed) > shown:
        print(f"  ... and {len(failed) - shown} more", file=sys.stderr)
    return 1


def main(arguments):
    if len(arguments) == 11 and arguments[0] == "run":
        table, jobs, ornifex, results, settings, keep, sheet, batch_size, number, digest = arguments[1:]
        work = planned_batch(sheet, int(batch_size), int(number), digest)
        run_batch(table, int(jobs), ornifex, results, settings, work, keep == "1")
        return 0
    if len(arguments) >= 2 and arguments[0] == "summary":
        write_summary(arguments[1], read_tables(arguments[2:]))
        return 0
    if len(arguments) >= 2 and arguments[0] == "check":
        return check(arguments[1], arguments[2:])
    print(__doc__.split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (SheetError, ValueError, OSError) as error:
        print(f"quillet_batch.py: {error}", file=sys.stderr)
        sys.exit(1)
