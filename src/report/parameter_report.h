// The learned parameters, for people to read.
#pragma once

#include <string>

#include "common/file_io.h"
#include "model/tis_model.h"

namespace quillet {

// One table block: rows and columns in 15 columns each, then one line per
// window position with that column's entries in row order, each followed by
// a space. `logForm`: the table holds logarithms, written as probabilities.
void writeTableBlock(TextSink& file, const ProbabilityMatrix& table, bool logForm = false);

// Writes the report to `path`, the model's log tables as probabilities; the
// model is left as it was. `appendix`, when given, follows the window
// model's sections. False when the file could not be created or fully
// written.
bool writeParameterReport(const TisModel& model, int maxOrder, const std::string& path,
                          const std::string& appendix = {});
// The same report into `sink`.
void writeParameterReport(const TisModel& model, int maxOrder, TextSink& sink, const std::string& appendix = {});

}  // namespace quillet
