// Conversion of an initial annotation into the run's gene records.
#pragma once

#include <string>
#include <vector>

#include "common/parallel.h"
#include "input/gene_record.h"
#include "input/genbank_flat.h"

namespace quillet {

// Converts the annotation text of the named format into gene list lines, a
// line ">NAME" before the genes of each record the format names (GFF3
// seqids, Glimmer3 ">" lines; a plain list names them itself). An unknown
// keyword (letter case counts) converts nothing. `origins`, when given,
// receives what the annotation says of each gene line's gene, one entry per
// gene line (a plain list gives none).
std::string convertAnnotationText(const std::string& annotation, const std::string& format,
                                  std::vector<GeneOrigin>* origins = nullptr);

// The same conversion into the lines a run reads, without the text.
std::vector<GeneListLine> annotationLines(const std::string& annotation, const std::string& format,
                                          std::vector<GeneOrigin>* origins = nullptr,
                                          const Workers& workers = Workers());

// Reads `annotationPath` (plain or gzip-compressed), converts it and reads
// the genes against the genome's records. On failure `error` holds the one
// line that says why the run cannot go on.
// `genbank`, when given, receives the parsed GenBank flat file of a GBFF
// annotation, which its corrected copy is written from.
GeneListRead convertAnnotation(const std::string& annotationPath, const std::string& format,
                               const std::vector<RecordBounds>& records, GbffFile* genbank = nullptr);

// How the gene lines of a format find their records.
NameRule nameRuleOf(const std::string& format);

// An annotation file's text, decompressed: read once, so that a pipe (a
// shell's process substitution) serves as well as a file.
struct AnnotationText {
    std::string text;
    std::string error;  // the one line that says why it could not be read; empty when it was
};
AnnotationText readAnnotationText(const std::string& annotationPath);

// The same as convertAnnotation on text already read; `annotationPath` only
// names the file in error lines. The text is taken over.
// `parsed`, when given, is the GenBank file already parsed from the same
// text (a file that was the genome as well), taken over instead of parsed
// again. `wholeRecordGenes` as NameRule has it. With `workers`, a large
// GFF3 file is read in stretches side by side.
GeneListRead geneListOf(AnnotationText annotation, const std::string& annotationPath,
                         const std::string& format, const std::vector<RecordBounds>& records,
                         GbffFile* genbank = nullptr, GbffFile* parsed = nullptr, bool wholeRecordGenes = false,
                         const Workers& workers = Workers());

}  // namespace quillet
