/*
 * Turns encoded sequences into the genome the later stages read. A sequence first gets its reverse
 * strand from buildStrands; buildGenome then moves the strands of each record into place, tallies
 * their codes and derives base frequencies for the genome as a whole. The strings are moved along
 * the way, so the strands handed in are spent afterwards.
 */
#include "input/genome.h"

#include <algorithm>
#include <array>

namespace quillet {


GenomeStrands buildStrands(std::string sequence) {
    std::array<char, 256> complement{};
    // Tabulated once for all 256 byte values, so that the walk over the sequence costs one lookup
    // per base.
    for (int byte = 0; byte < 256; ++byte) complement[static_cast<std::size_t>(byte)] = complementBase(static_cast<char>(byte));
    GenomeStrands strands;
    strands.length = static_cast<int>(sequence.size());
    strands.reverseStrand.resize(sequence.size());
    // Reads the sequence from its end, so this has to run before the move below empties it.
    std::transform(sequence.rbegin(), sequence.rend(), strands.reverseStrand.begin(),
                   [&complement](char code) { return complement[static_cast<unsigned char>(code)]; });
    strands.forwardStrand = std::move(sequence);
    return strands;
}

Genome buildGenome(GenomeStrands strands, const std::string& id) {
    std::vector<GenomeStrands> one;
    one.push_back(std::move(strands));
    return buildGenome(std::move(one), {id});
}

Genome buildGenome(std::vector<GenomeStrands> strands, const std::vector<std::string>& ids, const Workers& workers) {
    Genome genome;
    genome.records.resize(strands.size());
    std::vector<std::array<long long, 256>> histograms(strands.size());
    // Each piece writes only the slots of its own records, so no lock is needed; the sums over
    // records wait until all pieces are done.
    forEachPiece(workers, strands.size(), 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t r = begin; r < end; ++r) {
            SequenceRecord& record = genome.records[r];
            record.id = r < ids.size() ? ids[r] : std::string();
            record.forwardStrand = std::move(strands[r].forwardStrand);
            record.reverseStrand = std::move(strands[r].reverseStrand);
            record.length = strands[r].length;
            record.ambiguous = std::move(strands[r].ambiguous);
            // Four tallies side by side, so that a run of one base does not wait
            // on its own last increment.
            const std::string& bases = record.forwardStrand;
            std::array<std::array<long long, 256>, 4> tallies{};
            std::size_t at = 0;
            // With 10 bases this loop takes positions 0 to 7 in two rounds, and the next one puts
            // 8 and 9 into the first tally.
            for (; at + 4 <= bases.size(); at += 4)
                for (std::size_t t = 0; t < 4; ++t) ++tallies[t][static_cast<unsigned char>(bases[at + t])];
            for (; at < bases.size(); ++at) ++tallies[0][static_cast<unsigned char>(bases[at])];
            histograms[r] = {};
            for (const auto& tally : tallies)
                for (std::size_t code = 0; code < 256; ++code) histograms[r][code] += tally[code];
        }
    });
    std::array<long long, 256> histogram{};
    for (std::size_t r = 0; r < strands.size(); ++r) {
        genome.length += genome.records[r].length;
        for (std::size_t code = 0; code < 256; ++code) histogram[code] += histograms[r][code];
    }
    std::array<long long, 4> counts{};
    long long total = 0;
    for (int base = 0; base < 4; ++base) {
        // The four bases are encoded as the characters '0' to '3'; any other code stays out of the
        // total.
        counts[base] = histogram[static_cast<std::size_t>('0' + base)];
        total += counts[base];
    }
    // With 10 positions of which one is no base, total is 9: the flag is set and the frequencies
    // are shares of 9.
    genome.hasNonBases = total < genome.length;
    if (total > 0)
        for (int base = 0; base < 4; ++base)
            genome.baseFrequencies[base] = static_cast<double>(counts[base]) / static_cast<double>(total);
    return genome;
}

double gcContent(const Genome& genome) {
    return 100.0 * (genome.baseFrequencies[1] + genome.baseFrequencies[2]);
}

std::vector<std::string> recordIds(const Genome& genome) {
    std::vector<std::string> ids;
    ids.reserve(genome.records.size());
    for (const SequenceRecord& record : genome.records) ids.push_back(record.id);
    return ids;
}

}  // namespace quillet
