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
    GenomeStrands strands;
    strands.length = static_cast<int>(sequence.size());
    strands.reverseStrand.resize(sequence.size());
    std::transform(sequence.rbegin(), sequence.rend(), strands.reverseStrand.begin(), complementBase);
    strands.forwardStrand = std::move(sequence);
    return strands;
}

Genome buildGenome(GenomeStrands strands) {
    Genome genome;
    genome.forwardStrand = std::move(strands.forwardStrand);
    genome.reverseStrand = std::move(strands.reverseStrand);
    genome.length = strands.length;
    std::array<long long, 4> counts{};
    long long total = 0;
    for (char code : genome.forwardStrand) {
        const unsigned digit = static_cast<unsigned>(code - '0');
        if (digit < 4) {
            ++counts[digit];
            ++total;
        }
    }
    if (total > 0)
        for (int base = 0; base < 4; ++base)
            genome.baseFrequencies[base] = static_cast<double>(counts[base]) / static_cast<double>(total);
    return genome;
}

double gcContent(const Genome& genome) {
    return 100.0 * (genome.baseFrequencies[1] + genome.baseFrequencies[2]);
}
