// Fuzz target: one whole run on the fixed small genome, with fuzzed settings
// and annotation (split as splitRunInput says). The run works in a private
// temporary directory, entered once when the fuzzer starts.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run/pipeline.h"
#include "run/settings.h"
#include "small_genome.h"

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

bool readText(const char* name, std::string& text) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

// Settings whose tables or windows would make one run take seconds are
// skipped: their memory bound is the settings reader's, fuzzed on its own,
// and here they would only slow the search down.
bool tooCostly(const std::string& settingsText) {
    RunSettings settings;
    std::ostringstream sink;
    if (!parseSettings(settingsText, sink, settings).empty()) return false;
    if (settings.maxOrder > 5) return true;
    const double cols = static_cast<double>(settings.upstream) + settings.downstream + 3.0;
    return cols > 400.0 || (settings.maxOrder >= 0 && std::pow(4.0, settings.maxOrder + 1.0) * cols > 200000.0);
}

const char* const resultFiles[] = {"tis_predictions.txt", "all_candidates.txt", "paramters.txt"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-fuzz-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
    workDirectory = pattern;
    std::atexit(removeWorkDirectory);
    writeText("genome.fna", smallGenomeFasta());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string settingsText, annotationText;
    splitRunInput(std::string(reinterpret_cast<const char*>(data), size), settingsText, annotationText);
    if (tooCostly(settingsText)) return 0;
    writeText("settings", settingsText);
    writeText("annotation", annotationText);
    for (const char* name : resultFiles) std::remove(name);

    std::ostringstream console;
    const int status = runOrnifex({"genome.fna", "annotation"}, console);
    if (status != 0 && status != 1) std::abort();
    for (const char* name : resultFiles) {
        std::string content;
        const bool present = readText(name, content);
        // A complete run leaves all three, and no number in them is NaN or infinite.
        if (status == 0 && !present) std::abort();
        if (status == 0 && (content.find("nan") != std::string::npos || content.find("inf") != std::string::npos))
            std::abort();
        if (readText((std::string(name) + ".part").c_str(), content)) std::abort();
    }
    return 0;
}
