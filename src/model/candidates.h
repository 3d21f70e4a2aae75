// Where a gene's candidate starts are, and which windows teach each class.
#pragma once

#include <string>
#include <vector>

#include "input/gene_record.h"
#include "input/genome.h"
#include "model/search_settings.h"

namespace quillet {

// The record a gene lies on, and the strand string of it the gene is read
// on: every bound of the search is that record's.
inline const SequenceRecord& recordOf(const Genome& genome, const GeneRecord& gene) {
    return recordAt(genome, gene.record);
}
inline const std::string& strandOf(const Genome& genome, const GeneRecord& gene) {
    return strandOf(recordOf(genome, gene), gene.forward != 0);
}

// A codon holding anything but the four base digits is neither a start nor a stop.
bool codonIn(const CodonTable& codons, const std::string& strand, long long p);

enum class SearchMode { training, output };

// Sets the gene's start to the most upstream in-frame start codon before the
// nearest in-frame stop codon upstream of its stop (-1 if none); returns it.
int findLongestOrfStart(const std::string& strand, GeneRecord& gene, const SearchSettings& settings);

// A gene's longest-ORF start and its candidates before the genome-end bound
// of either mode. They depend only on the stop codon, the sequence and the
// codon sets, so a run finds them once per gene.
struct GeneCandidates {
    int orfStart = noStart;
    std::vector<int> positions;
};

GeneCandidates findCandidates(const std::string& strand, const GeneRecord& gene, const SearchSettings& settings);
std::vector<GeneCandidates> findAllCandidates(const Genome& genome, const std::vector<GeneRecord>& genes,
                                              const SearchSettings& settings);

// How many of the found candidates a mode examines: none when the window of
// the stop codon's neighbourhood would reach past the genome end, at most
// `maxCandidates` in training.
std::size_t usableCandidates(const GeneCandidates& found, const GeneRecord& gene, SearchMode mode, int maxCandidates,
                             int genomeLength, const SearchSettings& settings);

struct TrainingWindows {
    std::vector<int> truePositions;
    std::vector<int> upstreamFalse;
    std::vector<int> downstreamFalse;
};

// A gene where the search reads it: its own strand string, and the
// candidates findCandidates gave it (none listed is allowed: the codons are
// then read from the strand).
struct GeneOnStrand {
    const std::string& strand;
    const GeneRecord& gene;
    const GeneCandidates& found;
};

// Where a training window may lie: the window lengths and codon sets of the
// settings, the Markov order whose context bases it must hold, and the
// length of the strand strings.
struct WindowScope {
    const SearchSettings& settings;
    int order = 0;
    int genomeLength = 0;
};

// Codon positions whose windows train each class, for a gene's current start.
void selectTrainingWindows(const GeneOnStrand& gene, const WindowScope& scope, TrainingWindows& windows);

}  // namespace quillet
