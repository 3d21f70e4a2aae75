#include "run/settings.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "common/file_io.h"
#include "common/genetic_code.h"
#include "input/annotation_format.h"
#include "input/genome_reader.h"
#include "model/combined.h"

namespace quillet {

const char* const settingsFileName = "settings";

namespace {

// A setting's number as written: the value, saturated far outside int, and
// its canonical decimal text (sign and digits without leading zeros), which is
// what the echo shows even when the value cannot be held.
struct SettingNumber {
    long long value = 0;
    std::string text = "0";
};

// Leading blanks and tabs, an optional sign, then the digits up to the first
// other character; no digits give 0 ("3x" is 3, "x3" is 0).
SettingNumber parseSettingNumber(const std::string& value) {
    std::size_t at = 0;
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    bool negative = false;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) negative = value[at++] == '-';
    std::string digits;
    for (; at < value.size() && std::isdigit(static_cast<unsigned char>(value[at])); ++at) {
        if (digits.empty() && value[at] == '0') continue;
        digits += value[at];
    }
    SettingNumber number;
    if (digits.empty()) return number;
    // 18 digits always fit a long long; anything longer is far out of int range.
    const long long magnitude = digits.size() > 18 ? LLONG_MAX / 2 : std::stoll(digits);
    number.value = negative ? -magnitude : magnitude;
    number.text = (negative ? "-" : "") + digits;
    return number;
}

struct NumberSetting {
    const char* key;
    SettingNumber number;
};

SettingNumber numberOf(int value) { return {value, std::to_string(value)}; }

bool fitsInt(long long value) { return value >= INT_MIN && value <= INT_MAX; }

// The combined model's window is at least its own, so its tables are
// measured at that width.
std::string checkNumbers(const NumberSetting& maxOrder, const NumberSetting& upstream,
                         const NumberSetting& downstream, bool withTables, bool combined) {
    for (const NumberSetting* setting : {&maxOrder, &upstream, &downstream}) {
        if (!fitsInt(setting->number.value))
            return std::string("Setting ") + setting->key + "=" + setting->number.text +
                   " is out of range: give a whole number from -2147483648 to 2147483647.";
    }
    for (const NumberSetting* setting : {&upstream, &downstream}) {
        if (setting->number.value < 0)
            return std::string("Setting ") + setting->key + "=" + setting->number.text +
                   " is negative: a window length must be 0 or more.";
    }
    const long long before = combined ? std::max<long long>(upstream.number.value, combinedUpstream) : upstream.number.value;
    const long long after =
        combined ? std::max<long long>(downstream.number.value, combinedDownstream) : downstream.number.value;
    if (withTables && maxOrder.number.value >= 0 && markovTableBytes(maxOrder.number.value, before, after) > markovTableByteLimit)
        return std::string("Setting MAXORDER=") + maxOrder.number.text +
               " is too high for these windows: its Markov tables would need more than 1 GiB.";
    return {};
}

// One line of the file, CR of a CR LF pair removed; false when none is left.
bool nextLine(const std::string& content, std::size_t& at, std::string& line) {
    if (at >= content.size()) return false;
    std::size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    line.assign(content, at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    return true;
}

}  // namespace

int settingCodonCode(const std::string& value) {
    char codes[3] = {'0', '0', '0'};
    for (std::size_t i = 0; i < 3 && i < value.size(); ++i) codes[i] = encodeBase(value[i]);
    return codonCode(codes[0], codes[1], codes[2]);
}

CodonTable codonTable(const std::set<int>& codons) {
    CodonTable table{};
    for (int code : codons)
        if (code >= 0 && code < 64) table[static_cast<std::size_t>(code)] = true;
    return table;
}

SearchSettings searchSettings(const RunSettings& settings) {
    SearchSettings search;
    search.upstream = settings.upstream;
    search.downstream = settings.downstream;
    search.maxOrder = settings.maxOrder;
    search.startCodons = codonTable(settings.startCodons);
    search.stopCodons = codonTable(settings.stopCodons);
    search.workers = makeWorkers(settings.threads);
    return search;
}

std::string loadSettings(const std::string& path, std::ostream& console, RunSettings& settings) {
    std::string content;
    const ReadStatus status = readWholeFile(path, content);
    if (status == ReadStatus::missing || status == ReadStatus::directory)
        return path + " is missing in this folder.";
    if (status == ReadStatus::device)
        return path + " " + unreadableReason(status, "a settings file") + ": make it a plain text file.";
    if (status == ReadStatus::readError) return path + " " + unreadableReason(status, "a settings file") + ".";
    return parseSettings(content, console, settings);
}

std::string parseSettings(const std::string& content, std::ostream& console, RunSettings& settings,
                          SettingsUse use) {
    // Values the file does not set stay as they came in, so that the file
    // lies over the defaults the caller filled in.
    NumberSetting maxOrder{"MAXORDER", numberOf(settings.maxOrder)}, upstream{"UPSTREAM", numberOf(settings.upstream)},
        downstream{"DOWNSTREAM", numberOf(settings.downstream)};
    // A settings file without a METHOD line has always meant the window
    // model: files written before the combined model keep their meaning.
    std::string method = "WINDOWS";
    // The file's first START (STOP) line replaces the codons it inherits; the
    // further lines add to it.
    bool ownStarts = false, ownStops = false, ownInput = false;
    // TABLE gives the stop codons of its code, unless STOP lines give them.
    std::string tableStops;
    std::ostringstream silent;
    std::ostream& values = use == SettingsUse::alone ? console : silent;
    values << "SETTINGS ...\n";
    std::size_t at = 0;
    std::string line;
    while (nextLine(content, at, line)) {
        // A "#" anywhere removes the whole line, not only what follows it.
        if (line.empty() || line.find('#') != std::string::npos) continue;
        const std::size_t equals = line.find('=');
        const std::string key = equals == std::string::npos ? line : line.substr(0, equals);
        const std::string value = equals == std::string::npos ? line : line.substr(equals + 1);
        if (key == "MAXORDER") {
            maxOrder.number = parseSettingNumber(value);
            values << "  MAX ORDER OF MARKOV MODEL: " << maxOrder.number.text << '\n';
        } else if (key == "UPSTREAM") {
            upstream.number = parseSettingNumber(value);
            values << "  UPSTREAM WINDOW LENGTH: " << upstream.number.text << '\n';
        } else if (key == "DOWNSTREAM") {
            downstream.number = parseSettingNumber(value);
            values << "  DOWNSTREAM WINDOW LENGTH: " << downstream.number.text << '\n';
        } else if (key == "START") {
            if (!ownStarts) settings.startCodons.clear();
            ownStarts = true;
            settings.startCodons.insert(settingCodonCode(value));
            values << "  START CODON: " << value << '\n';
        } else if (key == "STOP") {
            if (!ownStops) settings.stopCodons.clear();
            ownStops = true;
            settings.stopCodons.insert(settingCodonCode(value));
            values << "  STOP CODON: " << value << '\n';
        } else if (key == "INPUT") {
            settings.inputFormat = value;
            ownInput = true;
            values << "  INPUT FORMAT: " << value << '\n';
        } else if (key == "METHOD") {
            method = value;
            values << "  START MODEL: " << value << '\n';
        } else if (key == "MODE") {
            if (value == "auto" || value == "AUTO")
                settings.mode = GroupMode::automatic;
            else if (value == "single" || value == "SINGLE")
                settings.mode = GroupMode::single;
            else
                return "MODE=" + value + " names no mode: use MODE=auto (a model for each genome of a mixture) " +
                       "or MODE=single (one model for all records).";
            values << "  MODE: " << value << '\n';
        } else if (key == "TABLE") {
            char* end = nullptr;
            const long table = std::strtol(value.c_str(), &end, 10);
            const GeneticCode* code = end != value.c_str() && *end == '\0' ? findGeneticCode(static_cast<int>(table))
                                                                          : nullptr;
            if (code == nullptr)
                return "TABLE=" + value + " names no bacterial or archaeal genetic code: use TABLE=11, 4, 25 or 1.";
            settings.geneticCode = code->table;
            tableStops = code->stops;
            values << "  GENETIC CODE: " << value << '\n';
        } else if (key == "MIN_CONFIDENCE") {
            const std::optional<double> p = confidenceValue(value);
            if (!p) return "MIN_CONFIDENCE=" + value + " is no confidence: give a number from 0 to 1 (0: every move is made).";
            settings.minConfidence = *p;
            values << "  MIN CONFIDENCE OF A MOVE: " << value << '\n';
        } else if (key == "THREADS") {
            const SettingNumber threads = parseSettingNumber(value);
            if (threads.value < 1 || threads.value > mostThreads)
                return "Setting THREADS=" + threads.text + " is out of range: give a number of threads from 1 to " +
                       std::to_string(mostThreads) + ".";
            settings.threads = static_cast<int>(threads.value);
            values << "  THREADS: " << threads.text << '\n';
        } else {
            // A misspelt key would otherwise leave its setting at the default
            // without a word; the warning stands where the line stands.
            console << "  UNKNOWN SETTING IGNORED: " << line << '\n';
        }
    }
    if (!tableStops.empty() && !ownStops) {
        settings.stopCodons.clear();
        for (std::size_t at = 0; at < tableStops.size(); at += 4)
            settings.stopCodons.insert(settingCodonCode(tableStops.substr(at, 3)));
    }
    if (method == "COMBINED")
        settings.method = StartMethod::combined;
    else if (method == "WINDOWS")
        settings.method = StartMethod::windows;
    else
        return "METHOD=" + method + " names no start model: use METHOD=WINDOWS or METHOD=COMBINED.";
    if (ownInput && !isAnnotationFormat(settings.inputFormat) && settings.inputFormat != autoFormat)
        return "INPUT=" + settings.inputFormat + " names no annotation format: use INPUT=" + annotationFormatList() +
               " (letter case counts), or INPUT=" + autoFormat + " to recognise it from the annotation.";
    const std::string problem = checkNumbers(maxOrder, upstream, downstream, use == SettingsUse::alone,
                                             settings.method == StartMethod::combined);
    if (!problem.empty()) return problem;
    settings.maxOrder = static_cast<int>(maxOrder.number.value);
    settings.upstream = static_cast<int>(upstream.number.value);
    settings.downstream = static_cast<int>(downstream.number.value);
    return {};
}

bool setsMethod(const std::string& content) {
    std::size_t at = 0;
    std::string line;
    while (nextLine(content, at, line))
        if (line.find('#') == std::string::npos && line.compare(0, 7, "METHOD=") == 0) return true;
    return false;
}

std::string checkSettingNumbers(const RunSettings& settings) {
    return checkNumbers({"MAXORDER", numberOf(settings.maxOrder)}, {"UPSTREAM", numberOf(settings.upstream)},
                        {"DOWNSTREAM", numberOf(settings.downstream)}, true,
                        settings.method == StartMethod::combined);
}

RunSettings defaultSettings() {
    RunSettings settings;
    settings.maxOrder = 2;
    // 20 bases each side hold the Shine-Dalgarno site and the first codons.
    settings.upstream = 20;
    settings.downstream = 20;
    for (const char* codon : {"ATG", "GTG", "TTG"}) settings.startCodons.insert(settingCodonCode(codon));
    for (const char* codon : {"TAA", "TAG", "TGA"}) settings.stopCodons.insert(settingCodonCode(codon));
    settings.inputFormat = autoFormat;
    // The combined model picks better starts than the window model alone on
    // every genome measured, so a run without a settings file uses it.
    settings.method = StartMethod::combined;
    // Many assemblies hold several genomes; an isolate is found to be one.
    settings.mode = GroupMode::automatic;
    settings.cautious = true;
    return settings;
}


std::optional<double> confidenceValue(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double p = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !(p >= 0.0 && p <= 1.0)) return std::nullopt;
    return p;
}

const char* methodKeyword(StartMethod method) { return method == StartMethod::combined ? "COMBINED" : "WINDOWS"; }

const char* modeKeyword(GroupMode mode) { return mode == GroupMode::automatic ? "auto" : "single"; }

}  // namespace quillet
