// Helpers shared by the tests: temporary working directories, whole files,
// and running the real executable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh, empty directory under the system's temporary directory, removed
// with its content when the object goes away.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

struct RunResult {
    int status = 0;       // exit status as the shell sees it (-1 shows as 255)
    std::string output;   // standard output and standard error
};

// Runs `command` (a shell command line) in `directory`.
RunResult runIn(const std::string& directory, const std::string& command);

// The lines of a text, without their line ends.
std::vector<std::string> splitLines(const std::string& text);

// Runs ornifex with the given (already quoted) arguments in `directory`.
RunResult runOrnifexIn(const std::string& directory, const std::string& arguments);

// Whether `name` is a command on the PATH.
bool haveCommand(const std::string& name);

// True under CI (CI=true), which installs every tool the tests use
// (.ci/packages-*.txt): there a tool that is missing is an install line that
// was dropped, and its tests fail instead of skipping.
bool toolsRequired();

// Skips the test when `available` is false, naming `what` is missing; under
// CI the test fails instead.
#define SKIP_UNLESS_TOOL(available, what)                                                            \
    do {                                                                                               \
        if (!(available)) {                                                                            \
            if (toolsRequired()) FAIL() << what << " is missing, and CI installs it (.ci/packages-*.txt)"; \
            GTEST_SKIP() << what << " is not installed";                                                \
        }                                                                                              \
    } while (false)

// The shared test data folder, or empty when it is not beside the repository.
std::string sharedData();

// The text with every line feed preceded by a carriage return.
std::string withCrLf(const std::string& text);

// Single-quotes `text` for the shell.
std::string shellQuote(const std::string& text);

// The shipped example's genes as GFF3 CDS lines on its record "synthetic",
// named cds1, cds2, ... in the list's order.
std::string exampleGenesAsGff3();

// The usual settings file (MAXORDER 2, windows 20 and 20, starts ATG GTG
// TTG, stops TAA TAG TGA) for annotations of format `input`.
std::string usualSettingsFile(const std::string& input);

// A small deterministic generator, so that random cases are the same on
// every platform.
struct Lcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    double unit() { return (next() + 0.5) / 2147483648.0; }
};
