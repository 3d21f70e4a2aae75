// The result files of a run appear together or not at all: each is written
// as NAME.part beside its place, and all are renamed once every one is
// complete. A run that fails, or is stopped by SIGINT or SIGTERM, removes
// its parts and the output directories it made, so that a workflow never
// mistakes half a result for a whole one.
#pragma once

#include <string>
#include <vector>

namespace quillet {

struct ResultSet {
    std::string directory;                     // "" is the working directory
    std::vector<std::string> madeDirectories;  // by this run, outermost first
    std::vector<std::string> written;          // final paths whose part is complete or being written
    // Final paths that are a link, a device or a pipe the user put there:
    // written through, as they were set up, and never renamed over.
    std::vector<std::string> throughPaths;
};

// Makes `directory` with whatever above it is missing, and remembers what
// it made. Returns "" or why it cannot.
std::string makeResultDirectory(ResultSet& set, const std::string& directory);

// The part to write for the result at `finalPath`, from now on removed if
// the run fails or is stopped; `finalPath` itself when it is no plain file.
std::string partOf(ResultSet& set, const std::string& finalPath);

// Renames every part to its result, then removes from the directory the
// results of `names` that this run did not write (an earlier run's, which
// would pass for this one's). Returns "" or what failed; on failure the
// parts are abandoned.
std::string commitResults(ResultSet& set, const std::vector<std::string>& names);

// Removes the parts and the directories this run made (when empty).
void abandonResults(ResultSet& set);

// From now until releaseInterrupts, SIGINT and SIGTERM remove what
// abandonResults would, then end the process with 130 or 143.
void guardInterrupts(const ResultSet& set);
void releaseInterrupts();

// "Cannot write PATH: a directory of that name is in the way." for the
// results of `names` whose place a directory holds, or "".
std::string directoriesInTheWay(const ResultSet& set, const std::vector<std::string>& names);

// `name` under the set's directory.
std::string resultPathIn(const ResultSet& set, const std::string& name);

}  // namespace quillet
