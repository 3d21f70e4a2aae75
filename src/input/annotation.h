// Conversion of an initial annotation into the gene list file.
#pragma once

#include <string>

// Converts the annotation text of the named format into gene list lines.
// An unknown keyword (letter case counts) converts nothing.
std::string convertAnnotationText(const std::string& annotation, const std::string& format);

// Reads `annotationPath`, converts it and writes the gene list to
// `geneListPath`. Returns an empty text on success, else the one line that
// says why the run cannot go on.
std::string convertAnnotation(const std::string& annotationPath, const std::string& geneListPath,
                              const std::string& format);
