// The two result tables: one line per gene or candidate.
#pragma once

#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/parallel.h"
#include "input/gene_record.h"

namespace quillet {

// Within one record: its end first by right end; equal right ends with the
// smaller left end first, so the most upstream candidate of a gene leads on
// either strand.
bool outputOrder(const FileGene& a, const FileGene& b);

// The order of a table's lines as indices into `genes`: record by record in
// genome order, each record's lines by outputOrder.
std::vector<std::size_t> tableOrder(const std::vector<FileGene>& genes);

// One line: left and right end in 10 columns, " ", strand, protein length and
// the posteriors (upstream false, true, downstream false) in 15 columns each.
void appendGeneLine(std::string& out, const FileGene& gene);

// Writes `genes` in tableOrder. On a genome of more than one record (ids in
// `recordIds`, genome order) every record gets a block that starts with the
// line ">ID", even one without genes, so the table reads back as a gene list
// of the same records. False when the file could not be created or fully
// written.
// The lines are made side by side on `workers`, the same for any number.
bool writeGeneTable(const std::vector<FileGene>& genes, const std::vector<std::string>& recordIds,
                    const std::string& path, const Workers& workers = {});
// The same table into `sink`.
void writeGeneTable(const std::vector<FileGene>& genes, const std::vector<std::string>& recordIds, TextSink& sink,
                    const Workers& workers = {});

}  // namespace quillet
