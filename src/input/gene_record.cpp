#include "input/gene_record.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_map>

#include "input/text_cursor.h"

namespace quillet {

GeneRecord toStrandPositions(const FileGene& gene, int recordLength) {
    GeneRecord record;
    record.record = gene.record;
    record.forward = gene.forward;
    record.posteriors = gene.posteriors;
    if (gene.forward) {
        record.start = gene.left - 1;
        record.stop = gene.right - 3;
    } else {
        record.start = recordLength - gene.right;
        record.stop = recordLength - gene.left - 2;
    }
    return record;
}

FileGene toFileCoordinates(const GeneRecord& gene, int recordLength) {
    FileGene file;
    file.record = gene.record;
    file.forward = gene.forward;
    file.posteriors = gene.posteriors;
    if (gene.forward) {
        file.left = gene.start + 1;
        file.right = gene.stop + 3;
    } else {
        file.left = recordLength - gene.stop - 2;
        file.right = recordLength - gene.start;
    }
    return file;
}

bool passesGeneFilter(long long left, long long right, int recordLength) {
    const long long distance = std::llabs(left - right);
    // A gene may end at its record's last base: a stop codon that closes a
    // contig (or a start codon that opens one) is part of a whole gene.
    return left > 0 && right > 0 && left <= recordLength && right <= recordLength &&
           recordLength * 0.5 > static_cast<double>(distance) && distance % 3 == 2;
}

namespace {

// The filter takes the two ends in either order, but a gene written with
// them swapped can put its stop codon partly past its record's end (a
// reverse gene whose left end is the record's last base, a forward one whose
// right end is base 1 or 2): such a gene lies outside like any other.
bool stopCodonInside(long long left, long long right, bool forward, int recordLength) {
    return forward ? right >= 3 : left + 2 <= recordLength;
}

// The record names of a gene list, resolved to record indices as they come.
class RecordNames {
public:
    RecordNames(const std::vector<RecordBounds>& records, NameRule rule) {
        for (std::size_t r = records.size(); r-- > 0;) index_[records[r].id] = static_cast<int>(r);
        // Without an id, or on a genome of one record under the rule, the
        // first record can take a name that none has.
        spareForUnknown_ = !records.empty() &&
                           (records[0].id.empty() || (rule.loneRecordTakesAnyName && records.size() == 1));
    }

    // The record of `name`, or -1 when the genome has none of that name.
    int find(const std::string& name) {
        const auto known = index_.find(name);
        if (known != index_.end()) return known->second;
        if (!spareForUnknown_) return -1;
        spareForUnknown_ = false;
        index_[name] = 0;
        return 0;
    }

private:
    std::unordered_map<std::string, int> index_;
    bool spareForUnknown_ = false;
};

// A ">NAME" line: the first word after ">" (blanks between them skipped).
bool nextRecordName(TextCursor& cursor, std::string& name) {
    const std::string& text = *cursor.text;
    std::size_t at = cursor.at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                                text[at] == '\v' || text[at] == '\f'))
        ++at;
    if (at >= text.size() || text[at] != '>') return false;
    cursor.at = at + 1;
    while (cursor.at < text.size() && (text[cursor.at] == ' ' || text[cursor.at] == '\t')) ++cursor.at;
    std::string line;
    nextLine(cursor, line);
    const std::size_t end = line.find_first_of(" \t\r\v\f");
    name = line.substr(0, end);
    return true;
}

}  // namespace

std::vector<GeneListLine> readGeneListLines(const std::string& content) {
    std::vector<GeneListLine> lines;
    TextCursor cursor{&content, 0};
    for (;;) {
        GeneListLine line;
        if (nextRecordName(cursor, line.record)) {
            line.heading = true;
            lines.push_back(std::move(line));
            continue;
        }
        int left = 0, right = 0;
        if (!nextInteger(cursor, left, line.inRange)) break;
        bool rightInRange = true;
        if (!nextInteger(cursor, right, rightInRange)) break;
        line.inRange = line.inRange && rightInRange;
        const std::string strand = nextWord(cursor);
        if (strand.empty()) break;
        skipRestOfLine(cursor);
        line.left = left;
        line.right = right;
        line.forward = strand == "+";
        lines.push_back(std::move(line));
    }
    return lines;
}

void putHeading(GeneLineSink& sink, const std::string& line) {
    if (sink.text != nullptr) {
        *sink.text += line;
        *sink.text += '\n';
    }
    if (sink.lines == nullptr) return;
    // Read as the text would be read, so that both give the same name.
    const std::string text = line + '\n';
    TextCursor cursor{&text, 0};
    GeneListLine heading;
    heading.heading = nextRecordName(cursor, heading.record);
    if (heading.heading) sink.lines->push_back(std::move(heading));
}

void putGene(GeneLineSink& sink, long long left, long long right, const char* separator, const std::string& strand) {
    if (sink.text != nullptr) {
        std::string& out = *sink.text;
        out += std::to_string(left);
        out += ' ';
        out += std::to_string(right);
        out += separator;
        out += strand;
        out += '\n';
    }
    if (sink.lines == nullptr) return;
    // A line without its strand token ends a gene list; the converters
    // write one only at the end of their input, where nothing follows.
    if (strand.empty()) return;
    GeneListLine gene;
    gene.inRange = left >= INT_MIN && left <= INT_MAX && right >= INT_MIN && right <= INT_MAX;
    gene.left = gene.inRange ? static_cast<int>(left) : 0;
    gene.right = gene.inRange ? static_cast<int>(right) : 0;
    gene.forward = strand == "+";
    sink.lines->push_back(gene);
}

bool keepsGene(long long left, long long right, bool forward, int recordLength, bool wholeRecordGenes) {
    const bool inOrder = wholeRecordGenes && left > 0 && left < right && right <= recordLength && (right - left) % 3 == 2;
    return (inOrder || passesGeneFilter(left, right, recordLength)) && stopCodonInside(left, right, forward, recordLength);
}

GeneListRead resolveGeneListLines(const std::vector<GeneListLine>& lines, const std::vector<RecordBounds>& records,
                              NameRule rule) {
    GeneListRead result;
    RecordNames names(records, rule);
    int current = records.empty() ? -1 : 0;
    for (const GeneListLine& line : lines) {
        if (line.heading) {
            current = names.find(line.record);
            if (current < 0 && result.unmatchedNames.size() < 3 &&
                std::find(result.unmatchedNames.begin(), result.unmatchedNames.end(), line.record) ==
                    result.unmatchedNames.end())
                result.unmatchedNames.push_back(line.record);
            continue;
        }
        const long long lineNumber = result.geneLines++;
        if (current < 0) {
            ++result.unmatched;
            continue;
        }
        // A coordinate too large for the record is outside every genome: the
        // gene is dropped like any other that lies outside, and reading goes on.
        const int length = records[static_cast<std::size_t>(current)].length;
        if (!line.inRange || !keepsGene(line.left, line.right, line.forward, length, rule.wholeRecordGenes)) {
            ++result.dropped;
            continue;
        }
        FileGene gene;
        gene.record = current;
        gene.left = line.left;
        gene.right = line.right;
        gene.forward = line.forward;
        result.genes.push_back(gene);
        result.lineNumbers.push_back(lineNumber);
    }
    return result;
}

GeneListRead parseGeneList(const std::string& content, const std::vector<RecordBounds>& records, NameRule rule) {
    return resolveGeneListLines(readGeneListLines(content), records, rule);
}

std::vector<FileGene> parseGeneList(const std::string& content, int genomeLength) {
    return parseGeneList(content, {RecordBounds{std::string(), genomeLength}}).genes;
}

}  // namespace quillet
