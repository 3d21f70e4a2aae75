// The whole run, from the command line to the result files.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "run/settings.h"

namespace quillet {

extern const char* const predictionFile;  // gene list first, predictions at the end
extern const char* const candidateFile;
extern const char* const parameterFile;
extern const char* const logoFile;        // sequence logos of the final model
extern const char* const gff3File;         // the predictions as a GFF3 annotation
extern const char* const proteinFile;      // the re-predicted genes' proteins
extern const char* const geneSequenceFile; // and their coding sequences

// What a run is given once its settings are known.
struct RunOptions {
    RunSettings settings;         // in force, already echoed; INPUT names a format
    std::string genomePath;
    std::string annotationPath;
    std::string outputDirectory;  // existing directory of the result files; "" is the working directory
    std::ostream* errors = nullptr;  // where failure lines go; the console when null
    std::vector<std::string> madeDirectories;  // the output directory and its parents that this run made
};

// The welcome banner that opens every console report.
void writeWelcome(std::ostream& console);

// Writes a failure line to `errors` (the console when null), after flushing
// the console. Returns the exit status of a failed run, 1.
int reportFailure(std::ostream& console, std::ostream* errors, const std::string& message);

// The run from the genome to the closing banner. Returns the exit status: 0
// for a complete run, 1 for any input or output that failed.
int runPipeline(const RunOptions& options, std::ostream& console);

}  // namespace quillet
