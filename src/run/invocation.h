// From the command line to a run: which form it is, the settings layered
// (defaults, the settings file, the options), echoed and checked, the output
// directory made, then the pipeline.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quillet {

// The whole program: `out` takes the console report, --help and --version,
// `errors` every failure line. Returns the exit status: 0 for a complete run,
// --help or --version; 1 for a run that failed; 2 for a bad option or value;
// -1 for a wrong argument count in the two-argument form.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors);

}  // namespace quillet
