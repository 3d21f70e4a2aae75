#include "report/gene_sequences.h"

#include <algorithm>
#include <array>

namespace quillet {

namespace {

// Codons in the order of their codes: AAA, AAC, AAG, AAT, ACA, ... TTT.
const char* const standardCode = "KNKNTTTTRSRSIIMIQHQHPPPPRRRRLLLLEDEDAAAAGGGGVVVV*Y*YSSSS*CWCLFLF";
constexpr int tgaCodon = 56;

// A letter's base digit, or 64 (past every codon code) for anything else.
constexpr std::array<unsigned char, 256> makeDigits() {
    std::array<unsigned char, 256> digits{};
    for (auto& digit : digits) digit = 64;
    digits['A'] = 0;
    digits['C'] = 1;
    digits['G'] = 2;
    digits['T'] = 3;
    return digits;
}
constexpr std::array<unsigned char, 256> baseDigits = makeDigits();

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
    static const std::array<char, 256> letters = [] {
        std::array<char, 256> table{};
        for (int code = 0; code < 256; ++code) table[static_cast<std::size_t>(code)] = baseLetter(static_cast<char>(code));
        return table;
    }();
    const char* const from = strand.data() + first;
    for (std::size_t i = 0; i < length; ++i) bases[i] = letters[static_cast<unsigned char>(from[i])];
    // Ambiguity letters were read as a base; here they show as what they are.
    const auto ambiguous = std::lower_bound(record.ambiguous.begin(), record.ambiguous.end(), gene.left - 1);
    for (auto at = ambiguous; at != record.ambiguous.end() && *at <= gene.right - 1; ++at) {
        const int offset = gene.forward ? *at - (gene.left - 1) : (gene.right - 1) - *at;
        bases[static_cast<std::size_t>(offset)] = 'N';
    }
    return bases;
}

std::string proteinSequence(const std::string& codingBases, int table, bool fromStartCodon) {
    // The table's 64 amino acids once, and X for a codon of any other letter.
    char acids[65];
    for (int codon = 0; codon < 64; ++codon) acids[codon] = aminoAcid(codon, table);
    acids[64] = 'X';
    const std::size_t codons = codingBases.size() / 3;
    std::string protein(codons, 'X');
    const auto* bases = reinterpret_cast<const unsigned char*>(codingBases.data());
    for (std::size_t c = 0; c < codons; ++c) {
        const unsigned d0 = baseDigits[bases[3 * c]], d1 = baseDigits[bases[3 * c + 1]], d2 = baseDigits[bases[3 * c + 2]];
        protein[c] = (d0 | d1 | d2) >= 64 ? acids[64] : acids[codonOfDigits(d0, d1, d2)];
    }
    if (!protein.empty() && protein.back() == '*') protein.pop_back();
    if (!protein.empty() && fromStartCodon) protein[0] = 'M';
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

}  // namespace quillet
