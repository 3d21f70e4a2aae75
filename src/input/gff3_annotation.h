// Reading the CDS features of a GFF3 annotation (Prodigal -f gff, Prokka,
// Bakta, NCBI RefSeq) as gene list lines.
#pragma once

#include <string>
#include <vector>

#include "common/parallel.h"
#include "input/gene_origin.h"
#include "input/gene_record.h"

namespace quillet {

// One gene list line "left right strand" per CDS feature, in file order,
// each run of features of one sequence after a line ">SEQID" that names it;
// the first line names the sequence of the first feature line. Read up to
// "##FASTA" (or a line beginning with ">"); comment lines and features of
// other types are passed over. A CDS line is left out when its coordinates
// are not positive decimal integers with start <= end, when its strand is
// neither "+" nor "-", when it is marked pseudo, or when its ID is shared
// with another CDS line (a join: all its pieces are left out).
// `origins`, when given, receives one entry per gene line: the CDS's ID
// (unescaped), the byte offset of its line and its partial mark.
std::string convertGff3Text(const std::string& annotation, std::vector<GeneOrigin>* origins = nullptr);

// The same into `out`; with `workers`, the stretches of a large file are
// read side by side.
void convertGff3(const std::string& annotation, GeneLineSink& out, std::vector<GeneOrigin>* origins = nullptr,
                 const Workers& workers = Workers());

}  // namespace quillet
