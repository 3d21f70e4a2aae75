#include "input/genome.h"

#include <algorithm>

char complementBase(char code) {
    switch (code) {
        case '0': return '3';
        case '1': return '2';
        case '2': return '1';
        case '3': return '0';
        default: return code;
    }
}

GenomeStrands buildStrands(std::string sequence) {
    std::array<char, 256> complement{};
    for (int byte = 0; byte < 256; ++byte) complement[static_cast<std::size_t>(byte)] = complementBase(static_cast<char>(byte));
    GenomeStrands strands;
    strands.length = static_cast<int>(sequence.size());
    strands.reverseStrand.resize(sequence.size());
    std::transform(sequence.rbegin(), sequence.rend(), strands.reverseStrand.begin(),
                   [&complement](char code) { return complement[static_cast<unsigned char>(code)]; });
    strands.forwardStrand = std::move(sequence);
    return strands;
}

Genome buildGenome(GenomeStrands strands) {
    Genome genome;
    genome.forwardStrand = std::move(strands.forwardStrand);
    genome.reverseStrand = std::move(strands.reverseStrand);
    genome.length = strands.length;
    std::array<long long, 256> histogram{};
    for (char code : genome.forwardStrand) ++histogram[static_cast<unsigned char>(code)];
    std::array<long long, 4> counts{};
    long long total = 0;
    for (int base = 0; base < 4; ++base) {
        counts[base] = histogram[static_cast<std::size_t>('0' + base)];
        total += counts[base];
    }
    genome.hasNonBases = total < genome.length;
    if (total > 0)
        for (int base = 0; base < 4; ++base)
            genome.baseFrequencies[base] = static_cast<double>(counts[base]) / static_cast<double>(total);
    return genome;
}

double gcContent(const Genome& genome) {
    return 100.0 * (genome.baseFrequencies[1] + genome.baseFrequencies[2]);
}
