// The predictions as a GFF3 annotation, for genome browsers and pipelines.
#pragma once

#include <string>
#include <vector>

#include "input/gene_record.h"
#include "input/genome.h"
#include "report/start_changes.h"
#include "report/start_confidence.h"

namespace quillet {

// Column 1 when the genome's FASTA file had no header to name it.
extern const char* const fallbackSequenceId;

struct Gff3Annotation {
    std::string text;
    int genesLeftOut = 0;  // genes whose coordinates make no feature (no start codon)
};

// Version line, one "##sequence-region" per record that has bases, then one
// CDS line per gene in the order of the prediction table (`order`, indices
// into the gene lists): column 1 the gene's record id, score the true
// posterior, phase 0, attributes ID=gene_N (N the gene's 1-based place among
// the table's gene lines), upstream_false, true, downstream_false,
// start_codon (as the run read it from the genome), annotated_start, the
// codon there (annotated_start_codon) and start_moved. `predicted[i]` and `annotated[i]` are the same gene. A gene
// whose ends are not 1 <= left <= right <= L of its record is left out and
// counted.
// `ids`, when given, holds each gene's ID (as `predicted` is indexed)
// instead of gene_N; `kept[i]` says why a gene was left as annotated:
// partial_start=true (its 5' end runs off its record), edge=true (its
// record's edge leaves no evidence) or unscored=true (no candidate scored,
// or no stop codon); `suggested[i]`, when not 0, is a move below the
// minimum confidence that was not made (suggested_start=N and
// suggested_confidence in place of start_confidence);
// `confidences[i]` adds start_confidence, alternative_start and
// alternative_confidence; `recordGroups`, when not empty, the start model
// of each record's genes (start_model=N, N from 1).
Gff3Annotation buildGff3(const std::vector<FileGene>& predicted, const std::vector<FileGene>& annotated,
                         const std::vector<std::size_t>& order, const Genome& genome,
                         const std::vector<std::string>* ids = nullptr, const std::vector<KeptStart>* kept = nullptr,
                         const std::vector<StartConfidence>* confidences = nullptr,
                         const std::vector<int>* recordGroups = nullptr,
                         const std::vector<int>* suggested = nullptr);

}  // namespace quillet
