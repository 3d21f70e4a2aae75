#include "report/gene_sequences.h"

#include <algorithm>

namespace {

// Codons in the order of their codes: AAA, AAC, AAG, AAT, ACA, ... TTT.
const char* const standardCode = "KNKNTTTTRSRSIIMIQHQHPPPPRRRRLLLLEDEDAAAAGGGGVVVV*Y*YSSSS*CWCLFLF";
constexpr int tgaCodon = 56;

char baseLetter(char code) {
    switch (code) {
        case '0': return 'A';
        case '1': return 'C';
        case '2': return 'G';
        case '3': return 'T';
        default: return 'N';
    }
}

int baseDigit(char letter) {
    switch (letter) {
        case 'A': return 0;
        case 'C': return 1;
        case 'G': return 2;
        case 'T': return 3;
        default: return -1;
    }
}

}  // namespace

bool isTranslationTable(int table) { return table == 11 || table == 1 || table == 4 || table == 25; }

char aminoAcid(int codon, int table) {
    if (codon < 0 || codon > 63) return 'X';
    if (codon == tgaCodon && table == 4) return 'W';
    if (codon == tgaCodon && table == 25) return 'G';
    return standardCode[codon];
}

std::string codingSequence(const FileGene& gene, const SequenceRecord& record) {
    if (gene.left < 1 || gene.right > record.length || gene.left > gene.right) return {};
    const auto length = static_cast<std::size_t>(gene.right - gene.left + 1);
    const std::string& strand = strandOf(record, gene.forward != 0);
    // The gene's first base on its own strand string.
    const std::size_t first =
        static_cast<std::size_t>(gene.forward ? gene.left - 1 : record.length - gene.right);
    std::string bases(length, 'N');
    for (std::size_t i = 0; i < length; ++i) bases[i] = baseLetter(strand[first + i]);
    // Ambiguity letters were read as a base; here they show as what they are.
    const auto from = std::lower_bound(record.ambiguous.begin(), record.ambiguous.end(), gene.left - 1);
    for (auto at = from; at != record.ambiguous.end() && *at <= gene.right - 1; ++at) {
        const int offset = gene.forward ? *at - (gene.left - 1) : (gene.right - 1) - *at;
        bases[static_cast<std::size_t>(offset)] = 'N';
    }
    return bases;
}

std::string proteinSequence(const std::string& codingBases, int table) {
    std::string protein;
    const std::size_t codons = codingBases.size() / 3;
    protein.reserve(codons);
    for (std::size_t c = 0; c < codons; ++c) {
        const int d0 = baseDigit(codingBases[3 * c]), d1 = baseDigit(codingBases[3 * c + 1]),
                  d2 = baseDigit(codingBases[3 * c + 2]);
        protein += d0 < 0 || d1 < 0 || d2 < 0 ? 'X' : aminoAcid(16 * d0 + 4 * d1 + d2, table);
    }
    if (!protein.empty() && protein.back() == '*') protein.pop_back();
    if (!protein.empty()) protein[0] = 'M';
    return protein;
}

void appendFastaRecord(std::string& out, const std::string& header, const std::string& sequence) {
    out += '>';
    out += header;
    out += '\n';
    for (std::size_t at = 0; at < sequence.size(); at += 60) {
        out.append(sequence, at, 60);
        out += '\n';
    }
}
