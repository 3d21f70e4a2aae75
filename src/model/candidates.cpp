#include "model/candidates.h"

#include <algorithm>

#include "model/tis_model.h"

namespace quillet {

namespace {

// A start codon closer than this to the stop would leave a reading frame too
// short to be a gene worth rescoring (at least 11 codons before the stop).
constexpr long long candidateStopDistance = 30;
// Shorter genes are too often wrong or partial to teach the model.
constexpr long long shortestTrainingGene = 300;
// How far upstream of a start the upstream false windows are looked for.
constexpr long long upstreamScan = 200;

// Upstream false windows are trained on ATG, GTG, TTG and CTG whatever the
// start codon set holds: the codons a ribosome may mistake for a start, that
// is any base followed by TG.
bool upstreamFalseCodon(const std::string& strand, long long p) {
    const std::size_t at = static_cast<std::size_t>(p);
    return strand[at + 1] == '3' && strand[at + 2] == '2' && baseDigit(strand[at]) < 4;
}

}  // namespace

bool codonIn(const CodonTable& codons, const std::string& strand, long long p) {
    const std::size_t at = static_cast<std::size_t>(p);
    const unsigned a = baseDigit(strand[at]), b = baseDigit(strand[at + 1]), c = baseDigit(strand[at + 2]);
    if (a > 3 || b > 3 || c > 3) return false;
    return codons[static_cast<std::size_t>(codonOfDigits(a, b, c))];
}

int findLongestOrfStart(const std::string& strand, GeneRecord& gene, const SearchSettings& settings) {
    int best = noStart;
    for (long long p = static_cast<long long>(gene.stop) - 3; p >= 0; p -= 3) {
        const std::size_t at = static_cast<std::size_t>(p);
        const unsigned a = baseDigit(strand[at]), b = baseDigit(strand[at + 1]), c = baseDigit(strand[at + 2]);
        if (a > 3 || b > 3 || c > 3) continue;  // no base: neither start nor stop
        const unsigned code = static_cast<unsigned>(codonOfDigits(a, b, c));
        // A codon in both sets counts as a stop.
        if (settings.stopCodons[code]) break;
        if (settings.startCodons[code]) best = static_cast<int>(p);
    }
    gene.start = best;
    return best;
}

GeneCandidates findCandidates(const std::string& strand, const GeneRecord& gene, const SearchSettings& settings) {
    GeneCandidates found;
    // findLongestOrfStart's walk, keeping the start codons it passes: every
    // codon between the longest-ORF start and the stop is a start or none,
    // so those before the last 30 bases are the candidates, read backwards.
    const long long e = gene.stop;
    int s = noStart;
    for (long long p = e - 3; p >= 0; p -= 3) {
        const std::size_t at = static_cast<std::size_t>(p);
        const unsigned a = baseDigit(strand[at]), b = baseDigit(strand[at + 1]), c = baseDigit(strand[at + 2]);
        if (a > 3 || b > 3 || c > 3) continue;
        const unsigned code = static_cast<unsigned>(codonOfDigits(a, b, c));
        if (settings.stopCodons[code]) break;
        if (settings.startCodons[code]) {
            s = static_cast<int>(p);
            if (p < e - candidateStopDistance) found.positions.push_back(s);
        }
    }
    found.orfStart = s;
    if (s < settings.upstream || s >= e - candidateStopDistance) {
        found.positions.clear();
        return found;
    }
    std::reverse(found.positions.begin(), found.positions.end());
    return found;
}

std::vector<GeneCandidates> findAllCandidates(const Genome& genome, const std::vector<GeneRecord>& genes,
                                              const SearchSettings& settings) {
    std::vector<GeneCandidates> found(genes.size());
    forEachPiece(settings.workers, genes.size(), geneGrain, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t g = begin; g < end; ++g) found[g] = findCandidates(strandOf(genome, genes[g]), genes[g], settings);
    });
    return found;
}

std::size_t usableCandidates(const GeneCandidates& found, const GeneRecord& gene, SearchMode mode, int maxCandidates,
                             int genomeLength, const SearchSettings& settings) {
    // Output mode leaves room for the context bases of the highest order.
    const long long reach =
        static_cast<long long>(gene.stop) + settings.downstream + 1 + (mode == SearchMode::output ? settings.maxOrder : 0);
    if (reach > genomeLength) return 0;
    if (mode == SearchMode::output) return found.positions.size();
    return std::min(found.positions.size(), static_cast<std::size_t>(std::max(maxCandidates, 0)));
}

void selectTrainingWindows(const GeneOnStrand& geneOnStrand, const WindowScope& scope, TrainingWindows& windows) {
    const std::string& strand = geneOnStrand.strand;
    const GeneRecord& gene = geneOnStrand.gene;
    const SearchSettings& settings = scope.settings;
    const int order = scope.order;
    windows.truePositions.clear();
    windows.upstreamFalse.clear();
    windows.downstreamFalse.clear();
    const long long s = gene.start, e = gene.stop, g = scope.genomeLength;
    if (s < 0 || e - s <= shortestTrainingGene) return;
    const long long up = settings.upstream, down = settings.downstream;
    auto admissible = [&](long long p) { return p - up > 0 && p + down + 4 < g && p + down + 2 + order < g; };

    if (admissible(s)) windows.truePositions.push_back(static_cast<int>(s));
    if (s + settings.maxOrder + down + 1 < g) {
        // Positions followed by TG are collected without a branch each (in
        // random sequence the test is a coin toss for the branch predictor);
        // the few of them are then checked in full.
        const long long from = std::max(s - upstreamScan, 0LL), to = s - 4;
        int hits[upstreamScan + 1];
        int found = 0;
        const char* bases = strand.data();
        for (long long p = from; p <= to; ++p) {
            hits[found] = static_cast<int>(p);
            found += (bases[p + 1] == '3') & (bases[p + 2] == '2');
        }
        for (int h = 0; h < found; ++h)
            if (upstreamFalseCodon(strand, hits[h]) && admissible(hits[h])) windows.upstreamFalse.push_back(hits[h]);
    }
    // The in-frame start codons after s. When s lies in the frame of the
    // gene's candidates, at or after the first, those after s are the ones up
    // to 30 bases before the stop; only the last few codons are read again.
    long long p = s + 3;
    const std::vector<int>& listed = geneOnStrand.found.positions;
    if (!listed.empty() && s >= listed.front() && (s - listed.front()) % 3 == 0) {
        const long long first = listed.front();
        for (auto next = std::upper_bound(listed.begin(), listed.end(), s); next != listed.end(); ++next)
            if (admissible(*next)) windows.downstreamFalse.push_back(*next);
        const long long listedUpTo = first + 3 * ((e - candidateStopDistance - first + 2) / 3);
        p = std::max(p, listedUpTo);
    }
    for (; p < e; p += 3)
        if (codonIn(settings.startCodons, strand, p) && admissible(p))
            windows.downstreamFalse.push_back(static_cast<int>(p));
}

}  // namespace quillet
