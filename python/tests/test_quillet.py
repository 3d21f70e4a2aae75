"""The Python module against the command line, across threads and
processes, and on bad input."""

import concurrent.futures
import gzip
import io
import os
import pathlib
import pickle
import subprocess

import pytest

import quillet

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
EXAMPLE = pathlib.Path(os.environ.get("QUILLET_EXAMPLE_DIR", SOURCE / "example"))
FIXTURES = SOURCE / "tests" / "fixtures"
ORNIFEX = os.environ.get("ORNIFEX", "ornifex")
SHARED = os.environ.get("QUILLET_SHARED_DATA_DIR", "")


def read_fasta(text):
    records, name, parts = {}, None, []
    for line in text.splitlines():
        if line.startswith(">"):
            if name is not None:
                records[name] = "".join(parts)
            name, parts = line[1:].split()[0], []
        elif name is not None:
            parts.append(line.strip())
    if name is not None:
        records[name] = "".join(parts)
    return records


def genbank_sequences(text):
    """Each record's ORIGIN under accession.version, else its LOCUS name."""
    records = {}
    for block in text.split("\n//"):
        if "LOCUS" not in block:
            continue
        name = version = None
        bases = []
        in_origin = False
        for line in block.splitlines():
            if line.startswith("LOCUS"):
                name = line.split()[1]
            elif line.startswith("VERSION") and len(line.split()) > 1:
                version = line.split()[1]
            elif line.startswith("ORIGIN"):
                in_origin = True
            elif in_origin:
                bases.append("".join(c for c in line if c.isalpha()))
        records[version or name] = "".join(bases)
    return records


def run_ornifex(tmp_path, *arguments):
    out = tmp_path / "out"
    done = subprocess.run([ORNIFEX, "-q", "-o", str(out), *map(str, arguments)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    return out


@pytest.fixture(scope="module")
def example():
    genome = read_fasta((EXAMPLE / "genome.fna").read_text())
    genes = quillet.read_annotation((EXAMPLE / "genes.txt").read_text())
    return genome, genes


@pytest.mark.parametrize("method", ["COMBINED", "WINDOWS"])
def test_every_result_file_equals_the_command_lines(tmp_path, example, method):
    genome, genes = example
    out = run_ornifex(tmp_path, "--method", method, EXAMPLE / "genome.fna", EXAMPLE / "genes.txt")
    result = quillet.repredict(genome, genes, method=method)
    texts = {
        "tis_predictions.gff3": result.gff3_text(),
        "proteins.faa": result.proteins_text(),
        "genes.ffn": result.genes_text(),
        "tis_predictions.txt": result.prediction_table(),
        "all_candidates.txt": result.candidate_table(),
        "paramters.txt": result.parameters(),
        "tis_model.svg": result.logo(),
    }
    for name, text in texts.items():
        assert (out / name).read_text() == text, name
    # The writers give the same text to a file.
    sink = io.StringIO()
    result.write_gff(sink)
    assert sink.getvalue() == texts["tis_predictions.gff3"]
    # Each prediction is its GFF3 feature, in the same order.
    features = [line.split("\t") for line in texts["tis_predictions.gff3"].splitlines() if not line.startswith("#")]
    assert len(features) == len(result) == 500
    for p, feature in zip(result, features):
        assert (p.record, p.left, p.right, p.strand) == (feature[0], int(feature[3]), int(feature[4]), feature[6])
        assert "ID=%s;" % p.id in feature[8]
        assert "start_codon=%s;" % p.start_codon in feature[8]
        assert ("start_moved=true" in feature[8]) == p.moved
    proteins = [chunk for chunk in texts["proteins.faa"].split(">") if chunk]
    assert "".join(proteins[0].splitlines()[1:]) == result[0].protein()


def test_planted_starts_are_found(example):
    genome, genes = example
    truth = quillet.read_annotation((EXAMPLE / "truth.txt").read_text())
    true_starts = {(g.strand, g.right if g.strand == "+" else g.left): (g.left if g.strand == "+" else g.right)
                   for g in truth}
    result = quillet.repredict(genome, genes)
    stop = lambda p: p.right if p.strand == "+" else p.left
    start = lambda p: p.left if p.strand == "+" else p.right
    found = sum(true_starts.get((p.strand, stop(p))) == start(p) for p in result)
    assert found >= 480
    assert result.summary["genes"] == 500
    assert all(p.confidence is not None and 0 <= p.confidence <= 1 for p in result)


def test_gff3_with_its_sequences_and_its_corrected_copy(tmp_path, example):
    genome, genes = example
    (name, bases), = genome.items()
    lines = ["##gff-version 3", "##sequence-region %s 1 %d" % (name, len(bases))]
    for i, g in enumerate(genes):
        lines.append("\t".join([name, "test", "gene", str(g.left), str(g.right), ".", g.strand, ".",
                                 "ID=g%d" % i]))
        lines.append("\t".join([name, "test", "CDS", str(g.left), str(g.right), ".", g.strand, "0",
                                 "ID=cds%d;Parent=g%d;product=hypothetical protein" % (i, i)]))
    text = "\n".join(lines) + "\n##FASTA\n>%s\n%s\n" % (name, bases)
    path = tmp_path / "example.gff3"
    path.write_text(text)
    out = run_ornifex(tmp_path, path)
    assert quillet.detect_format(text) == "GFF3"
    read = quillet.read_annotation(text)
    assert [g.id for g in read[:2]] == ["cds0", "cds1"]
    assert [(g.record, g.left, g.right) for g in read] == [(name, g.left, g.right) for g in genes]
    result = quillet.repredict(read_fasta(text.split("##FASTA", 1)[1]), read)
    assert result.gff3_text() == (out / "tis_predictions.gff3").read_text()
    corrected = result.correct_gff3(text)
    assert corrected == (out / "corrected.gff3").read_text()
    assert corrected != text


def test_genbank_and_its_corrected_copy(tmp_path):
    path = FIXTURES / "gbff" / "two_records.gbk"
    text = path.read_text()
    out = run_ornifex(tmp_path, path)
    genes = quillet.read_annotation(text)
    result = quillet.repredict(genbank_sequences(text), genes)
    assert result.gff3_text() == (out / "tis_predictions.gff3").read_text()
    assert result.correct_genbank(text) == (out / "corrected.gbff").read_text()


@pytest.mark.parametrize("name,fmt,first", [
    ("genemark.lst", "GENEMARKS", None),
    ("glimmer3.predict", "GLIMMER3", ("examplia", 337, 2799, "+")),
    ("kalix.genes", "KALIX", ("", 337, 2799, "+")),
    ("protein_table.ptt", "GENBANK", ("", 190, 255, "+")),
])
def test_every_annotation_format_reads_as_the_command_line_converts_it(name, fmt, first):
    text = (FIXTURES / "annotation" / name).read_text()
    assert quillet.detect_format(text) == fmt
    genes = quillet.read_annotation(text)
    assert genes == quillet.read_annotation(text, format=fmt.lower())
    assert genes == quillet.read_annotation(gzip.compress(text.encode()))
    assert len(genes) >= 3
    if first is not None:
        g = genes[0]
        assert (g.record, g.left, g.right, g.strand) == first


def test_prodigals_own_files_read_with_its_names_and_partial_marks():
    sco = quillet.read_annotation((FIXTURES / "prodigal" / "contigs.sco").read_text())
    gbk = quillet.read_annotation((FIXTURES / "prodigal" / "contigs.gbk").read_text(), format="prodigal")
    assert [(g.record, g.left, g.right, g.strand, g.id) for g in sco] == \
        [(g.record, g.left, g.right, g.strand, g.id) for g in gbk]
    assert (gbk[0].record, gbk[0].id, gbk[0].partial_start) == ("ctg1", "1_1", True)
    assert not any(g.partial_start for g in sco) and sum(g.partial_start for g in gbk) == 3
    with pytest.raises(quillet.FormatError, match="PRODIGAL"):
        quillet.read_annotation((FIXTURES / "prodigal" / "contigs.gbk").read_text(), format="GBFF")


def test_genome_values_of_every_buffer_type_and_genes_as_tuples(example):
    genome, genes = example
    (name, bases), = genome.items()
    reference = quillet.repredict(genome, genes, method="WINDOWS", max_order=1).gff3_text()
    for value in (bases.encode(), bytearray(bases.encode()), memoryview(bases.encode()), bases.lower()):
        assert quillet.repredict({name: value}, genes, method="WINDOWS", max_order=1).gff3_text() == reference
    tuples = [(name, g.left, g.right, 1 if g.strand == "+" else -1) for g in genes]
    assert quillet.repredict([(name, bases)], tuples, method="WINDOWS", max_order=1).gff3_text() == reference


@pytest.mark.parametrize("method", ["COMBINED", "WINDOWS"])
def test_a_model_survives_pickling_and_files(tmp_path, example, method):
    genome, genes = example
    model = quillet.StartModel(method=method).train(genome, genes)
    direct = quillet.repredict(genome, genes, method=method)
    again = pickle.loads(pickle.dumps(model))
    with open(tmp_path / "model.bin", "wb") as fh:
        model.dump(fh)
    with open(tmp_path / "model.bin", "rb") as fh:
        loaded = quillet.load(fh)
    assert again.method == loaded.method == method
    assert again.parameters() == loaded.parameters() == direct.parameters()
    # The model's own genome scored by the trained model gives the starts
    # the training left.
    for trained in (model, again, loaded):
        predicted = trained.predict(genome, genes)
        assert [(p.left, p.right) for p in predicted] == [(p.left, p.right) for p in direct]


def test_a_model_scores_another_genome(example):
    genome, genes = example
    (name, bases), = genome.items()
    model = quillet.StartModel().train(genome, genes)
    # The same genes on a record named otherwise, their halves alone.
    half = [quillet.Gene("other", g.left, g.right, g.strand) for g in genes if g.right < len(bases) // 2]
    result = model.predict({"other": bases[: len(bases) // 2 + 1000]}, half)
    assert len(result) == len(half)
    assert {p.record for p in result} == {"other"}
    assert result.summary["moved_upstream"] + result.summary["moved_downstream"] > 0


def test_threads_share_one_model_and_give_the_results_of_a_row(example):
    genome, genes = example
    (name, bases), = genome.items()
    model = quillet.StartModel().train(genome, genes)
    genomes = [({"copy%d" % i: bases}, [quillet.Gene("copy%d" % i, g.left, g.right, g.strand) for g in genes])
               for i in range(4)]
    in_a_row = [model.predict(*job).gff3_text() for job in genomes]
    trained_in_a_row = [quillet.repredict(*job).gff3_text() for job in genomes]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        threaded = list(pool.map(lambda job: model.predict(*job).gff3_text(), genomes))
        trained = list(pool.map(lambda job: quillet.repredict(*job).gff3_text(), genomes))
    assert threaded == in_a_row
    assert trained == trained_in_a_row


def test_processes_share_a_pickled_model(example):
    genome, genes = example
    model = quillet.StartModel(method="WINDOWS", max_order=1).train(genome, genes)
    expected = model.predict(genome, genes).gff3_text()
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        texts = list(pool.map(_predict_in_a_process, [model, model], [genome, genome], [genes, genes]))
    assert texts == [expected, expected]


def _predict_in_a_process(model, genome, genes):
    return model.predict(genome, genes).gff3_text()


def test_genes_set_aside_are_listed_not_printed(example, capfd):
    genome, genes = example
    (name, bases), = genome.items()
    extra = [
        quillet.Gene(name, 1, 3_000_000, "+", id="too_long"),
        quillet.Gene("plasmid", 10, 309, "+", id="elsewhere"),
        quillet.Gene(name, genes[0].left, genes[0].right, genes[0].strand, id="cut", partial_start=True),
    ]
    result = quillet.repredict(genome, genes + extra, method="WINDOWS", max_order=0)
    reasons = {s.gene.id: s.reason for s in result.set_aside}
    assert reasons["too_long"].startswith("dropped by the filter")
    assert reasons["elsewhere"].startswith("on a record the genome does not have")
    assert reasons["cut"].startswith("partial 5' end")
    assert result.summary["dropped"] == 1 and result.summary["unmatched"] == 1 and result.summary["partial"] == 1
    cut = [p for p in result if p.id == "cut"][0]
    assert cut.partial_start and not cut.moved and cut.confidence is None
    assert [len(pass_.unchanged_percent) > 0 for pass_ in result.passes] == [True]
    captured = capfd.readouterr()
    assert captured.out == "" and captured.err == ""


@pytest.mark.parametrize("call,error", [
    (lambda g, n: quillet.read_annotation("x", format="EMBL"), quillet.FormatError),
    (lambda g, n: quillet.read_annotation(b"\x1f\x8b\x08\x00broken"), quillet.FormatError),
    (lambda g, n: quillet.repredict(g, n, method="MAGIC"), quillet.QuilletError),
    (lambda g, n: quillet.repredict(g, n, table=2), quillet.QuilletError),
    (lambda g, n: quillet.repredict(g, n, starts="ATGX"), quillet.QuilletError),
    (lambda g, n: quillet.repredict(g, n, max_order=40), quillet.QuilletError),
    (lambda g, n: quillet.repredict(g, n, upstream=-1), quillet.QuilletError),
    (lambda g, n: quillet.repredict({}, n), quillet.QuilletError),
    (lambda g, n: quillet.repredict({"x": "EFILPQ" * 300}, n), quillet.FormatError),
    (lambda g, n: quillet.repredict(g, [quillet.Gene("plasmid", 10, 309, "+")]), quillet.MismatchError),
    (lambda g, n: quillet.repredict(g, n, stops="CCC"), quillet.MismatchError),
    (lambda g, n: quillet.repredict({"a": 5}, n), quillet.QuilletError),
    (lambda g, n: quillet.repredict(g, [("x", 1, 2)]), quillet.QuilletError),
    (lambda g, n: quillet.Gene("x", 1, 300, "*"), quillet.QuilletError),
    (lambda g, n: quillet.TrainedModel.from_bytes(b"not a model"), quillet.FormatError),
    (lambda g, n: quillet.TrainedModel.from_bytes(
        quillet.StartModel(method="WINDOWS", max_order=0).train(g, n).to_bytes()[:-20]), quillet.FormatError),
])
def test_bad_input_raises_a_value_error_of_its_kind(example, call, error):
    genome, genes = example
    with pytest.raises(error) as raised:
        call(genome, genes)
    assert isinstance(raised.value, ValueError)
    assert str(raised.value)


def _synthetic_mixture(tmp_path):
    """Two synthetic genomes of other composition and spacing, cut into
    contigs at the gaps after every 12 genes and interleaved."""
    synth = os.environ.get("QUILLET_SYNTH", "quillet-synth")
    specs = {"a": ["--seed", "11", "--gc", "35"], "b": ["--seed", "12", "--gc", "65", "--spacers", "1-3"]}
    contigs, genes = [], []
    for name, extra in specs.items():
        subprocess.run([synth, "--genes", "300", "--out", str(tmp_path / name), *extra], check=True)
        (bases,) = read_fasta((tmp_path / name / "genome.fna").read_text()).values()
        lines = sorted(tuple(line.split()) for line in (tmp_path / name / "genes.txt").read_text().splitlines())
        lines = sorted(((int(a), int(b), s) for a, b, s in lines))
        start, pieces = 1, []
        for i in range(12, len(lines), 12):
            cut = (lines[i - 1][1] + lines[i][0]) // 2
            pieces.append((start, cut))
            start = cut + 1
        pieces.append((start, len(bases)))
        for n, (lo, hi) in enumerate(pieces):
            contig = "%s_%d" % (name, n + 1)
            contigs.append((n, contig, bases[lo - 1:hi]))
            genes += [quillet.Gene(contig, a - lo + 1, b - lo + 1, s) for a, b, s in lines if a >= lo and b <= hi]
    genome = {contig: bases for _, contig, bases in sorted(contigs)}
    fasta = tmp_path / "mix.fna"
    fasta.write_text("".join(">%s\n%s\n" % item for item in genome.items()))
    gff = ["##gff-version 3"] + ["\t".join([g.record, "t", "CDS", str(g.left), str(g.right), ".", g.strand, "0",
                                            "ID=c%d" % i]) for i, g in enumerate(genes)]
    annotation = tmp_path / "mix.gff3"
    annotation.write_text("\n".join(gff) + "\n")
    return genome, fasta, annotation


def test_a_mixture_gets_a_model_for_each_genome_as_the_command_line_does(tmp_path):
    genome, fasta, annotation = _synthetic_mixture(tmp_path)
    out = run_ornifex(tmp_path, fasta, annotation)
    genes = quillet.read_annotation(annotation.read_text())
    result = quillet.repredict(genome, genes)
    assert result.start_models == 2
    assert {p.record[0]: p.start_model for p in result} in ({"a": 1, "b": 2}, {"a": 2, "b": 1})
    assert result.gff3_text() == (out / "tis_predictions.gff3").read_text()
    assert result.parameters() == (out / "paramters.txt").read_text()
    single = quillet.repredict(genome, genes, mode="single")
    assert single.start_models == 1 and {p.start_model for p in single} == {1}


def _result_texts(result):
    return [result.gff3_text(), result.proteins_text(), result.genes_text(), result.prediction_table(),
            result.candidate_table(), result.parameters(), result.logo()]


@pytest.mark.parametrize("method", ["COMBINED", "WINDOWS"])
def test_threads_give_every_result_text_of_one_thread(tmp_path, example, method):
    genome, genes = example
    one = _result_texts(quillet.repredict(genome, genes, method=method, threads=1))
    assert _result_texts(quillet.repredict(genome, genes, method=method, threads=4)) == one
    model = quillet.StartModel(method=method, threads=3).train(genome, genes)
    assert _result_texts(model.predict(genome, genes)) == one
    mixture, _, annotation = _synthetic_mixture(tmp_path)
    mixed = quillet.read_annotation(annotation.read_text())
    assert (_result_texts(quillet.repredict(mixture, mixed, method=method, threads=4)) ==
            _result_texts(quillet.repredict(mixture, mixed, method=method)))
    for bad in (0, -1, 257):
        with pytest.raises(quillet.QuilletError):
            quillet.repredict(genome, genes, threads=bad)


@pytest.mark.skipif(not SHARED or not os.path.isdir(os.path.join(SHARED, "prokka")),
                    reason="../shared/data is not beside the checkout")
@pytest.mark.parametrize("name", ["ecol.gff", "hsal.gbk"])
def test_prokka_annotations_come_back_as_the_command_line_writes_them(tmp_path, name):
    path = pathlib.Path(SHARED) / "prokka" / name
    text = path.read_text()
    out = run_ornifex(tmp_path, path)
    genome = read_fasta(text.split("##FASTA", 1)[1]) if name.endswith(".gff") else genbank_sequences(text)
    result = quillet.repredict(genome, quillet.read_annotation(text))
    assert result.gff3_text() == (out / "tis_predictions.gff3").read_text()
    assert result.proteins_text() == (out / "proteins.faa").read_text()
    if name.endswith(".gff"):
        assert result.correct_gff3(text) == (out / "corrected.gff3").read_text()
    else:
        assert result.correct_genbank(text) == (out / "corrected.gbff").read_text()


def test_a_draft_keeps_the_starts_it_has_no_evidence_for(tmp_path, example):
    """The example cut in two inside a gene: the cut genes keep their starts
    and come back flagged, as the command line's option form gives them."""
    genome, genes = example
    (name, bases), = genome.items()
    cut = 300_000
    draft = {"left": bases[:cut], "right": bases[cut:]}
    pieces = []
    for g in genes:
        if g.right <= cut:
            pieces.append(quillet.Gene("left", g.left, g.right, g.strand))
        elif g.left > cut:
            pieces.append(quillet.Gene("right", g.left - cut, g.right - cut, g.strand))
        else:  # the gene across the cut, its 3' or 5' end in each piece, whole codons kept
            frame = (cut - g.left + 1) % 3
            pieces.append(quillet.Gene("left", g.left, cut - frame, g.strand))
    result = quillet.repredict(draft, pieces)
    assert len(result) == len(pieces)
    assert result.summary["edge"] + result.summary["unscored"] + result.summary["partial"] >= 1
    for p in result:
        if p.edge or p.unscored or p.partial_start:
            assert not p.moved and p.confidence is None
        if p.moved:
            assert p.confidence is not None
    assert result.proteins_text().count(">") == len(pieces)
    # The same draft through the command line gives the same files.
    (tmp_path / "draft.fna").write_text("".join(">%s\n%s\n" % item for item in draft.items()))
    (tmp_path / "draft.txt").write_text("".join(
        ">%s\n" % record + "".join("%d %d %s\n" % (g.left, g.right, g.strand) for g in pieces if g.record == record)
        for record in draft))
    out = run_ornifex(tmp_path, "-f", "KALIX", tmp_path / "draft.fna", tmp_path / "draft.txt")
    assert (out / "tis_predictions.gff3").read_text() == result.gff3_text()
    assert (out / "proteins.faa").read_text() == result.proteins_text()


def test_a_minimum_confidence_makes_low_moves_suggestions(example):
    genome, genes = example
    free = quillet.repredict(genome, genes)
    careful = quillet.repredict(genome, genes, min_confidence=0.99)
    assert careful.summary["suggested"] > 0
    for before, after in zip(free, careful):
        if before.moved and before.confidence < 0.99:
            assert not after.moved
            assert after.suggested_start == (before.left if before.strand == "+" else before.right)
            assert (after.left if after.strand == "+" else after.right) == before.annotated_start
        else:
            assert after.suggested_start is None and (after.left, after.right) == (before.left, before.right)
    with pytest.raises(quillet.QuilletError):
        quillet.repredict(genome, genes, min_confidence=1.5)
    # A model run that moves every start the model chooses, as the settings-file form does.
    assert quillet.repredict(genome, genes, cautious=False).summary["edge"] == 0


def test_a_corrected_copy_given_back_moves_nothing(tmp_path, example):
    genome, _ = example
    gff3 = "##gff-version 3\n" + "".join(
        "synthetic\tmade\tCDS\t%s\t%s\t.\t%s\t0\tID=cds%d\n" % (left, right, strand, n)
        for n, (left, right, strand) in enumerate(
            (line.split() for line in (EXAMPLE / "genes.txt").read_text().splitlines()), 1))
    first = quillet.repredict(genome, quillet.read_annotation(gff3, "GFF3"))
    copy = first.correct_gff3(gff3)
    genes = quillet.read_annotation(copy, "GFF3")
    assert sum(1 for g in genes if g.earlier_start is not None) == sum(1 for p in first if p.moved) > 0
    again = quillet.repredict(genome, genes)
    assert not any(p.moved for p in again)
    assert again.correct_gff3(copy) == copy
    assert pickle.loads(pickle.dumps(genes[0])).earlier_start == genes[0].earlier_start
