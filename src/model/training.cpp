#include "model/training.h"

#include <algorithm>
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
// A pass that leaves more than this share of starts in place has settled.
constexpr double settledShare = 0.999;

// Windows counted so far at one order, apart from the model so that a pass
// can take a gene's old windows out and put its new ones in. All counts are
// whole numbers held in doubles, so the order of additions never matters.
// Each table is held column by column (entry j * rows + r), so a window's
// count walks forward through memory.
struct WindowCounts {
    int rows = 0;
    int cols = 0;
    std::vector<double> upstreamFalse, trueTis, downstreamFalse;
};

WindowCounts emptyCounts(int order, const SearchSettings& settings) {
    WindowCounts counts;
    counts.rows = 1 << (2 * (order + 1));
    counts.cols = settings.upstream + settings.downstream + 3;
    const std::size_t size = static_cast<std::size_t>(counts.rows) * static_cast<std::size_t>(counts.cols);
    counts.upstreamFalse.assign(size, 0.0);
    counts.trueTis.assign(size, 0.0);
    counts.downstreamFalse.assign(size, 0.0);
    return counts;
}

// The window that begins at w, one (k+1)-mer per column, as addWindow counts it.
void countWindow(std::vector<double>& table, int rows, int cols, const std::string& strand, int w, int order,
                 double weight) {
    const int mask = (1 << (2 * order)) - 1;
    int kmer = kmerIndex(strand, w, order);
    const char* next = strand.data() + w + order;
    double* column = table.data();
    for (int j = 0; j < cols; ++j, column += rows) {
        if (j > 0) kmer = (kmer & mask) * 4 + static_cast<int>(baseDigit(next[j]));
        column[kmer] += weight;
    }
}

// A window holding a non-base has no row to count: it is left out whole.
void keepBaseWindows(std::vector<int>& positions, const std::string& strand, long long upstream, long long span) {
    positions.erase(std::remove_if(positions.begin(), positions.end(),
                                   [&](int p) { return !basesOnly(strand, p - upstream, span); }),
                    positions.end());
}

// The windows a gene trains on for its current start, non-base windows removed.
void geneWindows(const Genome& genome, const GeneRecord& gene, int order, const SearchSettings& settings,
                 TrainingWindows& windows, const GeneCandidates* found = nullptr) {
    const std::string& strand = strandOf(genome, gene);
    selectTrainingWindows(strand, gene, order, recordOf(genome, gene).length, settings, windows, found);
    if (!genome.hasNonBases) return;
    const long long span = static_cast<long long>(settings.upstream) + settings.downstream + 3 + order;
    keepBaseWindows(windows.truePositions, strand, settings.upstream, span);
    keepBaseWindows(windows.upstreamFalse, strand, settings.upstream, span);
    keepBaseWindows(windows.downstreamFalse, strand, settings.upstream, span);
}

void countWindows(WindowCounts& counts, const std::string& strand, const TrainingWindows& windows, int order,
                  int upstream) {
    const int rows = counts.rows, cols = counts.cols;
    for (int p : windows.truePositions) countWindow(counts.trueTis, rows, cols, strand, p - upstream, order, 1.0);
    for (int p : windows.downstreamFalse)
        countWindow(counts.downstreamFalse, rows, cols, strand, p - upstream, order, 1.0);
    for (int p : windows.upstreamFalse)
        countWindow(counts.upstreamFalse, rows, cols, strand, p - upstream, order, 1.0);
}

// Takes out the windows of `before` that `after` lacks and counts in those of
// `after` that `before` lacks; both lists are in increasing order. A start
// that moves a few codons keeps most of its windows.
void countListChanges(std::vector<double>& table, int rows, int cols, const std::string& strand,
                      const std::vector<int>& before, const std::vector<int>& after, int order, int upstream) {
    std::size_t b = 0, a = 0;
    while (b < before.size() || a < after.size()) {
        if (a == after.size() || (b < before.size() && before[b] < after[a])) {
            countWindow(table, rows, cols, strand, before[b++] - upstream, order, -1.0);
        } else if (b == before.size() || after[a] < before[b]) {
            countWindow(table, rows, cols, strand, after[a++] - upstream, order, 1.0);
        } else {
            ++a;
            ++b;
        }
    }
}

void countChanges(WindowCounts& counts, const std::string& strand, const TrainingWindows& before,
                  const TrainingWindows& after, int order, int upstream) {
    const int rows = counts.rows, cols = counts.cols;
    countListChanges(counts.trueTis, rows, cols, strand, before.truePositions, after.truePositions, order, upstream);
    countListChanges(counts.upstreamFalse, rows, cols, strand, before.upstreamFalse, after.upstreamFalse, order,
                     upstream);
    countListChanges(counts.downstreamFalse, rows, cols, strand, before.downstreamFalse, after.downstreamFalse, order,
                     upstream);
}

// Bases of the upstream false windows, the first base of every column (the
// context bases at a window's end would otherwise count k times over): the
// first base of a row's (k+1)-mer is its most significant digit.
std::array<long long, 4> upstreamBaseCounts(const WindowCounts& counts, int order) {
    std::array<long long, 4> bases{};
    const std::size_t size = counts.upstreamFalse.size(), rows = static_cast<std::size_t>(counts.rows);
    for (std::size_t at = 0; at < size; ++at)
        bases[(at % rows) >> (2 * order)] += static_cast<long long>(counts.upstreamFalse[at]);
    return bases;
}

// Tables from the counts with one pseudocount per entry, as column
// distributions in log form; then the candidate priors. False when the
// upstream bases gave no usable distribution.
bool modelFromCounts(TisModel& model, const WindowCounts& counts, int order) {
    const std::pair<ProbabilityMatrix*, const std::vector<double>*> tables[3] = {
        {&model.upstreamFalse, &counts.upstreamFalse},
        {&model.downstreamFalse, &counts.downstreamFalse},
        {&model.trueTis, &counts.trueTis}};
    for (const auto& [table, count] : tables) {
        *table = makeMatrix(counts.rows, counts.cols, 1.0);
        for (int r = 0; r < counts.rows; ++r)
            for (int j = 0; j < counts.cols; ++j)
                entry(*table, r, j) += (*count)[static_cast<std::size_t>(j) * static_cast<std::size_t>(counts.rows) +
                                                static_cast<std::size_t>(r)];
        normaliseColumns(*table);
        logTransform(*table);
    }
    prepareScoring(model);

    const std::array<long long, 4> bases = upstreamBaseCounts(counts, order);
    const long long total = bases[0] + bases[1] + bases[2] + bases[3];
    BaseFrequencies frequencies{};
    for (int b = 0; b < 4; ++b)
        frequencies[b] = total > 0 ? static_cast<double>(bases[b]) / static_cast<double>(total) : 0.0;
    const double pStop = frequencies[3] * frequencies[0] * (frequencies[0] + 2 * frequencies[2]);
    // Without upstream bases, or without any stop codon in them, the
    // distribution would be undefined or never end: assume equal frequencies.
    const bool usable = total > 0 && pStop > 0.0;
    if (!usable) frequencies = {0.25, 0.25, 0.25, 0.25};
    setCandidatePriors(model, frequencies);
    return usable;
}

// Keeps the candidate with the highest true posterior; strictly greater, so
// among equals the most upstream one stays. Candidates whose window holds a
// non-base are passed over. `scratch` only saves allocations.
void chooseStart(const TisModel& model, const Genome& genome, GeneRecord& gene, const int* first,
                 std::size_t count, int upstream, std::vector<ScoredCandidate>& scratch,
                 const KmerRows* rows = nullptr) {
    scratch.resize(count);
    double reach = -1.0;  // only the choice is needed, so hopeless candidates are not normalised
    const std::size_t scored = classPosteriorsBatch(model, upstream, strandOf(genome, gene), first, count,
                                                    scratch.data(), genome.hasNonBases, rows, &reach);
    double best = -1.0;
    for (std::size_t n = 0; n < scored; ++n) {
        const Posteriors& p = scratch[n].posteriors;
        if (p.pTrue > best) {
            best = p.pTrue;
            gene.start = scratch[n].position;
            gene.pTrue = p.pTrue;
            gene.pUpstreamFalse = p.pUpstreamFalse;
            gene.pDownstreamFalse = p.pDownstreamFalse;
        }
    }
}

bool keptPlace(const GeneRecord& gene) { return gene.start == gene.previousStart && gene.stop == gene.previousStop; }

// What a pass knows of a gene between iterations: the windows in the counts
// are those of `countedStart`.
struct CountedWindows {
    bool counted = false;
    int countedStart = 0;
    TrainingWindows windows;
};

// Brings the counts up to the genes' current starts, recounting only the
// genes whose start moved since they were last counted.
void updateCounts(WindowCounts& counts, std::vector<CountedWindows>& prepared, const Genome& genome,
                  const std::vector<GeneRecord>& genes, const std::vector<GeneCandidates>& found, int order,
                  const SearchSettings& settings) {
    TrainingWindows fresh;
    for (std::size_t g = 0; g < genes.size(); ++g) {
        CountedWindows& state = prepared[g];
        if (state.counted && state.countedStart == genes[g].start) continue;
        const std::string& strand = strandOf(genome, genes[g]);
        if (!state.counted) {
            geneWindows(genome, genes[g], order, settings, state.windows, &found[g]);
            countWindows(counts, strand, state.windows, order, settings.upstream);
        } else {
            geneWindows(genome, genes[g], order, settings, fresh, &found[g]);
            countChanges(counts, strand, state.windows, fresh, order, settings.upstream);
            std::swap(state.windows, fresh);
        }
        state.counted = true;
        state.countedStart = genes[g].start;
    }
}

// Candidates whose window rows a pass keeps: what a training iteration
// examines on most genomes (maxCandidates is 14 for equal base frequencies and
// 16 on the GC-rich C. diphtheriae). Genes that offer more are scored from the
// sequence directly, with the same result; the cap bounds the memory.
constexpr std::size_t rowCandidates = 16;

// The rows of the first candidates' windows of every gene, at `order`. A
// gene too close to the genome end for training gets none.
std::vector<KmerRows> candidateRows(const Genome& genome, const std::vector<GeneRecord>& genes,
                                    const std::vector<GeneCandidates>& found, int order,
                                    const SearchSettings& settings) {
    std::vector<KmerRows> rows(genes.size());
    if (order < 0) return rows;
    const long long cols = static_cast<long long>(settings.upstream) + settings.downstream + 3;
    for (std::size_t g = 0; g < genes.size(); ++g) {
        const std::vector<int>& positions = found[g].positions;
        if (usableCandidates(found[g], genes[g], SearchMode::training, static_cast<int>(rowCandidates),
                             recordOf(genome, genes[g]).length, settings) == 0)
            continue;
        const std::size_t last = std::min(positions.size(), rowCandidates) - 1;
        rows[g] = kmerRows(strandOf(genome, genes[g]), positions[0] - settings.upstream,
                           positions[last] - settings.upstream + cols - 1, order);
    }
    return rows;
}

long long repredictPrepared(const TisModel& model, const Genome& genome, std::vector<GeneRecord>& genes,
                            const CandidateCache& cache, const SearchSettings& settings) {
    const std::vector<GeneCandidates>& found = cache.found;
    const std::vector<KmerRows>& rows = cache.rows;
    long long unchanged = 0;
    std::vector<ScoredCandidate> scratch;
    for (std::size_t g = 0; g < genes.size(); ++g) {
        GeneRecord& gene = genes[g];
        gene.previousStart = gene.start;
        gene.previousStop = gene.stop;
        gene.start = found[g].orfStart;
        const std::size_t usable =
            usableCandidates(found[g], gene, SearchMode::training, model.maxCandidates,
                             recordOf(genome, gene).length, settings);
        const bool covered = usable <= rowCandidates && !rows[g].rows.empty() && rows[g].order >= model.order;
        chooseStart(model, genome, gene, found[g].positions.data(), usable, settings.upstream, scratch,
                    covered ? &rows[g] : nullptr);
        if (keptPlace(gene)) ++unchanged;
    }
    return unchanged;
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
    WindowCounts counts = emptyCounts(model.order, settings);
    TrainingWindows windows;
    for (const GeneRecord& gene : genes) {
        const std::string& strand = strandOf(genome, gene);
        geneWindows(genome, gene, model.order, settings, windows);
        countWindows(counts, strand, windows, model.order, settings.upstream);
    }
    return modelFromCounts(model, counts, model.order);
}

long long repredictStarts(const TisModel& model, const Genome& genome, std::vector<GeneRecord>& genes,
                          const SearchSettings& settings) {
    long long unchanged = 0;
    std::vector<ScoredCandidate> scratch;
    for (GeneRecord& gene : genes) {
        gene.previousStart = gene.start;
        gene.previousStop = gene.stop;
        const std::string& strand = strandOf(genome, gene);
        const std::vector<int> candidates =
            enumerateCandidates(strand, gene, SearchMode::training, model.maxCandidates,
                                recordOf(genome, gene).length, settings);
        chooseStart(model, genome, gene, candidates.data(), candidates.size(), settings.upstream, scratch);
        if (keptPlace(gene)) ++unchanged;
    }
    return unchanged;
}

bool converged(long long unchanged, long long total) {
    if (total == 0) return true;
    return static_cast<double>(unchanged) / static_cast<double>(total) > settledShare;
}

CandidateCache prepareCandidates(const Genome& genome, const std::vector<GeneRecord>& genes,
                                 const SearchSettings& settings) {
    CandidateCache cache;
    cache.found = findAllCandidates(genome, genes, settings);
    cache.rows = candidateRows(genome, genes, cache.found, std::min(settings.maxOrder, highestKeptRowOrder), settings);
    return cache;
}

void trainPass(TisModel& model, const Genome& genome, std::vector<GeneRecord>& genes,
               const SearchSettings& settings, std::ostream& console, const CandidateCache* cache) {
    console << "    TRAIN PARAMTERS VIA ITERATION...\n";
    console << "    % TIS UNCHANGED:\n";
    // The same steps as estimateModel and repredictStarts, keeping what does
    // not change between iterations: the candidates, and the counts of the
    // genes whose start stayed put.
    CandidateCache cacheHere;
    if (cache == nullptr) {
        cacheHere = prepareCandidates(genome, genes, settings);
        cache = &cacheHere;
    }
    std::vector<CountedWindows> counted(genes.size());
    WindowCounts counts = emptyCounts(model.order, settings);
    bool fallbackReported = false;
    for (int iteration = 1; iteration <= mostIterations; ++iteration) {
        updateCounts(counts, counted, genome, genes, cache->found, model.order, settings);
        if (!modelFromCounts(model, counts, model.order) && !fallbackReported) {
            console << "    TOO FEW UPSTREAM BASES FOR THE CANDIDATE PRIORS: EQUAL BASE FREQUENCIES ASSUMED\n";
            fallbackReported = true;
        }
        const long long unchanged = repredictPrepared(model, genome, genes, *cache, settings);
        const long long total = static_cast<long long>(genes.size());
        const double fraction = total == 0 ? 1.0 : static_cast<double>(unchanged) / static_cast<double>(total);
        console << percentageLine(fraction * 100);
        if (converged(unchanged, total)) break;
    }
}
