#!/usr/bin/env python3
"""Helpers of the many-genomes workflow: the sample sheet, the initial gene
list of an annotation, and results/summary.tsv.

Standard library only, so that the workflow runs wherever Snakemake does.

Command line:
  quillet_batch.py summary SAMPLE_SHEET RESULTS_DIR OUTPUT
  quillet_batch.py initial-genes FORMAT ANNOTATION GENOME_LENGTH
The second prints the genes that ornifex starts from ("left right strand",
one per line, in annotation order); it exists so that the test can hold it
against ornifex's own reading of the same annotation.
"""

import os
import re
import sys
from collections import Counter

SHEET_COLUMNS = ("sample", "genome", "annotation", "input")
FORMATS = ("GENBANK", "REFSEQ", "GENEMARKS", "GLIMMER3", "KALIX")
# A sample name becomes a directory under results/ and a wildcard value.
SAMPLE_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")
SUMMARY_COLUMNS = ("sample", "genome_length", "genes_kept", "genes_moved",
                   "mean_true_posterior", "exit_status")
INT_MIN, INT_MAX = -2**31, 2**31 - 1
# The bytes that C's isspace() accepts: ornifex splits words at exactly these.
SPACE = frozenset(" \t\n\v\f\r")


class SheetError(Exception):
    pass


# ---------------------------------------------------------------- sample sheet

def read_sample_sheet(path):
    """Tab-separated, a header line naming the columns sample, genome,
    annotation and input (in any order, further columns ignored), then one
    sample per line; blank lines and lines starting with '#' are skipped.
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
    missing = [name for name in SHEET_COLUMNS if name not in header]
    if missing:
        raise SheetError(f"sample sheet {path} line {rows[0][0]}: header lacks "
                         f"column(s) {', '.join(missing)}; columns are tab-separated")
    samples = {}
    for number, line in rows[1:]:
        cells = [cell.strip() for cell in line.split("\t")]
        cells += [""] * (len(header) - len(cells))
        row = dict(zip(header, cells))
        where = f"sample sheet {path} line {number}"
        name = row["sample"]
        if not SAMPLE_NAME.match(name):
            raise SheetError(f"{where}: sample name '{name}' must start with a letter or "
                             "digit and hold only letters, digits, '.', '_' and '-'")
        if name in samples:
            raise SheetError(f"{where}: sample '{name}' is listed twice; names must be unique")
        for column in ("genome", "annotation"):
            if not row[column]:
                raise SheetError(f"{where}: sample '{name}' has no {column} path")
        if row["input"] not in FORMATS:
            raise SheetError(f"{where}: input format '{row['input']}' of sample '{name}' "
                             f"is none of {', '.join(FORMATS)} (upper case)")
        samples[name] = {column: row[column] for column in SHEET_COLUMNS[1:]}
    if not samples:
        raise SheetError(f"sample sheet {path} lists no sample below its header")
    return samples


# ------------------------------------------------------ initial gene list
# ornifex converts the annotation into a gene list of "left right strand"
# lines and keeps the genes that pass its filter; the functions below follow
# the same rules word for word, so that a predicted start can be set against
# the start the gene came in with.

class Cursor:
    """A read position in a text, moving the way ornifex's reader moves:
    words are split at white space and read across line ends."""

    def __init__(self, text):
        self.text, self.at = text, 0

    def at_end(self):
        return self.at >= len(self.text)

    def skip_space(self):
        while self.at < len(self.text) and self.text[self.at] in SPACE:
            self.at += 1

    def word(self):
        self.skip_space()
        begin = self.at
        while self.at < len(self.text) and self.text[self.at] not in SPACE:
            self.at += 1
        return self.text[begin:self.at]

    def line(self):
        """The next whole line, or None at the end of the text."""
        if self.at_end():
            return None
        end = self.text.find("\n", self.at)
        end = len(self.text) if end < 0 else end
        line = self.text[self.at:end]
        self.at = min(end + 1, len(self.text))
        return line

    def skip_rest_of_line(self):
        end = self.text.find("\n", self.at)
        self.at = len(self.text) if end < 0 else end + 1

    def integer(self):
        """An optionally signed run of digits after white space, as
        (value, in_range), or None when no digit follows."""
        self.skip_space()
        at, text = self.at, self.text
        sign = 1
        if at < len(text) and text[at] in "+-":
            sign = -1 if text[at] == "-" else 1
            at += 1
        digits = leading_digits(text, at)
        if not digits:
            return None
        self.at = at + len(digits)
        value = sign * int(digits)
        return clamp(value), INT_MIN <= value <= INT_MAX


def leading_digits(text, at):
    end = at
    while end < len(text) and "0" <= text[end] <= "9":
        end += 1
    return text[at:end]


def clamp(value):
    return max(INT_MIN, min(INT_MAX, value))


def leading_integer(word):
    """White space, an optional sign, then digits up to the first other
    character; no digits give 0."""
    at = 0
    while at < len(word) and word[at] in SPACE:
        at += 1
    sign = 1
    if at < len(word) and word[at] in "+-":
        sign = -1 if word[at] == "-" else 1
        at += 1
    digits = leading_digits(word, at)
    return clamp(sign * int(digits)) if digits else 0


def skip_header_through(cursor, marker):
    """Header lines go up to and including the first that holds `marker`;
    without one, the whole file is header."""
    while (line := cursor.line()) is not None:
        if marker in line:
            return


def convert_protein_table(cursor, out):
    # GenBank/RefSeq protein tables: "left..right" and the strand after the
    # column header that names Location. Without "..", the right end is read
    # from the token's second character on, as ornifex does.
    skip_header_through(cursor, "Location")
    while not cursor.at_end():
        location, strand = cursor.word(), cursor.word()
        if location:
            dots = location.find("..")
            left_text = location if dots < 0 else location[:dots]
            right_text = location[1:] if dots < 0 else location[dots + 2:]
            out.append(f"{leading_integer(left_text)} {leading_integer(right_text)} {strand}")
        cursor.skip_rest_of_line()


def convert_genemarks(cursor, out):
    # GeneMarkS: header through the first "#", then number, strand, left, right.
    skip_header_through(cursor, "#")
    while not cursor.at_end():
        cursor.word()
        strand, left, right = cursor.word(), cursor.word(), cursor.word()
        if left:
            out.append(f"{leading_integer(left)} {leading_integer(right)} {strand}")
        cursor.skip_rest_of_line()


def convert_glimmer3(cursor, out):
    # Glimmer3: one header line, then id, start, end, frame; a reverse gene
    # has its start above its end, so the smaller coordinate goes first.
    cursor.skip_rest_of_line()
    while not cursor.at_end():
        cursor.word()
        start, end, frame = cursor.word(), cursor.word(), cursor.word()
        if start:
            if "+" in frame:
                out.append(f"{leading_integer(start)} {leading_integer(end)}  +")
            else:
                out.append(f"{leading_integer(end)} {leading_integer(start)}  -")
        cursor.skip_rest_of_line()


def gene_list_text(annotation, input_format):
    """The gene list that ornifex writes from an annotation; an unknown
    format gives an empty list. KALIX lines are already gene list lines."""
    if input_format == "KALIX":
        return annotation
    out = []
    cursor = Cursor(annotation)
    if input_format in ("GENBANK", "REFSEQ"):
        convert_protein_table(cursor, out)
    elif input_format == "GENEMARKS":
        convert_genemarks(cursor, out)
    elif input_format == "GLIMMER3":
        convert_glimmer3(cursor, out)
    return "".join(line + "\n" for line in out)


def passes_gene_filter(left, right, genome_length):
    """Both ends inside the genome (strictly below its length), the gene
    shorter than half the genome, and a whole number of codons."""
    distance = abs(left - right)
    return (left > 0 and right > 0 and left < genome_length and right < genome_length
            and genome_length * 0.5 > distance and distance % 3 == 2)


def read_gene_list(text, genome_length):
    """The genes ornifex keeps from a gene list: (left, right, forward), in
    file order. A line that does not start with two integers ends the list."""
    cursor, genes = Cursor(text), []
    while True:
        left, right = cursor.integer(), None
        if left is not None:
            right = cursor.integer()
        if right is None:
            break
        strand = cursor.word()
        if not strand:
            break
        cursor.skip_rest_of_line()
        (left, left_ok), (right, right_ok) = left, right
        if left_ok and right_ok and passes_gene_filter(left, right, genome_length):
            genes.append((left, right, strand == "+"))
    return genes


def read_text(path):
    # Latin-1 maps every byte to one character, so positions match ornifex's.
    with open(path, encoding="latin-1", newline="") as handle:
        return handle.read()


def initial_genes(annotation_path, input_format, genome_length):
    return read_gene_list(gene_list_text(read_text(annotation_path), input_format), genome_length)


# ---------------------------------------------------------- predictions

def read_predictions(path):
    """(left, right, forward, pTrue) per line of tis_predictions.txt, whose
    fields sit in fixed columns: left 1-10, right 11-20, a blank, the strand,
    the protein length in 15 characters, then the posteriors upstream false,
    true and downstream false in 15 characters each."""
    genes = []
    with open(path, encoding="latin-1") as handle:
        for number, line in enumerate(handle, 1):
            line = line.rstrip("\n")
            if line.startswith(">"):
                continue  # the line that opens a record's block in a genome of several
            try:
                genes.append((int(line[0:10]), int(line[10:20]), line[21] == "+",
                              float(line[52:67])))
            except (ValueError, IndexError):
                raise ValueError(f"{path} line {number}: not a prediction line: {line!r}") from None
    return genes


def stop_and_start(left, right, forward):
    """The stop end and the start end of a gene in file coordinates."""
    return (right, left) if forward else (left, right)


def count_moved(initial, predicted):
    """Genes whose predicted start differs from the start they came in with.
    Stops never move, so a gene is found again by its strand and stop end;
    when several input genes share a stop, as many predictions count as
    unmoved as there are matching starts among them."""
    before, after = {}, {}
    for genes, table in ((initial, before), (predicted, after)):
        for left, right, forward, *_ in genes:
            stop, start = stop_and_start(left, right, forward)
            table.setdefault((forward, stop), Counter())[start] += 1
    moved = 0
    for key, starts in after.items():
        kept = starts & before.get(key, Counter())
        moved += sum(starts.values()) - sum(kept.values())
    return moved


# -------------------------------------------------------------- summary

def console_value(console, label):
    match = re.search(r"^\s*" + re.escape(label) + r"\s*(-?\d+)\s*$", console, re.M)
    return int(match.group(1)) if match else None


def read_exit_status(path):
    try:
        with open(path, encoding="utf-8") as handle:
            return int(handle.read().strip())
    except (OSError, ValueError):
        return None


def summary_row(name, sample, sample_dir):
    """One summary row. Only a run that ended with status 0 has results; the
    other rows carry their status and NA."""
    status = read_exit_status(os.path.join(sample_dir, "exit_status.txt"))
    row = {"sample": name, "exit_status": "NA" if status is None else str(status)}
    for column in SUMMARY_COLUMNS[1:-1]:
        row[column] = "NA"
    if status != 0:
        return row
    with open(os.path.join(sample_dir, "console.txt"), encoding="latin-1") as handle:
        console = handle.read()
    genome_length = console_value(console, "GENOME SIZE (BP):")
    if genome_length is None:
        raise ValueError(f"{sample_dir}/console.txt has no 'GENOME SIZE (BP):' line; "
                         "was it written by ornifex?")
    predicted = read_predictions(os.path.join(sample_dir, "tis_predictions.txt"))
    row["genome_length"] = str(genome_length)
    row["genes_kept"] = str(len(predicted))
    if predicted:
        row["mean_true_posterior"] = "%.6g" % (sum(g[3] for g in predicted) / len(predicted))
    if console_value(console, "RECORDS:") is not None:
        # Genes of several records are read against each record's own length
        # and name; ornifex's own count of the starts it kept stands in for
        # reading them again here.
        kept = console_value(console, "STARTS KEPT AS ANNOTATED:")
        if kept is None:
            raise ValueError(f"{sample_dir}/console.txt has no 'STARTS KEPT AS ANNOTATED:' line")
        row["genes_moved"] = str(len(predicted) - kept)
        return row
    initial = initial_genes(sample["annotation"], sample["input"], genome_length)
    # The two lists hold the same genes; if they do not, the annotation was
    # read differently here, and a count of moved starts would mislead.
    if len(initial) != len(predicted):
        raise ValueError(f"sample {name}: {sample['annotation']} gives {len(initial)} genes here "
                         f"but {len(predicted)} in {sample_dir}/tis_predictions.txt; "
                         "re-run the sample if the annotation changed since")
    row["genes_moved"] = str(count_moved(initial, predicted))
    return row


def write_summary(sheet_path, results_dir, output_path):
    samples = read_sample_sheet(sheet_path)
    lines = ["\t".join(SUMMARY_COLUMNS)]
    for name, sample in samples.items():
        row = summary_row(name, sample, os.path.join(results_dir, name))
        lines.append("\t".join(row[column] for column in SUMMARY_COLUMNS))
    with open(output_path, "w", encoding="utf-8") as handle:
        handle.write("\n".join(lines) + "\n")


def main(arguments):
    if len(arguments) == 4 and arguments[0] == "summary":
        write_summary(*arguments[1:])
        return 0
    if len(arguments) == 4 and arguments[0] == "initial-genes":
        for left, right, forward in initial_genes(arguments[2], arguments[1], int(arguments[3])):
            print(left, right, "+" if forward else "-")
        return 0
    print(__doc__.split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (SheetError, ValueError, OSError) as error:
        print(f"quillet_batch.py: {error}", file=sys.stderr)
        sys.exit(1)
