"""Quillet: re-predicts the start codon of every gene of a bacterial or
archaeal genome annotation, in memory.

    import quillet
    genes = quillet.read_annotation(open("genes.gff").read())
    result = quillet.repredict({"chr": sequence}, genes)
    for p in result:
        print(p.id, p.left, p.right, p.strand, p.moved, p.confidence)

A model trained once scores other genomes, in other threads or processes:

    model = quillet.StartModel().train(genome, genes)
    other = model.predict(other_genome, other_genes)
"""

from ._quillet import (
    FormatError,
    Gene,
    MismatchError,
    PassProgress,
    Prediction,
    QuilletError,
    Result,
    SetAsideGene,
    TrainedModel,
    __version__,
    _repredict,
    _train,
    detect_format,
    read_annotation,
)

__all__ = [
    "FormatError",
    "Gene",
    "MismatchError",
    "PassProgress",
    "Prediction",
    "QuilletError",
    "Result",
    "SetAsideGene",
    "StartModel",
    "TrainedModel",
    "detect_format",
    "read_annotation",
    "repredict",
    "load",
]

_DEFAULT_STARTS = ("ATG", "GTG", "TTG")


def _genome(genome):
    """The genome as the native part takes it: a dict of id to sequence."""
    if isinstance(genome, dict):
        return genome
    if hasattr(genome, "items"):
        return dict(genome.items())
    try:
        return dict(genome)
    except (TypeError, ValueError):
        raise QuilletError(
            "genome must map record ids to sequences (a dict, or (id, sequence) pairs)"
        ) from None


def _genes(genes):
    """Genes as Gene objects; (record, left, right, strand[, id]) tuples,
    as pyrodigal-style pipelines hold them, are taken too."""
    out = []
    for gene in genes:
        if isinstance(gene, Gene):
            out.append(gene)
        elif isinstance(gene, (tuple, list)) and 4 <= len(gene) <= 6:
            out.append(Gene(*gene))
        else:
            raise QuilletError(
                "a gene must be a quillet.Gene or a (record, left, right, strand[, id[, partial_start]]) tuple, "
                "not %r" % (gene,)
            )
    return out


def _codons(codons):
    if codons is None:
        return []
    if isinstance(codons, str):
        return [c.strip() for c in codons.split(",") if c.strip()]
    return list(codons)


class StartModel:
    """The settings of a start model, to train on one genome's genes."""

    def __init__(self, method="COMBINED", max_order=2, upstream=20, downstream=20,
                 starts=_DEFAULT_STARTS, stops=None, table=11, mode="auto", cautious=True,
                 min_confidence=0.0, threads=1):
        self.method = method
        self.max_order = max_order
        self.upstream = upstream
        self.downstream = downstream
        self.starts = _codons(starts)
        self.stops = _codons(stops)
        self.table = table
        self.mode = mode
        self.cautious = cautious
        self.min_confidence = min_confidence
        self.threads = threads

    def _arguments(self):
        return dict(method=self.method, max_order=self.max_order, upstream=self.upstream,
                    downstream=self.downstream, starts=self.starts, stops=self.stops, table=self.table,
                    mode=self.mode, cautious=self.cautious, min_confidence=self.min_confidence,
                    threads=self.threads)

    def train(self, genome, genes):
        """Learns the model from ``genes`` on ``genome``, one genome's (whatever
        the mode); returns a TrainedModel."""
        return _train(_genome(genome), _genes(genes), **self._arguments())

    def repredict(self, genome, genes):
        """Learns the model and re-predicts the genes' starts; returns a Result."""
        return _repredict(_genome(genome), _genes(genes), **self._arguments())

    def __repr__(self):
        return "StartModel(%s)" % ", ".join("%s=%r" % item for item in self._arguments().items())


def repredict(genome, genes, method="COMBINED", max_order=2, upstream=20, downstream=20,
              starts=_DEFAULT_STARTS, stops=None, table=11, mode="auto", cautious=True,
              min_confidence=0.0, threads=1):
    """Re-predicts the start of every gene of ``genes`` on ``genome`` (a dict
    of record id to str, bytes or any buffer of bytes). Returns a Result: a
    sequence of Prediction objects in the order of the genome's records and
    the genes' left ends. ``mode="auto"`` finds the records of each genome of
    a mixture and learns a start model for each; ``"single"`` learns one.
    ``cautious`` keeps the annotated start of a gene with no evidence for
    another (at its record's edge, without a stop codon, no candidate
    scored); a move of confidence below ``min_confidence`` is only suggested
    (``Prediction.suggested_start``). ``threads`` share the work; the
    results are the same for any number."""
    model = StartModel(method, max_order, upstream, downstream, starts, stops, table, mode, cautious,
                       min_confidence, threads)
    return model.repredict(genome, genes)


def load(fh):
    """A TrainedModel from a binary file written by TrainedModel.dump."""
    return TrainedModel.from_bytes(fh.read())


def _dump(self, fh):
    """Writes the model to a binary file, for load()."""
    fh.write(self.to_bytes())


def _writer(method):
    def write(self, fh):
        fh.write(getattr(self, method)())
    write.__doc__ = "Writes the result's %s to a text file." % method.replace("_text", "").replace("_", " ")
    return write


def _iterate(self):
    for i in range(len(self)):
        yield self[i]


TrainedModel.dump = _dump
Result.__iter__ = _iterate
Result.write_gff = _writer("gff3_text")
Result.write_proteins = _writer("proteins_text")
Result.write_genes = _writer("genes_text")
