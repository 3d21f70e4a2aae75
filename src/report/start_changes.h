// How each gene's predicted start stands against the start its initial
// annotation gave: the run summary and the GFF3 flag both come from here.
#pragma once

#include <vector>

#include "input/gene_record.h"
#include "input/genome.h"

namespace quillet {

// Why a gene leaves the run with its start as annotated, or that it does not.
enum class KeptStart : unsigned char {
    repredicted = 0,  // its start is the model's
    partialStart,     // its 5' end runs off its record: the annotation says so, or it begins in no start codon
    atEdge,           // its record's edge leaves no evidence: the reading frame is open to the edge (the
                      // true start may lie beyond it), the 3' end is cut, or the windows do not fit
    unscored,         // no candidate could be scored, or it ends in no stop codon
};

enum class StartChange { kept, movedUpstream, movedDownstream, noStartCodon };

// The file coordinate of a gene's start codon end: the left end on the
// forward strand, the right end on the reverse strand.
inline int startEnd(const FileGene& gene) { return gene.forward ? gene.left : gene.right; }

// Both genes in file coordinates, for the same gene (same stop), on a record
// of `recordLength` bases.
StartChange classifyStart(const FileGene& predicted, const FileGene& annotated, int recordLength);

struct StartSummary {
    int kept = 0;
    int movedUpstream = 0;
    int movedDownstream = 0;
    int noStartCodon = 0;
};

// `predicted[i]` and `annotated[i]` are the same gene.
StartSummary summariseStarts(const std::vector<FileGene>& predicted, const std::vector<FileGene>& annotated,
                             const Genome& genome);

}  // namespace quillet
