// The annotation formats by name, and recognising a format from a file's content.
#pragma once

#include <string>

namespace quillet {

// The keyword that asks for the format to be recognised from the content.
extern const char* const autoFormat;

// True for the keywords that convertAnnotationText knows; letter case counts.
bool isAnnotationFormat(const std::string& keyword);

// "GENBANK, REFSEQ, GENEMARKS, GLIMMER3, KALIX, GFF3, GBFF, SCO or PRODIGAL", for messages and help.
std::string annotationFormatList();

// The format keyword of an annotation text, from its first lines: a LOCUS
// line (a GenBank flat file), a GFF3
// version line, Prodigal's sco header ("# Sequence Data:") or the
// DEFINITION line of its default output, a GeneMark header, a Glimmer3 ">" line followed by an orf
// line, a protein table's column header line that begins with "Location", or
// nine tab-separated columns with GFF3 coordinates; anything else is taken as
// a plain KALIX gene list. A protein table is reported as GENBANK (REFSEQ
// tables have the same layout).
std::string detectAnnotationFormat(const std::string& text);

}  // namespace quillet
