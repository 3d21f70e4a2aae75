#include "report/corrected_genbank.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace quillet {

namespace {

constexpr std::size_t qualifierIndent = 21;
// tbl2asn and NCBI fill qualifier lines up to column 79.
constexpr std::size_t usualWidth = 79;

// One replacement of the bytes [begin, end) of the input; begin == end adds.
struct Edit {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

std::string lineEndOf(const std::string& text) {
    const std::size_t lf = text.find('\n');
    return lf != std::string::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

// The widest line of the file's /translation qualifiers, last lines left
// out: those stop where the protein does, not where the writer wraps.
std::size_t translationWidth(const std::string& text, const GbffFile& file) {
    std::size_t width = 0;
    for (const GbffFeature& feature : file.features) {
        if (feature.translationBegin == std::string::npos) continue;
        std::size_t at = feature.translationBegin;
        for (;;) {
            std::size_t lf = text.find('\n', at);
            if (lf == std::string::npos || lf + 1 >= feature.translationEnd) break;
            const std::size_t end = lf > at && text[lf - 1] == '\r' ? lf - 1 : lf;
            width = std::max(width, end - at);
            at = lf + 1;
        }
    }
    // A width that leaves no room after the indent cannot be the file's own.
    return width > qualifierIndent ? width : usualWidth;
}

std::string locationText(long long left, long long right, bool forward, bool partialLeft, bool partialRight) {
    std::string inner = (partialLeft ? "<" : "") + std::to_string(left) + ".." + (partialRight ? ">" : "") +
                        std::to_string(right);
    return forward ? inner : "complement(" + inner + ")";
}

// The protein as tbl2asn writes it: the qualifier and its quoted value are
// one run of characters cut into lines of equal width, so the closing quote
// may stand on a line of its own.
std::string translationLines(const std::string& protein, std::size_t width, const std::string& lineEnd,
                             bool endsWithLineEnd) {
    const std::string run = "/translation=\"" + protein + "\"";
    const std::size_t perLine = width - qualifierIndent;
    std::string out;
    for (std::size_t at = 0; at < run.size(); at += perLine) {
        if (at > 0) out += lineEnd;
        out.append(qualifierIndent, ' ');
        out.append(run, at, perLine);
    }
    if (endsWithLineEnd) out += lineEnd;
    return out;
}

long long fivePrimeEnd(const GbffFeature& feature) { return feature.forward ? feature.left : feature.right; }
long long threePrimeEnd(const GbffFeature& feature) { return feature.forward ? feature.right : feature.left; }

// A qualifier line of words: broken at blanks so that no line passes 79
// columns where a word allows, the later lines at the qualifier indent.
std::string qualifierLines(const std::string& qualifier, const std::string& lineEnd) {
    constexpr std::size_t width = 79;
    std::string out(qualifierIndent, ' ');
    std::size_t column = qualifierIndent;
    std::size_t at = 0;
    while (at < qualifier.size()) {
        std::size_t end = qualifier.find(' ', at);
        if (end == std::string::npos) end = qualifier.size();
        const std::size_t word = end - at;
        if (column > qualifierIndent && column + 1 + word > width) {
            out += lineEnd;
            out.append(qualifierIndent, ' ');
            column = qualifierIndent;
        } else if (column > qualifierIndent) {
            out += ' ';
            ++column;
        }
        out.append(qualifier, at, word);
        column += word;
        at = end + 1;
    }
    return out + lineEnd;
}

bool validMove(const GbffStartMove& move, const GbffFile& file) {
    if (move.feature >= file.features.size()) return false;
    const GbffFeature& cds = file.features[move.feature];
    if (cds.key != "CDS" || !cds.simple || cds.record >= file.records.size()) return false;
    const long long length = featureBound(file.records[cds.record]);
    if (move.newLeft < 1 || move.newLeft > move.newRight || move.newRight > length) return false;
    return cds.forward ? move.newRight == cds.right : move.newLeft == cds.left;
}

}  // namespace

void writeCorrectedGenbankFlat(const std::string& text, const GbffFile& file, const std::vector<GbffStartMove>& moves,
                               TextSink& sink) {
    if (moves.empty()) {
        put(sink, text);
        return;
    }
    const std::string lineEnd = lineEndOf(text);
    const std::size_t width = translationWidth(text, file);

    // Genes by record, strand and 5' end: a moved CDS finds its gene at once.
    std::multimap<std::tuple<std::size_t, bool, long long>, std::size_t> genes;
    for (std::size_t i = 0; i < file.features.size(); ++i) {
        const GbffFeature& gene = file.features[i];
        if (gene.key == "gene" && gene.simple) genes.emplace(std::make_tuple(gene.record, gene.forward, fivePrimeEnd(gene)), i);
    }

    std::vector<Edit> edits;
    std::vector<bool> moved(file.features.size(), false);
    for (const GbffStartMove& move : moves) {
        if (!validMove(move, file) || moved[move.feature]) continue;
        const GbffFeature& cds = file.features[move.feature];
        const bool kept = move.newLeft == cds.left && move.newRight == cds.right;
        if (kept && move.translation.empty() && move.noteDetail.empty()) continue;
        moved[move.feature] = true;
        if (kept) {
            if (!move.translation.empty() && cds.translationBegin != std::string::npos)
                edits.push_back({cds.translationBegin, cds.translationEnd,
                                 translationLines(move.translation, width, lineEnd,
                                                  text[cds.translationEnd - 1] == '\n')});
            if (move.noteDetail.empty()) continue;
            std::string note = cds.featureEnd > 0 && text[cds.featureEnd - 1] == '\n' ? "" : lineEnd;
            note += qualifierLines("/note=\"start kept by Quillet; " + move.noteDetail + "\"", lineEnd);
            edits.push_back({cds.featureEnd, cds.featureEnd, note});
            continue;
        }
        // The 3' end keeps its partial mark; the 5' end is a start codon now.
        edits.push_back({cds.locationBegin, cds.locationEnd,
                         locationText(move.newLeft, move.newRight, cds.forward, cds.partialLeft && !cds.forward,
                                      cds.partialRight && cds.forward)});
        const long long stop = threePrimeEnd(cds);
        const auto range = genes.equal_range(std::make_tuple(cds.record, cds.forward, fivePrimeEnd(cds)));
        for (auto it = range.first; it != range.second; ++it) {
            const GbffFeature& gene = file.features[it->second];
            if (stop < gene.left || stop > gene.right || moved[it->second]) continue;
            moved[it->second] = true;
            const long long left = cds.forward ? move.newLeft : gene.left;
            const long long right = cds.forward ? gene.right : move.newRight;
            edits.push_back({gene.locationBegin, gene.locationEnd,
                             locationText(left, right, gene.forward, gene.partialLeft && !gene.forward,
                                          gene.partialRight && gene.forward)});
        }
        // Only a 5' partial CDS starts its reading frame past its first
        // base; a moved start is a start codon, read from its first base.
        if (cds.codonStartBegin != std::string::npos && cds.codonStart != 1)
            edits.push_back({cds.codonStartBegin, cds.codonStartEnd, "1"});
        if (cds.translationBegin != std::string::npos) {
            const bool endsWithLineEnd = text[cds.translationEnd - 1] == '\n';
            edits.push_back({cds.translationBegin, cds.translationEnd,
                             translationLines(move.translation, width, lineEnd, endsWithLineEnd)});
        }
        std::string note = cds.featureEnd > 0 && text[cds.featureEnd - 1] == '\n' ? "" : lineEnd;
        note += qualifierLines("/note=\"start moved by Quillet; annotated start " + std::to_string(move.annotatedStart) +
                                   (move.noteDetail.empty() ? "" : "; " + move.noteDetail) + "\"",
                               lineEnd);
        edits.push_back({cds.featureEnd, cds.featureEnd, note});
    }

    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::size_t copied = 0;
    for (const Edit& edit : edits) {
        // Ranges of distinct features never overlap; this only guards
        // against a file that was not the one parsed.
        if (edit.begin < copied || edit.end > text.size()) continue;
        put(sink, text.data() + copied, edit.begin - copied);
        put(sink, edit.text);
        copied = edit.end;
    }
    put(sink, text.data() + copied, text.size() - copied);
}

std::string correctedGenbankFlat(const std::string& text, const GbffFile& file,
                                 const std::vector<GbffStartMove>& moves) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    TextSink sink{&out, nullptr};
    writeCorrectedGenbankFlat(text, file, moves, sink);
    return out;
}

}  // namespace quillet
