#include "model/training.h"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "common/number_format.h"

namespace {

// Iterations of one pass: enough for the starts to settle on real genomes,
// and a bound that keeps a flip-flopping gene from holding the run.
constexpr int mostIterations = 20;
// The distribution is cut where it has covered all but 1e-4 of its mass.
constexpr double distributionCoverage = 0.9999;

struct UpstreamCounts {
    std::array<double, 4> bases{};
    long long total = 0;
};

void countGeneWindows(TisModel& model, const std::string& strand, const GeneRecord& gene, int genomeLength,
                      const SearchSettings& settings, TrainingWindows& windows, UpstreamCounts& counts) {
    const int k = model.order;
    const long long span = static_cast<long long>(model.trueTis.cols) + k;
    selectTrainingWindows(strand, gene, k, genomeLength, settings, windows);
    // A window holding a non-base has no row to count: it is left out whole.
    for (int p : windows.truePositions)
        if (basesOnly(strand, p - settings.upstream, span)) addWindow(model.trueTis, strand, p - settings.upstream, k);
    for (int p : windows.downstreamFalse)
        if (basesOnly(strand, p - settings.upstream, span))
            addWindow(model.downstreamFalse, strand, p - settings.upstream, k);
    for (int p : windows.upstreamFalse) {
        const int w = p - settings.upstream;
        if (!basesOnly(strand, w, span)) continue;
        addWindow(model.upstreamFalse, strand, w, k);
        for (int j = 0; j < model.upstreamFalse.cols; ++j)
            counts.bases[baseDigit(strand[static_cast<std::size_t>(w + j)])] += 1.0;
        counts.total += model.upstreamFalse.cols;
    }
}

// Four blanks and the percentage in 15 columns with 3 significant digits
// (97.2, 100, 0.5), whatever precision or notation the console stream holds.
std::string percentageLine(double percent) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.3g", percent);
    std::string line = "    ";
    appendPadded(line, digits, 15);
    line += '\n';
    return line;
}

}  // namespace

void setCandidatePriors(TisModel& model, const BaseFrequencies& f) {
    const double a = f[0], g = f[2], t = f[3];
    // ATG, GTG, TTG against TAA, TAG, TGA: fixed, whatever the settings list.
    const double pStart = t * g * (a + g + t);
    const double pStop = t * a * (a + 2 * g);
    const double qStart = pStart / (pStart + pStop);
    const double qStop = pStop / (pStart + pStop);
    model.candidateCountDistribution.clear();
    double cumulative = 0.0, expected = 0.0;
    int m = 0;
    for (int n = 0;; ++n) {
        const double p = std::pow(qStart, n) * qStop;
        model.candidateCountDistribution.push_back(p);
        cumulative = cumulative + p;
        if (cumulative > distributionCoverage) {
            m = n;
            break;
        }
        expected = expected + n * p;
    }
    model.maxCandidates = m + 1;
    model.priorTrue = 1.0;
    model.priorUpstreamFalse = expected;
    model.priorDownstreamFalse = m - expected;
}

bool estimateModel(TisModel& model, const Genome& genome, const std::vector<GeneRecord>& genes,
                   const SearchSettings& settings) {
    const int rows = 1 << (2 * (model.order + 1));
    const int cols = settings.upstream + settings.downstream + 3;
    model.upstreamFalse = makeMatrix(rows, cols, 1.0);
    model.downstreamFalse = makeMatrix(rows, cols, 1.0);
    model.trueTis = makeMatrix(rows, cols, 1.0);
    UpstreamCounts counts;
    TrainingWindows windows;
    for (const GeneRecord& gene : genes)
        countGeneWindows(model, strandOf(genome, gene.forward), gene, genome.length, settings, windows, counts);
    for (ProbabilityMatrix* table : {&model.trueTis, &model.upstreamFalse, &model.downstreamFalse}) {
        normaliseColumns(*table);
        logTransform(*table);
    }
    prepareScoring(model);

    BaseFrequencies frequencies{};
    for (int b = 0; b < 4; ++b) frequencies[b] = counts.total > 0 ? counts.bases[b] / counts.total : 0.0;
    const double pStop = frequencies[3] * frequencies[0] * (frequencies[0] + 2 * frequencies[2]);
    // Without upstream bases, or without any stop codon in them, the
    // distribution would be undefined or never end: assume equal frequencies.
    const bool usable = counts.total > 0 && pStop > 0.0;
    if (!usable) frequencies = {0.25, 0.25, 0.25, 0.25};
    setCandidatePriors(model, frequencies);
    return usable;
}

long long repredictStarts(const TisModel& model, const Genome& genome, std::vector<GeneRecord>& genes,
                          const SearchSettings& settings) {
    long long unchanged = 0;
    for (GeneRecord& gene : genes) {
        gene.previousStart = gene.start;
        gene.previousStop = gene.stop;
        const std::string& strand = strandOf(genome, gene.forward);
        const std::vector<int> candidates =
            enumerateCandidates(strand, gene, SearchMode::training, model.maxCandidates, genome.length, settings);
        double best = -1.0;
        for (int i : candidates) {
            Posteriors posteriors;
            if (!classPosteriors(model, settings.upstream, strand, i, posteriors)) continue;
            // Strictly greater: among equals the most upstream candidate stays.
            if (posteriors.pTrue > best) {
                best = posteriors.pTrue;
                gene.start = i;
                gene.pTrue = posteriors.pTrue;
                gene.pUpstreamFalse = posteriors.pUpstreamFalse;
                gene.pDownstreamFalse = posteriors.pDownstreamFalse;
            }
        }
        if (gene.start == gene.previousStart && gene.stop == gene.previousStop) ++unchanged;
    }
    return unchanged;
}

bool converged(long long unchanged, long long total) {
    if (total == 0) return true;
    return static_cast<double>(unchanged) / static_cast<double>(total) > 0.999;
}

void trainPass(TisModel& model, const Genome& genome, std::vector<GeneRecord>& genes,
               const SearchSettings& settings, std::ostream& console) {
    console << "    TRAIN PARAMTERS VIA ITERATION...\n";
    console << "    % TIS UNCHANGED:\n";
    bool fallbackReported = false;
    for (int iteration = 1; iteration <= mostIterations; ++iteration) {
        if (!estimateModel(model, genome, genes, settings) && !fallbackReported) {
            console << "    TOO FEW UPSTREAM BASES FOR THE CANDIDATE PRIORS: EQUAL BASE FREQUENCIES ASSUMED\n";
            fallbackReported = true;
        }
        const long long unchanged = repredictStarts(model, genome, genes, settings);
        const long long total = static_cast<long long>(genes.size());
        const double fraction = total == 0 ? 1.0 : static_cast<double>(unchanged) / static_cast<double>(total);
        console << percentageLine(fraction * 100);
        if (converged(unchanged, total)) break;
    }
}
