// The run's settings: one small key=value file in the working directory.
#pragma once

#include <iosfwd>
#include <optional>
#include <set>
#include <string>

#include "common/alphabet.h"
#include "model/search_settings.h"

namespace quillet {


struct RunSettings {
    int maxOrder = 0;              // MAXORDER: highest Markov order of the cascade
    int upstream = 0;              // UPSTREAM: window bases before a candidate codon
    int downstream = 0;            // DOWNSTREAM: window bases after a candidate codon
    std::set<int> startCodons;     // START: codon codes (16*d0 + 4*d1 + d2)
    std::set<int> stopCodons;      // STOP: codon codes
    std::string inputFormat;       // INPUT: annotation format keyword, case-sensitive
    StartMethod method = StartMethod::windows;  // METHOD: WINDOWS or COMBINED
    int geneticCode = 11;          // NCBI translation table of the protein and gene files (-g)
    GroupMode mode = GroupMode::single;  // MODE: auto or single
    // The settings-file form has always moved every start the model chose;
    // the option form keeps a start without evidence (see StartPolicy).
    bool cautious = false;
    double minConfidence = 0.0;    // MIN_CONFIDENCE: moves below it are only suggested
    int threads = 1;               // THREADS: threads of the run (-t); the results do not depend on it
};

// Name of the settings file, looked up in the working directory.
extern const char* const settingsFileName;


// Codon code of the first three characters of a START or STOP value; a
// missing character counts as code 0.
int settingCodonCode(const std::string& value);

// The lookup of a codon set; codes outside 0..63 belong to no codon.
CodonTable codonTable(const std::set<int>& codons);

// What the model reads of the settings, codon sets as lookups.
SearchSettings searchSettings(const RunSettings& settings);

// Reads `path`, echoing every recognised line to `console`, and checks the
// numbers. Returns an empty text on success, else the one line that says why
// the run cannot go on.
std::string loadSettings(const std::string& path, std::ostream& console, RunSettings& settings);

// How a settings file's text is taken. `alone`: it is the run's only source;
// the heading and every line are echoed, and every number is checked.
// `underOptions`: command-line options lie over it and the values in force are
// echoed afterwards, so only the lines that set nothing are echoed, and the
// check of MAXORDER against the windows, which options may still change, is
// left to the caller (checkSettingNumbers).
enum class SettingsUse { alone, underOptions };

// The same on the file's text: echo, settings and the check of the numbers.
// A key the text does not set keeps the value `settings` came in with, except
// METHOD, which is WINDOWS without a METHOD line; the first START (STOP) line
// replaces the codon set it came in with.
std::string parseSettings(const std::string& content, std::ostream& console, RunSettings& settings,
                          SettingsUse use = SettingsUse::alone);

// Whether the settings text holds a METHOD line that parseSettings takes.
bool setsMethod(const std::string& content);

// The check that parseSettings makes of MAXORDER, UPSTREAM and DOWNSTREAM, on
// values set some other way. Returns "" or the line that says what is wrong.
std::string checkSettingNumbers(const RunSettings& settings);

// The settings of a run given by options, before its settings file (-s) and
// its options: the usual values for bacteria and archaea. The settings-file
// form starts from RunSettings{} instead, whose zeros its files have always
// been read over.
RunSettings defaultSettings();


// A minimum confidence as written (a number from 0 to 1 and nothing else),
// for MIN_CONFIDENCE and --min-confidence alike; nullopt for anything else.
std::optional<double> confidenceValue(const std::string& text);

// The METHOD keyword of a start model.
const char* methodKeyword(StartMethod method);

// The MODE keyword: "auto" or "single".
const char* modeKeyword(GroupMode mode);

}  // namespace quillet
