// The command line: the two-argument form that reads ./settings, and the
// option form whose values lie over the settings file and the defaults.
#pragma once

#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "run/settings.h"

namespace quillet {

// The values given on the command line; an unset field leaves the settings
// file's value (or the default) in force.
struct OptionValues {
    std::optional<std::string> settingsPath;     // -s: the settings file, which must then exist
    std::optional<std::string> outputDirectory;  // -o
    std::optional<std::string> format;           // -f: a format keyword or "auto"
    std::optional<int> maxOrder;                 // -k
    std::optional<int> upstream;
    std::optional<int> downstream;
    std::optional<std::set<int>> startCodons;    // codon codes
    std::optional<std::set<int>> stopCodons;     // from --stops or from --table
    std::optional<StartMethod> method;
    std::optional<int> geneticCode;              // -g: the translation table
    std::optional<GroupMode> mode;
    std::optional<double> minConfidence;         // --min-confidence: moves below it are only suggested
    std::optional<int> threads;                  // -t
    bool quiet = false;
};

enum class CommandAction { run, help, version };

struct CommandLine {
    CommandAction action = CommandAction::run;
    OptionValues options;
    std::vector<std::string> inputs;  // GENOME and ANNOTATION
    std::string error;                // the bad option or value, named; "" when all is well
};

// True when any argument is an option (begins with "-"): the command line is
// then read as the option form, else as the two-argument form.
bool usesOptions(const std::vector<std::string>& arguments);

// Reads the option form, getopt_long style: "-k 3", "-k3", "--maxorder 3",
// "--maxorder=3", an unambiguous prefix of a long name, flags bundled as
// "-qV", options and inputs in any order, and "--" ending the options.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// Puts the options' values over `settings`.
void applyOptions(const OptionValues& options, RunSettings& settings);

// The stop codons of an NCBI genetic code used by bacteria or archaea, or
// nothing for any other number.
std::optional<std::set<int>> geneticCodeStops(int table);

std::string helpText();
std::string versionLine();

// The usage lines of the two forms of the command line.
extern const char* const usageLine;
extern const char* const settingsFormUsage;

}  // namespace quillet
