#!/usr/bin/env python3
"""Unit tests of the workflow's helper where real data cannot show a fault:
genes that share a stop, and the sample sheet's errors."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import quillet_batch as qb  # noqa: E402


class CountMoved(unittest.TestCase):
    def test_table(self):
        # (initial genes, predicted genes, moved); genes are (left, right, forward).
        cases = [
            ([(100, 399, True)], [(100, 399, True)], 0),
            ([(100, 399, True)], [(130, 399, True)], 1),
            # A reverse gene starts at its right end: a new left end is a new gene.
            ([(500, 799, False)], [(500, 769, False)], 1),
            # The same ends on the other strand are another gene.
            ([(100, 399, True)], [(100, 399, False)], 1),
            # Two input genes with one stop: one prediction keeps a start of them.
            ([(100, 399, True), (202, 399, True)], [(202, 399, True), (202, 399, True)], 1),
            ([(100, 399, True), (100, 399, True)], [(100, 399, True), (100, 399, True)], 0),
            # No start codon found: written with left end 0.
            ([(100, 399, True)], [(0, 399, True)], 1),
            ([], [], 0),
        ]
        for initial, predicted, moved in cases:
            with self.subTest(initial=initial, predicted=predicted):
                self.assertEqual(qb.count_moved(initial, predicted), moved)


class Predictions(unittest.TestCase):
    def test_fixed_columns(self):
        lines = ("       337      2799 +            820    0.000123457       0.999876     5.4321e-07\n"
                 "      5021      6550 -            509           0.25            0.5           0.25\n")
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "tis_predictions.txt")
            with open(path, "w") as handle:
                handle.write(lines)
            self.assertEqual(qb.read_predictions(path),
                             [(337, 2799, True, 0.999876), (5021, 6550, False, 0.5)])
            with open(path, "a") as handle:
                handle.write("not a line\n")
            self.assertRaisesRegex(ValueError, "line 3", qb.read_predictions, path)


class SeveralRecords(unittest.TestCase):
    def test_block_lines_skipped_and_moved_starts_from_the_console(self):
        table = (">chr\n       337      2799 +            820    0.000123457       0.999876     5.4321e-07\n"
                 ">plasmid\n      5021      6550 -            509           0.25            0.5           0.25\n")
        console = ("    GENOME SIZE (BP): 9000\n    RECORDS: 2\n  NUMBER OF GENE: 2\n"
                   "  STARTS KEPT AS ANNOTATED: 1\n")
        with tempfile.TemporaryDirectory() as directory:
            for name, text in (("tis_predictions.txt", table), ("console.txt", console), ("exit_status.txt", "0\n")):
                with open(os.path.join(directory, name), "w") as handle:
                    handle.write(text)
            row = qb.summary_row("draft", {"annotation": "/nonexistent", "input": "KALIX"}, directory)
        self.assertEqual((row["genome_length"], row["genes_kept"], row["genes_moved"]), ("9000", "2", "1"))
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
                            "KALIX\ta.1\tg.txt\tg.fna\tx\nGLIMMER3\tb\tb.predict\tb.fna\n")
        self.assertEqual(list(samples), ["a.1", "b"])
        self.assertEqual(samples["a.1"], {"genome": "g.fna", "annotation": "g.txt", "input": "KALIX"})

    def test_errors_name_the_line_and_the_fix(self):
        header = "sample\tgenome\tannotation\tinput\n"
        cases = [
            ("", "is empty"),
            ("sample genome annotation input\n", "lacks column"),
            (header, "lists no sample"),
            (header + "a\tg\tn\tKALIX\na\tg\tn\tKALIX\n", "line 3: sample 'a' is listed twice"),
            (header + "a/b\tg\tn\tKALIX\n", "sample name 'a/b'"),
            (header + "a\tg\tn\tkalix\n", "input format 'kalix'"),
            (header + "a\t\tn\tKALIX\n", "has no genome"),
            (header + "a\tg\tn\n", "input format ''"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                self.assertRaisesRegex(qb.SheetError, message, self.read, text)
        self.assertRaisesRegex(qb.SheetError, "No such file", qb.read_sample_sheet, "/nonexistent/s.tsv")


if __name__ == "__main__":
    unittest.main()
