// The result files of a run made from its results, each into a sink, so
// that the same code writes the files of the command line and the strings
// of the Python module.
#pragma once

#include <string>

#include "common/file_io.h"
#include "common/parallel.h"
#include "core/start_run.h"
#include "input/genbank_flat.h"
#include "input/genome.h"
#include "model/start_method.h"
#include "report/gff3_output.h"

namespace quillet {

// The predictions as GFF3, in the order of the features.
Gff3Annotation resultsGff3(const RunResults& results, const Genome& genome);

// The proteins (translated with NCBI table `geneticCode`) and the coding
// sequences of the re-predicted genes, in the order of the GFF3 features;
// either sink may be null. A gene without a start codon has none.
// The records are made side by side on `workers`, the same for any number.
void writeSequenceFiles(const RunResults& results, const Genome& genome, int geneticCode, TextSink* proteins,
                        TextSink* bases, const Workers& workers = {});

// The user's GFF3 annotation `text` (the one the genes' origins point
// into) with the moved starts written in.
void writeCorrectedGff3Copy(const std::string& text, const RunResults& results, const Genome& genome,
                            TextSink& sink);

// The same for a GenBank flat file and its parsed features.
void writeCorrectedGbffCopy(const std::string& text, const GbffFile& genbank, const RunResults& results,
                            const Genome& genome, int geneticCode, TextSink& sink);

// The sequence logos of the model as it scored, as SVG; empty for a model
// that was never trained (MAXORDER below 0).
std::string modelLogoSvg(const LearnedModel& learned);

// The parameter report of every model of a grouped run: one model's is the
// report alone; several each follow a heading that names their group.
void writeGroupParameters(const GroupedRun& run, int maxOrder, TextSink& sink);

// The logos of every model of a grouped run as SVG: one model's as
// modelLogoSvg draws them, several in one drawing, each one's titled by its
// group ("GROUP 2: TRUE TIS"); empty when no model was trained.
std::string groupLogoSvg(const GroupedRun& run);

}  // namespace quillet
