#include "report/corrected_gff3.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "common/gff3_escape.h"

namespace quillet {

namespace {

// Columns 4 and 5 as indices into the pairs below.
constexpr int leftEnd = 0;
constexpr int rightEnd = 1;

struct FeatureLine {
    std::size_t begin = 0;  // first byte of the line
    std::size_t end = 0;    // its line end (or the end of the text)
    std::size_t columnBegin[2] = {0, 0};  // columns 4 and 5
    std::size_t columnEnd[2] = {0, 0};
    std::size_t attributesBegin = 0;  // column 9; both at `end` when the line has eight columns
    std::size_t attributesEnd = 0;
    bool hasAttributes = false;
    bool cds = false;
    char strand = '.';
    bool parsed[2] = {false, false};
    long long written[2] = {0, 0};  // the coordinates as the input gives them
    long long now[2] = {0, 0};      // the coordinates the copy gives
    bool moved = false;
    bool annotated = false;  // not moved, but given further attributes
    long long annotatedStart = 0;
    std::string extra;       // further attributes, after the move's own
    std::string id;  // unescaped
    std::vector<std::string> parents;  // unescaped, each once
};

// GFF3 coordinates are 1-based runs of decimal digits; anything else (".",
// signs, "<12") is no coordinate the copy could recompute.
bool parseCoordinate(const std::string& text, std::size_t begin, std::size_t end, long long& value) {
    // 18 digits stay below the largest long long.
    if (end <= begin || end - begin > 18) return false;
    long long number = 0;
    for (std::size_t at = begin; at < end; ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < 1) return false;
    value = number;
    return true;
}

// The first `c` in [at, end), or `end`: searches never run past the line
// into the rest of the file.
std::size_t findIn(const std::string& text, char c, std::size_t at, std::size_t end) {
    if (at >= end) return end;
    const void* found = std::memchr(text.data() + at, c, end - at);
    return found == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

bool sameText(const std::string& text, std::size_t begin, std::size_t end, const char* word) {
    const std::size_t length = std::strlen(word);
    return end - begin == length && text.compare(begin, length, word) == 0;
}

// The tag of one "tag=value" piece of column 9, as [begin, end); some
// writers put a blank after each ";", which is no part of the tag.
void tagOf(const std::string& text, std::size_t begin, std::size_t end, std::size_t& tagBegin,
           std::size_t& tagEnd) {
    while (begin < end && text[begin] == ' ') ++begin;
    tagBegin = begin;
    tagEnd = begin;
    while (tagEnd < end && text[tagEnd] != '=') ++tagEnd;
}

void readIdentity(const std::string& text, FeatureLine& line) {
    std::size_t at = line.attributesBegin;
    while (at <= line.attributesEnd) {
        const std::size_t end = findIn(text, ';', at, line.attributesEnd);
        std::size_t tagBegin, tagEnd;
        tagOf(text, at, end, tagBegin, tagEnd);
        if (tagEnd < end) {
            if (sameText(text, tagBegin, tagEnd, "ID")) {
                line.id = unescapeGff3(text.substr(tagEnd + 1, end - tagEnd - 1));
            } else if (sameText(text, tagBegin, tagEnd, "Parent")) {
                // Split before unescaping: an escaped "," belongs to the id.
                std::size_t item = tagEnd + 1;
                while (item <= end) {
                    const std::size_t comma = findIn(text, ',', item, end);
                    if (comma > item) {
                        std::string parent = unescapeGff3(text.substr(item, comma - item));
                        if (std::find(line.parents.begin(), line.parents.end(), parent) == line.parents.end())
                            line.parents.push_back(std::move(parent));
                    }
                    item = comma + 1;
                }
            }
        }
        at = end + 1;
    }
}

// A feature line has at least eight tab-separated columns; its fields are
// kept as offsets so that the copy can take everything else verbatim.
bool readFeatureLine(const std::string& text, std::size_t begin, std::size_t end, FeatureLine& line) {
    std::size_t tabs[9];
    int count = 0;
    for (std::size_t at = begin; count < 9;) {
        const std::size_t tab = findIn(text, '\t', at, end);
        if (tab == end) break;
        tabs[count++] = tab;
        at = tab + 1;
    }
    if (count < 7) return false;
    line.begin = begin;
    line.end = end;
    line.cds = sameText(text, tabs[1] + 1, tabs[2], "CDS");
    line.columnBegin[leftEnd] = tabs[2] + 1;
    line.columnEnd[leftEnd] = tabs[3];
    line.columnBegin[rightEnd] = tabs[3] + 1;
    line.columnEnd[rightEnd] = tabs[4];
    line.strand = tabs[6] - tabs[5] == 2 ? text[tabs[5] + 1] : '.';
    for (int side : {leftEnd, rightEnd}) {
        line.parsed[side] = parseCoordinate(text, line.columnBegin[side], line.columnEnd[side], line.written[side]);
        line.now[side] = line.written[side];
    }
    line.hasAttributes = count >= 8;
    line.attributesBegin = line.hasAttributes ? tabs[7] + 1 : end;
    line.attributesEnd = count >= 9 ? tabs[8] : end;
    readIdentity(text, line);
    return true;
}

// Lines end with LF, CR LF or a lone CR, as the run reads them; features end
// at "##FASTA" or at a ">" line, and what follows is never looked at.
std::vector<FeatureLine> readFeatureLines(const std::string& text) {
    std::vector<FeatureLine> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        if (end > at) {
            if (text[at] == '>' || text.compare(at, 7, "##FASTA") == 0) break;
            FeatureLine line;
            if (text[at] != '#' && readFeatureLine(text, at, end, line)) lines.push_back(std::move(line));
        }
        at = end + 1;
    }
    return lines;
}

bool applyMove(std::vector<FeatureLine>& lines, const Gff3StartMove& move) {
    const auto found = std::lower_bound(lines.begin(), lines.end(), move.lineStart,
                                        [](const FeatureLine& line, std::size_t at) { return line.begin < at; });
    if (found == lines.end() || found->begin != move.lineStart) return false;
    FeatureLine& line = *found;
    if (!line.cds || line.moved || !line.parsed[leftEnd] || !line.parsed[rightEnd]) return false;
    if (line.strand != '+' && line.strand != '-') return false;
    const int side = line.strand == '+' ? leftEnd : rightEnd;
    if (move.annotatedStart != line.written[side]) return false;
    if (move.newStart == move.annotatedStart) {
        if (move.attributes.empty() || line.annotated) return false;
        line.annotated = true;
        line.extra = move.attributes;
        return true;
    }
    if (line.annotated) return false;
    if (side == leftEnd ? move.newStart < 1 || move.newStart > line.written[rightEnd]
                        : move.newStart < line.written[leftEnd])
        return false;
    line.now[side] = move.newStart;
    line.moved = true;
    line.annotatedStart = move.annotatedStart;
    line.extra = move.attributes;
    return true;
}

// Upstream on a column: smaller for column 4, larger for column 5.
bool beyond(int side, long long a, long long b) { return side == leftEnd ? a < b : a > b; }

struct Hierarchy {
    std::unordered_map<std::string, std::vector<std::size_t>> linesOf;     // ID -> its lines
    std::unordered_map<std::string, std::vector<std::size_t>> childrenOf;  // ID -> lines naming it as Parent
};

Hierarchy hierarchyOf(const std::vector<FeatureLine>& lines) {
    Hierarchy hierarchy;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].id.empty()) hierarchy.linesOf[lines[i].id].push_back(i);
        for (const std::string& parent : lines[i].parents) hierarchy.childrenOf[parent].push_back(i);
    }
    return hierarchy;
}

template <typename Visit>
void forEachParentLine(const std::vector<FeatureLine>& lines, const Hierarchy& hierarchy, std::size_t self,
                       Visit visit) {
    for (const std::string& parent : lines[self].parents) {
        const auto found = hierarchy.linesOf.find(parent);
        if (found == hierarchy.linesOf.end()) continue;
        for (std::size_t index : found->second)
            if (index != self) visit(index);
    }
}

// One column of a parent line after its children have settled. Only the
// children whose old end lay inside this line count: the other lines of a
// multi-line parent cover the rest.
void settleParentColumn(std::vector<FeatureLine>& lines, const Hierarchy& hierarchy, std::size_t index, int side) {
    FeatureLine& parent = lines[index];
    if (!parent.parsed[leftEnd] || !parent.parsed[rightEnd] || parent.id.empty()) return;
    const auto children = hierarchy.childrenOf.find(parent.id);
    if (children == hierarchy.childrenOf.end()) return;
    const long long end = parent.written[side];
    bool changed = false, heldTheEnd = false, first = true;
    long long farthestMoved = end, nearestReach = end;
    for (std::size_t child : children->second) {
        const FeatureLine& line = lines[child];
        if (child == index || !line.parsed[side]) continue;
        const long long old = line.written[side];
        if (old < parent.written[leftEnd] || old > parent.written[rightEnd]) continue;
        if (first || beyond(side, line.now[side], nearestReach)) nearestReach = line.now[side];
        first = false;
        if (line.now[side] == old) continue;
        changed = true;
        heldTheEnd = heldTheEnd || old == end;
        if (beyond(side, line.now[side], farthestMoved)) farthestMoved = line.now[side];
    }
    if (!changed) return;
    long long settled = end;
    // Children counted lie inside the line, so the nearest reach is never
    // beyond its end: a parent only shrinks to what its children still hold.
    if (farthestMoved != end)
        settled = farthestMoved;  // a parent must still cover its child
    else if (heldTheEnd)
        settled = nearestReach;
    const long long other = parent.now[1 - side];
    if (beyond(side, other, settled) || settled < 1) return;
    parent.now[side] = settled;
}

// Parents settle after all their moved children, in the order a
// topological walk gives: a gene waits for every mRNA of it that moved.
// Lines on a Parent cycle never come free and keep their ends.
void moveParents(std::vector<FeatureLine>& lines) {
    const bool anyParent =
        std::any_of(lines.begin(), lines.end(), [](const FeatureLine& line) { return !line.parents.empty(); });
    if (!anyParent) return;
    const Hierarchy hierarchy = hierarchyOf(lines);
    std::vector<int> waiting(lines.size(), 0);
    std::vector<char> reached(lines.size(), 0);
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].moved) reached[i] = 1, stack.push_back(i);
    std::vector<std::size_t> affected = stack;
    while (!stack.empty()) {
        const std::size_t child = stack.back();
        stack.pop_back();
        forEachParentLine(lines, hierarchy, child, [&](std::size_t parent) {
            ++waiting[parent];
            if (!reached[parent]) reached[parent] = 1, stack.push_back(parent), affected.push_back(parent);
        });
    }
    for (std::size_t i : affected)
        if (waiting[i] == 0) stack.push_back(i);
    while (!stack.empty()) {
        const std::size_t index = stack.back();
        stack.pop_back();
        if (!lines[index].moved) {
            settleParentColumn(lines, hierarchy, index, leftEnd);
            settleParentColumn(lines, hierarchy, index, rightEnd);
        }
        forEachParentLine(lines, hierarchy, index, [&](std::size_t parent) {
            if (--waiting[parent] == 0) stack.push_back(parent);
        });
    }
}

// What a run adds: a copy read again gets its values anew, never twice.
bool isRunAttribute(const std::string& text, std::size_t tagBegin, std::size_t tagEnd, bool cautious) {
    for (const char* tag : {"annotated_start", "start_moved", "start_confidence", "alternative_start",
                            "alternative_confidence"})
        if (sameText(text, tagBegin, tagEnd, tag)) return true;
    if (cautious)
        for (const char* tag : {"suggested_start", "suggested_confidence", "start_model", "edge", "unscored"})
            if (sameText(text, tagBegin, tagEnd, tag)) return true;
    return false;
}

// Prodigal's words on the start it chose (its codon, motif and spacer, and
// the scores they sum to): stale once the start moved.
bool describesTheStart(const std::string& text, std::size_t tagBegin, std::size_t tagEnd) {
    for (const char* tag : {"start_type", "rbs_motif", "rbs_spacer", "gc_cont", "conf", "score", "cscore", "sscore",
                            "rscore", "uscore", "tscore"})
        if (sameText(text, tagBegin, tagEnd, tag)) return true;
    return false;
}

void appendMovedAttributes(std::string& out, const std::string& text, const FeatureLine& line, bool cautious) {
    const std::size_t mark = out.size();
    const std::size_t begin = line.attributesBegin, end = line.attributesEnd;
    // A copy given back to the run keeps the start of the first annotation
    // as the one it was moved from.
    long long annotatedStart = line.annotatedStart;
    if (!sameText(text, begin, end, ".")) {
        bool firstPiece = true;
        for (std::size_t at = begin; at <= end;) {
            const std::size_t stop = findIn(text, ';', at, end);
            std::size_t tagBegin, tagEnd;
            tagOf(text, at, stop, tagBegin, tagEnd);
            bool keep = !isRunAttribute(text, tagBegin, tagEnd, cautious);
            if (cautious && sameText(text, tagBegin, tagEnd, "annotated_start")) {
                long long earlier = 0;
                const std::size_t value = findIn(text, '=', tagEnd, stop) + 1;
                if (value < stop && parseCoordinate(text, value, stop, earlier) && line.moved) annotatedStart = earlier;
                keep = !line.moved;
            }
            if (cautious && sameText(text, tagBegin, tagEnd, "start_moved")) keep = !line.moved;
            if (cautious && line.moved && describesTheStart(text, tagBegin, tagEnd)) keep = false;
            if (keep) {
                if (!firstPiece) out += ';';
                out.append(text, at, stop - at);
                firstPiece = false;
            }
            at = stop + 1;
        }
    }
    if (line.moved) {
        if (out.size() > mark && out.back() != ';') out += ';';
        out += "annotated_start=";
        out += std::to_string(annotatedStart);
        const int side = line.strand == '+' ? leftEnd : rightEnd;
        out += line.now[side] == annotatedStart ? ";start_moved=false" : ";start_moved=true";
    }
    if (!line.extra.empty()) {
        if (out.size() > mark && out.back() != ';') out += ';';
        out += line.extra;
    }
}

void appendLine(std::string& out, const std::string& text, const FeatureLine& line, bool cautious) {
    std::size_t at = line.begin;
    for (int side : {leftEnd, rightEnd}) {
        if (line.now[side] == line.written[side]) continue;
        out.append(text, at, line.columnBegin[side] - at);
        out += std::to_string(line.now[side]);
        at = line.columnEnd[side];
    }
    if (!line.moved && !line.annotated) {
        out.append(text, at, line.end - at);
        return;
    }
    out.append(text, at, line.attributesBegin - at);
    if (!line.hasAttributes) out += '\t';
    appendMovedAttributes(out, text, line, cautious);
    out.append(text, line.attributesEnd, line.end - line.attributesEnd);
}

}  // namespace

void writeCorrectedGff3(const std::string& text, const std::vector<Gff3StartMove>& moves, TextSink& sink,
                        bool cautious) {
    std::vector<FeatureLine> lines;
    bool anyMove = false;
    if (!moves.empty()) {
        lines = readFeatureLines(text);
        for (const Gff3StartMove& move : moves) anyMove = applyMove(lines, move) || anyMove;
    }
    if (!anyMove) {
        put(sink, text);
        return;
    }
    moveParents(lines);
    std::size_t at = 0;
    std::string edited;
    for (const FeatureLine& line : lines) {
        if (!line.moved && !line.annotated && line.now[leftEnd] == line.written[leftEnd] &&
            line.now[rightEnd] == line.written[rightEnd])
            continue;
        put(sink, text.data() + at, line.begin - at);
        edited.clear();
        appendLine(edited, text, line, cautious);
        put(sink, edited);
        at = line.end;
    }
    // Everything after the last changed line, the sequence section with it,
    // in one piece.
    put(sink, text.data() + at, text.size() - at);
}

std::string correctedGff3(const std::string& text, const std::vector<Gff3StartMove>& moves, bool cautious) {
    std::string out;
    out.reserve(text.size() + 48 * moves.size());
    TextSink sink{&out, nullptr};
    writeCorrectedGff3(text, moves, sink, cautious);
    return out;
}

}  // namespace quillet
