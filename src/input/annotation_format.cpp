/*
 * Guesses which annotation format a text is in from its first lines, and holds the keywords a
 * format may be named by. Detection cuts off a few lines, drops the blank ones and tries one mark
 * after another; the first that fits decides, and a text that fits none counts as a plain gene
 * list, KALIX. Nothing is reported as an error here, so a wrong guess only shows when the text is
 * converted.
 */
#include "input/annotation_format.h"

#include <cctype>
#include <vector>

#include "input/prodigal_annotation.h"

namespace quillet {


// Not among the keywords below, so isAnnotationFormat refuses it and a caller has to test for it
// separately.
const char* const autoFormat = "auto";

namespace {

const char* const formatKeywords[] = {"GENBANK", "REFSEQ", "GENEMARKS", "GLIMMER3", "KALIX", "GFF3", "GBFF", "SCO", "PRODIGAL"};

// The recognisable marks all sit in a file's header or first data line; a
// protein table puts its column header on the third line, so a handful of
// lines suffices and a large annotation is not split into lines whole.
constexpr std::size_t linesLookedAt = 12;

// Blank lines count towards `count`. A final line end adds no empty line, since `at` then equals
// the text's size and the loop stops.
std::vector<std::string> firstLines(const std::string& text, std::size_t count) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size() && lines.size() < count) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

bool isBlank(const std::string& line) {
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool isDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::vector<std::string> split(const std::string& line, bool onTabsOnly) {
    std::vector<std::string> fields;
    std::string field;
    bool inField = false;
    for (char c : line) {
        const bool separates = onTabsOnly ? c == '\t' : std::isspace(static_cast<unsigned char>(c)) != 0;
        if (separates) {
            // Tabs keep empty fields, so that columns hold their place: "a", two tabs, "b" gives
            // three fields. With white space a run of separators counts as one, and leading ones
            // give nothing.
            if (onTabsOnly || inField) fields.push_back(field);
            field.clear();
            inField = false;
        } else {
            field += c;
            inField = true;
        }
    }
    if (onTabsOnly || inField) fields.push_back(field);
    return fields;
}

// "orf00001  337  2799  +1  12.04": an id, two coordinates and a reading
// frame of +1..+3 or -1..-3.
bool isGlimmerOrfLine(const std::string& line) {
    const std::vector<std::string> words = split(line, false);
    if (words.size() < 4 || !isDigits(words[1]) || !isDigits(words[2])) return false;
    const std::string& frame = words[3];
    return frame.size() == 2 && (frame[0] == '+' || frame[0] == '-') && frame[1] >= '1' && frame[1] <= '3';
}

// seqid, source, type, start, end, score, strand, phase, attributes.
bool isGff3FeatureLine(const std::string& line) {
    const std::vector<std::string> fields = split(line, true);
    // The count must be exactly nine, and isDigits refuses an empty field or a sign.
    return fields.size() == 9 && isDigits(fields[3]) && isDigits(fields[4]);
}

}  // namespace

bool isAnnotationFormat(const std::string& keyword) {
    for (const char* known : formatKeywords)
        if (keyword == known) return true;
    return false;
}

std::string annotationFormatList() {
    std::string list;
    const std::size_t count = sizeof formatKeywords / sizeof formatKeywords[0];
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) list += i + 1 == count ? " or " : ", ";
        list += formatKeywords[i];
    }
    return list;
}

// The order matters: marks on the first filled line go before the looser searches through the
// later ones. A protein table comes back as GENBANK, never as REFSEQ; both keywords convert alike.
std::string detectAnnotationFormat(const std::string& text) {
    std::vector<std::string> lines = firstLines(text, linesLookedAt);
    std::vector<std::string> filled;
    for (std::string& line : lines)
        if (!isBlank(line)) filled.push_back(std::move(line));
    if (filled.empty()) return "KALIX";
    const std::string& first = filled[0];
    if (startsWith(first, "LOCUS")) return "GBFF";
    if (startsWith(first, "##gff-version")) return "GFF3";
    if (looksLikeProdigalSco(first)) return "SCO";
    if (looksLikeProdigalGbk(first)) return "PRODIGAL";
    if (first.find("GeneMark") != std::string::npos) return "GENEMARKS";
    // A Glimmer3 file with no prediction is its header line alone.
    if (startsWith(first, ">") && (filled.size() == 1 || isGlimmerOrfLine(filled[1]))) return "GLIMMER3";
    for (const std::string& line : filled)
        if (startsWith(line, "Location")) return "GENBANK";
    // Only the first line that is no "#" comment is tested; the break keeps later lines from
    // deciding.
    for (const std::string& line : filled) {
        if (startsWith(line, "#")) continue;
        if (isGff3FeatureLine(line)) return "GFF3";
        break;
    }
    return "KALIX";
}

}  // namespace quillet
