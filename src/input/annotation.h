// Conversion of an initial annotation into the gene list file.
#pragma once

#include <string>

// Converts the annotation text of the named format into gene list lines.
// An unknown keyword (letter case counts) converts nothing. `sequenceId`, the
// first word of the genome's FASTA header, picks the features of that
// sequence from a multi-sequence GFF3; the other formats do not use it.
std::string convertAnnotationText(const std::string& annotation, const std::string& format,
                                  const std::string& sequenceId = std::string());

// Reads `annotationPath`, converts it and writes the gene list to
// `geneListPath`. Returns an empty text on success, else the one line that
// says why the run cannot go on.
std::string convertAnnotation(const std::string& annotationPath, const std::string& geneListPath,
                              const std::string& format, const std::string& sequenceId = std::string());
