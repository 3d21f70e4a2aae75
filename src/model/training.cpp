#include "model/training.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>

#include "common/number_format.h"

namespace quillet {

namespace {

// The distribution is cut where it has covered all but 1e-4 of its mass.
constexpr double distributionCoverage = 0.9999;
// A pass that leaves more than this share of starts in place has settled.
constexpr double settledShare = 0.999;

// The counts live apart from the model so that a pass can take a gene's old
// windows out and put its new ones in.
WindowCounts emptyCounts(int order, const SearchSettings& settings) {
    WindowCounts counts;
    counts.order = order;
    counts.upstream = settings.upstream;
    counts.rows = 1 << (2 * (order + 1));
    counts.cols = settings.upstream + settings.downstream + 3;
    const std::size_t size = static_cast<std::size_t>(counts.rows) * static_cast<std::size_t>(counts.cols);
    counts.upstreamFalse.assign(size, 0.0);
    counts.trueTis.assign(size, 0.0);
    counts.downstreamFalse.assign(size, 0.0);
    return counts;
}

// The window of the codon at p, one (k+1)-mer per column, as addWindow
// counts it, into `table`, one of the tables of `shape`: the columns
// `columns` alone, so that threads can count the same windows side by side
// into columns of their own.
struct ColumnRange {
    int first = 0, end = 0;
};

void countWindow(std::vector<double>& table, const WindowCounts& shape, const std::string& strand, int p,
                 double weight, ColumnRange columns) {
    const int order = shape.order, rows = shape.rows;
    const int w = p - shape.upstream;
    const int mask = (1 << (2 * order)) - 1;
    int kmer = kmerIndex(strand, w + columns.first, order);
    const char* next = strand.data() + w + order;
    double* column = table.data() + static_cast<std::size_t>(columns.first) * static_cast<std::size_t>(rows);
    for (int j = columns.first; j < columns.end; ++j, column += rows) {
        if (j > columns.first) kmer = (kmer & mask) * 4 + static_cast<int>(baseDigit(next[j]));
        column[kmer] += weight;
    }
}

// A window holding a non-base has no row to count: it is left out whole.
void keepBaseWindows(std::vector<int>& positions, const std::string& strand, long long upstream, long long span) {
    positions.erase(std::remove_if(positions.begin(), positions.end(),
                                   [&](int p) { return !basesOnly(strand, p - upstream, span); }),
                    positions.end());
}

// The windows a gene trains on for its current start, non-base windows
// removed when the genome may hold any (`checkWindows`).
void geneWindows(const GeneOnStrand& gene, const WindowScope& scope, bool checkWindows, TrainingWindows& windows) {
    selectTrainingWindows(gene, scope, windows);
    if (!checkWindows) return;
    const SearchSettings& settings = scope.settings;
    const long long span = static_cast<long long>(settings.upstream) + settings.downstream + 3 + scope.order;
    keepBaseWindows(windows.truePositions, gene.strand, settings.upstream, span);
    keepBaseWindows(windows.upstreamFalse, gene.strand, settings.upstream, span);
    keepBaseWindows(windows.downstreamFalse, gene.strand, settings.upstream, span);
}

void countWindows(WindowCounts& counts, const std::string& strand, const TrainingWindows& windows,
                  ColumnRange columns) {
    for (int p : windows.truePositions) countWindow(counts.trueTis, counts, strand, p, 1.0, columns);
    for (int p : windows.downstreamFalse) countWindow(counts.downstreamFalse, counts, strand, p, 1.0, columns);
    for (int p : windows.upstreamFalse) countWindow(counts.upstreamFalse, counts, strand, p, 1.0, columns);
}

// Takes out the windows of `before` that `after` lacks and counts in those of
// `after` that `before` lacks; both lists are in increasing order. A start
// that moves a few codons keeps most of its windows.
void countListChanges(std::vector<double>& table, const WindowCounts& shape, const std::string& strand,
                      const std::vector<int>& before, const std::vector<int>& after, ColumnRange columns) {
    std::size_t b = 0, a = 0;
    while (b < before.size() || a < after.size()) {
        if (a == after.size() || (b < before.size() && before[b] < after[a])) {
            countWindow(table, shape, strand, before[b++], -1.0, columns);
        } else if (b == before.size() || after[a] < before[b]) {
            countWindow(table, shape, strand, after[a++], 1.0, columns);
        } else {
            ++a;
            ++b;
        }
    }
}

void countChanges(WindowCounts& counts, const std::string& strand, const TrainingWindows& before,
                  const TrainingWindows& after, ColumnRange columns) {
    countListChanges(counts.trueTis, counts, strand, before.truePositions, after.truePositions, columns);
    countListChanges(counts.upstreamFalse, counts, strand, before.upstreamFalse, after.upstreamFalse, columns);
    countListChanges(counts.downstreamFalse, counts, strand, before.downstreamFalse, after.downstreamFalse, columns);
}

// Bases of the upstream false windows, the first base of every column (the
// context bases at a window's end would otherwise count k times over): the
// first base of a row's (k+1)-mer is its most significant digit.
std::array<long long, 4> upstreamBaseCounts(const WindowCounts& counts) {
    const int order = counts.order;
    std::array<long long, 4> bases{};
    const std::size_t size = counts.upstreamFalse.size(), rows = static_cast<std::size_t>(counts.rows);
    for (std::size_t at = 0; at < size; ++at)
        bases[(at % rows) >> (2 * order)] += static_cast<long long>(counts.upstreamFalse[at]);
    return bases;
}

}  // namespace

void tablesFromCounts(TisModel& model, const WindowCounts& counts) {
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
}

bool priorsFromCounts(TisModel& model, const WindowCounts& counts) {
    const std::array<long long, 4> bases = upstreamBaseCounts(counts);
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

namespace {

// Tables from the counts with one pseudocount per entry, as column
// distributions in log form; then the candidate priors. False when the
// upstream bases gave no usable distribution.
bool modelFromCounts(TisModel& model, const WindowCounts& counts) {
    tablesFromCounts(model, counts);
    return priorsFromCounts(model, counts);
}

// Keeps the candidate with the highest true posterior; strictly greater, so
// among equals the most upstream one stays. Candidates whose window holds a
// non-base are passed over. `scratch` only saves allocations.
void chooseStart(const TisModel& model, const CandidateBatch& candidates, GeneRecord& gene,
                 std::vector<ScoredCandidate>& scratch) {
    scratch.resize(candidates.count);
    double reach = -1.0;  // only the choice is needed, so hopeless candidates are not normalised
    const std::size_t scored = classPosteriorsBatch(model, candidates, scratch.data(), &reach);
    double best = -1.0;
    for (std::size_t n = 0; n < scored; ++n) {
        const Posteriors& p = scratch[n].posteriors;
        if (p.pTrue > best) {
            best = p.pTrue;
            gene.start = scratch[n].position;
            gene.posteriors = p;
        }
    }
}

// Stops never move: a gene kept its place when it kept its start.
bool keptPlace(const GeneRecord& gene) { return gene.start == gene.previousStart; }

// Brings the counts up to the genes' current starts, recounting only the
// genes whose start moved since they were last counted. The genes' windows
// are found gene by gene and then counted column by column, so that each
// thread owns its genes' windows and then its columns: whole counts, the
// same in any order.
void updateCounts(PassCounts& counts, const PassInputs& pass, const std::vector<GeneRecord>& genes,
                  const std::vector<std::uint8_t>* among = nullptr, std::uint8_t mark = 1) {
    std::vector<std::size_t> changed;
    for (std::size_t g = 0; g < genes.size(); ++g) {
        if (among != nullptr && (*among)[g] != mark) continue;
        const CountedWindows& state = counts.genes[g];
        if (!state.counted || state.countedStart != genes[g].start) changed.push_back(g);
    }
    if (changed.empty()) return;
    // A gene counted before keeps its old windows until the new ones are in.
    std::vector<TrainingWindows> fresh(changed.size());
    const Workers& workers = pass.settings.workers;
    forEachPiece(workers, changed.size(), geneGrain, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t g = changed[i];
            // Every bound of a gene's windows is its record's.
            const WindowScope scope{pass.settings, counts.windows.order, recordOf(pass.genome, genes[g]).length};
            const GeneOnStrand gene{strandOf(pass.genome, genes[g]), genes[g], pass.cache.found[g]};
            CountedWindows& state = counts.genes[g];
            geneWindows(gene, scope, pass.genome.hasNonBases, state.counted ? fresh[i] : state.windows);
        }
    });
    const int cols = counts.windows.cols;
    const std::size_t columnsEach = pieceCount(static_cast<std::size_t>(cols), static_cast<std::size_t>(workers.count));
    forEachPiece(workers, static_cast<std::size_t>(cols), columnsEach, [&](std::size_t first, std::size_t end, int) {
        const ColumnRange columns{static_cast<int>(first), static_cast<int>(end)};
        for (std::size_t i = 0; i < changed.size(); ++i) {
            const std::size_t g = changed[i];
            const std::string& strand = strandOf(pass.genome, genes[g]);
            const CountedWindows& state = counts.genes[g];
            if (!state.counted)
                countWindows(counts.windows, strand, state.windows, columns);
            else
                countChanges(counts.windows, strand, state.windows, fresh[i], columns);
        }
    });
    for (std::size_t i = 0; i < changed.size(); ++i) {
        CountedWindows& state = counts.genes[changed[i]];
        if (state.counted) std::swap(state.windows, fresh[i]);
        state.counted = true;
        state.countedStart = genes[changed[i]].start;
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
                                    const SearchSettings& settings, SearchMode mode) {
    std::vector<KmerRows> rows(genes.size());
    if (order < 0) return rows;
    const long long cols = static_cast<long long>(settings.upstream) + settings.downstream + 3;
    forEachPiece(settings.workers, genes.size(), geneGrain, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t g = begin; g < end; ++g) {
            const std::vector<int>& positions = found[g].positions;
            const std::size_t usable = usableCandidates(found[g], genes[g], mode, static_cast<int>(rowCandidates),
                                                        recordOf(genome, genes[g]).length, settings);
            if (usable == 0) continue;
            const std::size_t last = (mode == SearchMode::output ? usable : std::min(positions.size(), rowCandidates)) - 1;
            rows[g] = kmerRows(strandOf(genome, genes[g]), positions[0] - settings.upstream,
                               positions[last] - settings.upstream + cols - 1, order);
        }
    });
    return rows;
}

}  // namespace

// 97.2, 100, 0.5, whatever precision or notation the console stream holds.
std::string percentageLine(double percent) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.3g", percent);
    std::string line = "    ";
    appendPadded(line, digits, 15);
    line += '\n';
    return line;
}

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

PassCounts emptyPassCounts(int order, const SearchSettings& settings, std::size_t genes) {
    PassCounts counts;
    counts.windows = emptyCounts(order, settings);
    counts.genes.resize(genes);
    return counts;
}

void updatePassCounts(PassCounts& counts, const PassInputs& pass, const std::vector<GeneRecord>& genes,
                      const std::vector<std::uint8_t>* among, std::uint8_t mark) {
    updateCounts(counts, pass, genes, among, mark);
}

void addLowerOrderCounts(WindowCounts& into, const WindowCounts& from) {
    // A row's leading bases are the row of the lower order at the same column.
    const std::size_t rows = static_cast<std::size_t>(into.rows), fromRows = static_cast<std::size_t>(from.rows);
    const std::size_t fold = fromRows / rows, cols = static_cast<std::size_t>(into.cols);
    std::vector<double>* targets[3] = {&into.upstreamFalse, &into.trueTis, &into.downstreamFalse};
    const std::vector<double>* sources[3] = {&from.upstreamFalse, &from.trueTis, &from.downstreamFalse};
    for (std::size_t c = 0; c < 3; ++c) {
        double* target = targets[c]->data();
        const double* source = sources[c]->data();
        for (std::size_t j = 0; j < cols; ++j)
            for (std::size_t r = 0; r < rows; ++r) {
                double sum = 0.0;
                const double* folded = source + j * fromRows + r * fold;
                for (std::size_t b = 0; b < fold; ++b) sum += folded[b];
                target[j * rows + r] += sum;
            }
    }
}

bool estimateModel(TisModel& model, const PassInputs& pass, const std::vector<GeneRecord>& genes, PassCounts& counts) {
    updateCounts(counts, pass, genes);
    return modelFromCounts(model, counts.windows);
}

long long repredictStarts(const TisModel& model, const PassInputs& pass, std::vector<GeneRecord>& genes) {
    const std::vector<GeneCandidates>& found = pass.cache.found;
    const std::vector<KmerRows>& rows = pass.cache.rows;
    const Workers& workers = pass.settings.workers;
    std::vector<long long> unchanged(static_cast<std::size_t>(workers.count), 0);
    std::vector<std::vector<ScoredCandidate>> scratch(static_cast<std::size_t>(workers.count));
    forEachPiece(workers, genes.size(), geneGrain, [&](std::size_t begin, std::size_t end, int worker) {
        long long kept = 0;
        for (std::size_t g = begin; g < end; ++g) {
            GeneRecord& gene = genes[g];
            gene.previousStart = gene.start;
            gene.start = found[g].orfStart;
            const std::size_t usable = usableCandidates(found[g], gene, SearchMode::training, model.maxCandidates,
                                                        recordOf(pass.genome, gene).length, pass.settings);
            const bool covered = usable <= rowCandidates && !rows[g].rows.empty() && rows[g].order >= model.order;
            const CandidateBatch candidates{strandOf(pass.genome, gene), found[g].positions.data(), usable,
                                            pass.settings.upstream, pass.genome.hasNonBases,
                                            covered ? &rows[g] : nullptr};
            chooseStart(model, candidates, gene, scratch[static_cast<std::size_t>(worker)]);
            if (keptPlace(gene)) ++kept;
        }
        unchanged[static_cast<std::size_t>(worker)] += kept;
    });
    long long total = 0;
    for (const long long kept : unchanged) total += kept;
    return total;
}

bool converged(long long unchanged, long long total) {
    if (total == 0) return true;
    return static_cast<double>(unchanged) / static_cast<double>(total) > settledShare;
}

CandidateCache prepareCandidates(const Genome& genome, const std::vector<GeneRecord>& genes,
                                 const SearchSettings& settings, SearchMode rowsFor) {
    CandidateCache cache;
    cache.found = findAllCandidates(genome, genes, settings);
    cache.rows = candidateRows(genome, genes, cache.found, std::min(settings.maxOrder, highestKeptRowOrder), settings,
                               rowsFor);
    return cache;
}

PassProgress trainPass(TisModel& model, const Genome& genome, std::vector<GeneRecord>& genes,
                       const SearchSettings& settings, const CandidateCache& cache) {
    // The candidates are found once per run; the counts live through the
    // pass, so that an iteration recounts only the genes whose start moved.
    const PassInputs pass{genome, settings, cache};
    PassCounts counts = emptyPassCounts(model.order, settings, genes.size());
    PassProgress progress;
    progress.order = model.order;
    runPass(
        progress, genes.size(), [&](int) { return estimateModel(model, pass, genes, counts); },
        [&] { return repredictStarts(model, pass, genes); });
    return progress;
}

std::string passLines(const PassProgress& progress) {
    std::string lines = "    TRAIN PARAMTERS VIA ITERATION...\n    % TIS UNCHANGED:\n";
    for (std::size_t i = 0; i < progress.unchangedPercent.size(); ++i) {
        if (static_cast<int>(i) + 1 == progress.fallbackIteration)
            lines += "    TOO FEW UPSTREAM BASES FOR THE CANDIDATE PRIORS: EQUAL BASE FREQUENCIES ASSUMED\n";
        lines += percentageLine(progress.unchangedPercent[i]);
    }
    return lines;
}

std::vector<double> endingKmerCounts(const std::vector<double>& table, const WindowCounts& shape, int m, int p) {
    const int k = shape.order;
    // The column whose (k+1)-mer ends at p, or the first for a base among
    // the first column's: the (m+1)-mer then sits at its digits p - m .. p.
    const int column = std::max(0, p - k);
    const int last = p - column;
    const std::size_t rows = static_cast<std::size_t>(shape.rows);
    const unsigned shift = static_cast<unsigned>(2 * (k - last));
    const std::size_t mask = (std::size_t{1} << (2 * (m + 1))) - 1;
    std::vector<double> found(mask + 1, 0.0);
    const double* counts = table.data() + static_cast<std::size_t>(column) * rows;
    for (std::size_t r = 0; r < rows; ++r) found[(r >> shift) & mask] += counts[r];
    return found;
}

void prepareInterpolatedTerms(TisModel& model, const WindowCounts& counts, double strength, int reach) {
    const int k = counts.order;
    const std::size_t rows = static_cast<std::size_t>(counts.rows), cols = static_cast<std::size_t>(counts.cols);
    model.conditionalTerms.assign(rows * cols * 4, 0.0);
    model.wideTerms.clear();
    model.wideOrder = model.wideFrom = -1;
    const std::vector<double>* tables[3] = {&counts.trueTis, &counts.upstreamFalse, &counts.downstreamFalse};
    // levels[m][x]: P(last base of the (m+1)-mer x | its first m bases) at the base in hand.
    std::vector<std::vector<double>> levels(static_cast<std::size_t>(k) + 1);
    std::vector<double> near;
    const int span = counts.cols + k;
    const std::size_t depth = static_cast<std::size_t>(k) + 1;
    // ending[p * depth + m]: the counts of the (m+1)-mers ending at base p,
    // read once a class, as every base within reach pools them again.
    std::vector<std::vector<double>> ending(static_cast<std::size_t>(span) * depth);
    for (std::size_t c = 0; c < 3; ++c) {
        const std::vector<double>& table = *tables[c];
        for (int p = 0; p < span; ++p)
            for (int m = 0; m <= std::min(p, k); ++m)
                ending[static_cast<std::size_t>(p) * depth + static_cast<std::size_t>(m)] =
                    endingKmerCounts(table, counts, m, p);
        for (int p = 0; p < span; ++p) {
            const int top = std::min(p, k);
            const bool pooled = reach > 0 && p < counts.upstream;
            for (int m = 0; m <= top; ++m) {
                const std::vector<double>& n = ending[static_cast<std::size_t>(p) * depth + static_cast<std::size_t>(m)];
                if (pooled) {
                    near.assign(n.size(), 0.0);
                    for (int q = std::max(m, p - reach); q <= std::min(counts.upstream - 1, p + reach); ++q) {
                        const std::vector<double>& there =
                            ending[static_cast<std::size_t>(q) * depth + static_cast<std::size_t>(m)];
                        for (std::size_t x = 0; x < there.size(); ++x) near[x] += there[x];
                    }
                }
                std::vector<double>& level = levels[static_cast<std::size_t>(m)];
                level.assign(n.size(), 0.0);
                const std::size_t lowerMask = (std::size_t{1} << (2 * m)) - 1;
                for (std::size_t context = 0; context < n.size(); context += 4) {
                    const double seen = n[context] + n[context + 1] + n[context + 2] + n[context + 3];
                    const double seenNear =
                        pooled ? near[context] + near[context + 1] + near[context + 2] + near[context + 3] : 0.0;
                    for (std::size_t x = context; x < context + 4; ++x) {
                        // The shorter context drops the farthest base.
                        double lower = m == 0 ? 0.25 : levels[static_cast<std::size_t>(m) - 1][x & lowerMask];
                        if (pooled) lower = (near[x] + strength * lower) / (seenNear + strength);
                        level[x] = (n[x] + strength * lower) / (seen + strength);
                    }
                }
            }
            if (p - k >= 1) {
                const std::size_t j = static_cast<std::size_t>(p - k);
                const std::vector<double>& level = levels[static_cast<std::size_t>(k)];
                for (std::size_t r = 0; r < rows; ++r)
                    model.conditionalTerms[conditionalTermAt(rows, j, r, c)] = std::log(level[r]);
            }
            if (p <= k) {
                // Base p of column 0's row: its leading p + 1 bases are the context and the base.
                const std::vector<double>& level = levels[static_cast<std::size_t>(p)];
                const unsigned shift = static_cast<unsigned>(2 * (k - p));
                for (std::size_t r = 0; r < rows; ++r)
                    model.conditionalTerms[conditionalTermAt(rows, 0, r, c)] += std::log(level[r >> shift]);
            }
        }
    }
}

}  // namespace quillet
