// Fuzz target: one whole run on the fixed small genome of three records, with
// fuzzed settings and annotation (split as splitRunInput says). The run works
// in a private temporary directory, entered once when the fuzzer starts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_checks.h"
#include "run/invocation.h"
#include "small_genome.h"

using namespace quillet;

namespace {

std::string workDirectory;

void removeWorkDirectory() {
    std::error_code ignored;
    if (!workDirectory.empty()) std::filesystem::remove_all(workDirectory, ignored);
}

void writeText(const char* name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-fuzz-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
    workDirectory = pattern;
    std::atexit(removeWorkDirectory);
    writeText("genome.fna", smallAssemblyFasta());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string settingsText, annotationText;
    splitRunInput(std::string(reinterpret_cast<const char*>(data), size), settingsText, annotationText);
    if (runTooCostly(settingsText)) return 0;
    writeText("settings", settingsText);
    writeText("annotation", annotationText);
    for (const char* name : {"tis_predictions.txt", "all_candidates.txt", "paramters.txt"}) std::remove(name);
    std::ostringstream console;
    const int status = runCommandLine({"genome.fna", "annotation"}, console, console);
    if (!checkRunFiles(status, workDirectory).empty()) std::abort();
    return 0;
}
