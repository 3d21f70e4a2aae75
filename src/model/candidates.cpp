#include "model/candidates.h"

#include <algorithm>

#include "model/tis_model.h"

namespace {

// A start codon closer than this to the stop would leave a reading frame too
// short to be a gene worth rescoring (at least 11 codons before the stop).
constexpr long long candidateStopDistance = 30;
// Shorter genes are too often wrong or partial to teach the model.
constexpr long long shortestTrainingGene = 300;
// How far upstream of a start the upstream false windows are looked for.
constexpr long long upstreamScan = 200;

// Upstream false windows are trained on ATG, GTG, TTG and CTG whatever the
// start codon set holds: the codons a ribosome may mistake for a start.
bool upstreamFalseCodon(const std::string& strand, long long p) {
    static const CodonTable codons = codonTable({14, 46, 62, 30});
    return codonIn(codons, strand, p);
}

}  // namespace

SearchSettings searchSettings(const RunSettings& settings) {
    SearchSettings search;
    search.upstream = settings.upstream;
    search.downstream = settings.downstream;
    search.maxOrder = settings.maxOrder;
    search.startCodons = codonTable(settings.startCodons);
    search.stopCodons = codonTable(settings.stopCodons);
    return search;
}

bool codonIn(const CodonTable& codons, const std::string& strand, long long p) {
    const std::size_t at = static_cast<std::size_t>(p);
    const unsigned a = baseDigit(strand[at]), b = baseDigit(strand[at + 1]), c = baseDigit(strand[at + 2]);
    if (a > 3 || b > 3 || c > 3) return false;
    return codons[16 * a + 4 * b + c];
}

int findLongestOrfStart(const std::string& strand, GeneRecord& gene, const SearchSettings& settings) {
    int best = -1;
    for (long long p = static_cast<long long>(gene.stop) - 3; p >= 0; p -= 3) {
        // A codon in both sets counts as a stop.
        if (codonIn(settings.stopCodons, strand, p)) break;
        if (codonIn(settings.startCodons, strand, p)) best = static_cast<int>(p);
    }
    gene.start = best;
    return best;
}

std::vector<int> enumerateCandidates(const std::string& strand, GeneRecord& gene, SearchMode mode,
                                     int maxCandidates, int genomeLength, const SearchSettings& settings) {
    std::vector<int> candidates;
    const long long s = findLongestOrfStart(strand, gene, settings);
    const long long e = gene.stop;
    // Output mode leaves room for the context bases of the highest order.
    const long long reach = e + settings.downstream + 1 + (mode == SearchMode::output ? settings.maxOrder : 0);
    if (s < settings.upstream || reach > genomeLength || s >= e - candidateStopDistance) return candidates;
    for (long long i = s; i < e - candidateStopDistance; i += 3) {
        if (mode == SearchMode::training && static_cast<long long>(candidates.size()) >= maxCandidates) break;
        if (codonIn(settings.startCodons, strand, i)) candidates.push_back(static_cast<int>(i));
    }
    return candidates;
}

void selectTrainingWindows(const std::string& strand, const GeneRecord& gene, int order, int genomeLength,
                           const SearchSettings& settings, TrainingWindows& windows) {
    windows.truePositions.clear();
    windows.upstreamFalse.clear();
    windows.downstreamFalse.clear();
    const long long s = gene.start, e = gene.stop, g = genomeLength;
    if (s < 0 || e - s <= shortestTrainingGene) return;
    const long long up = settings.upstream, down = settings.downstream;
    auto admissible = [&](long long p) { return p - up > 0 && p + down + 4 < g && p + down + 2 + order < g; };

    if (admissible(s)) windows.truePositions.push_back(static_cast<int>(s));
    if (s + settings.maxOrder + down + 1 < g) {
        for (long long p = std::max(s - upstreamScan, 0LL); p <= s - 4; ++p)
            if (upstreamFalseCodon(strand, p) && admissible(p)) windows.upstreamFalse.push_back(static_cast<int>(p));
    }
    for (long long p = s + 3; p < e; p += 3)
        if (codonIn(settings.startCodons, strand, p) && admissible(p))
            windows.downstreamFalse.push_back(static_cast<int>(p));
}
