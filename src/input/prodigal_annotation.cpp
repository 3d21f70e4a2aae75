#include "input/prodigal_annotation.h"

#include <algorithm>

namespace quillet {

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Calls `take(line)` for each line, without its line end (LF or CR LF).
template <typename Take>
void forEachLine(const std::string& text, Take take) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::size_t stop = end;
        if (stop > at && text[stop - 1] == '\r') --stop;
        take(text.substr(at, stop - at));
        at = end + 1;
    }
}

std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlankChar(text[begin])) ++begin;
    while (end > begin && isBlankChar(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// A coordinate as Prodigal writes one: decimal digits, nothing else. Values
// past any record's length are held at a bound that is still out of range
// for every record, so that a huge number cannot overflow. -1: not a number.
constexpr long long coordinateBound = 1000000000000LL;

long long coordinate(const std::string& text) {
    if (text.empty()) return -1;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = std::min(coordinateBound, value * 10 + (c - '0'));
    }
    return value;
}

// The value of `tag` among "tag=value" pairs separated by ";", or empty.
std::string pairValue(const std::string& pairs, const std::string& tag) {
    std::size_t at = 0;
    while (at < pairs.size()) {
        std::size_t end = pairs.find(';', at);
        if (end == std::string::npos) end = pairs.size();
        if (pairs.compare(at, tag.size(), tag) == 0 && at + tag.size() < end && pairs[at + tag.size()] == '=')
            return pairs.substr(at + tag.size() + 1, end - at - tag.size() - 1);
        at = end + 1;
    }
    return {};
}

// Prodigal's partial flag "LR": 1 where the gene runs off the left or the
// right end of its sequence. The 5' end is the left one on "+".
bool partialFlagAtStart(const std::string& flag, bool forward) {
    return flag.size() == 2 && flag[forward ? 0 : 1] == '1';
}

void putNamedGene(GeneLineSink& out, std::vector<GeneOrigin>* origins, long long left, long long right,
                  bool forward, std::string id, bool partialStart) {
    putGene(out, left, right, " ", forward ? "+" : "-");
    if (origins == nullptr) return;
    GeneOrigin origin;
    origin.id = std::move(id);
    origin.partialStart = partialStart;
    origins->push_back(std::move(origin));
}

// ---- sco

// ">N_LEFT_RIGHT_STRAND": the fields are taken from the right, so that the
// gene number is whatever stands before them.
void putScoGene(const std::string& line, const std::string& seqnum, GeneLineSink& out,
                std::vector<GeneOrigin>* origins) {
    const std::string body = trimmed(line.substr(1));
    const std::size_t strandAt = body.rfind('_');
    const std::size_t rightAt = strandAt == std::string::npos || strandAt == 0 ? std::string::npos : body.rfind('_', strandAt - 1);
    const std::size_t leftAt = rightAt == std::string::npos || rightAt == 0 ? std::string::npos : body.rfind('_', rightAt - 1);
    long long left = 0, right = 0;
    bool forward = true;
    std::string number = body;
    if (leftAt != std::string::npos) {
        left = std::max(0LL, coordinate(body.substr(leftAt + 1, rightAt - leftAt - 1)));
        right = std::max(0LL, coordinate(body.substr(rightAt + 1, strandAt - rightAt - 1)));
        forward = body.substr(strandAt + 1) == "+";
        number = body.substr(0, leftAt);
    }
    putNamedGene(out, origins, left, right, forward, seqnum.empty() ? number : seqnum + "_" + number, false);
}

// ---- default output (gbk)

struct PendingCds {
    bool open = false;
    long long left = 0, right = 0;
    bool forward = true;
    bool markedPartialStart = false;  // "<" or ">" at the 5' end
    std::string id;
    std::string partialFlag;
};

// "LEFT..RIGHT" or "complement(LEFT..RIGHT)", each end with its optional
// partial mark ("<" before the left end, ">" before the right one).
PendingCds readLocation(const std::string& text) {
    PendingCds cds;
    cds.open = true;
    std::string location = trimmed(text);
    if (startsWith(location, "complement(") && !location.empty() && location.back() == ')') {
        cds.forward = false;
        location = location.substr(11, location.size() - 12);
    }
    const std::size_t dots = location.find("..");
    if (dots == std::string::npos) return cds;
    std::string lower = location.substr(0, dots), upper = location.substr(dots + 2);
    const bool partialLeft = !lower.empty() && lower[0] == '<';
    const bool partialRight = !upper.empty() && upper[0] == '>';
    const long long left = coordinate(lower.substr(partialLeft ? 1 : 0));
    const long long right = coordinate(upper.substr(partialRight ? 1 : 0));
    if (left < 0 || right < 0) return cds;
    cds.left = left;
    cds.right = right;
    cds.markedPartialStart = cds.forward ? partialLeft : partialRight;
    return cds;
}

// /note="ID=1_1;partial=00;start_type=ATG;...": the gene's name and partial flag.
void readNote(const std::string& qualifier, PendingCds& cds) {
    std::string value = qualifier.substr(7);
    if (!value.empty() && value.back() == '"') value.pop_back();
    cds.id = pairValue(value, "ID");
    cds.partialFlag = pairValue(value, "partial");
}

void flush(PendingCds& cds, GeneLineSink& out, std::vector<GeneOrigin>* origins) {
    if (!cds.open) return;
    putNamedGene(out, origins, cds.left, cds.right, cds.forward, cds.id,
                 cds.markedPartialStart || partialFlagAtStart(cds.partialFlag, cds.forward));
    cds = PendingCds();
}

}  // namespace

std::string prodigalRecordId(const std::string& line) {
    const char* const tag = "seqhdr=\"";
    const std::size_t found = line.find(tag);
    if (found == std::string::npos) return {};
    const std::size_t begin = found + 8;
    // The header may itself hold quotes; the value ends at the quote before
    // the next field (default output) or at the line's last quote (sco).
    std::size_t end = line.rfind("\";version=");
    if (end == std::string::npos || end < begin) end = line.rfind('"');
    if (end == std::string::npos || end < begin) end = line.size();
    std::size_t at = begin;
    while (at < end && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t stop = at;
    while (stop < end && !isBlankChar(line[stop])) ++stop;
    return line.substr(at, stop - at);
}

void convertProdigalSco(const std::string& annotation, GeneLineSink& out, std::vector<GeneOrigin>* origins) {
    std::string seqnum;
    forEachLine(annotation, [&](const std::string& line) {
        if (startsWith(line, "# Sequence Data:")) {
            seqnum = pairValue(trimmed(line.substr(16)), "seqnum");
            putHeading(out, '>' + prodigalRecordId(line));
        } else if (startsWith(line, ">")) {
            putScoGene(line, seqnum, out, origins);
        }
    });
}

void convertProdigalGbk(const std::string& annotation, GeneLineSink& out, std::vector<GeneOrigin>* origins) {
    PendingCds cds;
    forEachLine(annotation, [&](const std::string& line) {
        const std::string text = trimmed(line);
        if (startsWith(line, "DEFINITION")) {
            flush(cds, out, origins);
            putHeading(out, '>' + prodigalRecordId(line));
        } else if (startsWith(text, "CDS") && text.size() > 3 && isBlankChar(text[3])) {
            flush(cds, out, origins);
            cds = readLocation(text.substr(3));
        } else if (startsWith(text, "/note=\"") && cds.open) {
            readNote(text, cds);
        } else if (startsWith(text, "//")) {
            flush(cds, out, origins);
        }
    });
    flush(cds, out, origins);
}

bool looksLikeProdigalGbk(const std::string& firstLine) {
    return startsWith(firstLine, "DEFINITION") && firstLine.find("seqhdr=") != std::string::npos;
}

bool looksLikeProdigalSco(const std::string& firstLine) { return startsWith(firstLine, "# Sequence Data:"); }

}  // namespace quillet
