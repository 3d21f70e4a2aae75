#include "input/gff3_annotation.h"

#include <climits>
#include <iterator>
#include <map>
#include <vector>

#include "common/gff3_escape.h"
#include "common/parallel.h"

namespace quillet {

namespace {

struct CdsLine {
    int left = 0;
    int right = 0;
    char strand = '+';
    std::string id;
    std::string seqId;
    std::size_t lineStart = 0;  // byte offset of the line in the annotation
    bool partialStart = false;
    int earlierStart = 0;
};

// GFF3 columns are separated by single tabs; an empty column stays a column.
std::vector<std::string> splitColumns(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        columns.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) return columns;
        at = tab + 1;
    }
}

// Feature coordinates are 1-based: only a run of decimal digits from 1 up to
// the largest int is one; signs, blanks, "." and "<12" (partial marks) are not.
bool parseCoordinate(const std::string& text, int& value) {
    // INT_MAX has 10 digits; longer runs cannot fit and need not be summed.
    if (text.empty() || text.size() > 10) return false;
    long long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > INT_MAX) return false;
    value = static_cast<int>(number);
    return true;
}

// The raw value of `tag` among "tag=value" pairs separated by ";", or empty.
std::string attributeValue(const std::string& attributes, const std::string& tag) {
    std::size_t at = 0;
    while (at <= attributes.size()) {
        std::size_t end = attributes.find(';', at);
        if (end == std::string::npos) end = attributes.size();
        std::size_t begin = at;
        // Some writers put a blank after each ";".
        while (begin < end && attributes[begin] == ' ') ++begin;
        const std::size_t equals = attributes.find('=', begin);
        if (equals < end && attributes.compare(begin, equals - begin, tag) == 0)
            return attributes.substr(equals + 1, end - equals - 1);
        at = end + 1;
    }
    return {};
}

// NCBI marks pseudo genes with pseudo=true: their CDS may hold frame shifts
// or inner stops, so no start of theirs can be trusted or learned from.
bool isPseudo(const std::string& attributes) {
    const std::string value = attributeValue(attributes, "pseudo");
    return !value.empty() && value != "false";
}

// Whether the annotation marks the 5' end cut off at a contig's edge:
// Prodigal writes partial=LR (1 where the gene runs off the left or right
// end), GFF3 start_range/end_range give a fuzzy start or end coordinate.
bool isPartialStart(const std::string& attributes, char strand) {
    const std::string partial = attributeValue(attributes, "partial");
    if (partial.size() == 2 && partial[strand == '+' ? 0 : 1] == '1') return true;
    return !attributeValue(attributes, strand == '+' ? "start_range" : "end_range").empty();
}

// Lines end with LF, CR LF or a lone CR; the empty lines between a CR and
// an LF are passed over with the other blank lines. Calls `take(line,
// offset)` for each until it returns false.
// Lines that begin in [from, to), which ends after a line end or at the end
// of the text, so that no line is cut.
template <typename Take>
void forEachLine(const std::string& text, std::size_t from, std::size_t to, Take take) {
    std::size_t at = from;
    while (at < to) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos || end > to) end = to;
        if (end > at && !take(text.substr(at, end - at), at)) return;
        at = end + 1;
    }
}

// The record name of column 1 as a gene list names it: a seqid holds no
// blank once unescaped, or it could match no FASTA id (whose first word ends
// at a blank); such a seqid keeps its escapes and matches none.
std::string recordName(const std::string& column) {
    const std::string seqId = unescapeGff3(column);
    return seqId.find_first_of(" \t\r\n\v\f") == std::string::npos && !seqId.empty() ? seqId : column;
}

// GFF3 ends its features at "##FASTA"; a ">" line can only start sequence,
// since no seqid may begin with an unescaped ">".
bool endsAnnotation(const std::string& line) {
    return line.compare(0, 7, "##FASTA") == 0 || line[0] == '>';
}

// What one stretch of whole lines of the features holds.
struct Gff3Stretch {
    std::vector<CdsLine> kept;
    std::vector<std::string> ids;  // of every CDS line, to be counted
    std::string firstSeqId;        // of its first feature line
    bool anyFeature = false;
    bool ended = false;  // the features end inside it
};

void readStretch(const std::string& annotation, std::size_t from, std::size_t to, Gff3Stretch& out) {
    forEachLine(annotation, from, to, [&](const std::string& line, std::size_t offset) {
        if (endsAnnotation(line)) {
            out.ended = true;
            return false;
        }
        if (line[0] == '#') return true;
        const std::vector<std::string> columns = splitColumns(line);
        if (columns.size() < 8) return true;
        const std::string seqId = recordName(columns[0]);
        if (!out.anyFeature) out.firstSeqId = seqId, out.anyFeature = true;
        if (columns[2] != "CDS") return true;
        const std::string attributes = columns.size() > 8 ? columns[8] : std::string();
        CdsLine cds;
        cds.id = attributeValue(attributes, "ID");
        if (!cds.id.empty()) out.ids.push_back(cds.id);
        if (isPseudo(attributes)) return true;
        if (!parseCoordinate(columns[3], cds.left) || !parseCoordinate(columns[4], cds.right)) return true;
        if (cds.left > cds.right || (columns[6] != "+" && columns[6] != "-")) return true;
        cds.strand = columns[6][0];
        cds.seqId = seqId;
        cds.lineStart = offset;
        cds.partialStart = isPartialStart(attributes, cds.strand);
        // A copy that a run wrote, given back: the start it moved from.
        int earlier = 0;
        if (attributeValue(attributes, "start_moved") == "true" &&
            parseCoordinate(attributeValue(attributes, "annotated_start"), earlier))
            cds.earlierStart = earlier;
        out.kept.push_back(std::move(cds));
        return true;
    });
}

// Stretches of a large annotation are read side by side: about this many
// bytes each, and at least this large a text before it is cut at all.
constexpr std::size_t stretchBytes = 1 << 18;

}  // namespace

// Two passes: the pieces of a join may lie anywhere in the file, so every
// CDS ID is counted before any line is kept.
void convertGff3(const std::string& annotation, GeneLineSink& out, std::vector<GeneOrigin>* origins,
                 const Workers& workers) {
    // Each stretch ends after a line end, so that every line is read whole
    // by one of them; they are joined in the file's order.
    std::vector<std::size_t> cuts{0};
    if (workers.count > 1)
        while (annotation.size() - cuts.back() > stretchBytes) {
            const std::size_t lineEnd = annotation.find('\n', cuts.back() + stretchBytes);
            if (lineEnd == std::string::npos) break;
            cuts.push_back(lineEnd + 1);
        }
    cuts.push_back(annotation.size());
    std::vector<Gff3Stretch> stretches(cuts.size() - 1);
    forEachPiece(workers, stretches.size(), 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t i = begin; i < end; ++i) readStretch(annotation, cuts[i], cuts[i + 1], stretches[i]);
    });
    std::vector<CdsLine> kept;
    std::map<std::string, int> idCount;
    std::string firstSeqId;
    bool anyFeature = false;
    for (Gff3Stretch& stretch : stretches) {
        if (!anyFeature && stretch.anyFeature) firstSeqId = stretch.firstSeqId, anyFeature = true;
        for (const std::string& id : stretch.ids) ++idCount[id];
        if (kept.empty())
            kept = std::move(stretch.kept);
        else
            kept.insert(kept.end(), std::make_move_iterator(stretch.kept.begin()),
                        std::make_move_iterator(stretch.kept.end()));
        // Nothing after the features' end is read.
        if (stretch.ended) break;
    }
    // The first feature line names the sequence a genome without an id
    // takes, even when none of its features is a CDS.
    const std::string* named = nullptr;
    if (anyFeature) {
        putHeading(out, '>' + firstSeqId);
        named = &firstSeqId;
    }
    for (const CdsLine& cds : kept) {
        if (!cds.id.empty() && idCount[cds.id] > 1) continue;
        if (named == nullptr || *named != cds.seqId) {
            putHeading(out, '>' + cds.seqId);
            named = &cds.seqId;
        }
        putGene(out, cds.left, cds.right, " ", std::string(1, cds.strand));
        if (origins != nullptr)
            origins->push_back({unescapeGff3(cds.id), cds.lineStart, cds.partialStart, cds.earlierStart});
    }
}

std::string convertGff3Text(const std::string& annotation, std::vector<GeneOrigin>* origins) {
    std::string text;
    GeneLineSink sink;
    sink.text = &text;
    convertGff3(annotation, sink, origins);
    return text;
}

}  // namespace quillet
