// Reading Prodigal's own output formats as gene list lines: its "sco" table
// (-f sco) and its default output (-f gbk), a feature table of CDS
// locations that has no LOCUS line and no sequence.
#pragma once

#include <string>
#include <vector>

#include "input/gene_origin.h"
#include "input/gene_record.h"

namespace quillet {

// The record id that a Prodigal header line names: the first word of its
// seqhdr="..." value (the FASTA header Prodigal read); empty when the line
// has none.
std::string prodigalRecordId(const std::string& line);

// .sco: a block per sequence, opened by "# Sequence Data: ...seqhdr=..."
// (and "# Model Data: ..."), then one line ">N_LEFT_RIGHT_STRAND" per gene.
// Each block's genes follow a line ">ID" naming its record. A gene is named
// SEQNUM_N, as Prodigal's GFF3 and gbk files name the same gene. The table
// marks no gene partial: a gene cut at a contig's edge shows only in its
// coordinates.
void convertProdigalSco(const std::string& annotation, GeneLineSink& out, std::vector<GeneOrigin>* origins);

// Default output: per sequence a "DEFINITION  seqnum=..;seqlen=..;seqhdr=..."
// line, "FEATURES", then "CDS  LEFT..RIGHT" or "CDS  complement(LEFT..RIGHT)"
// lines, each followed by a /note="ID=..;partial=LR;..." qualifier, and
// "//". A gene is named by its note's ID; its 5' end is partial when the
// location marks it ("<" on the left end of a forward gene, ">" on the right
// end of a reverse one) or the note's partial flag of that end is 1. A
// location that does not read gives a gene of ends 0, which the filter
// drops and counts.
void convertProdigalGbk(const std::string& annotation, GeneLineSink& out, std::vector<GeneOrigin>* origins);

// Whether a text's first non-blank line is the header of Prodigal's default
// output (a DEFINITION line with seqhdr=), or of its sco table.
bool looksLikeProdigalGbk(const std::string& firstLine);
bool looksLikeProdigalSco(const std::string& firstLine);

}  // namespace quillet
