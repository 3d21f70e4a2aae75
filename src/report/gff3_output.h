// The predictions as a GFF3 annotation, for genome browsers and pipelines.
#pragma once

#include <string>
#include <vector>

#include "input/gene_record.h"
#include "input/genome.h"

// Column 1 when the genome's FASTA file had no header to name it.
extern const char* const fallbackSequenceId;

struct Gff3Annotation {
    std::string text;
    int genesLeftOut = 0;  // genes whose coordinates make no feature (no start codon)
};

// Version line, "##sequence-region", then one CDS line per gene in the order
// given: score the true posterior, phase 0, attributes ID=gene_N (N the
// gene's 1-based place in the list, so gene_N is line N of the prediction
// table), upstream_false, true, downstream_false, start_codon (as the run
// read it from the genome), annotated_start and start_moved. `predicted[i]`
// and `annotated[i]` are the same gene, both in file coordinates. A gene
// whose ends are not 1 <= left <= right <= L is left out and counted.
Gff3Annotation buildGff3(const std::vector<GeneRecord>& predicted, const std::vector<GeneRecord>& annotated,
                         const Genome& genome, const std::string& sequenceId);
