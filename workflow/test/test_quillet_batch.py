#!/usr/bin/env python3
"""Unit tests of the workflow's helper where real data cannot show a fault
or is absent: runs that fail in every way a run can, in one batch; result
files with a gene left without a start codon; the sample sheet's errors."""

import contextlib
import io
import json
import os
import re
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import quillet_batch as qb  # noqa: E402

PREDICTIONS = (
    "       337      2799 +            820    0.000123457            0.9     5.4321e-07\n"
    "      5021      6550 -            509           0.25            0.5           0.25\n"
    "         0      9002 +              0              0              0              0\n")
GFF3 = (
    "##gff-version 3\n"
    "##sequence-region chr%20one 1 10000\n"
    "chr%20one\tQuillet\tCDS\t337\t2799\t0.9\t+\t0\tID=gene_1;true=0.9;start_codon=ATG;annotated_start=337;"
    "annotated_start_codon=ATG;start_moved=false;start_confidence=0.95\n"
    "chr%20one\tQuillet\tCDS\t5021\t6550\t0.5\t-\t0\tID=gene_2;true=0.5;start_codon=GTG;annotated_start=6520;"
    "annotated_start_codon=TTG;start_moved=true;start_confidence=0.6;alternative_start=6520;"
    "alternative_confidence=0.3\n")
# What the two genes above give beside the counts: one start moved upstream
# (a "-" gene whose start end lies right of the annotated one), their
# confidences in the bins 0.5-0.8 and 0.95-0.99, and their codons.
GOOD_DETAIL = {
    "genes_moved_upstream": "1", "genes_moved_downstream": "0",
    "confidence_0-0.5": "0", "confidence_0.5-0.8": "1", "confidence_0.8-0.9": "0", "confidence_0.9-0.95": "0",
    "confidence_0.95-0.99": "1", "confidence_0.99-1": "0",
    "annotated_ATG": "1", "annotated_GTG": "0", "annotated_TTG": "1", "annotated_other": "0",
    "predicted_ATG": "1", "predicted_GTG": "1", "predicted_TTG": "0", "predicted_other": "0"}

# Stands in for ornifex: acts on the genome's file name, as a real run would
# on its content, and writes fixed result files like ornifex does.
FAKE_ORNIFEX = f"""#!/bin/sh
[ "$1" = -s ] && [ "$2" = settings ] || {{ echo "expected -s settings, got $1 $2"; exit 2; }}
shift 2
echo "genome $1"
case "$1" in
  *good*) printf '%s' '{PREDICTIONS}' > tis_predictions.txt
          printf '%s' '{GFF3}' > tis_predictions.gff3 ;;
  *fails*) echo "file $1 not found!"; exit 3 ;;
  *killed*) kill -9 $$ ;;
  *silent*) ;;
esac
"""


def write(path, text):
    with open(path, "w") as handle:
        handle.write(text)


class Batch(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.root = self.directory.name
        self.ornifex = os.path.join(self.root, "ornifex")
        write(self.ornifex, FAKE_ORNIFEX)
        os.chmod(self.ornifex, stat.S_IRWXU)
        self.results = os.path.join(self.root, "results")

    def run_batch(self, names, jobs):
        table = os.path.join(self.root, "batch.tsv")
        samples = [(name, f"{name}.fna", f"{name}.gff", "GFF3") for name in names]
        qb.run_batch(table, jobs, self.ornifex, self.results, "MAXORDER=2\n", samples)
        return table, {row["sample"]: row for row in qb.read_table(table)}

    def test_a_failed_sample_fails_alone(self):
        # A result file of an earlier run must not survive a failed run.
        os.makedirs(os.path.join(self.results, "fails"))
        write(os.path.join(self.results, "fails", "tis_predictions.gff3"), GFF3)
        names = ["fails", "good", "killed", "silent", "good2"]
        table, rows = self.run_batch(names, jobs=2)
        self.assertEqual([row["sample"] for row in qb.read_table(table)], names)
        for name in ("good", "good2"):
            self.assertEqual(rows[name], dict(GOOD_DETAIL, **{
                "sample": name, "genome_length": "10000", "genes_kept": "3", "genes_moved": "1",
                "genes_without_start": "1", "mean_true_posterior": "0.466667", "confident_share": "0.5",
                "start_models": "1", "exit_status": "0", "problem": ""}))
        self.assertEqual(rows["fails"]["exit_status"], "3")
        self.assertEqual(rows["killed"]["exit_status"], "137")
        self.assertEqual(rows["silent"]["exit_status"], "0")
        self.assertIn("could not be read", rows["silent"]["problem"])
        for name in ("fails", "killed", "silent"):
            self.assertEqual({rows[name][column] for column in qb.SUMMARY_COLUMNS[1:-1]}, {"NA"})
        fails = os.path.join(self.results, "fails")
        self.assertFalse(os.path.exists(os.path.join(fails, "tis_predictions.gff3")))
        with open(os.path.join(fails, "console.txt")) as handle:
            self.assertIn("fails.fna not found!", handle.read())
        with open(os.path.join(fails, "exit_status.txt")) as handle:
            self.assertEqual(handle.read(), "3\n")
        with open(os.path.join(self.results, "good", "settings")) as handle:
            self.assertEqual(handle.read(), "MAXORDER=2\nINPUT=GFF3\n")

        message = io.StringIO()
        with contextlib.redirect_stderr(message):
            self.assertEqual(qb.check(self.results, [table]), 1)
        self.assertRegex(message.getvalue(), r"^3 of 5 samples failed")
        self.assertEqual(re.findall(r"^  (\w+) \(batch ", message.getvalue(), re.M), ["fails", "killed", "silent"])
        good_table, _ = self.run_batch(["good"], jobs=1)
        self.assertEqual(qb.check(self.results, [good_table]), 0)

    def test_summary_joins_tables_in_order_without_the_problem_column(self):
        first, _ = self.run_batch(["good", "fails"], jobs=1)
        os.rename(first, first + ".1")
        second, _ = self.run_batch(["silent"], jobs=1)
        summary = os.path.join(self.root, "summary.tsv")
        qb.write_table(summary, qb.SUMMARY_COLUMNS, qb.read_tables([first + ".1", second]))
        with open(summary) as handle:
            lines = handle.read().splitlines()
        na = "\tNA" * (len(qb.SUMMARY_COLUMNS) - 2)
        self.assertEqual(lines, ["\t".join(qb.SUMMARY_COLUMNS),
                                 "good\t10000\t3\t1\t1\t0\t1\t0.466667\t0.5\t0\t1\t0\t0\t1\t0"
                                 "\t1\t0\t1\t0\t1\t1\t0\t0\t1\t0",
                                 "fails" + na + "\t3",
                                 "silent" + na + "\t0"])

    def test_summary_writes_multiqc_sections_of_the_same_rows(self):
        table, _ = self.run_batch(["good", "fails"], jobs=1)
        summary = os.path.join(self.root, "summary.tsv")
        qb.write_summary(summary, qb.read_tables([table]))
        sections = {}
        for name in qb.quillet_multiqc.FILES:
            self.assertTrue(name.endswith("_mqc.json"), name)
            with open(os.path.join(self.root, name)) as handle:
                section = json.load(handle)
            sections[section["id"]] = section
        self.assertEqual(sections["quillet_general_stats"]["data"], {
            "good": {"quillet_moved": 33.33, "quillet_confident": 50.0},
            "fails": {"quillet_moved": "failed", "quillet_confident": "failed"}})
        samples = sections["quillet_samples"]
        self.assertEqual(list(samples["data"]), ["good", "fails"])
        self.assertEqual(samples["data"]["fails"], {"run": "failed (3)"})
        self.assertEqual((samples["data"]["good"]["run"], samples["data"]["good"]["genes_moved_upstream"]), ("ok", 1))
        # Every gene kept is in one bar: one kept, one moved upstream, one without a start.
        self.assertEqual(sections["quillet_start_changes"]["data"], {"good": {
            "starts_as_annotated": 1, "genes_moved_upstream": 1, "genes_moved_downstream": 0, "genes_without_start": 1}})
        self.assertEqual(list(sections["quillet_confidence"]["categories"]), list(qb.CONFIDENCE_COLUMNS))
        self.assertEqual(sections["quillet_confidence"]["data"]["good"]["confidence_0.95-0.99"], 1)
        self.assertEqual(sections["quillet_start_codons"]["data"], {
            "good: annotated": {"ATG": 1, "GTG": 0, "TTG": 1, "other": 0},
            "good: predicted": {"ATG": 1, "GTG": 1, "TTG": 0, "other": 0}})
        for key in ("quillet_samples", "quillet_start_changes", "quillet_confidence", "quillet_start_codons"):
            self.assertIn("1 of 2 samples failed", sections[key]["description"])
            self.assertIn("fails (exit status 3)", sections[key]["description"])
            self.assertEqual(sections[key]["parent_id"], "quillet")

    def test_a_program_that_cannot_start(self):
        self.ornifex = os.path.join(self.root, "no_such_ornifex")
        _, rows = self.run_batch(["good"], jobs=1)
        self.assertEqual(rows["good"]["exit_status"], "127")
        with open(os.path.join(self.results, "good", "console.txt")) as handle:
            self.assertIn("could not start", handle.read())


class PlannedBatch(unittest.TestCase):
    def test_a_batch_job_refuses_a_sheet_changed_under_it(self):
        header = "sample\tgenome\tannotation\tinput\n"
        rows = [f"s{number}\ts{number}.fna\ts{number}.gff\tGFF3\n" for number in range(5)]
        with tempfile.TemporaryDirectory() as directory:
            sheet = os.path.join(directory, "samples.tsv")
            write(sheet, header + "".join(rows))
            planned = qb.batch_work(qb.read_sample_sheet(sheet), ["s2", "s3"])
            digest = qb.batch_digest(planned)
            self.assertEqual(qb.planned_batch(sheet, 2, 2, digest), planned)
            self.assertEqual(planned[0], ("s2", "s2.fna", "s2.gff", "GFF3"))
            # A sample inserted before the batch shifts its members.
            write(sheet, header + "".join(rows[:1] + ["new\tn.fna\tn.gff\tGFF3\n"] + rows[1:]))
            self.assertRaisesRegex(qb.SheetError, "changed since", qb.planned_batch, sheet, 2, 2, digest)
            write(sheet, header + "".join(rows[:2]))
            self.assertRaisesRegex(qb.SheetError, "changed since", qb.planned_batch, sheet, 2, 2, digest)


class SeveralRecords(unittest.TestCase):
    def test_block_lines_skipped_and_every_record_counted(self):
        table = (">chr\n       337      2799 +            820    0.000123457       0.999876     5.4321e-07\n"
                 ">plasmid\n      5021      6550 -            509           0.25            0.5           0.25\n")
        gff3 = ("##gff-version 3\n##sequence-region chr 1 7000\n##sequence-region plasmid 1 2000\n"
                "chr\tQuillet\tCDS\t337\t2799\t.\t+\t0\tID=g1;start_moved=false\n"
                "plasmid\tQuillet\tCDS\t5021\t6550\t.\t-\t0\tID=g2;annotated_start=6700;start_moved=true\n")
        with tempfile.TemporaryDirectory() as directory:
            for name, text in (("tis_predictions.txt", table), ("tis_predictions.gff3", gff3)):
                with open(os.path.join(directory, name), "w") as handle:
                    handle.write(text)
            row = qb.read_results(directory)
        self.assertEqual((row["genome_length"], row["genes_kept"], row["genes_moved"], row["genes_without_start"]),
                         ("9000", "2", "1", "0"))
        # A "-" gene whose start end moved left, into the gene, moved downstream.
        self.assertEqual((row["genes_moved_upstream"], row["genes_moved_downstream"]), ("0", "1"))
        self.assertEqual(row["mean_true_posterior"], "0.749938")


class SampleSheet(unittest.TestCase):
    def read(self, text):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "samples.tsv")
            with open(path, "w") as handle:
                handle.write(text)
            return qb.read_sample_sheet(path)

    def test_columns_in_any_order_comments_and_blank_lines(self):
        samples = self.read("# batch 1\ninput\tsample\tannotation\tgenome\tnote\n\n"
                            "KALIX\ta.1\tg.txt\tg.fna\tx\nGFF3\tb\tb.gff\tb.fna\n")
        self.assertEqual(list(samples), ["a.1", "b"])
        self.assertEqual(samples["a.1"], {"genome": "g.fna", "annotation": "g.txt", "input": "KALIX"})
        self.assertEqual(samples["b"]["input"], "GFF3")

    def test_the_input_column_may_be_left_out_or_empty(self):
        samples = self.read("sample\tgenome\tannotation\na\tg.fna\tg.gbff\n")
        self.assertEqual(samples["a"]["input"], "auto")
        samples = self.read("sample\tgenome\tannotation\tinput\na\tg.fna\tg.gff\t\nb\tg.gbff\tg.gbff\tGBFF\n")
        self.assertEqual((samples["a"]["input"], samples["b"]["input"]), ("auto", "GBFF"))

    def test_a_genbank_file_alone_and_formats_in_any_case(self):
        samples = self.read("sample\tgenome\tannotation\tinput\na\tg.gbk\t\tgbff\nb\tb.fna\tb.gff\tAuto\n"
                            "c\tc.fna\tc.txt\tkalix\n")
        self.assertEqual(samples["a"], {"genome": "g.gbk", "annotation": "g.gbk", "input": "GBFF"})
        self.assertEqual((samples["b"]["input"], samples["c"]["input"]), ("auto", "KALIX"))

    def test_errors_name_the_line_and_the_fix(self):
        header = "sample\tgenome\tannotation\tinput\n"
        cases = [
            ("", "is empty"),
            ("sample genome annotation input\n", "lacks column"),
            (header, "lists no sample"),
            (header + "a\tg\tn\tKALIX\na\tg\tn\tKALIX\n", "line 3: sample 'a' is listed twice"),
            (header + "a/b\tg\tn\tKALIX\n", "sample name 'a/b'"),
            (header + "_batches\tg\tn\tKALIX\n", "sample name '_batches'"),
            (header + "summary.tsv\tg\tn\tKALIX\n", "taken by the workflow"),
            (header + "quillet_samples_mqc.json\tg\tn\tKALIX\n", "taken by the workflow"),
            (header + "a\t\tn\tKALIX\n", "has no genome"),
            (header + "a\tg\tn\tGFF\n", "input format 'GFF'"),
            (header + "a\t\t\tGBFF\n", "has no genome"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                self.assertRaisesRegex(qb.SheetError, message, self.read, text)
        self.assertRaisesRegex(qb.SheetError, "No such file", qb.read_sample_sheet, "/nonexistent/s.tsv")


if __name__ == "__main__":
    unittest.main()
