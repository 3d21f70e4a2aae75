/*
 * Reads the command line into optional values and lays the given ones over the run's settings.
 * parseCommandLine looks each option up in one table, passes it through takeOption and takeValue,
 * and stops at the first error, which it returns as text in the line. applyOptions has to run
 * after the settings file is read, since whatever it writes last wins. The help text is built from
 * the same table and from defaultSettings, so names and most defaults shown there follow the code.
 */
#include "run/options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <sstream>

#include "common/genetic_code.h"
#include "input/annotation_format.h"
#include "model/combined.h"
#include "model/search_settings.h"

#ifndef QUILLET_VERSION
#error "QUILLET_VERSION must be defined by the build (the CMake project version)"
#endif

namespace quillet {

namespace {

// Links a table row to its handling. A new option needs a row in optionTable and a case in
// takeOption or takeValue; without a case its value would be accepted and dropped.
enum class OptionId { settings, outdir, format, maxOrder, upstream, downstream, starts, stops, table, method,
                      mode, minConfidence, threads, quiet, help, version };

struct OptionEntry {
    OptionId id;
    char shortName;         // 0: long name only
    const char* longName;
    const char* valueName;  // nullptr: a flag
    // nullptr where helpText builds the text itself, as for format and table; any other row needs
    // one, because it is assigned straight to a string.
    const char* meaning;
};

// The one list of options: the parser and --help both read it.
const OptionEntry optionTable[] = {
    {OptionId::settings, 's', "settings", "FILE", "settings file of KEY=VALUE lines"},
    {OptionId::outdir, 'o', "outdir", "DIR", "directory of the result files, created if missing"},
    {OptionId::format, 'f', "format", "FORMAT", nullptr},
    {OptionId::maxOrder, 'k', "maxorder", "N", "highest Markov order of the cascade"},
    {OptionId::upstream, 0, "upstream", "N", "window bases before a candidate codon"},
    {OptionId::downstream, 0, "downstream", "N", "window bases after a candidate codon"},
    {OptionId::starts, 0, "starts", "LIST", "start codons, comma-separated"},
    {OptionId::stops, 0, "stops", "LIST", "stop codons, comma-separated"},
    {OptionId::table, 'g', "table", "N", nullptr},
    {OptionId::method, 0, "method", "METHOD",
     "start model: COMBINED (windows with coding, motif, codon and neighbour evidence: the better starts), or "
     "WINDOWS (windows alone; a settings file without METHOD means it)"},
    {OptionId::mode, 0, "mode", "MODE",
     "auto (find the records of each genome of a mixture, and learn a start model for each) or single (one "
     "model for all records; a settings file without MODE means it)"},
    {OptionId::minConfidence, 0, "min-confidence", "P",
     "a start moves only at a confidence of P or more; a move below it is only suggested (suggested_start in "
     "the GFF3 files), and the gene keeps its annotated start in every result"},
    {OptionId::threads, 't', "threads", "N",
     "threads of the run (THREADS); the result files are the same for every N"},
    {OptionId::quiet, 'q', "quiet", nullptr, "no console report; failures still go to standard error"},
    {OptionId::help, 'h', "help", nullptr, "this help, then exit"},
    {OptionId::version, 'V', "version", nullptr, "the version, then exit"},
};


// Lists the codons in the order of their codes, which need not be the order in which they were
// given.
std::string codonListText(const std::set<int>& codons) {
    std::string text;
    for (int code : codons) text += (text.empty() ? "" : ",") + codonName(code);
    return text;
}

std::string upperCase(std::string text) {
    // toupper is undefined for negative values, which a plain char may hold; hence the cast
    // through unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A whole decimal number in int range, with an optional sign and nothing
// else: "3x" or "" are refused here, unlike in the settings file.
std::optional<int> wholeNumber(const std::string& text) {
    // Index of the first digit: 1 after a sign, otherwise 0.
    std::size_t at = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    // Refuses an empty text and a lone sign, which the digit loop below would let through.
    if (at == text.size()) return std::nullopt;
    for (std::size_t i = at; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    // 18 digits always fit a long long; more are out of int range anyway.
    if (text.size() - at > 18) return std::nullopt;
    // Cannot throw: the text is an optional sign and 1 to 18 digits by now.
    const long long value = std::stoll(text);
    // Catches what the digit count lets pass, such as 2147483648, one more than the largest int.
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

// "ATG,GTG,TTG": three of A, C, G, T (either case) per codon.
std::optional<std::set<int>> codonList(const std::string& text, std::string& badCodon) {
    // Being a set, it takes a codon given twice as one.
    std::set<int> codes;
    std::size_t at = 0;
    // Each pass takes the piece up to the next comma and the last piece returns. An empty text or
    // a trailing comma, as in "ATG,", yields an empty piece, which is refused like any other bad
    // codon.
    for (;;) {
        const std::size_t comma = text.find(',', at);
        const std::string codon = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        bool proper = codon.size() == 3;
        for (char c : codon) proper = proper && std::string("ACGTacgt").find(c) != std::string::npos;
        if (!proper) {
            // Handed back so that the caller's message can quote the offending piece.
            badCodon = codon;
            return std::nullopt;
        }
        // Only reached by a piece of exactly three valid letters.
        codes.insert(settingCodonCode(codon));
        if (comma == std::string::npos) return codes;
        at = comma + 1;
    }
}

// The highest order whose tables fit the limit with the default windows
// (those of the combined model, the wider ones): what a message offers.
int highestUsefulOrder() {
    const RunSettings defaults = defaultSettings();
    int order = 0;
    // Tests the next order before stepping to it, so the loop ends on the last one that fits.
    // Order 0 is the floor and is not tested itself.
    while (markovTableBytes(order + 1, std::max(defaults.upstream, combinedUpstream),
                            std::max(defaults.downstream, combinedDownstream)) <= markovTableByteLimit)
        ++order;
    return order;
}

// The short form is only for entries that have a short name: a shortName of 0 would put a NUL
// character into the message. Entries from findShort meet this.
std::string spelled(const OptionEntry& entry, bool asLong) {
    return asLong ? std::string("--") + entry.longName : std::string("-") + entry.shortName;
}

// Takes one option's value into `values`. Returns "" or what is wrong with it.
std::string takeValue(const OptionEntry& entry, const std::string& name, const std::string& value,
                      OptionValues& values) {
    // Every refusal opens with the option and the text given, as in "--maxorder 3x: "; an empty
    // value shows as '' so that it can be seen.
    const std::string given = name + " " + (value.empty() ? "''" : value) + ": ";
    // Options that share a check share a case and pick their field by id. A field is written only
    // after its value has passed, so a refused value leaves `values` as it was.
    switch (entry.id) {
        case OptionId::settings:
        case OptionId::outdir:
            if (value.empty()) return given + "give a path";
            (entry.id == OptionId::settings ? values.settingsPath : values.outputDirectory) = value;
            return {};
        case OptionId::format: {
            // Either case is accepted, and AUTO is replaced by the spelling of autoFormat, so
            // later comparisons with that constant hold.
            const std::string keyword = upperCase(value) == "AUTO" ? std::string(autoFormat) : upperCase(value);
            if (keyword != autoFormat && !isAnnotationFormat(keyword))
                return given + "give " + annotationFormatList() + ", or " + autoFormat;
            values.format = keyword;
            return {};
        }
        case OptionId::maxOrder:
        case OptionId::upstream:
        case OptionId::downstream: {
            const std::optional<int> number = wholeNumber(value);
            if (!number && entry.id == OptionId::maxOrder)
                return given + "give a whole number from -1 (no model is trained) to " +
                       std::to_string(highestUsefulOrder()) + " (2 by default)";
            if (!number) return given + "give a window length, a whole number from 0 to 2147483647";
            // No range is checked here: whether the order suits the windows depends on the
            // settings file too, so runOptionForm checks it once all layers are in place.
            if (entry.id == OptionId::maxOrder) {
                values.maxOrder = number;
                return {};
            }
            // A negative length such as -5 is a proper whole number, so it gets this message and
            // not the one above.
            if (*number < 0) return given + "a window length must be 0 or more";
            (entry.id == OptionId::upstream ? values.upstream : values.downstream) = number;
            return {};
        }
        case OptionId::starts:
        case OptionId::stops: {
            std::string bad;
            const std::optional<std::set<int>> codons = codonList(value, bad);
            if (!codons)
                return given + "'" + bad + "' is no codon: give codons of three of A, C, G, T, comma-separated";
            (entry.id == OptionId::starts ? values.startCodons : values.stopCodons) = codons;
            return {};
        }
        case OptionId::table: {
            const std::optional<int> table = wholeNumber(value);
            // Text that is no number and a table that is not known both end as an empty `stops`,
            // so one message serves both.
            const std::optional<std::set<int>> stops = table ? geneticCodeStops(*table) : std::nullopt;
            if (!stops) return given + "give a bacterial or archaeal genetic code: 11, 4, 25 or 1";
            // One option sets two fields: the stop codons and the table number itself. --stops
            // sets the codons alone.
            values.stopCodons = stops;
            values.geneticCode = table;
            return {};
        }
        case OptionId::method:
            if (upperCase(value) == "WINDOWS")
                values.method = StartMethod::windows;
            else if (upperCase(value) == "COMBINED")
                values.method = StartMethod::combined;
            else
                return given + "give WINDOWS or COMBINED";
            return {};
        case OptionId::mode:
            if (upperCase(value) == "AUTO")
                values.mode = GroupMode::automatic;
            else if (upperCase(value) == "SINGLE")
                values.mode = GroupMode::single;
            else
                return given + "give auto or single";
            return {};
        case OptionId::minConfidence: {
            const std::optional<double> p = confidenceValue(value);
            if (!p) return given + "give a confidence from 0 to 1 (0: every move is made)";
            values.minConfidence = p;
            return {};
        }
        case OptionId::threads: {
            const std::optional<int> number = wholeNumber(value);
            if (!number || *number < 1 || *number > mostThreads)
                return given + "give a whole number of threads from 1 to " + std::to_string(mostThreads);
            values.threads = number;
            return {};
        }
        // Flags are dealt with in takeOption and do not get this far; they are listed to keep the
        // switch complete.
        case OptionId::quiet:
        case OptionId::help:
        case OptionId::version: break;
    }
    return {};
}

// The long option that `name` (without "--") is or begins, or why none is.
const OptionEntry* findLong(const std::string& name, std::string& error) {
    const OptionEntry* found = nullptr;
    int matches = 0;
    std::string candidates;
    for (const OptionEntry& entry : optionTable) {
        // An exact name wins at once, even if it also begins a longer one.
        if (name == entry.longName) return &entry;
        // Any unique beginning will do: "--me" is --method, while "--st" fits both --starts and
        // --stops and is refused with the two names. The empty name, from "--=x", would begin
        // every option, so it is kept out and ends as unknown.
        if (!name.empty() && std::string(entry.longName).rfind(name, 0) == 0) {
            candidates += (candidates.empty() ? "" : ", ") + std::string("--") + entry.longName;
            found = &entry;
            ++matches;
        }
    }
    if (matches == 0) error = "unknown option --" + name;
    if (matches > 1) error = "option --" + name + " is ambiguous: " + candidates;
    // Returns an entry only for a single match; in the other cases `error` has been set just
    // above.
    return matches == 1 ? found : nullptr;
}

// Rows without a short name are passed over, so their 0 is not compared as if it were a letter.
const OptionEntry* findShort(char name) {
    for (const OptionEntry& entry : optionTable)
        if (entry.shortName != 0 && entry.shortName == name) return &entry;
    return nullptr;
}

// A flag sets its field; an option with a value takes it. Returns the error or "".
std::string takeOption(const OptionEntry& entry, const std::string& name, const std::string& value,
                       CommandLine& line, bool& stopsFromTable, bool& stopsFromList) {
    // Help and version return before the stop codon check, as they have no value to take.
    switch (entry.id) {
        case OptionId::quiet: line.options.quiet = true; return {};
        case OptionId::help: line.action = CommandAction::help; return {};
        case OptionId::version:
            // Help wins over version in either order: "-V -h" and "-h -V" both print the help.
            if (line.action != CommandAction::help) line.action = CommandAction::version;
            return {};
        case OptionId::table: stopsFromTable = true; break;
        case OptionId::stops: stopsFromList = true; break;
        default: break;
    }
    // Both flags belong to parseCommandLine and last for the whole line, so the clash is found
    // whichever option comes first. The same option given twice is no clash: the later value
    // replaces the earlier.
    if (stopsFromTable && stopsFromList) return "--stops and --table both set the stop codons: give one of them";
    return takeValue(entry, name, value, line.options);
}

}  // namespace

const char* const usageLine =
    "Usage: ornifex [OPTIONS] GENOME [ANNOTATION]  ('ornifex --help' lists the options)";
// The two-argument form keeps the line it always printed.
const char* const settingsFormUsage = "usage: Ornifex.exe FASTA_genome_sequence initial_annotations ";

// Decides between the option form and the settings-file form. A lone "-" is not an option, but
// "--" is, so "-- GENOME ANNOTATION" takes the option form even beside a ./settings.
bool usesOptions(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument.size() > 1 && argument[0] == '-') return true;
    return false;
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool stopsFromTable = false, stopsFromList = false;
    bool optionsEnded = false;
    // Stops at the first error, so the message concerns the leftmost problem. The index also moves
    // inside the loop when an option takes the next argument as its value.
    for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
        const std::string& argument = arguments[i];
        // After "--" everything is an input, even a name that begins with a dash. A lone "-" and
        // an empty argument are inputs at any place.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.inputs.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument[1] == '-') {
            const std::size_t equals = argument.find('=');
            // In "--maxorder=3" the equals sign is at 10, so the name is the 8 characters from 2
            // and the value is "3". Only the first equals sign splits; later ones stay in the
            // value.
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionEntry* entry = findLong(name, line.error);
            // findLong has already filled in line.error.
            if (entry == nullptr) break;
            // Messages give the full name even when the user shortened it: "--thr 0" is reported
            // as --threads 0.
            const std::string spelt = spelled(*entry, true);
            std::string value;
            if (entry->valueName == nullptr) {
                if (equals != std::string::npos) line.error = "option " + spelt + " takes no value";
            } else if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // Taken whatever it looks like, so that "--maxorder -1" works; an option name
                // standing here becomes the value as well.
                value = arguments[++i];
            } else {
                line.error = "option " + spelt + " needs a value (" + entry->valueName + ")";
            }
            if (line.error.empty()) line.error = takeOption(*entry, spelt, value, line, stopsFromTable, stopsFromList);
        } else {
            // A cluster of short options: flags, then at most one that takes
            // the rest of the argument, or the next argument, as its value.
            for (std::size_t at = 1; at < argument.size() && line.error.empty(); ++at) {
                // "-qk3" is the flag q, then k with the value "3"; "-qk 3" means the same. An
                // equals sign is not split off here: "-k=3" passes "=3", which is refused as a
                // number.
                const OptionEntry* entry = findShort(argument[at]);
                if (entry == nullptr) {
                    line.error = std::string("unknown option -") + argument[at];
                    break;
                }
                const std::string spelt = spelled(*entry, false);
                std::string value;
                if (entry->valueName != nullptr) {
                    if (at + 1 < argument.size())
                        value = argument.substr(at + 1);
                    else if (i + 1 < arguments.size())
                        value = arguments[++i];
                    else
                        line.error = "option " + spelt + " needs a value (" + entry->valueName + ")";
                    // Ends the cluster, since the rest of the argument has been used up as the
                    // value and must not be read as more options.
                    at = argument.size();
                }
                if (line.error.empty())
                    line.error = takeOption(*entry, spelt, value, line, stopsFromTable, stopsFromList);
            }
        }
    }
    // A GenBank flat file, or a GFF3 file with its sequences after ##FASTA,
    // is genome and annotation at once.
    if (line.error.empty() && line.action == CommandAction::run && line.inputs.size() == 1)
        line.inputs.push_back(line.inputs[0]);
    // Checked after a single input has been doubled, so only none or more than two end here. Help
    // and version need no inputs and are exempt.
    if (line.error.empty() && line.action == CommandAction::run && line.inputs.size() != 2)
        line.error = "give the GENOME and the ANNOTATION file (or one file that holds both), not " +
                     std::to_string(line.inputs.size()) + " arguments";
    // With an error set the other fields may be half filled, so `error` has to be looked at before
    // `action`: "-h" followed by an unknown option is an error, not a help request.
    return line;
}

// An option that was not given leaves its setting as the defaults or the settings file made it.
// Values are copied without further checks; how they fit together is for the caller to test
// afterwards.
void applyOptions(const OptionValues& options, RunSettings& settings) {
    if (options.maxOrder) settings.maxOrder = *options.maxOrder;
    if (options.upstream) settings.upstream = *options.upstream;
    if (options.downstream) settings.downstream = *options.downstream;
    if (options.startCodons) settings.startCodons = *options.startCodons;
    if (options.stopCodons) settings.stopCodons = *options.stopCodons;
    if (options.format) settings.inputFormat = *options.format;
    if (options.method) settings.method = *options.method;
    if (options.geneticCode) settings.geneticCode = *options.geneticCode;
    if (options.mode) settings.mode = *options.mode;
    if (options.minConfidence) settings.minConfidence = *options.minConfidence;
    if (options.threads) settings.threads = *options.threads;
}

// Returns nothing for a table that findGeneticCode does not know. The stops of a known one are
// comma-separated text, so codonList reads them just as it reads --stops, and `ignored` only fills
// its second parameter.
std::optional<std::set<int>> geneticCodeStops(int table) {
    std::string ignored;
    const GeneticCode* code = findGeneticCode(table);
    if (code == nullptr) return std::nullopt;
    return codonList(code->stops, ignored);
}

namespace {

// The meanings of --help stand in a column from here, wrapped to fit 80 columns.
constexpr std::size_t helpIndent = 26;
// Last column a word may reach; the 80th stays empty.
constexpr std::size_t helpWidth = 79;

// Breaks a text at its spaces and indents each line after the first. The caller has already padded
// the first line to helpIndent, so counting starts there. Runs of spaces in the text become one.
std::string wrapped(const std::string& meaning) {
    std::string out;
    std::size_t column = helpIndent;
    std::istringstream words(meaning);
    std::string word;
    while (words >> word) {
        // The 1 is the space before the word: at column 70 a word of 8 letters ends at 79 and
        // stays, one of 9 moves down. The first word of a line is not tested, so an overlong word
        // overruns instead of leaving an empty line.
        if (column > helpIndent && column + 1 + word.size() > helpWidth) {
            out += '\n' + std::string(helpIndent, ' ');
            column = helpIndent;
        } else if (column > helpIndent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

}  // namespace

std::string helpText() {
    const RunSettings defaults = defaultSettings();
    // Gives the default as text, or an empty string when no default is to be shown: flags have
    // none, and the text of --table names its own.
    auto defaultOf = [&defaults](OptionId id) -> std::string {
        switch (id) {
            case OptionId::settings: return "none";
            case OptionId::outdir: return "the working directory";
            case OptionId::format: return defaults.inputFormat;
            case OptionId::maxOrder: return std::to_string(defaults.maxOrder);
            case OptionId::upstream: return std::to_string(defaults.upstream);
            case OptionId::downstream: return std::to_string(defaults.downstream);
            case OptionId::starts: return codonListText(defaults.startCodons);
            case OptionId::stops: return codonListText(defaults.stopCodons);
            case OptionId::method: return methodKeyword(defaults.method);
            case OptionId::mode: return modeKeyword(defaults.mode);
            case OptionId::minConfidence: return "0, every move is made";
            case OptionId::threads: return std::to_string(defaults.threads);
            default: return {};
        }
    };
    std::ostringstream text;
    text << usageLine << "\n"
         << "  or:  ornifex GENOME ANNOTATION   (every setting from ./" << settingsFileName << ")\n\n"
         << "Re-predicts the start codon of every gene of ANNOTATION on the genome GENOME (FASTA,\n"
         << "or GenBank). A GenBank file, or a GFF3 file with ##FASTA, may be both: ornifex FILE.\n"
         << "A value comes from the option, else the settings file (-s), else the default.\n"
         << "The two-argument form without options reads ./" << settingsFileName
         << " and no option when it is there;\n"
         << "without it, it runs with the defaults. A start moves only on evidence: a gene at its\n"
         << "record's edge keeps its annotated start (edge=true); every gene comes back.\n\n"
         << "Options:\n";
    for (const OptionEntry& entry : optionTable) {
        // The six spaces are as wide as "  -k, ", which keeps the long names in one column.
        std::string left = entry.shortName != 0 ? std::string("  -") + entry.shortName + ", " : std::string("      ");
        left += std::string("--") + entry.longName + (entry.valueName != nullptr ? std::string(" ") + entry.valueName : "");
        std::string meaning;
        if (entry.id == OptionId::format)
            meaning = "annotation format: " + annotationFormatList() + ", or " + autoFormat +
                      " to recognise it from the content";
        else if (entry.id == OptionId::table) {
            meaning = "NCBI genetic code: its stop codons, and the table proteins.faa is translated with (default 11):";
            // Comparing addresses with the start of the array picks out the first code, which
            // follows a space where the others follow a comma.
            for (const GeneticCode& code : geneticCodes)
                meaning += std::string(&code == geneticCodes ? " " : ", ") + std::to_string(code.table) + " (" +
                           code.stops + ")";
            meaning += "; instead of --stops";
        } else
            meaning = entry.meaning;
        const std::string byDefault = defaultOf(entry.id);
        if (!byDefault.empty()) meaning += " (default: " + byDefault + ")";
        // Pads to the column where wrapped starts counting. A left part of 26 characters or more
        // still gets one space, so name and meaning do not run together.
        text << left << std::string(left.size() < helpIndent ? helpIndent - left.size() : 1, ' ')
             << wrapped(meaning) << '\n';
    }
    return text.str();
}

std::string versionLine() { return std::string("ornifex (Quillet) ") + QUILLET_VERSION; }

}  // namespace quillet
