// Both strands of the genome and its base composition.
#pragma once

#include <array>
#include <string>

struct GenomeStrands {
    std::string reverseStrand;  // reverse complement, read 5' to 3'
    std::string forwardStrand;  // the encoded sequence as read
    int length = 0;             // bases of either strand
};

struct Genome {
    std::string reverseStrand;
    std::string forwardStrand;
    int length = 0;
    // Frequencies of A, C, G, T on the forward strand, over the positions
    // that hold one of the four bases; all 0 when there is none.
    std::array<double, 4> baseFrequencies{};
    // Whether a position may hold a non-base ("$"), so that windows need
    // checking; buildGenome clears it for a genome of bases only.
    bool hasNonBases = true;
};

// Complement of one base code; "$" stays "$".
char complementBase(char code);

// Takes the encoded sequence over (no copy of a multi-megabase string).
GenomeStrands buildStrands(std::string sequence);
Genome buildGenome(GenomeStrands strands);

// GC content in percent: 100 * (frequency of C + frequency of G).
double gcContent(const Genome& genome);

// The strand string a gene is read on.
inline const std::string& strandOf(const Genome& genome, bool forward) {
    return forward ? genome.forwardStrand : genome.reverseStrand;
}
