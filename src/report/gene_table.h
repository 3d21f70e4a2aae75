// The two result tables: one line per gene or candidate.
#pragma once

#include <string>
#include <vector>

#include "input/gene_record.h"

// Genome end first by right end; equal right ends with the smaller left end
// first, so the most upstream candidate of a gene leads on either strand.
bool outputOrder(const GeneRecord& a, const GeneRecord& b);

// One line: left and right end in 10 columns, " ", strand, protein length and
// the posteriors (upstream false, true, downstream false) in 15 columns each.
void appendGeneLine(std::string& out, const GeneRecord& record);

// Sorts `records` in place and writes them; false when the file could not be
// created or fully written.
bool writeGeneTable(std::vector<GeneRecord>& records, const std::string& path);
