// Unsupervised training of one Markov order: estimate the model from the
// current starts, re-predict every start, repeat until the starts settle.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "input/gene_record.h"
#include "input/genome.h"
#include "model/candidates.h"
#include "model/tis_model.h"
#include "quillet/progress.h"

namespace quillet {

// Frequencies of A, C, G, T over the upstream false windows.
using BaseFrequencies = std::array<double, 4>;

// The geometric distribution of how many start codons precede the true one
// in frame, cut where its cumulative probability passes 0.9999, and the class
// priors it implies. Writes distribution, maxCandidates and the three priors.
void setCandidatePriors(TisModel& model, const BaseFrequencies& frequencies);

// The console line of one iteration: four blanks and the percentage of
// unchanged starts in 15 columns with 3 significant digits.
std::string percentageLine(double percent);

// Whether a pass ends after an iteration that left `unchanged` of `total`
// genes in place: more than 99.9 % (an empty list counts as settled).
bool converged(long long unchanged, long long total);

// Iterations of one pass: enough for the starts to settle on real genomes,
// and a bound that keeps a flip-flopping gene from holding the run.
constexpr int mostIterations = 20;

// The shape every pass has, whatever model it trains: iterations of
// `estimate()` (false when the candidate priors fell back to equal base
// frequencies) and `repredict()` (how many of the `geneCount` genes kept
// start and stop), each recorded in `progress`, until the starts settle or
// the iterations run out.
template <typename Estimate, typename Repredict>
void runPass(PassProgress& progress, std::size_t geneCount, Estimate estimate, Repredict repredict) {
    for (int iteration = 1; iteration <= mostIterations; ++iteration) {
        if (!estimate(iteration) && progress.fallbackIteration == 0) progress.fallbackIteration = iteration;
        const long long unchanged = repredict();
        const long long total = static_cast<long long>(geneCount);
        const double fraction = total == 0 ? 1.0 : static_cast<double>(unchanged) / static_cast<double>(total);
        progress.unchangedPercent.push_back(fraction * 100);
        if (converged(unchanged, total)) break;
    }
}

// The console lines of a pass after its heading: the two that open it, one
// percentage line an iteration and the fallback line where it happened.
std::string passLines(const PassProgress& progress);

// What a run finds once and every pass reuses: the genes' candidates, and the
// rows of their candidates' windows at the run's highest order (a lower
// order reads a row's leading bases): of the first candidates that training
// examines (`rowsFor` training), or of every candidate that the output lists
// (output).
struct CandidateCache {
    std::vector<GeneCandidates> found;
    std::vector<KmerRows> rows;  // one per gene; empty for a gene without candidates of the mode
};
CandidateCache prepareCandidates(const Genome& genome, const std::vector<GeneRecord>& genes,
                                 const SearchSettings& settings, SearchMode rowsFor = SearchMode::training);

// What the steps of a pass read and never change. `cache` holds what
// prepareCandidates finds for the genes the steps are given.
struct PassInputs {
    const Genome& genome;
    const SearchSettings& settings;
    const CandidateCache& cache;
};

// The windows a pass has counted at one order, kept between its iterations
// so that only the genes whose start moved are counted again.
struct WindowCounts {
    int order = 0;
    int upstream = 0;  // window bases before the codon
    int rows = 0;
    int cols = 0;
    // Whole numbers held in doubles, so the order of additions never
    // matters. Each table is held column by column (entry j * rows + r), so a
    // window's count walks forward through memory.
    std::vector<double> upstreamFalse, trueTis, downstreamFalse;
};
// The counts of the (m+1)-mers that end at window base p (the window's first
// base is 0), read from the order-k table `table` of `shape` for m <= k and
// m <= p <= cols - 1 + k: 4^(m+1) entries, indexed as rows are. A row's
// (k+1)-mer holds every shorter one that ends inside it, so no window is
// counted again.
std::vector<double> endingKmerCounts(const std::vector<double>& table, const WindowCounts& shape, int m, int p);

// The model's conditional terms made from the counts instead of its tables:
// every base's probability given its k-base context is mixed with the one
// given the context's last k - 1 bases, and so down to no context and then
// equal frequencies, the longer context weighted n / (n + strength) where it
// was seen n times. Column 0 holds the joint probability of its row as the
// product of the interpolated probabilities of its bases. A base before the
// window's codon backs off first, the same way, to its context's counts at
// every base before the codon that lies within `reach` of it (itself among
// them), and only from there to the shorter context: upstream signals sit a
// few bases earlier or later from one gene to the next, while from the codon
// on each base keeps its place in the reading frame.
void prepareInterpolatedTerms(TisModel& model, const WindowCounts& counts, double strength, int reach);

// What the counts hold of one gene: its windows for `countedStart`.
struct CountedWindows {
    bool counted = false;
    int countedStart = 0;
    TrainingWindows windows;
};
struct PassCounts {
    WindowCounts windows;
    std::vector<CountedWindows> genes;  // one per gene of the pass, in its order
};
// Nothing counted yet, at `order`, for a pass over `genes` genes.
PassCounts emptyPassCounts(int order, const SearchSettings& settings, std::size_t genes);

// Brings the counts (made at counts.windows.order for these genes) up to the
// genes' current starts, recounting only the genes whose start moved; with
// `among`, only the genes g whose among[g] is `mark`.
void updatePassCounts(PassCounts& counts, const PassInputs& pass, const std::vector<GeneRecord>& genes,
                      const std::vector<std::uint8_t>* among = nullptr, std::uint8_t mark = 1);

// Adds to `into` the counts of `from`, the same windows at a higher order,
// read at into's order: each row's counts summed over the rows that begin
// with it. Whole numbers, so the sums are exact.
void addLowerOrderCounts(WindowCounts& into, const WindowCounts& from);

// The model's three tables from the counts, one pseudocount per entry, as
// column distributions in log form, and the scoring terms made from them.
void tablesFromCounts(TisModel& model, const WindowCounts& counts);

// The candidate priors from the upstream false windows' bases. Returns false
// when they gave no usable distribution and equal base frequencies were used.
bool priorsFromCounts(TisModel& model, const WindowCounts& counts);

// One estimation step: brings the counts (made at model.order for these
// genes) up to the genes' current starts, recounting only the genes whose
// start moved, and makes fresh tables from them. Returns false when the
// composition gave no usable distribution and equal base frequencies were
// used instead.
bool estimateModel(TisModel& model, const PassInputs& pass, const std::vector<GeneRecord>& genes, PassCounts& counts);

// One re-prediction step; returns how many genes kept start and stop.
long long repredictStarts(const TisModel& model, const PassInputs& pass, std::vector<GeneRecord>& genes);

// A whole pass at model.order, at most 20 iterations of the two steps,
// recorded in the returned progress. `cache` holds what prepareCandidates finds for
// these genes.
PassProgress trainPass(TisModel& model, const Genome& genome, std::vector<GeneRecord>& genes,
                       const SearchSettings& settings, const CandidateCache& cache);

}  // namespace quillet
