// The whole run, from the command line to the result files.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

extern const char* const predictionFile;  // gene list first, predictions at the end
extern const char* const candidateFile;
extern const char* const parameterFile;
extern const char* const logoFile;        // sequence logos of the final model
extern const char* const gff3File;         // the predictions as a GFF3 annotation

// `arguments` are the command-line arguments after the program name. Returns
// the exit status: 0 for a complete run, -1 for a wrong argument count, 1 for
// any input or output that failed.
int runOrnifex(const std::vector<std::string>& arguments, std::ostream& console);
