// The learned parameters, for people to read.
#pragma once

#include <string>

#include "common/file_io.h"
#include "model/tis_model.h"

// One table block: rows and columns in 15 columns each, then one line per
// window position with that column's entries in row order, each followed by
// a space.
void writeTableBlock(OutputFile& file, const ProbabilityMatrix& table);

// Writes the report to `path`, turning the model's log tables into
// probabilities first (nothing scores the model afterwards). False when the
// file could not be created or fully written.
// `appendix`, when given, follows the window model's sections.
bool writeParameterReport(TisModel& model, int maxOrder, const std::string& path, const std::string& appendix = {});
