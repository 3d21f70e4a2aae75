#include "model/tis_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quillet {

int kmerIndex(const std::string& strand, int p, int order) {
    int index = 0;
    for (int t = 0; t <= order; ++t) index = index * 4 + static_cast<int>(baseDigit(strand[static_cast<std::size_t>(p + t)]));
    return index;
}

bool basesOnly(const std::string& strand, long long w, long long length) {
    if (w < 0 || length < 0 || w + length > static_cast<long long>(strand.size())) return false;
    const char* first = strand.data() + w;
    if (length < 8) return std::all_of(first, first + length, [](char c) { return baseDigit(c) < 4; });
    // Eight bytes at a time: after subtracting "0" from each, a base leaves
    // only its lowest two bits. A byte below "0" borrows from its neighbour,
    // but is itself flagged, so the answer stays right. The last word may
    // overlap the one before it.
    constexpr std::uint64_t zeros = 0x3030303030303030ULL, highBits = 0xFCFCFCFCFCFCFCFCULL;
    std::uint64_t seen = 0;
    for (long long t = 0;; t += 8) {
        if (t > length - 8) t = length - 8;
        std::uint64_t word;
        std::memcpy(&word, first + t, sizeof word);
        seen |= (word - zeros) & highBits;
        if (t == length - 8) break;
    }
    return seen == 0;
}

KmerRows kmerRows(const std::string& strand, long long first, long long last, int order) {
    KmerRows found;
    found.firstPosition = first;
    found.order = order;
    if (order > highestKeptRowOrder || first < 0 || last < first ||
        last + order >= static_cast<long long>(strand.size()))
        return found;
    found.rows.resize(static_cast<std::size_t>(last - first + 1));
    const std::uint32_t mask = (1u << (2 * order)) - 1;
    std::uint32_t kmer = 0;
    // A non-base is read as A so that every row stays a row of the tables;
    // windows holding one are refused before their rows are read.
    auto digit = [&](long long p) {
        const unsigned d = baseDigit(strand[static_cast<std::size_t>(p)]);
        return d < 4 ? d : 0u;
    };
    for (int t = 0; t <= order; ++t) kmer = kmer * 4 + digit(first + t);
    found.rows[0] = static_cast<std::uint16_t>(kmer);
    for (long long p = first + 1; p <= last; ++p) {
        kmer = (kmer & mask) * 4 + digit(p + order);
        found.rows[static_cast<std::size_t>(p - first)] = static_cast<std::uint16_t>(kmer);
    }
    return found;
}

namespace {

// The scoring terms hold, column after column, four doubles per row (T of the
// three classes and a zero), then, column after column, four per context (the
// three normalisers and a zero): one vector operation advances all three
// classes of a candidate by one column, and the normalisers, shared by the
// four rows of a context, take a quarter of the room.
constexpr std::size_t termStride = 4;
static_assert(conditionalTermAt(1, 0, 1, 0) == termStride, "one layout for every term array");

std::size_t normaliserStart(std::size_t rows, std::size_t cols) { return rows * cols * termStride; }

// Terms of one class per row, context normaliser, column: written into the
// interleaved scoring array at the class's slot.
void fillScoringTerms(const ProbabilityMatrix& table, int slot, std::vector<double>& terms) {
    const std::size_t cols = static_cast<std::size_t>(table.cols);
    const std::size_t rows = static_cast<std::size_t>(table.rows);
    for (int c = 0; c < table.rows / 4; ++c)
        for (std::size_t j = 0; j < cols; ++j) {
            double sum = 0.0;
            for (int b = 0; b < 4; ++b) sum += std::exp(entry(table, 4 * c + b, static_cast<int>(j)));
            const double normaliser = std::log(sum);
            for (int b = 0; b < 4; ++b) {
                const std::size_t at = (j * rows + static_cast<std::size_t>(4 * c + b)) * termStride +
                                       static_cast<std::size_t>(slot);
                terms[at] = entry(table, 4 * c + b, static_cast<int>(j));
            }
            terms[normaliserStart(rows, cols) + (j * (rows / 4) + static_cast<std::size_t>(c)) * termStride +
                  static_cast<std::size_t>(slot)] = normaliser;
        }
}

}  // namespace

void prepareScoring(TisModel& model) {
    model.scoringTerms.assign(model.trueTis.data.size() * termStride * 5 / 4, 0.0);
    fillScoringTerms(model.trueTis, 0, model.scoringTerms);
    fillScoringTerms(model.upstreamFalse, 1, model.scoringTerms);
    fillScoringTerms(model.downstreamFalse, 2, model.scoringTerms);
}

void prepareWideTerms(TisModel& model, int order) {
    model.wideTerms.clear();
    model.wideOrder = model.wideFrom = -1;
    if (order <= model.order || order > highestWideOrder || model.order < 0) return;
    const std::size_t rows = static_cast<std::size_t>(1) << (2 * (model.order + 1));
    const std::size_t wideRows = static_cast<std::size_t>(1) << (2 * (order + 1));
    const std::size_t cols = static_cast<std::size_t>(model.trueTis.cols);
    if (model.conditionalTerms.size() != rows * cols * termStride) return;
    const unsigned shift = static_cast<unsigned>(2 * (order - model.order));
    model.wideTerms.resize(wideRows * cols * termStride);
    for (std::size_t j = 0; j < cols; ++j)
        for (std::size_t r = 0; r < wideRows; ++r)
            std::memcpy(&model.wideTerms[conditionalTermAt(wideRows, j, r, 0)],
                        &model.conditionalTerms[conditionalTermAt(rows, j, r >> shift, 0)], termStride * sizeof(double));
    model.wideOrder = order;
    model.wideFrom = model.order;
}

void prepareConditionalTerms(TisModel& model) {
    model.wideTerms.clear();
    model.wideOrder = model.wideFrom = -1;
    const std::size_t rows = static_cast<std::size_t>(model.trueTis.rows);
    const std::size_t cols = static_cast<std::size_t>(model.trueTis.cols);
    const std::size_t size = rows * cols * termStride;
    model.conditionalTerms.assign(model.scoringTerms.begin(),
                                  model.scoringTerms.begin() + static_cast<std::ptrdiff_t>(size));
    const double* normalisers = model.scoringTerms.data() + normaliserStart(rows, cols);
    for (std::size_t j = 1; j < cols; ++j)
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                model.conditionalTerms[conditionalTermAt(rows, j, r, c)] -=
                    normalisers[(j * (rows / 4) + r / 4) * termStride + c];
}

namespace {

// Candidates scored side by side: each one's sum is a chain of dependent
// additions, so several chains at once keep the processor busy. Every lane
// of a vector does the scalar arithmetic of its class, in the same order.
constexpr std::size_t batchWidth = 8;

typedef double Lanes __attribute__((vector_size(32)));

struct ScoringContext {
    const double* terms;
    std::size_t width;
    int order;
    int mask;
    double logPriors[3];
    bool weighted[3];
    const KmerRows* rows;  // the windows' rows found before, or nullptr
    int rowShift;          // from the kept rows' order down to the model's
};

// With `known` rows each column's row is read from them; otherwise it is
// rolled along the strand. Both give the same rows.
template <std::size_t n, bool known, bool conditional, bool shifted = true>
inline __attribute__((always_inline)) void scoreGroupBody(const ScoringContext& context, const std::string& strand,
                                                          const long long* windows, double (*scores)[3]) {
    int kmers[n];
    const char* next[n];
    const std::uint16_t* rows[n];
    Lanes sums[n];
    const std::size_t rows4 = (static_cast<std::size_t>(context.mask) + 1) * 4;
    const std::size_t columnSize = rows4 * termStride, normaliserColumnSize = rows4 / 4 * termStride;
    const double* normalisers = context.terms + normaliserStart(rows4, context.width);
    for (std::size_t q = 0; q < n; ++q) {
        if (known) {
            rows[q] = context.rows->rows.data() + (windows[q] - context.rows->firstPosition);
            kmers[q] = shifted ? static_cast<int>(rows[q][0]) >> context.rowShift : static_cast<int>(rows[q][0]);
        } else {
            kmers[q] = kmerIndex(strand, static_cast<int>(windows[q]), context.order);
            next[q] = strand.data() + windows[q] + context.order;
        }
        // The first k bases of the window enter once, through column 0's
        // marginal; the conditional terms hold column 0 whole.
        const double* first = normalisers + static_cast<std::size_t>(kmers[q] >> 2) * termStride;
        for (int c = 0; c < 3; ++c)
            sums[q][c] = context.weighted[c] ? context.logPriors[c] + (conditional ? 0.0 : first[c]) : 0.0;
        sums[q][3] = 0.0;
    }
    const double* column = context.terms;
    const double* normaliserColumn = normalisers;
    for (std::size_t j = 0; j < context.width; ++j, column += columnSize, normaliserColumn += normaliserColumnSize) {
        for (std::size_t q = 0; q < n; ++q) {
            if (known)
                kmers[q] = shifted ? static_cast<int>(rows[q][j]) >> context.rowShift : static_cast<int>(rows[q][j]);
            else if (j > 0)
                kmers[q] = (kmers[q] & context.mask) * 4 + static_cast<int>(baseDigit(next[q][j]));
            const double* t = column + static_cast<std::size_t>(kmers[q]) * termStride;
            Lanes entries;
            std::memcpy(&entries, t, sizeof entries);
            if (conditional) {
                sums[q] += entries;
                continue;
            }
            const double* z = normaliserColumn + static_cast<std::size_t>(kmers[q] >> 2) * termStride;
            // Every column scores one base: + T(r, j) - ln(sum over the context's four rows).
            Lanes normaliser;
            std::memcpy(&normaliser, z, sizeof normaliser);
            sums[q] = (sums[q] + entries) - normaliser;
        }
    }
    for (std::size_t q = 0; q < n; ++q)
        for (int c = 0; c < 3; ++c) scores[q][c] = sums[q][c];
}

template <bool known, bool conditional, bool shifted = true>
inline __attribute__((always_inline)) void scoreGroupSizes(const ScoringContext& context, const std::string& strand,
                                                           const long long* windows, std::size_t n,
                                                           double (*scores)[3]) {
    // A short group goes as groups of 4, 2 and 1, so that even the last
    // candidates of a gene are scored side by side.
    std::size_t q = 0;
    if (n - q >= 8) scoreGroupBody<8, known, conditional, shifted>(context, strand, windows + q, scores + q), q += 8;
    if (n - q >= 4) scoreGroupBody<4, known, conditional, shifted>(context, strand, windows + q, scores + q), q += 4;
    if (n - q >= 2) scoreGroupBody<2, known, conditional, shifted>(context, strand, windows + q, scores + q), q += 2;
    if (n - q >= 1) scoreGroupBody<1, known, conditional, shifted>(context, strand, windows + q, scores + q);
}

template <bool conditional>
inline __attribute__((always_inline)) void scoreGroupAny(const ScoringContext& context, const std::string& strand,
                                                         const long long* windows, std::size_t n,
                                                         double (*scores)[3]) {
    if (context.rows != nullptr && context.rowShift == 0)
        scoreGroupSizes<true, conditional, false>(context, strand, windows, n, scores);
    else if (context.rows != nullptr)
        scoreGroupSizes<true, conditional>(context, strand, windows, n, scores);
    else
        scoreGroupSizes<false, conditional>(context, strand, windows, n, scores);
}

template <bool conditional>
void scoreGroupPlain(const ScoringContext& context, const std::string& strand, const long long* windows,
                     std::size_t n, double (*scores)[3]) {
    scoreGroupAny<conditional>(context, strand, windows, n, scores);
}

#if defined(__x86_64__) || defined(__i386__)
// Wider vectors where the processor has them; the lanes compute the same.
template <bool conditional>
__attribute__((target("avx2"))) void scoreGroupWide(const ScoringContext& context, const std::string& strand,
                                                    const long long* windows, std::size_t n, double (*scores)[3]) {
    scoreGroupAny<conditional>(context, strand, windows, n, scores);
}

template <bool conditional>
void scoreGroup(const ScoringContext& context, const std::string& strand, const long long* windows, std::size_t n,
                double (*scores)[3]) {
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        scoreGroupWide<conditional>(context, strand, windows, n, scores);
    else
        scoreGroupPlain<conditional>(context, strand, windows, n, scores);
}
#else
template <bool conditional>
void scoreGroup(const ScoringContext& context, const std::string& strand, const long long* windows, std::size_t n,
                double (*scores)[3]) {
    scoreGroupPlain<conditional>(context, strand, windows, n, scores);
}
#endif

// A class of weight 0 has posterior exactly 0; the others are exponentiated
// relative to the best score so long windows never underflow.
Posteriors normalisedPosteriors(const ScoringContext& context, const double* scores) {
    double best = -HUGE_VAL;
    for (int c = 0; c < 3; ++c)
        if (context.weighted[c]) best = std::max(best, scores[c]);
    double weights[3];
    for (int c = 0; c < 3; ++c)
        weights[c] = !context.weighted[c] ? 0.0 : scores[c] == best ? 1.0 : std::exp(scores[c] - best);
    const double z = weights[0] + weights[1] + weights[2];
    return {weights[0] / z, weights[1] / z, weights[2] / z};
}

// Whether a candidate's true posterior, as normalisedPosteriors would compute
// it, cannot exceed `best`. When another class scores higher, the true weight
// is at most 1 and that class's weight is exactly 1, so the computed
// posterior is at most 1/2 plus a rounding; a best above 1/2 by a margin
// far wider than that rounding is then out of reach.
bool cannotBeat(const ScoringContext& context, const double* scores, double best) {
    if (!(best > 0.5 + 1e-12) || !context.weighted[0]) return false;
    return (context.weighted[1] && scores[0] < scores[1]) || (context.weighted[2] && scores[0] < scores[2]);
}

ScoringContext scoringContext(const TisModel& model, const CandidateBatch& batch) {
    const KmerRows* rows = batch.rows;
    ScoringContext context{};
    context.rows = rows != nullptr && rows->order >= model.order ? rows : nullptr;
    context.rowShift = context.rows != nullptr ? 2 * (rows->order - model.order) : 0;
    context.terms = model.scoringTerms.data();
    context.width = static_cast<std::size_t>(model.trueTis.cols);
    context.order = model.order;
    context.mask = (1 << (2 * model.order)) - 1;
    const double priors[3] = {model.priorTrue, model.priorUpstreamFalse, model.priorDownstreamFalse};
    // A choice asks for the context of the same model gene after gene: the
    // logarithms of its priors are kept from the last time.
    thread_local double lastPriors[3] = {-1.0, -1.0, -1.0}, lastLogs[3] = {0.0, 0.0, 0.0};
    if (!(priors[0] == lastPriors[0] && priors[1] == lastPriors[1] && priors[2] == lastPriors[2])) {
        for (int c = 0; c < 3; ++c) {
            lastPriors[c] = priors[c];
            lastLogs[c] = priors[c] > 0.0 ? std::log(priors[c]) : 0.0;
        }
    }
    for (int c = 0; c < 3; ++c) {
        context.weighted[c] = priors[c] > 0.0;
        context.logPriors[c] = lastLogs[c];
    }
    return context;
}

}  // namespace

namespace {

// A window's bases with the ones its first row reads before its first column.
long long windowSpan(std::size_t width, int order) { return static_cast<long long>(width) + order; }

// Scores the batch's candidates in groups of side-by-side lanes, leaving out
// those whose window holds a non-base: writes each scored one's position to
// `results` in order and hands every group to `take(first, count, scores)`.
template <bool conditional, typename Result, typename Take>
std::size_t scoreWindows(const ScoringContext& context, const CandidateBatch& batch, int order, Result* results,
                         Take take) {
    const std::string& strand = batch.strand;
    const long long span = windowSpan(context.width, order);
    long long windows[batchWidth];
    double scores[batchWidth][3];
    std::size_t filled = 0, written = 0;
    auto flush = [&]() {
        scoreGroup<conditional>(context, strand, windows, filled, scores);
        take(results + (written - filled), filled, scores);
        filled = 0;
    };
    for (std::size_t n = 0; n < batch.count; ++n) {
        const long long w = static_cast<long long>(batch.positions[n]) - batch.upstream;
        if (batch.checkWindows && !basesOnly(strand, w, span)) continue;
        windows[filled++] = w;
        results[written++].position = batch.positions[n];
        if (filled == batchWidth) flush();
    }
    if (filled > 0) flush();
    return written;
}

}  // namespace

std::size_t classPosteriorsBatch(const TisModel& model, const CandidateBatch& batch, ScoredCandidate* results,
                                 double* bestTrue) {
    const ScoringContext context = scoringContext(model, batch);
    return scoreWindows<false>(context, batch, model.order, results,
                               [&](ScoredCandidate* group, std::size_t count, const double (*scores)[3]) {
                                   for (std::size_t q = 0; q < count; ++q) {
                                       Posteriors& posteriors = group[q].posteriors;
                                       if (bestTrue != nullptr && cannotBeat(context, scores[q], *bestTrue)) {
                                           posteriors = {-1.0, 0.0, 0.0};
                                           continue;
                                       }
                                       posteriors = normalisedPosteriors(context, scores[q]);
                                       if (bestTrue != nullptr && posteriors.pTrue > *bestTrue)
                                           *bestTrue = posteriors.pTrue;
                                   }
                               });
}

namespace {

// ln(e^a + e^b), -inf when both are.
double logSum(double a, double b) {
    const double high = std::max(a, b), low = std::min(a, b);
    if (high == -HUGE_VAL) return -HUGE_VAL;
    return high + std::log1p(std::exp(low - high));
}

}  // namespace

double upstreamShare(const WindowOdds& odds) {
    const double both = std::isnan(odds.bothFalse) ? logSum(odds.upstreamFalse, odds.downstreamFalse) : odds.bothFalse;
    return both == -HUGE_VAL ? 0.5 : std::exp(odds.upstreamFalse - both);
}

void sumOdds(WindowOdds& odds) {
    const double against = logSum(odds.upstreamFalse, odds.downstreamFalse);
    odds.bothFalse = against;
    odds.logOdds =
        odds.trueClass == against ? 0.0 : std::clamp(odds.trueClass - against, -windowOddsReach, windowOddsReach);
}

double oddsCeiling(const WindowOdds& odds) {
    // The log-sum is never below the larger of its two terms, and each step
    // after it falls as it rises. Where a score is infinite the odds
    // themselves are the answer.
    const double high = std::max(odds.upstreamFalse, odds.downstreamFalse);
    if (!std::isfinite(odds.trueClass) || !std::isfinite(high)) {
        WindowOdds summed = odds;
        sumOdds(summed);
        return summed.logOdds;
    }
    return std::clamp(odds.trueClass - high, -windowOddsReach, windowOddsReach);
}

std::size_t classOddsBatch(const TisModel& model, const CandidateBatch& batch, WindowOdds* results, bool summed) {
    ScoringContext context = scoringContext(model, batch);
    context.terms = model.conditionalTerms.data();
    if (context.rows != nullptr && model.wideOrder == context.rows->order && model.wideFrom == model.order &&
        !model.wideTerms.empty()) {
        // The same terms, laid out at the rows' own order.
        context.terms = model.wideTerms.data();
        context.rowShift = 0;
        context.mask = (1 << (2 * model.wideOrder)) - 1;
    }
    return scoreWindows<true>(context, batch, model.order, results,
                              [&](WindowOdds* group, std::size_t count, const double (*scores)[3]) {
                                  for (std::size_t q = 0; q < count; ++q) {
                                      WindowOdds& odds = group[q];
                                      odds.trueClass = context.weighted[0] ? scores[q][0] : -HUGE_VAL;
                                      odds.upstreamFalse = context.weighted[1] ? scores[q][1] : -HUGE_VAL;
                                      odds.downstreamFalse = context.weighted[2] ? scores[q][2] : -HUGE_VAL;
                                      odds.bothFalse = std::nan("");
                                      if (summed)
                                          sumOdds(odds);
                                      else
                                          odds.logOdds = std::nan("");
                                  }
                              });
}

bool windowScored(const TisModel& model, const CandidateBatch& batch, int position) {
    return !batch.checkWindows ||
           basesOnly(batch.strand, static_cast<long long>(position) - batch.upstream,
                     windowSpan(static_cast<std::size_t>(model.trueTis.cols), model.order));
}

namespace {

// The highest sum over windows of step(j, r), column j read at row r, the
// rows of neighbouring columns overlapping in all but a base; and the sum
// over the columns of the largest magnitude each step met (step adds its
// own to `largest`), which measures the rounding of such sums. Infinite
// when a step is not finite.
struct PathBound {
    double best = -HUGE_VAL;
    double magnitude = 0.0;
};

template <typename Step>
PathBound bestRowPath(std::size_t rows, std::size_t cols, Step step) {
    // ending[r]: the best sum over the columns so far whose last row is r.
    std::vector<double> ending(rows), next(rows);
    const std::size_t contexts = rows / 4;
    PathBound bound;
    for (std::size_t j = 0; j < cols; ++j) {
        double largest = 0.0;
        for (std::size_t r = 0; r < rows; ++r) {
            const double value = step(j, r, largest);
            if (!std::isfinite(value)) return {HUGE_VAL, HUGE_VAL};
            double before = 0.0;
            if (j > 0) {
                // The rows before r end in r's leading bases.
                before = -HUGE_VAL;
                for (std::size_t b = 0; b < 4; ++b) before = std::max(before, ending[b * contexts + (r >> 2)]);
            }
            next[r] = before + value;
        }
        bound.magnitude += largest;
        ending.swap(next);
    }
    for (const double v : ending) bound.best = std::max(bound.best, v);
    return bound;
}

}  // namespace

double windowOddsBound(const TisModel& model) {
    const std::size_t rows = static_cast<std::size_t>(model.trueTis.rows);
    const std::size_t cols = static_cast<std::size_t>(model.trueTis.cols);
    if (rows == 0 || cols == 0 || model.conditionalTerms.size() != rows * cols * 4 || !(model.priorTrue > 0.0))
        return windowOddsReach;
    // Against both false classes together the odds are at most those against
    // either alone; a class of weight 0 bounds nothing.
    double bound = HUGE_VAL, magnitude = 0.0;
    const double priors[3] = {model.priorTrue, model.priorUpstreamFalse, model.priorDownstreamFalse};
    const std::vector<double>& terms = model.conditionalTerms;
    for (std::size_t c = 1; c < 3; ++c) {
        if (!(priors[c] > 0.0)) continue;
        const PathBound path = bestRowPath(rows, cols, [&](std::size_t j, std::size_t r, double& largest) {
            const double t = terms[conditionalTermAt(rows, j, r, 0)], f = terms[conditionalTermAt(rows, j, r, c)];
            largest = std::max({largest, std::fabs(t), std::fabs(f)});
            return t - f;
        });
        const double priorDifference = std::log(priors[0]) - std::log(priors[c]);
        bound = std::min(bound, path.best + priorDifference);
        magnitude = std::max(magnitude, path.magnitude + std::fabs(priorDifference));
    }
    if (!std::isfinite(bound) || !std::isfinite(magnitude)) return windowOddsReach;
    // Sums of a few dozen terms round by some 1e-14 of the magnitudes they
    // meet; this room is a hundred million times that.
    bound += 1e-6 * (1.0 + magnitude);
    return std::clamp(bound, 0.0, windowOddsReach);
}

OddsTerms oddsTerms(const TisModel& model) {
    OddsTerms terms;
    const std::size_t rows = static_cast<std::size_t>(model.trueTis.rows);
    terms.cols = static_cast<std::size_t>(model.trueTis.cols);
    if (rows == 0 || terms.cols == 0 || model.order > highestGrowthOrder ||
        model.conditionalTerms.size() != rows * terms.cols * termStride)
        return terms;
    terms.order = model.order;
    terms.priors[0] = model.priorTrue;
    terms.priors[1] = model.priorUpstreamFalse;
    terms.priors[2] = model.priorDownstreamFalse;
    terms.conditionalTerms = model.conditionalTerms;
    return terms;
}

bool operator==(const OddsTerms& a, const OddsTerms& b) {
    return a.order == b.order && a.cols == b.cols && std::equal(a.priors, a.priors + 3, b.priors) &&
           a.conditionalTerms == b.conditionalTerms;
}

std::array<double, 2> windowOddsGrowth(const OddsTerms& before, const OddsTerms& after) {
    std::array<double, 2> growth{HUGE_VAL, HUGE_VAL};
    if (before.order < 0 || after.order < 0 || before.cols != after.cols || before.cols == 0) return growth;
    for (const OddsTerms* model : {&before, &after})
        for (const double p : model->priors)
            if (!(p > 0.0) || !std::isfinite(p)) return growth;
    // Both read on the rows of the higher order: a lower order's row is a
    // higher one's leading bases.
    const int order = std::max(before.order, after.order);
    const std::size_t rows = static_cast<std::size_t>(1) << (2 * (order + 1));
    const std::size_t rowsBefore = static_cast<std::size_t>(1) << (2 * (before.order + 1));
    const std::size_t rowsAfter = static_cast<std::size_t>(1) << (2 * (after.order + 1));
    const unsigned shiftBefore = static_cast<unsigned>(2 * (order - before.order));
    const unsigned shiftAfter = static_cast<unsigned>(2 * (order - after.order));
    for (std::size_t other = 1; other < 3; ++other) {
        const PathBound path = bestRowPath(rows, after.cols, [&](std::size_t j, std::size_t r, double& largest) {
            const double* b = &before.conditionalTerms[conditionalTermAt(rowsBefore, j, r >> shiftBefore, 0)];
            const double* a = &after.conditionalTerms[conditionalTermAt(rowsAfter, j, r >> shiftAfter, 0)];
            largest = std::max({largest, std::fabs(a[0]), std::fabs(a[other]), std::fabs(b[0]), std::fabs(b[other])});
            return (a[0] - a[other]) - (b[0] - b[other]);
        });
        if (!std::isfinite(path.best)) return {HUGE_VAL, HUGE_VAL};
        const double highest = path.best, magnitude = path.magnitude;
        const double priorsRise = (std::log(after.priors[0]) - std::log(after.priors[other])) -
                                  (std::log(before.priors[0]) - std::log(before.priors[other]));
        // Room as in windowOddsBound, for the sums under both models.
        growth[other - 1] = highest + priorsRise + 1e-6 * (1.0 + 2.0 * magnitude + std::fabs(priorsRise));
    }
    return growth;
}

Posteriors untrainedPosteriors(const TisModel& model) {
    const double sum = model.priorDownstreamFalse + model.priorUpstreamFalse + 1.0;
    return {1.0 / sum, model.priorUpstreamFalse / sum, model.priorDownstreamFalse / sum};
}

}  // namespace quillet
